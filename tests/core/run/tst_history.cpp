// The history of runs: every run kept under its id with its front end and time, listed from an index that
// is only ever a cache, undone one run at a time (also after later runs, never twice), old runs pruned,
// and a file followed through the runs that moved it.
#include "core/paths.h"
#include "core/run/history.h"
#include "core/run/journal.h"
#include "core/run/undo.h"
#include "core/store/inifile.h"

#include <QDateTime>
#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "testfiles.h"

#include <fcntl.h>
#include <memory>
#include <vector>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using TestFiles::readAll;
using TestFiles::writeAll;

namespace {

class Undone final : public UndoFrontEnd
{
public:
    void recordFinished(const JournalRecord &record, const UndoResult &result) override
    {
        results.append({record, result});
    }
    QList<std::pair<JournalRecord, UndoResult>> results;
};

// The listing as the tests compare it: "id counts undone/total", newest first.
QStringList shown(const HistoryListing &listing)
{
    QStringList lines;
    for (const HistoryEntry &e : listing.runs)
        lines.append(e.id + QLatin1Char(' ') + QString::fromLatin1(countsText(e.counts)) +
                     QStringLiteral(" %1/%2").arg(e.undoneItems).arg(e.counts.total()) +
                     (e.damaged ? QStringLiteral(" damaged") : QString()) +
                     (e.running ? QStringLiteral(" running") : QString()));
    return lines;
}

} // namespace

class TestHistory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void idsFrontEndsAndTimes();
    void countsAndStates();
    void undoOfAnOlderRun();
    void neverPutBackTwice();
    void runningAndKilledRuns();
    void killedUndoFinished_data();
    void killedUndoFinished();
    void oldJournalTakenIn_data();
    void oldJournalTakenIn();
    void badFilesAmongRuns_data();
    void badFilesAmongRuns();
    void indexIsOnlyACache_data();
    void indexIsOnlyACache();
    void pruning_data();
    void pruning();
    void indexStaysSmall();
    void limits_data();
    void limits();
    void whereIs_data();
    void whereIs();
    void unwritableHistory();

private:
    QByteArray dir() const { return QFile::encodeName(m_dir->path()); }
    QString config() const { return m_dir->path() + QStringLiteral("/config/Varno/"); }
    QString history() const { return config() + QStringLiteral("history/"); }
    void put(const QByteArray &relative, const QByteArray &content = "x")
    {
        const QString path = QFile::decodeName(dir() + '/' + relative);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        writeAll(path, content);
    }
    // A run of `frontEnd` that moves each item from the first path to the second (relative to the test's
    // folder), as the engine does: its intent written down first. Returns its id.
    QString run(const QList<std::pair<QByteArray, QByteArray>> &moves, RunFrontEnd frontEnd = RunFrontEnd::Batch)
    {
        RunJournal journal(frontEnd);
        for (const auto &[from, to] : moves) {
            const QByteArray origin = dir() + '/' + from;
            const QByteArray target = dir() + '/' + to;
            QDir().mkpath(QFile::decodeName(parentOf(target)));
            journal.intendMove(origin, target);
            if (::rename(origin.constData(), target.constData()) != 0)
                journal.strikeOut(origin);
        }
        journal.finish();
        return journal.id();
    }
    // A run that sends `relative` into the test's own trash.
    QString trash(const QByteArray &relative)
    {
        const QByteArray name = nameOf(relative);
        const QByteArray files = dir() + "/Trash/files/";
        const QByteArray info = dir() + "/Trash/info/";
        QDir().mkpath(QFile::decodeName(files));
        QDir().mkpath(QFile::decodeName(info));
        writeAll(QFile::decodeName(info + name + ".trashinfo"), "[Trash Info]\n");
        RunJournal journal(RunFrontEnd::Window);
        journal.intendTrash(dir() + '/' + relative, files + name, info + name + ".trashinfo");
        ::rename((dir() + '/' + relative).constData(), (files + name).constData());
        journal.finish();
        return journal.id();
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestHistory::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->path() + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir->path() + QStringLiteral("/data")));
    QVERIFY(QDir().mkpath(config()));
}

void TestHistory::cleanup()
{
    m_dir.reset();
}

void TestHistory::idsFrontEndsAndTimes()
{
    // Three runs begun in one second: three ids, the later two "-2" and "-3", each with its own front end
    // and time, in its journal's header as well.
    std::vector<std::unique_ptr<RunJournal>> runs;
    qint64 began = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
        runs.clear();
        began = QDateTime::currentSecsSinceEpoch();
        for (const RunFrontEnd frontEnd : {RunFrontEnd::Window, RunFrontEnd::Batch, RunFrontEnd::Watch})
            runs.push_back(std::make_unique<RunJournal>(frontEnd));
        if (QDateTime::currentSecsSinceEpoch() == began)
            break;
    }
    for (int i = 0; i < 3; ++i) {
        put("src/" + QByteArray::number(i));
        runs[i]->intendMove(dir() + "/src/" + QByteArray::number(i), dir() + "/dst/" + QByteArray::number(i));
    }
    const QString base = QDateTime::fromSecsSinceEpoch(began).toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QCOMPARE(runs[0]->id(), base);
    QCOMPARE(runs[1]->id(), base + QStringLiteral("-2"));
    QCOMPARE(runs[2]->id(), base + QStringLiteral("-3"));
    QVERIFY(readAll(runJournalPath(runs[1]->id())).startsWith("varno-journal 3 batch " + QByteArray::number(began) + "\nm "));
    const QList<RunFrontEnd> expected{RunFrontEnd::Watch, RunFrontEnd::Batch, RunFrontEnd::Window};
    for (int pass = 0; pass < 2; ++pass) {
        // Running, then ended: listed newest first either way, running while its journal is held.
        const HistoryListing listing = listHistory();
        QCOMPARE(listing.runs.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(listing.runs[i].id, runs[2 - i]->id());
            QCOMPARE(listing.runs[i].frontEnd, expected[i]);
            QCOMPARE(listing.runs[i].started.toSecsSinceEpoch(), began);
            QCOMPARE(listing.runs[i].running, pass == 0);
            QCOMPARE(listing.runs[i].counts.moved, 1);
        }
        for (const auto &journal : runs)
            journal->finish();
    }
    // The journal is where it was made, never renamed; nothing of the older version's is made.
    QVERIFY(QFile::exists(history() + base + QStringLiteral(".journal")));
    QVERIFY(!QFile::exists(journalPath()));
}

void TestHistory::countsAndStates()
{
    put("src/a");
    put("src/b");
    put("src/c");
    const QString id = run({{"src/a", "dst/a"}, {"src/b", "dst/b"}});
    trash("src/c");
    HistoryListing listing = listHistory();
    QCOMPARE(listing.runs.size(), 2);
    QCOMPARE(countsText(listing.runs[1].counts), QByteArray("2 moved"));
    QCOMPARE(countsText(listing.runs[0].counts), QByteArray("1 trashed"));
    QCOMPARE(listing.runs[0].frontEnd, RunFrontEnd::Window);

    // Something new where b was: a comes back, b stays; the run is partly undone.
    put("src/b", "new b");
    Undone undone;
    UndoSummary summary = undoRun(id, &undone, nullptr);
    QCOMPARE(summary.runId, id);
    QCOMPARE(summary.restored, 1);
    QCOMPARE(summary.problems.size(), 1);
    QVERIFY(!summary.allRestored());
    std::optional<HistoryEntry> entry = findRun(id);
    QVERIFY(entry);
    QCOMPARE(entry->undoneItems, 1);
    QCOMPARE(entry->state(), HistoryEntry::PartlyUndone);
    // The newest run not yet undone is the trash run; once it is undone, this one.
    QCOMPARE(newestUndoableRun(), listing.runs[0].id);
    QVERIFY(undoRun({}, &undone, nullptr).allRestored());
    QCOMPARE(readAll(QFile::decodeName(dir() + "/src/c")), QByteArray("x"));
    QCOMPARE(findRun(listing.runs[0].id)->state(), HistoryEntry::Undone);
    QCOMPARE(newestUndoableRun(), id);

    QVERIFY(QFile::remove(QFile::decodeName(dir() + "/src/b")));
    summary = undoRun({}, &undone, nullptr);
    QVERIFY(summary.allRestored());
    QCOMPARE(summary.restored, 1); // b alone: a was back already
    QCOMPARE(findRun(id)->state(), HistoryEntry::Undone);
    QVERIFY(newestUndoableRun().isEmpty());
    QVERIFY(!undoRun({}, &undone, nullptr).hadJournal); // no run to undo

    // Its items, listed: each marked as put back; an undo that lists them says so.
    const RunItems items = readRunItems(id);
    QVERIFY(items.found);
    QCOMPARE(items.items.size(), 2);
    QVERIFY(items.items[0].undone && items.items[1].undone);
    Undone listed;
    UndoOptions options;
    options.dryRun = true;
    options.listUndone = true;
    undoRun(id, &listed, nullptr, options);
    QCOMPARE(listed.results.size(), 2);
    QCOMPARE(listed.results[0].second.outcome, UndoResult::AlreadyRestored);
    QCOMPARE(listed.results[0].second.restoredTo, dir() + "/src/b"); // newest first

    // An id that names no run, and one that would lead out of the history.
    for (const QString &unknown : {QStringLiteral("20000101-000000"), QStringLiteral("../lastrun")}) {
        summary = undoRun(unknown, &undone, nullptr);
        QVERIFY(summary.noSuchRun);
        QVERIFY(!summary.hadJournal);
        QVERIFY(!readRunItems(unknown).found);
        QVERIFY(!findRun(unknown));
    }
}

void TestHistory::undoOfAnOlderRun()
{
    // Run A moves three items; run B moves one of them on. Undoing A alone puts back the two that are
    // where A left them, and leaves the third where B put it, naming B.
    put("src/a", "a");
    put("src/b", "b");
    put("src/c", "c");
    const QString a = run({{"src/a", "one/a"}, {"src/b", "one/b"}, {"src/c", "one/c"}});
    const QString b = run({{"one/b", "two/b"}});
    QVERIFY(a != b);
    QCOMPARE(movedOnAfter(a, dir() + "/one/b")->runId, b);
    QVERIFY(!movedOnAfter(b, dir() + "/one/b"));
    QVERIFY(!movedOnAfter(a, dir() + "/one/a"));

    for (const bool dryRun : {true, false}) {
        Undone undone;
        UndoOptions options;
        options.dryRun = dryRun;
        const UndoSummary summary = undoRun(a, &undone, nullptr, options);
        QCOMPARE(undone.results.size(), 3);
        QCOMPARE(undone.results[1].first.origin, dir() + "/src/b");
        QCOMPARE(undone.results[1].second.outcome, UndoResult::NotRestored);
        QCOMPARE(undone.results[1].second.movedOnBy, b);
        QCOMPARE(undone.results[1].second.error,
                 QStringLiteral("\"%1/one/b\" was moved on by run %2; it was left where it is").arg(m_dir->path(), b));
        QCOMPARE(summary.problems.size(), 1);
        QVERIFY(!summary.allRestored());
        QCOMPARE(summary.restored, 2);
        QCOMPARE(undone.results[0].second.outcome, dryRun ? UndoResult::WouldRestore : UndoResult::Restored);
    }
    QCOMPARE(readAll(QFile::decodeName(dir() + "/src/a")), QByteArray("a"));
    QCOMPARE(readAll(QFile::decodeName(dir() + "/src/c")), QByteArray("c"));
    QCOMPARE(readAll(QFile::decodeName(dir() + "/two/b")), QByteArray("b"));
    QCOMPARE(findRun(a)->state(), HistoryEntry::PartlyUndone);
    QCOMPARE(findRun(b)->state(), HistoryEntry::Standing);

    // Once B is undone, b is where A left it: A's undo finishes the job.
    Undone undone;
    QVERIFY(undoRun(b, &undone, nullptr).allRestored());
    QVERIFY(!movedOnAfter(a, dir() + "/one/b")); // B's move is undone
    QVERIFY(undoRun(a, &undone, nullptr).allRestored());
    QCOMPARE(readAll(QFile::decodeName(dir() + "/src/b")), QByteArray("b"));
    QCOMPARE(findRun(a)->state(), HistoryEntry::Undone);
}

void TestHistory::neverPutBackTwice()
{
    // Run A moves a and is undone; run C moves the very same file the same way again. A's undo, asked
    // once more, must not take it back: what it put back is marked. C's undo does.
    put("src/a", "a");
    const QString a = run({{"src/a", "dst/a"}});
    Undone undone;
    QVERIFY(undoRun(a, &undone, nullptr).allRestored());
    const QString c = run({{"src/a", "dst/a"}});
    undone.results.clear();
    const UndoSummary again = undoRun(a, &undone, nullptr);
    QCOMPARE(again.restored, 0);
    QVERIFY(undone.results.isEmpty());
    QCOMPARE(readAll(QFile::decodeName(dir() + "/dst/a")), QByteArray("a"));
    QVERIFY(undoRun(c, &undone, nullptr).allRestored());
    QCOMPARE(readAll(QFile::decodeName(dir() + "/src/a")), QByteArray("a"));

    // A marks file with a torn last line (an undo killed while writing it) and lines of no record: only
    // the whole marks that name their record count, and the next mark is not spoilt by the torn one.
    put("src/b", "b");
    put("src/d", "d");
    const QString e = run({{"src/b", "dst/b"}, {"src/d", "dst/d"}});
    writeAll(runMarksPath(e), "7 /nowhere\n0 /not/its/place\n1 " + dir() + "/dst/");
    QCOMPARE(findRun(e)->undoneItems, 0);
    QVERIFY(undoRun(e, &undone, nullptr).allRestored());
    QCOMPARE(findRun(e)->undoneItems, 2);
}

void TestHistory::runningAndKilledRuns()
{
    // A run still going on is listed as running, and no undo takes it; a run that was killed (its journal
    // left unlocked, never ended) is in the history and can be undone.
    put("src/a", "a");
    put("src/k", "k");
    RunJournal running(RunFrontEnd::Watch);
    running.intendMove(dir() + "/src/a", dir() + "/dst/a");
    QVERIFY(QDir().mkpath(QFile::decodeName(dir() + "/dst")));
    QVERIFY(::rename((dir() + "/src/a").constData(), (dir() + "/dst/a").constData()) == 0);

    struct stat st;
    QVERIFY(::lstat((dir() + "/src/k").constData(), &st) == 0);
    QVERIFY(::rename((dir() + "/src/k").constData(), (dir() + "/dst/k").constData()) == 0);
    const QDateTime hourAgo = QDateTime::currentDateTime().addSecs(-3600);
    const QString killedId = hourAgo.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString killedFile = history() + killedId + QStringLiteral(".journal");
    JournalRecord killed;
    killed.origin = dir() + "/src/k";
    killed.now = dir() + "/dst/k";
    journalIdentity(st, &killed);
    killed.completed = false;
    writeJournal(killedFile, {killed});
    QByteArray text = readAll(killedFile);
    text.replace("varno-journal 2\n", "varno-journal 3 batch " + QByteArray::number(hourAgo.toSecsSinceEpoch()) + '\n');
    writeAll(killedFile, text + "m /cut/sh"); // killed while writing its last line

    const HistoryListing listing = listHistory();
    QCOMPARE(shown(listing), (QStringList{running.id() + QStringLiteral(" 1 moved 0/1 running"),
                                          killedId + QStringLiteral(" 1 moved 0/1")}));
    QCOMPARE(listing.runs[1].started.toSecsSinceEpoch(), hourAgo.toSecsSinceEpoch());
    QCOMPARE(newestUndoableRun(), killedId);
    Undone undone;
    const UndoSummary busy = undoRun(running.id(), &undone, nullptr);
    QVERIFY(!busy.allRestored());
    QCOMPARE(busy.damage, QStringLiteral("the run is still going on, or another undo is putting it back"));
    QCOMPARE(readAll(QFile::decodeName(dir() + "/dst/a")), QByteArray("a"));
    QVERIFY(undoRun({}, &undone, nullptr).allRestored());
    QCOMPARE(readAll(QFile::decodeName(dir() + "/src/k")), QByteArray("k"));
    running.finish();
    QVERIFY(!findRun(running.id())->running);
}

// Copies the file at `from` to `to` as a copy across file systems does: the same bytes, mode and time.
static bool copyFile(const QByteArray &from, const QByteArray &to)
{
    struct stat st;
    if (::lstat(from.constData(), &st) != 0 || !QFile::copy(QFile::decodeName(from), QFile::decodeName(to)))
        return false;
    const timespec times[2] = {st.st_atim, st.st_mtim};
    return ::utimensat(AT_FDCWD, to.constData(), times, 0) == 0;
}

void TestHistory::killedUndoFinished_data()
{
    QTest::addColumn<QByteArray>("how");
    QTest::newRow("moved back, not marked") << QByteArray("rename");
    QTest::newRow("copied back from another file system, not marked") << QByteArray("across");
    QTest::newRow("a copy taken away, not marked") << QByteArray("copy");
    QTest::newRow("a folder's copy taken away in part") << QByteArray("folder");
}

void TestHistory::killedUndoFinished()
{
    // An undo killed after it put an item back (or took a copy away, or part of a copied folder) and
    // before it marked it: the next undo finishes the job and marks it, and the run is undone.
    QFETCH(QByteArray, how);
    TestFiles::SecondFileSystem other(dir());
    if (how == "across" && other.path().isEmpty())
        QSKIP(TestFiles::SecondFileSystem::skipReason);
    put("src/a", "a");
    put("src/f/one", "one");
    const QByteArray origin = dir() + (how == "folder" ? "/src/f" : "/src/a");
    const QByteArray target = (how == "across" ? other.path() : dir() + "/dst") + (how == "folder" ? "/f" : "/a");
    QVERIFY(QDir().mkpath(QFile::decodeName(parentOf(target))));
    QString id;
    {
        RunJournal journal(RunFrontEnd::Batch);
        if (how == "rename") {
            journal.intendMove(origin, target);
            QVERIFY(::rename(origin.constData(), target.constData()) == 0);
        } else if (how == "across") {
            journal.intendMove(origin, target);
            QVERIFY(copyFile(origin, target) && ::unlink(origin.constData()) == 0);
            journal.recordMove(origin, target);
        } else {
            journal.intendCopyInPlace(origin, target);
            if (how == "folder") {
                QVERIFY(QDir().mkpath(QFile::decodeName(target)));
                QVERIFY(copyFile(origin + "/one", target + "/one"));
                struct stat st;
                QVERIFY(::lstat(origin.constData(), &st) == 0);
                const timespec times[2] = {st.st_atim, st.st_mtim};
                QVERIFY(::utimensat(AT_FDCWD, target.constData(), times, 0) == 0);
            } else {
                QVERIFY(copyFile(origin, target));
            }
            journal.recordCopy(origin, target);
        }
        journal.finish();
        id = journal.id();
    }
    // What the killed undo did.
    if (how == "rename")
        QVERIFY(::rename(target.constData(), origin.constData()) == 0);
    else if (how == "across")
        QVERIFY(copyFile(target, origin) && ::unlink(target.constData()) == 0);
    else if (how == "copy")
        QVERIFY(::unlink(target.constData()) == 0);
    else
        QVERIFY(::unlink((target + "/one").constData()) == 0);

    Undone undone;
    const UndoSummary summary = undoRun(id, &undone, nullptr);
    QVERIFY2(summary.allRestored(), qPrintable(summary.problems.join(u'\n')));
    QCOMPARE(findRun(id)->state(), HistoryEntry::Undone);
    QVERIFY(!QFileInfo::exists(QFile::decodeName(target)));
    QCOMPARE(readAll(QFile::decodeName(how == "folder" ? origin + "/one" : origin)),
             how == "folder" ? QByteArray("one") : QByteArray("a"));
}

void TestHistory::oldJournalTakenIn_data()
{
    QTest::addColumn<QString>("file"); // under the configuration folder
    QTest::newRow("the last run's") << QStringLiteral("lastrun.journal");
    QTest::newRow("a killed run's") << QStringLiteral("runs/run-17-dead.journal");
}

void TestHistory::oldJournalTakenIn()
{
    // A journal of the older version is one run, its id from its time, undone like any other.
    QFETCH(QString, file);
    put("dst/a", "a");
    JournalRecord record;
    record.origin = dir() + "/src/a";
    record.now = dir() + "/dst/a";
    QVERIFY(journalIdentity(record.now, &record));
    QVERIFY(QDir().mkpath(config() + QStringLiteral("runs")));
    writeJournal(config() + file, {record});
    const QDateTime when(QDate(2026, 12, 1), QTime(9, 30, 5));
    const struct timespec times[2] = {{when.toSecsSinceEpoch(), 0}, {when.toSecsSinceEpoch(), 0}};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(config() + file).constData(), times, 0) == 0);

    const HistoryListing listing = listHistory();
    QCOMPARE(shown(listing), (QStringList{QStringLiteral("20261201-093005 1 moved 0/1")}));
    QCOMPARE(listing.runs[0].frontEnd, RunFrontEnd::Unknown);
    QCOMPARE(listing.runs[0].started, when);
    QVERIFY(!QFile::exists(config() + file));
    Undone undone;
    QVERIFY(undoRun(QStringLiteral("20261201-093005"), &undone, nullptr).allRestored());
    QCOMPARE(readAll(QFile::decodeName(dir() + "/src/a")), QByteArray("a"));
    QCOMPARE(findRun(QStringLiteral("20261201-093005"))->state(), HistoryEntry::Undone);
}

void TestHistory::badFilesAmongRuns_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("listed"); // as a damaged run; else skipped
    const QByteArray record = "M /s/a /d/a - 32768 1 0 0 0 0\n";
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("cut short in its header") << QByteArray("varno-jour") << false;
    QTest::newRow("a header without its end") << QByteArray("varno-journal 3 batch 17") << false;
    QTest::newRow("another program's") << QByteArray::fromHex("89504e470d0a1a0a0000000d49484452") << false;
    QTest::newRow("a version to come") << "varno-journal 9\n" + record << false;
    QTest::newRow("a header with no time") << "varno-journal 3 batch\n" + record << false;
    QTest::newRow("damaged after a record") << "varno-journal 3 batch 1797667200\n" + record + "M /x\n" + record
                                            << true;
}

void TestHistory::badFilesAmongRuns()
{
    // A file among the runs that is no journal is named and skipped; one damaged after its first record
    // is listed as damaged. Neither hides the others.
    QFETCH(QByteArray, content);
    QFETCH(bool, listed);
    put("src/a");
    put("src/b");
    const QString before = run({{"src/a", "dst/a"}});
    QVERIFY(QDir().mkpath(history()));
    const QString bad = QDateTime::currentDateTime().addSecs(-60).toString(QStringLiteral("yyyyMMdd-HHmmss"));
    writeAll(history() + bad + QStringLiteral(".journal"), content);
    const QString after = run({{"src/b", "dst/b"}});

    for (int pass = 0; pass < 2; ++pass) { // read from the journals, then from the index
        const HistoryListing listing = listHistory();
        QVERIFY(listing.error.isEmpty());
        QStringList ids;
        for (const HistoryEntry &e : listing.runs)
            ids.append(e.id);
        QCOMPARE(ids.first(), after);
        QVERIFY(ids.contains(before));
        if (listed) {
            QCOMPARE(listing.runs.size(), 3);
            QVERIFY(listing.skipped.isEmpty());
            QVERIFY(ids.contains(bad));
            const HistoryEntry &damaged = listing.runs[ids.indexOf(bad)];
            QVERIFY(damaged.damaged);
            QCOMPARE(damaged.damage, QStringLiteral("the journal is damaged at line 3"));
            QCOMPARE(damaged.counts.moved, 1);
        } else {
            QCOMPARE(listing.runs.size(), 2);
            QCOMPARE(listing.skipped.size(), 1);
            QVERIFY2(listing.skipped[0].contains(history() + bad + QStringLiteral(".journal")),
                     qPrintable(listing.skipped[0]));
            QVERIFY(!findRun(bad));
            Undone undone;
            QVERIFY(undoRun(bad, &undone, nullptr).noSuchRun);
            QCOMPARE(readAll(history() + bad + QStringLiteral(".journal")), content); // left as it is
        }
    }
    QCOMPARE(newestUndoableRun(), after);
}

void TestHistory::indexIsOnlyACache_data()
{
    QTest::addColumn<QByteArray>("spoil");
    QTest::newRow("deleted") << QByteArray("deleted");
    QTest::newRow("garbage") << QByteArray("garbage");
    QTest::newRow("an entry lying about a run's counts") << QByteArray("lying");
    QTest::newRow("a run gone since") << QByteArray("gone");
    QTest::newRow("an undo since") << QByteArray("undone");
}

void TestHistory::indexIsOnlyACache()
{
    QFETCH(QByteArray, spoil);
    put("src/a");
    put("src/b");
    put("src/c");
    const QString first = run({{"src/a", "dst/a"}, {"src/b", "dst/b"}});
    const QString second = run({{"src/c", "dst/c"}});
    QStringList expected = shown(listHistory());
    QCOMPARE(expected.size(), 2);
    const QString index = history() + QStringLiteral("index");
    QVERIFY(QFile::exists(index));
    if (spoil == "deleted") {
        QVERIFY(QFile::remove(index));
    } else if (spoil == "garbage") {
        writeAll(index, QByteArray::fromHex("00ff00ff7661726e6f0a0a0a"));
    } else if (spoil == "lying") {
        // The entry's size no longer matches the journal's: read again.
        QByteArray text = readAll(index);
        const QByteArray line = QFile::encodeName(first) + ' ';
        const qsizetype at = text.indexOf(line);
        QVERIFY(at >= 0);
        text.insert(at + line.size(), '1'); // a larger size than the journal has
        writeAll(index, text);
    } else if (spoil == "gone") {
        QVERIFY(QFile::remove(runJournalPath(first)));
        expected.removeLast();
    } else {
        Undone undone;
        QVERIFY(undoRun(second, &undone, nullptr).allRestored());
        expected[0].replace(QStringLiteral(" 0/1"), QStringLiteral(" 1/1"));
    }
    QCOMPARE(shown(listHistory()), expected);
    QCOMPARE(shown(listHistory()), expected); // and from the index it wrote
}

void TestHistory::pruning_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QStringList>("kept"); // of the runs begun 40 and 3 days ago, besides the two of today
    QTest::newRow("defaults: 30 days") << QByteArray() << QStringList{"recent", "recent-2"};
    QTest::newRow("2 days") << QByteArray("[History]\nKeep=2\n") << QStringList();
    QTest::newRow("50 days") << QByteArray("[History]\nKeep=50\n") << QStringList{"old", "recent", "recent-2"};
    QTest::newRow("at most 3 runs") << QByteArray("[History]\nMaxRuns=3\n") << QStringList{"recent-2"};
    QTest::newRow("at most 1 run") << QByteArray("[History]\nMaxRuns=1\n") << QStringList();
}

void TestHistory::pruning()
{
    // Runs beyond Keep= days or MaxRuns= go at the end of a run, oldest first, their marks with them;
    // never the run that ends, nor one still running.
    QFETCH(QByteArray, settings);
    QFETCH(QStringList, kept);
    writeAll(settingsFilePath(), settings);
    QVERIFY(QDir().mkpath(history()));
    const QString old = QDateTime::currentDateTime().addDays(-40).toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString recent = QDateTime::currentDateTime().addDays(-3).toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (QString &id : kept)
        id.replace(QStringLiteral("old"), old).replace(QStringLiteral("recent"), recent);
    for (const QString &id : {old, recent, recent + QStringLiteral("-2")}) {
        writeAll(history() + id + QStringLiteral(".journal"), "varno-journal 3 batch 0\nM /s/" + id.toLatin1() +
                                                                  " /d/x - 32768 1 0 0 0 0\n");
        writeAll(history() + id + QStringLiteral(".undone"), "0 /d/x\n");
    }
    QCOMPARE(listHistory().runs.size(), 3); // in the index

    put("src/r");
    put("src/a");
    RunJournal running(RunFrontEnd::Watch);
    running.intendMove(dir() + "/src/r", dir() + "/dst/r");
    const QString ended = run({{"src/a", "dst/a"}});
    QStringList ids;
    for (const HistoryEntry &e : listHistory().runs)
        ids.prepend(e.id);
    QCOMPARE(ids, kept + (QStringList{running.id(), ended}));
    QStringList files = QDir(history()).entryList({QStringLiteral("*.undone")});
    QCOMPARE(files.size(), kept.size());
    // A run removed is gone with its journal (the index, a cache, may still hold its line: a run's end
    // appends its own line rather than writing the index anew).
    QCOMPARE(QFile::exists(history() + old + QStringLiteral(".journal")), kept.contains(old));
    running.finish();
}

void TestHistory::indexStaysSmall()
{
    // Each run's end appends its line to the index and the oldest run goes: a run's start writes the
    // index anew once it holds many lines of runs that are gone, and the listing stays right meanwhile.
    writeAll(settingsFilePath(), "[History]\nMaxRuns=2\n");
    QStringList ids;
    for (int i = 0; i < 60; ++i) {
        const QByteArray name = "src/f" + QByteArray::number(i);
        put(name);
        ids.append(run({{name, "dst/f" + QByteArray::number(i)}}));
        QStringList listed;
        if (i % 20 == 19) {
            for (const HistoryEntry &e : listHistory().runs)
                listed.append(e.id);
            QCOMPARE(listed, (QStringList{ids.last(), ids[ids.size() - 2]}));
        }
    }
    const qsizetype lines = readAll(history() + QStringLiteral("index")).count('\n');
    QVERIFY2(lines <= 2 * 2 + 16 + 2, QByteArray::number(lines));
}

void TestHistory::limits_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<int>("keepDays");
    QTest::addColumn<int>("maxRuns");
    QTest::newRow("none") << QByteArray() << 30 << 1000;
    QTest::newRow("both") << QByteArray("[History]\nKeep=7\nMaxRuns=20\n") << 7 << 20;
    QTest::newRow("zero") << QByteArray("[History]\nKeep=0\nMaxRuns=0\n") << 30 << 1000;
    QTest::newRow("negative") << QByteArray("[History]\nKeep=-5\nMaxRuns=-1\n") << 30 << 1000;
    QTest::newRow("no numbers") << QByteArray("[History]\nKeep=a week\nMaxRuns=\n") << 30 << 1000;
    QTest::newRow("another section") << QByteArray("[Watch]\nKeep=7\n") << 30 << 1000;
}

void TestHistory::limits()
{
    QFETCH(QByteArray, settings);
    QFETCH(int, keepDays);
    QFETCH(int, maxRuns);
    writeAll(settingsFilePath(), settings);
    const HistoryLimits limits = historyLimits();
    QCOMPARE(limits.keepDays, keepDays);
    QCOMPARE(limits.maxRuns, maxRuns);
}

void TestHistory::whereIs_data()
{
    QTest::addColumn<QByteArray>("sought"); // "<d>": the test's folder
    QTest::addColumn<QStringList>("found"); // "KIND origin now run [later runs]", newest first; "<A>"... ids
    QTest::newRow("by its path, followed through a later run")
        << QByteArray("<d>/src/x.pdf") << QStringList{QStringLiteral("moved <d>/src/x.pdf <d>/two/x.pdf <A> <B>")};
    QTest::newRow("by its path, relative") << QByteArray("src/x.pdf")
                                           << QStringList{QStringLiteral("moved <d>/src/x.pdf <d>/two/x.pdf <A> <B>")};
    QTest::newRow("by its name: once, from where it was first") << QByteArray("x.pdf") << QStringList{
        QStringLiteral("moved <d>/src/x.pdf <d>/two/x.pdf <A> <B>")};
    QTest::newRow("by its new name") << QByteArray("y renamed.pdf")
                                     << QStringList{QStringLiteral("moved <d>/src/y.pdf <d>/one/y renamed.pdf <B>")};
    QTest::newRow("every match, newest first")
        << QByteArray("n.txt")
        << QStringList{QStringLiteral("moved <d>/src2/n.txt <d>/one/n.txt <B>"),
                       QStringLiteral("moved <d>/src/n.txt <d>/one/n.txt <A>")};
    QTest::newRow("trashed") << QByteArray("t.doc")
                             << QStringList{QStringLiteral("trashed <d>/src/t.doc <d>/Trash/files/t.doc <T>")};
    QTest::newRow("undone") << QByteArray("<d>/src/u.pdf")
                            << QStringList{QStringLiteral("restored <d>/src/u.pdf <d>/src/u.pdf <U>")};
    QTest::newRow("never moved") << QByteArray("nothing.pdf") << QStringList();
    QTest::newRow("a name with a blank and a percent")
        << QByteArray("50% off.pdf") << QStringList{QStringLiteral("moved <d>/src/50% off.pdf <d>/one/50% off.pdf <A>")};
}

void TestHistory::whereIs()
{
    QFETCH(QByteArray, sought);
    QFETCH(QStringList, found);
    put("src/x.pdf");
    put("src/y.pdf");
    put("src/n.txt");
    put("src/t.doc");
    put("src/u.pdf");
    put("src/50% off.pdf");
    const QString a = run({{"src/x.pdf", "one/x.pdf"}, {"src/n.txt", "one/n.txt"}, {"src/50% off.pdf", "one/50% off.pdf"}});
    // Taken back by hand, and moved again by the next run: two runs that took an item of that name.
    QVERIFY(QDir().mkpath(QFile::decodeName(dir() + "/src2")));
    QVERIFY(QFile::rename(QFile::decodeName(dir() + "/one/n.txt"), QFile::decodeName(dir() + "/src2/n.txt")));
    const QString b = run({{"one/x.pdf", "two/x.pdf"}, {"src/y.pdf", "one/y renamed.pdf"}, {"src2/n.txt", "one/n.txt"}});
    const QString t = trash("src/t.doc");
    const QString u = run({{"src/u.pdf", "one/u.pdf"}});
    Undone undone;
    QVERIFY(undoRun(u, &undone, nullptr).allRestored());

    sought.replace("<d>", dir());
    const QString here = QDir::currentPath();
    QDir::setCurrent(m_dir->path());
    const QList<WhereFound> where = ::whereIs(sought);
    QDir::setCurrent(here);
    QStringList got;
    static const char *const kinds[] = {"moved", "trashed", "copied", "made"};
    for (const WhereFound &w : where) {
        QString line = QString::fromLatin1(w.undone ? "restored" : kinds[w.kind]) + QLatin1Char(' ') +
                       QFile::decodeName(w.origin) + QLatin1Char(' ') + QFile::decodeName(w.now) + QLatin1Char(' ') +
                       w.runId;
        for (const QString &later : w.laterRuns)
            line += QLatin1Char(' ') + later;
        got.append(line);
    }
    for (QString &line : found) {
        line.replace(QStringLiteral("<d>"), m_dir->path());
        line.replace(QStringLiteral("<A>"), a);
        line.replace(QStringLiteral("<B>"), b);
        line.replace(QStringLiteral("<T>"), t);
        line.replace(QStringLiteral("<U>"), u);
    }
    QCOMPARE(got, found);
}

void TestHistory::unwritableHistory()
{
    // A history folder that cannot be written: the run goes on and says why; the runs kept before are
    // still listed. CI runs as root, which a mode does not stop: a read-only mount does.
    const QByteArray mount = dir() + "/ro";
    QVERIFY(QDir().mkpath(QFile::decodeName(mount)));
    if (::mount("tmpfs", mount.constData(), "tmpfs", 0, "size=1m,mode=0700") != 0)
        QSKIP("A read-only history needs a tmpfs of the test's own, which only root may mount");
    const auto unmount = qScopeGuard([&] { ::umount2(mount.constData(), MNT_DETACH); });
    qputenv("XDG_CONFIG_HOME", mount);
    QVERIFY(QDir().mkpath(QFile::decodeName(mount + "/Varno")));
    put("src/a");
    put("src/b");
    const QString before = run({{"src/a", "dst/a"}});
    QVERIFY(!before.isEmpty());
    QVERIFY(::mount("tmpfs", mount.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m,mode=0700") == 0);

    RunJournal journal(RunFrontEnd::Batch);
    journal.intendMove(dir() + "/src/b", dir() + "/dst/b");
    QVERIFY(::rename((dir() + "/src/b").constData(), (dir() + "/dst/b").constData()) == 0);
    journal.finish();
    QVERIFY(journal.id().isEmpty());
    QVERIFY2(journal.error().contains(QStringLiteral("Read-only")), qPrintable(journal.error()));
    const HistoryListing listing = listHistory();
    QCOMPARE(listing.runs.size(), 1);
    QCOMPARE(listing.runs[0].id, before);

    // No history folder at all, and none to be made: the listing says why.
    QVERIFY(::umount2(mount.constData(), MNT_DETACH) == 0);
    QVERIFY(::mount("tmpfs", mount.constData(), "tmpfs", MS_RDONLY, "size=1m,mode=0700") == 0);
    const HistoryListing none = listHistory();
    QVERIFY(none.runs.isEmpty());
    QVERIFY(!none.error.isEmpty());
}

QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"
