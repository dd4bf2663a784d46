#include "gui/main/windowrun.h"

#include "core/posixio.h"
#include "core/run/journal.h"
#include "core/textbytes.h"
#include "gui/main/filelistmodel.h"
#include "gui/main/runprompts.h"
#include "gui/main/statusbar.h"

#include <QDir>
#include <QFile>

// --- the status bar during a run --------------------------------------------------------------------

RunStatus::RunStatus(StatusBar *bar)
    : m_bar(bar)
{
    m_since.start();
}

void RunStatus::end(const QString &word)
{
    if (m_pending)
        m_pending->word = word;
    else // its text is shown already: the word goes after it
        m_pending = Pending{QString(), QByteArray(), word, false};
}

void RunStatus::set(const QString &text)
{
    m_pending.reset();
    m_open = false;
    m_shown = true;
    m_bar->setText(text);
}

void RunStatus::show()
{
    // The rows as they stand, for whatever looks next: the view's paint, a question over the window.
    if (m_rows)
        m_rows->tellHeldChanges();
    if (m_pending) {
        const Pending &p = *m_pending;
        const QString text = p.begun ? p.lead + bytesToText(p.path) + QStringLiteral("...") : m_bar->text();
        m_bar->setText(text + p.word);
        m_open = p.word.isEmpty();
        m_shown = true;
        m_pending.reset();
    }
    if (m_tip) {
        m_bar->setTip(*m_tip);
        m_tip.reset();
    }
}

void RunStatus::finish()
{
    show();
    if (m_open) {
        m_bar->setText(QString());
        m_open = false;
    }
}

void RunStatus::clear()
{
    show();
    if (m_shown)
        m_bar->setText(QString());
    m_open = false;
    m_shown = false;
}

void RunStatus::followRows(FileListModel *rows)
{
    if (m_rows)
        m_rows->releaseChanges();
    m_rows = rows;
    if (m_rows)
        m_rows->holdChanges();
}

void RunStatus::pump()
{
    if (pumpDue()) {
        show();
        QCoreApplication::processEvents();
        m_since.restart();
    }
}

// --- from start to end ------------------------------------------------------------------------------

// The status bar shows the item at hand before a question or a progress dialog comes up.
class WindowRunScope::ShowingOwner final : public FileOperationOwner
{
public:
    ShowingOwner(FileOperationOwner *owner, RunStatus *status)
        : m_owner(owner)
        , m_status(status)
    {}
    ConflictAnswer resolveConflict(const Conflict &conflict) override
    {
        m_status->show();
        return m_owner->resolveConflict(conflict);
    }
    void copyStarted(const QByteArray &source, qint64 total) override
    {
        m_status->show();
        m_owner->copyStarted(source, total);
    }
    bool copyProgress(qint64 done, qint64 total) override
    {
        m_status->show();
        return m_owner->copyProgress(done, total);
    }
    void copyFinished() override { m_owner->copyFinished(); }

private:
    FileOperationOwner *m_owner;
    RunStatus *m_status;
};

WindowRunScope::WindowRunScope(QWidget *window, StatusBar *statusBar, std::function<void(bool)> setBusy)
    : m_setBusy(std::move(setBusy))
    , m_status(statusBar)
{
    m_setBusy(true);
    m_prompts = std::make_unique<RunPrompts>(window);
    m_owner = std::make_unique<ShowingOwner>(m_prompts.get(), &m_status);
}

WindowRunScope::~WindowRunScope()
{
    // The status bar as the run leaves it, however it ends.
    m_status.finish();
    m_owner.reset();
    m_prompts.reset();
    m_setBusy(false);
}

FileOperationOwner *WindowRunScope::owner()
{
    return m_owner.get();
}

// --- a move run -------------------------------------------------------------------------------------

WindowRun::WindowRun(FileListModel *files, const QList<int> *rows, RunStatus *status,
                     std::function<bool()> stopRequested)
    : m_files(files)
    , m_rows(rows)
    , m_status(status)
    , m_stopRequested(std::move(stopRequested))
    , m_moving(tr("Moving: "))
    , m_success(tr(" sucess"))
    , m_noRule(tr(" NO Matching Rule"))
    , m_error(tr(" error"))
    , m_skipped(tr(" skipped"))
    , m_cancelled(tr(" cancelled"))
{
    m_status->followRows(m_files);
}

WindowRun::~WindowRun()
{
    m_status->followRows(nullptr);
}

std::optional<MoveItem> WindowRun::itemAt(int item)
{
    const int index = rowOf(item);
    if (index >= m_files->size() || m_files->row(index).state != FileListModel::Pending)
        return std::nullopt;
    const FileListModel::Row &row = m_files->row(index);
    if (!row.problem().isEmpty()) {
        // The rules give this row no folder (an invalid rule, a folder or name this file cannot have):
        // it fails with the reason it shows, nothing made, and the run goes on with the next.
        m_status->begin(m_moving, row.path);
        m_files->setState(index, FileListModel::Failed, row.problem());
        m_status->end(m_error);
        m_status->setTip(row.problem());
        ++m_failedBeforeTheRun;
        return std::nullopt;
    }
    return MoveItem{row.path, row.moveTo, row.ruleNumber, row.newName()};
}

// The rows change only when the rules do, which the run looks out for; up to the first row the rules give
// no folder, whose failure is told when the run reaches it.
int WindowRun::readableAhead(int from, int most)
{
    int readable = 0;
    for (; readable < most; ++readable) {
        const int index = rowOf(from + readable);
        if (index >= m_files->size())
            break;
        const FileListModel::Row &row = m_files->row(index);
        if (row.state == FileListModel::Pending && !row.problem().isEmpty())
            break;
    }
    return readable;
}

bool WindowRun::stopRequested()
{
    m_status->pump(); // also between items whose outcome is still to come (a group of copies)
    return m_stopRequested();
}

void WindowRun::purgeStarted(const QByteArray &folder, const Rules &)
{
    m_status->set(tr("Removing files on ") + bytesToText(folder));
}

void WindowRun::itemStarted(int, const MoveItem &what)
{
    m_status->begin(m_moving, what.path);
}

void WindowRun::itemFinished(int item, const MoveItem &what, const ItemResult &result)
{
    // A copy put in place and an item sent to the trash by its rule are done as a move is.
    const bool moved = result.outcome == ItemResult::Moved || result.outcome == ItemResult::Copied ||
                       result.outcome == ItemResult::Trashed;
    const int row = rowOf(item);
    const QString reason = failureReason(what, result);
    FileListModel::State state = FileListModel::Failed;
    QString word = m_error;
    if (moved) {
        state = FileListModel::Moved;
        word = m_success;
    } else if (result.outcome == ItemResult::Skipped) {
        // Left where it is by an answer or a rule: not an error.
        state = FileListModel::Skipped;
        word = m_skipped;
    } else if (result.outcome == ItemResult::Cancelled) {
        state = FileListModel::Cancelled;
        word = m_cancelled;
    } else if (result.outcome == ItemResult::NoRule) {
        word = m_noRule;
    }
    m_files->setState(row, state, reason);
    if (moved && !reason.isEmpty())
        m_files->setDoneAs(row, reason); // copied, sent to the trash, or under another name
    m_status->end(word);
    // The reason of a failure, for whoever points at the status bar.
    m_status->setTip(state == FileListModel::Failed ? result.error : QString());
    m_status->pump();
}

QString WindowRun::failureReason(const MoveItem &item, const ItemResult &result)
{
    switch (result.outcome) {
    case ItemResult::Moved:
    case ItemResult::Copied: {
        // Beside a file of its name (Keep both) the item got another name: the row tells it.
        QByteArrayView name = item.path;
        while (name.size() > 1 && name.endsWith('/'))
            name.chop(1);
        name = name.sliced(name.lastIndexOf('/') + 1);
        const QByteArrayView target = QByteArrayView(result.target).sliced(result.target.lastIndexOf('/') + 1);
        // The same bytes under its own name, as nearly every item of a run: nothing to decode or tell.
        if (item.newName.isEmpty() && target == name && result.outcome == ItemResult::Moved)
            return QString();
        const QString meant = item.newName.isEmpty() ? bytesToText(name) : item.newName;
        const QString got = bytesToText(target);
        const bool renamed = !target.isEmpty() && got != meant;
        if (result.outcome == ItemResult::Copied)
            return renamed ? tr("copied as \"%1\"").arg(got) : tr("copied");
        return renamed ? tr("moved as \"%1\"").arg(got) : QString();
    }
    case ItemResult::Trashed:
        // Sent to the trash by its rule, or because the folder holds the same bytes.
        return result.error.isEmpty() ? tr("sent to the trash") : tr("sent to the trash: %1").arg(result.error);
    case ItemResult::NoRule:
        return tr("no matching rule");
    case ItemResult::Skipped: {
        // Left because the folder holds the same bytes: the run's words, exactly as it has them.
        const QString identical = QCoreApplication::translate("MoveRun", "an identical file is already in the folder");
        if (result.error == identical)
            return result.error;
        QByteArray name = item.path;
        while (name.size() > 1 && name.endsWith('/'))
            name.chop(1);
        name = name.mid(name.lastIndexOf('/') + 1);
        const QString shownName = item.newName.isEmpty() ? bytesToText(name) : item.newName;
        return tr("\"%1\" is already in \"%2\"").arg(shownName, item.moveTo);
    }
    default:
        return result.error;
    }
}

// --- an undo ----------------------------------------------------------------------------------------

WindowUndo::WindowUndo(FileListModel *files, RunStatus *status)
    : m_files(files)
    , m_status(status)
    , m_restoring(tr("Restoring: "))
    , m_restored(tr(" restored"))
    , m_error(tr(" error"))
{
    m_status->followRows(m_files);
    const QByteArray here = QFile::encodeName(QDir::currentPath());
    for (int i = 0; i < m_files->size(); ++i) {
        const QByteArray &path = m_files->row(i).path;
        if (m_files->row(i).state == FileListModel::Moved)
            m_movedRows[path.startsWith('/') ? path : joined(here, path)].append(i);
    }
}

WindowUndo::~WindowUndo()
{
    m_status->followRows(nullptr);
}

void WindowUndo::recordStarted(const JournalRecord &record)
{
    m_status->begin(m_restoring, record.origin);
}

void WindowUndo::recordFinished(const JournalRecord &record, const UndoResult &result)
{
    if (result.outcome == UndoResult::Restored) {
        m_status->end(m_restored);
        // A moved, copied or trashed row is pending again once its item is back (or its copy gone).
        if (record.kind != JournalRecord::MadeFolder) {
            for (const int row : m_movedRows.take(record.origin))
                m_files->setState(row, FileListModel::Pending);
        }
    } else {
        m_status->end(m_error);
    }
    // The window's watch runs in the events let in here: what came back is marked for it first.
    if (m_status->pumpDue())
        writeMarks();
    m_status->pump();
}
