/*
 * Shows an ordered list of rules as a flat table and puts every change to it through the calls
 * that Qt's views need. Reading goes through data(), which words the options with optionsText()
 * and gets a rule's verdict from problem(); verdicts are kept in a cache that const methods may
 * fill. A drag carries a process, a model and a row; draggedRow() checks all three before
 * dropMimeData() moves the row, renumbers and signals. The other changes leave the numbers alone
 * here, so a caller follows them with renumber().
 */
#include "gui/rules/rulelistmodel.h"

#include "core/rules/compiledrule.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDataStream>
#include <QIODevice>
#include <QIcon>
#include <QMimeData>
#include <QStyle>

#include <algorithm>

namespace {
// mimeTypes() announces this format, mimeData() writes it and draggedRow() reads it, so the three
// share one constant.
const QString rowType = QStringLiteral("application/x-varno-rule-row");

// Which list a drag comes from: this process and this model, so that a row of another window or
// another Varno is never taken for one of ours.
QByteArray dragSource(const RuleListModel *model)
{
    // Process number in decimal, a colon, the model's address in hex, as in "4711:55d0c8a0". It is
    // only compared, never turned back into a pointer.
    return QByteArray::number(QCoreApplication::applicationPid()) + ':' +
           QByteArray::number(reinterpret_cast<quintptr>(model), 16);
}

// "10M" as "10 MiB", "500" as "500 bytes"; a value that is no size as it stands.
QString sizeWords(const QString &value)
{
    // Must come first: back() below may not be called on an empty string, so this check has to
    // turn one away.
    if (!parseRuleSize(value))
        return value;
    // "10M" loses its last character and gives "10"; "500" ends in a digit and stays whole.
    const QString number = value.back().isDigit() ? value : value.chopped(1);
    // Upper-cased, so that "10m" reads like "10M". A digit matches no case and goes on to the
    // bytes below.
    switch (value.back().toUpper().unicode()) {
    case u'K':
        return QStringLiteral("%1 KiB").arg(number);
    case u'M':
        return QStringLiteral("%1 MiB").arg(number);
    case u'G':
        return QStringLiteral("%1 GiB").arg(number);
    default:
        break;
    }
    // The macro only marks the text for the translation tools; translate() looks it up at run
    // time, so both must name the same context.
    const char *text = number == QLatin1String("1") ? QT_TRANSLATE_NOOP("RuleListModel", "%1 byte")
                                                    : QT_TRANSLATE_NOOP("RuleListModel", "%1 bytes");
    return QCoreApplication::translate("RuleListModel", text).arg(number);
}

// "2w" as "2 weeks"; a value that is no age as it stands.
QString ageWords(const QString &value)
{
    if (!parseRuleAge(value))
        return value;
    // Chopped without a look at the last character, since an age ends in its unit: "2w" gives "2".
    const QString number = value.chopped(1);
    const bool one = number == QLatin1String("1");
    const char *text = nullptr;
    // Not upper-cased, unlike the sizes: here only a small "m" means minutes.
    switch (value.back().unicode()) {
    case u'm':
        text = one ? QT_TRANSLATE_NOOP("RuleListModel", "%1 minute") : QT_TRANSLATE_NOOP("RuleListModel", "%1 minutes");
        break;
    case u'h':
        text = one ? QT_TRANSLATE_NOOP("RuleListModel", "%1 hour") : QT_TRANSLATE_NOOP("RuleListModel", "%1 hours");
        break;
    case u'd':
        text = one ? QT_TRANSLATE_NOOP("RuleListModel", "%1 day") : QT_TRANSLATE_NOOP("RuleListModel", "%1 days");
        break;
    // Whatever passed parseRuleAge() and is not m, h or d is worded as weeks. A unit added to the
    // parser needs its own case here, or it would be shown as weeks.
    default:
        text = one ? QT_TRANSLATE_NOOP("RuleListModel", "%1 week") : QT_TRANSLATE_NOOP("RuleListModel", "%1 weeks");
        break;
    }
    return QCoreApplication::translate("RuleListModel", text).arg(number);
}

// The text a rule is checked by, the number left out: rules that differ only there share a verdict.
QString checkedText(const Rules &rule)
{
    // The line breaks keep the fields apart: without them mask "ab" with folder "c" would share a
    // key, and so a verdict, with mask "a" and folder "bc".
    return rule.Mask + QChar(u'\n') + rule.MoveTo + QChar(u'\n') + rule.Extras.fieldsText();
}
} // namespace

// Sorts the options into groups by rank, then joins the groups in a fixed order, whatever order
// the rule has them in: commas within the conditions, semicolons between groups. A size above 10M,
// an age above 2w and "copy" give "larger than 10 MiB, older than 2 weeks; copy".
QString RuleListModel::optionsText(const RuleExtras &extras)
{
    // Read as what happens: which files, then what is done with them.
    QStringList conditions;
    // One text each, so a later option of the same rank replaces an earlier one, while conditions
    // and unknown options add up.
    QString action, name, identical;
    QStringList unknown;
    for (const RuleOption &option : extras.options()) {
        const QString &value = option.value;
        // The case numbers are the ranks ruleOptionRank() gives for key and operator together; a
        // change to its order must be made here as well.
        switch (ruleOptionRank(option.key, option.op)) {
        case 0:
            conditions.append(tr("larger than %1").arg(sizeWords(value)));
            break;
        case 1:
            conditions.append(tr("smaller than %1").arg(sizeWords(value)));
            break;
        case 2:
            conditions.append(tr("older than %1").arg(ageWords(value)));
            break;
        case 3:
            conditions.append(tr("newer than %1").arg(ageWords(value)));
            break;
        case 4:
            conditions.append(tr("type %1").arg(value));
            break;
        case 5:
            conditions.append(tr("not %1").arg(value));
            break;
        case 6:
            name = tr("new name %1").arg(value);
            break;
        // "move" passes through without a word; a value that is none of the three is listed as
        // written, so that it stays visible.
        case 7:
            if (value == QLatin1String("copy"))
                action = tr("copy");
            else if (value == QLatin1String("trash"))
                action = tr("to the trash");
            else if (value != QLatin1String("move"))
                unknown.append(option.text());
            break;
        case 8:
            if (value == QLatin1String("skip"))
                identical = tr("identical: skip");
            else if (value == QLatin1String("trash"))
                identical = tr("identical: to the trash");
            else
                unknown.append(option.text());
            break;
        default: // one Varno does not know: as it stands
            unknown.append(option.text());
            break;
        }
    }
    QStringList parts;
    if (!conditions.isEmpty())
        parts.append(conditions.join(QStringLiteral(", ")));
    // An empty text is left out, so that no stray "; " appears.
    for (const QString &part : {action, name, identical}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    parts += unknown;
    return parts.join(QStringLiteral("; "));
}

QString RuleListModel::purgeText()
{
    return tr("Delete MATCH on destination: before a file is moved there, the files in the folder that match "
              "the mask are sent to the trash");
}

RuleListModel::RuleListModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

RuleListModel::~RuleListModel() = default;

int RuleListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells have no children; an answer other than 0 would make a
    // tree view look for rows below each rule.
    return parent.isValid() ? 0 : int(m_list.size());
}

int RuleListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RuleListModel::data(const QModelIndex &index, int role) const
{
    // Also refuses an index of another model or one past the last row, so at() below gets a row in
    // range.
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
            if (rule.DeleteDest)
                return tr("%1 (matching files there go to the trash first)").arg(rule.MoveTo);
            return rule.MoveTo;
        case ColumnOptions:
            return optionsText(rule.Extras);
        }
        break;
    case Qt::TextAlignmentRole:
        if (index.column() == ColumnNumber)
            return int(Qt::AlignCenter);
        break;
    case Qt::DecorationRole:
        // Asked again at each repaint, which is cheap because problem() keeps its verdicts.
        if (index.column() == ColumnMask && !problem(index.row()).isEmpty())
            return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
        if (index.column() == ColumnMoveTo && rule.DeleteDest)
            return QIcon(QStringLiteral(":/images/rule-purge.svg"));
        break;
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole: {
        const QString reason = problem(index.row());
        // Comes before the column checks: a refused rule gives its reason in every column, ahead
        // of the options' words and the purge hint.
        if (!reason.isEmpty())
            return reason;
        // The words may be cut short in their cell.
        if (role == Qt::ToolTipRole && index.column() == ColumnOptions && !rule.Extras.isEmpty())
            return optionsText(rule.Extras);
        // Serves both roles. The options' words above go to the tooltip only, as a screen reader
        // already gets them as the cell's text.
        if (index.column() == ColumnMoveTo && rule.DeleteDest)
            return purgeText();
        break;
    }
    default:
        break;
    }
    return {};
}

QString RuleListModel::problem(int row) const
{
    // A row out of range gives the same empty text as a valid rule.
    if (row < 0 || row >= rowCount())
        return QString();
    const Rules &rule = m_list.at(row);
    const QString text = checkedText(rule);
    // Empty verdicts are kept too, so a valid rule is not checked again either. An edited rule has
    // a new text and so a new entry; the old entry does no harm and stays until setRules().
    auto known = m_problems.constFind(text);
    if (known == m_problems.constEnd())
        known = m_problems.insert(text, ruleProblem(rule));
    return *known;
}

int RuleListModel::firstInvalidRule() const
{
    for (int row = 0; row < rowCount(); ++row) {
        if (!problem(row).isEmpty())
            return row;
    }
    return -1;
}

bool RuleListModel::anyOptions() const
{
    // rules() returns a reference, so both calls give iterators of the same list; with a copy,
    // begin and end would not belong together.
    return std::any_of(rules().begin(), rules().end(), [](const Rules &rule) { return !rule.Extras.isEmpty(); });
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
    case ColumnOptions:
        return tr("Options");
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
    // draggedRow() reads the same fields in the same order and width; change both together.
    out << dragSource(this) << qint32(indexes.first().row());
    // The caller takes ownership, as Qt expects of this method.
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
    // A payload cut short leaves the status other than Ok. The row is held against the present
    // count, as the list may have shrunk since the drag began.
    if (in.status() != QDataStream::Ok || source != dragSource(this) || row < 0 || row >= rowCount())
        return -1;
    return row;
}

bool RuleListModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int, int, const QModelIndex &) const
{
    // The position is ignored, since dropMimeData() finds a target row for every place in the
    // list.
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
    // `before` counts with the dragged row still in place: of three rows, row 0 dropped on row 2
    // goes in front of that one and ends as row 1.
    const int to = move(dragged, before);
    // Before the signal, so that its receivers find the final numbers.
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
    // An empty list has no first or last cell to name, and dataChanged() needs valid indexes.
    if (!m_list.isEmpty())
        Q_EMIT dataChanged(index(0, ColumnNumber), index(rowCount() - 1, ColumnNumber), {Qt::DisplayRole});
}

void RuleListModel::remove(int index)
{
    // Checked before beginRemoveRows(), which needs an existing row and must be followed by
    // endRemoveRows().
    if (index < 0 || index >= rowCount())
        return;
    beginRemoveRows(QModelIndex(), index, index);
    m_list.remove(index);
    endRemoveRows();
}

// A negative edit.index asks for a new rule; any other replaces the rule it names.
int RuleListModel::apply(const RuleEdit &edit)
{
    if (edit.index < 0) {
        // Worked out beforehand, as the views must be told the row before the list changes, and it
        // must be where m_list.apply() puts the rule. With three rows, before 1 gives row 1;
        // before 3 or -1 gives row 3, the end.
        const int row = edit.before >= 0 && edit.before < rowCount() ? int(edit.before) : rowCount();
        beginInsertRows(QModelIndex(), row, row);
        m_list.apply(edit);
        endInsertRows();
        return row;
    }
    const int row = int(m_list.apply(edit));
    // No rows come or go here, so the change is announced afterwards, and not at all when the list
    // reports -1.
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
    // For row 2 the targets 2 and 3 both leave it in place. beginMoveRows() refuses such targets,
    // and endMoveRows() must not follow a refused begin.
    if (moves)
        beginMoveRows(QModelIndex(), from, from, QModelIndex(), before);
    // Called even when nothing moves, so that the caller still gets the row's index.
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
    // The target is in move()'s counting: one step down from row 1 is before 3, since before 2
    // would leave it where it stands.
    return index < 0 || index >= rowCount() ? -1 : move(index, int(m_list.beforeForDown(index)));
}
