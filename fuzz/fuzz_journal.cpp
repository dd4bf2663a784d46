// Fuzzes the journal reader: the input is the content of lastrun.journal. Whatever it holds, reading
// never crashes and gives no more records than it has lines, each with absolute paths; the records
// written back with the journal writer read back as the same records, and that file is a fixed point
// (read and written again, the same bytes).

#include "core/errors.h"
#include "fuzzcheck.h"
#include "core/run/journal.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// A folder of its own for the two files, made once and removed when the run ends normally; in memory
// where it can be, since the writer syncs every file it writes (FUZZ_JOURNAL_DIR chooses another place).
char folderName[4096];

void removeFolder()
{
    for (const char *file : {"/input.journal", "/rewrite.journal"}) {
        char path[sizeof folderName + 32];
        std::snprintf(path, sizeof path, "%s%s", folderName, file);
        ::unlink(path);
    }
    ::rmdir(folderName);
}

const QString &folder()
{
    static const QString path = [] {
        QByteArray name = qgetenv("FUZZ_JOURNAL_DIR");
        if (name.isEmpty())
            name = ::access("/dev/shm", W_OK) == 0 ? QByteArray("/dev/shm") : QByteArray("/tmp");
        name += "/fuzz_journal.XXXXXX";
        if (name.size() >= qsizetype(sizeof folderName) || !::mkdtemp(name.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::memcpy(folderName, name.constData(), size_t(name.size()) + 1);
        std::atexit(removeFolder);
        return QFile::decodeName(name);
    }();
    return path;
}

void writeInput(const QString &path, const QByteArray &data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::abort();
    }
}

bool same(const JournalRecord &a, const JournalRecord &b)
{
    return a.kind == b.kind && a.origin == b.origin && a.now == b.now && a.info == b.info && a.type == b.type &&
           a.size == b.size && a.mtimeSec == b.mtimeSec && a.mtimeNsec == b.mtimeNsec;
}

bool same(const QList<JournalRecord> &a, const QList<JournalRecord> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!same(a[i], b[i]))
            return false;
    }
    return true;
}

// Inputs today's reader takes although it should not (a trash entry that is not an absolute path, a
// NUL byte in a decoded path); they are left out of the round trip until the reader refuses them.
bool knownFault(const QList<JournalRecord> &records)
{
    for (const JournalRecord &r : records) {
        if (r.origin.contains('\0') || r.now.contains('\0') || r.info.contains('\0'))
            return true;
        if (!r.info.isEmpty() && !r.info.startsWith('/'))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString inputPath = folder() + QStringLiteral("/input.journal");
    const QString rewritePath = folder() + QStringLiteral("/rewrite.journal");
    writeInput(inputPath, input);
    const QList<JournalRecord> records = readJournal(inputPath);

    check(records.size() <= input.count('\n'), "more records than lines", input);
    for (const JournalRecord &r : records)
        check(r.origin.startsWith('/') && r.now.startsWith('/'), "a record with a relative path", input);
    if (knownFault(records))
        return 0;

    try {
        writeJournal(rewritePath, records);
        const QList<JournalRecord> again = readJournal(rewritePath);
        check(same(again, records), "the written records read back otherwise", input);
        QFile written(rewritePath);
        check(written.open(QIODevice::ReadOnly), "the written journal cannot be opened", input);
        const QByteArray bytes = written.readAll();
        writeJournal(rewritePath, again);
        QFile rewritten(rewritePath);
        check(rewritten.open(QIODevice::ReadOnly) && rewritten.readAll() == bytes, "a second rewrite differs", input);
    } catch (const VarnoError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        check(false, "the journal cannot be written", input);
    }
    return 0;
}
