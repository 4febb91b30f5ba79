// The engine's Browser over one Qt WebEngine view.
#pragma once

#include "state/browser.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <string>
#include <vector>

class QWebEngineView;

// Reading calls run a script in the page and wait for its answer in a local event loop,
// so the window stays alive and the engine gets its result in one call.
class WebBrowser : public QObject, public Browser {
    Q_OBJECT
public:
    static constexpr int kScriptTimeoutMs = 10000;

    static constexpr int kCommitWatchMs = 20;
    static constexpr int kCommitWatchTicks = 500;  // ten seconds of watching for a same-document commit

    // Sets the view's default text encoding to GBK for pages that declare none. The
    // browser's own guess still comes first; it reads Chinese GBK pages as GBK. Local pages
    // may load remote images and styles, so a collected article shows as its reader sees it.
    explicit WebBrowser(QWebEngineView* view, QObject* parent = nullptr);

    // A navigation that loads no new document (another fragment of the page shown, a script
    // address, an address that is no address) still completes: documentComplete follows
    // at once instead of never.
    void navigate(const std::string& address) override;
    std::string location() override;
    bool hasDocument() override;
    // False when the last page could not be loaded and the view shows an error page.
    bool lastLoadSucceeded() const { return m_lastLoadOk; }
    std::vector<std::string> links() override;
    std::string bodyHtml() override;
    void setDesignMode(bool on) override;
    void setBodyStyle(const std::string& property, const std::string& value) override;
    // Does nothing: the page is already in the browser's cache, and a save dialog in the
    // middle of navigating would only stop the user.
    void saveCommand() override {}

signals:
    // A page (or an error page) has finished loading; GBK address.
    void documentComplete(const std::string& gbkAddress);
    // The text the browser would show in a status bar (the address under the mouse).
    void statusTextChanged(const std::string& gbkText);

private:
    // Completes the current navigation from the event loop, unless another one began meanwhile.
    void completeLater(bool loaded, const std::string& gbkAddress);
    // One look at the history: a navigation that started no load but committed is a
    // same-document one, and complete.
    void checkCommitWithoutLoad();
    // The script's result, or an invalid QVariant after the timeout or without a page.
    QVariant evaluate(const QString& script);
    void runWithoutWaiting(const QString& script);

    QPointer<QWebEngineView> m_view;
    bool m_hasDocument = false;
    bool m_lastLoadOk = false;
    bool m_loading = false;      // between loadStarted and loadFinished
    bool m_loadStarted = false;  // since the last navigate()
    unsigned m_navigation = 0;   // counts navigate() calls
    QTimer m_commitWatch;
    int m_commitWatchTicks = 0;
    QUrl m_committedBefore;
    int m_historyCountBefore = 0;
};
