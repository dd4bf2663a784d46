#pragma once
// The items of one run as the History window shows them below the runs, oldest first: what the run did
// (moved, copied, trashed), where the item was, where the run put it, and whether an undo put it back.

#include "core/run/history.h"

#include <QAbstractTableModel>
#include <QList>

class RunItemsModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RunItemsModel)

public:
    enum Column { ColumnWhat, ColumnFrom, ColumnTo, ColumnState, ColumnCount };

    explicit RunItemsModel(QObject *parent = nullptr);
    ~RunItemsModel() override;

    void setItems(const QList<HistoryItem> &items);
    const QList<HistoryItem> &items() const { return m_items; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // "moved", "copied", "trashed" ("folder made" for a folder the run made).
    static QString kindText(JournalRecord::Kind kind);
    // "put back" once an undo brought it back ("removed" for a copy it took away), else empty.
    static QString stateText(const HistoryItem &item);

private:
    QList<HistoryItem> m_items;
};
