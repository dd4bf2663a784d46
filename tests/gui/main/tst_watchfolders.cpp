// The watched folders in the main window, offscreen on temporary folders with a settle time of 100 ms:
// the file list filling from a watched folder, the automatic runs (one per batch, after a run under
// way, only the new rows) and the notification's Undo, the watch following the rules, and the folder
// list in the settings dialog (stored on OK, left alone on Cancel, a loop refused).

#include "gui/guitestbase.h"
#include "core/run/history.h"
#include "core/run/moverun.h"
#include "gui/main/notifications.h"
#include "gui/settings/settingsdialog.h"
#include "gui/varnoapp.h"
#include "gui/main/windowwatch.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolButton>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>

using TestFiles::readAll;
using TestFiles::writeAll;

namespace {

// Records what would go to the desktop and plays the service's part: an id for each notification (the
// one it replaces, if any), and the actions chosen.
class FakeSender final : public NotificationSender
{
public:
    struct Sent
    {
        DesktopNotification notification;
        quint32 replaces = 0;
        quint32 id = 0;
    };

    void send(const DesktopNotification &notification, quint32 replaces, std::function<void(quint32 id)> shown) override
    {
        const quint32 id = replaces ? replaces : ++m_lastId;
        sent.append({notification, replaces, id});
        shown(id);
    }
    void choose(quint32 id, const QString &action) { Q_EMIT actionInvoked(id, action); }
    void close(quint32 id) { Q_EMIT closed(id); }

    QList<Sent> sent;

private:
    quint32 m_lastId = 40;
};

} // namespace

class TestWatchFolders : public GuiTestBase
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void listFillsFromWatchedFolder();
    void fileKeptUntilOldEnough();
    void automaticRunsAndUndo();
    void notificationUndoAfterLaterRun();
    void automaticBatchWaitsForRun();
    void rulesChangeChecksLoop();
    void settingsStoredOrLeftAlone();
    void loopRefusedInSettings();
    void runNotificationText_data();
    void runNotificationText();
    void notifierTakesOnlyItsOwnActions();

private:
    QString path(const QString &relative) const { return m_dir->path() + QLatin1Char('/') + relative; }
    QByteArray bytes(const QString &relative) const { return QFile::encodeName(path(relative)); }
    // A start with these rules and this settings file (none for a null array); "<dir>" stands for the test's folder.
    void startWatching(const QByteArray &rules, const QByteArray &watch, const QList<QByteArray> &files = {});
    QByteArray withDir(QByteArray text) const { return text.replace("<dir>", QFile::encodeName(m_dir->path())); }
    QList<QByteArray> rowPaths() const;
    int rowOf(const QString &relative) const;
    template <typename T> T *control(const char *name) const
    {
        return fSettings ? fSettings->findChild<T *>(QLatin1String(name)) : nullptr;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeSender> m_sender;
};

void TestWatchFolders::init()
{
    GuiTestBase::init();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(path(QStringLiteral("in"))));
    // Never a real notification from a test.
    m_sender = std::make_unique<FakeSender>();
    DesktopNotifier::setSenderForTests(m_sender.get());
}

void TestWatchFolders::cleanup()
{
    TfSettings::setFolderPicker(nullptr);
    GuiTestBase::cleanup();
    DesktopNotifier::setSenderForTests(nullptr);
    m_sender.reset();
}

void TestWatchFolders::startWatching(const QByteArray &rules, const QByteArray &watch, const QList<QByteArray> &files)
{
    writeAll(rulesPath(), withDir(rules));
    if (!watch.isNull())
        writeAll(settingsPath(), withDir(watch));
    createWindows();
    showMainWindow(files);
}

QList<QByteArray> TestWatchFolders::rowPaths() const
{
    QList<QByteArray> paths;
    for (int i = 0; i < m_main->fileList()->size(); ++i)
        paths.append(m_main->fileList()->row(i).path);
    return paths;
}

int TestWatchFolders::rowOf(const QString &relative) const
{
    return int(rowPaths().indexOf(bytes(relative)));
}

void TestWatchFolders::listFillsFromWatchedFolder()
{
    // Here before the watch: left alone.
    writeAll(path(QStringLiteral("in/old.pdf")), "old");
    startWatching("1;*.pdf;<dir>/pdf;F;\r\n", "[Watch]\nFolder1=<dir>/in\nSettle=0.1\n");
    QVERIFY(m_main->watch()->isWatching());

    writeAll(path(QStringLiteral("in/a.pdf")), "a");
    writeAll(path(QStringLiteral("in/b.txt")), "b");
    QTRY_COMPARE(m_main->fileList()->size(), 2);
    const FileListModel *files = m_main->fileList();
    const int a = rowOf(QStringLiteral("in/a.pdf"));
    const int b = rowOf(QStringLiteral("in/b.txt"));
    QVERIFY(a >= 0 && b >= 0);
    // Matched as a drop is; without "Move automatically" the rows wait for the move command.
    QCOMPARE(files->row(a).ruleNumber, QStringLiteral("1"));
    QCOMPARE(files->row(a).moveTo, path(QStringLiteral("pdf")));
    QVERIFY(files->row(b).ruleNumber.isEmpty());
    QCOMPARE(files->row(a).state, int(FileListModel::Pending));
    QTest::qWait(300);
    QVERIFY(QFile::exists(path(QStringLiteral("in/a.pdf"))));
    QVERIFY(m_sender->sent.isEmpty());

    // A waiting file that changes is handed over again, and still listed once.
    {
        QFile f(path(QStringLiteral("in/a.pdf")));
        QVERIFY(f.open(QIODevice::Append));
        f.write("more");
    }
    QTest::qWait(400);
    QCOMPARE(m_main->fileList()->size(), 2);

    m_main->moveFiles();
    QCOMPARE(readAll(path(QStringLiteral("pdf/a.pdf"))), QByteArray("amore"));
    QCOMPARE(files->row(a).state, int(FileListModel::Moved));
    QCOMPARE(files->row(b).state, int(FileListModel::Failed));
}

// A file that a rule takes once it is older is listed at that moment, not before; a file no rule will
// ever take is listed at once.
void TestWatchFolders::fileKeptUntilOldEnough()
{
    startWatching("1;*.log;<dir>/old;F;age>1m;\r\n", "[Watch]\nFolder1=<dir>/in\nSettle=0.1\n");
    QVERIFY(m_main->watch()->isWatching());
    writeAll(path(QStringLiteral("in/young.log")), "y");
    writeAll(path(QStringLiteral("in/other.txt")), "o");
    QTRY_VERIFY(rowOf(QStringLiteral("in/other.txt")) >= 0);
    // Due two seconds from now: a minute old then.
    writeAll(path(QStringLiteral("in/aged.log")), "a");
    const qint64 due = QDateTime::currentSecsSinceEpoch() + 2;
    const timespec times[2] = {{due - 61, 0}, {due - 61, 0}};
    QVERIFY(::utimensat(AT_FDCWD, bytes(QStringLiteral("in/aged.log")).constData(), times, 0) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(QStringLiteral("in/aged.log")) >= 0, 15000);
    QVERIFY(QDateTime::currentSecsSinceEpoch() >= due - 1);
    QCOMPARE(m_main->fileList()->row(rowOf(QStringLiteral("in/aged.log"))).moveTo, path(QStringLiteral("old")));
    QCOMPARE(rowOf(QStringLiteral("in/young.log")), -1);
}

void TestWatchFolders::automaticRunsAndUndo()
{
    // The rule's folder lies inside the watched one: the run makes it there, and the watch leaves it.
    writeAll(path(QStringLiteral("mine.pdf")), "mine");
    startWatching("1;*.pdf;<dir>/in/pdf;F;\r\n", "[Watch]\nFolder1=<dir>/in\nSettle=0.1\nAuto=1\n",
                  {bytes(QStringLiteral("mine.pdf"))});
    QAction *undo = m_main->findChild<QAction *>(QStringLiteral("MenuItemUndo"));

    writeAll(path(QStringLiteral("in/a.pdf")), "a");
    writeAll(path(QStringLiteral("in/c.zip")), "c");
    QTRY_COMPARE(readAll(path(QStringLiteral("in/pdf/a.pdf"))), QByteArray("a"));
    QTRY_COMPARE(m_sender->sent.size(), 1);
    const FileListModel *files = m_main->fileList();
    QCOMPARE(files->row(rowOf(QStringLiteral("in/a.pdf"))).state, int(FileListModel::Moved));
    // Only the new rows with a rule: the file the user collected and the one without a rule wait.
    QCOMPARE(files->row(rowOf(QStringLiteral("mine.pdf"))).state, int(FileListModel::Pending));
    QCOMPARE(files->row(rowOf(QStringLiteral("in/c.zip"))).state, int(FileListModel::Pending));
    QVERIFY(QFile::exists(path(QStringLiteral("mine.pdf"))));
    QCOMPARE(m_sender->sent[0].notification.summary, QStringLiteral("Varno moved 1 file"));
    QCOMPARE(m_sender->sent[0].notification.actions, (QStringList{QStringLiteral("undo"), QStringLiteral("Undo")}));
    QVERIFY(undo->isEnabled());

    // The next batch is a run of its own; its notification takes the place of the first.
    writeAll(path(QStringLiteral("in/b.pdf")), "b");
    QTRY_COMPARE(m_sender->sent.size(), 2);
    QCOMPARE(readAll(path(QStringLiteral("in/pdf/b.pdf"))), QByteArray("b"));
    QCOMPARE(m_sender->sent[1].replaces, m_sender->sent[0].id);
    QTest::qWait(300);
    QCOMPARE(m_main->fileList()->size(), 4); // in/pdf is no item

    // Undo in the notification undoes that run, the second batch only.
    m_sender->choose(m_sender->sent[1].id, QStringLiteral("undo"));
    QCOMPARE(readAll(path(QStringLiteral("in/b.pdf"))), QByteArray("b"));
    QCOMPARE(readAll(path(QStringLiteral("in/pdf/a.pdf"))), QByteArray("a"));
    QCOMPARE(files->row(rowOf(QStringLiteral("in/b.pdf"))).state, int(FileListModel::Pending));
    // What came back settles again in the watched folder: it is not listed twice nor moved again.
    QTest::qWait(400);
    QCOMPARE(m_main->fileList()->size(), 4);
    QVERIFY(QFile::exists(path(QStringLiteral("in/b.pdf"))));
    QCOMPARE(m_sender->sent.size(), 2);

    // A second Undo finds its run undone: nothing more is undone, and the user is told.
    Dialogs::setNextAnswer(QMessageBox::Ok);
    m_sender->choose(m_sender->sent[1].id, QStringLiteral("undo"));
    QVERIFY2(Dialogs::lastAsked().text.contains(QLatin1String("is undone already")), qPrintable(Dialogs::lastAsked().text));
    QCOMPARE(readAll(path(QStringLiteral("in/pdf/a.pdf"))), QByteArray("a"));
}

// The notification's Undo is that of its own run, by its id: a run of the window after it changes
// nothing of that, nor is that later run undone with it. The history keeps the automatic run as the watch's.
void TestWatchFolders::notificationUndoAfterLaterRun()
{
    writeAll(path(QStringLiteral("mine.pdf")), "mine");
    startWatching("1;*.pdf;<dir>/pdf;F;\r\n", "[Watch]\nFolder1=<dir>/in\nSettle=0.1\nAuto=1\n",
                  {bytes(QStringLiteral("mine.pdf"))});
    writeAll(path(QStringLiteral("in/a.pdf")), "a");
    QTRY_COMPARE(m_sender->sent.size(), 1);
    QCOMPARE(readAll(path(QStringLiteral("pdf/a.pdf"))), QByteArray("a"));
    const QString automatic = m_main->lastRunId();
    QVERIFY(!automatic.isEmpty());
    QCOMPARE(findRun(automatic)->frontEnd, RunFrontEnd::Watch);

    m_main->moveFiles(); // mine.pdf, a run of the window's own
    QCOMPARE(readAll(path(QStringLiteral("pdf/mine.pdf"))), QByteArray("mine"));
    QVERIFY(m_main->lastRunId() != automatic);
    QCOMPARE(findRun(m_main->lastRunId())->frontEnd, RunFrontEnd::Window);

    m_sender->choose(m_sender->sent[0].id, QStringLiteral("undo"));
    QCOMPARE(readAll(path(QStringLiteral("in/a.pdf"))), QByteArray("a"));
    QCOMPARE(readAll(path(QStringLiteral("pdf/mine.pdf"))), QByteArray("mine"));
    QCOMPARE(findRun(automatic)->state(), HistoryEntry::Undone);
}

void TestWatchFolders::automaticBatchWaitsForRun()
{
    startWatching("1;*.pdf;<dir>/pdf;F;\r\n", "[Watch]\nFolder1=<dir>/in\nSettle=0.1\nAuto=1\n",
                  {bytes(QStringLiteral("first.pdf"))});
    // As if a run were under way: the batch is listed and waits for its end.
    MoveInProgress = true;
    writeAll(path(QStringLiteral("in/a.pdf")), "a");
    QTRY_COMPARE(m_main->fileList()->size(), 2);
    QTest::qWait(200);
    QVERIFY(QFile::exists(path(QStringLiteral("in/a.pdf"))));
    // Rows come and go meanwhile: the waiting batch follows its row.
    m_main->fileList()->removeRows(0, 1);
    writeAll(path(QStringLiteral("later.pdf")), "later");
    m_main->addDroppedFiles({bytes(QStringLiteral("later.pdf"))});
    MoveInProgress = false;
    Q_EMIT m_main->moveRunEnded();
    QTRY_COMPARE(readAll(path(QStringLiteral("pdf/a.pdf"))), QByteArray("a"));
    QCOMPARE(m_main->fileList()->row(0).state, int(FileListModel::Moved));
    QCOMPARE(m_main->fileList()->row(1).state, int(FileListModel::Pending)); // dropped: waits for the command
    QVERIFY(QFile::exists(path(QStringLiteral("later.pdf"))));
    QCOMPARE(m_sender->sent.size(), 1);
}

void TestWatchFolders::rulesChangeChecksLoop()
{
    startWatching("1;*.pdf;<dir>/pdf;F;\r\n", "[Watch]\nFolder1=<dir>/in\nSettle=0.1\nAuto=1\n");
    QVERIFY(m_main->watch()->isWatching());
    // A rule that takes every file back into the watched folder: the watch stops, and says why.
    writeAll(rulesPath(), withDir("1;*;<dir>/in;F;\r\n"));
    Dialogs::setNextAnswer(QMessageBox::Ok);
    m_main->LoadRules();
    QVERIFY(!m_main->watch()->isWatching());
    QVERIFY(Dialogs::lastAsked().text.startsWith(QLatin1String("Watching stopped: Rule 1 moves files")));
    writeAll(path(QStringLiteral("in/a.pdf")), "a");
    QTest::qWait(300);
    QCOMPARE(m_main->fileList()->size(), 0);

    // Mended: the watch is on again.
    writeAll(rulesPath(), withDir("1;*.pdf;<dir>/pdf;F;\r\n"));
    m_main->LoadRules();
    QVERIFY(m_main->watch()->isWatching());
    writeAll(path(QStringLiteral("in/b.pdf")), "b");
    QTRY_COMPARE(readAll(path(QStringLiteral("pdf/b.pdf"))), QByteArray("b"));
}

void TestWatchFolders::settingsStoredOrLeftAlone()
{
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(m_dir->path()));
    const auto restoreHome = qScopeGuard([&] { qputenv("HOME", savedHome); });
    QVERIFY(QDir().mkpath(path(QStringLiteral("scans"))));
    const QByteArray stored("[Watch]\nFolder1=~/in\nSettle=0.1\nmine=1\nFolder2=\nFolder3=/gone\n");
    startWatching("1;*.pdf;<dir>/pdf;F;\r\n", stored);
    QCOMPARE(m_main->watch()->settings().folders, QList<QByteArray>{bytes(QStringLiteral("in"))});

    QString picked = path(QStringLiteral("scans"));
    TfSettings::setFolderPicker([&](QWidget *) { return picked; });
    const auto addAndTick = [&] {
        QListWidget *list = control<QListWidget>("ListWatchFolders");
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->item(0)->text(), QStringLiteral("~/in")); // as written
        QVERIFY(!control<QCheckBox>("CheckBoxAutoMove")->isChecked());
        QVERIFY(!control<QPushButton>("ButtonRemoveFolder")->isEnabled());
        QTest::mouseClick(control<QPushButton>("ButtonAddFolder"), Qt::LeftButton);
        QTest::mouseClick(control<QPushButton>("ButtonAddFolder"), Qt::LeftButton); // once is enough
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->item(1)->text(), picked);
        control<QCheckBox>("CheckBoxAutoMove")->setChecked(true);
    };
    // Cancel stores nothing, and the watch goes on as it was.
    inSettings([&] {
        addAndTick();
        QTest::keyClick(fSettings, Qt::Key_Escape);
    });
    QCOMPARE(readAll(settingsPath()), stored);
    QVERIFY(!m_main->watch()->settings().moveAutomatically);

    // OK: the list in place of the old, the other keys kept; the watch follows at once.
    inSettings([&] {
        addAndTick();
        // A picker that was cancelled adds nothing.
        picked.clear();
        QTest::mouseClick(control<QPushButton>("ButtonAddFolder"), Qt::LeftButton);
        QCOMPARE(control<QListWidget>("ListWatchFolders")->count(), 2);
        QTest::mouseClick(control<QPushButton>("BitBtn1"), Qt::LeftButton);
    });
    QCOMPARE(readAll(settingsPath()),
             withDir("[Watch]\nFolder1=~/in\nSettle=0.1\nmine=1\nFolder2=<dir>/scans\nAuto=1\n\n"
                     "[General]\nAlphaBlend=0\nAlphaValue=255\nTop=0\nupdate=1\n"));
    QVERIFY(m_main->watch()->isWatching());
    QVERIFY(m_main->watch()->settings().moveAutomatically);
    writeAll(path(QStringLiteral("scans/s.pdf")), "s");
    QTRY_COMPARE(readAll(path(QStringLiteral("pdf/s.pdf"))), QByteArray("s"));

    // Removing the first folder renumbers the rest.
    inSettings([&] {
        QListWidget *list = control<QListWidget>("ListWatchFolders");
        list->setCurrentRow(0);
        QVERIFY(control<QPushButton>("ButtonRemoveFolder")->isEnabled());
        QTest::mouseClick(control<QPushButton>("ButtonRemoveFolder"), Qt::LeftButton);
        QCOMPARE(list->count(), 1);
        QTest::mouseClick(control<QPushButton>("BitBtn1"), Qt::LeftButton);
    });
    QCOMPARE(readAll(settingsPath()), withDir("[Watch]\nFolder1=<dir>/scans\nSettle=0.1\nmine=1\nAuto=1\n\n"
                                              "[General]\nAlphaBlend=0\nAlphaValue=255\nTop=0\nupdate=1\n"));
    QCOMPARE(m_main->watch()->settings().folders, QList<QByteArray>{bytes(QStringLiteral("scans"))});
}

void TestWatchFolders::loopRefusedInSettings()
{
    startWatching("1;*.pdf;<dir>/pdf;F;\r\n2;*.txt;<dir>/in;F;\r\n", QByteArray());
    QVERIFY(!m_main->watch()->isWatching());
    TfSettings::setFolderPicker([&](QWidget *) { return path(QStringLiteral("in")); });
    inSettings([&] {
        QTest::mouseClick(control<QPushButton>("ButtonAddFolder"), Qt::LeftButton);
        Dialogs::setNextAnswer(QMessageBox::Ok);
        QTest::mouseClick(control<QPushButton>("BitBtn1"), Qt::LeftButton);
        // Refused with the reason, and the dialog stays open for a change.
        QCOMPARE(Dialogs::lastAsked().icon, QMessageBox::Warning);
        QCOMPARE(Dialogs::lastAsked().text, QStringLiteral("Rule 2 moves files from the watched folder \"%1\" back "
                                                           "into it. Change the rule or watch another folder.")
                                                .arg(path(QStringLiteral("in"))));
        QVERIFY(fSettings->isVisible());
        QVERIFY(!QFile::exists(settingsPath()));
        // Without the folder, OK stores the settings as it always did: no [Watch] section.
        control<QListWidget>("ListWatchFolders")->setCurrentRow(0);
        QTest::mouseClick(control<QPushButton>("ButtonRemoveFolder"), Qt::LeftButton);
        QTest::mouseClick(control<QPushButton>("BitBtn1"), Qt::LeftButton);
        QVERIFY(!fSettings->isVisible());
    });
    QCOMPARE(readAll(settingsPath()), QByteArray("[General]\nAlphaBlend=0\nAlphaValue=255\nTop=0\nupdate=1\n"));
    QVERIFY(!m_main->watch()->isWatching());
}

void TestWatchFolders::runNotificationText_data()
{
    QTest::addColumn<int>("moved");
    QTest::addColumn<int>("failed");
    QTest::addColumn<bool>("undoable");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    QTest::newRow("all moved") << 3 << 0 << true << QStringLiteral("Varno moved 3 files") << QString();
    QTest::newRow("some failed") << 2 << 1 << true << QStringLiteral("Varno moved 2 files")
                                 << QStringLiteral("2 moved, 1 failed");
    QTest::newRow("none moved, nothing to undo")
        << 0 << 2 << false << QStringLiteral("Varno moved 0 files") << QStringLiteral("2 failed");
}

void TestWatchFolders::runNotificationText()
{
    QFETCH(int, moved);
    QFETCH(int, failed);
    QFETCH(bool, undoable);
    QFETCH(QString, summary);
    QFETCH(QString, body);
    RunSummary run;
    run.moved = moved;
    run.failed = failed;
    const DesktopNotification n = runNotification(run, undoable);
    QCOMPARE(n.summary, summary);
    QCOMPARE(n.body, body);
    QCOMPARE(n.actions, undoable ? (QStringList{QStringLiteral("undo"), QStringLiteral("Undo")}) : QStringList());
}

void TestWatchFolders::notifierTakesOnlyItsOwnActions()
{
    DesktopNotifier notifier;
    QStringList chosen;
    connect(&notifier, &DesktopNotifier::actionInvoked, this, [&](const QString &action) { chosen.append(action); });
    notifier.show({QStringLiteral("one"), QString(), {QStringLiteral("undo"), QStringLiteral("Undo")}});
    const quint32 id = m_sender->sent.last().id;
    m_sender->choose(id + 1, QStringLiteral("undo")); // another program's
    QVERIFY(chosen.isEmpty());
    m_sender->choose(id, QStringLiteral("undo"));
    QCOMPARE(chosen, QStringList{QStringLiteral("undo")});
    // Closed, its id may go to another notification: no longer ours.
    m_sender->close(id);
    m_sender->choose(id, QStringLiteral("undo"));
    QCOMPARE(chosen.size(), 1);
    // The next one shows anew.
    notifier.show({QStringLiteral("two"), QString(), {}});
    QCOMPARE(m_sender->sent.last().replaces, 0u);
}

int main(int argc, char **argv)
{
    VarnoApplication app(argc, argv);
    setApplicationTitle(QStringLiteral("Varno"));
    TestWatchFolders test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_watchfolders.moc"
