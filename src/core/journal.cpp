#include "journal.h"

#include "configdir.h"
#include "decimal.h"
#include "posixio.h"
#include "saveutil.h"
#include "textbytes.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/file.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char header1[] = "varno-journal 1\n";
constexpr char header2[] = "varno-journal 2\n";

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray field(const QByteArray &path)
{
    return path.toPercentEncoding("/");
}

QByteArray recordLine(const JournalRecord &record)
{
    QByteArray line(1, record.kind == JournalRecord::Moved ? (record.completed ? 'M' : 'm')
                                                           : (record.completed ? 'T' : 't'));
    line += ' ' + field(record.origin) + ' ' + field(record.now) + ' ' + (record.info.isEmpty() ? "-" : field(record.info));
    line += ' ' + QByteArray::number(record.type) + ' ' + QByteArray::number(record.size) + ' ' +
            QByteArray::number(record.mtimeSec) + ' ' + QByteArray::number(record.mtimeNsec) + ' ' +
            QByteArray::number(record.device) + ' ' + QByteArray::number(record.inode) + '\n';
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

QByteArray runsFolder(const QString &lastRunPath)
{
    return QFile::encodeName(QFileInfo(lastRunPath).path()) + "/runs";
}

bool newer(const struct stat &a, const struct stat &b)
{
    return a.st_mtim.tv_sec != b.st_mtim.tv_sec ? a.st_mtim.tv_sec > b.st_mtim.tv_sec
                                                : a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

// The journals that runs which died left under runs/: regular files nobody holds locked.
QList<std::pair<QByteArray, struct stat>> abandonedJournals(const QByteArray &folder)
{
    QList<std::pair<QByteArray, struct stat>> found;
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return found;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!name.startsWith("run-") || !name.endsWith(".journal"))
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
bool number(const QByteArray &text, T *value)
{
    const std::optional<T> parsed = parseDecimal<T>(QByteArrayView(text));
    if (parsed)
        *value = *parsed;
    return parsed.has_value();
}

} // namespace

bool journalIdentity(const QByteArray &path, JournalRecord *record)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return false;
    record->type = st.st_mode & S_IFMT;
    record->size = S_ISDIR(st.st_mode) ? 0 : st.st_size;
    record->mtimeSec = st.st_mtim.tv_sec;
    record->mtimeNsec = st.st_mtim.tv_nsec;
    record->device = st.st_dev;
    record->inode = st.st_ino;
    return true;
}

RunJournal::RunJournal(const QString &lastRunPath)
    : m_lastRunPath(lastRunPath)
{}

RunJournal::~RunJournal()
{
    finish();
}

void RunJournal::intendMove(const QByteArray &origin, const QByteArray &target)
{
    JournalRecord record;
    record.origin = origin;
    record.now = target;
    record.completed = false;
    append(record, 'm');
}

void RunJournal::intendTrash(const QByteArray &origin, const QByteArray &trashed, const QByteArray &info)
{
    JournalRecord record;
    record.kind = JournalRecord::Trashed;
    record.origin = origin;
    record.now = trashed;
    record.info = info;
    record.completed = false;
    append(record, 't');
}

void RunJournal::recordMove(const QByteArray &origin, const QByteArray &target)
{
    JournalRecord record;
    record.origin = origin;
    record.now = target;
    append(record, 'M');
}

void RunJournal::strikeOut(const QByteArray &origin)
{
    JournalRecord record;
    record.origin = origin;
    record.now = origin;
    append(record, 'x');
}

bool RunJournal::open()
{
    if (m_fd >= 0)
        return true;
    if (m_finished || !m_error.isEmpty())
        return false;
    if (makeRunFile())
        return true;
    // Without a journal of its own this run cannot be undone; the last run's journal must not stay
    // behind for Undo either, which would then put back an older run's files.
    if (::unlink(QFile::encodeName(m_lastRunPath).constData()) != 0 && errno != ENOENT) {
        const QString why = systemText(errno);
        m_error +=
            QCoreApplication::translate("Varno", "; the journal of the run before could not be removed: %1").arg(why);
    }
    return false;
}

bool RunJournal::makeRunFile()
{
    const QByteArray folder = runsFolder(m_lastRunPath);
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
        m_error = systemText(errno);
        return false;
    }
    FileDescriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.isValid()) {
        m_error = systemText(errno);
        return false;
    }
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        const QByteArray name = "run-" + QByteArray::number(::getpid()) + '-' +
                                QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".journal";
        const int fd = ::openat(dir.get(), name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC,
                                0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            m_error = systemText(errno);
            return false;
        }
        m_fd = fd;
        m_runPath = folder + '/' + name;
    }
    if (m_fd < 0) {
        m_error = systemText(EEXIST);
        return false;
    }
    // Held until the run ends: Undo never takes the journal of a run still going on.
    ::flock(m_fd, LOCK_EX | LOCK_NB);
    if (const int error = writeAll(m_fd, header2, sizeof header2 - 1))
        m_error = systemText(error);
    char *here = ::getcwd(nullptr, 0);
    m_cwd = here ? QByteArray(here) : QByteArray();
    std::free(here);
    return true;
}

// A line of the journal this program writes, or a strike-out ('x').
void RunJournal::append(JournalRecord record, char tag)
{
    if (!open())
        return;
    // Paths as the operation took them, made absolute against the current folder (which a later
    // undo may not share); links are not resolved.
    for (QByteArray *path : {&record.origin, &record.now, &record.info}) {
        if (!path->isEmpty() && !path->startsWith('/') && !m_cwd.isEmpty())
            *path = joined(m_cwd, *path);
    }
    if (tag == 'm' || tag == 't')
        journalIdentity(record.origin, &record); // as it is before the operation, which a rename keeps
    else if (tag != 'x')
        journalIdentity(record.now, &record);
    QByteArray line = recordLine(record);
    line[0] = tag;
    m_standing += tag == 'x' ? -1 : tag == 'M' ? 0 : 1;
    // One write per line: the kernel has it at once, whatever becomes of the program.
    if (const int error = writeAll(m_fd, line.constData(), size_t(line.size())))
        m_error = systemText(error);
}

void RunJournal::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_fd < 0)
        return;
    const QByteArray lastRun = QFile::encodeName(m_lastRunPath);
    struct stat mine = {};
    ::fstat(m_fd, &mine);
    if (m_standing <= 0 && m_error.isEmpty()) {
        ::unlink(m_runPath.constData());
    } else if (::rename(m_runPath.constData(), lastRun.constData()) != 0) {
        // It stays under runs/, where Undo finds it all the same: newer than the last run's.
        const QString why = systemText(errno);
        m_error = QCoreApplication::translate("Varno", "%1 cannot be replaced: %2").arg(m_lastRunPath, why);
    } else {
        // Journals that runs before this one left behind: older than the last run, never to be undone.
        for (const auto &[path, st] : abandonedJournals(runsFolder(m_lastRunPath))) {
            if (!newer(st, mine))
                ::unlink(path.constData());
        }
    }
    ::close(m_fd);
    m_fd = -1;
}

QString journalPath()
{
    return configDirectory() + QStringLiteral("lastrun.journal");
}

QString lastRunJournal()
{
    const QString last = journalPath();
    QByteArray best;
    struct stat bestStat = {};
    if (FileDescriptor fd = openRegular(QFile::encodeName(last), &bestStat); fd.isValid())
        best = QFile::encodeName(last);
    for (const auto &[path, st] : abandonedJournals(runsFolder(last))) {
        if (best.isEmpty() || newer(st, bestStat)) {
            best = path;
            bestStat = st;
        }
    }
    return QFile::decodeName(best);
}

bool journalExists()
{
    return !lastRunJournal().isEmpty();
}

QList<JournalRecord> readJournal(const QString &path)
{
    QList<JournalRecord> records;
    struct stat st;
    FileDescriptor fd = openRegular(QFile::encodeName(path), &st);
    if (!fd.isValid() || st.st_size > maxJournalSize)
        return records;
    QFile file;
    if (!file.open(fd.get(), QIODevice::ReadOnly))
        return records;
    const QByteArray data = file.read(qint64(st.st_size)); // no more than it held when looked at
    const bool version1 = data.startsWith(header1);
    if (!version1 && !data.startsWith(header2))
        return records;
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
    QList<QByteArray> lines = data.mid(qsizetype(sizeof header2 - 1)).split('\n');
    lines.removeLast(); // only a line with its end is whole: what follows the last one was cut short
    for (const QByteArray &line : std::as_const(lines)) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() != (version1 ? 8 : 10) || f[0].size() != 1)
            break; // a line cut short by a crash ends the journal
        const char tag = f[0][0];
        if (tag != 'M' && tag != 'T' && (version1 || (tag != 'm' && tag != 't' && tag != 'x')))
            break;
        JournalRecord record;
        record.kind = tag == 'T' || tag == 't' ? JournalRecord::Trashed : JournalRecord::Moved;
        record.completed = tag == 'M' || tag == 'T';
        record.origin = QByteArray::fromPercentEncoding(f[1]);
        record.now = QByteArray::fromPercentEncoding(f[2]);
        record.info = f[3] == "-" ? QByteArray() : QByteArray::fromPercentEncoding(f[3]);
        const bool ok = number(f[4], &record.type) && number(f[5], &record.size) && number(f[6], &record.mtimeSec) &&
                        number(f[7], &record.mtimeNsec) &&
                        (version1 || (number(f[8], &record.device) && number(f[9], &record.inode)));
        if (!ok || record.size < 0 || record.mtimeNsec < 0 || record.mtimeNsec > 999999999 ||
            !record.origin.startsWith('/') || !record.now.startsWith('/') ||
            (!record.info.isEmpty() && !record.info.startsWith('/')) || record.origin.contains('\0') ||
            record.now.contains('\0') || record.info.contains('\0'))
            break;
        if (tag == 'x') {
            if (const qsizetype i = lastIntent(record, false); i >= 0)
                struck[i] = true;
            continue;
        }
        if (tag == 'M' && !version1) {
            if (const qsizetype i = lastIntent(record, true); i >= 0 && records[i].kind == JournalRecord::Moved) {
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
    return kept;
}

void writeJournal(const QString &path, const QList<JournalRecord> &records)
{
    QByteArray data = header2;
    for (const JournalRecord &record : records)
        data += recordLine(record);
    writeFileAtomically(path, data);
}
