#include "gui/main/filelistmodel.h"

#include "gui/main/fileicons.h"
#include "core/store/defaultsession.h"
#include "core/textbytes.h"

#include <QApplication>
#include <QBrush>
#include <QFile>
#include <QStringList>
#include <QStyle>

#include <utility>

namespace {
Qt::Alignment textAlignment(SessionColumn::Alignment alignment)
{
    switch (alignment) {
    case SessionColumn::RightJustify:
        return Qt::AlignRight | Qt::AlignVCenter;
    case SessionColumn::Center:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    case SessionColumn::LeftJustify:
        break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}
} // namespace

FileListModel::FileListModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_columns(DefaultSession::fileListColumns())
    , m_icons(std::make_unique<FileIcons>())
{}

FileListModel::~FileListModel() = default;

QString FileListModel::Row::caption() const
{
    return bytesToText(path);
}

int FileListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : size();
}

int FileListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant FileListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &r = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        switch (index.column()) {
        case ColumnOrigin:
            return r.caption();
        case ColumnMoveTo:
            return r.moveTo;
        case ColumnRule:
            return r.ruleNumber;
        }
        break;
    case Qt::DecorationRole:
        if (index.column() == ColumnOrigin) {
            if (r.state != Pending)
                return stateIcon(r.state);
            if (!r.problem.isEmpty())
                return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
            if (r.iconType < 0)
                r.iconType = m_icons->typeOf(r.path);
            return m_icons->icon(r.iconType);
        }
        break;
    case Qt::ToolTipRole:
        // The whole path and folder, which the cells may show cut short, the name the rule gives, and
        // why a failed row failed or a pending one has no folder.
        if (index.column() == ColumnOrigin || index.column() == ColumnMoveTo) {
            QStringList lines;
            const QString shown = index.column() == ColumnOrigin ? r.caption() : r.moveTo;
            if (!shown.isEmpty())
                lines.append(shown);
            if (index.column() == ColumnMoveTo && !r.newName.isEmpty())
                lines.append(tr("New name: %1").arg(r.newName));
            if (r.state == Failed && !r.reason.isEmpty())
                lines.append(r.reason);
            else if (r.state == Skipped)
                lines.append(r.reason.isEmpty() ? tr("skipped") : tr("skipped: %1").arg(r.reason));
            else if (r.state == Cancelled)
                lines.append(tr("cancelled"));
            else if (r.state == Moved && !r.doneAs.isEmpty())
                lines.append(r.doneAs);
            else if (r.state == Pending && !r.problem.isEmpty())
                lines.append(r.problem);
            if (!lines.isEmpty())
                return lines.join(QLatin1Char('\n'));
        }
        break;
    case Qt::AccessibleDescriptionRole:
        if (index.column() == ColumnOrigin)
            return stateText(r);
        break;
    case Qt::TextAlignmentRole:
        return int(textAlignment(m_columns[index.column()].alignment));
    case Qt::ForegroundRole:
        return QBrush(m_textColour);
    default:
        break;
    }
    return {};
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_columns[section].caption;
    if (role == Qt::TextAlignmentRole)
        return int(textAlignment(m_columns[section].alignment));
    return {};
}

Qt::ItemFlags FileListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

bool FileListModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || row < 0 || count <= 0 || count > size() - row)
        return false;
    tellHeldChanges(); // told by the rows' numbers as they are now
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    m_rows.erase(m_rows.begin() + row, m_rows.begin() + row + count);
    endRemoveRows();
    return true;
}

void FileListModel::appendPath(const QByteArray &path)
{
    Row r;
    r.path = path;
    if (m_batchDepth > 0) {
        m_batch.push_back(std::move(r));
        return;
    }
    beginInsertRows(QModelIndex(), size(), size());
    m_rows.push_back(std::move(r));
    endInsertRows();
}

void FileListModel::beginBatch()
{
    ++m_batchDepth;
}

void FileListModel::endBatch()
{
    if (m_batchDepth == 0 || --m_batchDepth > 0 || m_batch.empty())
        return;
    beginInsertRows(QModelIndex(), size(), size() + int(m_batch.size()) - 1);
    m_rows.reserve(m_rows.size() + m_batch.size());
    std::move(m_batch.begin(), m_batch.end(), std::back_inserter(m_rows));
    m_batch.clear();
    m_batch.shrink_to_fit();
    endInsertRows();
}

void FileListModel::assign(int i, const QString &moveTo, const QString &ruleNumber, const QString &newName)
{
    Row &r = m_rows[size_t(i)];
    r.moveTo = moveTo;
    r.ruleNumber = ruleNumber;
    r.newName = newName;
    if (!r.problem.isEmpty()) {
        r.problem.clear();
        m_problemsChanged = true;
    }
}

void FileListModel::assignProblem(int i, const QString &problem)
{
    Row &r = m_rows[size_t(i)];
    r.moveTo.clear();
    r.ruleNumber.clear();
    r.newName.clear();
    if (r.problem != problem) {
        r.problem = problem;
        m_problemsChanged = true;
    }
}

void FileListModel::setDoneAs(int i, const QString &how)
{
    Row &r = m_rows[size_t(i)];
    r.doneAs = how;
    if (m_holding) {
        holdChange(i);
        return;
    }
    if (!m_columns.isEmpty())
        Q_EMIT dataChanged(index(i, ColumnOrigin), index(i, qMin(int(ColumnMoveTo), int(m_columns.size()) - 1)),
                           {Qt::ToolTipRole, Qt::AccessibleDescriptionRole});
}

void FileListModel::setState(int i, State state, const QString &reason)
{
    Row &r = m_rows[size_t(i)];
    r.state = state;
    r.reason = state == Failed || state == Skipped || state == Cancelled ? reason : QString();
    r.doneAs.clear();
    if (m_holding) {
        holdChange(i);
        return;
    }
    tellStateChanged(i, i);
}

void FileListModel::tellStateChanged(int first, int last)
{
    if (m_columns.isEmpty())
        return;
    const int lastColumn = qMin(int(ColumnMoveTo), int(m_columns.size()) - 1);
    Q_EMIT dataChanged(index(first, ColumnOrigin), index(last, lastColumn),
                       {Qt::DecorationRole, Qt::ToolTipRole, Qt::AccessibleDescriptionRole});
}

void FileListModel::holdChange(int i)
{
    m_heldFirst = m_heldFirst < 0 ? i : qMin(m_heldFirst, i);
    m_heldLast = qMax(m_heldLast, i);
}

void FileListModel::holdChanges()
{
    m_holding = true;
}

void FileListModel::tellHeldChanges()
{
    if (m_heldFirst < 0)
        return;
    const int first = m_heldFirst;
    const int last = qMin(m_heldLast, size() - 1);
    m_heldFirst = m_heldLast = -1;
    if (first <= last)
        tellStateChanged(first, last);
}

void FileListModel::releaseChanges()
{
    tellHeldChanges();
    m_holding = false;
}

void FileListModel::rowsChanged(int first, int last)
{
    const int lastColumn = qMin(int(ColumnRule), int(m_columns.size()) - 1);
    if (first > last || lastColumn < 0)
        return;
    Q_EMIT dataChanged(index(first, qMin(int(ColumnMoveTo), lastColumn)), index(last, lastColumn), {Qt::DisplayRole});
    // A row's problem shows on its first cell: its picture, hint and words.
    if (std::exchange(m_problemsChanged, false))
        Q_EMIT dataChanged(index(first, ColumnOrigin), index(last, ColumnOrigin),
                           {Qt::DecorationRole, Qt::ToolTipRole, Qt::AccessibleDescriptionRole});
}

void FileListModel::setColumns(const QList<Column> &columns)
{
    if (columns.size() == m_columns.size()) {
        m_columns = columns;
        if (m_columns.isEmpty())
            return;
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, int(m_columns.size()) - 1);
        if (!m_rows.empty())
            Q_EMIT dataChanged(index(0, 0), index(size() - 1, int(m_columns.size()) - 1), {Qt::TextAlignmentRole});
        return;
    }
    if (!m_columns.isEmpty()) {
        beginRemoveColumns(QModelIndex(), 0, int(m_columns.size()) - 1);
        m_columns.clear();
        endRemoveColumns();
    }
    if (!columns.isEmpty()) {
        beginInsertColumns(QModelIndex(), 0, int(columns.size()) - 1);
        m_columns = columns;
        endInsertColumns();
    }
}

void FileListModel::setTextColour(const QColor &colour)
{
    if (colour == m_textColour)
        return;
    m_textColour = colour;
    if (!m_rows.empty() && !m_columns.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(size() - 1, int(m_columns.size()) - 1), {Qt::ForegroundRole});
}

QString FileListModel::stateText(const Row &row)
{
    switch (row.state) {
    case Pending:
        return row.problem.isEmpty() ? tr("pending") : tr("pending, %1").arg(row.problem);
    case Moved:
        return row.doneAs.isEmpty() ? tr("moved") : row.doneAs;
    case Skipped:
        return row.reason.isEmpty() ? tr("skipped") : tr("skipped, %1").arg(row.reason);
    case Cancelled:
        return tr("cancelled");
    default:
        return row.reason.isEmpty() ? tr("failed") : tr("failed, %1").arg(row.reason);
    }
}

QIcon FileListModel::stateIcon(int state)
{
    static const QIcon moved(QStringLiteral(":/images/state-moved.svg"));
    static const QIcon failed(QStringLiteral(":/images/state-failed.svg"));
    static const QIcon skipped(QStringLiteral(":/images/state-skipped.svg"));
    static const QIcon cancelled(QStringLiteral(":/images/state-cancelled.svg"));
    switch (state) {
    case Moved:
        return moved;
    case Skipped:
        return skipped;
    case Cancelled:
        return cancelled;
    default:
        return failed;
    }
}
