/*
 * Moves a hint that equals the accessible name from the tool tip property into an event filter,
 * which then answers the widget's tool tip events with the stored text.
 */
#include "gui/widgets/tooltiphint.h"

#include <QEvent>
#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

namespace {
// Shows its widget's hint when the pointer rests on it, as the tool tip property would.
class HintShower final : public QObject
{
public:
    HintShower(QWidget *widget, QString hint)
        : QObject(widget)
        , m_widget(widget)
        , m_hint(std::move(hint))
    {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_widget || event->type() != QEvent::ToolTip)
            return false;
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), m_hint, m_widget);
        return true;
    }

private:
    QWidget *m_widget;
    QString m_hint;
};
} // namespace

void keepHintOffDescription(QWidget *widget)
{
    const QString hint = widget->toolTip();
    // A second call finds the tool tip empty and stops here, so no second filter is installed.
    if (hint.isEmpty() || hint != widget->accessibleName() || !widget->accessibleDescription().isEmpty())
        return;
    widget->setToolTip(QString());
    // Owned by the widget, its parent, which deletes it.
    new HintShower(widget, hint);
}
