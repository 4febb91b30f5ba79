// Message boxes, dialogs and the collection log of the main window.
#include "qthost.h"

#include "gbktext.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStringList>
#include <QUrl>
#include <QWidget>

namespace {

// The title of every message box and yes-or-no question this host shows.
const QString kCaption = QStringLiteral(u"提示");

}  // namespace

// Example: "Text|*.txt;*.log" gives "Text (*.txt *.log)", while "配置文件(*.ini)|*.ini" already ends
// with "(*.ini)" and is kept unchanged. Several filters are joined with ";;".
QString qtFileFilter(const std::string& gbkWindowsFilter) {
    // Pairs of description and patterns: "desc|*.a;*.b|desc2|*.c".
    const QStringList parts = fromGbk(gbkWindowsFilter).split(u'|');
    QStringList filters;
    // The i + 1 < size bound stops at the last complete pair when the item count is odd.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        const QString patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts).join(u' ');
        // Qt reads the patterns from the parentheses that end the description.
        if (description.endsWith(u'(' + patterns + u')'))
            filters << description;
        else
            filters << description + QStringLiteral(" (") + patterns + u')';
    }
    // A lone trailing entry becomes a filter by itself: "A|*.a|*.b" gives "A (*.a);;*.b".
    if (parts.size() % 2 == 1 && !parts.last().isEmpty()) filters << parts.last();
    return filters.join(u";;");
}

QtHost::QtHost(QWidget* window, QPlainTextEdit* logBox, Mode mode)
    : m_window(window), m_logBox(logBox), m_mode(mode) {}

void QtHost::messageBox(const std::string& gbkText) {
    // A scripted host only records the text, so tests never block on a modal box.
    if (m_mode == Mode::Scripted) {
        m_boxes.push_back(gbkText);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, kCaption, fromGbk(gbkText), QMessageBox::Ok, m_window);
    box.exec();
}

bool QtHost::askYesNo(const std::string& gbkText) {
    // A queued answer wins in either mode and is used exactly once, in queue order.
    if (!m_questionAnswers.empty()) {
        const bool yes = m_questionAnswers.front();
        m_questionAnswers.pop_front();
        m_questions.push_back(gbkText);
        return yes;
    }
    if (m_mode == Mode::Scripted) {
        m_questions.push_back(gbkText);
        // A scripted question with no queued answer counts as No. An interactive one also defaults
        // to No.
        return false;
    }
    return QMessageBox::question(m_window, kCaption, fromGbk(gbkText), QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

void QtHost::log(const std::string& gbkLine) {
    // The QPointer is null once the log box is gone; lines logged after that are dropped.
    if (m_logBox) m_logBox->appendPlainText(fromGbk(gbkLine));
}

void QtHost::processEvents() { QCoreApplication::processEvents(); }

void QtHost::openExternally(const std::string& target) {
    if (m_mode == Mode::Scripted) {
        m_opened.push_back(target);
        return;
    }
    const QString text = fromGbk(target);
    // Anything with a scheme, or a mailto address, goes to the desktop's URL handler unchanged.
    if (text.contains(u"://") || text.startsWith(u"mailto:")) {
        QDesktopServices::openUrl(QUrl(text));
        return;
    }
    // A relative name is looked for in the current folder, as the shell does.
    const QFileInfo file(QDir::current(), text);
    // An executable file is started detached, with its own folder as the working folder. Any other
    // name, such as "readme.txt", is opened with the desktop's default application for it.
    if (file.isFile() && file.isExecutable())
        QProcess::startDetached(file.absoluteFilePath(), {}, file.absolutePath());
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath()));
}

// Three outcomes: an empty outer optional means nothing is queued and the user must be asked; an
// outer value holding nullopt means cancelled; an inner string is the chosen path.
std::optional<std::optional<std::string>> QtHost::takeDialogAnswer(const std::string& gbkTitle) {
    if (!m_dialogAnswers.empty()) {
        auto answer = m_dialogAnswers.front();
        m_dialogAnswers.pop_front();
        m_dialogTitles.push_back(gbkTitle);
        return answer;
    }
    if (m_mode == Mode::Scripted) {
        m_dialogTitles.push_back(gbkTitle);
        return std::optional<std::string>();  // cancelled
    }
    return std::nullopt;  // ask the user
}

std::optional<std::string> QtHost::runFileDialog(const FileDialogOptions& options, bool saving) {
    // A queued answer, or a scripted cancel, is returned without showing the dialog.
    if (auto answer = takeDialogAnswer(options.gbkTitle)) return *answer;
    // A preset that names a file selects it in its folder.
    QFileDialog dialog(m_window, fromGbk(options.gbkTitle), fromGbk(options.presetPath), qtFileFilter(options.gbkFilter));
    dialog.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    QString suffix = fromGbk(options.defaultExt);
    // Qt wants the suffix without its dot, so ".txt" becomes "txt". An empty default extension
    // sets no suffix.
    if (suffix.startsWith(u'.')) suffix.remove(0, 1);
    if (!suffix.isEmpty()) dialog.setDefaultSuffix(suffix);
    // A cancelled dialog and an accepted one with no selection both give nullopt.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return toGbk(dialog.selectedFiles().constFirst());
}

std::optional<std::string> QtHost::chooseOpenFile(const FileDialogOptions& options) { return runFileDialog(options, false); }

std::optional<std::string> QtHost::chooseSaveFile(const FileDialogOptions& options) { return runFileDialog(options, true); }

std::optional<std::string> QtHost::chooseFolder(const std::string& gbkTitle, const std::string& gbkStartFolder) {
    if (auto answer = takeDialogAnswer(gbkTitle)) return *answer;
    // Not the program's working folder, which means nothing to the person choosing.
    const QString start = fromGbk(gbkStartFolder);
    const QString folder =
        QFileDialog::getExistingDirectory(m_window, fromGbk(gbkTitle), QFileInfo(start).isDir() ? start : QDir::homePath());
    // The dialog returns an empty string on cancel.
    if (folder.isEmpty()) return std::nullopt;
    return toGbk(folder);
}

bool QtHost::startProgram(const std::string& gbkPath, const std::string& gbkWorkFolder) {
    if (m_mode == Mode::Scripted) {
        // A scripted host records the path and reports success without starting anything.
        m_started.push_back(gbkPath);
        return true;
    }
    return Host::startProgram(gbkPath, gbkWorkFolder);
}

void QtHost::closeMainWindow() {
    if (m_mode == Mode::Scripted) {
        ++m_closeRequests;
        return;
    }
    // The QPointer is null once the window has been destroyed; nothing happens then.
    if (!m_window) return;
    const bool shown = m_window->isVisible();
    m_window->close();  // the close handler runs also for a window never shown
    // Closing a hidden window (the update copy's) does not end the program by itself.
    if (!shown) QCoreApplication::quit();
}

void QtHost::focusControl(const std::string& controlName) {
    if (!m_window) return;
    // The search goes through children at any depth by object name; an unknown name is ignored.
    if (auto* control = m_window->findChild<QWidget*>(QString::fromStdString(controlName))) control->setFocus();
}
