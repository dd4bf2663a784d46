#pragma once
// The main window's status bar: the status text (the item a run is at, and how it went, with the
// reason of a failure as its hint), the details of the list's current row, the summary of the last run, and an Undo of that run beside it for
// as long as that summary shows and the run is not undone.

#include <QObject>
#include <QString>

class ElidedLabel;
class QLabel;
class QStatusBar;
class QToolButton;

class StatusBar final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusBar)

public:
    // Fills `bar` (the window's, from its form) and lives as long as it does.
    explicit StatusBar(QStatusBar *bar);
    ~StatusBar() override;

    QString text() const { return m_text; }
    void setText(const QString &text);
    // Why the last item failed, for whoever points at the status text; empty when it did not.
    void setTip(const QString &tip);

    // What the row the list's focus is on is and why (its failure, its problem), so that the keyboard
    // and a screen reader have what the pointer's hint tells; empty hides it.
    QString rowDetails() const { return m_rowDetails; }
    void setRowDetails(const QString &text);

    // What the last run did ("3 moved, 1 failed"); empty hides it, and with it the Undo button.
    QString runSummary() const { return m_runSummary; }
    void setRunSummary(const QString &text);
    // The run the summary tells of, while it can be undone now; empty: no Undo (also while a run or an
    // undo goes on).
    void setUndoRun(const QString &runId);

Q_SIGNALS:
    // The status text is now `text` (also when it is taken off: empty).
    void textChanged(const QString &text);
    // The Undo button was clicked: the undo of the run it was given.
    void undoRequested();

private:
    void updateUndoButton();

    ElidedLabel *m_statusText = nullptr;
    ElidedLabel *m_rowDetailsLabel = nullptr;
    QLabel *m_runSummaryLabel = nullptr;
    QToolButton *m_undoRun = nullptr; // Undo Last Move Run, beside the summary
    QString m_text;
    QString m_runSummary;
    QString m_rowDetails;
    QString m_undoRunId;
};
