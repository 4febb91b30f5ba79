// The window's side of Host: message boxes, dialogs, the collection log; with test hooks.
#pragma once

#include "state/host.h"

#include <QPointer>
#include <QString>

#include <deque>
#include <optional>
#include <string>
#include <vector>

class QPlainTextEdit;
class QWidget;

// A filter in the Windows form "配置文件(*.ini)|*.ini" (GBK) as a Qt file dialog filter.
QString qtFileFilter(const std::string& gbkWindowsFilter);

class QtHost : public Host {
public:
    // Scripted: nothing modal is ever shown. Boxes, questions, dialogs, external opens,
    // started programs and close requests are recorded; questions and dialogs take the
    // answers queued in advance (No and Cancel when none is queued). For tests.
    enum class Mode { Interactive, Scripted };

    QtHost(QWidget* window, QPlainTextEdit* logBox, Mode mode);

    void messageBox(const std::string& gbkText) override;
    bool askYesNo(const std::string& gbkText) override;
    void log(const std::string& gbkLine) override;
    void processEvents() override;
    void openExternally(const std::string& target) override;
    std::optional<std::string> chooseOpenFile(const FileDialogOptions& options) override;
    std::optional<std::string> chooseSaveFile(const FileDialogOptions& options) override;
    std::optional<std::string> chooseFolder(const std::string& gbkTitle, const std::string& gbkStartFolder) override;
    bool startProgram(const std::string& gbkPath, const std::string& gbkWorkFolder) override;
    void closeMainWindow() override;
    void focusControl(const std::string& controlName) override;

    // Test hooks. A queued answer is used by the next question or dialog in either mode.
    void answerNextQuestion(bool yes) { m_questionAnswers.push_back(yes); }
    void answerNextDialog(std::optional<std::string> gbkPath) { m_dialogAnswers.push_back(std::move(gbkPath)); }
    // What a scripted host did not show, GBK texts in order.
    const std::vector<std::string>& boxes() const { return m_boxes; }
    const std::vector<std::string>& questions() const { return m_questions; }
    const std::vector<std::string>& dialogTitles() const { return m_dialogTitles; }
    const std::vector<std::string>& opened() const { return m_opened; }
    const std::vector<std::string>& started() const { return m_started; }  // program paths
    int closeRequests() const { return m_closeRequests; }

private:
    std::optional<std::optional<std::string>> takeDialogAnswer(const std::string& gbkTitle);
    std::optional<std::string> runFileDialog(const FileDialogOptions& options, bool saving);

    QPointer<QWidget> m_window;
    QPointer<QPlainTextEdit> m_logBox;
    Mode m_mode;
    std::deque<bool> m_questionAnswers;
    std::deque<std::optional<std::string>> m_dialogAnswers;
    std::vector<std::string> m_boxes, m_questions, m_dialogTitles, m_opened, m_started;
    int m_closeRequests = 0;
};
