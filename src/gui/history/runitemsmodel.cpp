/*
 * Serves one run's items as a flat, read-only table, with each cell's text made when a view asks
 * for it. setItems() swaps the whole list inside a model reset, and the row count and the cells
 * read that one list. The two static helpers turn a record's kind and its undo mark into words;
 * the search's results table uses kindText() too, so both lists name a kind alike.
 */
#include "gui/history/runitemsmodel.h"

#include "core/textbytes.h"

RunItemsModel::RunItemsModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

RunItemsModel::~RunItemsModel() = default;

void RunItemsModel::setItems(const QList<HistoryItem> &items)
{
    beginResetModel();
    m_items = items;
    endResetModel();
}

int RunItemsModel::rowCount(const QModelIndex &parent) const
{
    // Cells have no children: without the 0 a tree view would find the same rows again below each
    // one.
    return parent.isValid() ? 0 : int(m_items.size());
}

int RunItemsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RunItemsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    const HistoryItem &item = m_items[index.row()];
    switch (index.column()) {
    case ColumnWhat:
        return kindText(item.record.kind);
    case ColumnFrom:
        return bytesToText(item.record.origin);
    // The hint still gives a trashed item's real path, as only the display text is replaced.
    case ColumnTo:
        // A trashed item's place in the trash says little: the trash is where it went.
        return item.record.kind == JournalRecord::Trashed && role == Qt::DisplayRole ? tr("the trash")
                                                                                     : bytesToText(item.record.now);
    case ColumnState:
        return stateText(item);
    default:
        return {};
    }
}

QVariant RunItemsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ColumnWhat:
        return tr("What");
    case ColumnFrom:
        return tr("From");
    case ColumnTo:
        return tr("To");
    case ColumnState:
        return tr("State");
    default:
        return {};
    }
}

QString RunItemsModel::kindText(JournalRecord::Kind kind)
{
    switch (kind) {
    case JournalRecord::Moved:
        return tr("moved");
    case JournalRecord::Copied:
        return tr("copied");
    case JournalRecord::Trashed:
        return tr("trashed");
    case JournalRecord::MadeFolder:
        return tr("folder made");
    }
    // Reached by a kind without a case above, which then shows as an empty cell.
    return QString();
}

QString RunItemsModel::stateText(const HistoryItem &item)
{
    if (!item.undone)
        return QString();
    // Undoing a copy deletes it, as its original never left; a moved or trashed item goes back
    // instead.
    return item.record.kind == JournalRecord::Copied ? tr("removed") : tr("put back");
}
