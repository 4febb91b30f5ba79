// MainForm: the collector's main window. It owns the AppContext, shows every field in its
// control and hands each control event to the engine's handler of the same name.
#pragma once

#include "state/appcontext.h"
#include "qthost.h"
#include "singleinstance.h"
#include "webbrowser.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <string>

namespace Ui {
class MainForm;
}
class QLabel;

class MainForm : public QMainWindow {
    Q_OBJECT
public:
    // commandLine: as commandLineOf gives it; it names the window for the one-instance rule.
    explicit MainForm(const std::string& commandLine, QtHost::Mode hostMode = QtHost::Mode::Interactive,
                      QWidget* parent = nullptr);
    ~MainForm() override;

    AppContext& context() { return m_ctx; }
    QtHost& host() { return *m_host; }
    // False for the update copy, which does its work with the window hidden.
    bool showsAtStart() const { return m_showsAtStart; }
    // Restored from minimised or maximised and brought to the front (a second start asks).
    void comeForward();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void styleControls();
    void createTimers();
    void bindSettings();
    void bindWindowState();
    void connectHandlers();
    // Browsing, link harvesting, the collection run and the output folder buttons.
    void connectBrowsingAndRun();
    void placeBanner();
    // Runs an engine handler; a failure it did not deal with becomes a message box.
    void run(const std::function<void()>& handler);

    std::unique_ptr<Ui::MainForm> ui;
    AppContext m_ctx;
    std::unique_ptr<QtHost> m_host;
    std::unique_ptr<WebBrowser> m_browser1, m_browser2, m_browser3;
    QLabel* m_statusPanel = nullptr;
    SingleInstance m_instance;
    bool m_showsAtStart = true;
    bool m_shownOnce = false;
};
