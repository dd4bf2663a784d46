/*
 * Turns the list of kept runs into table cells: one row per run in the order given, one column for
 * each kind of fact. setRuns() replaces the whole list, and data() picks the words through the
 * static text functions, which need no model and can be called on their own. The model works on
 * its own copy of the runs and reads nothing from disk.
 */
#include "gui/history/historymodel.h"

#include <QLocale>

HistoryModel::HistoryModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

HistoryModel::~HistoryModel() = default;

void HistoryModel::setRuns(const QList<HistoryEntry> &runs)
{
    // Views drop their indexes, selection and current row at a reset, so a caller that wants the
    // selection kept must find the row again with rowOf().
    beginResetModel();
    m_runs = runs;
    endResetModel();
}

int HistoryModel::rowOf(const QString &id) const
{
    for (int i = 0; i < m_runs.size(); ++i) {
        if (m_runs[i].id == id)
            return i;
    }
    return -1;
}

int HistoryModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and the cells of a table have no children.
    return parent.isValid() ? 0 : int(m_runs.size());
}

int HistoryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HistoryModel::data(const QModelIndex &index, int role) const
{
    // Passes only an index of this model within its present rows and columns, so the row access
    // below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const HistoryEntry &run = m_runs[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case ColumnTime:
            return timeText(run.started);
        case ColumnFrontEnd:
            return frontEndText(run.frontEnd);
        case ColumnCounts:
            return countsText(run.counts);
        case ColumnState:
            return stateText(run);
        default:
            return {};
        }
    case Qt::ToolTipRole:
        // The damage on every cell of the row, so that pointing anywhere at it tells why; else the id,
        // which the command line takes.
        if (run.damaged)
            return tr("Run %1: %2").arg(run.id, run.damage);
        return tr("Run %1").arg(run.id);
    case RunIdRole:
        return run.id;
    default:
        return {};
    }
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ColumnTime:
        return tr("Time");
    case ColumnFrontEnd:
        return tr("Run by");
    case ColumnCounts:
        return tr("What it did");
    case ColumnState:
        return tr("State");
    default:
        return {};
    }
}

QString HistoryModel::timeText(const QDateTime &started)
{
    if (!started.isValid())
        return QString();
    // The seconds too: two runs of one minute must not look alike.
    const QLocale locale;
    return locale.toString(started.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(started.time(), QStringLiteral("HH:mm:ss"));
}

QString HistoryModel::frontEndText(RunFrontEnd frontEnd)
{
    switch (frontEnd) {
    case RunFrontEnd::Window:
        return tr("window");
    case RunFrontEnd::Batch:
        return tr("batch");
    case RunFrontEnd::Watch:
        return tr("watch");
    case RunFrontEnd::Unknown:
        break;
    }
    // Reached for Unknown and for a value outside the enumeration, as the switch has no default.
    return tr("unknown");
}

QString HistoryModel::countsText(const RunCounts &counts)
{
    // Zero counts are left out: 3 moved, 2 copied and 0 trashed give "3 moved, 2 copied"; all zero
    // gives "nothing".
    QStringList parts;
    if (counts.moved)
        parts.append(tr("%n moved", nullptr, counts.moved));
    if (counts.copied)
        parts.append(tr("%n copied", nullptr, counts.copied));
    if (counts.trashed)
        parts.append(tr("%n trashed", nullptr, counts.trashed));
    return parts.isEmpty() ? tr("nothing") : parts.join(QStringLiteral(", "));
}

QString HistoryModel::stateText(const HistoryEntry &entry)
{
    QStringList words;
    if (entry.running)
        words.append(tr("running"));
    switch (entry.state()) {
    case HistoryEntry::Undone:
        // A run that did nothing has nothing to undo, so it gets no word even when its state is
        // Undone.
        if (entry.counts.total() > 0)
            words.append(tr("undone"));
        break;
    case HistoryEntry::PartlyUndone:
        words.append(tr("partly undone"));
        break;
    case HistoryEntry::Standing:
        break;
    }
    if (entry.damaged)
        words.append(tr("damaged"));
    return words.join(QStringLiteral(", "));
}

bool HistoryModel::undoable(const HistoryEntry &entry)
{
    // Damage is no bar: a damaged run that is not fully undone still counts.
    return !entry.running && entry.counts.total() > 0 && entry.state() != HistoryEntry::Undone;
}
