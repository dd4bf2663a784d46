// The main window: start-up order, command-line files, drops, the Delete key, the list's hints, the
// Rules command and the general error report. Offscreen, against a temporary configuration folder.

#include "gui/guitestbase.h"
#include "gui/main/commandlinerows.h"
#include "core/run/moverun.h"
#include "gui/rules/ruleswindow.h"
#include "gui/varnoapp.h"
#include "gui/varnowindows.h"

#include <QAccessible>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>

#include <memory>
#include <unistd.h>

using TestFiles::readAll;
using TestFiles::writeAll;

namespace {
// The arguments main() handed to VarnoApplication, and what it kept of them.
QList<QByteArray> g_keptArguments;
QStringList g_qtArguments;
} // namespace

class TestMain : public GuiTestBase
{
    Q_OBJECT

private Q_SLOTS:
    void argumentsKeptWhole();
    void startUpOrder();
    void firstStartFitsTheScreen();
    void windowsCarryTheProgramsPicture();
    void commandLineFilesInOrder();
    void commandLineRowsMatchedEarly_data();
    void commandLineRowsMatchedEarly();
    void manyCommandLineRowsMatchedOnTwoThreads_data();
    void manyCommandLineRowsMatchedOnTwoThreads();
    void cancelledCommandLineRowsStayPending();
    void ruleDialogsComeAfterTheFirstPaint();
    void ruleDialogsMadeWhenFirstAsked_data();
    void ruleDialogsMadeWhenFirstAsked();
    void dropAddsRowsInOrder();
    void deleteRemovesFirstSelected();
    void hints_data();
    void hints();
    void invalidIntegerHintIsReported_data();
    void invalidIntegerHintIsReported();
    void loadWithoutRulesFileKeepsLists();
    void failedSaveStopsTheCommand();
    void rulesCommand();
    void invalidMaskStopsMatching();
    void moveToResolvedForEachFile_data();
    void moveToResolvedForEachFile();
    void cancelEndsTheProgram();
    void unreadableRulesFile_data();
    void unreadableRulesFile();
    void configDirectoryFailure();
    void pendingRowsShowFileIcons();
    void fileIconsComeAfterTheFirstPaint();
    void escapeCloses();
    void accessibleNames();
    void failedRowsTellWhy();
    void addFromChoosers();
    void removeAndClear();
    void listCommandsWaitForTheRun();
    void summaryText_data();
    void summaryText();
    void keyboard();
    void settingsFromTheKeyboard();
    void emptyListSaysHowToFillIt();
    void ignoredRulesLinesToldAtStart_data();
    void ignoredRulesLinesToldAtStart();
    void currentRowDetails();

private:
    QStringList captions() const;
    QString cell(int row, int column) const;
    void drop(const QByteArray &uriList);
    void movePointer(int row, int column);
    // The hint the list shows with the pointer over that cell (the list's own, else the cell's).
    QString hintAt(int row, int column);
    // The editing copy, changed as the rules window would (an edit not saved yet).
    void appendEditedRule(const Rules &rule);
    const QList<Rules> &editedRules() const { return m_main->editedRules()->rules(); }
};

void TestMain::appendEditedRule(const Rules &rule)
{
    OrderedRules list = m_main->editedRules()->list();
    list.append(rule);
    m_main->editedRules()->setRules(list);
}

QStringList TestMain::captions() const
{
    QStringList result;
    for (int i = 0; i < m_main->fileList()->size(); ++i)
        result.append(m_main->fileList()->row(i).caption());
    return result;
}

QString TestMain::cell(int row, int column) const
{
    return m_main->fileList()->index(row, column).data().toString();
}

void TestMain::drop(const QByteArray &uriList)
{
    QMimeData mime;
    mime.setData(QStringLiteral("text/uri-list"), uriList);
    const QPoint at = m_main->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_main, &enter);
    QVERIFY(enter.isAccepted());
    // Offered as a move (Shift held): taken as a copy all the same, so the source keeps its files.
    QDropEvent dropEvent(QPointF(at), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(m_main, &dropEvent);
    QVERIFY(dropEvent.isAccepted());
    QCOMPARE(dropEvent.dropAction(), Qt::CopyAction);
    QCoreApplication::processEvents(); // the files are added once the drop is over
}

// Moves the pointer over a cell of the file list (a row past the end: below the last row).
void TestMain::movePointer(int row, int column)
{
    QTableView *list = m_main->listFiles();
    const int y = row < m_main->fileList()->size() ? list->visualRect(m_main->fileList()->index(row, 0)).center().y()
                                                   : list->viewport()->height() - 2;
    const int x = list->columnViewportPosition(column) + list->columnWidth(column) / 2;
    const QPoint global = list->viewport()->mapToGlobal(QPoint(x, y));
    // The platform turns the new pointer position into a real mouse move over the list (from a
    // point outside it, so that the move happens even when the pointer was there already).
    QCursor::setPos(m_main->mapToGlobal(QPoint(-50, -50)));
    QCoreApplication::processEvents();
    QCursor::setPos(global);
    QCoreApplication::processEvents();
}

QString TestMain::hintAt(int row, int column)
{
    movePointer(row, column);
    QTableView *list = m_main->listFiles();
    const QPoint at = list->visualRect(m_main->fileList()->index(row, column)).center();
    QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &help);
    return QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText();
}

// --- tests ----------------------------------------------------------------------------------------------

void TestMain::argumentsKeptWhole()
{
    // main() below started the application with Qt options among the files.
    const QList<QByteArray> expected{"-style", "fusion", "-platform", "-reverse", "--", "-"};
    QCOMPARE(g_keptArguments, expected);
    QCOMPARE(g_qtArguments.size(), 1);
}

// The first start, with no session, fits the design's window (900 x 603) onto a screen smaller than
// it (offscreen's is 800 x 600, as a 1600 x 1000 one at scale 2): all of it on the screen, and every
// column in sight.
void TestMain::windowsCarryTheProgramsPicture()
{
    // The main window's picture comes once it is up, and the windows it opens show it too.
    start("");
    QTRY_VERIFY(!m_main->windowIcon().isNull());
    const QImage picture = QIcon(QStringLiteral(":/images/varno.svg")).pixmap(32, 32).toImage();
    QCOMPARE(m_main->windowIcon().pixmap(32, 32).toImage(), picture);
    QCOMPARE(fRules->windowIcon().pixmap(32, 32).toImage(), picture);
}

void TestMain::firstStartFitsTheScreen()
{
    start("");
    const QRect area = m_main->screen()->availableGeometry();
    QVERIFY2(area.width() < 900 + 510, "the test needs a screen the design's place does not fit");
    QVERIFY2(area.contains(m_main->frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(m_main->frameGeometry().x())
                            .arg(m_main->frameGeometry().y())
                            .arg(m_main->frameGeometry().width())
                            .arg(m_main->frameGeometry().height())));
    const QHeaderView *header = m_main->listFiles()->horizontalHeader();
    const int right = header->sectionViewportPosition(FileListModel::ColumnRule) +
                      header->sectionSize(FileListModel::ColumnRule);
    QVERIFY2(right <= m_main->listFiles()->viewport()->width(), qPrintable(QString::number(right)));
    QVERIFY(m_main->findChild<QStatusBar *>()->geometry().bottom() <= m_main->height());
}

void TestMain::startUpOrder()
{
    writeAll(rulesPath(), "1;*.pdf;/home/ann/PDF;T;\r\n2;*.txt;/home/ann/Text;F;\r\n");

    MoveInProgress = true;
    createWindows();
    QVERIFY(!MoveInProgress);
    QCOMPARE(m_main->sessionFilePath(), sessionPath());

    // Rules are loaded when the window is shown, into both copies; the rules window shows the one
    // it edits.
    QVERIFY(m_main->ruleList().isEmpty());
    QCOMPARE(fRules->listRules()->model(), static_cast<QAbstractItemModel *>(m_main->editedRules()));
    QCOMPARE(m_main->editedRules()->rowCount(), 0);
    m_main->setCommandLineFiles({"/in/a.pdf"});
    m_main->show();
    QCOMPARE(m_main->ruleList().size(), 2);
    QCOMPARE(m_main->ruleList()[0].MoveTo, QStringLiteral("/home/ann/PDF"));
    QVERIFY(m_main->ruleList()[0].DeleteDest);
    const QList<Rules> rules{{"1", "*.pdf", "/home/ann/PDF", true}, {"2", "*.txt", "/home/ann/Text", false}};
    QCOMPARE(editedRules(), rules);
    QCOMPARE(m_main->ruleList(), rules);
    QCOMPARE(cell(0, FileListModel::ColumnMoveTo), QStringLiteral("/home/ann/PDF"));
    QCOMPARE(m_main->windowTitle(), QStringLiteral("Varno"));
    QCOMPARE(m_main->statusText(), QString());

    // Shown again later (restored from minimised): nothing runs twice.
    m_main->hide();
    m_main->show();
    QCOMPARE(m_main->fileList()->size(), 1);
}

void TestMain::commandLineFilesInOrder()
{
    const QByteArray latin1Name("/in/caf\xE9.PDF"); // not UTF-8: must stay byte for byte
    start("1;*.pdf;/p;F;\r\n2;*;/all;F;\r\n", {"-style", "relative/notes.txt", latin1Name, "/in/a.pdf"});
    QCOMPARE(captions().size(), 4);
    QCOMPARE(captions()[0], QStringLiteral("-style"));
    QCOMPARE(captions()[1], QStringLiteral("relative/notes.txt"));
    QCOMPARE(m_main->fileList()->row(2).path, latin1Name);
    QCOMPARE(captions()[3], QStringLiteral("/in/a.pdf"));
    // Matched right after the rules were loaded; the first matching rule wins.
    const QStringList numbers{cell(0, 2), cell(1, 2), cell(2, 2), cell(3, 2)};
    QCOMPARE(numbers, (QStringList{"2", "2", "1", "1"}));
    for (int i = 0; i < 4; ++i)
        QCOMPARE(m_main->fileList()->row(i).state, int(FileListModel::Pending));
}

// The command line's rows are matched while the windows are made; the window keeps that only when its
// own reading of the rules file gives the same rules and no other row came first.
void TestMain::commandLineRowsMatchedEarly_data()
{
    QTest::addColumn<QByteArray>("rulesLater"); // written after the early reading; empty: none
    QTest::addColumn<bool>("handOverFirst");    // a file handed over before the first show
    QTest::addColumn<QStringList>("expected");  // each row: caption, folder, rule number
    QTest::newRow("the same rules") << QByteArray() << false
                                    << QStringList{"/in/a.pdf /p 1", "/in/b.txt /all 2", "/in/c /all 2"};
    QTest::newRow("the rules file changed after the early reading")
        << QByteArray("1;*.txt;/t;F;\r\n") << false << QStringList{"/in/a.pdf  ", "/in/b.txt /t 1", "/in/c  "};
    QTest::newRow("a file handed over before the first show")
        << QByteArray() << true
        << QStringList{"/in/first.pdf /p 1", "/in/a.pdf /p 1", "/in/b.txt /all 2", "/in/c /all 2"};
}

void TestMain::commandLineRowsMatchedEarly()
{
    QFETCH(QByteArray, rulesLater);
    QFETCH(bool, handOverFirst);
    QFETCH(QStringList, expected);
    TestFiles::writeAll(rulesPath(), "1;*.pdf;/p;F;\r\n2;*;/all;F;\r\n");
    createWindows();
    auto rows = std::make_unique<CommandLineRows>(QList<QByteArray>{"/in/a.pdf", "/in/b.txt", "/in/c"});
    rows->wait();
    if (!rulesLater.isEmpty())
        TestFiles::writeAll(rulesPath(), rulesLater);
    m_main->setCommandLineRows(std::move(rows));
    if (handOverFirst)
        m_main->addDroppedFiles({"/in/first.pdf"});
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main));

    QStringList shown;
    for (int i = 0; i < m_main->fileList()->size(); ++i)
        shown.append(captions()[i] + u' ' + cell(i, FileListModel::ColumnMoveTo) + u' ' +
                     cell(i, FileListModel::ColumnRule));
    QCOMPARE(shown, expected);
}

void TestMain::manyCommandLineRowsMatchedOnTwoThreads_data()
{
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<bool>("matched");
    QTest::newRow("every row its rule") << QByteArray("1;*.pdf;/p;F;\r\n2;*.txt;/t;F;\r\n") << true;
    // The broken mask is reached only by the .txt files, the last of which is in the last stretch.
    QTest::newRow("a broken mask") << QByteArray("1;*.pdf;/p;F;\r\n2;[abc;/bad;F;\r\n") << false;
}

void TestMain::manyCommandLineRowsMatchedOnTwoThreads()
{
    // Enough files for two threads and many stretches, their number no multiple of a stretch's: each
    // row is matched once, by its own path, in the order given; a broken mask leaves all of them pending.
    QFETCH(QByteArray, rules);
    QFETCH(bool, matched);
    TestFiles::writeAll(rulesPath(), rules);
    QList<QByteArray> files;
    const int count = 30001;
    for (int i = 0; i < count; ++i)
        files.append("/in/" + QByteArray::number(i) + (i % 3 == 0 ? ".txt" : ".pdf"));
    CommandLineRows rows(files);
    const CommandLineRows::Result result = rows.take();
    QCOMPARE(result.matched, matched);
    QCOMPARE(result.rows.size(), size_t(count));
    for (int i = 0; i < count; ++i) {
        const FileListModel::Row &row = result.rows[size_t(i)];
        QCOMPARE(row.path, files[i]);
        const QString expected = !matched ? QString() : i % 3 == 0 ? QStringLiteral("/t") : QStringLiteral("/p");
        if (row.moveTo != expected)
            QFAIL(qPrintable(QStringLiteral("row %1: \"%2\"").arg(i).arg(row.moveTo)));
    }
}

void TestMain::cancelledCommandLineRowsStayPending()
{
    // The files went to a window already open: whatever the matching got done, none of it is taken
    // for matched. Many rows, so that the cancel finds the work under way.
    TestFiles::writeAll(rulesPath(), "1;*.pdf;/p;F;\r\n");
    CommandLineRows rows(QList<QByteArray>(50000, QByteArray("/in/a.pdf")));
    rows.cancel();
    const CommandLineRows::Result result = rows.take();
    QCOMPARE(result.rows.size(), size_t(50000));
    QVERIFY(!result.matched);
}

void TestMain::ruleDialogsComeAfterTheFirstPaint()
{
    // The program's start leaves the rules window and the rule dialog until the list has painted.
    TestFiles::writeAll(rulesPath(), "1;*.pdf;/p;F;\r\n");
    m_windows = std::make_unique<VarnoWindows>(VarnoWindows::Dialogs::Later);
    m_main = m_windows->main();
    QVERIFY(!fRules && !fAddRule);
    showMainWindow({"/in/a.pdf"});
    QTRY_VERIFY(fRules && fAddRule);
    QCOMPARE(fRules->parentWidget(), m_main);
    QCOMPARE(fAddRule->parentWidget(), m_main);

    // Made then, they work as ever: the rules window shows the rules read at the start, and its Add
    // opens the rule dialog.
    bool added = false;
    whenShown(fRules, [&] {
        whenShown(fAddRule, [&] {
            added = true;
            fAddRule->reject();
        });
        QCOMPARE(fRules->listRules()->model()->rowCount(), 1);
        fRules->findChild<QToolButton *>(QStringLiteral("ToolButtonAdd"))->click();
        fRules->cancel();
    });
    m_main->findChild<QToolButton *>(QStringLiteral("ButtonRules"))->click();
    QVERIFY(added);
    QCOMPARE(cell(0, FileListModel::ColumnMoveTo), QStringLiteral("/p"));
}

void TestMain::ruleDialogsMadeWhenFirstAsked_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("rulesWindow"); // the command opens the rules window, else the rule dialog
    QTest::newRow("Rules") << QStringLiteral("ButtonRules") << true;
    QTest::newRow("Add Rule") << QStringLiteral("MenuItemAddRule") << false;
}

void TestMain::ruleDialogsMadeWhenFirstAsked()
{
    // A command that opens one before the list has painted has both made first.
    QFETCH(QString, command);
    QFETCH(bool, rulesWindow);
    TestFiles::writeAll(rulesPath(), "1;*.pdf;/p;F;\r\n");
    m_windows = std::make_unique<VarnoWindows>(VarnoWindows::Dialogs::Later);
    m_main = m_windows->main();
    QVERIFY(!fRules && !fAddRule);
    bool shown = false;
    whenShown([rulesWindow]() -> QWidget * { return rulesWindow ? static_cast<QWidget *>(fRules) : fAddRule; },
              [&] {
            shown = true;
            QApplication::activeModalWidget()->close();
        });
    if (auto *button = m_main->findChild<QToolButton *>(command))
        button->click();
    else
        m_main->findChild<QAction *>(command)->trigger();
    QVERIFY(shown);
    QVERIFY(fRules && fAddRule);
}

void TestMain::dropAddsRowsInOrder()
{
    start("1;*.pdf;/p;F;\r\n2;*/folder;/f;F;\r\n");
    drop("file:///tmp/x/a%20b.pdf\r\n"
         "# a comment line\r\n"
         "file://localhost/tmp/x/c.txt\r\n"
         "http://example.com/remote.pdf\r\n"
         "file:///tmp/x/folder\r\n"
         "file:///tmp/x/r%C3%A9sum%C3%A9.pdf");
    QCOMPARE(captions(), (QStringList{"/tmp/x/a b.pdf", "/tmp/x/c.txt", "/tmp/x/folder", "/tmp/x/résumé.pdf"}));
    QCOMPARE(cell(0, 1), QStringLiteral("/p"));
    QCOMPARE(cell(1, 1), QString());
    QCOMPARE(cell(2, 1), QStringLiteral("/f"));
    QCOMPARE(cell(3, 2), QStringLiteral("1"));

    // The same file again is a second row.
    drop("file:///tmp/x/c.txt\r\n");
    QCOMPARE(captions().size(), 5);
    QCOMPARE(captions().last(), QStringLiteral("/tmp/x/c.txt"));
}

void TestMain::deleteRemovesFirstSelected()
{
    start("", {"/a", "/b", "/c", "/d"});
    QTableView *list = m_main->listFiles();
    list->setFocus();
    auto *selection = list->selectionModel();
    for (int row : {3, 1, 2})
        selection->select(m_main->fileList()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);

    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(captions(), (QStringList{"/a", "/c", "/d"}));
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(captions(), (QStringList{"/a", "/d"}));
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(captions(), (QStringList{"/a"}));
    QTest::keyClick(list, Qt::Key_Delete); // nothing selected
    QCOMPARE(captions(), (QStringList{"/a"}));
}

void TestMain::hints_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("hint");
    const QString unchanged = QStringLiteral("<unchanged>");
    QTest::newRow("rule 2") << 0 << 2 << "Mask: *.pdf";
    QTest::newRow("no rule") << 1 << 2 << "No matching rule\nDouble click to add...";
    QTest::newRow("number names no rule") << 2 << 2 << "Rule 7 is not in the rule list";
    QTest::newRow("rule that purges") << 3 << 2
                                      << "Mask: *.png\nDelete MATCH on destination: before a file is moved there, "
                                         "the files in the folder that match the mask are sent to the trash";
    QTest::newRow("over Origin") << 0 << 0 << "";
    QTest::newRow("over Move to") << 0 << 1 << "";
    QTest::newRow("below the last row") << 9 << 2 << unchanged;
}

void TestMain::hints()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, hint);
    // Rule numbers as a hand-edited file may have them: position, not number, decides the mask.
    start("1;*.doc;/d;F;\r\n2;*.pdf;/p;F;\r\n7;*.txt;/t;F;\r\n4;*.png;/g;T;\r\n",
          {"/in/a.pdf", "/in/b.zip", "/in/c.txt", "/in/d.png"});
    QCOMPARE(cell(0, 2), QStringLiteral("2"));
    QTableView *list = m_main->listFiles();
    const QString before = QStringLiteral("before");
    list->setToolTip(before);

    movePointer(row, column);
    QCOMPARE(list->toolTip(), hint == QStringLiteral("<unchanged>") ? before : hint);
}

void TestMain::invalidIntegerHintIsReported_data()
{
    QTest::addColumn<QByteArray>("number");
    QTest::newRow("letters") << QByteArray("x1");
    QTest::newRow("leading blank") << QByteArray(" 2");
    QTest::newRow("trailing blank") << QByteArray("1 ");
    QTest::newRow("too large") << QByteArray("99999999999");
}

void TestMain::invalidIntegerHintIsReported()
{
    QFETCH(QByteArray, number);
    start(number + ";*.pdf;/p;F;\r\n", {"/in/a.pdf"});
    Dialogs::setNextAnswer(QMessageBox::Ok);
    movePointer(0, FileListModel::ColumnRule);
    QCOMPARE(Dialogs::lastAsked().text,
             ErrorReport::reportText(QStringLiteral("\"%1\" is an invalid integer").arg(QString::fromUtf8(number))));
    // Each move onto the cell reports it again.
    movePointer(0, FileListModel::ColumnOrigin);
    Dialogs::setNextAnswer(QMessageBox::Ok);
    movePointer(0, FileListModel::ColumnRule);
    QCOMPARE(Dialogs::lastAsked().count, 2);
}

void TestMain::rulesCommand()
{
    const QByteArray file("1;*.pdf;/p;F;\r\n");
    start(file, {"/in/a.pdf", "/in/b.txt"});
    QToolButton *button = m_main->findChild<QToolButton *>(QStringLiteral("ButtonRules"));
    QVERIFY(button);

    // Busy moving: the command does nothing (the window would block the test if it opened).
    MoveInProgress = true;
    button->click();
    QVERIFY(!fRules->isVisible());
    MoveInProgress = false;

    // Cancel: edits are dropped, the file stays, rows are matched again.
    whenShown(fRules, [this] {
        appendEditedRule({"2", "*.txt", "/t", false});
        fRules->cancel();
    });
    button->click();
    QCOMPARE(readAll(rulesPath()), file);
    QCOMPARE(editedRules().size(), 1);
    QCOMPARE(cell(1, 1), QString());

    // Save: the list is written as it stands and matched at once.
    whenShown(fRules, [this] {
        appendEditedRule({"2", "*.txt", "/t", false});
        fRules->saveAndClose();
    });
    button->click();
    QCOMPARE(readAll(rulesPath()), QByteArray("1;*.pdf;/p;F;\r\n2;*.txt;/t;F;\r\n"));
    QCOMPARE(cell(1, 1), QStringLiteral("/t"));
    QCOMPARE(m_main->ruleList().size(), 2);

    // The R key reaches the same command from the file list.
    activate(m_main);
    bool opened = false;
    whenShown(fRules, [&] {
        opened = true;
        fRules->cancel();
    });
    QTest::keyClick(m_main->listFiles(), Qt::Key_R);
    QVERIFY(opened);
}

void TestMain::loadWithoutRulesFileKeepsLists()
{
    start("1;*.pdf;/p;F;\r\n", {"/in/a.pdf"});
    appendEditedRule({"2", "*.txt", "/t", false}); // an edit not saved yet
    const QList<Rules> rows = editedRules();

    // No file, or a folder in its place: nothing changes (this is what keeps edits after a Cancel).
    QVERIFY(QFile::remove(rulesPath()));
    m_main->LoadRules();
    QVERIFY(QDir().mkdir(rulesPath()));
    m_main->LoadRules();
    QCOMPARE(editedRules(), rows);
    QCOMPARE(m_main->ruleList().size(), 1);
    QCOMPARE(m_main->ruleList()[0].MoveTo, QStringLiteral("/p"));
}

void TestMain::failedSaveStopsTheCommand()
{
    const QByteArray file("1;*.pdf;/p;F;\r\n");
    start(file, {"/in/a.pdf"});
    whenShown(fRules, [this] {
        appendEditedRule({"2", QStringLiteral("*.%1").arg(QString(300, QLatin1Char('x'))), "/t", false});
        fRules->saveAndClose();
    });
    // The save fails part way, as on a full disk.
    {
        const TestFiles::FileSizeLimit limited(64);
        QVERIFY(limited.isSet());
        Dialogs::setNextAnswer(QMessageBox::Ok);
        m_main->findChild<QToolButton *>(QStringLiteral("ButtonRules"))->click();
    }
    QVERIFY(Dialogs::lastAsked().text.startsWith(QStringLiteral("Unable to write \"") + rulesPath()));
    QCOMPARE(readAll(rulesPath()), file);
    // The reload did not run: the edit is still in the list for another try.
    QCOMPARE(editedRules().size(), 2);
}

void TestMain::invalidMaskStopsMatching()
{
    start("1;*.pdf;/p;F;\r\n", {"/in/y.txt", "/in/x.pdf"});
    QCOMPARE(cell(1, 1), QStringLiteral("/p"));
    QCOMPARE(cell(0, 1), QString());

    // A hand-edited file with a broken second rule, reached by the next drop.
    writeAll(rulesPath(), "1;*.txt;/t;F;\r\n2;[abc;/bad;F;\r\n3;*;/all;F;\r\n");
    m_main->LoadRules();
    Dialogs::setNextAnswer(QMessageBox::Ok);
    drop("file:///in/z.pdf\r\n");

    const auto &asked = Dialogs::lastAsked();
    QCOMPARE(asked.count, 1);
    QCOMPARE(asked.title, QStringLiteral("Varno"));
    QCOMPARE(asked.icon, QMessageBox::Critical);
    QCOMPARE(asked.text, QStringLiteral("The char set in mask \"[abc\" is not valid!.\n\n"
                                        "Press OK to ignore and risk data corruption.\n"
                                        "Press Cancel to kill the program."));
    QCOMPARE(takeTerminations(), 0);
    // Row 0 was done before the broken mask was reached; rows from 1 on keep what they had.
    QCOMPARE(cell(0, 1), QStringLiteral("/t"));
    QCOMPARE(cell(1, 1), QStringLiteral("/p"));
    QCOMPARE(cell(2, 1), QString());
    QCOMPARE(captions().size(), 3);

    // The program goes on.
    QVERIFY(m_main->isVisible());
    // A text that ends with a full stop gets no second one.
    QCOMPARE(ErrorReport::reportText(QStringLiteral("Disk full.")),
             QStringLiteral("Disk full.\n\nPress OK to ignore and risk "
                            "data corruption.\nPress Cancel to kill the program."));
}

void TestMain::moveToResolvedForEachFile_data()
{
    QTest::addColumn<QByteArray>("rules"); // "<dir>": the test's folder
    QTest::addColumn<int>("size");         // of the file made; -1: none is made
    QTest::addColumn<QString>("moveTo");   // "<dir>": the test's folder
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("newName");
    QTest::addColumn<QString>("problem"); // a part of the row's problem; empty: it has none
    QTest::newRow("date in the folder, new name")
        << QByteArray("1;*.jpg;<dir>/Pictures/{year}/{month};F;name={year}-{month}-{day} {name}.{ext};\r\n") << 10
        << "<dir>/Pictures/2015/03"
        << "1"
        << "2015-03-07 IMG_0042.jpg"
        << "";
    QTest::newRow("larger than") << QByteArray("1;*;/big;F;size>1K;\r\n2;*;/small;F;\r\n") << 2000 << "/big"
                                 << "1"
                                 << ""
                                 << "";
    QTest::newRow("not larger") << QByteArray("1;*;/big;F;size>1K;\r\n2;*;/small;F;\r\n") << 1024 << "/small"
                                << "2"
                                << ""
                                << "";
    QTest::newRow("older than") << QByteArray("1;*;/new;F;age<1d;\r\n2;*;/old;F;age>1w;\r\n") << 10 << "/old"
                                << "2"
                                << ""
                                << "";
    QTest::newRow("braces as they stand") << QByteArray("1;*;/b/{{x}};F;\r\n") << 10 << "/b/{x}"
                                          << "1"
                                          << ""
                                          << "";
    // The row says what the run would say, and no box comes up.
    QTest::newRow("unknown placeholder") << QByteArray("1;*.jpg;<dir>/{yaer};F;\r\n") << 10 << ""
                                         << ""
                                         << ""
                                         << "{yaer}";
    QTest::newRow("bad size, after a rule that misses")
        << QByteArray("1;*.txt;/t;F;\r\n2;*;/d;F;size>10Q;\r\n") << 10 << ""
        << ""
        << ""
        << "size>10Q";
    QTest::newRow("no date for a file that is gone") << QByteArray("1;*;/d/{year};F;\r\n") << -1 << ""
                                                     << ""
                                                     << ""
                                                     << "Unable to read the date";
}

void TestMain::moveToResolvedForEachFile()
{
    QFETCH(QByteArray, rules);
    QFETCH(int, size);
    QFETCH(QString, moveTo);
    QFETCH(QString, rule);
    QFETCH(QString, newName);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("IMG_0042.JPG"));
    if (size >= 0) {
        writeAll(file, QByteArray(size, 'x'));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime(QDate(2015, 3, 7), QTime(12, 0)), QFileDevice::FileModificationTime));
    }
    rules.replace("<dir>", QFile::encodeName(dir.path()));
    moveTo.replace(QStringLiteral("<dir>"), dir.path());
    start(rules, {QFile::encodeName(file)});

    const FileListModel::Row &row = m_main->fileList()->row(0);
    QCOMPARE(cell(0, FileListModel::ColumnMoveTo), moveTo);
    QCOMPARE(cell(0, FileListModel::ColumnRule), rule);
    QCOMPARE(row.newName(), newName);
    const QModelIndex origin = m_main->fileList()->index(0, FileListModel::ColumnOrigin);
    const QString moveToHint =
        m_main->fileList()->index(0, FileListModel::ColumnMoveTo).data(Qt::ToolTipRole).toString();
    if (!newName.isEmpty())
        QCOMPARE(moveToHint, moveTo + QStringLiteral("\nNew name: ") + newName);
    if (problem.isEmpty()) {
        QCOMPARE(row.problem(), QString());
        QCOMPARE(origin.data(Qt::AccessibleDescriptionRole).toString(), QStringLiteral("pending"));
        return;
    }
    QVERIFY2(row.problem().contains(problem), qPrintable(row.problem()));
    QCOMPARE(origin.data(Qt::ToolTipRole).toString(), QString::fromUtf8(QFile::encodeName(file)) + u'\n' + row.problem());
    QCOMPARE(origin.data(Qt::AccessibleDescriptionRole).toString(), QStringLiteral("pending, ") + row.problem());
    QVERIFY(!origin.data(Qt::DecorationRole).value<QIcon>().isNull());

    // Mended, the row finds its folder and loses the mark.
    writeAll(rulesPath(), "1;*;/mended;F;\r\n");
    m_main->LoadRules();
    m_main->RefreshAssignments();
    QCOMPARE(cell(0, FileListModel::ColumnMoveTo), QStringLiteral("/mended"));
    QCOMPARE(row.problem(), QString());
    QCOMPARE(origin.data(Qt::AccessibleDescriptionRole).toString(), QStringLiteral("pending"));
}

void TestMain::cancelEndsTheProgram()
{
    start("1;[;/bad;F;\r\n");
    Dialogs::setNextAnswer(QMessageBox::Cancel);
    drop("file:///in/z.pdf\r\n");
    QCOMPARE(takeTerminations(), 1);
}

void TestMain::unreadableRulesFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("no permission") << "permission";
    QTest::newRow("read error") << "read";
    QTest::newRow("too many rules") << "count";
}

void TestMain::unreadableRulesFile()
{
    QFETCH(QString, kind);
    if (kind == QLatin1String("permission")) {
        if (geteuid() != 0) {
            writeAll(rulesPath(), "1;*.pdf;/p;F;\r\n");
            QVERIFY(QFile::setPermissions(rulesPath(), QFileDevice::WriteOwner));
        } else if (QFileInfo(QStringLiteral("/proc/sys/vm/compact_memory")).isFile()) {
            // Root reads any file; a write-only sysctl file refuses even root.
            QVERIFY(QFile::link(QStringLiteral("/proc/sys/vm/compact_memory"), rulesPath()));
        } else {
            QSKIP("running as root without a file that refuses root: permission bits refuse nothing");
        }
    } else if (kind == QLatin1String("count")) {
        writeAll(rulesPath(), "1;*.pdf;/p;F;\r\n" + QByteArray(2000000, '\n'));
    } else {
        // Opens, but every read fails, even as root.
        QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), rulesPath()));
    }
    createWindows();
    m_main->setCommandLineFiles({"/in/a.pdf"});
    Dialogs::setNextAnswer(QMessageBox::Ok);
    m_main->show();
    const QString text = Dialogs::lastAsked().text;
    QVERIFY2(text.startsWith(QStringLiteral("Unable to read \"") + rulesPath() + QStringLiteral("\": ")),
             qPrintable(text));
    if (kind == QLatin1String("permission"))
        QVERIFY2(text.contains(QStringLiteral("Permission denied")), qPrintable(text));
    if (kind == QLatin1String("count"))
        QVERIFY2(text.contains(QStringLiteral("more than 100000 rules")), qPrintable(text));
    // Files added before the failure stay; matching did not run.
    QCOMPARE(captions(), QStringList{QStringLiteral("/in/a.pdf")});
    QVERIFY(m_main->ruleList().isEmpty());
}

void TestMain::configDirectoryFailure()
{
    const QString file = homePath() + QStringLiteral("/not-a-folder");
    writeAll(file, "x");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(file));
    const QString expected =
        ErrorReport::reportText(QStringLiteral("Unable to create config directory \"%1/Varno/\"").arg(file));

    Dialogs::setNextAnswer(QMessageBox::Ok); // while the window is made
    createWindows();
    QCOMPARE(Dialogs::lastAsked().text, expected);
    QCOMPARE(m_main->sessionFilePath(), QString());

    Dialogs::setNextAnswer(QMessageBox::Ok); // when it is shown: nothing after the lookup runs
    m_main->setCommandLineFiles({"/in/a.pdf"});
    m_main->show();
    QCOMPARE(Dialogs::lastAsked().count, 2);
    QCOMPARE(Dialogs::lastAsked().text, expected);
    QCOMPARE(m_main->fileList()->size(), 0);
}

void TestMain::fileIconsComeAfterTheFirstPaint()
{
    // At the program's start the rows' file icons wait for the list's first paint, in a room as large
    // as theirs (the text beside them does not move), and then come by themselves.
    QTemporaryDir files;
    writeAll(files.filePath(QStringLiteral("report.pdf")), "%PDF-1.4\n");
    createWindows();
    m_main->holdFileIconsUntilPainted();
    FileListModel *model = m_main->fileList();
    const auto icon = [model] { return model->index(0, 0).data(Qt::DecorationRole).value<QIcon>(); };
    QIcon held;
    connect(model, &QAbstractItemModel::rowsInserted, this, [&] { held = icon(); });
    QList<int> announced;
    connect(model, &QAbstractItemModel::dataChanged, this,
            [&](const QModelIndex &, const QModelIndex &, const QList<int> &roles) { announced += roles; });
    showMainWindow({QFile::encodeName(files.filePath(QStringLiteral("report.pdf")))});
    QVERIFY(!held.isNull());
    QVERIFY(held.name().isEmpty()); // not the theme's
    QTRY_VERIFY(!icon().name().isEmpty());
    QVERIFY(announced.contains(Qt::DecorationRole));
    const QSize slot = m_main->listFiles()->iconSize();
    QCOMPARE(held.actualSize(slot), icon().actualSize(slot));
    QVERIFY(!icon().pixmap(slot).isNull());
}

void TestMain::pendingRowsShowFileIcons()
{
    QTemporaryDir files;
    writeAll(files.filePath(QStringLiteral("report.pdf")), "%PDF-1.4\n");
    writeAll(files.filePath(QStringLiteral("other.pdf")), "%PDF-1.4\n");
    QVERIFY(QDir(files.path()).mkdir(QStringLiteral("folder")));
    start("", {QFile::encodeName(files.filePath(QStringLiteral("report.pdf"))),
               QFile::encodeName(files.filePath(QStringLiteral("folder"))),
               QFile::encodeName(files.filePath(QStringLiteral("other.pdf")))});
    auto icon = [this](int row) { return m_main->fileList()->index(row, 0).data(Qt::DecorationRole).value<QIcon>(); };
    // Each pending row shows a picture in the 32-pixel slot, one of its type: a folder differs from a
    // PDF, two PDFs look alike.
    for (int row = 0; row < 3; ++row)
        QVERIFY(!icon(row).pixmap(32, 32).isNull());
    QCOMPARE(icon(2).pixmap(32, 32).toImage(), icon(0).pixmap(32, 32).toImage());
    QVERIFY(icon(1).pixmap(32, 32).toImage() != icon(0).pixmap(32, 32).toImage());

    // Moved and failed rows show their state pictures instead, which differ from each other.
    const QImage pending = icon(0).pixmap(32, 32).toImage();
    m_main->fileList()->setState(0, FileListModel::Moved);
    m_main->fileList()->setState(1, FileListModel::Failed);
    const QImage moved = icon(0).pixmap(32, 32).toImage();
    const QImage failed = icon(1).pixmap(32, 32).toImage();
    QVERIFY(!moved.isNull() && !failed.isNull());
    QVERIFY(moved != pending);
    QVERIFY(moved != failed);
}

void TestMain::escapeCloses()
{
    start("", {"/a"});
    QTableView *list = m_main->listFiles();
    activate(m_main);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Escape);
    QVERIFY(!m_main->isVisible());
}

void TestMain::accessibleNames()
{
    start("1;*.pdf;/p;F;\r\n", {"/in/a.pdf"});
    const struct
    {
        const char *object;
        const char *name;
    } expected[] = {
        {"ToolButtonSettings", "Settings"},
        {"ButtonRules", "Rules (R)"},
        {"ButtonMove", "Varno"},
        {"ButtonQuit", "Exit"},
        {"SpeedButtonDonate", "Donate"},
        {"StatusText", "Status"},
        {"ListFiles", "Files"},
    };
    for (const auto &e : expected) {
        auto *widget = m_main->findChild<QWidget *>(QLatin1String(e.object));
        QVERIFY2(widget, e.object);
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(widget);
        QVERIFY2(a, e.object);
        QCOMPARE(a->text(QAccessible::Name), QLatin1String(e.name));
    }
    auto *move = m_main->findChild<QWidget *>(QStringLiteral("ButtonMove"));
    QCOMPARE(QAccessible::queryAccessibleInterface(move)->text(QAccessible::Description),
             QStringLiteral("Move Files (M)"));

    // A screen reader reads the file list's cells.
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(m_main->listFiles());
    QVERIFY(table && table->tableInterface());
    QCOMPARE(table->tableInterface()->rowCount(), 1);
    QCOMPARE(table->tableInterface()->cellAt(0, 0)->text(QAccessible::Name), QStringLiteral("/in/a.pdf"));
    QCOMPARE(table->tableInterface()->cellAt(0, 1)->text(QAccessible::Name), QStringLiteral("/p"));
    // and the row's state, on its first cell.
    QCOMPARE(table->tableInterface()->cellAt(0, 0)->text(QAccessible::Description), QStringLiteral("pending"));

    // The status bar is read by what it shows, "Status" while it shows nothing.
    auto *status = m_main->findChild<QWidget *>(QStringLiteral("StatusText"));
    m_main->setStatusText(QStringLiteral("Moving: /in/a.pdf... sucess"));
    QCOMPARE(QAccessible::queryAccessibleInterface(status)->text(QAccessible::Name),
             QStringLiteral("Moving: /in/a.pdf... sucess"));
    // However long, the text never widens the window; it is kept whole.
    const QSize size = m_main->size();
    const QString longText =
        QStringLiteral("Moving: /in/") + QString(600, QLatin1Char('x')) + QStringLiteral("... sucess");
    m_main->setStatusText(longText);
    QCoreApplication::processEvents();
    QCOMPARE(m_main->size(), size);
    QVERIFY(m_main->minimumSizeHint().width() < size.width());
    QCOMPARE(m_main->statusText(), longText);
    m_main->setStatusText(QString());
    QCOMPARE(QAccessible::queryAccessibleInterface(status)->text(QAccessible::Name), QStringLiteral("Status"));
    QCOMPARE(QAccessible::queryAccessibleInterface(m_main->findChild<QStatusBar *>())->text(QAccessible::Name),
             QStringLiteral("Status"));

    // No control shown is left nameless; the tool bar's button for what does not fit has a name too.
    for (QWidget *w : m_main->findChildren<QWidget *>()) {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
        if (!w->isVisible() || !a ||
            !(a->role() == QAccessible::Button || a->role() == QAccessible::CheckBox ||
              a->role() == QAccessible::ProgressBar || a->role() == QAccessible::Graphic))
            continue;
        QVERIFY2(!a->text(QAccessible::Name).isEmpty(), qPrintable(w->objectName()));
    }
    auto *more = m_main->findChild<QWidget *>(QStringLiteral("qt_toolbar_ext_button"));
    QVERIFY(more);
    QCOMPARE(QAccessible::queryAccessibleInterface(more)->text(QAccessible::Name), QStringLiteral("More Tools"));
}

void TestMain::failedRowsTellWhy()
{
    const QByteArray out = QFile::encodeName(homePath()) + "/out";
    start("1;*.pdf;" + out + ";F;\r\n", {"/in/gone.pdf", "/in/b.txt"});
    const QString last = lastStatusDuring([this] { m_main->moveFiles(); });
    QCOMPARE(m_main->fileList()->row(0).state, int(FileListModel::Failed));
    QCOMPARE(m_main->fileList()->row(1).state, int(FileListModel::Failed));
    // The status bar said what it always said; each row keeps its own reason.
    QCOMPARE(last, QStringLiteral("Moving: /in/b.txt... NO Matching Rule"));

    // A path too long for its cell keeps its file name in sight; the hint has the whole path.
    QCOMPARE(m_main->listFiles()->textElideMode(), Qt::ElideMiddle);
    const QString noRule = hintAt(1, FileListModel::ColumnOrigin);
    QCOMPARE(noRule, QStringLiteral("/in/b.txt\nno matching rule"));
    const QString failed = hintAt(0, FileListModel::ColumnOrigin);
    QVERIFY2(failed.startsWith(QStringLiteral("/in/gone.pdf\nUnable to move \"/in/gone.pdf\"")), qPrintable(failed));
    QVERIFY2(hintAt(0, FileListModel::ColumnMoveTo).startsWith(QFile::decodeName(out) + QStringLiteral("\nUnable")),
             qPrintable(hintAt(0, FileListModel::ColumnMoveTo)));
    // The "Rule #" cell keeps its own hint.
    QCOMPARE(hintAt(1, FileListModel::ColumnRule), QStringLiteral("No matching rule\nDouble click to add..."));
    QCOMPARE(hintAt(0, FileListModel::ColumnRule), QStringLiteral("Mask: *.pdf"));

    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(m_main->listFiles());
    QCOMPARE(table->tableInterface()->cellAt(1, 0)->text(QAccessible::Description),
             QStringLiteral("failed, no matching rule"));
    QVERIFY(table->tableInterface()
                ->cellAt(0, 0)
                ->text(QAccessible::Description)
                .startsWith(QStringLiteral("failed, Unable to move")));
}

void TestMain::addFromChoosers()
{
    start("1;*.pdf;/p;F;\r\n", {"/in/first.txt"});
    QAction *files = m_main->findChild<QAction *>(QStringLiteral("MenuItemAddFiles"));
    QAction *folder = m_main->findChild<QAction *>(QStringLiteral("MenuItemAddFolder"));

    // Several files at once, in the order picked, matched as a drop is; Ctrl+O from the list.
    Dialogs::setNextPaths({QStringLiteral("/in/a.pdf"), QStringLiteral("/in/b b.txt")});
    activate(m_main);
    QTest::keyClick(m_main->listFiles(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(Dialogs::lastAsked().title, QStringLiteral("Add Files"));
    QCOMPARE(captions(), (QStringList{"/in/first.txt", "/in/a.pdf", "/in/b b.txt"}));
    QCOMPARE(cell(1, FileListModel::ColumnRule), QStringLiteral("1"));
    QCOMPARE(m_main->fileList()->row(1).state, int(FileListModel::Pending));

    // A folder is one row, as a dropped folder is.
    Dialogs::setNextPaths({QStringLiteral("/in/Scans")});
    folder->trigger();
    QCOMPARE(Dialogs::lastAsked().title, QStringLiteral("Add Folder"));
    QCOMPARE(captions().last(), QStringLiteral("/in/Scans"));

    // Cancelled: nothing.
    Dialogs::setNextPaths({});
    files->trigger();
    Dialogs::setNextPaths({});
    folder->trigger();
    QCOMPARE(captions().size(), 4);
}

void TestMain::removeAndClear()
{
    start("", {"/a", "/b", "/c", "/d", "/e"});
    QTableView *list = m_main->listFiles();
    QAction *remove = m_main->findChild<QAction *>(QStringLiteral("MenuItemRemoveFromList"));
    QAction *clear = m_main->findChild<QAction *>(QStringLiteral("MenuItemClearList"));
    for (int row : {4, 0, 2, 3})
        list->selectionModel()->select(m_main->fileList()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Every selected row goes at once (Delete still takes only the first). The menu, as it opens, enables
    // what applies.
    auto *edit = m_main->findChild<QMenu *>(QStringLiteral("MenuEdit"));
    Q_EMIT edit->aboutToShow();
    remove->trigger();
    QCOMPARE(captions(), QStringList{QStringLiteral("/b")});
    Q_EMIT edit->aboutToShow();
    clear->trigger();
    QCOMPARE(captions(), QStringList());
    // Nothing to remove or clear: the commands say so.
    Q_EMIT edit->aboutToShow();
    QVERIFY(!remove->isEnabled());
    QVERIFY(!clear->isEnabled());
}

void TestMain::listCommandsWaitForTheRun()
{
    start("", {"/a", "/b"});
    m_main->listFiles()->selectAll();
    // The run visits rows by position, and a chooser would hold it: nothing here goes during one.
    MoveInProgress = true;
    auto *edit = m_main->findChild<QMenu *>(QStringLiteral("MenuEdit"));
    Q_EMIT edit->aboutToShow();
    for (const char *name : {"MenuItemAddFiles", "MenuItemAddFolder", "MenuItemRemoveFromList", "MenuItemClearList",
                             "MenuItemRetryFailed"})
        QVERIFY2(!m_main->findChild<QAction *>(QLatin1String(name))->isEnabled(), name);
    m_main->removeSelectedRows();
    m_main->clearList();
    m_main->addFiles(); // would fail in cleanup had it asked
    m_main->addFolder();
    QCOMPARE(captions().size(), 2);
    MoveInProgress = false;
    Q_EMIT edit->aboutToShow();
    for (const char *name : {"MenuItemAddFiles", "MenuItemAddFolder", "MenuItemRemoveFromList", "MenuItemClearList"})
        QVERIFY2(m_main->findChild<QAction *>(QLatin1String(name))->isEnabled(), name);
    QVERIFY(!m_main->findChild<QAction *>(QStringLiteral("MenuItemRetryFailed"))->isEnabled()); // none failed
}

void TestMain::summaryText_data()
{
    QTest::addColumn<int>("moved");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<int>("noRule");
    QTest::addColumn<int>("failed");
    QTest::addColumn<QString>("text");
    QTest::newRow("all four") << 15 << 1 << 5 << 2 << "15 moved, 1 skipped, 5 without a rule, 2 failed";
    QTest::newRow("moved only") << 3 << 0 << 0 << 0 << "3 moved";
    QTest::newRow("no rule only") << 0 << 0 << 1 << 0 << "1 without a rule";
    QTest::newRow("zeros in between") << 2 << 0 << 0 << 7 << "2 moved, 7 failed";
    QTest::newRow("nothing") << 0 << 0 << 0 << 0 << "nothing to move";
}

void TestMain::summaryText()
{
    QFETCH(int, moved);
    QFETCH(int, skipped);
    QFETCH(int, noRule);
    QFETCH(int, failed);
    QFETCH(QString, text);
    RunSummary summary;
    summary.moved = moved;
    summary.skipped = skipped;
    summary.noRule = noRule;
    summary.failed = failed;
    QCOMPARE(::summaryText(summary), text);
}

void TestMain::keyboard()
{
    start("1;*.pdf;/p;F;\r\n", {"/in/a.pdf", "/in/b.txt"});
    // The menus open with Alt and their letter.
    for (const char *menu : {"MenuItemFile", "MenuEdit", "MenuItemHelp"}) {
        const QString title = m_main->findChild<QMenu *>(QLatin1String(menu))->title();
        QVERIFY2(QKeySequence::mnemonic(title) != QKeySequence(), menu);
        QCOMPARE(QString(title).remove(QLatin1Char('&')), QLatin1String(menu == QByteArray("MenuItemFile") ? "File"
                                                                        : menu == QByteArray("MenuEdit")   ? "Edit"
                                                                                                           : "Help"));
    }

    // Tab into the list: the row it shows as focused is the selected one, so the commands have a file.
    activate(m_main);
    QTableView *list = m_main->listFiles();
    list->clearFocus();
    list->selectionModel()->clear();
    QFocusEvent tabbedIn(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(list, &tabbedIn);
    QCOMPARE(list->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(list->selectionModel()->selectedRows().first().row(), 0);

    // The menu key opens the file list's menu at the focused row, whose Add Rule has that file.
    list->selectionModel()->clear();
    list->selectionModel()->setCurrentIndex(m_main->fileList()->index(1, 0), QItemSelectionModel::NoUpdate);
    auto *popup = m_main->findChild<QMenu *>(QStringLiteral("PopupMenuFiles"));
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(5, 5), list->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(list->viewport(), &menuKey);
    QTRY_VERIFY(popup->isVisible());
    QCOMPARE(list->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(list->selectionModel()->selectedRows().first().row(), 1);
    popup->close();
    bool prefilled = false;
    whenShown(fAddRule, [&] {
        prefilled = fAddRule->findChild<QLabel *>(QStringLiteral("LabelSource"))->text() == QLatin1String("/in/b.txt");
        fAddRule->reject();
    });
    m_main->findChild<QAction *>(QStringLiteral("MenuItemAddRule"))->trigger();
    QVERIFY(prefilled);

    // Ctrl+Q quits, as Esc does.
    activate(m_main);
    QTest::keyClick(list, Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(!m_main->isVisible());
}

void TestMain::settingsFromTheKeyboard()
{
    start("");
    QAction *settings = m_main->findChild<QAction *>(QStringLiteral("MenuItemSettings"));
    QCOMPARE(settings->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    for (QAction *other : m_main->findChildren<QAction *>()) {
        if (other != settings)
            QVERIFY2(!other->shortcuts().contains(settings->shortcut()), qPrintable(other->objectName()));
    }
    activate(m_main);
    bool opened = false;
    const QPointer<QTimer> wait = whenShown([] { return static_cast<QWidget *>(fSettings); }, [&] {
        opened = true;
        fSettings->reject();
    });
    const auto endWait = qScopeGuard([wait] { delete wait.data(); });
    QTest::keyClick(m_main->listFiles(), Qt::Key_Comma, Qt::ControlModifier);
    QTRY_VERIFY(opened);
}

void TestMain::emptyListSaysHowToFillIt()
{
    start("");
    const QString said = QStringLiteral("Drop files here, or press Ctrl+O. Press R to make rules.");
    QTableView *list = m_main->listFiles();
    // Painted in the list, and told to a screen reader by the list's description.
    QCOMPARE(QAccessible::queryAccessibleInterface(list)->text(QAccessible::Description), said);
    const QImage empty = list->viewport()->grab().toImage();
    m_main->addDroppedFiles({"/in/a.pdf"});
    QCOMPARE(QAccessible::queryAccessibleInterface(list)->text(QAccessible::Description), QString());
    m_main->clearList();
    QCOMPARE(QAccessible::queryAccessibleInterface(list)->text(QAccessible::Description), said);
    // The words are on the empty list: it is not the plain background it would be without them.
    QImage blank(empty.size(), empty.format());
    blank.fill(list->viewport()->palette().color(list->viewport()->backgroundRole()));
    QVERIFY(empty != blank);
}

void TestMain::ignoredRulesLinesToldAtStart_data()
{
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("hint");
    QTest::newRow("plain rules") << QByteArray("1;*.pdf;/p;F;\r\n") << QString() << QString();
    QTest::newRow("blank line") << QByteArray("1;*.pdf;/p;F;\r\n\r\n")
                                << QStringLiteral("app.rules, line 2 is ignored: it has no mask")
                                << QStringLiteral("app.rules, line 2 is ignored: it has no mask");
    QTest::newRow("two of them")
        << QByteArray(";;;F;\r\n1;*.pdf;/p;F;all pdfs;\r\n")
        << QStringLiteral("app.rules, line 1 is ignored: it has no mask (and 1 more, in the hint)")
        << QStringLiteral("app.rules, line 1 is ignored: it has no mask\napp.rules, line 2: \"all pdfs\" is ignored: an "
                          "option is written KEY OP VALUE, such as size>10M");
}

void TestMain::ignoredRulesLinesToldAtStart()
{
    QFETCH(QByteArray, rules);
    QFETCH(QString, status);
    QFETCH(QString, hint);
    start(rules, {"/in/a.pdf"});
    QCOMPARE(m_main->statusText(), status);
    QCOMPARE(m_main->findChild<QLabel *>(QStringLiteral("StatusText"))->toolTip(), hint);
    // Once: the rules read again later (after the rules window) say nothing more.
    m_main->setStatusText(QString());
    m_main->LoadRules();
    m_main->RefreshAssignments();
    QCOMPARE(m_main->statusText(), QString());
    QCOMPARE(m_main->ruleList().size(), rules.count("\r\n"));
}

void TestMain::currentRowDetails()
{
    const QByteArray out = QFile::encodeName(homePath()) + "/out";
    start("1;*.pdf;" + out + ";F;\r\n", {"/in/gone.pdf", "/in/b.txt"});
    const auto details = [this] { return m_main->findChild<QLabel *>(QStringLiteral("RowDetails")); };
    QVERIFY(details());

    // The keyboard's row, in words, where the pointer's hint would have it.
    QTableView *list = m_main->listFiles();
    activate(m_main);
    list->setFocus(Qt::TabFocusReason);
    QCOMPARE(m_main->rowDetails(), QStringLiteral("gone.pdf: Rule 1, to ") + QFile::decodeName(out));
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(m_main->rowDetails(), QStringLiteral("b.txt: No matching rule"));
    QVERIFY(details()->isVisibleTo(m_main));
    QCOMPARE(QAccessible::queryAccessibleInterface(details())->text(QAccessible::Name), m_main->rowDetails());

    // A run changes the row under the focus: its words follow, the reason of its failure with them.
    m_main->moveFiles();
    QCOMPARE(m_main->rowDetails(), QStringLiteral("b.txt: failed, no matching rule"));
    QTest::keyClick(list, Qt::Key_Up);
    QVERIFY2(m_main->rowDetails().startsWith(QStringLiteral("gone.pdf: failed, Unable to move \"/in/gone.pdf\"")),
             qPrintable(m_main->rowDetails()));
    m_main->clearList();
    QCOMPARE(m_main->rowDetails(), QString());
    QVERIFY(!details()->isVisibleTo(m_main));
}

int main(int argc, char **argv)
{
    // The program's own start: Qt options among the arguments are files, not options.
    const char *files[] = {"-style", "fusion", "-platform", "-reverse", "--", "-"};
    QList<QByteArray> args{QByteArray(argv[0])};
    for (const char *f : files)
        args.append(f);
    std::vector<char *> fakeArgv;
    for (QByteArray &a : args)
        fakeArgv.push_back(a.data());
    fakeArgv.push_back(nullptr);
    VarnoApplication app(int(args.size()), fakeArgv.data());
    g_keptArguments = app.fileArguments();
    g_qtArguments = QCoreApplication::arguments();
    setApplicationTitle(QStringLiteral("Varno"));
    TestMain test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_main.moc"
