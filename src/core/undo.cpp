#include "undo.h"

#include "posixio.h"
#include "textbytes.h"

#include <QCoreApplication>
#include <QFile>
#include <QScopeGuard>
#include <QSet>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <vector>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An undo only moves items back: Replace is never offered, and never taken.
class RestoringOwner final : public ForwardingOwner
{
public:
    using ForwardingOwner::ForwardingOwner;
    ConflictAnswer resolveConflict(const Conflict &conflict) override
    {
        Conflict asked = conflict;
        asked.canReplace = false;
        asked.restoring = true;
        const ConflictAnswer answer = ForwardingOwner::resolveConflict(asked);
        return answer == ConflictAnswer::Replace ? ConflictAnswer::Skip : answer;
    }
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

bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    FileDescriptor fa(::open(a.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    FileDescriptor fb(::open(b.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fa.isValid() || !fb.isValid())
        return false;
    static constexpr size_t chunk = 64 * 1024;
    std::vector<char> ba(chunk), bb(chunk);
    for (;;) {
        const ssize_t na = ::read(fa.get(), ba.data(), chunk);
        if (na < 0)
            return false;
        size_t got = 0;
        while (got < size_t(na)) {
            const ssize_t nb = ::read(fb.get(), bb.data() + got, size_t(na) - got);
            if (nb <= 0)
                return false;
            got += size_t(nb);
        }
        if (na == 0) {
            char extra;
            return ::read(fb.get(), &extra, 1) == 0;
        }
        if (std::memcmp(ba.data(), bb.data(), size_t(na)) != 0)
            return false;
    }
}

// Whether everything at `part` is also at `whole`, the same: a file byte for byte with the same size
// and modification time, a link with the same target, a folder entry by entry (an empty one counts).
bool isPartOf(const QByteArray &part, const QByteArray &whole, int depth = 0)
{
    struct stat a;
    struct stat b;
    if (depth > 256 || ::lstat(part.constData(), &a) != 0 || ::lstat(whole.constData(), &b) != 0 ||
        (a.st_mode & S_IFMT) != (b.st_mode & S_IFMT))
        return false;
    if (S_ISREG(a.st_mode))
        return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
               a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && sameBytes(part, whole);
    if (S_ISLNK(a.st_mode)) {
        char ta[4096];
        char tb[4096];
        const ssize_t na = ::readlink(part.constData(), ta, sizeof ta);
        const ssize_t nb = ::readlink(whole.constData(), tb, sizeof tb);
        return na >= 0 && na == nb && std::memcmp(ta, tb, size_t(na)) == 0;
    }
    if (!S_ISDIR(a.st_mode))
        return a.st_rdev == b.st_rdev;
    DIR *dir = ::opendir(part.constData());
    if (!dir)
        return false;
    bool contained = true;
    while (const dirent *entry = contained ? ::readdir(dir) : nullptr) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            contained = isPartOf(joined(part, name), joined(whole, name), depth + 1);
    }
    ::closedir(dir);
    return contained;
}

bool removeTree(const QByteArray &path, QString *error)
{
    std::error_code failed;
    std::filesystem::remove_all(std::filesystem::path(path.toStdString()), failed);
    if (failed && error)
        *error = QString::fromLocal8Bit(failed.message().c_str());
    return !failed;
}

} // namespace

// A run or an undo killed between putting a copy in place on another file system and removing what it
// copied leaves the item twice, whole or in part. What is there twice, the same to the byte, goes once
// the whole of it is safe elsewhere; nothing that exists only once is ever removed. True when the item
// is back at its origin for good; *settled tells whether anything of the kind was found.
static bool settleDuplicates(const JournalRecord &record, bool *settled, QString *error)
{
    *settled = false;
    struct stat st;
    if (::lstat(record.origin.constData(), &st) != 0 || ::lstat(record.now.constData(), &st) != 0)
        return false;
    const bool originInNow = isPartOf(record.origin, record.now);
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

Places lookAt(const JournalRecord &record)
{
    Places places;
    places.nowThere = ::lstat(record.now.constData(), &places.now) == 0;
    places.originThere = ::lstat(record.origin.constData(), &places.origin) == 0;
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

static MoveOutcome undoRecordAt(const JournalRecord &record, Places places, FileOperationOwner *owner,
                                MadeFolders *madeFolders = nullptr);

MoveOutcome undoRecord(const JournalRecord &record, FileOperationOwner *owner)
{
    return undoRecordAt(record, lookAt(record), owner);
}

static MoveOutcome undoRecordAt(const JournalRecord &record, Places places, FileOperationOwner *owner,
                                MadeFolders *madeFolders)
{
    MoveOutcome outcome;
    const bool asRecorded = places.nowThere && looksAsRecorded(record, places.now);
    if (record.kind == JournalRecord::Trashed && !record.info.isEmpty() && !trashEntryMatches(record)) {
        outcome.error = QCoreApplication::translate(
                            "Varno", "the record of \"%1\" does not name a trash entry; it was left as it is")
                            .arg(bytesToText(record.now));
        return outcome;
    }
    if (record.kind == JournalRecord::Moved && places.nowThere && places.originThere &&
        (asRecorded || record.type == S_IFDIR)) {
        bool settled = false;
        QString why;
        if (settleDuplicates(record, &settled, &why)) {
            outcome.ok = true;
            outcome.target = record.origin;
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
        ::unlink(record.info.constData()) != 0 && errno != ENOENT) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        outcome.error =
            QCoreApplication::translate("Varno", "\"%1\" is back, but its trash entry \"%2\" could not be removed: %3")
                .arg(bytesToText(record.origin), bytesToText(record.info), why);
    }
    return outcome;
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
        const Places places = lookAt(*it);
        if (neverHappened(*it, places))
            continue;
        frontEnd->recordStarted(*it);
        UndoResult result;
        if (heldPlaces.contains(it->origin)) {
            result.error = QCoreApplication::translate("Varno", "\"%1\" still holds an item that could not be put back")
                               .arg(bytesToText(it->origin));
        } else if (options.dryRun) {
            if (it->kind == JournalRecord::Trashed && !it->info.isEmpty() && !trashEntryMatches(*it))
                result.error = QCoreApplication::translate("Varno", "the record of \"%1\" does not name a trash entry")
                                   .arg(bytesToText(it->now));
            else if (!places.nowThere || !looksAsRecorded(*it, places.now))
                result.error = changedText(*it);
            else if (places.originThere)
                result.error =
                    QCoreApplication::translate("Varno", "\"%1\" already exists").arg(bytesToText(it->origin));
            else
                result.outcome = UndoResult::WouldRestore;
            if (result.outcome == UndoResult::WouldRestore)
                result.restoredTo = it->origin;
        } else {
            const MoveOutcome outcome = undoRecordAt(*it, places, owner, &madeFolders);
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
