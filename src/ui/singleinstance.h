// The one-instance rule: each main window listens on a local socket named from its key.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <functional>
#include <string>

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The socket name of a key: private to the user, short whatever the key's length.
    static QString serverName(const std::string& key);
    // True when a window registered under `key` answered; it was asked to come forward.
    // An empty key never answers.
    static bool askToComeForward(const std::string& key);
    // True when a window registered under `key` answers; it is left as it is.
    static bool isRunning(const std::string& key);

    // Registers this process under `key`; `comeForward` runs when a later start asks.
    // A socket left by a process that ended is taken over. False when it cannot listen.
    bool listen(const std::string& key, std::function<void()> comeForward);

private:
    QLocalServer m_server;
    std::function<void()> m_comeForward;
};
