#pragma once
// Acting on a modal window from inside its exec(): the test arranges what to do before it opens the
// window, and it runs once the window is the modal one on top and has the keyboard.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>

namespace TestModal {

// How long a wait for a window gives up after, generous for a loaded machine; each wait ends as soon as
// what it waits for is there.
inline constexpr int WindowWaitMs = 30000;

// Whether `window` has the keyboard: it is the platform's focus window and the application's active
// window (what shortcuts and QApplication::focusWidget() go by). QWindow::isActive(), and with it
// QTest::qWaitForWindowActive(), says yes for a window while one of its dialogs has the focus, even a
// dialog that has closed, where the offscreen platform leaves the focus.
//
// A window hidden and shown again while it was the focus window (changing its flags does that) gets the
// focus back without a change of focus window, so the application is not told and keeps no active
// window: once the platform's focus is on `window`, the application is told here.
inline bool keyboardCameTo(QWidget *window)
{
    if (!window || !window->windowHandle() || QGuiApplication::focusWindow() != window->windowHandle())
        return false;
    if (QApplication::activeWindow() != window)
        QApplication::setActiveWindow(window);
    return QApplication::activeWindow() == window;
}

// Closes a window that a failed check left open, so that its exec() returns (or the work it shows the
// progress of ends) and the test reports the failure rather than hangs.
inline void closeLeftOpen(QWidget *window)
{
    if (auto *progress = qobject_cast<QProgressDialog *>(window))
        progress->cancel();
    else if (auto *dialog = qobject_cast<QDialog *>(window))
        dialog->reject();
    else
        window->close();
}

// Runs `act` once the window `find` returns is visible, the modal window on top and has the keyboard.
// The platform activates a window it shows by an event of its own, which can come after the modal loop
// has started: acting before it would type into the window below, and, if `act` closed the window, leave
// that activation to come later and give the focus to a window that is gone.
//
// The waiting timer is a child of `owner`: deleting the owner's timers, or the timer returned, ends a
// wait that never came true (one that captured locals must end before they do).
inline QTimer *whenShown(QObject *owner, std::function<QWidget *()> find, std::function<void()> act)
{
    auto *timer = new QTimer(owner);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, owner,
                     [timer, find = std::move(find), act = std::move(act), modal = QElapsedTimer()]() mutable {
                         const QPointer<QWidget> window = find();
                         if (!window || !window->isVisible() || QApplication::activeModalWidget() != window) {
                             modal.invalidate();
                             return;
                         }
                         if (!keyboardCameTo(window)) {
                             if (!modal.isValid()) {
                                 modal.start();
                             } else if (modal.hasExpired(WindowWaitMs)) {
                                 timer->stop();
                                 timer->deleteLater();
                                 QTest::qFail("the modal window never became the active window", __FILE__, __LINE__);
                                 closeLeftOpen(window);
                             }
                             return;
                         }
                         timer->stop();
                         timer->deleteLater();
                         act();
                         if (QTest::currentTestFailed() && window && window->isVisible() &&
                             QApplication::activeModalWidget() == window)
                             closeLeftOpen(window);
                     });
    timer->start();
    return timer;
}

// Runs `act` once the window `find` returns is visible and the modal window on top, for a window that
// is not typed into and comes up while the program works rather than by an exec() of the test's (the
// progress dialog of a copy). It may be up for a few turns of the event loop only, so each turn looks,
// and `act` does not wait for the keyboard. The timer is a child of `owner`, as whenShown()'s.
inline QTimer *whenUp(QObject *owner, std::function<QWidget *()> find, std::function<void()> act)
{
    auto *timer = new QTimer(owner);
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, owner, [timer, find = std::move(find), act = std::move(act)] {
        const QPointer<QWidget> window = find();
        if (!window || !window->isVisible() || QApplication::activeModalWidget() != window)
            return;
        timer->stop();
        timer->deleteLater();
        act();
        if (QTest::currentTestFailed() && window && window->isVisible())
            closeLeftOpen(window);
    });
    timer->start();
    return timer;
}

inline QTimer *whenShown(QObject *owner, QWidget *window, std::function<void()> act)
{
    return whenShown(
        owner, [window = QPointer<QWidget>(window)] { return window.data(); }, std::move(act));
}

// The first widget of that type and name among the top-level windows.
template <typename T> T *findWindow(const char *name)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *t = qobject_cast<T *>(w); t && t->objectName() == QLatin1String(name))
            return t;
    }
    return nullptr;
}

} // namespace TestModal
