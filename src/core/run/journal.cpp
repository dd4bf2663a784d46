#include "core/run/journal.h"

#include "core/store/configdir.h"
#include "core/decimal.h"
#include "core/errors.h"
#include "core/run/fileops.h"
#include "core/run/history.h"
#include "core/posixio.h"
#include "core/store/saveutil.h"
#include "core/textbytes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char header1[] = "varno-journal 1\n";
constexpr char header2[] = "varno-journal 2\n";
constexpr char header3[] = "varno-journal 3 ";


// Which bytes of a path a line holds escaped: the field and line separators, the escape itself and the
// other control characters (so that a journal stays one record per line for any tool that shows it).
// Everything else, UTF-8 included, is written as it is; the reader decodes any %XX.
struct EscapeTable
{
    bool escaped[256] = {};
    constexpr EscapeTable()
    {
        for (int c = 0; c < 0x20; ++c)
            escaped[c] = true;
        escaped[0x7F] = true;
        escaped[uchar(' ')] = true;
        escaped[uchar('%')] = true;
    }
};
constexpr EscapeTable escapeTable;

// The field at `out` (room for three bytes per byte of the path); returns its end.
char *writeField(char *out, QByteArrayView path)
{
    static const char hex[] = "0123456789ABCDEF";
    const char *in = path.data();
    const char *const end = in + path.size();
    while (in < end) {
        // Eight bytes at a time where none of them is escaped.
        if (end - in >= 8) {
            const quint64 word = ByteWord::load(in);
            if (!ByteWord::anyBelow(word, 0x21) && !ByteWord::anyEqual(word, '%') && !ByteWord::anyEqual(word, 0x7F)) {
                std::memcpy(out, in, 8);
                out += 8;
                in += 8;
                continue;
            }
        }
        const char c = *in++;
        if (!escapeTable.escaped[uchar(c)]) {
            *out++ = c;
            continue;
        }
        *out++ = '%';
        *out++ = hex[uchar(c) >> 4];
        *out++ = hex[uchar(c) & 15];
    }
    return out;
}

void appendField(QByteArray &line, QByteArrayView path)
{
    const qsizetype at = line.size();
    line.resize(at + 3 * path.size());
    line.truncate(writeField(line.data() + at, path) - line.constData());
}

struct Identity
{
    quint32 type = 0;
    qint64 size = 0;
    qint64 mtimeSec = 0;
    qint64 mtimeNsec = 0;
    quint64 device = 0;
    quint64 inode = 0;
};

Identity identityOf(const struct stat &st)
{
    return {quint32(st.st_mode & S_IFMT), S_ISDIR(st.st_mode) ? 0 : qint64(st.st_size),
            qint64(st.st_mtim.tv_sec),    qint64(st.st_mtim.tv_nsec),
            quint64(st.st_dev),           quint64(st.st_ino)};
}

// One line: its tag, the three paths ("-" for no info) and the identity, ended by its line end. Written
// in place into room made once (a run writes a line per item, a stretch of them at a time).
void appendLine(QByteArray &line, char tag, QByteArrayView origin, QByteArrayView now, QByteArrayView info,
                const Identity &id)
{
    constexpr qsizetype numbers = 6 * 21; // each a blank and up to 20 digits
    const qsizetype at = line.size();
    line.resize(at + 4 + 3 * (origin.size() + now.size() + std::max<qsizetype>(info.size(), 1)) + numbers + 1);
    char *out = line.data() + at;
    *out++ = tag;
    *out++ = ' ';
    out = writeField(out, origin);
    *out++ = ' ';
    out = writeField(out, now);
    *out++ = ' ';
    if (info.isEmpty())
        *out++ = '-';
    else
        out = writeField(out, info);
    char *const end = line.data() + line.size();
    const auto number = [&out, end](auto n) {
        *out++ = ' ';
        out = std::to_chars(out, end, n).ptr;
    };
    number(id.type);
    number(id.size);
    number(id.mtimeSec); // a time before 1970 is negative
    number(id.mtimeNsec);
    number(id.device);
    number(id.inode);
    *out++ = '\n';
    line.truncate(out - line.constData());
}

QByteArray recordLine(const JournalRecord &record)
{
    QByteArray line;
    char tag = 'd';
    switch (record.kind) {
    case JournalRecord::Moved:
        tag = record.completed ? 'M' : 'm';
        break;
    case JournalRecord::Trashed:
        tag = record.completed ? 'T' : 't';
        break;
    case JournalRecord::Copied:
        tag = record.completed ? 'C' : 'c';
        break;
    case JournalRecord::MadeFolder:
        break;
    }
    appendLine(line, tag, record.origin, record.now, record.info,
               {record.type, record.size, record.mtimeSec, record.mtimeNsec, record.device, record.inode});
    return line;
}

// Opens what stands at `path` for reading only when it is a regular file: never through a link, and
// never waiting on a FIFO.
FileDescriptor openRegular(const QByteArray &path, struct stat *st)
{
    FileDescriptor fd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.isValid() || ::fstat(fd.get(), st) != 0 || !S_ISREG(st->st_mode))
        return FileDescriptor();
    return fd;
}

// The files named PREFIX*.journal under runs/ that nobody holds locked: what runs (or undos) that died
// left there.
QList<std::pair<QByteArray, struct stat>> abandonedFiles(const QByteArray &folder, const char *prefix)
{
    QList<std::pair<QByteArray, struct stat>> found;
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return found;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!name.startsWith(prefix) || !name.endsWith(".journal"))
            continue;
        const QByteArray path = folder + '/' + name;
        struct stat st;
        FileDescriptor fd = openRegular(path, &st);
        if (fd.isValid() && ::flock(fd.get(), LOCK_SH | LOCK_NB) == 0)
            found.append({path, st});
    }
    ::closedir(dir);
    return found;
}

template<typename T>
bool number(QByteArrayView text, T *value)
{
    const std::optional<T> parsed = parseDecimal<T>(text);
    if (parsed)
        *value = *parsed;
    return parsed.has_value();
}

// Makes a file of its own in `folder`, locked, with its header written, under the first free name that
// `nameFor(attempt)` gives. -1 with *error on failure.
template<typename NameFor>
int makeLockedFile(const QByteArray &folder, const QByteArray &header, NameFor nameFor, QByteArray *path,
                   QString *error)
{
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
        *error = systemErrorText(errno);
        return -1;
    }
    FileDescriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.isValid()) {
        *error = systemErrorText(errno);
        return -1;
    }
    // Made under a hidden name and locked before it takes its own: no one finds it unlocked, and takes it
    // for the journal of a run that died.
    const QByteArray hidden = ".new-" + QByteArray::number(::getpid()) + '-' +
                              QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".journal";
    const int fd = ::openat(dir.get(), hidden.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = systemErrorText(errno);
        return -1;
    }
    // Held until the run (or undo) ends: nobody else takes its journal meanwhile.
    ::flock(fd, LOCK_EX | LOCK_NB);
    if (const int failed = writeAll(fd, header.constData(), size_t(header.size()))) {
        *error = systemErrorText(failed);
        ::unlinkat(dir.get(), hidden.constData(), 0);
        ::close(fd);
        return -1;
    }
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QByteArray name = nameFor(attempt);
        const int failed = renameNoReplace(dir.get(), hidden.constData(), dir.get(), name.constData(), false);
        if (failed == EEXIST)
            continue;
        if (failed) {
            ::unlinkat(dir.get(), hidden.constData(), 0);
            ::close(fd);
            *error = systemErrorText(failed);
            return -1;
        }
        *path = folder + '/' + name;
        return fd;
    }
    ::unlinkat(dir.get(), hidden.constData(), 0);
    ::close(fd);
    *error = systemErrorText(EEXIST);
    return -1;
}

// The number the runs of one second have reached in the history folder: 0 for none, 1 for the plain id,
// n for "-n".
int highestIdNumber(const QByteArray &folder, const QByteArray &base)
{
    int highest = 0;
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return highest;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        if (!name.startsWith(base) || !name.endsWith(".journal"))
            continue;
        const QByteArrayView rest = name.sliced(base.size()).chopped(int(sizeof ".journal" - 1));
        if (rest.isEmpty())
            highest = std::max(highest, 1);
        else if (rest.startsWith('-'))
            highest = std::max(highest, parseDecimal<int>(rest.sliced(1)).value_or(0));
    }
    ::closedir(dir);
    return highest;
}

} // namespace

QStringList removeTemporaries(const QList<JournalTemporary> &temporaries)
{
    QStringList said;
    for (const JournalTemporary &temporary : temporaries) {
        struct stat copy;
        struct stat original;
        if (!nameOf(temporary.path).contains(partialMarker) || ::lstat(temporary.path.constData(), &copy) != 0 ||
            (!S_ISREG(copy.st_mode) && !S_ISDIR(copy.st_mode) && !S_ISLNK(copy.st_mode)) ||
            ::lstat(temporary.origin.constData(), &original) != 0 ||
            (copy.st_dev == original.st_dev && copy.st_ino == original.st_ino))
            continue;
        // Once an item was to be put into place from it, a temporary may hold what a Replace took the
        // place of: then it goes only when it is the same as what it copied, to the byte.
        if (temporary.placed && !(isPartOf(temporary.path, temporary.origin) && isPartOf(temporary.origin, temporary.path)))
            continue;
        QString why;
        if (!removeTree(temporary.path, &why))
            said.append(QCoreApplication::translate("Varno", "\"%1\", a partial copy an interrupted run left, "
                                                             "could not be removed: %2")
                            .arg(bytesToText(temporary.path), why));
        else
            said.append(QCoreApplication::translate("Varno", "removed \"%1\", a partial copy an interrupted run left")
                            .arg(bytesToText(temporary.path)));
    }
    return said;
}

bool journalIdentity(const QByteArray &path, JournalRecord *record)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return false;
    journalIdentity(st, record);
    return true;
}

void journalIdentity(const struct stat &st, JournalRecord *record)
{
    const Identity id = identityOf(st);
    record->type = id.type;
    record->size = id.size;
    record->mtimeSec = id.mtimeSec;
    record->mtimeNsec = id.mtimeNsec;
    record->device = id.device;
    record->inode = id.inode;
}

QByteArray journalField(QByteArrayView path)
{
    QByteArray field;
    appendField(field, path);
    return field;
}

QByteArray journalHeader(const char *frontEnd, qint64 started)
{
    return header3 + QByteArray(frontEnd) + ' ' + QByteArray::number(started) + '\n';
}

RunJournal::RunJournal(RunFrontEnd frontEnd)
    : m_frontEnd(frontEnd)
    , m_started(QDateTime::currentSecsSinceEpoch())
{}

RunJournal::~RunJournal()
{
    finish();
}

void RunJournal::intendMove(const QByteArray &origin, const QByteArray &target, const struct stat *before)
{
    append('m', origin, target, {}, before);
}

void RunJournal::intendTrash(const QByteArray &origin, const QByteArray &trashed, const QByteArray &info)
{
    append('t', origin, trashed, info);
}

void RunJournal::recordMove(const QByteArray &origin, const QByteArray &target)
{
    append('M', origin, target, {});
}

void RunJournal::intendCopy(const QByteArray &origin, const QByteArray &temporary)
{
    append('p', origin, temporary, {});
}

void RunJournal::intendCopyInPlace(const QByteArray &origin, const QByteArray &target, const struct stat *before)
{
    append('c', origin, target, {}, before);
}

void RunJournal::recordCopy(const QByteArray &origin, const QByteArray &target)
{
    append('C', origin, target, {});
}

void RunJournal::recordMadeFolder(const QByteArray &folder)
{
    append('d', folder, folder, {});
}

void RunJournal::strikeOut(const QByteArray &origin)
{
    append('x', origin, origin, {});
}

bool RunJournal::open()
{
    if (m_fd >= 0)
        return true;
    if (m_finished || !m_error.isEmpty())
        return false;
    // Without a journal of its own this run cannot be undone; the runs before it stay as they are (an
    // undo of one of them leaves what this run took on where it is).
    return makeRunFile();
}

bool RunJournal::makeRunFile()
{
    QString folder;
    try {
        folder = historyFolder();
    } catch (const VarnoError &e) {
        m_error = e.message();
        return false;
    }
    takeInOldJournals();
    // The id is the run's start, to the second; a second taken already gets "-2", "-3"..., after the
    // highest number of that second still kept: an id is never given again while its second's runs are
    // kept, even when the oldest of them has been removed (a notification's Undo names its run by id).
    const QByteArray base = QDateTime::fromSecsSinceEpoch(m_started).toString(QStringLiteral("yyyyMMdd-HHmmss")).toLatin1();
    const QByteArray dir = QFile::encodeName(folder);
    const int first = highestIdNumber(dir, base);
    const auto nameFor = [&base, first](int attempt) -> QByteArray {
        const int number = first + attempt;
        return base + (number == 0 ? QByteArray() : '-' + QByteArray::number(number + 1)) + ".journal";
    };
    m_fd = makeLockedFile(dir.chopped(1), journalHeader(frontEndName(m_frontEnd), m_started), nameFor, &m_runPath,
                          &m_error);
    if (m_fd < 0)
        return false;
    m_id = QFile::decodeName(nameOf(m_runPath).chopped(int(sizeof ".journal" - 1)));
    // What runs and undos that were killed left half copied goes first (this run's own file is locked).
    m_notices = removeLeftTemporaries();
    char *here = ::getcwd(nullptr, 0);
    m_cwd = here ? QByteArray(here) : QByteArray();
    std::free(here);
    return true;
}

// A line of the journal this program writes, or a strike-out ('x'), in a write of its own.
void RunJournal::append(char tag, const QByteArray &origin, const QByteArray &now, const QByteArray &info,
                        const struct stat *known)
{
    if (!open())
        return;
    m_line.resize(0);
    addLine(tag, origin, now, info, known);
    writeLines();
}

void RunJournal::intendMoves(const std::vector<MoveIntent> &intents)
{
    if (intents.empty() || !open())
        return;
    m_line.resize(0);
    for (const MoveIntent &intent : intents)
        addLine('m', intent.origin, intent.target, {}, &intent.before);
    writeLines();
}

// The line at the end of m_line. `known`: the identity the line carries, when the caller has it (an
// intent: the origin's; a copy in place: the target's).
void RunJournal::addLine(char tag, const QByteArray &origin, const QByteArray &now, const QByteArray &info,
                         const struct stat *known)
{
    // Paths as the operation took them, made absolute against the current folder (which a later
    // undo may not share); links are not resolved.
    const auto absolute = [this](const QByteArray &path) {
        return path.isEmpty() || path.startsWith('/') || m_cwd.isEmpty() ? path : joined(m_cwd, path);
    };
    const QByteArray from = absolute(origin);
    const QByteArray to = tag == 'x' ? from : absolute(now);
    Identity id;
    if (tag != 'x' && tag != 'p') {
        // An intent: the item as it is before the operation, which a rename keeps.
        const QByteArray &subject = tag == 'm' || tag == 't' || tag == 'c' ? from : to;
        struct stat st;
        if (known)
            id = identityOf(*known);
        else if (::lstat(subject.constData(), &st) == 0)
            id = identityOf(st);
    }
    appendLine(m_line, tag, from, to, tag == 't' ? absolute(info) : QByteArray(), id);
    // A folder made stands only beside what was put into it: a run that made a folder and moved nothing
    // leaves the last run's journal alone.
    m_standing += tag == 'x' ? -1 : tag == 'M' || tag == 'C' || tag == 'p' || tag == 'd' ? 0 : 1;
    // Renames alone (each strike-out striking one of them): what stands is what a reader counts as moved.
    m_onlyRenames = m_onlyRenames && (tag == 'm' || tag == 'x' || tag == 'd') && from.startsWith('/') &&
                    to.startsWith('/');
}

void RunJournal::writeLines()
{
    // One write: the kernel has the lines at once, whatever becomes of the program.
    if (const int error = writeAll(m_fd, m_line.constData(), size_t(m_line.size())))
        m_error = systemErrorText(error);
}

void RunJournal::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_fd < 0)
        return;
    const bool keep = m_standing > 0 || !m_error.isEmpty();
    if (!keep)
        ::unlink(m_runPath.constData());
    ::close(m_fd);
    m_fd = -1;
    WrittenRun written;
    written.frontEnd = m_frontEnd;
    written.started = m_started;
    written.counts.moved = int(m_standing);
    endRun(m_id, keep, historyLimits(), m_onlyRenames && m_error.isEmpty() ? &written : nullptr);
}

bool lockJournal(int fd)
{
    // Others hold it shared for a moment (to see whether anyone uses it, or while tidying up after a
    // killed run): waited for, a little.
    for (int attempt = 0; attempt < 300; ++attempt) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK)
            return false;
        const timespec pause{0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    return false;
}

QString journalPath()
{
    return configDirectory() + QStringLiteral("lastrun.journal");
}

JournalContents readJournalContents(const QString &path)
{
    JournalContents contents;
    QList<JournalRecord> &records = contents.records;
    struct stat st;
    FileDescriptor fd = openRegular(QFile::encodeName(path), &st);
    if (!fd.isValid())
        return contents;
    if (st.st_size > maxJournalSize) {
        contents.damagedLine = 1;
        return contents;
    }
    QFile file;
    if (!file.open(fd.get(), QIODevice::ReadOnly)) {
        contents.damagedLine = 1;
        return contents;
    }
    const QByteArray data = file.read(qint64(st.st_size)); // no more than it held when looked at
    const bool version1 = data.startsWith(header1);
    qsizetype headerSize = qsizetype(sizeof header2 - 1);
    if (version1 || data.startsWith(header2)) {
        contents.version = version1 ? 1 : 2;
    } else if (data.startsWith(header3)) {
        // "varno-journal 3 <front end> <start>": the lines after it as in version 2.
        const qsizetype end = data.indexOf('\n');
        const QByteArrayView rest = end < 0 ? QByteArrayView() : QByteArrayView(data).sliced(sizeof header3 - 1, end - qsizetype(sizeof header3 - 1));
        const qsizetype blank = rest.indexOf(' ');
        qint64 started = 0;
        if (blank > 0 && number(rest.sliced(blank + 1), &started) && started >= 0) {
            contents.version = 3;
            contents.frontEnd = rest.first(blank).toByteArray();
            contents.started = started;
            headerSize = end + 1;
        }
    }
    if (contents.version == 0) {
        // Empty (a full disk when it was made), another program's, or a version this one does not know.
        contents.damagedLine = 1;
        contents.damagedPart = data;
        return contents;
    }
    QList<bool> struck;
    // The newest intent still standing for an origin (and a target): what follows for it completes it
    // or strikes it out. It is nearly always the line just before.
    const auto lastIntent = [&](const JournalRecord &of, bool sameTarget) -> qsizetype {
        for (qsizetype i = records.size() - 1; i >= 0; --i) {
            const JournalRecord &r = records[i];
            if (!struck[i] && !r.completed && r.origin == of.origin && (!sameTarget || r.now == of.now))
                return i;
        }
        return -1;
    };
    // The temporaries still waiting to be put into place, by what they copy.
    QHash<QByteArray, qsizetype> copying;
    const auto decoded = [](QByteArrayView field) {
        return field.contains('%') ? QByteArray::fromPercentEncoding(field.toByteArray()) : field.toByteArray();
    };
    const QByteArrayView body = QByteArrayView(data).sliced(headerSize);
    const qsizetype fields = version1 ? 8 : 10;
    QByteArrayView f[10];
    qsizetype lineNumber = 1;
    // Only a line with its end is whole: what follows the last one was cut short.
    for (qsizetype at = 0, end = 0; (end = body.indexOf('\n', at)) >= 0; at = end + 1) {
        ++lineNumber;
        const auto damaged = [&] {
            contents.damagedLine = lineNumber;
            contents.damagedPart = data.mid(headerSize + at);
        };
        const QByteArrayView line = body.sliced(at, end - at);
        qsizetype count = 0;
        for (qsizetype from = 0; count <= fields;) {
            const qsizetype blank = line.indexOf(' ', from);
            if (count < fields)
                f[count] = line.sliced(from, (blank < 0 ? line.size() : blank) - from);
            ++count;
            if (blank < 0)
                break;
            from = blank + 1;
        }
        if (count != fields || f[0].size() != 1) {
            damaged();
            break;
        }
        const char tag = f[0][0];
        if (tag != 'M' && tag != 'T' &&
            (version1 ||
             (tag != 'm' && tag != 't' && tag != 'x' && tag != 'p' && tag != 'c' && tag != 'C' && tag != 'd'))) {
            damaged();
            break;
        }
        JournalRecord record;
        record.kind = tag == 'T' || tag == 't'   ? JournalRecord::Trashed
                      : tag == 'c' || tag == 'C' ? JournalRecord::Copied
                      : tag == 'd'               ? JournalRecord::MadeFolder
                                                 : JournalRecord::Moved;
        record.completed = tag == 'M' || tag == 'T' || tag == 'C' || tag == 'd';
        record.origin = decoded(f[1]);
        record.now = decoded(f[2]);
        record.info = f[3] == "-" ? QByteArray() : decoded(f[3]);
        const bool ok = number(f[4], &record.type) && number(f[5], &record.size) && number(f[6], &record.mtimeSec) &&
                        number(f[7], &record.mtimeNsec) &&
                        (version1 || (number(f[8], &record.device) && number(f[9], &record.inode)));
        if (!ok || record.size < 0 || record.mtimeNsec < 0 || record.mtimeNsec > 999999999 ||
            !record.origin.startsWith('/') || !record.now.startsWith('/') ||
            (!record.info.isEmpty() && !record.info.startsWith('/')) || record.origin.contains('\0') ||
            record.now.contains('\0') || record.info.contains('\0')) {
            damaged();
            break;
        }
        if (tag == 'd') {
            contents.madeFolders.append(record);
            continue;
        }
        if (tag == 'p') {
            copying.insert(record.origin, contents.temporaries.size());
            contents.temporaries.append({record.origin, record.now, false});
            continue;
        }
        if (tag == 'm' || tag == 'M' || tag == 'c' || tag == 'C') {
            if (const auto known = copying.constFind(record.origin); known != copying.cend()) {
                contents.temporaries[*known].placed = true;
                copying.erase(known);
            }
        }
        if (tag == 'x') {
            if (const qsizetype i = lastIntent(record, false); i >= 0)
                struck[i] = true;
            continue;
        }
        if ((tag == 'M' || tag == 'C') && !version1) {
            if (const qsizetype i = lastIntent(record, true); i >= 0 && records[i].kind == record.kind) {
                records[i] = record;
                continue;
            }
        }
        records.append(record);
        struck.append(false);
    }
    QList<JournalRecord> kept;
    kept.reserve(records.size());
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (!struck[i])
            kept.append(records[i]);
    }
    records = std::move(kept);
    return contents;
}

QList<JournalRecord> readJournal(const QString &path)
{
    return readJournalContents(path).records;
}

QByteArray undoTemporariesFolder()
{
    return QFile::encodeName(configDirectory()) + "runs";
}

QList<QByteArray> abandonedUndoFiles()
{
    QList<QByteArray> found;
    for (const auto &[path, _] : abandonedFiles(undoTemporariesFolder(), "undo-"))
        found.append(path);
    return found;
}

UndoTemporaries::UndoTemporaries() = default;

UndoTemporaries::~UndoTemporaries()
{
    if (m_fd < 0)
        return;
    // Each copy is in place or removed by now.
    ::unlink(m_path.constData());
    ::close(m_fd);
}

void UndoTemporaries::note(const QByteArray &origin, const QByteArray &temporary)
{
    if (m_fd < 0 && !m_failed) {
        QString error;
        try {
            const QByteArray name = "undo-" + QByteArray::number(::getpid()) + '-' +
                                    QByteArray::number(QRandomGenerator::global()->generate(), 36);
            m_fd = makeLockedFile(
                undoTemporariesFolder(), QByteArray(header2),
                [&name](int attempt) -> QByteArray { return name + (attempt ? '-' + QByteArray::number(attempt) : QByteArray()) + ".journal"; },
                &m_path, &error);
        } catch (const VarnoError &) {
            m_fd = -1;
        }
        m_failed = m_fd < 0;
    }
    if (m_fd < 0)
        return;
    QByteArray line;
    appendLine(line, 'p', origin, temporary, {}, {});
    writeAll(m_fd, line.constData(), size_t(line.size()));
}

void writeJournal(const QString &path, const QList<JournalRecord> &records, const QByteArray &unread,
                  const QList<JournalRecord> &madeFolders)
{
    QByteArray data = header2;
    for (const JournalRecord &folder : madeFolders)
        data += recordLine(folder);
    for (const JournalRecord &record : records)
        data += recordLine(record);
    data += unread;
    writeFileAtomically(path, data);
}
