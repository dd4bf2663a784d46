/*
 * Serves what a search of the history found as a flat, read-only table, one row per file and run.
 * setFound() takes the finds together with the runs' start times, and data() joins the two by run
 * id when it fills the Run column. The words for kinds and times come from the neighbouring
 * models, so they read the same in all lists.
 */
#include "gui/history/wherefoundmodel.h"

#include "core/textbytes.h"
#include "gui/history/historymodel.h"
#include "gui/history/runitemsmodel.h"

WhereFoundModel::WhereFoundModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

WhereFoundModel::~WhereFoundModel() = default;

void WhereFoundModel::setFound(const QList<WhereFound> &found, const QHash<QString, QDateTime> &started)
{
    // Both are replaced within one reset, so no view can pair new finds with old start times.
    beginResetModel();
    m_found = found;
    m_started = started;
    endResetModel();
}

int WhereFoundModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_found.size());
}

int WhereFoundModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant WhereFoundModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const WhereFound &found = m_found[index.row()];
    // Answered before the column is looked at, so any cell of a row leads to its run.
    if (role == RunIdRole)
        return found.runId;
    if (role == Qt::ToolTipRole) {
        QString tip = tr("Run %1").arg(found.runId);
        // With later runs A and B the hint gets a second line, "Moved on by run A, B".
        if (!found.laterRuns.isEmpty())
            tip += QLatin1Char('\n') + tr("Moved on by run %1").arg(found.laterRuns.join(QStringLiteral(", ")));
        return tip;
    }
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case ColumnRun: {
        const auto started = m_started.constFind(found.runId);
        return started == m_started.constEnd() ? found.runId : HistoryModel::timeText(*started);
    }
    case ColumnWhat:
        return found.undone ? tr("put back") : RunItemsModel::kindText(found.kind);
    case ColumnFrom:
        return bytesToText(found.origin);
    case ColumnNow:
        // After an undo the file is no longer in the trash, so its path is shown.
        return found.kind == JournalRecord::Trashed && !found.undone ? tr("the trash") : bytesToText(found.now);
    default:
        return {};
    }
}

QVariant WhereFoundModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ColumnRun:
        return tr("Run");
    case ColumnWhat:
        return tr("What");
    case ColumnFrom:
        return tr("From");
    case ColumnNow:
        return tr("Now");
    default:
        return {};
    }
}
