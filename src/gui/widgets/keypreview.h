#pragma once
// Key preview: a window's key handler sees every key of its controls before the control does, and a
// control's own handler comes next. The windows watch the application's events for this.

#include <functional>

class QEvent;
class QObject;
class QWidget;

// True when the key press was handled and must go no further. `formKeyDown` runs for every key press
// in `window`; `controlKeyDown`, when given, for the keys of `control` that the window left.
bool previewKey(QWidget *window, QObject *watched, QEvent *event, const std::function<bool(int)> &formKeyDown,
                QObject *control = nullptr, const std::function<bool(int)> &controlKeyDown = {});

// A window's key handler for Esc, which closes it: `close` is the window's own way of closing (close(),
// reject(), or a Cancel that drops its edits). Other keys go on.
std::function<bool(int)> closeOnEscape(std::function<void()> close);

// Enter on a tool button of `window` that has the keyboard presses it, as Space does (Qt's tool buttons
// take only Space, and a dialog would press its default button instead). True when it did.
bool enterPressesToolButton(QWidget *window, QObject *watched, QEvent *event);
