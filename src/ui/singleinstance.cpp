// The one-instance rule over local sockets.
#include "singleinstance.h"

#include <QCryptographicHash>
#include <QLocalSocket>

#include <unistd.h>

namespace {

constexpr char kComeForward = 'r';
constexpr char kJustAsking = 'p';
constexpr int kWaitMs = 2000;

// Connects to the window under `key` and sends `request`; true when it answered.
bool knock(const std::string& key, char request) {
    if (key.empty()) return false;
    QLocalSocket socket;
    socket.connectToServer(SingleInstance::serverName(key));
    if (!socket.waitForConnected(kWaitMs)) return false;
    socket.write(&request, 1);
    socket.waitForBytesWritten(kWaitMs);
    // The reply says the request was taken; a window that is busy may not send it in time.
    socket.waitForReadyRead(kWaitMs);
    socket.disconnectFromServer();
    return true;
}

}  // namespace

QString SingleInstance::serverName(const std::string& key) {
    const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(key), QCryptographicHash::Sha1);
    return QStringLiteral("chengyue-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash.toHex().left(24)));
}

bool SingleInstance::askToComeForward(const std::string& key) { return knock(key, kComeForward); }

bool SingleInstance::isRunning(const std::string& key) { return knock(key, kJustAsking); }

bool SingleInstance::listen(const std::string& key, std::function<void()> comeForward) {
    m_comeForward = std::move(comeForward);
    const QString name = serverName(key);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(name)) {
        if (isRunning(key)) return false;
        QLocalServer::removeServer(name);  // left by a process that ended
        if (!m_server.listen(name)) return false;
    }
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                const QByteArray request = socket->readAll();
                socket->write("k", 1);
                socket->flush();
                if (request.contains(kComeForward) && m_comeForward) m_comeForward();
            });
        }
    });
    return true;
}
