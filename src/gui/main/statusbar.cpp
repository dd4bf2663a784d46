#include "gui/main/statusbar.h"

#include "gui/widgets/elidedlabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QIcon>
#include <QLabel>
#include <QStatusBar>
#include <QToolButton>

namespace {

const char runSummaryName[] = "RunSummary";

// The run's summary as a screen reader is to see it: a notification, read out when it shows (a
// screen reader reads a notification that appears, where a label that changes is only read when
// visited), its text as its name.
class RunSummaryAccessible final : public QAccessibleWidget
{
public:
    explicit RunSummaryAccessible(QLabel *label)
        : QAccessibleWidget(label, QAccessible::Notification)
    {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<QLabel *>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *runSummaryAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("QLabel") && object && object->objectName() == QLatin1String(runSummaryName))
        return new RunSummaryAccessible(static_cast<QLabel *>(object));
    return nullptr;
}

} // namespace

StatusBar::StatusBar(QStatusBar *bar)
    : QObject(bar)
{
    // A long path must not widen the window: the status shows its start and its outcome.
    m_statusText = new ElidedLabel(bar);
    m_statusText->setObjectName(QStringLiteral("StatusText"));
    m_statusText->setTextFormat(Qt::PlainText);
    setText(QString());
    bar->setAccessibleName(tr("Status"));
    bar->addWidget(m_statusText, 1);

    static const bool factoryInstalled = [] {
        QAccessible::installFactory(runSummaryAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled)

    m_rowDetailsLabel = new ElidedLabel(bar);
    m_rowDetailsLabel->setObjectName(QStringLiteral("RowDetails"));
    m_rowDetailsLabel->setTextFormat(Qt::PlainText);
    m_rowDetailsLabel->hide();
    bar->addWidget(m_rowDetailsLabel, 1);

    m_runSummaryLabel = new QLabel(bar);
    m_runSummaryLabel->setObjectName(QLatin1String(runSummaryName));
    m_runSummaryLabel->setTextFormat(Qt::PlainText);
    m_runSummaryLabel->hide();
    bar->addPermanentWidget(m_runSummaryLabel);

    m_undoRun = new QToolButton(bar);
    m_undoRun->setObjectName(QStringLiteral("ButtonUndoRun"));
    m_undoRun->setText(tr("Undo"));
    m_undoRun->setIconSize(QSize(16, 16));
    m_undoRun->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_undoRun->setAutoRaise(true);
    m_undoRun->setMaximumHeight(21);
    m_undoRun->hide();
    bar->addPermanentWidget(m_undoRun);
    connect(m_undoRun, &QToolButton::clicked, this, &StatusBar::undoRequested);

    bar->setFixedHeight(23);
}

StatusBar::~StatusBar() = default;

void StatusBar::setText(const QString &text)
{
    m_text = text;
    m_statusText->setText(text);
    // A screen reader reads a label by its name: the name is what the bar shows (a change of name is
    // announced), and "Status" while it shows nothing.
    m_statusText->setAccessibleName(text.isEmpty() ? tr("Status") : text);
    // A hint told of the text before (why an item failed); a new text has none until it is given one.
    setTip(QString());
    Q_EMIT textChanged(text);
}

void StatusBar::setTip(const QString &tip)
{
    m_statusText->setToolTip(tip);
}

void StatusBar::setRowDetails(const QString &text)
{
    if (text == m_rowDetails)
        return;
    m_rowDetails = text;
    m_rowDetailsLabel->setText(text);
    // No hint: it would be read as the description, the same words twice. The row's own hint has them.
    m_rowDetailsLabel->setAccessibleName(text);
    m_rowDetailsLabel->setVisible(!text.isEmpty());
}

void StatusBar::setRunSummary(const QString &text)
{
    const bool told = text != m_runSummary;
    m_runSummary = text;
    m_runSummaryLabel->setText(text);
    m_runSummaryLabel->setVisible(!text.isEmpty());
    updateUndoButton();
    // The end of a run is told to a screen reader, which reads the notification that shows (or, when it
    // showed already, whose name changed).
    if (told && !text.isEmpty()) {
        QAccessibleEvent changed(m_runSummaryLabel, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
        QAccessibleEvent alert(m_runSummaryLabel, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

void StatusBar::setUndoRun(const QString &runId)
{
    m_undoRunId = runId;
    // It undoes its own run, which need not be the newest one Ctrl+Z takes.
    const QString hint = runId.isEmpty() ? QString() : tr("Undo run %1").arg(runId);
    m_undoRun->setToolTip(hint);
    m_undoRun->setAccessibleDescription(hint);
    updateUndoButton();
}

void StatusBar::updateUndoButton()
{
    // One click away after a run, for as long as its summary shows.
    const bool offered = !m_undoRunId.isEmpty() && !m_runSummary.isEmpty();
    // Its picture is looked up in the theme when it is first offered, not at every start.
    if (offered && m_undoRun->icon().name().isEmpty())
        m_undoRun->setIcon(QIcon::fromTheme(QStringLiteral("edit-undo")));
    m_undoRun->setVisible(offered);
}
