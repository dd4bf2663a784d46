// The move engine and its undo, driven through a fake front end on temporary folders: the shared
// scenarios, what a front end is told and in which order, errors that end the run or only the item,
// dry runs, and an undo that only ever moves items back.

#include "core/errors.h"
#include "core/run/fileops.h"
#include "core/run/folderlistings.h"
#include "core/run/history.h"
#include "core/run/journal.h"
#include "core/run/restored.h"
#include "core/run/movegroup.h"
#include "core/run/moverun.h"
#include "core/posixio.h"
#include "core/rules/rules.h"
#include "core/run/undo.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "runscenarios.h"
#include "testfiles.h"

#include <functional>
#include <memory>
#include <fcntl.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace RunScenarios;
using TestFiles::readAll;
using TestFiles::writeAll;

namespace {

// Every call, as a line, and the answers a front end would give.
class FakeFrontEnd final : public MoveRunFrontEnd, public FileOperationOwner
{
public:
    FakeFrontEnd(const QList<Rules> &rules, const QList<QByteArray> &paths)
        : m_matcher(rules)
        , m_paths(paths)
    {}

    std::optional<MoveItem> itemAt(int index) override
    {
        if (skip.contains(index))
            return std::nullopt;
        if (!given.isEmpty())
            return given[index];
        return m_matcher.itemFor(m_paths[index]);
    }
    bool stopRequested() override { return stopAfter >= 0 && int(results.size()) >= stopAfter; }
    void purgeStarted(const QByteArray &folder, const Rules &rule) override
    {
        events.append("purge " + nameOf(folder) + " by " + rule.Number.toUtf8());
    }
    void purgeEntry(const Rules &, const PurgeEntry &entry) override
    {
        events.append("entry " + nameOf(entry.path) + ' ' + QByteArray::number(entry.outcome));
    }
    void itemStarted(int index, const MoveItem &) override { events.append("start " + QByteArray::number(index)); }
    void itemFinished(int index, const MoveItem &, const ItemResult &result) override
    {
        events.append("finish " + QByteArray::number(index) + ' ' + QByteArray::number(result.outcome));
        results.append(result);
        if (afterFinish)
            afterFinish(index);
    }
    ConflictAnswer resolveConflict(const Conflict &conflict) override
    {
        conflicts.append(conflict);
        if (tellQuestions)
            events.append("ask " + nameOf(conflict.target) + (conflict.madeByThisRun ? " made" : ""));
        return answer;
    }

    int readableAhead(int, int most) override { return readAhead ? most : 0; }

    bool readAhead = false; // as the batch's front end: items may be read ahead of the run
    ConflictAnswer answer = ConflictAnswer::Skip;
    QList<int> skip;
    QList<MoveItem> given; // items handed over as they stand, not matched here
    int stopAfter = -1;
    bool tellQuestions = false;                 // questions go into `events` too
    std::function<void(int index)> afterFinish; // something else happening once an item is told of
    QList<QByteArray> events;
    QList<ItemResult> results;
    QList<Conflict> conflicts;

private:
    RuleMatcher m_matcher;
    QList<QByteArray> m_paths;
};

class FakeUndo final : public UndoFrontEnd
{
public:
    void recordFinished(const JournalRecord &record, const UndoResult &result) override
    {
        lines.append(QByteArray::number(result.outcome) + ' ' + record.origin);
    }
    QList<QByteArray> lines;
};

QList<Rules> parseRules(const QByteArray &text)
{
    QList<Rules> rules;
    for (const QByteArray &line : rulesFileLines(text))
        rules.append(parseRuleLine(QString::fromUtf8(line)));
    return rules;
}

ConflictAnswer toAnswer(Answer a)
{
    return a == Replace ? ConflictAnswer::Replace : a == KeepBoth ? ConflictAnswer::KeepBoth : ConflictAnswer::Skip;
}

const QString identicalReason = QStringLiteral("an identical file is already in the folder");

// A run by rules that hold more than their four fields: what the dry run foretells, what the run does
// and that an undo brings all of it back.
struct OptionCase
{
    const char *name;
    QByteArray rules; // "<dir>" stands for the test's folder
    Tree before;
    QList<QByteArray> items;
    Answer answer;
    QList<int> forecast; // the dry run's outcomes
    QList<int> outcomes;
    QList<QByteArray> targets; // relative to the test's folder ("data/Trash/files/x": in the trash); "" none
    QString error;             // every item's error, forecast and run (empty: not looked at)
    bool asked;                // a question was put
    Tree after;
    QList<QByteArray> trashed;
};

QList<OptionCase> optionCases()
{
    using R = ItemResult;
    const Tree same{{"src/a.pdf", "same"}, {"pdf/a.pdf", "same"}};
    return {
        {"copy a file",
         "1;*.pdf;<dir>/pdf;F;action=copy;\r\n",
         {{"src/a.pdf", "a"}},
         {"src/a.pdf"},
         Skip,
         {R::WouldCopy},
         {R::Copied},
         {"pdf/a.pdf"},
         {},
         false,
         {{"src/a.pdf", "a"}, {"pdf/a.pdf", "a"}},
         {}},
        {"copy a folder",
         "1;*/photos;<dir>/albums;F;action=copy;\r\n",
         {{"src/photos/a.jpg", "a"}, {"src/photos/sub/b.txt", "b"}},
         {"src/photos"},
         Skip,
         {R::WouldCopy},
         {R::Copied},
         {"albums/photos"},
         {},
         false,
         {{"src/photos/a.jpg", "a"},
          {"src/photos/sub/b.txt", "b"},
          {"albums/photos/a.jpg", "a"},
          {"albums/photos/sub/b.txt", "b"}},
         {}},
        {"copy to a taken name, kept both",
         "1;*.pdf;<dir>/pdf;F;action=copy;\r\n",
         {{"src/a.pdf", "new"}, {"pdf/a.pdf", "old"}},
         {"src/a.pdf"},
         KeepBoth,
         {R::WouldKeepBoth},
         {R::Copied},
         {"pdf/a (2).pdf"},
         {},
         true,
         {{"src/a.pdf", "new"}, {"pdf/a.pdf", "old"}, {"pdf/a (2).pdf", "new"}},
         {}},
        {"a file to the trash, without a folder",
         "1;*.tmp;;F;action=trash;\r\n",
         {{"src/x.tmp", "x"}, {"src/keep.txt", "k"}},
         {"src/x.tmp", "src/keep.txt"},
         Skip,
         {R::WouldTrash, R::NoRule},
         {R::Trashed, R::NoRule},
         {"data/Trash/files/x.tmp", ""},
         {},
         false,
         {{"src/keep.txt", "k"}},
         {"x.tmp"}},
        {"a folder to the trash",
         "1;*/old;<dir>/unused;T;action=trash;\r\n",
         {{"src/old/f.txt", "f"}},
         {"src/old"},
         Skip,
         {R::WouldTrash},
         {R::Trashed},
         {"data/Trash/files/old"},
         {},
         false,
         {},
         {"old"}},
        {"a new name in a folder of its extension",
         "1;*.JPG;<dir>/pics/{ext};F;name=shot-{name}.{ext};\r\n",
         {{"src/a.JPG", "a"}},
         {"src/a.JPG"},
         Skip,
         {R::WouldMove},
         {R::Moved},
         {"pics/jpg/shot-a.jpg"},
         {},
         false,
         {{"pics/jpg/shot-a.jpg", "a"}},
         {}},
        {"a new name taken, kept both",
         "1;*.jpg;<dir>/pics;F;name=shot-{name}.{ext};\r\n",
         {{"src/a.jpg", "new"}, {"pics/shot-a.jpg", "old"}},
         {"src/a.jpg"},
         KeepBoth,
         {R::WouldKeepBoth},
         {R::Moved},
         {"pics/shot-a (2).jpg"},
         {},
         true,
         {{"pics/shot-a.jpg", "old"}, {"pics/shot-a (2).jpg", "new"}},
         {}},
        {"identical: left, whatever the answer",
         "1;*.pdf;<dir>/pdf;F;identical=skip;\r\n",
         same,
         {"src/a.pdf"},
         Replace,
         {R::WouldSkip},
         {R::Skipped},
         {""},
         identicalReason,
         false,
         same,
         {}},
        {"identical: trashed, whatever the answer",
         "1;*.pdf;<dir>/pdf;F;identical=trash;\r\n",
         same,
         {"src/a.pdf"},
         Replace,
         {R::WouldTrash},
         {R::Trashed},
         {"data/Trash/files/a.pdf"},
         identicalReason,
         false,
         {{"pdf/a.pdf", "same"}},
         {"a.pdf"}},
        {"identical under the new name",
         "1;*.pdf;<dir>/pdf;F;name=n-{name}.{ext};identical=skip;\r\n",
         {{"src/a.pdf", "same"}, {"pdf/n-a.pdf", "same"}, {"pdf/a.pdf", "other"}},
         {"src/a.pdf"},
         KeepBoth,
         {R::WouldSkip},
         {R::Skipped},
         {""},
         identicalReason,
         false,
         {{"src/a.pdf", "same"}, {"pdf/n-a.pdf", "same"}, {"pdf/a.pdf", "other"}},
         {}},
        // Of one size, so that only the bytes tell them apart.
        {"other bytes: the question as before",
         "1;*.pdf;<dir>/pdf;F;identical=trash;\r\n",
         {{"src/a.pdf", "same"}, {"pdf/a.pdf", "sane"}},
         {"src/a.pdf"},
         KeepBoth,
         {R::WouldKeepBoth},
         {R::Moved},
         {"pdf/a (2).pdf"},
         {},
         true,
         {{"pdf/a.pdf", "sane"}, {"pdf/a (2).pdf", "same"}},
         {}},
        {"a copy of an identical file: left",
         "1;*.pdf;<dir>/pdf;F;action=copy;identical=skip;\r\n",
         same,
         {"src/a.pdf"},
         Replace,
         {R::WouldSkip},
         {R::Skipped},
         {""},
         identicalReason,
         false,
         same,
         {}},
    };
}

} // namespace

class TestEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void scenarios_data() { addRows(); }
    void scenarios();
    void whatTheFrontEndIsTold();
    void errorsEndTheRunOrTheItem();
    void dryRunTouchesNothing();
    void dryRunForecastsWhatTheMoveRefuses_data();
    void dryRunForecastsWhatTheMoveRefuses();
    void configurationFolderStays_data();
    void configurationFolderStays();
    void othersLinksInSharedFoldersAreNotFollowed_data();
    void othersLinksInSharedFoldersAreNotFollowed();
    void ruleNumbers_data();
    void ruleNumbers();
    void liveRulesAtEachItem_data();
    void liveRulesAtEachItem();
    void copiesAcrossFileSystemsInGroups();
    void groupsEndAtTheirSize();
    void itemWithoutRuleWaitsBehindGroup();
    void intentsOfAStretchComeBeforeItsMoves();
    void stretchReadAheadUndoesExactly_data();
    void stretchReadAheadUndoesExactly();
    void purgedFolderIsReadOnce_data();
    void purgedFolderIsReadOnce();
    void purgesByTwoMasksIntoOneFolder_data();
    void purgesByTwoMasksIntoOneFolder();
    void purgeSeesWhatOthersDid_data();
    void purgeSeesWhatOthersDid();
    void ruleOptions_data();
    void ruleOptions();
    void invalidRuleMakesNothing_data();
    void invalidRuleMakesNothing();
    void copyAcrossFileSystems();
    void undoRemovesTheFoldersTheRunMade();
    void undoLeavesACopyThatIsNotAsItWas_data();
    void undoLeavesACopyThatIsNotAsItWas();
    void undoLeavesWhatItCannotPutBack();
    void undoMarksWhatCameBackBeforeItAsks();
    void undoNeverDeletes();
    void undoDryRun();
    void twoRunsAtOnce();
    void homeFolder();
    void journalNeverThroughALink();
    void undoKnowsTheFileByItsInode();
    void undoAfterAKillBetweenSteps_data();
    void undoAfterAKillBetweenSteps();
    void undoWherePlacesAreOne_data();
    void undoWherePlacesAreOne();
    void undoLeavesACopyTheUserMade();
    void temporariesLeftByAKill_data();
    void temporariesLeftByAKill();
    void damagedJournal();

private:
    QByteArray dir() const { return QFile::encodeName(m_dir->path()); }
    // Where an older version kept the last run's journal: taken into the history as one run.
    QString journal() const { return m_dir->path() + QStringLiteral("/config/Varno/lastrun.journal"); }
    // The newest kept run, its journal, and how many of its items no undo has put back.
    static QString newestRun()
    {
        const HistoryListing listing = listHistory();
        return listing.runs.isEmpty() ? QString() : listing.runs.first().id;
    }
    static QString newestJournal() { return runJournalPath(newestRun()); }
    static int standing()
    {
        const RunItems items = readRunItems(newestRun());
        return int(std::count_if(items.items.cbegin(), items.items.cend(), [](const HistoryItem &i) { return !i.undone; }));
    }
    QList<QByteArray> absolute(const QList<QByteArray> &relative) const
    {
        QList<QByteArray> paths;
        for (const QByteArray &r : relative)
            paths.append(dir() + '/' + r);
        return paths;
    }
    RunSummary runAll(FakeFrontEnd *frontEnd, const QList<Rules> &rules, int count, MoveRunOptions options = {})
    {
        RunJournal journal(RunFrontEnd::Batch);
        MoveRun run(rules, frontEnd, frontEnd, &journal, options);
        return run.run(count);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestEngine::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->path() + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir->path() + QStringLiteral("/data")));
    QVERIFY(QDir().mkpath(m_dir->path() + QStringLiteral("/config/Varno")));
}

void TestEngine::cleanup()
{
    m_dir.reset();
}

void TestEngine::scenarios()
{
    QFETCH(int, scenario);
    const Scenario s = all()[scenario];
    make(dir(), s.before);
    FakeFrontEnd frontEnd(parseRules(rulesFor(s, dir())), absolute(s.items));
    frontEnd.answer = toAnswer(s.answer);
    runAll(&frontEnd, parseRules(rulesFor(s, dir())), int(s.items.size()));

    QList<int> states;
    for (const ItemResult &r : std::as_const(frontEnd.results))
        states.append(r.outcome == ItemResult::Moved ? 0 : 1);
    QCOMPARE(states, s.states);
    QCOMPARE(treeOf(dir()), s.after);
    QCOMPARE(TestFiles::namesIn(dir() + "/data/Trash/files"), s.trashed);
    QCOMPARE(frontEnd.conflicts.size() > 0, s.conflicts);

    // And back, all of it: out of the trash too.
    FakeUndo undo;
    const UndoSummary summary = undoRun({}, &undo, nullptr);
    if (s.undoRestoresAll) {
        QVERIFY2(summary.allRestored() || !summary.hadJournal, qPrintable(summary.problems.join(u'\n')));
        QCOMPARE(treeOf(dir()), s.before);
        QCOMPARE(TestFiles::namesIn(dir() + "/data/Trash/files"), QList<QByteArray>());
    }
}

void TestEngine::whatTheFrontEndIsTold()
{
    // The purge comes before the item starts; an item the front end holds back is not visited at all.
    make(dir(), {{"src/a.pdf", "a"}, {"src/b.pdf", "b"}, {"src/c.zip", "c"}, {"pdf/old.pdf", "o"}});
    const QList<Rules> rules = parseRules("1;*.pdf;" + dir() + "/pdf;T;\r\n");
    FakeFrontEnd frontEnd(rules, absolute({"src/a.pdf", "src/b.pdf", "src/c.zip"}));
    frontEnd.skip = {1};
    const RunSummary summary = runAll(&frontEnd, rules, 3);
    QCOMPARE(frontEnd.events, (QList<QByteArray>{"purge pdf by 1", "entry old.pdf 0", "start 0", "finish 0 0",
                                                 "start 2", "finish 2 1"}));
    QCOMPARE(summary.moved, 1);
    QCOMPARE(summary.noRule, 1);
    QVERIFY(!summary.allMoved());
    QCOMPARE(frontEnd.results[0].rule->Number, QStringLiteral("1"));
    QCOMPARE(frontEnd.results[0].target, dir() + "/pdf/a.pdf");
    QVERIFY(!frontEnd.results[1].rule);

    // A stop asked for between items ends the run there.
    FakeFrontEnd stopping(rules, absolute({"src/b.pdf", "src/c.zip"}));
    stopping.stopAfter = 0;
    QVERIFY(runAll(&stopping, rules, 2).stopped);
    QVERIFY(stopping.events.isEmpty());
    QVERIFY(QFile::exists(m_dir->path() + QStringLiteral("/src/b.pdf")));
}

void TestEngine::errorsEndTheRunOrTheItem()
{
    make(dir(), {{"src/a.pdf", "a"}, {"src/b.txt", "b"}, {"src/c.pdf", "c"}});
    const QList<Rules> rules = parseRules("1;*.pdf;" + dir() + "/pdf;F;\r\nx;*.txt;" + dir() + "/txt;F;\r\n");
    const QList<QByteArray> paths = absolute({"src/a.pdf", "src/b.txt", "src/c.pdf"});

    // The window's choice: the error ends the run at its item, which is left unfinished.
    {
        FakeFrontEnd frontEnd(rules, paths);
        MoveRunOptions options;
        options.stopOnError = true;
        QVERIFY_THROWS_EXCEPTION(VarnoError, runAll(&frontEnd, rules, 3, options));
        QCOMPARE(frontEnd.results.size(), 1);
        QVERIFY(QFile::exists(m_dir->path() + QStringLiteral("/src/c.pdf")));
    }
    // The batch mode's: the item fails with the error, the next goes on.
    FakeFrontEnd frontEnd(rules, paths.mid(1));
    const RunSummary summary = runAll(&frontEnd, rules, 2);
    QCOMPARE(frontEnd.results.size(), 2);
    QCOMPARE(frontEnd.results[0].outcome, ItemResult::Failed);
    QCOMPARE(frontEnd.results[0].error, QStringLiteral("\"x\" is an invalid integer"));
    QCOMPARE(frontEnd.results[1].outcome, ItemResult::Moved);
    QCOMPARE(summary.failed, 1);

    // An invalid mask met while matching fails its item the same way.
    const QList<Rules> badMask = parseRules("1;*.[pdf;" + dir() + "/pdf;F;\r\n");
    FakeFrontEnd matching(badMask, absolute({"src/b.txt"}));
    runAll(&matching, badMask, 1);
    QCOMPARE(matching.results.size(), 1);
    QCOMPARE(matching.results[0].outcome, ItemResult::Failed);
    QVERIFY(matching.results[0].error.contains(QLatin1String("*.[pdf")));
}

void TestEngine::dryRunTouchesNothing()
{
    const Tree before{{"src/a.pdf", "a"}, {"src/b.pdf", "b"}, {"pdf/b.pdf", "old"}, {"txt/old.txt", "o"},
                      {"src/c.txt", "c"}};
    make(dir(), before);
    const QList<Rules> rules = parseRules("1;*.pdf;" + dir() + "/pdf;F;\r\n2;*.txt;" + dir() + "/txt;T;\r\n");
    FakeFrontEnd frontEnd(rules, absolute({"src/a.pdf", "src/b.pdf", "src/gone.pdf", "src/c.txt"}));
    frontEnd.answer = ConflictAnswer::KeepBoth;
    MoveRunOptions options;
    options.dryRun = true;
    const RunSummary summary = runAll(&frontEnd, rules, 4, options);
    QList<int> outcomes;
    for (const ItemResult &r : std::as_const(frontEnd.results))
        outcomes.append(r.outcome);
    QCOMPARE(outcomes, (QList<int>{ItemResult::WouldMove, ItemResult::WouldKeepBoth, ItemResult::WouldFail,
                                   ItemResult::WouldMove}));
    QVERIFY(frontEnd.events.contains("entry old.txt 2"));
    QCOMPARE(summary.failed, 1);
    QCOMPARE(treeOf(dir()), before);
    QVERIFY(listHistory().runs.isEmpty());
}

void TestEngine::dryRunForecastsWhatTheMoveRefuses_data()
{
    // A rule's folder or a path with a NUL byte (from the rules file, or a list of paths read by lines):
    // cut short at the NUL, the path would name another file that exists.
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QByteArray>("item");
    QTest::newRow("NUL byte in the folder") << QByteArray("/pdf\0x", 6) << QByteArray("src/a.pdf");
    QTest::newRow("NUL byte in the path") << QByteArray("/pdf") << QByteArray("src/a.pdf\0.pdf", 14);
}

void TestEngine::dryRunForecastsWhatTheMoveRefuses()
{
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, item);
    const Tree before{{"src/a.pdf", "a"}, {"pdf/a.pdf", "taken"}};
    make(dir(), before);
    const QList<Rules> rules = parseRules("1;*.pdf;" + dir() + folder + ";F;\r\n");
    MoveRunOptions dry;
    dry.dryRun = true;
    FakeFrontEnd forecast(rules, {dir() + '/' + item});
    runAll(&forecast, rules, 1, dry);
    FakeFrontEnd real(rules, {dir() + '/' + item});
    runAll(&real, rules, 1);

    QCOMPARE(real.results.size(), 1);
    QCOMPARE(real.results[0].outcome, ItemResult::Failed);
    QVERIFY2(real.results[0].error.endsWith(QLatin1String(": not a file name")), qPrintable(real.results[0].error));
    QCOMPARE(forecast.results.size(), 1);
    QCOMPARE(forecast.results[0].outcome, ItemResult::WouldFail);
    QCOMPARE(forecast.results[0].error, real.results[0].error);
    QCOMPARE(treeOf(dir()), before);
}

void TestEngine::configurationFolderStays_data()
{
    // Relative to the test's folder: where $XDG_CONFIG_HOME points, and the path given. "alias" is a
    // link to "config".
    QTest::addColumn<QByteArray>("configHome");
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<bool>("refused");
    QTest::newRow("the folder itself") << QByteArray("config") << QByteArray("config/Varno") << true;
    QTest::newRow("the folder above it") << QByteArray("config") << QByteArray("config") << true;
    QTest::newRow("the test's folder, further up") << QByteArray("config") << QByteArray() << true;
    QTest::newRow("through a linked folder") << QByteArray("config") << QByteArray("alias/Varno") << true;
    QTest::newRow("the configuration reached through a link")
        << QByteArray("alias") << QByteArray("config/Varno") << true;
    QTest::newRow("its rules file") << QByteArray("config") << QByteArray("config/Varno/app.rules") << true;
    QTest::newRow("its runs' folder") << QByteArray("config") << QByteArray("config/Varno/runs") << true;
    QTest::newRow("a journal in it") << QByteArray("config") << QByteArray("config/Varno/runs/x.journal") << true;
    QTest::newRow("its rules file through a linked folder")
        << QByteArray("config") << QByteArray("alias/Varno/app.rules") << true;
    QTest::newRow("a link to it moves as a link") << QByteArray("config") << QByteArray("alias/") << false;
    QTest::newRow("a folder beside it moves") << QByteArray("config") << QByteArray("other") << false;
    QTest::newRow("a file in another folder of its name moves")
        << QByteArray("config") << QByteArray("other/Varno/f.txt") << false;
}

void TestEngine::configurationFolderStays()
{
    // Moving the configuration folder, a folder above it or an entry of it would take the rules or the
    // journals along.
    QFETCH(QByteArray, configHome);
    QFETCH(QByteArray, item);
    QFETCH(bool, refused);
    make(dir(), {{"config/Varno/app.rules", "rules"},
                 {"config/Varno/runs/x.journal", "x"},
                 {"other/f.txt", "f"},
                 {"other/Varno/f.txt", "f"}});
    QCOMPARE(::symlink("config", (dir() + "/alias").constData()), 0);
    qputenv("XDG_CONFIG_HOME", dir() + '/' + configHome);
    const QByteArray path = item.isEmpty() ? dir() : dir() + '/' + item;
    // Into a folder elsewhere, so that the test's own folder can be moved too.
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QByteArray into = QFile::encodeName(elsewhere.path()) + "/moved";
    const QList<Rules> rules = parseRules("1;*;" + into + ";F;\r\n");

    MoveRunOptions dry;
    dry.dryRun = true;
    FakeFrontEnd forecast(rules, {path});
    runAll(&forecast, rules, 1, dry);
    FakeFrontEnd real(rules, {path});
    runAll(&real, rules, 1);

    QCOMPARE(real.results.size(), 1);
    QCOMPARE(forecast.results.size(), 1);
    if (refused) {
        const QString error = QStringLiteral("Unable to move \"%1\" to \"%2\": it holds Varno's own configuration")
                                  .arg(QFile::decodeName(path), QFile::decodeName(into));
        QCOMPARE(real.results[0].outcome, ItemResult::Failed);
        QCOMPARE(real.results[0].error, error);
        QCOMPARE(forecast.results[0].outcome, ItemResult::WouldFail);
        QCOMPARE(forecast.results[0].error, error);
        QVERIFY(!QFile::exists(QFile::decodeName(into)));
    } else {
        QCOMPARE(forecast.results[0].outcome, ItemResult::WouldMove);
        QCOMPARE(real.results[0].outcome, ItemResult::Moved);
    }
    QCOMPARE(readAll(m_dir->path() + QStringLiteral("/config/Varno/app.rules")), QByteArray("rules"));
}

void TestEngine::othersLinksInSharedFoldersAreNotFollowed_data()
{
    // A folder "shared" of this mode and owner holds "link", a link to the folder "theirs" (by linkTarget)
    // owned by linkOwner (-1: this user). The rule's folder is `via` or below it, where `via` may be
    // this user's own link, one of ownLinks ("name=target"), leading there. A target that starts with
    // "/" is taken below the test's folder; any other is relative, as written.
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("folderOwner");
    QTest::addColumn<int>("linkOwner");
    QTest::addColumn<QByteArray>("linkTarget");
    QTest::addColumn<QByteArrayList>("ownLinks");
    QTest::addColumn<QByteArray>("via");
    QTest::addColumn<QByteArray>("below");
    QTest::addColumn<bool>("refused");
    const int nobody = 65534;
    const QByteArray theirs("/theirs");
    const QByteArray link("shared/link");
    QTest::newRow("another user's link in a sticky folder for all")
        << 01777 << -1 << nobody << theirs << QByteArrayList() << link << QByteArray("sub") << true;
    QTest::newRow("the same, the link the rule's folder")
        << 01777 << -1 << nobody << theirs << QByteArrayList() << link << QByteArray() << true;
    QTest::newRow("the same, the folder yet to be made")
        << 01777 << -1 << nobody << theirs << QByteArrayList() << link << QByteArray("new/deeper") << true;
    QTest::newRow("own link there") << 01777 << -1 << -1 << theirs << QByteArrayList() << link << QByteArray("sub")
                                    << false;
    QTest::newRow("the shared folder's owner's link")
        << 01777 << nobody << nobody << theirs << QByteArrayList() << link << QByteArray("sub") << false;
    QTest::newRow("a folder for all, not sticky")
        << 0777 << -1 << nobody << theirs << QByteArrayList() << link << QByteArray("sub") << false;
    QTest::newRow("sticky, not for all")
        << 01755 << -1 << nobody << theirs << QByteArrayList() << link << QByteArray("sub") << false;
    // ~/inbox -> /tmp/inbox, and another user made /tmp/inbox after the reboot that cleaned /tmp.
    QTest::newRow("this user's link to another user's link there")
        << 01777 << -1 << nobody << theirs << QByteArrayList{"mine=/shared/link"} << QByteArray("mine")
        << QByteArray("sub") << true;
    // Each relative target is taken from its link's own folder.
    const QByteArrayList relativeHops{"mine=nest/hop", "nest/hop=../shared/./link"};
    QTest::newRow("the same, the folder yet to be made, by relative links")
        << 01777 << -1 << nobody << QByteArray("../theirs") << relativeHops << QByteArray("mine") << QByteArray("new")
        << true;
    QTest::newRow("this user's relative links through the sticky folder, all their own")
        << 01777 << -1 << -1 << QByteArray("../theirs") << relativeHops << QByteArray("mine") << QByteArray("sub")
        << false;
}

void TestEngine::othersLinksInSharedFoldersAreNotFollowed()
{
    // In /tmp anyone can make the folder a rule names, as a link to a folder of theirs, before the
    // watcher moves files there: such a link is not followed, as the kernel's protected_symlinks does.
    if (::geteuid() != 0)
        QSKIP("Making a link another user owns needs root");
    QFETCH(int, mode);
    QFETCH(int, folderOwner);
    QFETCH(int, linkOwner);
    QFETCH(QByteArray, linkTarget);
    QFETCH(QByteArrayList, ownLinks);
    QFETCH(QByteArray, via);
    QFETCH(QByteArray, below);
    QFETCH(bool, refused);
    make(dir(), {{"src/a.pdf", "a"}, {"theirs/sub/old.pdf", "old"}});
    const auto targetOf = [this](const QByteArray &target) { return target.startsWith('/') ? dir() + target : target; };
    QList<QByteArray> leaveOut{"config", "data", "shared"};
    for (const QByteArray &own : ownLinks) {
        const QByteArray name = own.left(own.indexOf('='));
        const QByteArray at = dir() + '/' + name;
        QVERIFY(QDir().mkpath(QFile::decodeName(parentOf(at))));
        QCOMPARE(::symlink(targetOf(own.mid(own.indexOf('=') + 1)).constData(), at.constData()), 0);
        leaveOut.append(name.left(name.indexOf('/')));
    }
    const QByteArray shared = dir() + "/shared";
    QCOMPARE(::mkdir(shared.constData(), 0700), 0);
    QCOMPARE(::chmod(shared.constData(), mode_t(mode)), 0);
    if (folderOwner >= 0)
        QCOMPARE(::chown(shared.constData(), uid_t(folderOwner), gid_t(-1)), 0);
    QCOMPARE(::symlink(targetOf(linkTarget).constData(), (shared + "/link").constData()), 0);
    if (linkOwner >= 0)
        QCOMPARE(::lchown((shared + "/link").constData(), uid_t(linkOwner), gid_t(-1)), 0);
    const QByteArray folder = dir() + '/' + (below.isEmpty() ? via : via + '/' + below);
    const QList<Rules> rules = parseRules("1;*.pdf;" + folder + ";T;\r\n");

    MoveRunOptions dry;
    dry.dryRun = true;
    FakeFrontEnd forecast(rules, {dir() + "/src/a.pdf"});
    runAll(&forecast, rules, 1, dry);
    FakeFrontEnd real(rules, {dir() + "/src/a.pdf"});
    runAll(&real, rules, 1);

    QCOMPARE(real.results.size(), 1);
    QCOMPARE(forecast.results.size(), 1);
    if (refused) {
        const QString error =
            QStringLiteral("Unable to move \"%1\" to \"%2\": \"%3\" is another user's link in a folder anyone may "
                           "write to")
                .arg(QFile::decodeName(dir() + "/src/a.pdf"), QFile::decodeName(folder),
                     QFile::decodeName(shared + "/link"));
        QCOMPARE(real.results[0].outcome, ItemResult::Failed);
        QCOMPARE(real.results[0].error, error);
        QCOMPARE(forecast.results[0].outcome, ItemResult::WouldFail);
        QCOMPARE(forecast.results[0].error, error);
        // Neither purged nor moved into, nor made there.
        QCOMPARE(treeOf(dir(), leaveOut), (Tree{{"src/a.pdf", "a"}, {"theirs/sub/old.pdf", "old"}}));
        QCOMPARE(TestFiles::namesIn(dir() + "/theirs"), QList<QByteArray>{"sub"});
        const auto purged = [](const QList<QByteArray> &events) {
            return std::any_of(events.begin(), events.end(), [](const QByteArray &e) { return e.startsWith("purge"); });
        };
        QVERIFY(!purged(real.events) && !purged(forecast.events));
    } else {
        QCOMPARE(forecast.results[0].outcome, ItemResult::WouldMove);
        QCOMPARE(real.results[0].outcome, ItemResult::Moved);
        QCOMPARE(readAll(QFile::decodeName(dir() + "/theirs/" + below + "/a.pdf")), QByteArray("a"));
    }
}

void TestEngine::ruleNumbers_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("index"); // -2: no integer
    QTest::newRow("first") << QStringLiteral("1") << 0;
    QTest::newRow("last") << QStringLiteral("3") << 2;
    QTest::newRow("plus sign") << QStringLiteral("+2") << 1;
    QTest::newRow("leading zeros") << QStringLiteral("002") << 1;
    QTest::newRow("beyond the list") << QStringLiteral("4") << -1;
    QTest::newRow("zero") << QStringLiteral("0") << -1;
    QTest::newRow("negative") << QStringLiteral("-1") << -1;
    QTest::newRow("int's lowest") << QStringLiteral("-2147483648") << -1;
    QTest::newRow("beyond int") << QStringLiteral("2147483648") << -2;
    QTest::newRow("letters") << QStringLiteral("x") << -2;
    QTest::newRow("sign alone") << QStringLiteral("-") << -2;
    QTest::newRow("space") << QStringLiteral(" 1") << -2;
    QTest::newRow("other digits") << QStringLiteral("\u0661") << -2;
}

void TestEngine::ruleNumbers()
{
    QFETCH(QString, number);
    QFETCH(int, index);
    if (index == -2) {
        try {
            ruleIndexFor(number, 3);
            QFAIL("no error");
        } catch (const VarnoError &e) {
            QCOMPARE(e.message(), QStringLiteral("\"%1\" is an invalid integer").arg(number));
        }
    } else {
        QCOMPARE(ruleIndexFor(number, 3), index);
    }
}

void TestEngine::liveRulesAtEachItem_data()
{
    // The window's list changes after the first item, and its rows are matched anew before the run
    // reaches them: the second item names its rule in the new list. Read ahead, the run has taken the
    // second item (and written its intent) by the old list already: it must read it again.
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<QByteArray>("change"); // what happens to the list after item 0
    QTest::addColumn<QByteArray>("firstRule"); // the second item by the old list (empty: no rule)
    QTest::addColumn<QByteArray>("firstFolder");
    QTest::addColumn<QByteArray>("secondRule"); // and by the new one
    QTest::addColumn<QByteArray>("secondFolder");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<Tree>("after");
    QTest::addColumn<bool>("readAhead");
    const QByteArray pdfs = "1;*.pdf;<dir>/pdf;F;\r\n";
    for (const bool readAhead : {false, true}) {
        const QByteArray how = readAhead ? ", read ahead" : "";
        QTest::newRow("rule added" + how)
            << pdfs << QByteArray("add *.txt") << QByteArray() << QByteArray() << QByteArray("2")
            << QByteArray("txt") << int(ItemResult::Moved)
            << Tree{{"pdf/a.pdf", "a"}, {"txt/b.txt", "b"}, {"txt/keep.pdf", "k"}} << readAhead;
        QTest::newRow("rule made a copy" + how)
            << pdfs << QByteArray("copy") << QByteArray() << QByteArray() << QByteArray("1") << QByteArray("pdf")
            << int(ItemResult::Copied)
            << Tree{{"pdf/a.pdf", "a"}, {"pdf/b.txt", "b"}, {"src/b.txt", "b"}, {"txt/keep.pdf", "k"}}
            << readAhead;
        // The old first rule purges; the new one put before it does not: its folder is left as it is.
        QTest::newRow("rule put first" + how)
            << QByteArray("1;*.pdf;<dir>/pdf;T;\r\n") << QByteArray("insert *.txt") << QByteArray()
            << QByteArray() << QByteArray("1") << QByteArray("txt") << int(ItemResult::Moved)
            << Tree{{"pdf/a.pdf", "a"}, {"txt/b.txt", "b"}, {"txt/keep.pdf", "k"}} << readAhead;
        // Both items move by the old list; the second's folder is another by the new one.
        QTest::newRow("rule's folder changed" + how)
            << QByteArray("1;*;<dir>/pdf;F;\r\n") << QByteArray("to txt") << QByteArray("1") << QByteArray("pdf")
            << QByteArray("1") << QByteArray("txt") << int(ItemResult::Moved)
            << Tree{{"pdf/a.pdf", "a"}, {"txt/b.txt", "b"}, {"txt/keep.pdf", "k"}} << readAhead;
    }
}

void TestEngine::liveRulesAtEachItem()
{
    QFETCH(QByteArray, rules);
    QFETCH(QByteArray, change);
    QFETCH(QByteArray, firstRule);
    QFETCH(QByteArray, firstFolder);
    QFETCH(QByteArray, secondRule);
    QFETCH(QByteArray, secondFolder);
    QFETCH(int, outcome);
    QFETCH(Tree, after);
    QFETCH(bool, readAhead);
    const Tree before{{"src/a.pdf", "a"}, {"src/b.txt", "b"}, {"txt/keep.pdf", "k"}};
    make(dir(), before);
    QList<Rules> live = parseRules(rules.replace("<dir>", dir()));
    const Rules txt(QString(), QStringLiteral("*.txt"), QFile::decodeName(dir() + "/txt"), false);
    FakeFrontEnd frontEnd(live, {});
    frontEnd.readAhead = readAhead;
    const auto matched = [&](const QByteArray &folder, const QByteArray &rule) {
        return MoveItem(dir() + "/src/b.txt", folder.isEmpty() ? QString() : QFile::decodeName(dir() + '/' + folder),
                        QString::fromLatin1(rule));
    };
    frontEnd.given = {MoveItem(dir() + "/src/a.pdf", QFile::decodeName(dir() + "/pdf"), QStringLiteral("1")),
                      matched(firstFolder, firstRule)};
    frontEnd.afterFinish = [&](int index) {
        if (index != 0)
            return;
        if (change == "add *.txt") {
            live.append(txt);
        } else if (change == "copy") {
            live[0].Mask = QStringLiteral("*");
            live[0].Extras.set(QStringLiteral("action"), u'=', QStringLiteral("copy"));
        } else if (change == "to txt") {
            live[0].MoveTo = QFile::decodeName(dir() + "/txt");
        } else {
            live.prepend(txt);
        }
        for (qsizetype i = 0; i < live.size(); ++i)
            live[i].Number = QString::number(i + 1);
        frontEnd.given[1] = matched(secondFolder, secondRule); // the rows matched anew
    };
    MoveRunOptions options;
    options.liveRules = &live;
    runAll(&frontEnd, live, 2, options);

    QCOMPARE(frontEnd.results.size(), 2);
    QCOMPARE(int(frontEnd.results[0].outcome), int(ItemResult::Moved));
    QCOMPARE(int(frontEnd.results[1].outcome), outcome);
    QCOMPARE(frontEnd.results[1].rule->Mask, live[secondRule.toInt() - 1].Mask);
    QCOMPARE(treeOf(dir()), after);
    QCOMPARE(TestFiles::namesIn(dir() + "/data/Trash/files"), QList<QByteArray>());
    // The journal tells what happened, not what was planned by the old list.
    FakeUndo undo;
    const UndoSummary summary = undoRun({}, &undo, nullptr);
    QVERIFY2(summary.allRestored(), qPrintable(summary.problems.join(u'\n')));
    QCOMPARE(treeOf(dir()), before);
}

// The journal's lines for one origin, in order, by their tags ("m" intent, "M" copy in place, "x" struck).
static QByteArray tagsFor(const QByteArray &journal, const QByteArray &origin)
{
    QByteArray tags;
    for (const QByteArray &line : journal.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 2 && QByteArray::fromPercentEncoding(fields[1]) == origin)
            tags += fields[0];
    }
    return tags;
}

void TestEngine::copiesAcrossFileSystemsInGroups()
{
    // Small files from another file system go in a group; an item that needs a question, a path met
    // twice and a name taken by the run itself go the usual way after the items before them, so the
    // front end hears of every item in order, asked about what it would be asked about one by one.
    TestFiles::SecondFileSystem other(dir());
    if (other.path().isEmpty())
        QSKIP(TestFiles::SecondFileSystem::skipReason);
    const QByteArray src = other.path();
    make(src, {{"a1.pdf", "a1"},
               {"b.txt", "b"},
               {"a2.pdf", "new a2"},
               {"a3.pdf", "a3"},
               {"a4.pdf", "a4"},
               {"a5.pdf", "a5"},
               {"x/f.pdf", "x"},
               {"y/f.pdf", "y"}});
    make(dir(), {{"pdf/a2.pdf", "old a2"}});
    const Tree before = treeOf(src);
    const QList<Rules> rules = parseRules("1;*.pdf;" + dir() + "/pdf;F;\r\n");
    const QList<QByteArray> items{src + "/a1.pdf", src + "/b.txt",  src + "/a2.pdf",  src + "/a3.pdf", src + "/a4.pdf",
                                  src + "/a5.pdf", src + "/a1.pdf", src + "/x/f.pdf", src + "/y/f.pdf"};
    FakeFrontEnd frontEnd(rules, items);
    frontEnd.answer = ConflictAnswer::KeepBoth;
    frontEnd.tellQuestions = true;
    // As each item is told of, its source is gone and its copy in place.
    QList<QByteArray> wrong;
    frontEnd.afterFinish = [&](int index) {
        const ItemResult &r = frontEnd.results.last();
        if (r.outcome == ItemResult::Moved &&
            (QFile::exists(QFile::decodeName(items[index])) || !QFile::exists(QFile::decodeName(r.target))))
            wrong.append(items[index]);
    };
    const RunSummary summary = runAll(&frontEnd, rules, int(items.size()));

    QCOMPARE(frontEnd.events,
             (QList<QByteArray>{"start 0",    "finish 0 0", "start 1",    "finish 1 1",     "start 2",
                                "ask a2.pdf", "finish 2 0", "start 3",    "finish 3 0",     "start 4",
                                "finish 4 0", "start 5",    "finish 5 0", "start 6",        "finish 6 4",
                                "start 7",    "finish 7 0", "start 8",    "ask f.pdf made", "finish 8 0"}));
    QCOMPARE(wrong, QList<QByteArray>());
    QCOMPARE(summary.moved, 7);
    const QList<QByteArray> leaveOut{"config", "data", nameOf(src)};
    QCOMPARE(treeOf(dir(), leaveOut), (Tree{{"pdf/a1.pdf", "a1"},
                                            {"pdf/a2.pdf", "old a2"},
                                            {"pdf/a2 (2).pdf", "new a2"},
                                            {"pdf/a3.pdf", "a3"},
                                            {"pdf/a4.pdf", "a4"},
                                            {"pdf/a5.pdf", "a5"},
                                            {"pdf/f.pdf", "x"},
                                            {"pdf/f (2).pdf", "y"}}));
    QCOMPARE(treeOf(src), (Tree{{"b.txt", "b"}}));

    // Each step that places an item has its intent before it ("m"; a try that did not happen struck out,
    // "x"), each copy its temporary before it is made ("p") and its completion ("M"). Between two folders
    // where a rename crossed file systems, the next copy is made without trying (a3 on); a3, a4 and a5
    // went together: all three in place before the first of their sources went.
    const QByteArray journal = TestFiles::readAll(newestJournal());
    const QList<std::pair<const char *, QByteArray>> tags{
        {"/a1.pdf", "mpxmMmx"}, {"/a2.pdf", "mpxmM"},  {"/a3.pdf", "pmM"},     {"/a4.pdf", "pmM"},
        {"/a5.pdf", "pmM"},     {"/x/f.pdf", "mpxmM"}, {"/y/f.pdf", "mxmpxmM"}};
    for (const auto &[name, expected] : tags)
        QCOMPARE(tagsFor(journal, src + name), expected);
    const qsizetype lastIntent = journal.indexOf("\nm " + src + "/a5.pdf");
    const qsizetype firstCompletion = journal.indexOf("\nM " + src + "/a3.pdf");
    QVERIFY(lastIntent > 0 && firstCompletion > lastIntent);

    FakeUndo undo;
    QVERIFY(undoRun({}, &undo, nullptr).allRestored());
    QCOMPARE(treeOf(src), before);
    QCOMPARE(treeOf(dir(), leaveOut), (Tree{{"pdf/a2.pdf", "old a2"}}));
}

void TestEngine::groupsEndAtTheirSize()
{
    // More files than a group holds: every one moved, told of in order, nothing left under a temporary name.
    TestFiles::SecondFileSystem other(dir());
    if (other.path().isEmpty())
        QSKIP(TestFiles::SecondFileSystem::skipReason);
    const int count = MoveGroup::maxFiles + 5;
    QList<QByteArray> items;
    for (int i = 0; i < count; ++i) {
        items.append(other.path() + "/f" + QByteArray::number(i) + ".dat");
        writeAll(QFile::decodeName(items.back()), QByteArray::number(i));
    }
    const QList<Rules> rules = parseRules("1;*.dat;" + dir() + "/out;F;\r\n");
    FakeFrontEnd frontEnd(rules, items);
    QCOMPARE(runAll(&frontEnd, rules, count).moved, count);
    QList<QByteArray> expected;
    for (int i = 0; i < count; ++i)
        expected << "start " + QByteArray::number(i) << "finish " + QByteArray::number(i) + " 0";
    QCOMPARE(frontEnd.events, expected);
    const QList<QByteArray> names = TestFiles::namesIn(dir() + "/out");
    QCOMPARE(names.size(), count);
    QVERIFY(std::none_of(names.begin(), names.end(), [](const QByteArray &n) { return n.contains(partialMarker); }));
    QCOMPARE(readAll(m_dir->path() + QStringLiteral("/out/f1004.dat")), QByteArray("1004"));
}

void TestEngine::itemWithoutRuleWaitsBehindGroup()
{
    // An item without a rule between two of a group is told of in its turn: after the group's earlier
    // items are in place, before its later ones.
    TestFiles::SecondFileSystem other(dir());
    if (other.path().isEmpty())
        QSKIP(TestFiles::SecondFileSystem::skipReason);
    const QByteArray src = other.path();
    make(src, {{"a1.pdf", "a1"}, {"a2.pdf", "a2"}, {"b.txt", "b"}, {"a3.pdf", "a3"}});
    const QList<Rules> rules = parseRules("1;*.pdf;" + dir() + "/pdf;F;\r\n");
    const QList<QByteArray> items{src + "/a1.pdf", src + "/a2.pdf", src + "/b.txt", src + "/a3.pdf"};
    FakeFrontEnd frontEnd(rules, items);
    bool a2InPlace = false;
    frontEnd.afterFinish = [&](int index) {
        if (index == 2)
            a2InPlace = QFile::exists(m_dir->path() + QStringLiteral("/pdf/a2.pdf"));
    };
    const RunSummary summary = runAll(&frontEnd, rules, int(items.size()));
    QCOMPARE(frontEnd.events, (QList<QByteArray>{"start 0", "finish 0 0", "start 1", "finish 1 0", "start 2",
                                                 "finish 2 1", "start 3", "finish 3 0"}));
    QVERIFY(a2InPlace);
    QCOMPARE(summary.moved, 3);
    QCOMPARE(summary.noRule, 1);
    // a2 and a3 went together, the item between them notwithstanding.
    const QByteArray journal = TestFiles::readAll(newestJournal());
    QCOMPARE(tagsFor(journal, src + "/a2.pdf"), QByteArray("pmM"));
    QCOMPARE(tagsFor(journal, src + "/a3.pdf"), QByteArray("pmM"));
}

void TestEngine::intentsOfAStretchComeBeforeItsMoves()
{
    // Read ahead, the intents of the whole stretch are in the journal before its first rename (one
    // write); a stop then strikes out those of the items not reached, so only what moved stands.
    make(dir(), {{"src/a.pdf", "a"}, {"src/b.pdf", "b"}, {"src/c.pdf", "c"}, {"src/d.pdf", "d"}});
    const QList<Rules> rules = parseRules("1;*.pdf;" + dir() + "/pdf;F;\r\n");
    FakeFrontEnd frontEnd(rules, absolute({"src/a.pdf", "src/b.pdf", "src/c.pdf", "src/d.pdf"}));
    frontEnd.readAhead = true;
    frontEnd.stopAfter = 2;
    const QString history = m_dir->path() + QStringLiteral("/config/Varno/history/");
    int intentsAtFirst = -1;
    frontEnd.afterFinish = [&](int index) {
        if (index != 0)
            return;
        const QStringList journals = QDir(history).entryList({QStringLiteral("*.journal")});
        QCOMPARE(journals.size(), 1);
        intentsAtFirst = int(readAll(history + journals.first()).count("\nm "));
    };
    QVERIFY(runAll(&frontEnd, rules, 4).stopped);
    QCOMPARE(intentsAtFirst, 4);
    QCOMPARE(readJournal(newestJournal()).size(), 2);
    QCOMPARE(standing(), 2);
    FakeUndo undo;
    const UndoSummary summary = undoRun({}, &undo, nullptr);
    QVERIFY2(summary.allRestored(), qPrintable(summary.problems.join(u'\n')));
    QCOMPARE(summary.restored, 2);
    QCOMPARE(treeOf(dir()), (Tree{{"src/a.pdf", "a"}, {"src/b.pdf", "b"}, {"src/c.pdf", "c"}, {"src/d.pdf", "d"}}));
}

void TestEngine::stretchReadAheadUndoesExactly_data()
{
    // Items of one stretch whose moves change what a later item's path names: its intent must carry
    // what it is when it moves, or the undo leaves it where it went.
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<QList<QByteArray>>("paths");
    QTest::addColumn<Tree>("before");
    QTest::addColumn<Tree>("after");
    // A Replace puts the first item where the second's source was.
    QTest::newRow("into a later source's place")
        << QByteArray("1;*/in/*;@/out;F;\r\n2;*.txt;@/in;F;\r\n") << QList<QByteArray>{"src/x.txt", "in/x.txt"}
        << Tree{{"src/x.txt", "new"}, {"in/x.txt", "old"}} << Tree{{"out/x.txt", "new"}};
}

void TestEngine::stretchReadAheadUndoesExactly()
{
    QFETCH(QByteArray, rules);
    QFETCH(QList<QByteArray>, paths);
    QFETCH(Tree, before);
    QFETCH(Tree, after);
    make(dir(), before);
    const QList<Rules> list = parseRules(rules.replace('@', dir()));
    FakeFrontEnd frontEnd(list, absolute(paths));
    frontEnd.readAhead = true;
    frontEnd.answer = ConflictAnswer::Replace;
    runAll(&frontEnd, list, int(paths.size()));
    QCOMPARE(treeOf(dir()), after);
    FakeUndo undo;
    const UndoSummary summary = undoRun({}, &undo, nullptr);
    QVERIFY2(summary.allRestored(), qPrintable(summary.problems.join(u'\n')));
    QCOMPARE(treeOf(dir()), before);
}

void TestEngine::purgedFolderIsReadOnce_data()
{
    QTest::addColumn<bool>("keptByFrontEnd");
    QTest::newRow("read by the run") << false;
    QTest::newRow("kept between runs by the front end") << true;
}

void TestEngine::purgedFolderIsReadOnce()
{
    // The purged folder's listing is kept between rows with the run's own changes; what others change
    // there is seen all the same, and files the run brought in are trashed in the listing's order. A
    // listing the front end kept from before the run makes no difference but speed.
    QFETCH(bool, keptByFrontEnd);
    make(dir(), {{"src/a.pdf", "a"},
                 {"src/b.pdf", "b"},
                 {"src/c.pdf", "c"},
                 {"src/d.pdf", "d"},
                 {"src/e.pdf", "e"},
                 {"pdf/keep.txt", "k"}});
    FolderListings listings;
    MoveRunOptions options;
    if (keptByFrontEnd) {
        listings.keep({{dir() + "/pdf", {"*.pdf"}}});
        options.listings = &listings;
    }
    // Saved after the front end read the folder, before the run.
    writeAll(m_dir->path() + QStringLiteral("/pdf/early.pdf"), "early");
    // c and d come into the purged folder by a rule that does not purge.
    const QList<Rules> rules = parseRules("1;*/src/[cd].pdf;" + dir() + "/pdf;F;\r\n2;*.pdf;" + dir() + "/pdf;T;\r\n");
    FakeFrontEnd frontEnd(rules, absolute({"src/a.pdf", "src/b.pdf", "src/c.pdf", "src/d.pdf", "src/e.pdf"}));
    QList<QByteArray> listed[2]; // the folder before b's purge and before e's
    frontEnd.afterFinish = [&](int index) {
        if (index == 0) {
            // Someone else saves a file there (a while later: where timestamps are coarse, a change
            // within the same tick keeps the folder's change time).
            QThread::msleep(20);
            writeAll(m_dir->path() + QStringLiteral("/pdf/saved.pdf"), "s");
        }
        if (index == 0 || index == 3)
            listed[index == 3] = listFolderFiles(dir() + "/pdf");
    };
    runAll(&frontEnd, rules, 5, options);

    QList<QByteArray> entries;
    for (const QByteArray &e : std::as_const(frontEnd.events)) {
        if (e.startsWith("entry "))
            entries.append(e.mid(6));
    }
    QList<QByteArray> expected{"early.pdf 0"};
    for (const QList<QByteArray> &names : listed) {
        for (const QByteArray &name : names) {
            if (name.endsWith(".pdf"))
                expected.append(name + " 0");
        }
    }
    QCOMPARE(entries, expected); // early, then a and saved, then b, c and d
    QCOMPARE(entries.size(), 6);
    QCOMPARE(treeOf(dir()), (Tree{{"pdf/keep.txt", "k"}, {"pdf/e.pdf", "e"}}));
    QCOMPARE(TestFiles::namesIn(dir() + "/data/Trash/files"),
             (QList<QByteArray>{"a.pdf", "b.pdf", "c.pdf", "d.pdf", "early.pdf", "saved.pdf"}));
}

void TestEngine::purgesByTwoMasksIntoOneFolder_data()
{
    QTest::addColumn<bool>("keptByFrontEnd");
    QTest::addColumn<bool>("keptMaskFirst");
    QTest::newRow("read by the run") << false << false;
    QTest::newRow("kept for the second rule's mask, which purges first") << true << true;
    QTest::newRow("kept for the second rule's mask, which purges last") << true << false;
}

void TestEngine::purgesByTwoMasksIntoOneFolder()
{
    // Two purging rules send files to one folder; the front end keeps its listing for one mask only.
    QFETCH(bool, keptByFrontEnd);
    QFETCH(bool, keptMaskFirst);
    make(dir(), {{"src/a.pdf", "a"}, {"src/bold.pdf", "new bold"}, {"pdf/bold.pdf", "bold"}, {"pdf/old.pdf", "old"},
                 {"pdf/keep.txt", "k"}});
    const QList<Rules> rules = parseRules("1;*/bold.pdf;" + dir() + "/pdf;T;\r\n2;*.pdf;" + dir() + "/pdf;T;\r\n");
    FolderListings listings;
    MoveRunOptions options;
    if (keptByFrontEnd) {
        listings.keep({{dir() + "/pdf", {"*.pdf"}}});
        options.listings = &listings;
    }
    const QList<QByteArray> items = keptMaskFirst ? QList<QByteArray>{"src/a.pdf", "src/bold.pdf"}
                                                  : QList<QByteArray>{"src/bold.pdf", "src/a.pdf"};
    FakeFrontEnd frontEnd(rules, absolute(items));
    runAll(&frontEnd, rules, 2, options);
    if (keptMaskFirst) {
        // a's purge takes bold and old, a comes in; bold's purge finds no bold there any more.
        QCOMPARE(treeOf(dir() + "/pdf"), (Tree{{"keep.txt", "k"}, {"a.pdf", "a"}, {"bold.pdf", "new bold"}}));
        QCOMPARE(TestFiles::namesIn(dir() + "/data/Trash/files").size(), 2);
    } else {
        // bold's purge takes the old bold, the new one comes in; a's purge takes it and old.
        QCOMPARE(treeOf(dir() + "/pdf"), (Tree{{"keep.txt", "k"}, {"a.pdf", "a"}}));
        QCOMPARE(TestFiles::namesIn(dir() + "/data/Trash/files").size(), 3);
    }
}

void TestEngine::purgeSeesWhatOthersDid_data()
{
    // What another program did to the purged folder "pdf" (holding a.pdf, b.pdf and c.pdf) after the
    // front end read it, before the run of x.pdf: the purge trashes what is there, in the order a reading
    // gives, with or without a listing kept by the front end.
    QTest::addColumn<bool>("keptByFrontEnd");
    QTest::addColumn<QByteArray>("what");
    for (const bool kept : {false, true}) {
        const char *how = kept ? "kept by the front end" : "read by the run";
        for (const char *what : {"swapped two", "filled another kept folder's queue, then saved one",
                                 "moved one in over another", "saved one while moved away"})
            QTest::addRow("%s, %s", what, how) << kept << QByteArray(what);
    }
}

void TestEngine::purgeSeesWhatOthersDid()
{
    QFETCH(bool, keptByFrontEnd);
    QFETCH(QByteArray, what);
    // A tmpfs of its own where root may mount one: there a name moved in over another takes a new
    // place in the reading.
    const QByteArray base = dir() + "/fs";
    QVERIFY(QDir().mkpath(QFile::decodeName(base)));
    const bool mounted = ::mount("none", base.constData(), "tmpfs", 0, nullptr) == 0;
    const auto unmount = qScopeGuard([&] {
        if (mounted)
            ::umount2(base.constData(), MNT_DETACH);
    });
    const QByteArray folder = base + "/pdf";
    QVERIFY(QDir().mkpath(QFile::decodeName(folder)));
    QVERIFY(QDir().mkpath(QFile::decodeName(base + "/tmp")));
    for (const char *name : {"a.pdf", "b.pdf", "c.pdf"})
        writeAll(QFile::decodeName(folder + '/' + name), name);
    writeAll(QFile::decodeName(base + "/x.pdf"), "x");
    writeAll(QFile::decodeName(base + "/other.pdf"), "other");
    FolderListings listings;
    MoveRunOptions options;
    if (keptByFrontEnd) {
        listings.keep({{folder, {"*.pdf"}}, {base + "/tmp", {"*.tmp"}}});
        options.listings = &listings;
        // Read ahead before the change (where the file system lets folders be kept at all).
        if (FolderListings::followable(folder))
            QVERIFY(listings.current(folder, "*.pdf", false, [](const char *, size_t, bool) {}));
    }
    QList<QByteArray> trashed{"a.pdf", "b.pdf", "c.pdf"};
    if (what == "swapped two") {
        QCOMPARE(::renameat2(AT_FDCWD, (folder + "/a.pdf").constData(), AT_FDCWD, (folder + "/b.pdf").constData(),
                             RENAME_EXCHANGE),
                 0);
    } else if (what.startsWith("filled")) {
        QFile limit(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
        QVERIFY(limit.open(QIODevice::ReadOnly));
        const int queued = limit.readAll().trimmed().toInt();
        if (queued <= 0 || queued > 100000)
            QSKIP("an unusual inotify queue limit");
        QThread::msleep(300); // the other folder's reading ahead ends, not taken in
        for (int i = 0; i < queued + 10; ++i)
            writeAll(QFile::decodeName(base + "/tmp/" + QByteArray::number(i) + ".tmp"), {});
        writeAll(QFile::decodeName(folder + "/late.pdf"), "late");
        trashed.append("late.pdf");
    } else if (what == "saved one while moved away") {
        // The folder is renamed and back; the front end takes in what comes meanwhile.
        QCOMPARE(::rename(folder.constData(), (base + "/away").constData()), 0);
        writeAll(QFile::decodeName(base + "/away/late.pdf"), "late");
        listings.follow();
        QCOMPARE(::rename((base + "/away").constData(), folder.constData()), 0);
        trashed.append("late.pdf");
    } else {
        QCOMPARE(::rename((base + "/other.pdf").constData(), (folder + "/a.pdf").constData()), 0);
    }
    const QList<QByteArray> order = listFolderFiles(folder);
    const QList<Rules> rules = parseRules("1;*.pdf;" + folder + ";T;\r\n");
    FakeFrontEnd frontEnd(rules, QList<QByteArray>{base + "/x.pdf"});
    runAll(&frontEnd, rules, 1, options);
    QList<QByteArray> entries;
    for (const QByteArray &e : std::as_const(frontEnd.events)) {
        if (e.startsWith("entry "))
            entries.append(e.mid(6, e.indexOf(' ', 6) - 6));
    }
    QCOMPARE(entries, order);
    std::sort(entries.begin(), entries.end());
    QCOMPARE(entries, trashed);
    QCOMPARE(TestFiles::namesIn(folder), QList<QByteArray>{"x.pdf"});
}

void TestEngine::ruleOptions_data()
{
    QTest::addColumn<int>("index");
    const QList<OptionCase> cases = optionCases();
    for (int i = 0; i < cases.size(); ++i)
        QTest::newRow(cases[i].name) << i;
}

void TestEngine::ruleOptions()
{
    QFETCH(int, index);
    const OptionCase c = optionCases()[index];
    make(dir(), c.before);
    const QList<Rules> rules = parseRules(QByteArray(c.rules).replace("<dir>", dir()));
    const auto outcomesOf = [](const FakeFrontEnd &frontEnd) {
        QList<int> outcomes;
        for (const ItemResult &r : frontEnd.results)
            outcomes.append(r.outcome);
        return outcomes;
    };

    MoveRunOptions dry;
    dry.dryRun = true;
    FakeFrontEnd forecast(rules, absolute(c.items));
    forecast.answer = toAnswer(c.answer);
    runAll(&forecast, rules, int(c.items.size()), dry);
    QCOMPARE(outcomesOf(forecast), c.forecast);
    QCOMPARE(treeOf(dir()), c.before);
    QCOMPARE(TestFiles::namesIn(dir() + "/data/Trash/files"), QList<QByteArray>());

    FakeFrontEnd frontEnd(rules, absolute(c.items));
    frontEnd.answer = toAnswer(c.answer);
    const RunSummary summary = runAll(&frontEnd, rules, int(c.items.size()));
    QCOMPARE(outcomesOf(frontEnd), c.outcomes);
    for (qsizetype i = 0; i < c.items.size(); ++i) {
        QCOMPARE(frontEnd.results[i].target, c.targets[i].isEmpty() ? QByteArray() : dir() + '/' + c.targets[i]);
        if (!c.error.isEmpty()) {
            QCOMPARE(frontEnd.results[i].error, c.error);
            QCOMPARE(forecast.results[i].error, c.error);
        }
    }
    QCOMPARE(frontEnd.conflicts.size() > 0, c.asked);
    QCOMPARE(treeOf(dir()), c.after);
    QCOMPARE(TestFiles::namesIn(dir() + "/data/Trash/files"), c.trashed);
    QCOMPARE(summary.copied, int(c.outcomes.count(ItemResult::Copied)));
    QCOMPARE(summary.trashed, int(c.outcomes.count(ItemResult::Trashed)));
    QCOMPARE(summary.moved, int(c.outcomes.count(ItemResult::Moved)));

    // And back: the copy gone, the trashed out of the trash, the renamed under its own name.
    FakeUndo undo;
    const UndoSummary undone = undoRun({}, &undo, nullptr);
    QVERIFY2(undone.allRestored() || !undone.hadJournal, qPrintable(undone.problems.join(u'\n')));
    QCOMPARE(treeOf(dir()), c.before);
    QCOMPARE(TestFiles::namesIn(dir() + "/data/Trash/files"), QList<QByteArray>());
}

void TestEngine::invalidRuleMakesNothing_data()
{
    // The rule as the rules file has it; the item as a front end hands it over, its folder resolved.
    QTest::addColumn<QByteArray>("rule");
    QTest::newRow("an unknown placeholder") << QByteArray("1;*.pdf;<dir>/by/{yaer};T;");
    QTest::newRow("an unclosed brace") << QByteArray("1;*.pdf;<dir>/by;T;name={name.{ext};");
    QTest::newRow("a bad size") << QByteArray("1;*.pdf;<dir>/by;T;size>10X;");
    QTest::newRow("an unknown option") << QByteArray("1;*.pdf;<dir>/by;T;colour=red;");
    QTest::newRow("a copy by a bad rule") << QByteArray("1;*.pdf;<dir>/by;T;action=copy;age<3y;");
}

void TestEngine::invalidRuleMakesNothing()
{
    // An item that reaches an invalid rule fails with the rule's reason: nothing purged, made or moved.
    QFETCH(QByteArray, rule);
    const Tree before{{"src/a.pdf", "a"}, {"by/old.pdf", "old"}};
    make(dir(), before);
    const QList<Rules> rules = parseRules(rule.replace("<dir>", dir()) + "\r\n");
    const QString problem = ruleProblem(rules[0]);
    QVERIFY(!problem.isEmpty());
    for (const bool dryRun : {true, false}) {
        FakeFrontEnd frontEnd(rules, {});
        frontEnd.given = {MoveItem(dir() + "/src/a.pdf", QFile::decodeName(dir() + "/by/new"), QStringLiteral("1"))};
        MoveRunOptions options;
        options.dryRun = dryRun;
        const RunSummary summary = runAll(&frontEnd, rules, 1, options);
        QCOMPARE(frontEnd.results.size(), 1);
        QCOMPARE(frontEnd.results[0].outcome, dryRun ? ItemResult::WouldFail : ItemResult::Failed);
        QCOMPARE(frontEnd.results[0].error, problem);
        QCOMPARE(summary.failed, 1);
        QVERIFY(!frontEnd.events.contains("purge by by 1"));
        QCOMPARE(treeOf(dir()), before);
        QVERIFY(!QFileInfo::exists(m_dir->path() + QStringLiteral("/by/new")));
        QCOMPARE(TestFiles::namesIn(dir() + "/data/Trash/files"), QList<QByteArray>());
    }
}

void TestEngine::copyAcrossFileSystems()
{
    // A copy to another file system: the journal names its temporary, its intent and the copy in place,
    // and the source stays; an undo takes the copy away.
    TestFiles::SecondFileSystem other(dir());
    if (other.path().isEmpty())
        QSKIP(TestFiles::SecondFileSystem::skipReason);
    make(other.path(), {{"a.pdf", "a"}, {"b.pdf", "b"}});
    const QList<Rules> rules = parseRules("1;*.pdf;" + dir() + "/pdf;F;action=copy;\r\n");
    FakeFrontEnd frontEnd(rules, {other.path() + "/a.pdf", other.path() + "/b.pdf"});
    QCOMPARE(runAll(&frontEnd, rules, 2).copied, 2);
    const QList<QByteArray> leaveOut{"config", "data", nameOf(other.path())};
    QCOMPARE(treeOf(dir(), leaveOut), (Tree{{"pdf/a.pdf", "a"}, {"pdf/b.pdf", "b"}}));
    QCOMPARE(treeOf(other.path()), (Tree{{"a.pdf", "a"}, {"b.pdf", "b"}}));
    const QByteArray journal = TestFiles::readAll(newestJournal());
    QCOMPARE(tagsFor(journal, other.path() + "/a.pdf"), QByteArray("pcC"));
    QCOMPARE(tagsFor(journal, dir() + "/pdf"), QByteArray("d"));

    FakeUndo undo;
    QVERIFY(undoRun({}, &undo, nullptr).allRestored());
    QCOMPARE(treeOf(dir(), leaveOut), Tree());
    QVERIFY(!QFileInfo::exists(m_dir->path() + QStringLiteral("/pdf")));
    QCOMPARE(treeOf(other.path()), (Tree{{"a.pdf", "a"}, {"b.pdf", "b"}}));
}

void TestEngine::undoRemovesTheFoldersTheRunMade()
{
    // Every folder the run made goes with the undo, deepest first, once the items are back; never one
    // that holds something now, never one that was there before.
    make(dir(), {{"src/x.pdf", "x"}, {"src/y.txt", "y"}, {"keep/old.txt", "o"}});
    const QList<Rules> rules =
        parseRules("1;*.pdf;" + dir() + "/deep/er/pdf;F;\r\n2;*.txt;" + dir() + "/keep/txt/sub;F;\r\n");
    FakeFrontEnd frontEnd(rules, absolute({"src/x.pdf", "src/y.txt"}));
    QCOMPARE(runAll(&frontEnd, rules, 2).moved, 2);
    writeAll(m_dir->path() + QStringLiteral("/deep/er/mine.doc"), "mine"); // the user's, in a folder the run made

    FakeUndo undo;
    const UndoSummary summary = undoRun({}, &undo, nullptr);
    QVERIFY2(summary.allRestored(), qPrintable(summary.problems.join(u'\n')));
    QCOMPARE(undo.lines.size(), 2); // the items; the folders are no items
    QCOMPARE(treeOf(dir()),
             (Tree{{"src/x.pdf", "x"}, {"src/y.txt", "y"}, {"keep/old.txt", "o"}, {"deep/er/mine.doc", "mine"}}));
    QVERIFY(!QFileInfo::exists(m_dir->path() + QStringLiteral("/deep/er/pdf")));
    QVERIFY(QFileInfo::exists(m_dir->path() + QStringLiteral("/deep/er")));
    QVERIFY(!QFileInfo::exists(m_dir->path() + QStringLiteral("/keep/txt")));
    QVERIFY(QFileInfo::exists(m_dir->path() + QStringLiteral("/keep")));
    QCOMPARE(listHistory().runs.first().state(), HistoryEntry::Undone);
}

void TestEngine::undoLeavesACopyThatIsNotAsItWas_data()
{
    QTest::addColumn<QByteArray>("change"); // what happens after the run: "copy", "original" or "gone"
    QTest::newRow("the copy was changed") << QByteArray("copy");
    QTest::newRow("the original was changed") << QByteArray("original");
    QTest::newRow("the original is gone") << QByteArray("gone");
}

void TestEngine::undoLeavesACopyThatIsNotAsItWas()
{
    // A copy goes only while it is as the run made it and its original still holds the same: else it may
    // be all that is left of it.
    QFETCH(QByteArray, change);
    make(dir(), {{"src/a.pdf", "a"}});
    const QList<Rules> rules = parseRules("1;*.pdf;" + dir() + "/pdf;F;action=copy;\r\n");
    FakeFrontEnd frontEnd(rules, absolute({"src/a.pdf"}));
    QCOMPARE(runAll(&frontEnd, rules, 1).copied, 1);
    const QString original = m_dir->path() + QStringLiteral("/src/a.pdf");
    const QString copy = m_dir->path() + QStringLiteral("/pdf/a.pdf");
    if (change == "copy")
        writeAll(copy, "edited");
    else if (change == "original")
        writeAll(original, "edited");
    else
        QVERIFY(QFile::remove(original));
    const QByteArray copyHolds = readAll(copy);

    FakeUndo undo;
    const UndoSummary summary = undoRun({}, &undo, nullptr);
    QCOMPARE(summary.problems.size(), 1);
    QCOMPARE(readAll(copy), copyHolds);
    QCOMPARE(standing(), 1);                                            // for another try
    QVERIFY(QFileInfo::exists(m_dir->path() + QStringLiteral("/pdf"))); // and its folder with it
}

void TestEngine::undoLeavesWhatItCannotPutBack()
{
    make(dir(), {{"src/a.pdf", "a"}, {"src/b.pdf", "b"}});
    const QList<Rules> rules = parseRules("1;*.pdf;" + dir() + "/pdf;F;\r\n");
    FakeFrontEnd frontEnd(rules, absolute({"src/a.pdf", "src/b.pdf"}));
    runAll(&frontEnd, rules, 2);
    // Since the run a new a.pdf was saved where the old one was.
    writeAll(m_dir->path() + QStringLiteral("/src/a.pdf"), "new a");

    FakeUndo undo;
    UndoSummary summary = undoRun({}, &undo, nullptr);
    QCOMPARE(summary.restored, 1);
    QCOMPARE(summary.problems.size(), 1);
    QCOMPARE(readAll(m_dir->path() + QStringLiteral("/src/a.pdf")), QByteArray("new a"));
    QCOMPARE(readAll(m_dir->path() + QStringLiteral("/src/b.pdf")), QByteArray("b"));
    // What stayed is all that stands of the run now; once the way is free it comes back.
    QCOMPARE(standing(), 1);
    QVERIFY(QFile::remove(m_dir->path() + QStringLiteral("/src/a.pdf")));
    summary = undoRun({}, &undo, nullptr);
    QVERIFY(summary.allRestored());
    QCOMPARE(readAll(m_dir->path() + QStringLiteral("/src/a.pdf")), QByteArray("a"));
    QCOMPARE(standing(), 0);
    QVERIFY(!undoRun({}, &undo, nullptr).hadJournal);
}

void TestEngine::undoMarksWhatCameBackBeforeItAsks()
{
    // The undo gathers the watch's marks and writes them together: what came back before a question is
    // marked (for the watch and in the run) by the time the question is put, whatever the answer.
    make(dir(), {{"src/a.pdf", "a"}, {"src/b.pdf", "b"}, {"src/c.pdf", "c"}});
    const QList<Rules> rules = parseRules("1;*.pdf;" + dir() + "/pdf;F;\r\n");
    FakeFrontEnd frontEnd(rules, absolute({"src/a.pdf", "src/b.pdf", "src/c.pdf"}));
    runAll(&frontEnd, rules, 3);
    const QByteArray src = dir() + "/src/";
    writeAll(QFile::decodeName(src + "b.pdf"), "a new b"); // the undo goes newest first: c, then b is asked about
    const auto markedForTheWatch = [](const QByteArray &path) {
        struct stat st;
        RestoredMarks marks;
        return ::lstat(path.constData(), &st) == 0 && marks.contains(st);
    };

    class AskedOwner final : public FileOperationOwner
    {
    public:
        ConflictAnswer resolveConflict(const Conflict &) override
        {
            if (asked)
                asked();
            return ConflictAnswer::Skip;
        }
        std::function<void()> asked;
    } owner;
    int questions = 0;
    owner.asked = [&] {
        ++questions;
        QVERIFY(markedForTheWatch(src + "c.pdf"));
        QCOMPARE(standing(), 2); // c marked in the run
    };
    FakeUndo undo;
    const UndoSummary summary = undoRun({}, &undo, &owner);
    QCOMPARE(questions, 1);
    QCOMPARE(summary.restored, 2);
    QCOMPARE(summary.problems.size(), 1);
    // The marks gathered after the question are written by the undo's end.
    QVERIFY(markedForTheWatch(src + "a.pdf"));
    QVERIFY(markedForTheWatch(src + "c.pdf"));
    QVERIFY(!markedForTheWatch(src + "b.pdf"));
    QCOMPARE(readAll(QFile::decodeName(src + "b.pdf")), QByteArray("a new b"));
    QCOMPARE(readAll(m_dir->path() + QStringLiteral("/pdf/b.pdf")), QByteArray("b"));
    QCOMPARE(standing(), 1);

    // A front end about to let its events in (where the window's watch runs) has them written first.
    QVERIFY(QFile::remove(QFile::decodeName(src + "b.pdf")));
    class LettingEventsIn final : public UndoFrontEnd
    {
    public:
        void recordFinished(const JournalRecord &record, const UndoResult &result) override
        {
            writeMarks();
            if (finished)
                finished(record, result);
        }
        std::function<void(const JournalRecord &, const UndoResult &)> finished;
    } lettingIn;
    lettingIn.finished = [&](const JournalRecord &record, const UndoResult &result) {
        QCOMPARE(result.outcome, UndoResult::Restored);
        QVERIFY(markedForTheWatch(record.origin));
        QCOMPARE(standing(), 0);
    };
    QVERIFY(undoRun({}, &lettingIn, nullptr).allRestored());
    QCOMPARE(readAll(QFile::decodeName(src + "b.pdf")), QByteArray("b"));
}

void TestEngine::undoNeverDeletes()
{
    // A hand-made record whose trash entry is some other file: the undo leaves both alone.
    make(dir(), {{"data/Trash/files/x.pdf", "x"}, {"precious.txt", "keep me"}});
    JournalRecord record;
    record.kind = JournalRecord::Trashed;
    record.origin = dir() + "/back/x.pdf";
    record.now = dir() + "/data/Trash/files/x.pdf";
    record.info = dir() + "/precious.txt";
    QVERIFY(journalIdentity(record.now, &record));
    writeJournal(journalPath(), {record});

    FakeUndo undo;
    const UndoSummary summary = undoRun({}, &undo, nullptr);
    QCOMPARE(summary.problems.size(), 1);
    QCOMPARE(readAll(m_dir->path() + QStringLiteral("/precious.txt")), QByteArray("keep me"));
    QCOMPARE(readAll(m_dir->path() + QStringLiteral("/data/Trash/files/x.pdf")), QByteArray("x"));
}

void TestEngine::undoDryRun()
{
    make(dir(), {{"src/a.pdf", "a"}, {"src/b.pdf", "b"}});
    const QList<Rules> rules = parseRules("1;*.pdf;" + dir() + "/pdf;F;\r\n");
    FakeFrontEnd frontEnd(rules, absolute({"src/a.pdf", "src/b.pdf"}));
    runAll(&frontEnd, rules, 2);
    writeAll(m_dir->path() + QStringLiteral("/src/b.pdf"), "new b");
    const Tree after = treeOf(dir());

    FakeUndo undo;
    UndoOptions options;
    options.dryRun = true;
    const UndoSummary summary = undoRun({}, &undo, nullptr, options);
    QCOMPARE(undo.lines, (QList<QByteArray>{"1 " + dir() + "/src/b.pdf", "2 " + dir() + "/src/a.pdf"}));
    QVERIFY(!summary.allRestored());
    QCOMPARE(treeOf(dir()), after);
    QCOMPARE(standing(), 2);
}

void TestEngine::homeFolder()
{
    // A rules file edited by hand may say "~/..." for the home folder.
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", dir() + "/home");
    make(dir(), {{"src/a.pdf", "a"}});
    const QList<Rules> rules = parseRules("1;*.pdf;~/Documents/PDF;F;\r\n");
    FakeFrontEnd frontEnd(rules, absolute({"src/a.pdf"}));
    runAll(&frontEnd, rules, 1);
    qputenv("HOME", home);
    QCOMPARE(frontEnd.results[0].outcome, ItemResult::Moved);
    QCOMPARE(treeOf(dir()), (Tree{{"home/Documents/PDF/a.pdf", "a"}}));
}

void TestEngine::twoRunsAtOnce()
{
    // Each run keeps its own journal; Undo takes the newest one over, never one still running.
    make(dir(), {{"s/a", "a"}, {"s/b", "b"}, {"s/c", "c"}});
    auto first = std::make_unique<RunJournal>(RunFrontEnd::Batch);
    auto second = std::make_unique<RunJournal>(RunFrontEnd::Batch);
    first->intendMove(dir() + "/s/a", dir() + "/d/a");
    second->intendMove(dir() + "/s/b", dir() + "/d/b");
    first->intendMove(dir() + "/s/c", dir() + "/d/c");
    QVERIFY(newestUndoableRun().isEmpty()); // both still running
    const QString secondId = second->id();
    second.reset();
    QCOMPARE(newestUndoableRun(), secondId);
    QList<JournalRecord> records = readJournal(runJournalPath(secondId));
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0].origin, dir() + "/s/b");
    const QString firstId = first->id();
    first.reset();
    records = readJournal(runJournalPath(firstId));
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[0].origin, dir() + "/s/a");
    QCOMPARE(records[1].origin, dir() + "/s/c");
    QCOMPARE(listHistory().runs.size(), 2);
}

void TestEngine::journalNeverThroughALink()
{
    make(dir(), {{"victim", "do not touch"}, {"src/a.pdf", "a"}});
    QVERIFY(::symlink((dir() + "/victim").constData(), QFile::encodeName(journal()).constData()) == 0);
    QVERIFY(readJournal(journal()).isEmpty());
    QVERIFY(newestUndoableRun().isEmpty());
    const QList<Rules> rules = parseRules("1;*.pdf;" + dir() + "/pdf;F;\r\n");
    FakeFrontEnd frontEnd(rules, absolute({"src/a.pdf"}));
    runAll(&frontEnd, rules, 1);
    QCOMPARE(readAll(m_dir->path() + QStringLiteral("/victim")), QByteArray("do not touch"));
    QCOMPARE(readJournal(newestJournal()).size(), 1);

    // A FIFO there is no journal either, and reading it never waits for a writer.
    QVERIFY(QFile::remove(journal()));
    QVERIFY(::mkfifo(QFile::encodeName(journal()).constData(), 0600) == 0);
    QVERIFY(readJournal(journal()).isEmpty());
    QCOMPARE(listHistory().runs.size(), 1);
    QVERIFY(QFileInfo(journal()).exists()); // left where it is
}

void TestEngine::undoKnowsTheFileByItsInode()
{
    // Another file, of the same size and time, put where the moved one was taken away: not it.
    make(dir(), {{"src/a.pdf", "a"}});
    const QList<Rules> rules = parseRules("1;*.pdf;" + dir() + "/pdf;F;\r\n");
    FakeFrontEnd frontEnd(rules, absolute({"src/a.pdf"}));
    runAll(&frontEnd, rules, 1);
    const QByteArray moved = dir() + "/pdf/a.pdf";
    struct stat st;
    QVERIFY(::lstat(moved.constData(), &st) == 0);
    QVERIFY(::rename(moved.constData(), (dir() + "/kept.pdf").constData()) == 0);
    writeAll(QFile::decodeName(moved), "b");
    const timespec times[2] = {st.st_atim, st.st_mtim};
    QVERIFY(::utimensat(AT_FDCWD, moved.constData(), times, 0) == 0);

    FakeUndo undo;
    const UndoSummary summary = undoRun({}, &undo, nullptr);
    QCOMPARE(summary.problems.size(), 1);
    QVERIFY(!QFile::exists(m_dir->path() + QStringLiteral("/src/a.pdf")));
    QCOMPARE(readAll(QFile::decodeName(moved)), QByteArray("b"));
}

void TestEngine::undoAfterAKillBetweenSteps_data()
{
    // Journals as a run leaves them when killed at some step, and what stands on disk then.
    QTest::addColumn<bool>("moved");      // the item is at its target, gone from its origin
    QTest::addColumn<bool>("bothThere");  // a copy at the target, the original still at its origin
    QTest::addColumn<bool>("restored");
    QTest::addColumn<bool>("reported");
    QTest::newRow("killed after the intent, before the rename") << false << false << false << false;
    QTest::newRow("killed after the rename") << true << false << true << false;
    QTest::newRow("killed after a copy was put in place") << false << true << false << true;
}

void TestEngine::undoAfterAKillBetweenSteps()
{
    QFETCH(bool, moved);
    QFETCH(bool, bothThere);
    QFETCH(bool, restored);
    QFETCH(bool, reported);
    make(dir(), {{"src/a.pdf", "a"}});
    const QByteArray origin = dir() + "/src/a.pdf";
    const QByteArray target = dir() + "/pdf/a.pdf";
    {
        RunJournal journal(RunFrontEnd::Batch);
        journal.intendMove(origin, target);
    }
    QVERIFY(QDir().mkpath(m_dir->path() + QStringLiteral("/pdf")));
    if (moved)
        QVERIFY(::rename(origin.constData(), target.constData()) == 0);
    if (bothThere)
        QVERIFY(QFile::copy(QFile::decodeName(origin), QFile::decodeName(target)));

    FakeUndo undo;
    const UndoSummary summary = undoRun({}, &undo, nullptr);
    QCOMPARE(summary.restored, restored ? 1 : 0);
    QCOMPARE(summary.problems.size(), reported ? 1 : 0);
    // Nothing is ever lost, nor removed.
    QCOMPARE(readAll(QFile::decodeName(origin)), QByteArray("a"));
    QCOMPARE(QFile::exists(QFile::decodeName(target)), bothThere);
}

void TestEngine::undoWherePlacesAreOne_data()
{
    // After the run the user put a link or a mount where the origin's folder was, leading to the
    // destination: both places of a record are one file (or one holds the other).
    QTest::addColumn<QByteArray>("how");
    QTest::addColumn<bool>("folder"); // the item moved is a folder
    QTest::newRow("a file, its folder made a link") << QByteArray("link") << false;
    QTest::newRow("a folder, its folder made a link") << QByteArray("link") << true;
    QTest::newRow("a file, its folder a bind mount") << QByteArray("bind") << false;
    QTest::newRow("a record naming one folder twice") << QByteArray("crafted") << true;
}

void TestEngine::undoWherePlacesAreOne()
{
    QFETCH(QByteArray, how);
    QFETCH(bool, folder);
    const QByteArray inbox = dir() + "/B/Inbox";
    const QByteArray docs = dir() + "/B/Docs";
    // What the destination holds after the run, and must hold after the undo.
    const Tree moved = folder ? Tree{{"Proj.d/a.txt", "only"}, {"Proj.d/b.txt", "copy"}} : Tree{{"report.pdf", "only"}};
    if (how == "crafted") {
        make(docs, moved);
        writeAll(journal(), "varno-journal 2\nM " + docs + ' ' + docs + " - 16384 0 0 0 0 0\n");
    } else {
        make(dir(), folder ? Tree{{"B/Inbox/Proj.d/a.txt", "only"}, {"B/Inbox/Proj.d/b.txt", "copy"}}
                           : Tree{{"B/Inbox/report.pdf", "only"}});
        QVERIFY(QDir().mkpath(QFile::decodeName(docs)));
        const QList<Rules> rules = parseRules("1;*;" + docs + ";F;\r\n");
        FakeFrontEnd frontEnd(rules, {inbox + (folder ? "/Proj.d" : "/report.pdf")});
        runAll(&frontEnd, rules, 1);
        QCOMPARE(treeOf(docs), moved);
        if (how == "link") {
            QVERIFY(::rmdir(inbox.constData()) == 0 && ::symlink("Docs", inbox.constData()) == 0);
        } else {
            if (::mount(docs.constData(), inbox.constData(), nullptr, MS_BIND, nullptr) != 0)
                QSKIP("A bind mount needs root");
        }
    }
    const auto unmount = qScopeGuard([&] {
        if (how == "bind")
            ::umount2(inbox.constData(), MNT_DETACH);
    });

    for (const bool dryRun : {true, false}) {
        FakeUndo undo;
        UndoOptions options;
        options.dryRun = dryRun;
        const UndoSummary summary = undoRun({}, &undo, nullptr, options);
        QCOMPARE(summary.restored, 0);
        QCOMPARE(summary.problems.size(), 1);
        QVERIFY2(summary.problems[0].contains(QStringLiteral("one and the same")), qPrintable(summary.problems[0]));
        QCOMPARE(treeOf(docs), moved);
    }
    QCOMPARE(standing(), 1); // kept for when the way is clear again
}

void TestEngine::undoLeavesACopyTheUserMade()
{
    // The user copied a moved folder back and then changed the moved one: the undo removes nothing,
    // and says the folder was left as it is.
    make(dir(), {{"x/Proj.d/a.txt", "a"}});
    const QList<Rules> rules = parseRules("1;*;" + dir() + "/d;F;\r\n");
    FakeFrontEnd frontEnd(rules, absolute({"x/Proj.d"}));
    runAll(&frontEnd, rules, 1);
    QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), m_dir->path() + QStringLiteral("/d/Proj.d"),
                                                      m_dir->path() + QStringLiteral("/x/Proj.d")}),
             0);
    writeAll(m_dir->path() + QStringLiteral("/d/Proj.d/new.txt"), "new");

    FakeUndo undo;
    const UndoSummary summary = undoRun({}, &undo, nullptr);
    QCOMPARE(summary.restored, 0);
    QCOMPARE(summary.problems.size(), 1);
    QCOMPARE(treeOf(dir(), {"config", "data"}),
             (Tree{{"d/Proj.d/a.txt", "a"}, {"d/Proj.d/new.txt", "new"}, {"x/Proj.d/a.txt", "a"}}));
}

void TestEngine::temporariesLeftByAKill_data()
{
    // A journal as a killed run (or undo) leaves it, naming the temporary it was copying to, and what
    // the next run and the next undo make of it.
    QTest::addColumn<QByteArray>("after");    // the journal's lines after the one naming the temporary
    QTest::addColumn<QByteArray>("copyName"); // the temporary's name in dst/
    QTest::addColumn<QByteArray>("copy");     // what it holds
    QTest::addColumn<bool>("originThere");
    QTest::addColumn<bool>("removed");
    const QByteArray partial = "a.pdf" + QByteArray(partialMarker) + "abc123";
    QTest::newRow("half a copy") << QByteArray() << partial << QByteArray("hal") << true << true;
    QTest::newRow("a whole copy, about to be placed") << QByteArray("m") << partial << QByteArray("half") << true
                                                       << true;
    // After the intent to place it, the temporary may hold what a Replace swapped out.
    QTest::newRow("another file after the intent to place") << QByteArray("m") << partial << QByteArray("old a")
                                                             << true << false;
    QTest::newRow("what it copied is gone") << QByteArray() << partial << QByteArray("hal") << false << false;
    QTest::newRow("not a name of ours") << QByteArray() << QByteArray("a.pdf.part") << QByteArray("hal") << true
                                         << false;
}

void TestEngine::temporariesLeftByAKill()
{
    QFETCH(QByteArray, after);
    QFETCH(QByteArray, copyName);
    QFETCH(QByteArray, copy);
    QFETCH(bool, originThere);
    QFETCH(bool, removed);
    const QByteArray origin = dir() + "/src/a.pdf";
    const QByteArray temporary = dir() + "/dst/" + copyName;
    make(dir(), {{"src/b.pdf", "b"}, {"dst/" + copyName, copy}});
    if (originThere) {
        make(dir(), {{"src/a.pdf", "half"}});
        struct stat st;
        QVERIFY(::lstat(origin.constData(), &st) == 0);
        const timespec times[2] = {st.st_atim, st.st_mtim};
        QVERIFY(::utimensat(AT_FDCWD, temporary.constData(), times, 0) == 0);
    }
    // The line a copy writes before it makes its temporary.
    QByteArray text = "varno-journal 2\np " + origin + ' ' + temporary + " - 0 0 0 0 0 0\n";
    if (after == "m")
        text += "m " + origin + ' ' + dir() + "/dst/a.pdf - 32768 4 0 0 0 0\n";
    // Left by a run that died (no lock held on its journal).
    QVERIFY(QDir().mkpath(m_dir->path() + QStringLiteral("/config/Varno/runs")));
    writeAll(m_dir->path() + QStringLiteral("/config/Varno/runs/run-1-dead.journal"), text);

    // The next run removes it, and says so.
    const QList<Rules> rules = parseRules("1;*.pdf;" + dir() + "/pdf;F;\r\n");
    {
        RunJournal next(RunFrontEnd::Batch);
        FakeFrontEnd frontEnd(rules, absolute({"src/b.pdf"}));
        MoveRun run(rules, &frontEnd, &frontEnd, &next, {});
        run.run(1);
        QCOMPARE(next.notices().size(), removed ? 1 : 0);
    }
    QCOMPARE(QFile::exists(QFile::decodeName(temporary)), !removed);
    QCOMPARE(QFile::exists(QFile::decodeName(origin)), originThere);

    // Left by an undo that died in a copy: the next undo removes it (and the file that named it).
    QVERIFY(!QFile::exists(m_dir->path() + QStringLiteral("/config/Varno/runs/run-1-dead.journal"))); // older
    make(dir(), {{"dst/" + copyName, copy}});
    if (originThere) {
        struct stat st;
        QVERIFY(::lstat(origin.constData(), &st) == 0);
        const timespec times[2] = {st.st_atim, st.st_mtim};
        QVERIFY(::utimensat(AT_FDCWD, temporary.constData(), times, 0) == 0);
    }
    const QString undoFile = m_dir->path() + QStringLiteral("/config/Varno/runs/undo-1-dead.journal");
    writeAll(undoFile, text);
    FakeUndo undo;
    const UndoSummary summary = undoRun({}, &undo, nullptr);
    QCOMPARE(summary.notices.size(), removed ? 1 : 0);
    QCOMPARE(QFile::exists(QFile::decodeName(temporary)), !removed);
    QVERIFY(!QFile::exists(undoFile));
    QVERIFY(summary.allRestored());
    QCOMPARE(readAll(m_dir->path() + QStringLiteral("/src/b.pdf")), QByteArray("b"));
}

void TestEngine::damagedJournal()
{
    // Record 2 of 3 damaged: the first comes back, the journal stays as it was.
    make(dir(), {{"pdf/a.pdf", "a"}, {"pdf/c.pdf", "c"}});
    JournalRecord first;
    first.origin = dir() + "/src/a.pdf";
    first.now = dir() + "/pdf/a.pdf";
    QVERIFY(journalIdentity(first.now, &first));
    const QByteArray damaged = "M /x /y - not a record\nM " + dir() + "/src/c.pdf " + dir() + "/pdf/c.pdf - 0 0 0 0 0 0\n";
    writeJournal(journal(), {first}, damaged);
    const QByteArray written = readAll(journal());

    FakeUndo undo;
    UndoSummary summary = undoRun({}, &undo, nullptr);
    QCOMPARE(summary.restored, 1);
    QCOMPARE(summary.damage, QStringLiteral("the journal is damaged at line 3"));
    QVERIFY(!summary.allRestored());
    QCOMPARE(readAll(m_dir->path() + QStringLiteral("/src/a.pdf")), QByteArray("a"));
    const QString kept = newestJournal();
    QCOMPARE(readAll(kept), written);

    // Again: nothing more to put back (the first is back), and the file stays as it is.
    summary = undoRun(newestRun(), &undo, nullptr);
    QCOMPARE(summary.restored, 0);
    QCOMPARE(summary.damage, QStringLiteral("the journal is damaged at line 3"));
    QCOMPARE(readAll(kept), written);
    QCOMPARE(readAll(m_dir->path() + QStringLiteral("/pdf/c.pdf")), QByteArray("c"));
}

QTEST_GUILESS_MAIN(TestEngine)
#include "tst_moverun.moc"
