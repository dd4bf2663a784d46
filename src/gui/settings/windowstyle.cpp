/*
 * Gives a secondary window its parent window's stay-on-top flag and can centre it there.
 */
#include "gui/settings/windowstyle.h"

#include <QWidget>

void takeParentWindowStyle(QWidget *window)
{
    if (!window || !window->parentWidget())
        return;
    const bool onTop = window->parentWidget()->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    // Equal flags end here, so a matching window is not hidden and shown again.
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
        return;
    // Changing the flags hides a window: show it again if it was showing.
    const bool visible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible)
        window->show();
}

void takeParentWindowStyleAndPlace(QWidget *window)
{
    takeParentWindowStyle(window);
    // A 200x100 window under a centre of (500, 400) goes to (401, 351).
    if (QWidget *parent = window->parentWidget())
        window->move(parent->window()->frameGeometry().center() - window->rect().center());
}
