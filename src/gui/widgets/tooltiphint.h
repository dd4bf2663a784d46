#pragma once
// A control's hint that only repeats its name: a screen reader takes a hint for the description when
// none is given, and would read the control twice ("Add, Add"). Such a hint is still shown on hover,
// but no longer held as the control's tool tip, so that the description stays empty.

class QWidget;

// Does so for `widget` when its tool tip is its accessible name; leaves any other hint as it is.
void keepHintOffDescription(QWidget *widget);
