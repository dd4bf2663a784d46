/*
 * Keeps the files to be moved as table rows, each with its path, the folder and rule matched to
 * it, and the state a run gives it. Rows enter singly or in batches, assignRules() fills in
 * folder, rule and new name or a problem, and setState() and setDoneAs() record how each went. The
 * model tells views of changes late and in spans: m_inserted separates the rows views know from
 * those a batch has added, and held state changes are joined into one signal. Texts a row may lack
 * sit in a separate allocation, made only when there is one to keep.
 */
#include "gui/main/filelistmodel.h"

#include "gui/main/fileicons.h"
#include "core/errors.h"
#include "core/rules/rulematcher.h"
#include "core/store/defaultsession.h"
#include "core/textbytes.h"

#include <QApplication>
#include <QBrush>
#include <QFile>
#include <QPixmap>
#include <QScopeGuard>
#include <QStringList>
#include <QStyle>

#include <algorithm>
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
        // Breaks to the common return, so a value outside the enum is left-aligned too.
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

namespace {
// The getters below return references, and a row without details has no string of its own to refer
// to. A reference into real details is good only until those are dropped.
const QString noText;
} // namespace

const QString &FileListModel::Row::newName() const
{
    return m_details ? m_details->newName : noText;
}

const QString &FileListModel::Row::problem() const
{
    return m_details ? m_details->problem : noText;
}

const QString &FileListModel::Row::reason() const
{
    return m_details ? m_details->reason : noText;
}

const QString &FileListModel::Row::doneAs() const
{
    return m_details ? m_details->doneAs : noText;
}

// For writing only. Callers first check that details exist or that there is a text to store;
// otherwise every plain row would pay for an allocation.
FileListModel::Row::Details &FileListModel::Row::details()
{
    if (!m_details)
        m_details = std::make_unique<Details>();
    return *m_details;
}

// Ends each write that may have emptied a text. References into the details can be dead
// afterwards, so callers work out what they return before this call.
void FileListModel::Row::dropEmptyDetails()
{
    if (m_details && m_details->newName.isEmpty() && m_details->problem.isEmpty() && m_details->reason.isEmpty() &&
        m_details->doneAs.isEmpty())
        m_details.reset();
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
    // Also keeps the row and column within m_rows and m_columns for the lookups below.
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
            // The order decides which picture wins: the outcome of a run, then the warning for a
            // problem, then the blank while icons are held, and last the file's own icon, the only
            // one that needs the disk.
            if (r.state != Pending)
                return stateIcon(r.state);
            if (!r.problem().isEmpty())
                return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
            if (m_iconsHeld)
                return m_iconRoom;
            // Negative means not looked up yet. The type is found when a view first asks for this
            // cell and is then kept in the row, so rows never shown cost no disk access.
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
            if (index.column() == ColumnMoveTo && !r.newName().isEmpty())
                lines.append(tr("New name: %1").arg(r.newName()));
            // At most one line on the state is added. A row skipped with the reason "exists" shows
            // its path and then "skipped: exists".
            if (r.state == Failed && !r.reason().isEmpty())
                lines.append(r.reason());
            else if (r.state == Skipped)
                lines.append(r.reason().isEmpty() ? tr("skipped") : tr("skipped: %1").arg(r.reason()));
            else if (r.state == Cancelled)
                lines.append(tr("cancelled"));
            else if (r.state == Moved && !r.doneAs().isEmpty())
                lines.append(r.doneAs());
            else if (r.state == Pending && !r.problem().isEmpty())
                lines.append(r.problem());
            if (!lines.isEmpty())
                return lines.join(QLatin1Char('\n'));
        }
        break;
    // The state is shown only as a picture, so a screen reader gets it in words here.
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
    // A header section comes as a bare number with no index to check, so its range is tested here.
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
    // Subtracted rather than added, as row + count could overflow. With 10 rows, row 8 and count
    // 3, 3 > 2 refuses the call; a row past the end gives a negative room and is refused too.
    if (parent.isValid() || row < 0 || count <= 0 || count > size() - row)
        return false;
    tellHeldChanges(); // told by the rows' numbers as they are now
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    m_rows.erase(m_rows.begin() + row, m_rows.begin() + row + count);
    // Lowered before endRemoveRows(), when views start to ask again. Rows of an open batch lie
    // behind these and just move up.
    m_inserted -= count;
    endRemoveRows();
    return true;
}

void FileListModel::appendPath(const QByteArray &path)
{
    if (m_batchDepth > 0) {
        // In place, behind the inserted rows: the batch is not copied again when it ends.
        m_rows.emplace_back().path = path;
        return;
    }
    beginInsertRows(QModelIndex(), size(), size());
    m_rows.emplace_back().path = path;
    // Set before endInsertRows(), so the count is right for whoever answers that signal.
    m_inserted = int(m_rows.size());
    endInsertRows();
}

void FileListModel::beginBatch(qsizetype expected)
{
    // Batches nest: only the endBatch() that brings the depth back to 0 tells the views, so each
    // call needs its partner.
    ++m_batchDepth;
    // Room for the batch in one allocation; a list that grows by small batches still grows by halves.
    const size_t needed = m_rows.size() + size_t(qMax<qsizetype>(expected, 0));
    // With 1000 rows in a full vector and 10 expected, room is made for 1500, not 1010; exact
    // steps would copy the whole list for every small batch.
    if (needed > m_rows.capacity())
        m_rows.reserve(std::max(needed, m_rows.size() + m_rows.size() / 2));
}

void FileListModel::endBatch()
{
    // The depth is tested before it is lowered, so a stray call cannot take it below 0. A batch
    // that added nothing must stop here, as Qt takes no empty range: with 3 rows inserted and 8
    // held, rows 3 to 7 are announced.
    if (m_batchDepth == 0 || --m_batchDepth > 0 || int(m_rows.size()) == m_inserted)
        return;
    beginInsertRows(QModelIndex(), m_inserted, int(m_rows.size()) - 1);
    m_inserted = int(m_rows.size());
    endInsertRows();
}

std::vector<FileListModel::Row> FileListModel::rowsFor(const QList<QByteArray> &paths)
{
    // Each row made and given its path in one pass: 100,000 rows are more than the caches hold.
    std::vector<Row> rows;
    rows.reserve(size_t(paths.size()));
    for (const QByteArray &path : paths)
        rows.emplace_back().path = path;
    return rows;
}

// Takes away folder, rule, new name and problem alike. It sends no signal, so it suits rows that
// are not in a model yet.
void FileListModel::clearRules(std::span<Row> rows)
{
    for (Row &r : rows)
        setAssignment(r, QString(), QString(), QString());
}

void FileListModel::appendRows(std::vector<Row> rows)
{
    if (rows.empty())
        return;
    // Into an empty list they come as they are, with no room made for them first.
    beginBatch(m_rows.empty() ? 0 : qsizetype(rows.size()));
    if (m_rows.empty())
        m_rows = std::move(rows);
    else
        std::move(rows.begin(), rows.end(), std::back_inserter(m_rows));
    // Inside an outer batch this only counts down, and the outer end announces the rows.
    endBatch();
}

// Uses no member of the model, so worker threads can run it on separate stretches of rows. `done`
// restarts at 0, while `problemsChanged` is only ever raised, so it can gather over several calls.
void FileListModel::assignRules(std::span<Row> rows, const RuleMatcher &matcher, int &done, bool &problemsChanged)
{
    // Each rule made ready once by the matcher, a file's facts (size, time, type, date) looked up only
    // where a rule asks for them. A broken mask still fails only when first tested.
    const QList<Rules> &rules = matcher.rules();
    // Stops at the first rule that is not valid. If rules 0 and 1 are fine and 2 has a bad mask,
    // this ends at 2 and maskBroken is true; if 2 is invalid for another reason, maskBroken is
    // false.
    qsizetype firstInvalid = 0;
    while (firstInvalid < rules.size() && matcher.compiled(firstInvalid).isValid())
        ++firstInvalid;
    const bool maskBroken = firstInvalid < rules.size() && !matcher.compiled(firstInvalid).mask().isValid();
    done = 0;
    for (Row &r : rows) {
        try {
            const MoveItem item = matcher.itemFor(r.path);
            // The call stands left of the ||: on the right it would be skipped once the flag is
            // true, and the row would keep its old rule.
            problemsChanged = setAssignment(r, item.moveTo, item.ruleNumber, item.newName) || problemsChanged;
        } catch (const VarnoError &error) {
            // A broken mask is reported and stops the refresh, as it always has. Any other problem (a
            // rule's option or placeholder, a folder or name this very file cannot be given) is the
            // row's own: it shows there, and the run fails the row with it.
            if (maskBroken)
                matcher.match(r.path); // raises again when the path reached the broken mask
            // Reached when no broken mask was found, or when match() got by without raising; the
            // loop then goes on with the next row.
            problemsChanged = setProblem(r, error.message()) || problemsChanged;
        }
        // Counted only once the row is finished: a raise at row 5 leaves 5, and rows 0 to 4 are
        // announced.
        ++done;
    }
}

void FileListModel::assignRules(const RuleMatcher &matcher)
{
    // Announced also when a broken mask raises: the rows before it have their rules. (A batch's rows,
    // not inserted yet, are left to the refresh after it.)
    int done = 0;
    // Reads `done` when the scope ends, not now. If the very first row raises, the range is 0 to
    // -1, which rowsChanged() ignores.
    const auto announce = qScopeGuard([&] { rowsChanged(0, done - 1); });
    assignRules(std::span<Row>(m_rows.data(), size_t(m_inserted)), matcher, done, m_problemsChanged);
}

// Returns whether a problem went away, which means that the row's first cell must be drawn again
// too.
bool FileListModel::setAssignment(Row &r, const QString &moveTo, const QString &ruleNumber, const QString &newName)
{
    r.moveTo = moveTo;
    r.ruleNumber = ruleNumber;
    // Without details there is no problem or old name to clear.
    if (!r.m_details && newName.isEmpty())
        return false;
    Row::Details &details = r.details();
    details.newName = newName;
    const bool problemChanged = !details.problem.isEmpty();
    details.problem.clear();
    r.dropEmptyDetails();
    return problemChanged;
}

// A row with a problem has no destination, so folder, rule and new name go. Returns true only if
// the text differs, which spares views a redraw when a refresh finds the same problem again.
bool FileListModel::setProblem(Row &r, const QString &problem)
{
    r.moveTo.clear();
    r.ruleNumber.clear();
    if (!r.m_details && problem.isEmpty())
        return false;
    Row::Details &details = r.details();
    details.newName.clear();
    const bool problemChanged = details.problem != problem;
    details.problem = problem;
    r.dropEmptyDetails();
    return problemChanged;
}

// Sends no signal: the change shows once rowsChanged() is called for the row.
void FileListModel::assign(int i, const QString &moveTo, const QString &ruleNumber, const QString &newName)
{
    if (setAssignment(m_rows[size_t(i)], moveTo, ruleNumber, newName))
        m_problemsChanged = true;
}

void FileListModel::assignProblem(int i, const QString &problem)
{
    if (setProblem(m_rows[size_t(i)], problem))
        m_problemsChanged = true;
}

// Call it after setState(), which clears this text whenever it sets a state.
void FileListModel::setDoneAs(int i, const QString &how)
{
    Row &r = m_rows[size_t(i)];
    if (r.m_details || !how.isEmpty()) {
        r.details().doneAs = how;
        r.dropEmptyDetails();
    }
    if (m_holding) {
        holdChange(i);
        return;
    }
    // A view may have fewer columns than the enum names, so the range ends at the last one
    // present.
    if (!m_columns.isEmpty())
        Q_EMIT dataChanged(index(i, ColumnOrigin), index(i, qMin(int(ColumnMoveTo), int(m_columns.size()) - 1)),
                           {Qt::ToolTipRole, Qt::AccessibleDescriptionRole});
}

void FileListModel::setState(int i, State state, const QString &reason)
{
    Row &r = m_rows[size_t(i)];
    r.state = state;
    // Other states drop the reason, so a row set back to pending does not keep the text of an
    // earlier failure.
    const QString kept = state == Failed || state == Skipped || state == Cancelled ? reason : QString();
    if (r.m_details || !kept.isEmpty()) {
        Row::Details &details = r.details();
        details.reason = kept;
        details.doneAs.clear();
        r.dropEmptyDetails();
    }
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

// Keeps one span, not a list: changes to rows 3 and 90 are told as 3 to 90. The rows between are
// drawn again needlessly, but it stays a single signal. -1 stands for nothing held.
void FileListModel::holdChange(int i)
{
    m_heldFirst = m_heldFirst < 0 ? i : qMin(m_heldFirst, i);
    m_heldLast = qMax(m_heldLast, i);
}

// Not counted, unlike batches: one releaseChanges() ends the hold however often this was called.
void FileListModel::holdChanges()
{
    m_holding = true;
}

// Tells what has gathered without ending the hold, so it can be called in between to bring views
// up to date.
void FileListModel::tellHeldChanges()
{
    if (m_heldFirst < 0)
        return;
    const int first = m_heldFirst;
    const int last = qMin(m_heldLast, size() - 1);
    // Emptied before the signal goes out, so a change made in answer to it starts a new span and
    // is not wiped.
    m_heldFirst = m_heldLast = -1;
    if (first <= last)
        tellStateChanged(first, last);
}

void FileListModel::releaseChanges()
{
    tellHeldChanges();
    m_holding = false;
}

// Covers the folder and rule cells, and the first cell only if a problem changed since it was last
// told. An early return leaves that flag set for the next call.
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
    // With the same number of columns nothing is removed, so views keep their sections; only
    // captions and alignment can differ, as the cells' text goes by column number.
    if (columns.size() == m_columns.size()) {
        m_columns = columns;
        if (m_columns.isEmpty())
            return;
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, int(m_columns.size()) - 1);
        if (size() > 0)
            Q_EMIT dataChanged(index(0, 0), index(size() - 1, int(m_columns.size()) - 1), {Qt::TextAlignmentRole});
        return;
    }
    // Another number of columns is told as all removed and all inserted. Either half is left out
    // when it would be empty: going from 3 to 0 only removes, from 0 to 3 only inserts.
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
    if (size() > 0 && !m_columns.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(size() - 1, int(m_columns.size()) - 1), {Qt::ForegroundRole});
}

QString FileListModel::stateText(const Row &row)
{
    switch (row.state) {
    case Pending:
        return row.problem().isEmpty() ? tr("pending") : tr("pending, %1").arg(row.problem());
    case Moved:
        return row.doneAs().isEmpty() ? tr("moved") : row.doneAs();
    case Skipped:
        return row.reason().isEmpty() ? tr("skipped") : tr("skipped, %1").arg(row.reason());
    case Cancelled:
        return tr("cancelled");
    default:
        // Serves Failed, the state without a case of its own; the reason "disk full" gives
        // "failed, disk full".
        return row.reason().isEmpty() ? tr("failed") : tr("failed, %1").arg(row.reason());
    }
}

void FileListModel::holdFileIcons(bool held)
{
    if (m_iconsHeld == held)
        return;
    m_iconsHeld = held;
    // Made at the first hold and kept for later ones.
    if (held && m_iconRoom.isNull()) {
        // Transparent, and as large as the theme's pictures are drawn: the text does not move when
        // they come.
        QPixmap empty(64, 64);
        empty.fill(Qt::transparent);
        m_iconRoom = QIcon(empty);
    }
    // Counts only inserted rows, as views know nothing of an open batch's. Once the hold ends,
    // this makes them ask again, and data() looks up the real icons for the cells they draw.
    if (m_inserted > 0)
        Q_EMIT dataChanged(index(0, ColumnOrigin), index(m_inserted - 1, ColumnOrigin), {Qt::DecorationRole});
}

QIcon FileListModel::stateIcon(int state)
{
    // Made once, at the first call, and shared by all rows from then on.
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
    // Stands for Failed: data() does not ask for a pending row's state icon.
    default:
        return failed;
    }
}
