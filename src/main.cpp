// Program entry: --help and --version, the one-instance rule, then the main window.
#include "app/startup.h"
#include "base/program.h"
#include "mainform.h"
#include "qttranslations.h"
#include "singleinstance.h"

#include <QApplication>

#include <unistd.h>

namespace {

const char* const kUsage =
    "usage: chengyue [--help | --version]\n"
    "Opens the window of the data collector for Chinese-language article sites.\n"
    "A second start brings the open window forward instead.\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "Settings live in ~/.config/vaveva/. Library files and collected pages go to\n"
    "~/.local/share/chengyue/ for an installed program, and beside the program in a build\n"
    "tree or a program folder of your own.\n";

}  // namespace

int main(int argc, char** argv) {
    // Answered before any window or display is needed, and before another window is asked.
    if (program::answersHelpOrVersion(argc, argv, "chengyue", kUsage)) return 0;
    // Chromium will not run its sandbox as root.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    const std::string commandLine = commandLineOf(argc, argv);
    QApplication app(argc, argv);
    installQtChineseTranslations(app);
    // Desktops match the window to its menu entry and icon by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(CHENGYUE_APP_ID));
    if (SingleInstance::askToComeForward(instanceKey(commandLine))) return 0;
    MainForm form(commandLine);
    if (form.showsAtStart()) form.show();
    return app.exec();
}
