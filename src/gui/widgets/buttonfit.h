#pragma once
// Room for translated texts in the windows' fixed designs. A button whose text (and icon) would be
// cut off, as a German "Abbrechen" is in a button made for "Cancel", grows to fit it; the buttons of a
// row keep their anchored edge and their gaps. A text that fits, as every English one does, leaves the
// design as it is.

#include <QList>
#include <Qt>

class QAbstractButton;

// `row` runs from the anchored edge (Qt::LeftEdge or Qt::RightEdge) inwards; each button grows away
// from it and moves the ones after it along.
void makeRoomForTexts(const QList<QAbstractButton *> &row, Qt::Edge anchored);

// Whether the button's text and icon show whole at its present width.
bool textFits(const QAbstractButton *button);
