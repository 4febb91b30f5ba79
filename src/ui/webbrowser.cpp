// The engine's Browser over one Qt WebEngine view.
#include "webbrowser.h"

#include "gbktext.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QUrl>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <memory>

namespace {

// A JavaScript string literal holding `text`.
QString jsString(const QString& text) {
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

}  // namespace

WebBrowser::WebBrowser(QWebEngineView* view, QObject* parent) : QObject(parent), m_view(view) {
    view->settings()->setDefaultTextEncoding(QStringLiteral("GBK"));
    view->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    connect(view, &QWebEngineView::loadStarted, this, [this] {
        m_loading = true;
        m_loadStarted = true;
    });
    connect(view, &QWebEngineView::loadFinished, this, [this](bool ok) {
        m_loading = false;
        m_hasDocument = true;
        m_lastLoadOk = ok;
        emit documentComplete(location());
    });
    connect(view->page(), &QWebEnginePage::linkHovered, this,
            [this](const QString& address) { emit statusTextChanged(toGbk(address)); });
    m_commitWatch.setInterval(kCommitWatchMs);
    connect(&m_commitWatch, &QTimer::timeout, this, &WebBrowser::checkCommitWithoutLoad);
}

void WebBrowser::navigate(const std::string& address) {
    if (!m_view) return;
    ++m_navigation;
    m_commitWatch.stop();
    const QString text = fromGbk(address).trimmed();
    // "www.example.com" and local paths are completed as a browser's address line does.
    const QUrl url = text.startsWith(u"about:") ? QUrl(text) : QUrl::fromUserInput(text);
    // A script address would run in the page shown and load nothing: it is no page either.
    if (!url.isValid() || url.isEmpty() || url.scheme() == u"javascript") {
        completeLater(false, address);
        return;
    }
    // Chromium reports no load for a same-document navigation; it only commits a history
    // entry, and always after loadStarted when a load does happen.
    QWebEngineHistory* history = m_view->history();
    m_committedBefore = history->currentItem().url();
    m_historyCountBefore = history->count();
    m_loadStarted = false;
    m_view->setUrl(url);
    m_commitWatchTicks = 0;
    m_commitWatch.start();
}

void WebBrowser::checkCommitWithoutLoad() {
    // A load in progress reports its own end with loadFinished.
    if (!m_view || m_loadStarted || m_loading || ++m_commitWatchTicks > kCommitWatchTicks) {
        m_commitWatch.stop();
        return;
    }
    QWebEngineHistory* history = m_view->history();
    if (history->count() == m_historyCountBefore && history->currentItem().url() == m_committedBefore) return;
    m_commitWatch.stop();
    m_hasDocument = true;  // the same document, as loaded before
    emit documentComplete(location());
}

void WebBrowser::completeLater(bool loaded, const std::string& gbkAddress) {
    QTimer::singleShot(0, this, [this, loaded, gbkAddress, navigation = m_navigation] {
        if (navigation != m_navigation) return;
        m_lastLoadOk = loaded;
        emit documentComplete(gbkAddress);
    });
}

std::string WebBrowser::location() {
    if (!m_view || m_view->url().isEmpty()) return "about:blank";
    return toGbk(m_view->url().toString(QUrl::FullyEncoded));
}

bool WebBrowser::hasDocument() { return m_view && m_hasDocument; }

std::vector<std::string> WebBrowser::links() {
    // document.links: every <a> and <area> with an href, in document order, resolved.
    const QVariant result = evaluate(QStringLiteral("Array.from(document.links, function (e) { return e.href; })"));
    std::vector<std::string> addresses;
    for (const QVariant& href : result.toList()) addresses.push_back(toGbk(href.toString()));
    return addresses;
}

std::string WebBrowser::bodyHtml() {
    return toGbk(evaluate(QStringLiteral("document.body ? document.body.innerHTML : ''")).toString());
}

void WebBrowser::setDesignMode(bool on) {
    runWithoutWaiting(on ? QStringLiteral("document.designMode = 'on'") : QStringLiteral("document.designMode = 'off'"));
}

void WebBrowser::setBodyStyle(const std::string& property, const std::string& value) {
    // Accepts the script name ("overflowX") and the style-sheet name ("overflow-x").
    runWithoutWaiting(QStringLiteral("(function (p, v) { var b = document.body; if (!b) return;"
                                     " if (p.indexOf('-') >= 0) b.style.setProperty(p, v); else b.style[p] = v; })(%1, %2)")
                          .arg(jsString(fromGbk(property)), jsString(fromGbk(value))));
}

QVariant WebBrowser::evaluate(const QString& script) {
    if (!m_view || !m_view->page()) return {};
    // The answer may come after the timeout, when this call has returned: it then lands in
    // the shared state and goes nowhere.
    struct Pending {
        QVariant result;
        bool done = false;
        QEventLoop* loop = nullptr;
    };
    auto pending = std::make_shared<Pending>();
    m_view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [pending](const QVariant& result) {
        pending->result = result;
        pending->done = true;
        if (pending->loop) pending->loop->quit();
    });
    if (!pending->done) {
        QEventLoop loop;
        pending->loop = &loop;
        QTimer::singleShot(kScriptTimeoutMs, &loop, &QEventLoop::quit);
        // A view destroyed meanwhile (the window closing) ends the wait too.
        connect(m_view, &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec();
        pending->loop = nullptr;
    }
    return pending->result;
}

void WebBrowser::runWithoutWaiting(const QString& script) {
    if (m_view && m_view->page()) m_view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld);
}
