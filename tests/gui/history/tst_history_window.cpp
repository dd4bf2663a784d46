// The History window, offscreen on temporary folders, over runs made for real: the window's own, and
// runs of the batch mode and the watcher made in this process with a journal of theirs. The list of
// runs newest first with their counts and states, a run's items, Undo Run for one run alone, the
// search across all runs, the refresh, the keys, the kept size; and the status bar's Undo of its own run.

#include "core/rules/rulematcher.h"
#include "core/rules/rules.h"
#include "core/run/history.h"
#include "core/run/journal.h"
#include "core/run/moverun.h"
#include "gui/guitestbase.h"
#include "gui/history/historymodel.h"
#include "gui/history/historywindow.h"
#include "gui/history/runitemsmodel.h"
#include "gui/history/wherefoundmodel.h"
#include "gui/main/filelistmodel.h"

#include <QAccessible>
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeView>

#include <memory>
#include <optional>

using TestFiles::readAll;
using TestFiles::writeAll;

namespace {

// The batch mode's or the watcher's side of a run: the files matched by the rules, every question
// answered with Skip.
class OtherFrontEnd final : public MoveRunFrontEnd, public FileOperationOwner
{
public:
    OtherFrontEnd(const QList<Rules> &rules, const QList<QByteArray> &paths)
        : m_matcher(rules)
        , m_paths(paths)
    {}
    std::optional<MoveItem> itemAt(int index) override { return m_matcher.itemFor(m_paths[index]); }
    void itemFinished(int, const MoveItem &, const ItemResult &) override {}
    ConflictAnswer resolveConflict(const Conflict &) override { return ConflictAnswer::Skip; }

private:
    RuleMatcher m_matcher;
    QList<QByteArray> m_paths;
};

} // namespace

class TestHistoryWindow : public GuiTestBase
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void opensOnceAndClosesOnEscape();
    void listsRunsNewestFirst();
    void states_data();
    void states();
    void badHistory_data();
    void badHistory();
    void selectingShowsItems();
    void undoRunPutsBackThatRunAlone();
    void keysNeverUndo();
    void searchFindsANameInAnOlderRun();
    void refreshesAfterRunsAndOnF5();
    void statusBarUndoUndoesItsOwnRun();
    void sizeIsKept();

private:
    QString path(const QString &relative) const { return m_dir->path() + QLatin1Char('/') + relative; }
    QByteArray bytes(const QString &relative) const { return QFile::encodeName(path(relative)); }
    void put(const QString &relative, const QByteArray &data)
    {
        QVERIFY(QDir().mkpath(QFileInfo(path(relative)).path()));
        writeAll(path(relative), data);
    }
    QByteArray withDir(const QByteArray &rules) const
    {
        QByteArray text = rules;
        return text.replace("<dir>", QFile::encodeName(m_dir->path()));
    }
    // The main window shown with these rules and no files.
    void startWith(const QByteArray &rules) { start(withDir(rules)); }
    // A run of the window over these files (added first); its id.
    QString windowRun(const QStringList &files);
    // A run of another front end over these files, by the rules file; its id.
    QString otherRun(RunFrontEnd frontEnd, const QStringList &files);
    // The History window opened by its key, with the history read.
    HistoryWindow *openHistory();
    QTreeView *runList(HistoryWindow *window) const { return window->findChild<QTreeView *>("ListRuns"); }
    QPushButton *undoButton(HistoryWindow *window) const { return window->findChild<QPushButton *>("ButtonUndoRun"); }
    QStringList column(const QAbstractItemModel *model, int column) const
    {
        QStringList texts;
        for (int i = 0; i < model->rowCount(); ++i)
            texts.append(model->index(i, column).data().toString());
        return texts;
    }
    QStringList runIds(const HistoryWindow *window) const
    {
        QStringList ids;
        for (const HistoryEntry &run : window->runs()->runs())
            ids.append(run.id);
        return ids;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestHistoryWindow::init()
{
    GuiTestBase::init();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString TestHistoryWindow::windowRun(const QStringList &files)
{
    QList<QByteArray> paths;
    for (const QString &f : files)
        paths.append(bytes(f));
    m_main->addDroppedFiles(paths);
    m_main->moveFiles();
    return m_main->lastRunId();
}

QString TestHistoryWindow::otherRun(RunFrontEnd frontEnd, const QStringList &files)
{
    QList<Rules> rules;
    for (const QByteArray &line : rulesFileLines(readAll(rulesPath())))
        rules.append(parseRuleLine(QString::fromUtf8(line)));
    QList<QByteArray> paths;
    for (const QString &f : files)
        paths.append(bytes(f));
    OtherFrontEnd frontEndOfRun(rules, paths);
    RunJournal journal(frontEnd);
    MoveRun run(rules, &frontEndOfRun, &frontEndOfRun, &journal, {});
    run.run(int(paths.size()));
    journal.finish();
    return journal.id();
}

HistoryWindow *TestHistoryWindow::openHistory()
{
    activate(m_main);
    QTest::keyClick(m_main, Qt::Key_H, Qt::ControlModifier);
    HistoryWindow *window = m_main->historyWindow();
    // Null (which the caller checks) when it did not open.
    return window && QTest::qWaitFor([window] { return window->isVisible(); }) ? window : nullptr;
}

void TestHistoryWindow::opensOnceAndClosesOnEscape()
{
    startWith("1;*.pdf;<dir>/pdf;F;\r\n");
    QAction *history = m_main->findChild<QAction *>(QStringLiteral("MenuItemHistory"));
    QVERIFY(history);
    QCOMPARE(history->text(), QStringLiteral("&History..."));
    HistoryWindow *window = openHistory();
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("History"));
    // What a screen reader names.
    for (const char *name : {"ListRuns", "ListFound", "ListItems", "SearchBox"}) {
        QWidget *control = window->findChild<QWidget *>(QLatin1String(name));
        QVERIFY2(control, name);
        QVERIFY2(!QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name).isEmpty(), name);
    }
    activate(window);
    QTest::keyClick(runList(window), Qt::Key_Escape);
    QTRY_VERIFY(!window->isVisible());
    QVERIFY(m_main->isVisible());
    // Opened again: the same window.
    QCOMPARE(openHistory(), window);
}

void TestHistoryWindow::listsRunsNewestFirst()
{
    put("src/a.pdf", "a");
    put("src/b.pdf", "b");
    put("src/c.tmp", "c");
    put("src/d.pdf", "d");
    put("src/e.doc", "e");
    startWith("1;*.pdf;<dir>/pdf;F;\r\n2;*.tmp;;F;action=trash;\r\n3;*.doc;<dir>/copies;F;action=copy;\r\n");
    const QString batch = otherRun(RunFrontEnd::Batch, {"src/a.pdf", "src/b.pdf"});
    const QString watch = otherRun(RunFrontEnd::Watch, {"src/c.tmp", "src/d.pdf"});
    const QString window = windowRun({"src/e.doc"});
    QVERIFY(!batch.isEmpty() && !watch.isEmpty() && !window.isEmpty());

    HistoryWindow *history = openHistory();
    QVERIFY(history);
    QCOMPARE(runIds(history), (QStringList{window, watch, batch}));
    const HistoryModel *runs = history->runs();
    QCOMPARE(column(runs, HistoryModel::ColumnFrontEnd), (QStringList{"window", "watch", "batch"}));
    QCOMPARE(column(runs, HistoryModel::ColumnCounts), (QStringList{"1 copied", "1 moved, 1 trashed", "2 moved"}));
    QCOMPARE(column(runs, HistoryModel::ColumnState), (QStringList{"", "", ""}));
    QVERIFY(!runs->index(0, HistoryModel::ColumnTime).data().toString().isEmpty());
    // The newest is selected, with its items below.
    QCOMPARE(history->selectedRun(), window);
    QCOMPARE(history->items()->rowCount(), 1);
    QVERIFY(undoButton(history)->isEnabled());
}

void TestHistoryWindow::states_data()
{
    QTest::addColumn<QString>("change"); // what befalls the run before the window opens
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("undoable");
    QTest::newRow("standing") << "" << "" << true;
    QTest::newRow("undone") << "undo" << "undone" << false;
    QTest::newRow("partly undone") << "edit, undo" << "partly undone" << true;
    QTest::newRow("damaged") << "damage" << "damaged" << true;
    QTest::newRow("running") << "run on" << "running" << false;
}

void TestHistoryWindow::states()
{
    QFETCH(QString, change);
    QFETCH(QString, state);
    QFETCH(bool, undoable);
    put("src/a.pdf", "a");
    put("src/b.pdf", "b");
    startWith("1;*.pdf;<dir>/pdf;F;\r\n");
    const QString id = otherRun(RunFrontEnd::Batch, {"src/a.pdf", "src/b.pdf"});
    QVERIFY(!id.isEmpty());
    std::optional<RunJournal> running;
    if (change.contains("edit"))
        put("pdf/a.pdf", "edited since"); // the undo leaves it where it is
    if (change.contains("undo")) {
        if (change.contains("edit"))
            Dialogs::setNextAnswer(QMessageBox::Ok); // the report of what could not come back
        m_main->undoRun(id);
    }
    if (change == "damage") {
        QFile journal(runJournalPath(id));
        QVERIFY(journal.open(QIODevice::Append));
        journal.write("?this is no line of a journal\n");
    }
    if (change == "run on") {
        // A run that has begun and goes on: its journal is made and held.
        put("src/c.pdf", "c");
        running.emplace(RunFrontEnd::Batch);
        running->intendMove(bytes("src/c.pdf"), bytes("pdf/c.pdf"));
    }
    // The move it meant to make never came: so its end says.
    const auto runEnds = qScopeGuard([&] {
        if (running)
            running->strikeOut(bytes("src/c.pdf"));
    });

    HistoryWindow *history = openHistory();
    QVERIFY(history);
    const int row = history->runs()->rowOf(running ? running->id() : id);
    QVERIFY(row >= 0);
    history->selectRun(running ? running->id() : id);
    QCOMPARE(history->runs()->index(row, HistoryModel::ColumnState).data().toString(), state);
    QCOMPARE(undoButton(history)->isEnabled(), undoable);
    if (change == "damage") {
        // Its damage where the pointer is, and what could be read is listed.
        const QString tip = history->runs()->index(row, HistoryModel::ColumnCounts).data(Qt::ToolTipRole).toString();
        QVERIFY2(tip.contains(history->runs()->runs()[row].damage) && !history->runs()->runs()[row].damage.isEmpty(),
                 qPrintable(tip));
        QCOMPARE(history->items()->rowCount(), 2);
    }
    if (change == "partly undone")
        QCOMPARE(column(history->items(), RunItemsModel::ColumnState).count("put back"), 1);
}

void TestHistoryWindow::badHistory_data()
{
    QTest::addColumn<QString>("bad"); // what stands in the history
    QTest::addColumn<QString>("note");
    QTest::addColumn<bool>("runListed"); // the good run beside it is listed
    QTest::newRow("foreign file") << "foreign" << "1 file(s) among the kept runs could not be read and are left out." << true;
    QTest::newRow("cut at its header") << "cut" << "1 file(s) among the kept runs could not be read and are left out." << true;
    QTest::newRow("no folder") << "file" << "The history cannot be read: " << false;
}

// What cannot be read is said, never shown as a run, and never hides the others.
void TestHistoryWindow::badHistory()
{
    QFETCH(QString, bad);
    QFETCH(QString, note);
    QFETCH(bool, runListed);
    put("src/a.pdf", "a");
    startWith("1;*.pdf;<dir>/pdf;F;\r\n");
    QString good;
    if (bad == "file") {
        QVERIFY(QDir(historyFolder()).removeRecursively());
        writeAll(configPath() + QStringLiteral("/history"), "not a folder");
    } else {
        good = otherRun(RunFrontEnd::Batch, {"src/a.pdf"});
        QVERIFY(!good.isEmpty());
        writeAll(historyFolder() + QStringLiteral("20200101-000000.journal"),
                 bad == "foreign" ? QByteArray("PK\x03\x04 not a journal at all\n") : QByteArray("varno-jour"));
    }
    HistoryWindow *history = openHistory();
    QVERIFY(history);
    auto *shown = history->findChild<QLabel *>(QStringLiteral("HistoryNote"));
    QVERIFY(shown->isVisible());
    QVERIFY2(shown->text().startsWith(note), qPrintable(shown->text()));
    QCOMPARE(runIds(history), runListed ? QStringList{good} : QStringList());
    if (runListed)
        QVERIFY2(shown->toolTip().contains(QLatin1String("20200101-000000")), qPrintable(shown->toolTip()));
}

void TestHistoryWindow::selectingShowsItems()
{
    put("src/a.pdf", "a");
    put("src/b.tmp", "b");
    put("src/c.pdf", "c");
    startWith("1;*.pdf;<dir>/pdf;F;\r\n2;*.tmp;;F;action=trash;\r\n");
    const QString older = otherRun(RunFrontEnd::Batch, {"src/a.pdf", "src/b.tmp"});
    const QString newer = windowRun({"src/c.pdf"});
    HistoryWindow *history = openHistory();
    QVERIFY(history);
    QCOMPARE(history->selectedRun(), newer);
    QCOMPARE(column(history->items(), RunItemsModel::ColumnFrom), QStringList{path("src/c.pdf")});

    // Chosen in the list as a user does, by the keyboard.
    activate(history);
    runList(history)->setFocus();
    QTest::keyClick(runList(history), Qt::Key_Down);
    QCOMPARE(history->selectedRun(), older);
    const RunItemsModel *items = history->items();
    QCOMPARE(column(items, RunItemsModel::ColumnWhat), (QStringList{"moved", "trashed"}));
    QCOMPARE(column(items, RunItemsModel::ColumnFrom), (QStringList{path("src/a.pdf"), path("src/b.tmp")}));
    QCOMPARE(items->index(0, RunItemsModel::ColumnTo).data().toString(), path("pdf/a.pdf"));
    QCOMPARE(column(items, RunItemsModel::ColumnState), (QStringList{"", ""}));
}

void TestHistoryWindow::undoRunPutsBackThatRunAlone()
{
    put("src/a.pdf", "a");
    put("src/b.pdf", "b");
    startWith("1;*.pdf;<dir>/pdf;F;\r\n");
    const QString older = windowRun({"src/a.pdf"});
    const QString newer = otherRun(RunFrontEnd::Batch, {"src/b.pdf"});
    HistoryWindow *history = openHistory();
    QVERIFY(history);
    history->selectRun(older);
    QPushButton *undo = undoButton(history);
    QVERIFY(undo->isEnabled());
    QTest::mouseClick(undo, Qt::LeftButton);

    // The older run alone, after a later one: its file back, its row pending; the later run stands.
    QCOMPARE(readAll(path("src/a.pdf")), QByteArray("a"));
    QCOMPARE(readAll(path("pdf/b.pdf")), QByteArray("b"));
    QCOMPARE(m_main->fileList()->row(0).state, int(FileListModel::Pending));
    const HistoryModel *runs = history->runs();
    QTRY_COMPARE(runs->index(runs->rowOf(older), HistoryModel::ColumnState).data().toString(), QStringLiteral("undone"));
    QCOMPARE(runs->index(runs->rowOf(newer), HistoryModel::ColumnState).data().toString(), QString());
    QCOMPARE(history->selectedRun(), older);
    QVERIFY(!undo->isEnabled());
    QCOMPARE(column(history->items(), RunItemsModel::ColumnState), QStringList{"put back"});

    // Edit > Undo Last Move Run takes the newest run not undone: the later one; then there is none.
    QAction *undoLast = m_main->findChild<QAction *>(QStringLiteral("MenuItemUndo"));
    QVERIFY(undoLast->isEnabled());
    m_main->undoLastRun();
    QCOMPARE(readAll(path("src/b.pdf")), QByteArray("b"));
    QTRY_COMPARE(runs->index(runs->rowOf(newer), HistoryModel::ColumnState).data().toString(), QStringLiteral("undone"));
    QVERIFY(!undoLast->isEnabled());
}

void TestHistoryWindow::keysNeverUndo()
{
    put("src/a.pdf", "a");
    startWith("1;*.pdf;<dir>/pdf;F;\r\n");
    const QString id = windowRun({"src/a.pdf"});
    HistoryWindow *history = openHistory();
    QVERIFY(history);
    activate(history);
    QTreeView *list = runList(history);
    list->setFocus();
    QCOMPARE(history->selectedRun(), id);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(list, key);
    QCOMPARE(readAll(path("pdf/a.pdf")), QByteArray("a"));
    QVERIFY(history->isVisible());
    // The keyboard went on to the run's items; Tab goes on to the search, then the buttons.
    QCOMPARE(QApplication::focusWidget(), history->findChild<QWidget *>(QStringLiteral("ListItems")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), history->findChild<QWidget *>(QStringLiteral("SearchBox")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), undoButton(history));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), history->findChild<QWidget *>(QStringLiteral("ButtonRefresh")));
}

void TestHistoryWindow::searchFindsANameInAnOlderRun()
{
    put("src/x.pdf", "x");
    put("src/y.pdf", "y");
    startWith("1;*.pdf;<dir>/pdf;F;\r\n2;*.txt;<dir>/txt;F;\r\n");
    const QString older = otherRun(RunFrontEnd::Watch, {"src/x.pdf"});
    const QString newer = windowRun({"src/y.pdf"});
    HistoryWindow *history = openHistory();
    QVERIFY(history);
    QCOMPARE(history->selectedRun(), newer);

    activate(history);
    auto *search = history->findChild<QLineEdit *>(QStringLiteral("SearchBox"));
    QVERIFY(search);
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("x.pdf"));
    QTest::keyClick(search, Qt::Key_Return);
    QVERIFY(history->showsFound());
    const WhereFoundModel *found = history->found();
    QCOMPARE(found->rowCount(), 1);
    QCOMPARE(found->index(0, WhereFoundModel::ColumnWhat).data().toString(), QStringLiteral("moved"));
    QCOMPARE(found->index(0, WhereFoundModel::ColumnFrom).data().toString(), path("src/x.pdf"));
    QCOMPARE(found->index(0, WhereFoundModel::ColumnNow).data().toString(), path("pdf/x.pdf"));
    // Its run is selected: its items below, Undo Run for it.
    QCOMPARE(history->selectedRun(), older);
    QCOMPARE(column(history->items(), RunItemsModel::ColumnFrom), QStringList{path("src/x.pdf")});
    QVERIFY(undoButton(history)->isEnabled());

    // A name no run took: said so.
    search->clear();
    QTest::keyClicks(search, QStringLiteral("nowhere.pdf"));
    QTest::keyClick(search, Qt::Key_Return);
    QCOMPARE(found->rowCount(), 0);
    auto *note = history->findChild<QLabel *>(QStringLiteral("HistoryNote"));
    QCOMPARE(note->text(), QStringLiteral("No run moved \"nowhere.pdf\"."));
    QVERIFY(!undoButton(history)->isEnabled());

    // Found again, then the box emptied: the runs again, the run found still selected.
    search->clear();
    QTest::keyClicks(search, QStringLiteral("x.pdf"));
    QTest::keyClick(search, Qt::Key_Return);
    search->clear();
    QVERIFY(!history->showsFound());
    QCOMPARE(history->selectedRun(), older);
    QCOMPARE(runList(history)->selectionModel()->selectedRows().value(0).row(), history->runs()->rowOf(older));
    QVERIFY(note->text().isEmpty() || !note->isVisible());
}

void TestHistoryWindow::refreshesAfterRunsAndOnF5()
{
    put("src/a.pdf", "a");
    put("src/b.pdf", "b");
    put("src/c.pdf", "c");
    startWith("1;*.pdf;<dir>/pdf;F;\r\n");
    windowRun({"src/a.pdf"});
    HistoryWindow *history = openHistory();
    QVERIFY(history);
    QCOMPARE(history->runs()->rowCount(), 1);

    // A run of the window shows at once.
    const QString second = windowRun({"src/b.pdf"});
    QCOMPARE(runIds(history).value(0), second);
    // One of another program shows once asked for (F5).
    const QString third = otherRun(RunFrontEnd::Batch, {"src/c.pdf"});
    QCOMPARE(history->runs()->rowCount(), 2);
    activate(history);
    QTest::keyClick(runList(history), Qt::Key_F5);
    QCOMPARE(history->runs()->rowCount(), 3);
    QCOMPARE(runIds(history).value(0), third);
}

void TestHistoryWindow::statusBarUndoUndoesItsOwnRun()
{
    // The status bar tells of the window's run and offers its Undo; batch runs came before and after it.
    put("src/a.pdf", "a");
    put("src/b.pdf", "b");
    put("src/c.pdf", "c");
    startWith("1;*.pdf;<dir>/pdf;F;\r\n");
    const QString before = otherRun(RunFrontEnd::Batch, {"src/c.pdf"});
    const QString own = windowRun({"src/a.pdf"});
    otherRun(RunFrontEnd::Batch, {"src/b.pdf"});
    auto *undo = m_main->findChild<QToolButton *>(QStringLiteral("ButtonUndoRun"));
    QVERIFY(undo->isVisible());
    QCOMPARE(undo->toolTip(), QStringLiteral("Undo run %1").arg(own));
    // The undo of another run leaves the status bar telling of this one.
    m_main->undoRun(before);
    QCOMPARE(readAll(path("src/c.pdf")), QByteArray("c"));
    QVERIFY(undo->isVisible());
    QCOMPARE(m_main->runSummary(), QStringLiteral("1 moved"));

    QTest::mouseClick(undo, Qt::LeftButton);
    QCOMPARE(readAll(path("src/a.pdf")), QByteArray("a"));
    QCOMPARE(readAll(path("pdf/b.pdf")), QByteArray("b"));
    QCOMPARE(findRun(own)->state(), HistoryEntry::Undone);
    QVERIFY(!undo->isVisible());
}

void TestHistoryWindow::sizeIsKept()
{
    startWith("1;*.pdf;<dir>/pdf;F;\r\n");
    HistoryWindow *history = openHistory();
    QVERIFY(history);
    history->resize(700, 450);
    QTRY_COMPARE(history->size(), QSize(700, 450));
    // Closed with the main window, open: the session file keeps both windows' sizes.
    QVERIFY(m_main->close());
    QVERIFY(!history->isVisible());
    destroyWindows();

    createWindows();
    showMainWindow();
    history = openHistory();
    QVERIFY(history);
    QCOMPARE(history->size(), QSize(700, 450));
}

QTEST_MAIN(TestHistoryWindow)
#include "tst_history_window.moc"
