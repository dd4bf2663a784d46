// The move run, driven through the main window offscreen on temporary folders: row order and states,
// the status texts, the purge into the trash, the conflict answers, a large copy with its progress
// dialog, and what the window does while a run is under way.

#include "core/store/configdir.h"
#include "gui/guitestbase.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/errorreport.h"
#include "gui/main/filelistmodel.h"
#include "core/run/fileops.h"
#include "core/run/history.h"
#include "core/run/journal.h"
#include "core/run/folderlistings.h"
#include "gui/main/mainwindow.h"
#include "gui/varnoapp.h"
#include "gui/varnowindows.h"

#include <QAccessible>
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "runscenarios.h"
#include "testfiles.h"

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using TestFiles::readAll;
using TestFiles::writeAll;

class TestMoveRun : public GuiTestBase
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void scenarios_data() { RunScenarios::addRows(); }
    void scenarios();
    void rowsInOrder();
    void rowsToldInRangesAsTheRunGoes();
    void statusTexts_data();
    void statusTexts();
    void laterRunsLeaveFinishedRows();
    void purgeIntoTrash();
    void purgedFolderKeptWhileARowIsPending();
    void purgeTestsFullPaths();
    void conflictAnswers_data();
    void conflictAnswers();
    void invalidRuleNumberEndsTheRun();
    void rowsWithoutAFolderFailAndTheRunGoesOn();
    void largeCopyShowsProgressAndCancels();
    void windowStaysAliveDuringRun();
    void ruleAddedDuringTheRun();
    void undoLastRun();
    void copiedAndTrashedRowsAndTheirUndo();
    void summaryWithUndoBeside();
    void statusBarAcrossRunsAndUndo();
    void runEndTold_data();
    void runEndTold();
    void summaryAnnounced();
    void statusHintGoesWithItsText();
    void retryFailedRows();
    void undoRowsGivenRelative();
    void undoAfterRestart();
    void undoLeavesWhatChanged();
    void undoNeverReplaces();
    void undoOfADamagedJournal();
    void journalThatCannotBeWritten();

private:
    void start(const QByteArray &rules, const QList<QByteArray> &files);
    QList<int> states() const;
    QString path(const char *relative) const { return m_dir->path() + QLatin1Char('/') + QLatin1String(relative); }
    // Writes a file of the test's folder, making its folder first.
    void put(const char *relative, const QByteArray &data)
    {
        QVERIFY(QDir().mkpath(QFileInfo(path(relative)).path()));
        writeAll(path(relative), data);
    }
    // The copy's progress dialog while it is there.
    QWidget *progressDialog() const { return m_main->findChild<QProgressDialog *>(QStringLiteral("MoveProgress")); }
    QString trashFiles() const { return dataHome() + QStringLiteral("/Trash/files/"); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestMoveRun::init()
{
    GuiTestBase::init();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(path("src")));
}

void TestMoveRun::cleanup()
{
    GuiTestBase::cleanup();
    // Names that are not UTF-8 defeat QTemporaryDir's removal: remove by bytes.
    std::error_code ignored;
    std::filesystem::remove_all(QFile::encodeName(m_dir->path()).constData(), ignored);
}

// Rules text with "<dir>" standing for the test's folder.
void TestMoveRun::start(const QByteArray &rules, const QList<QByteArray> &files)
{
    QByteArray text = rules;
    text.replace("<dir>", QFile::encodeName(m_dir->path()));
    writeAll(rulesPath(), text);
    createWindows();
    QList<QByteArray> paths;
    for (const QByteArray &f : files)
        paths.append(f.startsWith('/') ? f : QFile::encodeName(m_dir->path()) + '/' + f);
    showMainWindow(paths);
}

QList<int> TestMoveRun::states() const
{
    QList<int> result;
    for (int i = 0; i < m_main->fileList()->size(); ++i)
        result.append(m_main->fileList()->row(i).state);
    return result;
}

void TestMoveRun::scenarios()
{
    // The engine's shared table, through the window: the same files in the same places, the same states.
    using namespace RunScenarios;
    QFETCH(int, scenario);
    const Scenario s = all()[scenario];
    const QByteArray dir = QFile::encodeName(m_dir->path());
    make(dir, s.before);
    if (s.conflicts)
        Dialogs::setNextChoice(s.answer == Replace ? 0 : s.answer == KeepBoth ? 1 : 2, true);
    for (int i = 0; i < s.skipQuestions; ++i)
        Dialogs::setNextChoice(1); // Keep both or Skip: Skip
    start(s.rules, s.items);
    m_main->moveFiles();
    // The table's states are done (0) or not (1): a skipped row is not done either.
    QList<int> done;
    for (const int state : states())
        done.append(state == FileListModel::Moved ? 0 : 1);
    QCOMPARE(done, s.states);
    QCOMPARE(treeOf(dir), s.after);
    QCOMPARE(TestFiles::namesIn(QFile::encodeName(trashFiles())), s.trashed);

    m_main->undoLastRun();
    if (s.undoRestoresAll) {
        QCOMPARE(treeOf(dir), s.before);
        QCOMPARE(TestFiles::namesIn(QFile::encodeName(trashFiles())), QList<QByteArray>());
    }
}

void TestMoveRun::rowsInOrder()
{
    for (const char *f : {"src/a.pdf", "src/b.txt", "src/c.zip", "src/a2.pdf"})
        put(f, f);
    start("1;*.pdf;<dir>/pdf;F;\r\n2;*.txt;<dir>/deep/new/txt/;F;\r\n",
          {"src/a.pdf", "src/b.txt", "src/c.zip", "src/gone.pdf", "src/a2.pdf", "src/a2.pdf"});

    // The button is off and the flag set for every row the run finishes.
    QList<bool> duringRun;
    connect(m_main->fileList(), &QAbstractItemModel::dataChanged, this, [&] {
        duringRun.append(MoveInProgress &&
                         !m_main->findChild<QToolButton *>(QStringLiteral("ButtonMove"))->isEnabled());
    });
    const QString last = lastStatusDuring([this] { m_main->moveFiles(); });

    QCOMPARE(states(), (QList<int>{0, 0, 1, 1, 0, 1}));
    QVERIFY(!duringRun.isEmpty());
    QCOMPARE(duringRun, QList<bool>(duringRun.size(), true));
    QVERIFY(!MoveInProgress);
    QVERIFY(m_main->findChild<QToolButton *>(QStringLiteral("ButtonMove"))->isEnabled());
    QCOMPARE(readAll(path("pdf/a.pdf")), QByteArray("src/a.pdf"));
    QCOMPARE(readAll(path("deep/new/txt/b.txt")), QByteArray("src/b.txt")); // the folder made with its parents
    QCOMPARE(readAll(path("pdf/a2.pdf")), QByteArray("src/a2.pdf"));
    QVERIFY(QFile::exists(path("src/c.zip")));
    // The same path twice: the first moved it, so the second finds nothing to move.
    QCOMPARE(last, QStringLiteral("Moving: %1... error").arg(path("src/a2.pdf")));
    // The summary tells of the run: the last item's line is taken off beside it.
    QCOMPARE(m_main->statusText(), QString());
}

void TestMoveRun::rowsToldInRangesAsTheRunGoes()
{
    // The rows' states reach the view in ranges, when it is about to look (the status bar shown, a
    // question over the window, the run's end), not one notification per row: at most one per showing
    // of the bar, and every row that changed is in a range told after its state was set. A question
    // comes with the rows before it told as done.
    constexpr int files = 400;
    QList<QByteArray> names;
    for (int i = 0; i < files; ++i) {
        const QByteArray name = "src/f" + QByteArray::number(i) + ".pdf";
        put(name.constData(), "new");
        names.append(name);
    }
    put("pdf/f300.pdf", "old");
    start("1;*.pdf;<dir>/pdf;F;\r\n", names);
    FileListModel *model = m_main->fileList();

    QList<int> toldDone(files, FileListModel::Pending); // each row's state as the view was last told it
    int notifications = 0;
    connect(model, &QAbstractItemModel::dataChanged, this, [&](const QModelIndex &first, const QModelIndex &last) {
        ++notifications;
        for (int row = first.row(); row <= last.row(); ++row)
            toldDone[row] = model->row(row).state;
    });
    int shown = 0;
    connect(m_main->findChild<StatusBar *>(), &StatusBar::textChanged, this, [&] { ++shown; });
    QList<int> toldAtTheQuestion;
    Dialogs::setUnansweredHook([&](const Dialogs::Asked &box) {
        QCOMPARE(box.title, QStringLiteral("Name Taken"));
        toldAtTheQuestion = toldDone.mid(0, 300);
    });
    const auto restoreHook = qScopeGuard([this] { GuiTestBase::initTestCase(); });
    m_main->moveFiles();

    QCOMPARE(toldAtTheQuestion, QList<int>(300, FileListModel::Moved));
    QCOMPARE(toldDone, states());
    QCOMPARE(model->row(300).state, int(FileListModel::Skipped));
    QVERIFY2(notifications <= shown + 2, qPrintable(QStringLiteral("%1 notifications, the bar shown %2 times")
                                                        .arg(notifications)
                                                        .arg(shown)));
}

void TestMoveRun::statusTexts_data()
{
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("reason"); // the start of what the row keeps
    const QString noRule = QStringLiteral("no matching rule");
    QTest::newRow("moved") << QByteArray("1;*;<dir>/out;F;\r\n") << QByteArray("src/x.bin") << 0
                           << QStringLiteral(" sucess") << QString();
    QTest::newRow("no rule") << QByteArray("1;*.pdf;<dir>/out;F;\r\n") << QByteArray("src/x.bin") << 1
                             << QStringLiteral(" NO Matching Rule") << noRule;
    QTest::newRow("empty folder") << QByteArray("1;*;;F;\r\n") << QByteArray("src/x.bin") << 1
                                  << QStringLiteral(" NO Matching Rule") << noRule;
    QTest::newRow("number outside the list") << QByteArray("7;*;<dir>/out;F;\r\n") << QByteArray("src/x.bin") << 1
                                             << QStringLiteral(" NO Matching Rule") << noRule;
    QTest::newRow("folder is a file") << QByteArray("1;*;<dir>/src/x.bin;F;\r\n") << QByteArray("src/y.bin") << 1
                                      << QStringLiteral(" error") << QStringLiteral("Unable to move \"");
    QTest::newRow("leading dash, newline, not UTF-8")
        << QByteArray("1;*;<dir>/out;F;\r\n") << QByteArray("src/-n \n\xff.bin") << 0 << QStringLiteral(" sucess")
        << QString();
}

void TestMoveRun::statusTexts()
{
    QFETCH(QByteArray, rules);
    QFETCH(QByteArray, file);
    QFETCH(int, state);
    QFETCH(QString, suffix);
    QFETCH(QString, reason);
    put("src/x.bin", "x");
    put("src/y.bin", "y");
    const QByteArray source = QFile::encodeName(m_dir->path()) + '/' + file;
    {
        const int fd = ::open(source.constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    start(rules, {file});
    const QString last = lastStatusDuring([this] { m_main->moveFiles(); });
    QCOMPARE(states(), QList<int>{state});
    QCOMPARE(last,
             QStringLiteral("Moving: ") + m_main->fileList()->row(0).caption() + QStringLiteral("...") + suffix);
    QCOMPARE(m_main->statusText(), QString());
    const QString kept = m_main->fileList()->row(0).reason();
    QVERIFY2(reason.isEmpty() ? kept.isEmpty() : kept.startsWith(reason), qPrintable(kept));
    if (state == 0) {
        QVERIFY(::access(source.constData(), F_OK) != 0);
        const QByteArray target = QFile::encodeName(path("out/")) + file.mid(file.lastIndexOf('/') + 1);
        QCOMPARE(::access(target.constData(), F_OK), 0);
    } else {
        QCOMPARE(::access(source.constData(), F_OK), 0);
    }
}

void TestMoveRun::laterRunsLeaveFinishedRows()
{
    put("src/a.pdf", "a");
    start("1;*.pdf;<dir>/pdf;F;\r\n", {"src/a.pdf", "src/b.zip"});
    m_main->moveFiles();
    QCOMPARE(states(), (QList<int>{0, 1}));
    QCOMPARE(m_main->statusText(), QString());

    // The file is back and a rule for the other now exists: both rows stay as they finished.
    put("src/a.pdf", "again");
    put("src/b.zip", "b");
    QCOMPARE(lastStatusDuring([this] { m_main->moveFiles(); }), QString()); // no row was run again
    QCOMPARE(states(), (QList<int>{0, 1}));
    QCOMPARE(readAll(path("src/a.pdf")), QByteArray("again"));
    QCOMPARE(readAll(path("pdf/a.pdf")), QByteArray("a"));

    // A run without pending rows leaves the status bar alone, and the button is on again.
    m_main->setStatusText(QStringLiteral("untouched"));
    m_main->moveFiles();
    QCOMPARE(m_main->statusText(), QStringLiteral("untouched"));
    QVERIFY(!MoveInProgress);
}

void TestMoveRun::purgeIntoTrash()
{
    // Two rows of one purging rule: the second's purge sends the first, just moved, to the trash.
    put("src/one.pdf", "one");
    put("src/two.pdf", "two");
    QVERIFY(QDir().mkpath(path("pdf/sub.pdf")));
    put("pdf/README", "no dot: never purged");
    put("pdf/.old.pdf", "hidden");
    put("pdf/keep.txt", "other mask");
    start("1;*.pdf;<dir>/pdf;T;\r\n", {"src/one.pdf", "src/two.pdf"});
    m_main->moveFiles();

    QCOMPARE(states(), (QList<int>{0, 0}));
    QStringList left = QDir(path("pdf")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    QCOMPARE(left, (QStringList{QStringLiteral("README"), QStringLiteral("keep.txt"), QStringLiteral("sub.pdf"),
                                QStringLiteral("two.pdf")}));
    QCOMPARE(readAll(trashFiles() + QStringLiteral("one.pdf")), QByteArray("one"));
    QCOMPARE(readAll(trashFiles() + QStringLiteral(".old.pdf")), QByteArray("hidden"));

    // What the desktop's tools see: the original paths. trash-list stops with an error when a trash on
    // another file system goes while it reads (tests beside this one make and remove them): run again.
    QByteArray listed;
    for (int attempt = 0; attempt < 5; ++attempt) {
        QProcess list;
        list.start(QStringLiteral("trash-list"), {});
        if (!list.waitForStarted())
            QSKIP("trash-cli is not installed (test.sh installs it)");
        QVERIFY(list.waitForFinished());
        listed = list.readAllStandardOutput();
        if (list.exitStatus() == QProcess::NormalExit && list.exitCode() == 0)
            break;
    }
    QVERIFY2(listed.contains(QFile::encodeName(path("pdf/one.pdf"))), listed.constData());
    QVERIFY2(listed.contains(QFile::encodeName(path("pdf/.old.pdf"))), listed.constData());
}

namespace {

// How many inotify watches of this process are on the folder (from /proc/self/fdinfo).
int watchesOn(const QString &folder)
{
    struct stat st;
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return -1;
    const QByteArray inode = "ino:" + QByteArray::number(qulonglong(st.st_ino), 16) + ' ';
    int count = 0;
    for (const QString &fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System)) {
        char target[64] = {};
        const QByteArray link = "/proc/self/fd/" + fd.toLatin1();
        if (::readlink(link.constData(), target, sizeof target - 1) <= 0 || std::strcmp(target, "anon_inode:inotify") != 0)
            continue;
        QFile info(QStringLiteral("/proc/self/fdinfo/") + fd);
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : info.readAll().split('\n'))
            count += line.startsWith("inotify wd:") && line.contains(inode);
    }
    return count;
}

} // namespace

void TestMoveRun::purgedFolderKeptWhileARowIsPending()
{
    // The window keeps a purged folder read (and watched) while a pending row's rule purges it, and lets
    // it go once no row needs it: after the run that moved them, or when the list is cleared.
    put("src/one.pdf", "one");
    put("src/two.pdf", "two");
    put("pdf/old.pdf", "old");
    if (!FolderListings::followable(QFile::encodeName(path("pdf"))))
        QSKIP("the temporary folder is on a file system whose folders are not kept");
    start("1;*.pdf;<dir>/pdf;T;\r\n", {"src/one.pdf"});
    QCOMPARE(watchesOn(path("pdf")), 1);
    m_main->moveFiles();
    QCOMPARE(states(), (QList<int>{0}));
    QCOMPARE(watchesOn(path("pdf")), 0);
    m_main->addDroppedFiles({QFile::encodeName(path("src/two.pdf"))});
    QCOMPARE(watchesOn(path("pdf")), 1);
    m_main->clearList();
    QCOMPARE(watchesOn(path("pdf")), 0);
}

void TestMoveRun::purgeTestsFullPaths()
{
    // a.pdf: the purge takes the old a.pdf in the folder, so the move replaces nothing and asks nothing.
    // b.pdf: its rule spells out the source folder, which no path in the destination matches, so the
    // old b.pdf stays and the move asks (answered Skip).
    put("src/a.pdf", "new a");
    put("src/b.pdf", "new b");
    put("pdf/a.pdf", "old a");
    put("spelled/b.pdf", "old b");
    start("1;<dir>/src/b.pdf;<dir>/spelled;T;\r\n2;*.pdf;<dir>/pdf;T;\r\n", {"src/a.pdf", "src/b.pdf"});
    Dialogs::setNextChoice(2);
    m_main->moveFiles();

    QCOMPARE(states(), (QList<int>{0, FileListModel::Skipped}));
    QCOMPARE(readAll(path("pdf/a.pdf")), QByteArray("new a"));
    QCOMPARE(readAll(trashFiles() + QStringLiteral("a.pdf")), QByteArray("old a"));
    QCOMPARE(Dialogs::lastAsked().count, 1);
    QVERIFY2(
        Dialogs::lastAsked().text.startsWith(QStringLiteral("\"b.pdf\" already exists in \"%1\"").arg(path("spelled"))),
        qPrintable(Dialogs::lastAsked().text));
    QCOMPARE(readAll(path("spelled/b.pdf")), QByteArray("old b"));
    QCOMPARE(readAll(path("src/b.pdf")), QByteArray("new b"));
}

void TestMoveRun::conflictAnswers_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("forAll");
    QTest::addColumn<int>("questions");
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<QStringList>("inFolder");
    const QString a = QStringLiteral("a.pdf");
    const QString b = QStringLiteral("b.pdf");
    const QString a2 = QStringLiteral("a (2).pdf");
    const QString b2 = QStringLiteral("b (2).pdf");
    QTest::newRow("replace, each asked") << 0 << false << 2 << QList<int>{0, 0} << QStringList{a, b};
    QTest::newRow("keep both for all") << 1 << true << 1 << QList<int>{0, 0} << QStringList{a2, a, b2, b};
    QTest::newRow("skip for all") << 2 << true << 1 << QList<int>{2, 2} << QStringList{a, b};
}

void TestMoveRun::conflictAnswers()
{
    QFETCH(int, button);
    QFETCH(bool, forAll);
    QFETCH(int, questions);
    QFETCH(QList<int>, states);
    QFETCH(QStringList, inFolder);
    for (const char *f : {"src/a.pdf", "src/b.pdf"})
        put(f, "new");
    for (const char *f : {"pdf/a.pdf", "pdf/b.pdf"})
        put(f, "old");
    start("1;*.pdf;<dir>/pdf;F;\r\n", {"src/a.pdf", "src/b.pdf"});
    for (int i = 0; i < questions; ++i)
        Dialogs::setNextChoice(button, forAll);
    const QString last = lastStatusDuring([this] { m_main->moveFiles(); });

    QCOMPARE(this->states(), states);
    QCOMPARE(Dialogs::lastAsked().count, questions);
    QCOMPARE(Dialogs::lastAsked().title, QStringLiteral("Name Taken"));
    QStringList left = QDir(path("pdf")).entryList(QDir::Files);
    left.sort();
    QCOMPARE(left, inFolder);
    if (states[0] == FileListModel::Skipped) {
        QCOMPARE(readAll(path("pdf/a.pdf")), QByteArray("old"));
        QCOMPARE(readAll(path("src/a.pdf")), QByteArray("new"));
        // Skipped, not failed: the status, the row's picture and its words say so.
        QCOMPARE(last, QStringLiteral("Moving: %1... skipped").arg(path("src/b.pdf")));
        const QModelIndex first = m_main->fileList()->index(0, FileListModel::ColumnOrigin);
        QCOMPARE(first.data(Qt::AccessibleDescriptionRole).toString(),
                 QStringLiteral("skipped, \"a.pdf\" is already in \"%1\"").arg(path("pdf")));
        QCOMPARE(first.data(Qt::DecorationRole).value<QIcon>().cacheKey(),
                 FileListModel::stateIcon(FileListModel::Skipped).cacheKey());
        QVERIFY(FileListModel::stateIcon(FileListModel::Skipped).cacheKey() !=
                FileListModel::stateIcon(FileListModel::Failed).cacheKey());
        // The summary counts them apart, and Retry Failed takes them again.
        QCOMPARE(m_main->runSummary(), QStringLiteral("2 skipped"));
        m_main->retryFailed();
        QCOMPARE(this->states(), (QList<int>{FileListModel::Pending, FileListModel::Pending}));
    }
}

void TestMoveRun::invalidRuleNumberEndsTheRun()
{
    for (const char *f : {"src/a.pdf", "src/b.txt", "src/c.pdf"})
        put(f, "x");
    start("1;*.pdf;<dir>/pdf;F;\r\nx;*.txt;<dir>/txt;F;\r\n", {"src/a.pdf", "src/b.txt", "src/c.pdf"});
    Dialogs::setNextAnswer(QMessageBox::Ok);
    QTest::mouseClick(m_main->findChild<QToolButton *>(QStringLiteral("ButtonMove")), Qt::LeftButton);

    QCOMPARE(Dialogs::lastAsked().text, ErrorReport::reportText(QStringLiteral("\"x\" is an invalid integer")));
    QCOMPARE(states(), (QList<int>{0, -1, -1}));
    QVERIFY(QFile::exists(path("src/c.pdf")));
    QVERIFY(!MoveInProgress);
    QVERIFY(m_main->findChild<QToolButton *>(QStringLiteral("ButtonMove"))->isEnabled());
}

void TestMoveRun::rowsWithoutAFolderFailAndTheRunGoesOn()
{
    // A rule whose folder has a misspelt placeholder, and a date no file that is gone can give.
    for (const char *f : {"src/a.txt", "src/b.pdf", "src/c.txt"})
        put(f, f);
    start("1;*.txt;<dir>/t/{name};F;\r\n2;*.zip;<dir>/{year};F;\r\n3;*.pdf;<dir>/{yaer};F;\r\n",
          {"src/a.txt", "src/b.pdf", "src/gone.zip", "src/c.txt"});
    QVERIFY(m_main->fileList()->row(1).problem().contains(QLatin1String("{yaer}")));
    m_main->moveFiles();

    QCOMPARE(states(), (QList<int>{0, 1, 1, 0}));
    QCOMPARE(m_main->fileList()->row(1).reason(), m_main->fileList()->row(1).problem());
    QVERIFY2(m_main->fileList()->row(2).reason().startsWith(QLatin1String("Unable to read the date")),
             qPrintable(m_main->fileList()->row(2).reason()));
    QCOMPARE(readAll(path("t/a/a.txt")), QByteArray("src/a.txt"));
    QCOMPARE(readAll(path("t/c/c.txt")), QByteArray("src/c.txt"));
    // Nothing made with a placeholder in its name; the source left where it was.
    QCOMPARE(TestFiles::namesIn(QFile::encodeName(m_dir->path())), (QList<QByteArray>{"src", "t"}));
    QVERIFY(QFile::exists(path("src/b.pdf")));
    QCOMPARE(m_main->runSummary(), QStringLiteral("2 moved, 2 failed"));
}

void TestMoveRun::largeCopyShowsProgressAndCancels()
{
    TestFiles::SecondFileSystem other(QFile::encodeName(m_dir->path()));
    if (other.path().isEmpty())
        QSKIP(TestFiles::SecondFileSystem::skipReason);
    const QByteArray big(60 * 1000 * 1000, 'b');
    put("src/big.iso", big);
    put("src/small.iso", "small");
    start("1;*.iso;" + other.path() + ";F;\r\n", {"src/big.iso", "src/small.iso"});

    QString label;
    QString status;
    QString barName;
    const QPointer<QTimer> wait = whenUp([this] { return progressDialog(); }, [&] {
        auto *progress = m_main->findChild<QProgressDialog *>(QStringLiteral("MoveProgress"));
        QVERIFY(progress && progress->isVisible());
        label = progress->labelText();
        status = m_main->statusText();
        barName = progress->findChild<QProgressBar *>()->accessibleName();
        progress->cancel();
    });
    // A wait that never came true ends here, with the locals it refers to.
    const auto endWait = qScopeGuard([wait] { delete wait.data(); });
    m_main->moveFiles();

    QVERIFY2(label.startsWith(QLatin1String("Moving \"big.iso\"\n")), qPrintable(label));
    // While the dialog is up, the status bar names the file at hand.
    QCOMPARE(status, QStringLiteral("Moving: %1...").arg(path("src/big.iso")));
    QCOMPARE(barName, QStringLiteral("Copy progress"));
    // Cancelled, not failed.
    QCOMPARE(states(), (QList<int>{FileListModel::Cancelled, 0}));
    QCOMPARE(m_main->fileList()->index(0, 0).data(Qt::AccessibleDescriptionRole).toString(),
             QStringLiteral("cancelled"));
    QCOMPARE(m_main->fileList()->index(0, 0).data(Qt::DecorationRole).value<QIcon>().cacheKey(),
             FileListModel::stateIcon(FileListModel::Cancelled).cacheKey());
    QCOMPARE(m_main->runSummary(), QStringLiteral("1 moved, 1 cancelled"));
    QCOMPARE(readAll(path("src/big.iso")).size(), big.size());
    QCOMPARE(QDir(QFile::decodeName(other.path())).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("small.iso")});
    QVERIFY(!m_main->findChild<QProgressDialog *>(QStringLiteral("MoveProgress")));
}

void TestMoveRun::windowStaysAliveDuringRun()
{
    // While a long copy runs, a drop is taken (and stays for the next run), Delete removes nothing, a
    // second move command does nothing, and closing ends the run after the file at hand.
    TestFiles::SecondFileSystem other(QFile::encodeName(m_dir->path()));
    if (other.path().isEmpty())
        QSKIP(TestFiles::SecondFileSystem::skipReason);
    put("src/big.iso", QByteArray(60 * 1000 * 1000, 'b'));
    put("src/next.iso", "next");
    put("src/dropped.iso", "dropped");
    start("1;*.iso;" + other.path() + ";F;\r\n", {"src/big.iso", "src/next.iso"});

    bool checked = false;
    // While the first file's progress shows.
    const QPointer<QTimer> wait = whenUp([this] { return progressDialog(); }, [&] {
        QVERIFY(MoveInProgress);
        QMimeData mime;
        mime.setData(QStringLiteral("text/uri-list"),
                     QUrl::fromLocalFile(path("src/dropped.iso")).toEncoded() + "\r\n");
        QDragEnterEvent enter(m_main->rect().center(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_main, &enter);
        QDropEvent drop(QPointF(m_main->rect().center()), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_main, &drop);
        m_main->listFiles()->selectRow(1);
        QTest::keyClick(m_main->listFiles(), Qt::Key_Delete);
        QCOMPARE(m_main->fileList()->size(), 2); // the drop is added once the event loop comes round
        m_main->moveFiles();
        m_main->close();
        checked = true;
    });
    const auto endWait = qScopeGuard([wait] { delete wait.data(); });
    m_main->moveFiles();
    QVERIFY(checked);

    QCOMPARE(states(), (QList<int>{0, -1, -1}));
    QCOMPARE(m_main->fileList()->row(2).caption(), path("src/dropped.iso"));
    QVERIFY(m_main->isVisible());      // the close waits for the run to end...
    QTRY_VERIFY(!m_main->isVisible()); // ...and then happens
    QVERIFY(QFile::exists(path("src/next.iso")));
}

void TestMoveRun::ruleAddedDuringTheRun()
{
    // While the run asks about a.pdf, a rule is made for b.txt from the list: the run, reaching b.txt,
    // moves it by that rule, as its row shows.
    put("src/a.pdf", "new");
    put("pdf/a.pdf", "old");
    put("src/b.txt", "b");
    start("1;*.pdf;<dir>/pdf;F;\r\n", {"src/a.pdf", "src/b.txt"});
    QCOMPARE(m_main->fileList()->row(1).ruleNumber, QString());
    bool asked = false;
    Dialogs::setUnansweredHook([&](const Dialogs::Asked &box) {
        QCOMPARE(box.title, QStringLiteral("Name Taken"));
        asked = true;
        m_main->listFiles()->selectRow(1);
        whenShown(fAddRule, [&] {
            fAddRule->findChild<QLineEdit *>(QStringLiteral("EditMask"))->setText(QStringLiteral("*.txt"));
            fAddRule->findChild<QLineEdit *>(QStringLiteral("DirectoryEdit"))->setText(path("txt"));
            click(fAddRule, "BitBtnOK");
        });
        m_main->addRuleForFile(); // the box then closes without an answer: a.pdf is skipped
    });
    const auto restoreHook = qScopeGuard([this] { GuiTestBase::initTestCase(); });
    m_main->moveFiles();

    QVERIFY(asked);
    QCOMPARE(m_main->fileList()->row(1).ruleNumber, QStringLiteral("2"));
    QCOMPARE(states(), (QList<int>{FileListModel::Skipped, FileListModel::Moved}));
    QCOMPARE(readAll(path("txt/b.txt")), QByteArray("b"));
    QCOMPARE(readAll(path("pdf/a.pdf")), QByteArray("old"));
    QCOMPARE(m_main->runSummary(), QStringLiteral("1 moved, 1 skipped"));
}

void TestMoveRun::undoLastRun()
{
    // A run with a purge: a.pdf moves, then b.pdf's purge trashes it and b.pdf moves; c.zip has no rule.
    put("src/a.pdf", "a");
    put("src/b.pdf", "b");
    put("src/c.zip", "c");
    start("1;*.pdf;<dir>/pdf;T;\r\n", {"src/a.pdf", "src/b.pdf", "src/c.zip"});
    QAction *undo = m_main->findChild<QAction *>(QStringLiteral("MenuItemUndo"));
    QVERIFY(!undo->isEnabled());
    m_main->moveFiles();
    QCOMPARE(states(), (QList<int>{0, 0, 1}));
    QVERIFY(QFile::exists(trashFiles() + QStringLiteral("a.pdf")));
    QVERIFY(undo->isEnabled());

    QTest::keyClick(m_main, Qt::Key_Z, Qt::ControlModifier);
    // Newest first: b.pdf back to src, then a.pdf out of the trash into pdf, then a.pdf back to src.
    QCOMPARE(readAll(path("src/a.pdf")), QByteArray("a"));
    QCOMPARE(readAll(path("src/b.pdf")), QByteArray("b"));
    QVERIFY(QDir(path("pdf")).isEmpty());
    QVERIFY(QDir(trashFiles()).isEmpty());
    QVERIFY(QDir(dataHome() + QStringLiteral("/Trash/info")).isEmpty());
    QCOMPARE(states(), (QList<int>{-1, -1, 1})); // the moved rows are pending again; a failed one stays
    QCOMPARE(m_main->statusText(), QStringLiteral("Restoring: %1... restored").arg(path("src/a.pdf")));
    QVERIFY(!undo->isEnabled()); // nothing left to undo
    QVERIFY(!QFile::exists(configPath() + QStringLiteral("/lastrun.journal")));

    // And the rows move again.
    m_main->moveFiles();
    QCOMPARE(states(), (QList<int>{0, 0, 1}));
}

// Rows a rule copies or trashes are done and say how; undo removes the copy, brings the trashed file
// back, removes the folder the run made, and the rows are pending again.
void TestMoveRun::copiedAndTrashedRowsAndTheirUndo()
{
    put("src/a.doc", "a");
    put("src/b.tmp", "b");
    start("1;*.doc;<dir>/copies/{ext};F;action=copy;\r\n2;*.tmp;;F;action=trash;\r\n", {"src/a.doc", "src/b.tmp"});
    m_main->moveFiles();
    QCOMPARE(states(), (QList<int>{0, 0}));
    QCOMPARE(readAll(path("copies/doc/a.doc")), QByteArray("a"));
    QCOMPARE(readAll(path("src/a.doc")), QByteArray("a"));
    QVERIFY(QFile::exists(trashFiles() + QStringLiteral("b.tmp")));
    QCOMPARE(FileListModel::stateText(m_main->fileList()->row(0)), QStringLiteral("copied"));
    QCOMPARE(FileListModel::stateText(m_main->fileList()->row(1)), QStringLiteral("sent to the trash"));
    QCOMPARE(m_main->runSummary(), QStringLiteral("1 copied, 1 to the trash"));

    m_main->undoLastRun();
    QCOMPARE(states(), (QList<int>{-1, -1}));
    QCOMPARE(readAll(path("src/b.tmp")), QByteArray("b"));
    QVERIFY(!QFileInfo::exists(path("copies"))); // the copy and the folders the run made
    QCOMPARE(readAll(path("src/a.doc")), QByteArray("a"));
}

void TestMoveRun::summaryWithUndoBeside()
{
    put("src/a.pdf", "a");
    put("src/b.pdf", "b");
    put("src/c.zip", "c");
    put("pdf/b.pdf", "taken");
    start("1;*.pdf;<dir>/pdf;F;\r\n", {"src/a.pdf", "src/b.pdf", "src/c.zip", "src/gone.pdf"});
    auto *summary = m_main->findChild<QLabel *>(QStringLiteral("RunSummary"));
    auto *undo = m_main->findChild<QToolButton *>(QStringLiteral("ButtonUndoRun"));
    QVERIFY(summary && undo);
    QVERIFY(!summary->isVisible() && !undo->isVisible());

    Dialogs::setNextChoice(2); // b.pdf: Skip
    const QString last = lastStatusDuring([this] { m_main->moveFiles(); });
    QCOMPARE(states(), (QList<int>{0, FileListModel::Skipped, 1, 1}));
    QCOMPARE(m_main->runSummary(), QStringLiteral("1 moved, 1 skipped, 1 without a rule, 1 failed"));
    QVERIFY(summary->isVisible());
    QCOMPARE(summary->text(), m_main->runSummary());
    // A screen reader reads it by its text.
    QCOMPARE(QAccessible::queryAccessibleInterface(summary)->text(QAccessible::Name), m_main->runSummary());
    // The last row's text showed; beside the summary the status text is empty again.
    QCOMPARE(last, QStringLiteral("Moving: %1... error").arg(path("src/gone.pdf")));
    QCOMPARE(m_main->statusText(), QString());

    // Undo is one click away, with its picture, and takes the summary with it.
    QVERIFY(undo->isVisible());
    QCOMPARE(undo->icon().name(), QStringLiteral("edit-undo"));
    QCOMPARE(QAccessible::queryAccessibleInterface(undo)->text(QAccessible::Name), QStringLiteral("Undo"));
    QTest::mouseClick(undo, Qt::LeftButton);
    QCOMPARE(readAll(path("src/a.pdf")), QByteArray("a"));
    QCOMPARE(states(), (QList<int>{-1, FileListModel::Skipped, 1, 1}));
    QVERIFY(!undo->isVisible() && !summary->isVisible());
    QCOMPARE(m_main->runSummary(), QString());

    // A run that finds nothing pending says so, and has nothing to undo.
    m_main->fileList()->setState(0, FileListModel::Moved);
    m_main->moveFiles();
    QCOMPARE(m_main->runSummary(), QStringLiteral("nothing to move"));
    QVERIFY(!undo->isVisible());
}

void TestMoveRun::statusBarAcrossRunsAndUndo()
{
    // While a run or an undo goes on, the last run's summary and its Undo button are gone; after a run
    // they are back, and the status text beside them is empty with no hint (a failure is told by its row).
    put("src/a.pdf", "a");
    start("1;*.pdf;<dir>/pdf;F;\r\n", {"src/a.pdf", "src/gone.pdf"});
    auto *status = m_main->findChild<QLabel *>(QStringLiteral("StatusText"));
    auto *summary = m_main->findChild<QLabel *>(QStringLiteral("RunSummary"));
    auto *undo = m_main->findChild<QToolButton *>(QStringLiteral("ButtonUndoRun"));
    QVERIFY(status && summary && undo);
    QList<bool> barShowedTheLastRun; // at each row a run or an undo finished
    connect(m_main->fileList(), &QAbstractItemModel::dataChanged, this,
            [&] { barShowedTheLastRun.append(summary->isVisible() || undo->isVisible()); });

    m_main->moveFiles();
    QCOMPARE(states(), (QList<int>{0, 1}));
    QCOMPARE(m_main->runSummary(), QStringLiteral("1 moved, 1 failed"));
    QVERIFY(summary->isVisible() && undo->isVisible());
    QVERIFY(!m_main->fileList()->row(1).reason().isEmpty());
    QCOMPARE(status->text(), QString());
    QCOMPARE(status->toolTip(), QString());

    put("src/b.pdf", "b");
    m_main->addDroppedFiles({QFile::encodeName(path("src/b.pdf"))});
    barShowedTheLastRun.clear();
    m_main->moveFiles();
    QCOMPARE(states(), (QList<int>{0, 1, 0}));
    QCOMPARE(barShowedTheLastRun, QList<bool>{false});
    QCOMPARE(m_main->runSummary(), QStringLiteral("1 moved"));
    QVERIFY(summary->isVisible() && undo->isVisible());
    QCOMPARE(status->toolTip(), QString());

    barShowedTheLastRun.clear();
    QTest::mouseClick(undo, Qt::LeftButton);
    QCOMPARE(states(), (QList<int>{0, 1, -1}));
    QCOMPARE(barShowedTheLastRun, QList<bool>{false});
    QCOMPARE(m_main->statusText(), QStringLiteral("Restoring: %1... restored").arg(path("src/b.pdf")));
    QCOMPARE(m_main->runSummary(), QString());
    QVERIFY(!summary->isVisible() && !undo->isVisible());
    QVERIFY(m_main->findChild<QToolButton *>(QStringLiteral("ButtonMove"))->isEnabled());
}

void TestMoveRun::runEndTold_data()
{
    // The answer to the one question (-1: none asked), the summary, whether Undo is offered, and what
    // the first row says of itself.
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<bool>("undoOffered");
    QTest::addColumn<QString>("firstRow");
    QTest::newRow("replace: what it replaced counted in the trash")
        << 0 << "1 moved, 1 to the trash" << true << "moved";
    QTest::newRow("keep both: the name it got") << 1 << "1 moved" << true << "moved as \"a (2).pdf\"";
    QTest::newRow("skip: nothing changed, nothing to undo")
        << 2 << "1 skipped" << false << "skipped, \"a.pdf\" is already in \"<pdf>\"";
}

// What a run ends with: the summary counts what went to the trash, a row tells the name it got beside
// a file of its name, and a run that changed nothing offers no Undo.
void TestMoveRun::runEndTold()
{
    QFETCH(int, answer);
    QFETCH(QString, summary);
    QFETCH(bool, undoOffered);
    QFETCH(QString, firstRow);
    put("src/a.pdf", "new");
    put("pdf/a.pdf", "old");
    start("1;*.pdf;<dir>/pdf;F;\r\n", {"src/a.pdf"});
    Dialogs::setNextChoice(answer);
    m_main->moveFiles();
    QCOMPARE(m_main->runSummary(), summary);
    QCOMPARE(m_main->findChild<QToolButton *>(QStringLiteral("ButtonUndoRun"))->isVisible(), undoOffered);
    const QModelIndex first = m_main->fileList()->index(0, FileListModel::ColumnOrigin);
    firstRow.replace(QLatin1String("<pdf>"), path("pdf"));
    QCOMPARE(first.data(Qt::AccessibleDescriptionRole).toString(), firstRow);
    if (answer != 2)
        QVERIFY2(first.data(Qt::ToolTipRole).toString().endsWith(firstRow == QLatin1String("moved") ? path("src/a.pdf")
                                                                                                     : firstRow),
                 qPrintable(first.data(Qt::ToolTipRole).toString()));
}

// The end of a run is told to a screen reader: the summary is a notification, which a screen reader
// reads out when it shows, with the summary as its name. (Offscreen no events are sent: that they
// reach AT-SPI is for a session with a screen reader to see.)
void TestMoveRun::summaryAnnounced()
{
    put("src/a.pdf", "a");
    start("1;*.pdf;<dir>/pdf;F;\r\n", {"src/a.pdf", "src/b.zip"});
    auto *summary = m_main->findChild<QLabel *>(QStringLiteral("RunSummary"));
    QVERIFY(summary);
    QVERIFY(!summary->isVisible());
    m_main->moveFiles();
    QVERIFY(summary->isVisible());
    QAccessibleInterface *told = QAccessible::queryAccessibleInterface(summary);
    QCOMPARE(told->role(), QAccessible::Notification);
    QCOMPARE(told->text(QAccessible::Name), QStringLiteral("1 moved, 1 without a rule"));
}

// The status text's hint (and so what a screen reader reads as its description) is why the item it
// tells of failed: it goes with that text, when the run takes it off and when an undo's comes.
void TestMoveRun::statusHintGoesWithItsText()
{
    put("src/a.pdf", "a");
    start("1;*.pdf;<dir>/pdf;F;\r\n", {"src/a.pdf", "src/gone.pdf"});
    auto *status = m_main->findChild<QLabel *>(QStringLiteral("StatusText"));
    QVERIFY(status);
    m_main->moveFiles();
    QCOMPARE(m_main->statusText(), QString());
    QCOMPARE(status->toolTip(), QString());
    QCOMPARE(QAccessible::queryAccessibleInterface(status)->text(QAccessible::Description), QString());
    m_main->undoLastRun();
    QVERIFY2(m_main->statusText().startsWith(QLatin1String("Restoring: ")), qPrintable(m_main->statusText()));
    QCOMPARE(status->toolTip(), QString());
    QCOMPARE(QAccessible::queryAccessibleInterface(status)->text(QAccessible::Description), QString());
}

void TestMoveRun::retryFailedRows()
{
    put("src/a.pdf", "a");
    put("src/b.txt", "b");
    start("1;*.pdf;<dir>/pdf;F;\r\n", {"src/a.pdf", "src/b.txt"});
    QAction *retry = m_main->findChild<QAction *>(QStringLiteral("MenuItemRetryFailed"));
    m_main->moveFiles();
    QCOMPARE(states(), (QList<int>{0, 1}));

    // A rule for the text file, then Retry Failed: the failed row is pending again, with its rule; the
    // moved one stays moved.
    writeAll(rulesPath(), "1;*.pdf;" + QFile::encodeName(path("pdf")) + ";F;\r\n2;*.txt;" +
                              QFile::encodeName(path("txt")) + ";F;\r\n");
    m_main->LoadRules();
    // Not while a run is under way.
    MoveInProgress = true;
    retry->trigger();
    QCOMPARE(states(), (QList<int>{0, 1}));
    MoveInProgress = false;
    retry->trigger();
    QCOMPARE(states(), (QList<int>{0, -1}));
    QCOMPARE(m_main->fileList()->row(1).ruleNumber, QStringLiteral("2"));
    QCOMPARE(m_main->fileList()->row(1).reason(), QString());
    m_main->moveFiles();
    QCOMPARE(states(), (QList<int>{0, 0}));
    QCOMPARE(readAll(path("txt/b.txt")), QByteArray("b"));
    QCOMPARE(m_main->runSummary(), QStringLiteral("1 moved"));
}

void TestMoveRun::undoRowsGivenRelative()
{
    // Files named relative to the folder the program started in: the undo finds their rows all the same.
    put("src/a.pdf", "a");
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    const auto back = qScopeGuard([&] { QDir::setCurrent(before); });
    start("1;*.pdf;<dir>/pdf;F;\r\n", {});
    m_main->addDroppedFiles({QByteArray("src/a.pdf")});
    m_main->moveFiles();
    QCOMPARE(states(), QList<int>{0});
    m_main->undoLastRun();
    QCOMPARE(readAll(path("src/a.pdf")), QByteArray("a"));
    QCOMPARE(states(), QList<int>{-1});
}

void TestMoveRun::undoAfterRestart()
{
    put("src/a.pdf", "a");
    {
        const QByteArray odd = QFile::encodeName(m_dir->path()) + "/src/-n \n\xff.pdf";
        const int fd = ::open(odd.constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0 && ::write(fd, "odd", 3) == 3);
        ::close(fd);
    }
    start("1;*.pdf;<dir>/pdf;F;\r\n", {"src/a.pdf", "src/-n \n\xff.pdf"});
    m_main->moveFiles();
    QCOMPARE(states(), (QList<int>{0, 0}));

    // A new start, the list empty: the files go back all the same.
    destroyWindows();
    start("1;*.pdf;<dir>/pdf;F;\r\n", {});
    QVERIFY(m_main->findChild<QAction *>(QStringLiteral("MenuItemUndo"))->isEnabled());
    m_main->undoLastRun();
    QCOMPARE(readAll(path("src/a.pdf")), QByteArray("a"));
    QCOMPARE(::access((QFile::encodeName(m_dir->path()) + "/src/-n \n\xff.pdf").constData(), F_OK), 0);
    QVERIFY(QDir(path("pdf")).isEmpty());
}

void TestMoveRun::undoLeavesWhatChanged()
{
    put("src/a.pdf", "a");
    put("src/b.pdf", "b");
    put("src/c.pdf", "c");
    start("1;*.pdf;<dir>/pdf;F;\r\n", {"src/a.pdf", "src/b.pdf", "src/c.pdf"});
    m_main->moveFiles();
    // Since the run: a.pdf was edited where it is now, and a new b.pdf was saved at b's old place.
    QTest::qWait(20);
    put("pdf/a.pdf", "edited");
    put("src/b.pdf", "a new b");
    Dialogs::setNextChoice(2);               // the question for b.pdf: Skip
    Dialogs::setNextAnswer(QMessageBox::Ok); // the report at the end
    m_main->undoLastRun();

    QCOMPARE(readAll(path("pdf/a.pdf")), QByteArray("edited")); // never overwritten, never moved
    QCOMPARE(readAll(path("pdf/b.pdf")), QByteArray("b"));
    QCOMPARE(readAll(path("src/b.pdf")), QByteArray("a new b"));
    QCOMPARE(readAll(path("src/c.pdf")), QByteArray("c"));
    QCOMPARE(states(), (QList<int>{0, 0, -1}));
    QVERIFY2(Dialogs::lastAsked().text.startsWith(QLatin1String("2 item(s) could not be put back")),
             qPrintable(Dialogs::lastAsked().text));
    QVERIFY(Dialogs::lastAsked().text.contains(QLatin1String("has changed since the run")));
    // Those two stay in the journal for another try.
    QVERIFY(m_main->findChild<QAction *>(QStringLiteral("MenuItemUndo"))->isEnabled());
    QFile::remove(path("src/b.pdf"));
    Dialogs::setNextAnswer(QMessageBox::Ok);
    m_main->undoLastRun();
    QCOMPARE(readAll(path("src/b.pdf")), QByteArray("b"));
    QCOMPARE(readAll(path("pdf/a.pdf")), QByteArray("edited"));
}

void TestMoveRun::undoOfADamagedJournal()
{
    // A journal damaged after its first record: the window says so and keeps it.
    put("pdf/a.pdf", "a");
    JournalRecord record;
    record.origin = QFile::encodeName(path("src/a.pdf"));
    record.now = QFile::encodeName(path("pdf/a.pdf"));
    QVERIFY(journalIdentity(record.now, &record));
    writeJournal(journalPath(), {record}, "not a record\n");
    start("1;*.pdf;<dir>/pdf;F;\r\n", {});
    QAction *undo = m_main->findChild<QAction *>(QStringLiteral("MenuItemUndo"));
    QVERIFY(undo->isEnabled());
    Dialogs::setNextAnswer(QMessageBox::Ok);
    m_main->undoLastRun();
    QVERIFY2(Dialogs::lastAsked().text.contains(QLatin1String("the journal is damaged at line 3")),
             qPrintable(Dialogs::lastAsked().text));
    // Kept in the history as it was; what could be read of it is back, so nothing is left to undo.
    const HistoryListing listing = listHistory();
    QCOMPARE(listing.runs.size(), 1);
    QVERIFY(listing.runs[0].damaged);
    QCOMPARE(readAll(path("src/a.pdf")), QByteArray("a"));
    QVERIFY(!undo->isEnabled());
}

void TestMoveRun::undoNeverReplaces()
{
    // A run with a purge: src/a.pdf moves, then src2/a.pdf's purge trashes it and src2/a.pdf moves.
    put("src/a.pdf", "first");
    put("src2/a.pdf", "second");
    start("1;*.pdf;<dir>/pdf;T;\r\n", {"src/a.pdf", "src2/a.pdf"});
    m_main->moveFiles();
    QCOMPARE(readAll(path("pdf/a.pdf")), QByteArray("second"));
    // New work saved at both places since.
    put("src/a.pdf", "new work");
    put("src2/a.pdf", "more new work");

    // The question offers no Replace: its first button is Keep both. For src2/a.pdf, Skip; then the
    // trashed first file may not come back over pdf/a.pdf, which still holds the second; and src/a.pdf
    // must not be replaced either.
    Dialogs::setNextChoice(1);               // src2/a.pdf: Skip
    Dialogs::setNextAnswer(QMessageBox::Ok); // the report
    m_main->undoLastRun();
    QVERIFY(Dialogs::lastAsked().text.contains(QLatin1String("could not be put back")));
    QCOMPARE(readAll(path("src2/a.pdf")), QByteArray("more new work"));
    QCOMPARE(readAll(path("pdf/a.pdf")), QByteArray("second"));
    QCOMPARE(readAll(path("src/a.pdf")), QByteArray("new work"));
    QCOMPARE(readAll(trashFiles() + QStringLiteral("a.pdf")), QByteArray("first"));

    // Once src2/a.pdf is out of the way, Keep both (the first button) brings everything back, nothing lost.
    QFile::remove(path("src2/a.pdf"));
    Dialogs::setNextChoice(0, true);
    m_main->undoLastRun();
    QCOMPARE(readAll(path("src2/a.pdf")), QByteArray("second"));
    QCOMPARE(readAll(path("src/a.pdf")), QByteArray("new work"));
    QCOMPARE(readAll(path("src/a (2).pdf")), QByteArray("first"));
    QVERIFY(QDir(trashFiles()).isEmpty());
}

void TestMoveRun::journalThatCannotBeWritten()
{
    // A full disk refuses the journal: the files still move, and the user is told undo is not possible.
    put("src/a.pdf", "a");
    start("1;*.pdf;<dir>/pdf;F;\r\n", {"src/a.pdf"});
    Dialogs::setNextAnswer(QMessageBox::Ok);
    {
        TestFiles::FileSizeLimit limit(8);
        QVERIFY(limit.isSet());
        m_main->moveFiles();
    }
    QCOMPARE(states(), QList<int>{0});
    QTRY_VERIFY(Dialogs::lastAsked().text.startsWith(QLatin1String("The run could not be written down")));
    QCOMPARE(readAll(path("pdf/a.pdf")), QByteArray("a"));
}

int main(int argc, char **argv)
{
    VarnoApplication app(argc, argv);
    setApplicationTitle(QStringLiteral("Varno"));
    TestMoveRun test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowrun.moc"
