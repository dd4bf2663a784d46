#include "core/run/restored.h"

#include "core/store/configdir.h"
#include "core/decimal.h"
#include "core/errors.h"
#include "core/posixio.h"

#include <QFile>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype keptMarks = 4096;
// A line is at most ~100 bytes: past this the file is cut back to the newest keptMarks lines; a file
// far larger than that is no file this program wrote, and is not read.
constexpr qint64 compactAbove = 512 * 1024;
constexpr qint64 readAtMost = 4 * compactAbove;

// A mark's line, without its end: device, inode, size, modification and change times.
void appendMark(QByteArray &line, const struct stat &st)
{
    const auto number = [&line](auto value, char after) {
        appendDecimal(line, value);
        if (after)
            line += after;
    };
    number(quint64(st.st_dev), ' ');
    number(quint64(st.st_ino), ' ');
    number(qint64(st.st_size), ' ');
    number(qint64(st.st_mtim.tv_sec), '.');
    number(qint64(st.st_mtim.tv_nsec), ' ');
    number(qint64(st.st_ctim.tv_sec), '.');
    number(qint64(st.st_ctim.tv_nsec), 0);
}

QByteArray markOf(const struct stat &st)
{
    QByteArray mark;
    appendMark(mark, st);
    return mark;
}

bool writeWhole(int fd, const QByteArray &data)
{
    for (qsizetype done = 0; done < data.size();) {
        const ssize_t wrote = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += wrote;
    }
    return true;
}

QByteArray readWhole(int fd, qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < data.size()) {
        const ssize_t n = ::pread(fd, data.data() + got, size_t(data.size() - got), got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    data.truncate(got);
    return data;
}

// Opens the marks file for appending, locked against other undos: the one at the path now (a cut-back
// by another undo may have replaced the file while this one waited for the lock).
FileDescriptor openLocked(const QByteArray &path)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        FileDescriptor fd(::open(path.constData(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.isValid())
            return {};
        int locked;
        do {
            locked = ::flock(fd.get(), LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        struct stat held;
        struct stat there;
        if (locked != 0 || ::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode))
            return {};
        if (::lstat(path.constData(), &there) == 0 && there.st_dev == held.st_dev && there.st_ino == held.st_ino)
            return fd;
    }
    return {};
}

// Keeps the newest marks (read from the file's end: a file grown too large by other hands is cut back
// as well), written whole to a file beside that then takes the place of the old one.
void cutBack(const QByteArray &path, int fd, qint64 size)
{
    const qint64 from = size > compactAbove ? size - compactAbove : 0;
    QByteArray tail(size - from, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < tail.size()) {
        const ssize_t n = ::pread(fd, tail.data() + got, size_t(tail.size() - got), from + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        got += n;
    }
    QList<QByteArray> lines = tail.split('\n');
    if (from > 0)
        lines.removeFirst(); // begun before the part read
    lines.removeAll(QByteArray());
    if (lines.size() > keptMarks)
        lines.remove(0, lines.size() - keptMarks);
    const QByteArray temporary = path + ".new";
    FileDescriptor out(::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.isValid())
        return;
    const bool written = writeWhole(out.get(), lines.join('\n') + '\n') && ::fsync(out.get()) == 0;
    if (!written || ::rename(temporary.constData(), path.constData()) != 0)
        ::unlink(temporary.constData());
}

} // namespace

QString restoredMarksPath()
{
    try {
        return GetConfigDirectory(true, false) + QStringLiteral("restored");
    } catch (const VarnoError &) {
        return {};
    }
}

// Appends whole lines of marks (each with its end) to the marks file, locked against other undos, and
// cuts the file back once it has grown too large.
static void appendMarks(const QByteArray &lines)
{
    QString file;
    try {
        file = GetConfigDirectory(true, true) + QStringLiteral("restored");
    } catch (const VarnoError &) {
        return;
    }
    const QByteArray name = QFile::encodeName(file);
    const FileDescriptor fd = openLocked(name);
    if (!fd.isValid())
        return;
    // One write, appended: a reader sees whole lines, or at worst one torn last line that matches
    // nothing. A torn line left by an undo that died is ended first, so it spoils no mark.
    struct stat held;
    char last = '\n';
    if (::fstat(fd.get(), &held) != 0 || (held.st_size > 0 && ::pread(fd.get(), &last, 1, held.st_size - 1) != 1))
        return;
    if (!writeWhole(fd.get(), last == '\n' ? lines : '\n' + lines))
        return;
    if (::fstat(fd.get(), &held) == 0 && held.st_size > compactAbove)
        cutBack(name, fd.get(), held.st_size);
}

void noteRestored(const QByteArray &path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return;
    appendMarks(markOf(st) + '\n');
}

namespace {

std::int64_t monotonicNs()
{
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// How long a mark may wait for those gathered after it.
constexpr std::int64_t gatherNs = 20'000'000;

} // namespace

void RestoredNotes::note(const struct stat &st)
{
    const std::int64_t now = monotonicNs();
    if (m_pending.isEmpty())
        m_firstNs = now;
    appendMark(m_pending, st);
    m_pending += '\n';
    if (now - m_firstNs >= gatherNs)
        flush();
}

void RestoredNotes::flushIfDue()
{
    if (!m_pending.isEmpty() && monotonicNs() - m_firstNs >= gatherNs)
        flush();
}

void RestoredNotes::flush()
{
    if (m_pending.isEmpty())
        return;
    appendMarks(m_pending);
    m_pending.resize(0);
}

bool RestoredMarks::contains(const struct stat &st)
{
    const QString path = restoredMarksPath();
    struct stat file;
    const QByteArray name = QFile::encodeName(path);
    if (path.isEmpty() || ::stat(name.constData(), &file) != 0 || !S_ISREG(file.st_mode)) {
        m_marks.clear();
        m_size = -1;
        return false;
    }
    const std::int64_t mtimeNs = std::int64_t(file.st_mtim.tv_sec) * 1'000'000'000 + file.st_mtim.tv_nsec;
    if (path != m_path || std::uint64_t(file.st_dev) != m_device || std::uint64_t(file.st_ino) != m_inode ||
        std::int64_t(file.st_size) != m_size || mtimeNs != m_mtimeNs) {
        m_marks.clear();
        m_path = path;
        m_device = file.st_dev;
        m_inode = file.st_ino;
        m_size = file.st_size;
        m_mtimeNs = mtimeNs;
        FileDescriptor fd(::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.isValid() && file.st_size <= readAtMost) {
            // A line that is no mark matches nothing: no need to tell damage from a mark of another kind.
            for (const QByteArray &line : readWhole(fd.get(), file.st_size).split('\n'))
                if (!line.isEmpty())
                    m_marks.insert(line);
        }
    }
    return m_marks.contains(markOf(st));
}
