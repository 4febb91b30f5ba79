// The main window. (Filled in with the window layout.)
#include "mainform.h"

#include <QApplication>
#include <QMainWindow>

int runChengyue(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow w;
    w.show();
    return app.exec();
}
