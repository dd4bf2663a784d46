#include "core/run/history.h"

#include "core/decimal.h"
#include "core/errors.h"
#include "core/paths.h"
#include "core/posixio.h"
#include "core/store/configdir.h"
#include "core/store/inifile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <ctime>
#include <unistd.h>

namespace {

constexpr char indexHeader[] = "varno-history-index 1\n";
constexpr char journalSuffix[] = ".journal";
constexpr char marksSuffix[] = ".undone";
constexpr char idFormat[] = "yyyyMMdd-HHmmss";
// The marks of one run are a line per record: far below this for any real run.
constexpr qint64 maxMarksSize = qint64(256) << 20;
// The index: a line of about 100 bytes per run.
constexpr qint64 maxIndexSize = qint64(64) << 20;

qint64 mtimeNs(const struct stat &st)
{
    return qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// The history folder (with its slash), made when missing; empty with *error when it cannot be.
QString historyFolderOrError(QString *error)
{
    try {
        return historyFolder();
    } catch (const VarnoError &e) {
        if (error)
            *error = e.message();
        return {};
    }
}

RunFrontEnd frontEndFromName(QByteArrayView name)
{
    for (const RunFrontEnd frontEnd : {RunFrontEnd::Window, RunFrontEnd::Batch, RunFrontEnd::Watch}) {
        if (name == frontEndName(frontEnd))
            return frontEnd;
    }
    return RunFrontEnd::Unknown;
}

// The start an id names (local time), or an invalid time for a name that is no id.
QDateTime idTime(const QString &id)
{
    return QDateTime::fromString(id.left(15), QLatin1String(idFormat));
}

// Whether a file's name is an id this program gives (its start "yyyyMMdd-HHmmss", a "-N" after it),
// by its characters alone: pruning looks at every kept run, and a date conversion per run would read
// the time zone file each time.
bool isTimeId(QStringView id)
{
    const auto digits = [](QStringView part) {
        return !part.isEmpty() && std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    };
    return id.size() >= 15 && digits(id.left(8)) && id.at(8) == u'-' && digits(id.sliced(9, 6)) &&
           (id.size() == 15 || (id.at(15) == u'-' && digits(id.sliced(16))));
}

// Ids in the order the runs began: by their time, then "-2" after the plain one, "-10" after "-9".
bool idLess(const QString &a, const QString &b)
{
    const QStringView baseA = QStringView(a).left(15);
    const QStringView baseB = QStringView(b).left(15);
    if (baseA != baseB)
        return baseA < baseB;
    const auto suffix = [](const QString &id) {
        bool ok = false;
        const int n = id.size() > 16 && id.at(15) == QLatin1Char('-') ? id.mid(16).toInt(&ok) : 1;
        return ok || id.size() <= 15 ? n : 0;
    };
    const int sa = suffix(a);
    const int sb = suffix(b);
    return sa != sb ? sa < sb : a < b;
}

// What the index keeps of one run, and how its files looked when it was read.
struct IndexEntry
{
    QString id;
    qint64 journalSize = -1;
    qint64 journalTime = 0;
    qint64 marksSize = -1; // -1: no marks file
    qint64 marksTime = 0;
    RunFrontEnd frontEnd = RunFrontEnd::Unknown;
    qint64 started = 0;
    RunCounts counts;
    int undone = 0;
    // Its run is over and nothing of it is left to tidy up: no need to look whether it is running.
    bool ended = false;
    qsizetype damagedLine = 0; // 1: not a journal at all
    bool running = false;      // looked up each time, not kept
};

// One entry's line, appended to `data` (the index is written at every run's end: no allocation per field).
void appendIndexLine(QByteArray &data, const IndexEntry &e)
{
    data += QFile::encodeName(e.id);
    for (const qint64 n : {e.journalSize, e.journalTime, e.marksSize, e.marksTime})
        appendDecimalField(data, n);
    data += ' ';
    data += frontEndName(e.frontEnd);
    for (const qint64 n : {e.started, qint64(e.counts.moved), qint64(e.counts.copied), qint64(e.counts.trashed),
                           qint64(e.undone), qint64(e.ended), qint64(e.damagedLine)})
        appendDecimalField(data, n);
    data += '\n';
}

// The index as it stands; a damaged line (or a damaged index) is as good as no entry.
QHash<QString, IndexEntry> readIndex(const QByteArray &path, qsizetype *lines = nullptr)
{
    QHash<QString, IndexEntry> entries;
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxIndexSize)
        return entries;
    const QByteArray data = file.readAll();
    if (!data.startsWith(indexHeader))
        return entries;
    const QByteArrayView body = QByteArrayView(data).sliced(sizeof indexHeader - 1);
    const qsizetype lineCount = body.count('\n');
    if (lines)
        *lines = lineCount;
    entries.reserve(lineCount);
    QByteArrayView f[13];
    // Read in place, field by field: a run's end reads it, a thousand lines.
    for (qsizetype at = 0; at < body.size();) {
        qsizetype end = body.indexOf('\n', at);
        if (end < 0)
            end = body.size();
        const QByteArrayView line = body.sliced(at, end - at);
        at = end + 1;
        qsizetype count = 0;
        for (qsizetype from = 0; count <= 13;) {
            const qsizetype blank = line.indexOf(' ', from);
            if (count < 13)
                f[count] = line.sliced(from, (blank < 0 ? line.size() : blank) - from);
            ++count;
            if (blank < 0)
                break;
            from = blank + 1;
        }
        if (count != 13)
            continue;
        IndexEntry e;
        e.id = QFile::decodeName(f[0].toByteArray());
        bool ok = isRunId(e.id);
        qint64 *const numbers[] = {&e.journalSize, &e.journalTime, &e.marksSize, &e.marksTime};
        for (int i = 0; i < 4 && ok; ++i) {
            const auto n = parseDecimal<qint64>(f[1 + i]);
            ok = n.has_value() || (i == 2 && f[3] == "-1");
            *numbers[i] = n.value_or(-1);
        }
        e.frontEnd = frontEndFromName(f[5]);
        qint64 values[7] = {};
        for (int i = 0; i < 7 && ok; ++i) {
            const auto n = parseDecimal<qint64>(f[6 + i]);
            ok = n.has_value() && *n >= 0 && (i == 0 || *n < (qint64(1) << 31));
            values[i] = n.value_or(0);
        }
        if (!ok)
            continue;
        e.started = values[0];
        e.counts = {int(values[1]), int(values[2]), int(values[3])};
        e.undone = int(values[4]);
        e.ended = values[5] != 0;
        e.damagedLine = values[6];
        entries.insert(e.id, e);
    }
    return entries;
}

void writeIndex(const QString &folder, QList<IndexEntry> entries)
{
    std::sort(entries.begin(), entries.end(), [](const IndexEntry &a, const IndexEntry &b) { return idLess(a.id, b.id); });
    QByteArray data = indexHeader;
    data.reserve(entries.size() * 96 + 32);
    for (const IndexEntry &e : entries)
        appendIndexLine(data, e);
    // Whole or not at all (a temporary renamed over it), but never flushed to the disk: a cache, which
    // each look checks against the journals, so that an index a crash left stale or empty only costs
    // their reading again; a run's end does not wait for the disk for it.
    const QByteArray path = QFile::encodeName(folder) + "index";
    const QByteArray temporary = QFile::encodeName(folder) + ".index-" + QByteArray::number(::getpid());
    FileDescriptor fd(::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.isValid())
        return;
    const bool written = writeAll(fd.get(), data.constData(), size_t(data.size())) == 0;
    fd = FileDescriptor();
    if (!written || ::rename(temporary.constData(), path.constData()) != 0)
        ::unlink(temporary.constData());
}

// One entry added at the end of the index, in one write: a run's end neither reads nor rewrites the
// index. A later line for a run stands for it; the lines of runs removed since stay until the index is
// next written whole (a listing that finds it out of date, or a run's start that finds it twice the
// size it needs).
void appendIndexEntry(const QString &folder, const IndexEntry &e)
{
    const QByteArray path = QFile::encodeName(folder) + "index";
    QByteArray data;
    FileDescriptor fd(::open(path.constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.isValid() && errno == ENOENT) {
        fd = FileDescriptor(::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        data = indexHeader;
    }
    if (!fd.isValid())
        return; // a cache: the next look reads the journal
    appendIndexLine(data, e);
    writeAll(fd.get(), data.constData(), size_t(data.size()));
}

// Whether a run holds the journal open (locked) now. A journal that cannot be opened is not running.
bool isLocked(const QByteArray &path)
{
    FileDescriptor fd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    return fd.isValid() && ::flock(fd.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

QList<bool> marksOf(const QByteArray &marksFile, const QList<JournalRecord> &records)
{
    QList<bool> undone(records.size(), false);
    FileDescriptor fd(::open(marksFile.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!fd.isValid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxMarksSize)
        return undone;
    QFile file;
    if (!file.open(fd.get(), QIODevice::ReadOnly))
        return undone;
    const QByteArray data = file.read(st.st_size);
    // Only a whole line counts (an undo killed while writing one leaves it torn), and only one that
    // names the record it is for.
    for (qsizetype at = 0, end = 0; (end = data.indexOf('\n', at)) >= 0; at = end + 1) {
        const QByteArrayView line = QByteArrayView(data).sliced(at, end - at);
        const qsizetype blank = line.indexOf(' ');
        if (blank <= 0)
            continue;
        const auto index = parseDecimal<qint64>(line.first(blank));
        if (!index || *index < 0 || *index >= records.size())
            continue;
        if (line.sliced(blank + 1) == journalField(records[qsizetype(*index)].now))
            undone[qsizetype(*index)] = true;
    }
    return undone;
}

// Reads one run's entry from its journal and marks. *temporaries: whether its journal names any.
IndexEntry readEntry(const QString &folder, const QString &id, const struct stat &journal, const struct stat *marks,
                     bool *temporaries = nullptr, JournalContents *read = nullptr)
{
    IndexEntry e;
    e.id = id;
    e.journalSize = journal.st_size;
    e.journalTime = mtimeNs(journal);
    if (marks) {
        e.marksSize = marks->st_size;
        e.marksTime = mtimeNs(*marks);
    }
    const QString path = folder + id + QLatin1String(journalSuffix);
    JournalContents contents = readJournalContents(path);
    e.damagedLine = contents.damagedLine;
    if (contents.version == 0) {
        e.damagedLine = 1;
        e.ended = true;
        return e;
    }
    e.frontEnd = frontEndFromName(contents.frontEnd);
    const QDateTime named = idTime(id);
    e.started = contents.version >= 3 ? contents.started
                : named.isValid()     ? named.toSecsSinceEpoch()
                                      : qint64(journal.st_mtim.tv_sec);
    for (const JournalRecord &r : contents.records) {
        if (r.kind == JournalRecord::Moved)
            ++e.counts.moved;
        else if (r.kind == JournalRecord::Copied)
            ++e.counts.copied;
        else if (r.kind == JournalRecord::Trashed)
            ++e.counts.trashed;
    }
    if (marks) {
        const QList<bool> undone = marksOf(QFile::encodeName(folder + id + QLatin1String(marksSuffix)), contents.records);
        e.undone = int(std::count(undone.cbegin(), undone.cend(), true));
    }
    if (temporaries)
        *temporaries = !contents.temporaries.isEmpty();
    if (read)
        *read = std::move(contents);
    return e;
}

struct Scan
{
    QString folder;
    QString error;
    QList<IndexEntry> entries; // every *.journal, in no order
};

// Brings the index up to date with the files in the history folder: one stat per file, a journal read
// only when its entry is missing or stale. With `tidy`, the journals of runs that were killed have
// their partial copies removed (said in *said), after which they count as ended.
Scan scanHistory(bool tidy, QStringList *said = nullptr)
{
    Scan scan;
    scan.folder = historyFolderOrError(&scan.error);
    if (scan.folder.isEmpty())
        return scan;
    takeInOldJournals();
    const QByteArray folder = QFile::encodeName(scan.folder);
    DIR *dir = ::opendir(folder.constData());
    if (!dir) {
        scan.error = QCoreApplication::translate("Varno", "%1 cannot be read: %2").arg(scan.folder, systemErrorText(errno));
        return scan;
    }
    QList<QByteArray> journals;
    QSet<QByteArray> marks;
    QList<QByteArray> hidden;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith('.')) {
            if (name.startsWith(".new-") && name.endsWith(journalSuffix))
                hidden.append(name);
        } else if (name.endsWith(journalSuffix) && name.size() > qsizetype(sizeof journalSuffix - 1)) {
            journals.append(name.chopped(sizeof journalSuffix - 1));
        } else if (name.endsWith(marksSuffix)) {
            marks.insert(name.chopped(sizeof marksSuffix - 1));
        }
    }
    const int dirFd = ::dirfd(dir);
    if (tidy) {
        // A journal a run was killed making holds its header alone; one being made is locked.
        for (const QByteArray &name : hidden) {
            if (!isLocked(folder + name))
                ::unlinkat(dirFd, name.constData(), 0);
        }
    }
    qsizetype indexLines = 0;
    const QHash<QString, IndexEntry> index = readIndex(folder + "index", &indexLines);
    // Written whole again when it lacks a run or tells one as it no longer is (below), or holds many
    // lines of runs that are gone or told twice (a run's end appends its line, and the oldest go).
    bool changed = indexLines > 2 * journals.size() + 16;
    for (const QByteArray &name : journals) {
        const QString id = QFile::decodeName(name);
        const auto known = index.constFind(id);
        if (tidy && known != index.cend() && known->ended) {
            // Tidying looks only at runs that may have left something behind: a run's start costs no
            // look at each of the thousand runs before it. The entry is checked when it is next listed.
            scan.entries.append(*known);
            continue;
        }
        struct stat journal;
        struct stat mark;
        if (::fstatat(dirFd, QByteArray(name + journalSuffix).constData(), &journal, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone meanwhile
        const bool hasMarks = marks.contains(name) &&
                              ::fstatat(dirFd, QByteArray(name + marksSuffix).constData(), &mark, AT_SYMLINK_NOFOLLOW) == 0;
        const auto cached = known;
        IndexEntry e;
        const bool fresh = cached != index.cend() && cached->journalSize == journal.st_size &&
                           cached->journalTime == mtimeNs(journal) &&
                           cached->marksSize == (hasMarks ? qint64(mark.st_size) : -1) &&
                           (!hasMarks || cached->marksTime == mtimeNs(mark));
        bool temporaries = false;
        const QByteArray path = folder + name + journalSuffix;
        if (fresh) {
            e = *cached;
        } else {
            changed = true;
            e = readEntry(scan.folder, id, journal, hasMarks ? &mark : nullptr, &temporaries);
            e.ended = e.damagedLine == 1 || !temporaries;
        }
        if (!S_ISREG(journal.st_mode)) {
            e.damagedLine = 1;
            e.ended = true;
        }
        if (!e.ended || (!fresh && e.damagedLine != 1)) {
            // Held (shared) while its temporaries go: an undo that would begin on it waits, and a run or
            // an undo that holds it meanwhile is left alone.
            FileDescriptor fd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            e.running = fd.isValid() && ::flock(fd.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
            if (e.running) {
                e.ended = false;
            } else if (!e.ended && tidy && fd.isValid()) {
                const QStringList removed = removeTemporaries(readJournalContents(QFile::decodeName(path)).temporaries);
                if (said)
                    *said += removed;
                e.ended = true;
                changed = true;
            }
        }
        scan.entries.append(e);
    }
    ::closedir(dir);
    if (changed)
        writeIndex(scan.folder, scan.entries);
    return scan;
}

HistoryEntry toHistoryEntry(const IndexEntry &e)
{
    HistoryEntry entry;
    entry.id = e.id;
    entry.started = QDateTime::fromSecsSinceEpoch(e.started);
    entry.frontEnd = e.frontEnd;
    entry.counts = e.counts;
    entry.undoneItems = e.undone;
    entry.running = e.running;
    entry.damaged = e.damagedLine > 0;
    if (entry.damaged)
        entry.damage = QCoreApplication::translate("Varno", "the journal is damaged at line %1").arg(e.damagedLine);
    return entry;
}

bool renameOldJournal(const QByteArray &from, const QString &folder)
{
    struct stat st;
    if (::lstat(from.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const QByteArray base = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec).toString(QLatin1String(idFormat)).toLatin1();
    const QByteArray to = QFile::encodeName(folder) + base;
    for (int n = 1; n < 1000; ++n) {
        const QByteArray target = to + (n == 1 ? QByteArray() : '-' + QByteArray::number(n)) + journalSuffix;
        const int failed = renameNoReplace(AT_FDCWD, from.constData(), AT_FDCWD, target.constData(), false);
        if (failed != EEXIST)
            return failed == 0;
    }
    return false;
}

// Removes the runs beyond the limits from the folder, oldest first (never one still running or one an
// undo holds, never `keep`): one reading of the folder, no journal read. Their ids.
QSet<QString> removeRunsBeyond(const QString &folder, const HistoryLimits &limits, const QString &keep)
{
    QSet<QString> removed;
    const QByteArray dirPath = QFile::encodeName(folder);
    DIR *dir = ::opendir(dirPath.constData());
    if (!dir)
        return removed;
    QStringList ids;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!name.startsWith('.') && name.endsWith(journalSuffix)) {
            const QString id = QFile::decodeName(name.chopped(sizeof journalSuffix - 1));
            if (isTimeId(id))
                ids.append(id);
        }
    }
    ::closedir(dir);
    std::sort(ids.begin(), ids.end(), idLess);
    // The oldest start kept, in the ids' own form: they compare as text in the order of their times.
    const QString oldest =
        QDateTime::currentDateTime().addDays(-qint64(limits.keepDays)).toString(QLatin1String(idFormat));
    const qsizetype beyond = ids.size() - qsizetype(std::max(limits.maxRuns, 1));
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (i >= beyond && QStringView(ids[i]).left(15) >= oldest)
            break; // the rest are newer
        if (ids[i] == keep)
            continue;
        const QByteArray journal = dirPath + QFile::encodeName(ids[i]) + journalSuffix;
        FileDescriptor fd(::open(journal.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        // Never a run still going on, nor one an undo is putting back.
        if (fd.isValid() && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        ::unlink(QByteArray(dirPath + QFile::encodeName(ids[i]) + marksSuffix).constData());
        if (::unlink(journal.constData()) == 0)
            removed.insert(ids[i]);
    }
    return removed;
}

} // namespace

const char *frontEndName(RunFrontEnd frontEnd)
{
    switch (frontEnd) {
    case RunFrontEnd::Window:
        return "window";
    case RunFrontEnd::Batch:
        return "batch";
    case RunFrontEnd::Watch:
        return "watch";
    case RunFrontEnd::Unknown:
        break;
    }
    return "unknown";
}

QByteArray countsText(const RunCounts &counts)
{
    QByteArrayList parts;
    if (counts.moved)
        parts.append(QByteArray::number(counts.moved) + " moved");
    if (counts.copied)
        parts.append(QByteArray::number(counts.copied) + " copied");
    if (counts.trashed)
        parts.append(QByteArray::number(counts.trashed) + " trashed");
    return parts.isEmpty() ? QByteArray("nothing") : parts.join(", ");
}

QString historyFolder()
{
    const QString folder = configDirectory() + QStringLiteral("history/");
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        throw VarnoError(QCoreApplication::translate("Varno", "%1 cannot be made: %2").arg(folder, systemErrorText(errno)));
    return folder;
}

bool isRunId(const QString &id)
{
    return !id.isEmpty() && !id.startsWith(QLatin1Char('.')) && !id.contains(QLatin1Char('/')) &&
           !id.contains(QLatin1Char(' ')) && !id.contains(QLatin1Char('\n')) && !id.contains(QChar(0));
}

void takeInOldJournals()
{
    QString config;
    try {
        config = configDirectory();
    } catch (const VarnoError &) {
        return;
    }
    const QByteArray last = QFile::encodeName(journalPath());
    const QByteArray runs = QFile::encodeName(config) + "runs";
    struct stat st;
    const bool lastThere = ::lstat(last.constData(), &st) == 0;
    DIR *dir = ::opendir(runs.constData());
    QList<QByteArray> left;
    if (dir) {
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name.startsWith("run-") && name.endsWith(journalSuffix))
                left.append(runs + '/' + name);
        }
        ::closedir(dir);
    }
    if (!lastThere && left.isEmpty())
        return;
    const QString folder = historyFolderOrError(nullptr);
    if (folder.isEmpty())
        return;
    if (lastThere)
        renameOldJournal(last, folder);
    for (const QByteArray &path : left) {
        // One that is locked belongs to a run of an older version still going on.
        FileDescriptor fd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (fd.isValid() && ::flock(fd.get(), LOCK_SH | LOCK_NB) == 0)
            renameOldJournal(path, folder);
    }
}

void endRun(const QString &id, bool kept, const HistoryLimits &limits, const WrittenRun *written)
{
    const QString folder = historyFolderOrError(nullptr);
    if (folder.isEmpty())
        return;
    const QSet<QString> removed = removeRunsBeyond(folder, limits, id);
    std::optional<IndexEntry> ended;
    if (kept) {
        const QByteArray base = QFile::encodeName(folder + id);
        struct stat journal;
        struct stat marks;
        if (::lstat(QByteArray(base + journalSuffix).constData(), &journal) == 0) {
            const bool hasMarks = ::lstat(QByteArray(base + marksSuffix).constData(), &marks) == 0;
            if (written && !hasMarks) {
                // As readEntry would find it, without reading what may be a hundred thousand lines.
                ended.emplace();
                ended->id = id;
                ended->journalSize = journal.st_size;
                ended->journalTime = mtimeNs(journal);
                ended->frontEnd = written->frontEnd;
                ended->started = written->started;
                ended->counts = written->counts;
            } else {
                ended = readEntry(folder, id, journal, hasMarks ? &marks : nullptr);
            }
            // Its run removed what it copied to temporaries as it went: nothing to tidy up after it.
            ended->ended = true;
        }
    }
    if (ended) {
        appendIndexEntry(folder, *ended);
    } else if (!removed.isEmpty()) {
        QHash<QString, IndexEntry> index = readIndex(QFile::encodeName(folder) + "index");
        for (const QString &gone : removed)
            index.remove(gone);
        writeIndex(folder, index.values());
    }
}

QStringList removeLeftTemporaries()
{
    QStringList said;
    try {
        for (const QByteArray &path : abandonedUndoFiles()) {
            FileDescriptor fd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (!fd.isValid() || ::flock(fd.get(), LOCK_SH | LOCK_NB) != 0)
                continue;
            said += removeTemporaries(readJournalContents(QFile::decodeName(path)).temporaries);
            ::unlink(path.constData());
        }
    } catch (const VarnoError &) {
    }
    scanHistory(true, &said);
    return said;
}

HistoryListing listHistory()
{
    HistoryListing listing;
    Scan scan = scanHistory(false);
    listing.error = scan.error;
    std::sort(scan.entries.begin(), scan.entries.end(),
              [](const IndexEntry &a, const IndexEntry &b) { return idLess(b.id, a.id); });
    for (const IndexEntry &e : std::as_const(scan.entries)) {
        if (e.damagedLine == 1)
            listing.skipped.append(
                QCoreApplication::translate("Varno", "\"%1\" is not a journal this program can read; it was skipped")
                    .arg(scan.folder + e.id + QLatin1String(journalSuffix)));
        else
            listing.runs.append(toHistoryEntry(e));
    }
    return listing;
}

std::optional<HistoryEntry> findRun(const QString &id)
{
    if (!isRunId(id))
        return std::nullopt;
    for (const HistoryEntry &entry : listHistory().runs) {
        if (entry.id == id)
            return entry;
    }
    return std::nullopt;
}

QString runJournalPath(const QString &id)
{
    return GetConfigDirectory(true, false) + QStringLiteral("history/") + id + QLatin1String(journalSuffix);
}

QString runMarksPath(const QString &id)
{
    return GetConfigDirectory(true, false) + QStringLiteral("history/") + id + QLatin1String(marksSuffix);
}

QString newestUndoableRun()
{
    for (const HistoryEntry &entry : listHistory().runs) {
        if (!entry.running && entry.counts.total() > 0 && entry.state() != HistoryEntry::Undone)
            return entry.id;
    }
    return {};
}

QList<bool> undoneRecords(const QString &id, const QList<JournalRecord> &records)
{
    const QString folder = historyFolderOrError(nullptr);
    if (folder.isEmpty() || !isRunId(id))
        return QList<bool>(records.size(), false);
    return marksOf(QFile::encodeName(folder + id + QLatin1String(marksSuffix)), records);
}

QList<bool> undoneRecordsIn(const QString &marksFile, const QList<JournalRecord> &records)
{
    return marksOf(QFile::encodeName(marksFile), records);
}

UndoneMarks::UndoneMarks(const QString &id)
    : m_id(id)
{}

bool UndoneMarks::open()
{
    if (m_fd.isValid() || m_failed)
        return m_fd.isValid();
    const QString folder = historyFolderOrError(nullptr);
    m_failed = true;
    if (folder.isEmpty() || !isRunId(m_id))
        return false;
    const QByteArray path = QFile::encodeName(folder + m_id + QLatin1String(marksSuffix));
    FileDescriptor fd(::open(path.constData(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat st;
    if (!fd.isValid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    m_fd = std::move(fd);
    m_failed = false;
    return true;
}

namespace {

qint64 monotonicNs()
{
    timespec clock;
    ::clock_gettime(CLOCK_MONOTONIC, &clock);
    return qint64(clock.tv_sec) * 1'000'000'000 + clock.tv_nsec;
}

// As long as the watch's marks wait (restored.h): a moment, never a question or a copy.
constexpr qint64 marksWaitNs = 20'000'000;

} // namespace

void UndoneMarks::mark(qsizetype index, const JournalRecord &record, bool atOnce)
{
    const qint64 now = monotonicNs();
    if (m_pending.isEmpty())
        m_firstNs = now;
    m_pending += QByteArray::number(index);
    m_pending += ' ';
    m_pending += journalField(record.now);
    m_pending += '\n';
    if (atOnce || now - m_firstNs >= marksWaitNs)
        flush();
}

void UndoneMarks::flushIfDue()
{
    if (!m_pending.isEmpty() && monotonicNs() - m_firstNs >= marksWaitNs)
        flush();
}

bool UndoneMarks::flush()
{
    if (m_pending.isEmpty())
        return true;
    const auto cleared = qScopeGuard([this] { m_pending.resize(0); }); // written or not, they go
    if (!open())
        return false;
    if (m_checkEnd) {
        // A line that an undo which was killed (or a write that failed) left torn is ended first, so
        // that it spoils no mark.
        struct stat st;
        char last = '\n';
        if (::fstat(m_fd.get(), &st) != 0 || (st.st_size > 0 && ::pread(m_fd.get(), &last, 1, st.st_size - 1) != 1))
            return false;
        if (last != '\n')
            m_pending.prepend('\n');
    }
    m_checkEnd = writeAll(m_fd.get(), m_pending.constData(), size_t(m_pending.size())) != 0;
    return !m_checkEnd;
}

RunItems readRunItems(const QString &id)
{
    RunItems items;
    const QString folder = historyFolderOrError(nullptr);
    if (folder.isEmpty() || !isRunId(id))
        return items;
    takeInOldJournals();
    const JournalContents contents = readJournalContents(folder + id + QLatin1String(journalSuffix));
    if (contents.version == 0)
        return items;
    items.found = true;
    const QList<bool> undone = undoneRecords(id, contents.records);
    for (qsizetype i = 0; i < contents.records.size(); ++i)
        items.items.append({contents.records[i], undone[i]});
    items.madeFolders = contents.madeFolders;
    if (contents.damagedLine > 0)
        items.damage = QCoreApplication::translate("Varno", "the journal is damaged at line %1").arg(contents.damagedLine);
    return items;
}

HistoryLimits historyLimits()
{
    HistoryLimits limits;
    try {
        const IniFile ini(settingsFilePath());
        const int keep = ini.readInteger("History", "Keep", limits.keepDays);
        const int most = ini.readInteger("History", "MaxRuns", limits.maxRuns);
        if (keep >= 1)
            limits.keepDays = keep;
        if (most >= 1)
            limits.maxRuns = most;
    } catch (const VarnoError &) {
    }
    return limits;
}

void pruneHistory(const HistoryLimits &limits, const QString &keep)
{
    endRun(keep, false, limits);
}

// The search: the kept runs' ids in order, each journal's bytes read when first needed, parsed when it
// holds what is looked for.
struct HistorySearch::Data
{
    struct Run
    {
        QString id;
        bool loaded = false;
        QByteArray bytes;
        bool parsed = false;
        QList<JournalRecord> records;
        QList<bool> undone;
    };
    QString folder;
    QList<Run> runs; // oldest first
    QHash<QString, qsizetype> position;
    // Once many items were followed: every record that took an item from a place, by that place.
    int lookups = 0;
    bool mapped = false;
    QHash<QByteArray, QList<std::pair<qsizetype, qsizetype>>> byOrigin;

    const QByteArray &bytesOf(Run &run)
    {
        if (!run.loaded) {
            run.loaded = true;
            QFile file(folder + run.id + QLatin1String(journalSuffix));
            if (file.open(QIODevice::ReadOnly) && file.size() <= maxJournalSize)
                run.bytes = file.readAll();
        }
        return run.bytes;
    }
    Run &parse(Run &run)
    {
        if (!run.parsed) {
            run.parsed = true;
            run.records = readJournalContents(folder + run.id + QLatin1String(journalSuffix)).records;
            run.undone = marksOf(QFile::encodeName(folder + run.id + QLatin1String(marksSuffix)), run.records);
            run.bytes = QByteArray(); // read and parsed: no longer needed
        }
        return run;
    }
    void map()
    {
        mapped = true;
        for (qsizetype r = 0; r < runs.size(); ++r) {
            const Run &run = parse(runs[r]);
            for (qsizetype i = 0; i < run.records.size(); ++i)
                byOrigin[run.records[i].origin].append({r, i});
        }
    }
    static bool movesOn(const Run &run, qsizetype i, const QByteArray &path)
    {
        const JournalRecord &record = run.records[i];
        return (record.kind == JournalRecord::Moved || record.kind == JournalRecord::Trashed) && !run.undone[i] &&
               record.origin == path;
    }
    // The first record after run `after` that took the item at `path` away: {run, record}, or {-1, -1}.
    std::pair<qsizetype, qsizetype> nextMove(qsizetype after, const QByteArray &path)
    {
        if (!mapped && ++lookups > 16)
            map();
        if (mapped) {
            for (const auto &[r, i] : byOrigin.value(path)) {
                if (r > after && movesOn(runs[r], i, path))
                    return {r, i};
            }
            return {-1, -1};
        }
        const QByteArray needle = ' ' + journalField(path) + ' ';
        for (qsizetype r = after + 1; r < runs.size(); ++r) {
            if (!runs[r].parsed && !bytesOf(runs[r]).contains(needle))
                continue;
            const Run &run = parse(runs[r]);
            for (qsizetype i = 0; i < run.records.size(); ++i) {
                if (movesOn(run, i, path))
                    return {r, i};
            }
        }
        return {-1, -1};
    }
};

HistorySearch::HistorySearch()
    : m_data(new Data)
{
    const Scan scan = scanHistory(false);
    m_data->folder = scan.folder;
    QStringList ids;
    for (const IndexEntry &e : scan.entries) {
        if (e.damagedLine != 1)
            ids.append(e.id);
    }
    std::sort(ids.begin(), ids.end(), idLess);
    for (const QString &id : std::as_const(ids)) {
        m_data->position.insert(id, m_data->runs.size());
        Data::Run run;
        run.id = id;
        m_data->runs.append(run);
    }
}

HistorySearch::~HistorySearch()
{
    delete m_data;
}

std::optional<MovedOn> HistorySearch::movedOnAfter(const QString &afterId, const QByteArray &path)
{
    const auto at = m_data->position.constFind(afterId);
    qsizetype after = -1;
    if (at != m_data->position.cend()) {
        after = *at;
    } else {
        for (qsizetype r = 0; r < m_data->runs.size() && idLess(m_data->runs[r].id, afterId); ++r)
            after = r;
    }
    const auto [r, i] = m_data->nextMove(after, path);
    if (r < 0)
        return std::nullopt;
    return MovedOn{m_data->runs[r].id, m_data->runs[r].records[i]};
}

QList<WhereFound> HistorySearch::whereIs(const QByteArray &pathOrName)
{
    QByteArray sought = pathOrName;
    const bool byPath = sought.contains('/');
    if (byPath) {
        if (!sought.startsWith('/'))
            sought = joined(QFile::encodeName(QDir::currentPath()), sought);
        sought = withoutTrailingSlashes(sought);
    }
    if (sought.isEmpty())
        return {};
    const QByteArray needle = journalField(sought);
    struct Found
    {
        WhereFound where;
        qsizetype run;
        qsizetype record;
    };
    QList<Found> found;
    QSet<std::pair<qsizetype, qsizetype>> followed; // records reached from an earlier one
    for (qsizetype r = 0; r < m_data->runs.size(); ++r) {
        Data::Run &candidate = m_data->runs[r];
        if (!candidate.parsed && !m_data->bytesOf(candidate).contains(needle))
            continue;
        const Data::Run &run = m_data->parse(candidate);
        for (qsizetype i = 0; i < run.records.size(); ++i) {
            const JournalRecord &record = run.records[i];
            if (record.kind == JournalRecord::MadeFolder)
                continue;
            if (byPath ? record.origin != sought
                       : nameOf(withoutTrailingSlashes(record.origin)) != sought &&
                             nameOf(withoutTrailingSlashes(record.now)) != sought)
                continue;
            WhereFound where;
            where.runId = run.id;
            where.kind = record.kind;
            where.origin = record.origin;
            where.now = record.now;
            where.undone = run.undone[i];
            if (where.undone) {
                where.now = record.origin;
            } else {
                // Followed through the runs after it, as long as one took it on from where it lay.
                for (auto [nr, ni] = m_data->nextMove(r, record.now); nr >= 0;
                     std::tie(nr, ni) = m_data->nextMove(nr, where.now)) {
                    followed.insert({nr, ni});
                    where.laterRuns.append(m_data->runs[nr].id);
                    where.now = m_data->runs[nr].records[ni].now;
                    if (where.laterRuns.size() > m_data->runs.size())
                        break; // a journal that leads round in a circle
                }
            }
            found.append({where, r, i});
        }
    }
    QList<WhereFound> result;
    for (auto it = found.crbegin(); it != found.crend(); ++it) {
        // An item found by its name again where a later run took it on is told once, from its first place.
        if (!followed.contains({it->run, it->record}))
            result.append(it->where);
    }
    return result;
}

QList<WhereFound> whereIs(const QByteArray &pathOrName)
{
    HistorySearch search;
    return search.whereIs(pathOrName);
}

std::optional<MovedOn> movedOnAfter(const QString &afterId, const QByteArray &path)
{
    HistorySearch search;
    return search.movedOnAfter(afterId, path);
}
