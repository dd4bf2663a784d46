#include "gui/widgets/buttonfit.h"

#include <QAbstractButton>

namespace {
// What the frame and the space around the contents take, each side; the style's own size hint is
// wider still (a minimum width of its own), which the designs do not follow.
constexpr int frame = 4;
constexpr int padding = 8;

int contentsWidth(const QAbstractButton *button)
{
    const int text = button->fontMetrics().horizontalAdvance(button->text());
    return button->icon().isNull() ? text : text + button->iconSize().width() + 4;
}
} // namespace

bool textFits(const QAbstractButton *button)
{
    return contentsWidth(button) <= button->width() - 2 * frame;
}

void makeRoomForTexts(const QList<QAbstractButton *> &row, Qt::Edge anchored)
{
    int shift = 0;
    for (QAbstractButton *button : row) {
        const int grow = textFits(button) ? 0 : contentsWidth(button) + 2 * padding - button->width();
        const int width = button->width() + grow;
        const int x = anchored == Qt::RightEdge ? button->x() - shift - grow : button->x() + shift;
        if (button->minimumWidth() == button->maximumWidth())
            button->setFixedWidth(width); // a fixed size, as a tool bar's button has
        button->setGeometry(x, button->y(), width, button->height());
        shift += grow;
    }
}
