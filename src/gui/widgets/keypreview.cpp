/*
 * Helpers for event filters that let a window act on a key press before the focused widget gets
 * it. A result of true means the key is used up; false lets it travel on.
 */
#include "gui/widgets/keypreview.h"

#include "gui/widgets/errorreport.h"

#include <QKeyEvent>
#include <QToolButton>
#include <QWidget>

bool previewKey(QWidget *window, QObject *watched, QEvent *event, const std::function<bool(int)> &formKeyDown,
                QObject *control, const std::function<bool(int)> &controlKeyDown)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    // A filter may also see objects that are not widgets, or widgets of other windows; their keys
    // are left alone.
    if (!widget || widget->window() != window)
        return false;
    const int key = static_cast<QKeyEvent *>(event)->key();
    // Stays false if the form's handler throws, so after the report the control's handler is still
    // tried.
    bool handled = false;
    ErrorReport::guard([&] { handled = formKeyDown(key); });
    if (!handled && control && watched == control && controlKeyDown)
        ErrorReport::guard([&] { handled = controlKeyDown(key); });
    return handled;
}

std::function<bool(int)> closeOnEscape(std::function<void()> close)
{
    return [close = std::move(close)](int key) {
        if (key != Qt::Key_Escape)
            return false;
        close();
        return true;
    };
}

bool enterPressesToolButton(QWidget *window, QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *keyEvent = static_cast<QKeyEvent *>(event);
    if (keyEvent->key() != Qt::Key_Return && keyEvent->key() != Qt::Key_Enter)
        return false;
    auto *button = qobject_cast<QToolButton *>(watched);
    if (!button || button->window() != window || !button->hasFocus() || !button->isEnabled())
        return false;
    ErrorReport::guard([button] { button->click(); });
    // The key counts as used even if the click's handler threw, so the button does not get it as
    // well.
    return true;
}
