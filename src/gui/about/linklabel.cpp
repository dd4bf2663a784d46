/*
 * Turns a label into a link that the mouse, the keyboard and assistive tools can press. All three
 * ways end in activate(), which only emits activated(); what opens is up to whoever is connected.
 * The first label made installs the accessibility factory for the whole program.
 */
#include "gui/about/linklabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace {
// A label would be read as static text; this one is a link, with the press a screen reader offers.
class AccessibleLink final : public QAccessibleWidget
{
public:
    explicit AccessibleLink(LinkLabel *link)
        : QAccessibleWidget(link, QAccessible::Link)
    {
        addControllingSignal(QStringLiteral("activated()"));
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString name = widget()->accessibleName();
            return name.isEmpty() ? static_cast<const QLabel *>(widget())->text() : name;
        }
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString &action) override
    {
        if (action == pressAction())
            static_cast<LinkLabel *>(widget())->activate();
    }
};

QAccessibleInterface *linkInterface(const QString &className, QObject *object)
{
    // Qt asks this for objects of other classes too; null leaves those to their own interfaces.
    if (className == QLatin1String("LinkLabel") && object && object->isWidgetType())
        return new AccessibleLink(static_cast<LinkLabel *>(object));
    return nullptr;
}
} // namespace

LinkLabel::LinkLabel(QWidget *parent)
    : QLabel(parent)
{
    // The initialiser of a static runs once, so later labels do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(linkInterface);
        return true;
    }();
    Q_UNUSED(installed);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void LinkLabel::activate()
{
    Q_EMIT activated();
}

void LinkLabel::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        activate();
        event->accept();
        return;
    default:
        // Other keys go on to the base class, so that the window's own keys, such as Escape, keep
        // working.
        QLabel::keyPressEvent(event);
    }
}

void LinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // The button must come up over the label: dragging off it before letting go calls the click
    // off.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        activate();
        event->accept();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void LinkLabel::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    // The keyboard's place, around the words only.
    QPainter painter(this);
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    const QRect words = fontMetrics().boundingRect(contentsRect(), int(alignment()), text());
    // One pixel of air on either side, cut to the label: words at x 10, 40 wide, give a frame at x
    // 9, 42 wide; at x 0 the left pixel is cut off.
    focus.rect = words.adjusted(-1, 0, 1, 0) & rect();
    focus.backgroundColor = palette().color(QPalette::Window);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
}
