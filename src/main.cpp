// Program entry: the one-instance rule, then the main window.
#include "app/startup.h"
#include "mainform.h"
#include "qttranslations.h"
#include "singleinstance.h"

#include <QApplication>

#include <unistd.h>

int main(int argc, char** argv) {
    // Chromium will not run its sandbox as root.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    const std::string commandLine = commandLineOf(argc, argv);
    QApplication app(argc, argv);
    installQtChineseTranslations(app);
    if (SingleInstance::askToComeForward(instanceKey(commandLine))) return 0;
    MainForm form(commandLine);
    if (form.showsAtStart()) form.show();
    return app.exec();
}
