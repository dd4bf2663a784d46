#pragma once
// What the History window's search found: each file a run moved, copied or trashed by that name or
// path, newest first, with the run that took it, where it was and where it is now (followed through
// the runs after it).

#include "core/run/history.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>

class WhereFoundModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WhereFoundModel)

public:
    enum Column { ColumnRun, ColumnWhat, ColumnFrom, ColumnNow, ColumnCount };
    // The id of the run that took the file, on every cell of its row.
    static constexpr int RunIdRole = Qt::UserRole;

    explicit WhereFoundModel(QObject *parent = nullptr);
    ~WhereFoundModel() override;

    // `started`: when each run began, by id, for the Run column (a run not in it shows its id).
    void setFound(const QList<WhereFound> &found, const QHash<QString, QDateTime> &started);
    const QList<WhereFound> &found() const { return m_found; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<WhereFound> m_found;
    QHash<QString, QDateTime> m_started;
};
