// Small helpers of the window tests: finding controls, typing, letting events run.
#pragma once

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <stdexcept>
#include <string>

// The child named `name`; throws (failing the test) when there is none of that type.
template <class T>
T* control(const QObject& parent, const char* name) {
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    if (!found) throw std::runtime_error(std::string("no control ") + name);
    return found;
}

// Lets queued events run for a while.
inline void settle(int ms = 50) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Lets events run until `done` says so, at most `ms`; true when it did.
inline bool waitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        settle(20);
    }
    return true;
}

// Waits until `sender` emits `signal`, at most `ms`; true when it did.
template <class Sender, class Signal>
bool waitForSignal(Sender* sender, Signal signal, int ms = 15000) {
    QEventLoop loop;
    bool fired = false;
    QObject::connect(sender, signal, &loop, [&] {
        fired = true;
        loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return fired;
}

// Types `text` into a control as key presses; "\n" presses Return.
inline void typeInto(QObject* target, const QString& text) {
    for (QChar c : text) {
        const int key = c == u'\n' ? Qt::Key_Return : 0;
        const QString typed = c == u'\n' ? QStringLiteral("\r") : QString(c);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, typed);
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, typed);
        QCoreApplication::sendEvent(target, &release);
    }
}

// A double click with the mouse on one cell of a list or grid, as a person makes it.
inline void doubleClickCell(QAbstractItemView* view, int row, int column) {
    const QPoint at = view->visualRect(view->model()->index(row, column)).center();
    QWidget* viewport = view->viewport();
    const QPoint global = viewport->mapToGlobal(at);
    for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                            QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, QPointF(at), QPointF(global), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &event);
    }
}
