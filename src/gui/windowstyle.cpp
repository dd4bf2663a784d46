#include "windowstyle.h"

#include "umain.h"

#include <QWidget>

void takeMainWindowStyle(QWidget *window)
{
    if (!fMain || !window || window == fMain)
        return;
    const bool onTop = fMain->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
        return;
    // Changing the flags hides a window: show it again if it was showing.
    const bool visible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible)
        window->show();
}
