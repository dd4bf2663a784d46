#include "gui/rules/rulelistmodel.h"

#include "core/rules/mask.h"
#include "core/textbytes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDataStream>
#include <QIODevice>
#include <QMimeData>
#include <QStyle>

#include <algorithm>

namespace {
const QString rowType = QStringLiteral("application/x-varno-rule-row");

// Which list a drag comes from: this process and this model, so that a row of another window or
// another Varno is never taken for one of ours.
QByteArray dragSource(const RuleListModel *model)
{
    return QByteArray::number(QCoreApplication::applicationPid()) + ':' +
           QByteArray::number(reinterpret_cast<quintptr>(model), 16);
}
} // namespace

RuleListModel::RuleListModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

RuleListModel::~RuleListModel() = default;

int RuleListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_list.size());
}

int RuleListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RuleListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Rules &rule = m_list.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        switch (index.column()) {
        case ColumnNumber:
            return rule.Number;
        case ColumnMask:
            return rule.Mask;
        case ColumnMoveTo:
            return rule.MoveTo;
        case ColumnDeleteDest:
            return deleteDestFlag(rule.DeleteDest);
        }
        break;
    case Qt::TextAlignmentRole:
        if (index.column() == ColumnNumber)
            return int(Qt::AlignCenter);
        break;
    case Qt::DecorationRole:
        if (index.column() == ColumnMask && !maskProblem(index.row()).isEmpty())
            return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
        break;
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole: {
        const QString problem = maskProblem(index.row());
        if (!problem.isEmpty())
            return problem;
        break;
    }
    default:
        break;
    }
    return {};
}

QString RuleListModel::maskProblem(int row) const
{
    if (row < 0 || row >= rowCount())
        return QString();
    const QString &mask = m_list.at(row).Mask;
    auto known = m_problems.constFind(mask);
    if (known == m_problems.constEnd()) {
        const bool valid = CompiledMask(textToBytes(mask), false).isValid();
        known = m_problems.insert(mask, valid ? QString() : invalidMaskMessage(mask));
    }
    return *known;
}

int RuleListModel::firstInvalidRule() const
{
    for (int row = 0; row < rowCount(); ++row) {
        if (!maskProblem(row).isEmpty())
            return row;
    }
    return -1;
}

QVariant RuleListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::TextAlignmentRole && section == ColumnNumber)
        return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ColumnNumber:
        return tr("#");
    case ColumnMask:
        return tr("Mask");
    case ColumnMoveTo:
        return tr("Move to");
    case ColumnDeleteDest:
        return tr("DeleteDest");
    }
    return {};
}

Qt::ItemFlags RuleListModel::flags(const QModelIndex &index) const
{
    // Below the rows a drop appends; on a row it goes before that row.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled |
           Qt::ItemNeverHasChildren;
}

QStringList RuleListModel::mimeTypes() const
{
    return {rowType};
}

QMimeData *RuleListModel::mimeData(const QModelIndexList &indexes) const
{
    if (indexes.isEmpty())
        return nullptr;
    // One row at most is selected: the one the drag started on.
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << dragSource(this) << qint32(indexes.first().row());
    auto *data = new QMimeData;
    data->setData(rowType, payload);
    return data;
}

Qt::DropActions RuleListModel::supportedDragActions() const
{
    return Qt::CopyAction;
}

Qt::DropActions RuleListModel::supportedDropActions() const
{
    return Qt::CopyAction;
}

int RuleListModel::draggedRow(const QMimeData *data) const
{
    if (!data || !data->hasFormat(rowType))
        return -1;
    QDataStream in(data->data(rowType));
    QByteArray source;
    qint32 row = -1;
    in >> source >> row;
    if (in.status() != QDataStream::Ok || source != dragSource(this) || row < 0 || row >= rowCount())
        return -1;
    return row;
}

bool RuleListModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int, int, const QModelIndex &) const
{
    return draggedRow(data) >= 0;
}

bool RuleListModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int, const QModelIndex &parent)
{
    const int dragged = draggedRow(data);
    if (dragged < 0 || action == Qt::IgnoreAction)
        return false;
    // On a row (the view reports it as the parent): before it. Between rows: there. Elsewhere: last.
    int before = rowCount();
    if (parent.isValid())
        before = parent.row();
    else if (row >= 0)
        before = row;
    const int to = move(dragged, before);
    renumber();
    Q_EMIT ruleDropped(to);
    return true;
}

void RuleListModel::setRules(const OrderedRules &list)
{
    beginResetModel();
    m_list = list;
    m_problems.clear(); // a new file: the masks of the last one need not be kept
    endResetModel();
}

void RuleListModel::renumber()
{
    m_list.renumber();
    if (!m_list.isEmpty())
        Q_EMIT dataChanged(index(0, ColumnNumber), index(rowCount() - 1, ColumnNumber), {Qt::DisplayRole});
}

void RuleListModel::remove(int index)
{
    if (index < 0 || index >= rowCount())
        return;
    beginRemoveRows(QModelIndex(), index, index);
    m_list.remove(index);
    endRemoveRows();
}

int RuleListModel::apply(const RuleEdit &edit)
{
    if (edit.index < 0) {
        const int row = rowCount();
        beginInsertRows(QModelIndex(), row, row);
        m_list.apply(edit);
        endInsertRows();
        return row;
    }
    const int row = int(m_list.apply(edit));
    if (row >= 0)
        Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1),
                           {Qt::DisplayRole, Qt::DecorationRole, Qt::ToolTipRole, Qt::AccessibleDescriptionRole});
    return row;
}

int RuleListModel::move(int from, int before)
{
    if (from < 0 || from >= rowCount())
        return -1;
    before = std::clamp(before, 0, rowCount());
    // Qt counts the destination as the list does, with the row still in place; a row put back where
    // it stands is no move.
    const bool moves = before != from && before != from + 1;
    if (moves)
        beginMoveRows(QModelIndex(), from, from, QModelIndex(), before);
    const int to = int(m_list.move(from, before));
    if (moves)
        endMoveRows();
    return to;
}

int RuleListModel::moveUp(int index)
{
    return index < 0 || index >= rowCount() ? -1 : move(index, int(m_list.beforeForUp(index)));
}

int RuleListModel::moveDown(int index)
{
    return index < 0 || index >= rowCount() ? -1 : move(index, int(m_list.beforeForDown(index)));
}
