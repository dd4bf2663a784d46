#include "gui/main/statusbar.h"

#include "gui/widgets/elidedlabel.h"

#include <QIcon>
#include <QLabel>
#include <QStatusBar>
#include <QToolButton>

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

    m_rowDetailsLabel = new ElidedLabel(bar);
    m_rowDetailsLabel->setObjectName(QStringLiteral("RowDetails"));
    m_rowDetailsLabel->setTextFormat(Qt::PlainText);
    m_rowDetailsLabel->hide();
    bar->addWidget(m_rowDetailsLabel, 1);

    m_runSummaryLabel = new QLabel(bar);
    m_runSummaryLabel->setObjectName(QStringLiteral("RunSummary"));
    m_runSummaryLabel->setTextFormat(Qt::PlainText);
    m_runSummaryLabel->hide();
    bar->addPermanentWidget(m_runSummaryLabel);

    m_undoRun = new QToolButton(bar);
    m_undoRun->setObjectName(QStringLiteral("ButtonUndoRun"));
    m_undoRun->setText(tr("Undo"));
    m_undoRun->setIcon(QIcon::fromTheme(QStringLiteral("edit-undo")));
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
    m_runSummary = text;
    m_runSummaryLabel->setText(text);
    m_runSummaryLabel->setVisible(!text.isEmpty());
    updateUndoButton();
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
    m_undoRun->setVisible(!m_undoRunId.isEmpty() && !m_runSummary.isEmpty());
}
