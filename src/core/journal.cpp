#include "journal.h"

#include "configdir.h"
#include "posixio.h"
#include "saveutil.h"
#include "textbytes.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char header[] = "varno-journal 1\n";

// A path as the operation took it, made absolute against the current folder (which a later undo may
// not share); links are not resolved.
QByteArray absolute(const QByteArray &path)
{
    if (path.startsWith('/'))
        return path;
    char *here = ::getcwd(nullptr, 0);
    QByteArray result = here ? joined(QByteArray(here), path) : path;
    std::free(here);
    return result;
}

QByteArray field(const QByteArray &path)
{
    return path.toPercentEncoding("/");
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
    return true;
}

namespace {

QByteArray recordLine(const JournalRecord &record)
{
    QByteArray line = record.kind == JournalRecord::Moved ? "M " : "T ";
    line += field(record.origin) + ' ' + field(record.now) + ' ' + (record.info.isEmpty() ? "-" : field(record.info));
    line += ' ' + QByteArray::number(record.type) + ' ' + QByteArray::number(record.size) + ' ' +
            QByteArray::number(record.mtimeSec) + ' ' + QByteArray::number(record.mtimeNsec) + '\n';
    return line;
}

} // namespace

RunJournal::RunJournal(const QString &path)
    : m_path(path)
{}

RunJournal::~RunJournal()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void RunJournal::recordMove(const QByteArray &origin, const QByteArray &target)
{
    JournalRecord record;
    record.kind = JournalRecord::Moved;
    record.origin = origin;
    record.now = target;
    append(record);
}

void RunJournal::recordTrash(const QByteArray &origin, const QByteArray &trashed, const QByteArray &info)
{
    JournalRecord record;
    record.kind = JournalRecord::Trashed;
    record.origin = origin;
    record.now = trashed;
    record.info = info;
    append(record);
}

void RunJournal::append(JournalRecord record)
{
    record.origin = absolute(record.origin);
    record.now = absolute(record.now);
    if (!record.info.isEmpty())
        record.info = absolute(record.info);
    journalIdentity(record.now, &record);
    if (m_fd < 0) {
        const QByteArray path = QFile::encodeName(m_path);
        m_fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        if (const int error = writeAll(m_fd, header, sizeof header - 1))
            m_error = QString::fromLocal8Bit(std::strerror(error));
    }
    const QByteArray line = recordLine(record);
    // One write per line: the kernel has it at once, whatever becomes of the program.
    if (const int error = writeAll(m_fd, line.constData(), size_t(line.size())))
        m_error = QString::fromLocal8Bit(std::strerror(error));
}

QString journalPath()
{
    return configDirectory() + QStringLiteral("lastrun.journal");
}

bool journalExists()
{
    return QFile::exists(journalPath());
}

QList<JournalRecord> readJournal(const QString &path)
{
    QList<JournalRecord> records;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return records;
    const QByteArray data = file.readAll();
    if (!data.startsWith(header))
        return records;
    for (const QByteArray &line : data.mid(qsizetype(sizeof header - 1)).split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() != 8 || (f[0] != "M" && f[0] != "T"))
            break; // a line cut short by a crash ends the journal
        JournalRecord record;
        record.kind = f[0] == "M" ? JournalRecord::Moved : JournalRecord::Trashed;
        record.origin = QByteArray::fromPercentEncoding(f[1]);
        record.now = QByteArray::fromPercentEncoding(f[2]);
        record.info = f[3] == "-" ? QByteArray() : QByteArray::fromPercentEncoding(f[3]);
        bool ok[4] = {};
        record.type = f[4].toUInt(&ok[0]);
        record.size = f[5].toLongLong(&ok[1]);
        record.mtimeSec = f[6].toLongLong(&ok[2]);
        record.mtimeNsec = f[7].toLongLong(&ok[3]);
        if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || !record.origin.startsWith('/') || !record.now.startsWith('/'))
            break;
        records.append(record);
    }
    return records;
}

void writeJournal(const QString &path, const QList<JournalRecord> &records)
{
    QByteArray data = header;
    for (const JournalRecord &record : records)
        data += recordLine(record);
    writeFileAtomically(path, data);
}
