#include "undo.h"

#include "posixio.h"
#include "textbytes.h"

#include <QFile>
#include <QScopeGuard>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An undo only moves items back: Replace is never offered, and never taken.
class RestoringOwner final : public FileOperationOwner
{
public:
    explicit RestoringOwner(FileOperationOwner *outer)
        : m_outer(outer)
    {}
    ConflictAnswer resolveConflict(const Conflict &conflict) override
    {
        Conflict asked = conflict;
        asked.canReplace = false;
        asked.restoring = true;
        const ConflictAnswer answer = m_outer ? m_outer->resolveConflict(asked) : ConflictAnswer::Skip;
        return answer == ConflictAnswer::Replace ? ConflictAnswer::Skip : answer;
    }
    void copyStarted(const QByteArray &source, qint64 total) override
    {
        if (m_outer)
            m_outer->copyStarted(source, total);
    }
    bool copyProgress(qint64 done, qint64 total) override { return !m_outer || m_outer->copyProgress(done, total); }
    void copyFinished() override
    {
        if (m_outer)
            m_outer->copyFinished();
    }

private:
    FileOperationOwner *m_outer;
};

QString changedText(const JournalRecord &record)
{
    return QStringLiteral("\"%1\" is gone or has changed since the run; it was left as it is")
        .arg(bytesToText(record.now));
}

// A trashed item's record names its place in a trash and the entry that describes it there:
// <trash>/files/<name> and <trash>/info/<name>.trashinfo. Anything else is not a record this program
// wrote, and its entry is never removed.
bool trashEntryMatches(const JournalRecord &record)
{
    const QByteArray now = withoutTrailingSlashes(record.now);
    const QByteArray filesDir = parentOf(now);
    const QByteArray infoDir = parentOf(record.info);
    return nameOf(filesDir) == "files" && nameOf(infoDir) == "info" && parentOf(filesDir) == parentOf(infoDir) &&
           nameOf(record.info) == nameOf(now) + ".trashinfo";
}

} // namespace

void UndoFrontEnd::recordStarted(const JournalRecord &) {}

namespace {

// What stands at a record's place now, looked at once for all the checks of the record.
struct Place
{
    explicit Place(const QByteArray &path)
        : exists(::lstat(path.constData(), &st) == 0)
        , error(exists ? 0 : errno)
    {}
    struct stat st;
    bool exists;
    int error;
};

bool stillAsRecorded(const JournalRecord &record, const Place &place)
{
    if (!place.exists)
        return false;
    JournalRecord now;
    journalIdentity(place.st, &now);
    if (now.type != record.type || now.size != record.size || now.mtimeSec != record.mtimeSec ||
        now.mtimeNsec != record.mtimeNsec)
        return false;
    // Another file put in its place looks the same but for device and inode. An intent knows the item
    // before its move: a rename keeps both, a copy to another file system gets new ones there.
    if (record.device == 0 && record.inode == 0)
        return true;
    if (!record.completed && now.device != record.device)
        return true;
    return now.device == record.device && now.inode == record.inode;
}

// An intent knows the item as it was before its move, device and inode included.
bool originalStillThere(const JournalRecord &record)
{
    JournalRecord there;
    return !record.completed && record.inode != 0 && journalIdentity(record.origin, &there) &&
           there.device == record.device && there.inode == record.inode && there.type == record.type &&
           there.size == record.size && there.mtimeSec == record.mtimeSec && there.mtimeNsec == record.mtimeNsec;
}

bool neverHappened(const JournalRecord &record, const Place &now)
{
    // An intent the run died before carrying out: the item is still where it was, nothing at the target.
    struct stat st;
    return !record.completed && !now.exists && now.error == ENOENT && ::lstat(record.origin.constData(), &st) == 0;
}

// The folders an undo has made (or found) for the items it put back: not made again for each.
using MadeFolders = std::set<QByteArray>;

MoveOutcome undoRecord(const JournalRecord &record, FileOperationOwner *owner, const Place &now,
                       MadeFolders *madeFolders)
{
    MoveOutcome outcome;
    if (record.kind == JournalRecord::Trashed && !record.info.isEmpty() && !trashEntryMatches(record)) {
        outcome.error = QStringLiteral("the record of \"%1\" does not name a trash entry; it was left as it is")
                            .arg(bytesToText(record.now));
        return outcome;
    }
    if (originalStillThere(record)) {
        // The run died between making a copy elsewhere and removing the original: both are there.
        outcome.error = QStringLiteral("\"%1\" and \"%2\" are both there (the run was interrupted); they were left as "
                                       "they are")
                            .arg(bytesToText(record.origin), bytesToText(record.now));
        return outcome;
    }
    if (!stillAsRecorded(record, now)) {
        outcome.error = changedText(record);
        return outcome;
    }
    const QByteArray folder = parentOf(withoutTrailingSlashes(record.origin));
    const bool known = madeFolders && madeFolders->count(folder);
    if (!known && ForceDirectories(folder) && madeFolders)
        madeFolders->insert(folder);
    RestoringOwner restoring(owner);
    const QByteArray name = nameOf(withoutTrailingSlashes(record.origin));
    outcome = moveAs(record.now, folder, name, &restoring);
    struct stat st;
    if (known && !outcome.ok && !outcome.skipped && !outcome.cancelled &&
        (::stat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        // Removed since the undo made it: made again, as before each item, and tried once more.
        madeFolders->erase(folder);
        if (ForceDirectories(folder))
            madeFolders->insert(folder);
        outcome = moveAs(record.now, folder, name, &restoring);
    }
    // Back from the trash: its entry there goes. The item is back all the same when that fails.
    if (outcome.ok && record.kind == JournalRecord::Trashed && !record.info.isEmpty() &&
        ::unlink(record.info.constData()) != 0 && errno != ENOENT)
        outcome.error = QStringLiteral("\"%1\" is back, but its trash entry \"%2\" could not be removed: %3")
                            .arg(bytesToText(record.origin), bytesToText(record.info),
                                 QString::fromLocal8Bit(std::strerror(errno)));
    return outcome;
}

} // namespace

bool stillAsRecorded(const JournalRecord &record)
{
    return stillAsRecorded(record, Place(record.now));
}

MoveOutcome undoRecord(const JournalRecord &record, FileOperationOwner *owner)
{
    return undoRecord(record, owner, Place(record.now), nullptr);
}

UndoSummary undoLastRun(const QString &journalFile, UndoFrontEnd *frontEnd, FileOperationOwner *owner,
                        UndoOptions options)
{
    UndoSummary summary;
    if (!QFile::exists(journalFile))
        return summary;
    summary.hadJournal = true;
    const QList<JournalRecord> records = readJournal(journalFile);
    QList<JournalRecord> left;
    // What could not be put back stays in the journal for another try, however the walk ends.
    const auto rewrite = qScopeGuard([&] {
        if (options.dryRun)
            return;
        if (left.isEmpty())
            QFile::remove(journalFile);
        else
            writeJournal(journalFile, left);
    });

    // Where an item left in place stands: an older record that would put something there waits too.
    QSet<QByteArray> heldPlaces;
    MadeFolders madeFolders;
    for (auto it = records.crbegin(); it != records.crend(); ++it) {
        const Place now(it->now);
        if (neverHappened(*it, now))
            continue;
        frontEnd->recordStarted(*it);
        UndoResult result;
        if (heldPlaces.contains(it->origin)) {
            result.error = QStringLiteral("\"%1\" still holds an item that could not be put back")
                               .arg(bytesToText(it->origin));
        } else if (options.dryRun) {
            struct stat st;
            if (it->kind == JournalRecord::Trashed && !it->info.isEmpty() && !trashEntryMatches(*it))
                result.error = QStringLiteral("the record of \"%1\" does not name a trash entry").arg(bytesToText(it->now));
            else if (!stillAsRecorded(*it, now))
                result.error = changedText(*it);
            else if (::lstat(it->origin.constData(), &st) == 0)
                result.error = QStringLiteral("\"%1\" already exists").arg(bytesToText(it->origin));
            else
                result.outcome = UndoResult::WouldRestore;
            if (result.outcome == UndoResult::WouldRestore)
                result.restoredTo = it->origin;
        } else {
            const MoveOutcome outcome = undoRecord(*it, owner, now, &madeFolders);
            result.error = outcome.error;
            if (outcome.ok) {
                result.outcome = UndoResult::Restored;
                result.restoredTo = outcome.target;
            }
        }
        if (result.outcome == UndoResult::NotRestored) {
            left.prepend(*it);
            heldPlaces.insert(it->now);
        } else {
            ++summary.restored;
        }
        if (result.outcome == UndoResult::NotRestored)
            summary.problems.append(result.error);
        else if (!result.error.isEmpty())
            summary.warnings.append(result.error);
        frontEnd->recordFinished(*it, result);
    }
    return summary;
}
