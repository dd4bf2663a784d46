#pragma once
// The secondary windows (rules window, rule dialog, settings, About) take the main window's style when
// shown: normal, or above all other windows when the main window stays on top.

class QWidget;

void takeMainWindowStyle(QWidget *window);
