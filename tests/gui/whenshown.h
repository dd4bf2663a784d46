#pragma once
// Acting on a modal window from inside its exec(): the test arranges what to do before it opens the
// window, and it runs once the window is the modal one on top.

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace TestModal {

// The waiting timer is a child of `owner`: deleting the owner's timers ends waits that never came true.
inline void whenShown(QObject *owner, std::function<QWidget *()> find, std::function<void()> act)
{
    auto *timer = new QTimer(owner);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, owner, [timer, find = std::move(find), act = std::move(act)] {
        QWidget *window = find();
        if (window && window->isVisible() && QApplication::activeModalWidget() == window) {
            timer->stop();
            timer->deleteLater();
            act();
        }
    });
    timer->start();
}

inline void whenShown(QObject *owner, QWidget *window, std::function<void()> act)
{
    whenShown(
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
