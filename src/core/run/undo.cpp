#include "core/run/undo.h"

#include "core/posixio.h"
#include "core/run/conflictpolicy.h"
#include "core/run/history.h"
#include "core/run/restored.h"
#include "core/run/treecopy.h"
#include "core/textbytes.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <cstdlib>
#include <set>
#include <vector>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An undo only moves items back: Replace is never offered, and never taken. A copy back across file
// systems names its temporary first (in `temporaries`, when there are), so that an undo killed in the
// middle of it leaves nothing a later one cannot find. The marks of what came back so far are written
// before it waits for a question or a copy.
class RestoringOwner final : public ForwardingOwner
{
public:
    RestoringOwner(FileOperationOwner *outer, UndoTemporaries *temporaries, RestoredNotes *notes, UndoneMarks *marks)
        : ForwardingOwner(outer)
        , m_temporaries(temporaries)
        , m_notes(notes)
        , m_marks(marks)
    {}
    ConflictAnswer resolveConflict(const Conflict &conflict) override
    {
        writeMarks();
        const Conflict asked = ConflictPolicy::forUndo(conflict);
        return ConflictPolicy::answerTaken(asked, ForwardingOwner::resolveConflict(asked));
    }
    void aboutToCopy(const QByteArray &source, const QByteArray &temporary) override
    {
        writeMarks();
        if (m_temporaries)
            m_temporaries->note(source, temporary);
    }

private:
    void writeMarks()
    {
        if (m_notes)
            m_notes->flush();
        if (m_marks)
            m_marks->flush();
    }

    UndoTemporaries *m_temporaries;
    RestoredNotes *m_notes;
    UndoneMarks *m_marks;
};

QString changedText(const JournalRecord &record)
{
    return QCoreApplication::translate("Varno", "\"%1\" is gone or has changed since the run; it was left as it is")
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

// Whether a folder on the way to `path` (its parents, links and mounts followed) is `folder`.
bool liesWithin(const QByteArray &path, const struct stat &folder)
{
    char *real = ::realpath(parentOf(withoutTrailingSlashes(path)).constData(), nullptr);
    if (!real)
        return false;
    QByteArray at(real);
    std::free(real);
    for (;;) {
        struct stat st;
        if (::stat(at.constData(), &st) == 0 && st.st_dev == folder.st_dev && st.st_ino == folder.st_ino)
            return true;
        if (at == "/" || at.isEmpty())
            return false;
        at = parentOf(at);
    }
}

// Whether a record's two places are one object, or one holds the other: the user has put a link or a
// mount where a folder was, so that both paths lead to one place. Removing either, or moving one onto
// the other, would take the only copy with it.
bool placesOverlap(const JournalRecord &record, const struct stat &origin, const struct stat &now)
{
    if (origin.st_dev == now.st_dev && origin.st_ino == now.st_ino)
        return true;
    return (S_ISDIR(now.st_mode) && liesWithin(record.origin, now)) ||
           (S_ISDIR(origin.st_mode) && liesWithin(record.now, origin));
}

QString overlapText(const JournalRecord &record)
{
    return QCoreApplication::translate("Varno", "\"%1\" and \"%2\" are one and the same now (a link or a mount leads "
                                                "from one to the other); it was left as it is")
        .arg(bytesToText(record.origin), bytesToText(record.now));
}

} // namespace

// A run or an undo killed between putting a copy in place on another file system and removing what it
// copied leaves the item twice, whole or in part. What is there twice, the same to the byte, goes once
// the whole of it is safe elsewhere; nothing that exists only once is ever removed. True when the item
// is back at its origin for good; *settled tells whether anything of the kind was found. `asRecorded`:
// the item at its target is as the run left it; the origin's copy goes only then (a target that has
// changed since is left alone with all that is around it, and said so).
static bool settleDuplicates(const JournalRecord &record, bool asRecorded, bool *settled, QString *error)
{
    *settled = false;
    // The caller has refused a record whose two places are one (placesOverlap).
    struct stat st;
    if (::lstat(record.origin.constData(), &st) != 0 || ::lstat(record.now.constData(), &st) != 0)
        return false;
    const bool originInNow = asRecorded && isPartOf(record.origin, record.now);
    const bool nowInOrigin = isPartOf(record.now, record.origin);
    if (nowInOrigin) {
        // The origin holds all of it (an undo was cut short): what is left at the target goes.
        *settled = true;
        return removeTree(record.now, error);
    }
    if (originInNow) {
        // The target holds all of it (a run was cut short while removing the source): the remains at
        // the origin go, and the item moves back as usual.
        *settled = true;
        removeTree(record.origin, error);
    }
    return false;
}

void UndoFrontEnd::recordStarted(const JournalRecord &) {}

namespace {

// What stands at a record's two places, looked at once per record.
struct Places
{
    bool nowThere = false;
    struct stat now = {};
    bool originThere = false;
    struct stat origin = {};
};

void lookAtOrigin(const JournalRecord &record, Places *places)
{
    places->originThere = ::lstat(record.origin.constData(), &places->origin) == 0;
}

Places lookAt(const JournalRecord &record)
{
    Places places;
    places.nowThere = ::lstat(record.now.constData(), &places.now) == 0;
    lookAtOrigin(record, &places);
    return places;
}

bool looksAsRecorded(const JournalRecord &record, const struct stat &st)
{
    const qint64 size = S_ISDIR(st.st_mode) ? 0 : st.st_size;
    if ((st.st_mode & S_IFMT) != record.type || size != record.size || st.st_mtim.tv_sec != record.mtimeSec ||
        st.st_mtim.tv_nsec != record.mtimeNsec)
        return false;
    // Another file put in its place looks the same but for device and inode. An intent knows the item
    // before its move: a rename keeps both, a copy to another file system gets new ones there.
    if (record.device == 0 && record.inode == 0)
        return true;
    if (!record.completed && quint64(st.st_dev) != record.device)
        return true;
    return quint64(st.st_dev) == record.device && quint64(st.st_ino) == record.inode;
}

} // namespace

bool stillAsRecorded(const JournalRecord &record)
{
    struct stat st;
    return ::lstat(record.now.constData(), &st) == 0 && looksAsRecorded(record, st);
}

// An intent knows the item as it was before its move, device and inode included.
static bool originalStillThere(const JournalRecord &record, const Places &places)
{
    const struct stat &st = places.origin;
    return !record.completed && record.inode != 0 && places.originThere && quint64(st.st_dev) == record.device &&
           quint64(st.st_ino) == record.inode && (st.st_mode & S_IFMT) == record.type &&
           (S_ISDIR(st.st_mode) ? 0 : st.st_size) == record.size && st.st_mtim.tv_sec == record.mtimeSec &&
           st.st_mtim.tv_nsec == record.mtimeNsec;
}

static bool neverHappened(const JournalRecord &record, const Places &places)
{
    // An intent the run died before carrying out: the item is still where it was, nothing at the target.
    if (record.completed || places.nowThere || !places.originThere)
        return false;
    // A trash entry reserved for it describes nothing: it goes, or the trash would list a ghost.
    if (record.kind == JournalRecord::Trashed && !record.info.isEmpty() && trashEntryMatches(record))
        ::unlink(record.info.constData());
    return true;
}

// The folders an undo has made (or found) for the items it put back: not made again for each.
using MadeFolders = std::set<QByteArray>;

// What an undo carries from one record to the next.
struct UndoWalk
{
    MadeFolders madeFolders;
    UndoTemporaries *temporaries = nullptr;
    RestoredNotes *notes = nullptr; // null: each mark written on its own
    UndoneMarks *marks = nullptr;
};

// Marks the item put back at `path` for a watch (see restored.h), with the walk's other marks if any.
static void noteBack(const QByteArray &path, UndoWalk *walk)
{
    if (!walk || !walk->notes) {
        noteRestored(path);
        return;
    }
    struct stat st;
    if (::lstat(path.constData(), &st) == 0)
        walk->notes->note(st);
}

// The folder an item goes back into, made when missing (once for all the items of an undo). True when
// the walk knew it already.
static bool makeFolder(const QByteArray &folder, MadeFolders *madeFolders)
{
    const bool known = madeFolders && madeFolders->count(folder);
    if (!known && ForceDirectories(folder) && madeFolders)
        madeFolders->insert(folder);
    return known;
}

static MoveOutcome undoRecordAt(const JournalRecord &record, Places places, FileOperationOwner *owner,
                                UndoWalk *walk = nullptr);

MoveOutcome undoRecord(const JournalRecord &record, FileOperationOwner *owner)
{
    return undoRecordAt(record, lookAt(record), owner);
}

// Why the item of a record cannot come back whatever the answers, or empty.
static QString refusal(const JournalRecord &record, const Places &places)
{
    if (record.kind == JournalRecord::Trashed && !record.info.isEmpty() && !trashEntryMatches(record))
        return QCoreApplication::translate("Varno",
                                           "the record of \"%1\" does not name a trash entry; it was left as it is")
            .arg(bytesToText(record.now));
    if (places.nowThere && places.originThere && placesOverlap(record, places.origin, places.now))
        return overlapText(record);
    return {};
}

// Whether the copy a rule made still looks as the run left it. A copy put in place has its own
// identity in the record; an intent knows only the original as it was (the copy has its type, size and
// time, not its inode).
static bool copyAsRecorded(const JournalRecord &record, const struct stat &st)
{
    if (record.completed)
        return looksAsRecorded(record, st);
    JournalRecord look = record; // the original's look, without its identity
    look.device = 0;
    look.inode = 0;
    return looksAsRecorded(look, st) && !(quint64(st.st_dev) == record.device && quint64(st.st_ino) == record.inode);
}

// Why the copy of a record cannot be taken away, or empty: only a copy as the run left it, and only
// while its original still stands and holds the same, so that nothing exists only in the copy.
static QString copyRefusal(const JournalRecord &record, const Places &places)
{
    // A folder's copy that an undo killed while taking it away left in part: what is left of it is
    // still all in the original, the same, so it may go.
    const bool asLeft = places.nowThere && copyAsRecorded(record, places.now);
    const bool partlyTaken = !asLeft && record.type == S_IFDIR && places.nowThere && S_ISDIR(places.now.st_mode) &&
                             places.originThere && isPartOf(record.now, record.origin);
    if (!asLeft && !partlyTaken)
        return changedText(record);
    if (!places.originThere || !isPartOf(record.now, record.origin) ||
        (asLeft && !isPartOf(record.origin, record.now)))
        return QCoreApplication::translate("Varno", "\"%1\" is a copy of \"%2\", which is gone or has changed "
                                                    "since the run; the copy was left as it is")
            .arg(bytesToText(record.now), bytesToText(record.origin));
    return {};
}

// A rule's copy taken away again; its original never moved.
static MoveOutcome removeCopy(const JournalRecord &record, const Places &places)
{
    MoveOutcome outcome;
    outcome.error = copyRefusal(record, places);
    if (!outcome.error.isEmpty())
        return outcome;
    if (const int error = removeItem(AT_FDCWD, record.now.constData())) {
        outcome.error = QCoreApplication::translate("Varno", "the copy \"%1\" could not be removed: %2")
                            .arg(bytesToText(record.now), systemErrorText(error));
        return outcome;
    }
    outcome.ok = true;
    outcome.target = record.origin;
    return outcome;
}

// The folders the run made, deepest first, once the items are back: each one that is still the folder
// the run made and is empty goes. One that holds anything stays (a later undo of the run may empty it).
static void removeMadeFolders(const QList<JournalRecord> &madeFolders)
{
    for (auto it = madeFolders.crbegin(); it != madeFolders.crend(); ++it) {
        struct stat st;
        if (::lstat(it->now.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || quint64(st.st_dev) != it->device ||
            quint64(st.st_ino) != it->inode)
            continue; // gone, or another folder in its place
        ::rmdir(it->now.constData());
    }
}

static MoveOutcome undoRecordAt(const JournalRecord &record, Places places, FileOperationOwner *owner,
                                UndoWalk *walk)
{
    MoveOutcome outcome;
    MadeFolders *const madeFolders = walk ? &walk->madeFolders : nullptr;
    const bool asRecorded = places.nowThere && looksAsRecorded(record, places.now);
    outcome.error = refusal(record, places);
    if (!outcome.error.isEmpty())
        return outcome;
    if (record.kind == JournalRecord::Copied)
        return removeCopy(record, places);
    // A folder's look changes as an interrupted undo takes its entries out; what is left of it may
    // still be settled when the origin holds all of it.
    if (record.kind == JournalRecord::Moved && places.nowThere && places.originThere &&
        (asRecorded || record.type == S_IFDIR)) {
        bool settled = false;
        QString why;
        if (settleDuplicates(record, asRecorded, &settled, &why)) {
            outcome.ok = true;
            outcome.target = record.origin;
            noteBack(outcome.target, walk);
            return outcome;
        }
        if (!why.isEmpty()) {
            outcome.error = QCoreApplication::translate("Varno", "\"%1\" could not be put back whole: %2")
                                .arg(bytesToText(record.origin), why);
            return outcome;
        }
        if (settled)
            places = lookAt(record); // the remains at the origin are gone
    }
    if (originalStillThere(record, places)) {
        // The run died between making a copy elsewhere and removing the original: both are there.
        outcome.error = QCoreApplication::translate("Varno", "\"%1\" and \"%2\" are both there (the run was "
                                                             "interrupted); they were left as they are")
                            .arg(bytesToText(record.origin), bytesToText(record.now));
        return outcome;
    }
    if (!asRecorded) {
        outcome.error = changedText(record);
        return outcome;
    }
    const QByteArray folder = parentOf(withoutTrailingSlashes(record.origin));
    const bool known = makeFolder(folder, madeFolders);
    RestoringOwner restoring(owner, walk ? walk->temporaries : nullptr, walk ? walk->notes : nullptr,
                             walk ? walk->marks : nullptr);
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
    if (outcome.ok)
        noteBack(outcome.target, walk); // a watch on the folder leaves it there
    // Back from the trash: its entry there goes. The item is back all the same when that fails.
    if (outcome.ok && record.kind == JournalRecord::Trashed && !record.info.isEmpty() &&
        ::unlink(record.info.constData()) != 0 && errno != ENOENT) {
        const QString why = systemErrorText(errno);
        outcome.error =
            QCoreApplication::translate("Varno", "\"%1\" is back, but its trash entry \"%2\" could not be removed: %3")
                .arg(bytesToText(record.origin), bytesToText(record.info), why);
    }
    return outcome;
}

// The usual case of a moved item that stands where the run put it, as the run left it: one rename
// that never replaces puts it back. Nothing when that rename did not go (the name is taken, the folder
// is on another file system or cannot be made): then the caller looks at what stands at the origin and
// takes the long way, which settles, refuses or asks as it must. Nothing at the origin needs a look
// before: whatever stands there, the rename leaves it.
static std::optional<MoveOutcome> renameBack(const JournalRecord &record, UndoWalk *walk)
{
    const QByteArray origin = withoutTrailingSlashes(record.origin);
    const QByteArray folder = parentOf(origin);
    const QByteArray name = nameOf(origin);
    if (!moveRefusal(record.now, folder, name).isEmpty())
        return std::nullopt;
    makeFolder(folder, &walk->madeFolders);
    const QByteArray target = joined(folder, name);
    if (::renameat2(AT_FDCWD, record.now.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) != 0)
        return std::nullopt;
    noteBack(target, walk);
    MoveOutcome outcome;
    outcome.ok = true;
    outcome.target = target;
    return outcome;
}

static QString movedOnText(const JournalRecord &record, const QString &runId)
{
    return QCoreApplication::translate("Varno", "\"%1\" was moved on by run %2; it was left where it is")
        .arg(bytesToText(record.now), runId);
}

// Whether the item of a record is not (or no longer) where the run put it, as it was.
static bool notAsLeft(const JournalRecord &record, const Places &places)
{
    if (!places.nowThere)
        return true;
    return record.kind == JournalRecord::Copied ? !copyAsRecorded(record, places.now)
                                                : !looksAsRecorded(record, places.now);
}

// An undo killed between putting an item back and marking it leaves it at its origin as the run left
// it (the same object; copied back from another file system, the same look), with nothing at its
// target; for a copy, the copy gone and its original where it was.
static bool backUnmarked(const JournalRecord &record, const Places &places)
{
    if (places.nowThere || !places.originThere)
        return false;
    if (record.kind == JournalRecord::Copied)
        return true;
    if (record.inode == 0)
        return false; // an older version's record, which knows no object
    JournalRecord look = record;
    if (quint64(places.origin.st_dev) != record.device) {
        look.device = 0;
        look.inode = 0;
    }
    return looksAsRecorded(look, places.origin);
}

UndoSummary undoRun(const QString &runId, UndoFrontEnd *frontEnd, FileOperationOwner *owner, UndoOptions options)
{
    UndoSummary summary;
    const QString id = runId.isEmpty() ? newestUndoableRun() : runId;
    summary.runId = id;
    if (id.isEmpty()) {
        // No run to undo; what killed runs and undos left half copied goes all the same.
        if (!options.dryRun)
            summary.notices = removeLeftTemporaries();
        return summary;
    }
    takeInOldJournals();
    const QString journalFile = runJournalPath(id);
    struct stat st;
    if (!isRunId(id) || ::lstat(QFile::encodeName(journalFile).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        summary.noSuchRun = true;
        return summary;
    }
    UndoWalk walk;
    UndoTemporaries temporaries;
    RestoredNotes notes;
    FileDescriptor journalFd;
    if (!options.dryRun) {
        // Held locked while the undo works on it: a second undo does not take it at the same time, nor
        // does one while its run still goes on.
        journalFd = FileDescriptor(::open(QFile::encodeName(journalFile).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (journalFd.isValid() && !lockJournal(journalFd.get())) {
            summary.hadJournal = true;
            summary.damage = QCoreApplication::translate("Varno", "the run is still going on, or another undo is "
                                                                  "putting it back");
            return summary;
        }
        walk.temporaries = &temporaries;
        walk.notes = &notes;
        summary.notices = removeLeftTemporaries();
    }
    const JournalContents contents = readJournalContents(journalFile);
    if (contents.version == 0) {
        summary.noSuchRun = true; // not a journal: no run
        return summary;
    }
    summary.hadJournal = true;
    if (!options.dryRun)
        summary.notices += removeTemporaries(contents.temporaries); // a run killed in a copy
    const QList<JournalRecord> &records = contents.records;
    const QList<bool> undone = undoneRecords(id, records);
    if (contents.damagedLine > 0)
        summary.damage =
            QCoreApplication::translate("Varno", "the journal is damaged at line %1").arg(contents.damagedLine);
    UndoneMarks marks(id);
    walk.marks = &marks;
    const auto writeMarks = [&] {
        notes.flush();
        marks.flush();
    };
    frontEnd->m_writeMarks = writeMarks;
    const auto handBack = qScopeGuard([frontEnd] { frontEnd->m_writeMarks = nullptr; });
    const auto mark = [&](qsizetype index) {
        // A record the next undo could not tell back at its origin (an older version's, which knows
        // no object) is marked at once.
        const JournalRecord &record = records[index];
        if (!options.dryRun)
            marks.mark(index, record, record.kind != JournalRecord::Copied && record.inode == 0);
    };
    std::optional<HistorySearch> later; // made at the first item not as the run left it

    // Where an item left in place stands: an older record that would put something there waits too.
    QSet<QByteArray> heldPlaces;
    for (qsizetype index = records.size() - 1; index >= 0; --index) {
        const JournalRecord &record = records[index];
        // Between items that take long (the ones that cannot come back, say), what came back before
        // is not kept waiting.
        notes.flushIfDue();
        marks.flushIfDue();
        if (undone[index]) {
            if (options.listUndone) {
                UndoResult result;
                result.outcome = UndoResult::AlreadyRestored;
                result.restoredTo = record.origin;
                frontEnd->recordFinished(record, result);
            }
            continue;
        }
        Places places;
        places.nowThere = ::lstat(record.now.constData(), &places.now) == 0;
        const bool renameFirst = !options.dryRun && record.kind == JournalRecord::Moved && places.nowThere &&
                                 looksAsRecorded(record, places.now) && !heldPlaces.contains(record.origin);
        if (!renameFirst)
            lookAtOrigin(record, &places);
        if (neverHappened(record, places)) {
            mark(index); // nothing to put back, ever
            continue;
        }
        frontEnd->recordStarted(record);
        UndoResult result;
        const std::optional<MoveOutcome> renamed = renameFirst ? renameBack(record, &walk) : std::nullopt;
        if (renameFirst && !renamed)
            lookAtOrigin(record, &places);
        if (renamed) {
            result.outcome = UndoResult::Restored;
            result.restoredTo = renamed->target;
        } else if (heldPlaces.contains(record.origin)) {
            result.error = QCoreApplication::translate("Varno", "\"%1\" still holds an item that could not be put back")
                               .arg(bytesToText(record.origin));
        } else if (backUnmarked(record, places)) {
            result.outcome = options.dryRun ? UndoResult::WouldRestore : UndoResult::Restored;
            result.restoredTo = record.origin;
        } else if (notAsLeft(record, places) &&
                   !(record.kind == JournalRecord::Moved && record.type == S_IFDIR && places.nowThere &&
                     places.originThere)) {
            // Gone or changed: a later run may have taken it on (a folder half put back is settled below).
            writeMarks(); // the search may read every kept journal
            if (!later)
                later.emplace();
            if (const std::optional<MovedOn> on = later->movedOnAfter(id, record.now)) {
                result.movedOnBy = on->runId;
                result.error = movedOnText(record, on->runId);
            }
        }
        if (result.outcome != UndoResult::NotRestored || !result.error.isEmpty()) {
            // Settled above.
        } else if (options.dryRun) {
            result.error = refusal(record, places); // as the undo would refuse it
            if (result.error.isEmpty() && record.kind == JournalRecord::Copied) {
                result.error = copyRefusal(record, places);
                if (result.error.isEmpty())
                    result.outcome = UndoResult::WouldRestore;
            } else if (result.error.isEmpty()) {
                if (!places.nowThere || !looksAsRecorded(record, places.now))
                    result.error = changedText(record);
                else if (places.originThere)
                    result.error =
                        QCoreApplication::translate("Varno", "\"%1\" already exists").arg(bytesToText(record.origin));
                else
                    result.outcome = UndoResult::WouldRestore;
            }
            if (result.outcome == UndoResult::WouldRestore)
                result.restoredTo = record.origin;
        } else {
            const MoveOutcome outcome = undoRecordAt(record, places, owner, &walk);
            result.error = outcome.error;
            if (outcome.ok) {
                result.outcome = UndoResult::Restored;
                result.restoredTo = outcome.target;
            }
        }
        if (result.outcome == UndoResult::Restored)
            mark(index); // at once: a killed undo never puts it back twice
        if (result.outcome == UndoResult::NotRestored) {
            heldPlaces.insert(record.now);
            summary.problems.append(result.error);
        } else {
            ++summary.restored;
            if (!result.error.isEmpty())
                summary.warnings.append(result.error);
        }
        frontEnd->recordFinished(record, result);
    }
    if (!options.dryRun)
        removeMadeFolders(contents.madeFolders);
    return summary;
}
