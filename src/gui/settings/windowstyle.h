#pragma once
// The secondary windows (rules window, rule dialog, settings, About) take the style of the window they
// belong to, their parent's window, which is the main window: normal, or above all other windows when
// that one stays on top.

class QWidget;

void takeParentWindowStyle(QWidget *window);
// Both of what a secondary window does as it is shown: the parent's style, and a place centred over
// the parent's window.
void takeParentWindowStyleAndPlace(QWidget *window);
