#pragma once
// The kept runs as the History window lists them, newest first: when each began, which front end ran
// it, what it did and how it stands (undone, partly undone, damaged, running). A damaged run tells its
// damage as the hint of its row.

#include "core/run/history.h"

#include <QAbstractTableModel>
#include <QList>

class HistoryModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryModel)

public:
    enum Column { ColumnTime, ColumnFrontEnd, ColumnCounts, ColumnState, ColumnCount };
    // The run's id, on every cell of its row.
    static constexpr int RunIdRole = Qt::UserRole;

    explicit HistoryModel(QObject *parent = nullptr);
    ~HistoryModel() override;

    void setRuns(const QList<HistoryEntry> &runs);
    const QList<HistoryEntry> &runs() const { return m_runs; }
    // The row of the run with that id, or -1.
    int rowOf(const QString &id) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The words the window shows: the start in the user's way of writing dates, "window" / "batch" /
    // "watch", "12 moved, 1 trashed" ("nothing"), and the state ("undone", "partly undone, damaged"...;
    // empty for a run that stands as it was done).
    static QString timeText(const QDateTime &started);
    static QString frontEndText(RunFrontEnd frontEnd);
    static QString countsText(const RunCounts &counts);
    static QString stateText(const HistoryEntry &entry);
    // Whether an undo of the run can put anything back: not running, not fully undone, not empty.
    static bool undoable(const HistoryEntry &entry);

private:
    QList<HistoryEntry> m_runs;
};
