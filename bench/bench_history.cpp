// The history of runs, measured end to end as a user meets it (whole `varno` processes, their start
// included, output to /dev/null), over 1,000 kept runs of 100 items each, each case side by side with
// its peer in one run, the pairs alternating:
//
//   list   `varno --history` with its index fresh (target: under 100 ms) and with the index gone (read
//          again from every journal), beside `varno --version` (the process start alone).
//   where  `varno --where NAME` (a name one run took, and that a later run moved on) and `--where PATH`
//          (target: under 200 ms), beside `grep -rlF NAME` over the history folder (every journal read).
//   end    a `varno --batch` run of 100 fresh files with 1,000 runs kept (MaxRuns=1000, so that its end
//          removes the oldest), against the same run with no history kept before it (target: at most
//          1.1x, a run's end removing old runs without a noticeable cost).
//
//   bench_history [--reps=N] [--disk=FOLDER] [--runs=N] [--items=N] [--cases=list,where,end]
//
// The kept runs are journals written here in the journal's own format, their start times spread over
// the last 29 days (so that none is due for removal by age); one in ten of the items a run filed is
// moved on by the run after it.

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "figures.h"
#include "processes.h"

#include <cstdio>
#include <string>

namespace {

QByteArray idOf(qint64 started)
{
    return QDateTime::fromSecsSinceEpoch(started).toString(QStringLiteral("yyyyMMdd-HHmmss")).toLatin1();
}

QByteArray downloaded(int run, int item)
{
    return "/home/user/Downloads/report-" + QByteArray::number(run) + '-' + QByteArray::number(item) + ".pdf";
}

QByteArray filed(int run, int item)
{
    return "/home/user/Documents/PDF/" + QByteArray::number(run % 10) + "/report-" + QByteArray::number(run) + '-' +
           QByteArray::number(item) + ".pdf";
}

// One intent line as a run writes it: a rename keeps the item's look, so nothing follows it.
void appendMove(QByteArray &journal, const QByteArray &from, const QByteArray &to, int inode)
{
    journal += "m " + from + ' ' + to + " - 32768 48213 1765000000 0 2049 " + QByteArray::number(inode) + '\n';
}

// `runs` journals of `items` moves each in the history folder of `configHome`; returns the ids, oldest
// first.
QList<QByteArray> makeHistory(const QString &configHome, int runs, int items)
{
    const QString folder = configHome + QStringLiteral("/Varno/history");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 span = 29 * 86400;
    QList<QByteArray> ids;
    for (int r = 0; r < runs; ++r) {
        const qint64 started = now - span + span * r / runs;
        QByteArray journal = "varno-journal 3 " + QByteArray(r % 3 == 0 ? "watch" : "batch") + ' ' +
                             QByteArray::number(started) + '\n';
        for (int i = 0; i < items; ++i) {
            // Every tenth line takes on an item the run before filed (its next one) to another folder.
            if (i % 10 == 0 && r > 0)
                appendMove(journal, filed(r - 1, i + 1), "/home/user/Archive/report-" + QByteArray::number(r - 1) +
                                                             '-' + QByteArray::number(i + 1) + ".pdf",
                           (r - 1) * items + i + 1);
            else
                appendMove(journal, downloaded(r, i), filed(r, i), r * items + i);
        }
        ids.append(idOf(started));
        writeFile(QFile::encodeName(folder) + '/' + ids.last() + ".journal", journal);
    }
    return ids;
}

void checkStatus(int status, const char *what, int expected = 0)
{
    if (status != expected)
        fail(std::string(what) + " said " + std::to_string(status));
}

void list(const QByteArray &varno, const QString &home, int runs, int items, int reps)
{
    std::printf("list: varno --history over %d runs of %d items\n", runs, items);
    makeHistory(home, runs, items);
    const QString index = home + QStringLiteral("/Varno/history/index");
    const QByteArray out = QFile::encodeName(home) + "/history.out";
    int status = 0;
    timed({varno, "--history"}, &status, out.constData()); // makes the index
    checkStatus(status, "varno --history");
    QFile listed(QFile::decodeName(out));
    listed.open(QIODevice::ReadOnly);
    if (listed.readAll().count('\n') != runs)
        fail("varno --history did not list every run");
    Figures start, fresh, rebuilt;
    for (int rep = 0; rep < reps; ++rep) {
        start.ms.push_back(timed({varno, "--version"}, &status));
        fresh.ms.push_back(timed({varno, "--history"}, &status));
        checkStatus(status, "varno --history");
        QFile::remove(index);
        rebuilt.ms.push_back(timed({varno, "--history"}, &status));
        checkStatus(status, "varno --history");
    }
    print("varno --version (the start alone)", start);
    print("varno --history, index fresh (target < 100 ms)", fresh);
    print("varno --history, index gone", rebuilt);
}

void where(const QByteArray &varno, const QString &home, int runs, int items, int reps)
{
    std::printf("where: varno --where over %d runs of %d items\n", runs, items);
    makeHistory(home, runs, items);
    int status = 0;
    timed({varno, "--history"}, &status); // the index, as after any run
    // An item a middle run filed and the run after it moved on.
    const int r = runs / 2;
    const QByteArray name = "report-" + QByteArray::number(r) + "-21.pdf";
    const QByteArray path = downloaded(r, 21);
    const QByteArray folder = QFile::encodeName(home) + "/Varno/history";
    const QByteArray out = QFile::encodeName(home) + "/where.out";
    timed({varno, "--where", name}, &status, out.constData());
    checkStatus(status, "varno --where NAME");
    QFile found(QFile::decodeName(out));
    found.open(QIODevice::ReadOnly);
    if (!found.readAll().contains("/home/user/Archive/" + name))
        fail("varno --where did not follow the item to where the later run put it");
    Figures byName, byPath, grep;
    for (int rep = 0; rep < reps; ++rep) {
        byName.ms.push_back(timed({varno, "--where", name}, &status));
        checkStatus(status, "varno --where NAME");
        byPath.ms.push_back(timed({varno, "--where", path}, &status));
        checkStatus(status, "varno --where PATH");
        grep.ms.push_back(timed({"grep", "-rlF", name, folder}, &status));
    }
    print("varno --where NAME (target < 200 ms)", byName);
    print("varno --where PATH (target < 200 ms)", byPath);
    print("grep -rlF NAME over the history folder", grep);
}

void runEnd(const QByteArray &varno, const QString &disk, const QString &home, int runs, int items, int reps)
{
    std::printf("end: varno --batch of %d files, with %d runs kept and with none\n", items, runs);
    QTemporaryDir dir(disk + QStringLiteral("/bench_history-XXXXXX"));
    const QByteArray root = QFile::encodeName(dir.path());
    writeRules(home, "1;*.dat;" + root + "/to;F;\r\n");
    writeFile(QFile::encodeName(home) + "/Varno/varno.ini", "[History]\nMaxRuns=" + QByteArray::number(runs) + '\n');
    const auto makeFiles = [&] {
        QDir(QFile::decodeName(root + "/to")).removeRecursively();
        QDir().mkpath(QFile::decodeName(root + "/src"));
        std::vector<QByteArray> args{varno, "--batch", "--"};
        for (int i = 0; i < items; ++i) {
            args.push_back(root + "/src/file" + QByteArray::number(i) + ".dat");
            writeFile(args.back(), QByteArray(100, 'c'));
        }
        return args;
    };
    Figures kept, none;
    for (int rep = 0; rep < reps; ++rep) {
        for (int side = 0; side < 2; ++side) {
            if (side == 0)
                makeHistory(home, runs, 0 + items); // full: this run's end removes the oldest
            else
                QDir(home + QStringLiteral("/Varno/history")).removeRecursively();
            const std::vector<QByteArray> args = makeFiles();
            int status = 0;
            timed({varno, "--history"}, &status); // the index as the run before left it
            const double ms = timed(args, &status);
            checkStatus(status, "varno --batch");
            (side == 0 ? kept : none).ms.push_back(ms);
        }
    }
    print("varno --batch, 1,000 runs kept (the oldest removed)", kept, items);
    print("varno --batch, no history before it", none, items);
    ratio(kept, none, 1.1);
}

} // namespace

int main(int argc, char **argv)
{
    benchName = "bench_history";
    int reps = 9, runs = 1000, items = 100;
    QString disk = QDir::tempPath();
    QByteArray cases = "list,where,end";
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg.startsWith("--reps="))
            reps = arg.mid(7).toInt();
        else if (arg.startsWith("--disk="))
            disk = QFile::decodeName(arg.mid(7));
        else if (arg.startsWith("--runs="))
            runs = arg.mid(7).toInt();
        else if (arg.startsWith("--items="))
            items = arg.mid(8).toInt();
        else if (arg.startsWith("--cases="))
            cases = arg.mid(8);
        else
            fail("unknown argument " + arg.toStdString());
    }
    const QByteArray varno = VARNO_BINARY;
    QTemporaryDir config(disk + QStringLiteral("/bench_history-config-XXXXXX"));
    const QString home = config.path();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home));
    if (cases.contains("list"))
        list(varno, home, runs, items, reps);
    if (cases.contains("where"))
        where(varno, home, runs, items, reps);
    if (cases.contains("end"))
        runEnd(varno, disk, home, runs, items, reps);
    return 0;
}
