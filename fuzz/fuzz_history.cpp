// Fuzzes what the history reads besides the journals: the input is the content of history/index, then
// (after its first NUL byte) the marks file of the one run kept (<id>.undone). Whatever they hold, the
// listing never crashes and lists that run, read from its journal when the index does not match it; its
// items are the journal's three, never more of them marked than there are.

#include "core/run/history.h"
#include "core/run/journal.h"
#include "fuzzcheck.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

const QString id = QStringLiteral("20261219-104233");
char folderName[4096];

void removeFolder()
{
    QDir(QFile::decodeName(folderName)).removeRecursively();
}

// The configuration folder of its own, in memory where it can be, with the run's journal in it.
const QString &history()
{
    static const QString path = [] {
        QByteArray name = ::access("/dev/shm", W_OK) == 0 ? QByteArray("/dev/shm") : QByteArray("/tmp");
        name += "/fuzz_history.XXXXXX";
        if (name.size() >= qsizetype(sizeof folderName) || !::mkdtemp(name.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::memcpy(folderName, name.constData(), size_t(name.size()) + 1);
        std::atexit(removeFolder);
        qputenv("XDG_CONFIG_HOME", name);
        const QString folder = QFile::decodeName(name) + QStringLiteral("/Varno/history/");
        QDir().mkpath(folder);
        QFile journal(folder + id + QStringLiteral(".journal"));
        const QByteArray line = " 32768 5 1700000000 0 2049 7\n";
        if (!journal.open(QIODevice::WriteOnly) ||
            journal.write("varno-journal 3 batch 1797666153\nm /s/a /d/a -" + line + "m /s/b%20c /d/b%20c -" + line +
                          "t /s/t /h/Trash/files/t /h/Trash/info/t.trashinfo" + line) < 0) {
            std::perror("the journal");
            std::abort();
        }
        return folder;
    }();
    return path;
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype split = input.indexOf('\0');
    const QString folder = history();
    writeFile(folder + QStringLiteral("index"), split < 0 ? input : input.left(split));
    writeFile(folder + id + QStringLiteral(".undone"), split < 0 ? QByteArray() : input.mid(split + 1));

    const HistoryListing listing = listHistory();
    check(listing.runs.size() == 1 && listing.runs[0].id == id, "the run is not listed", input);
    check(listing.skipped.isEmpty(), "a file skipped", input);
    const HistoryEntry &run = listing.runs[0];
    check(run.counts.moved == 2 && run.counts.trashed == 1, "the run's counts are not the journal's", input);
    check(run.undoneItems >= 0 && run.undoneItems <= 3, "more items undone than there are", input);
    const RunItems items = readRunItems(id);
    check(items.found && items.items.size() == 3, "the run's items are not the journal's", input);
    int undone = 0;
    for (const HistoryItem &item : items.items)
        undone += item.undone;
    check(undone == run.undoneItems, "the listing and the items disagree on what is undone", input);
    return 0;
}
