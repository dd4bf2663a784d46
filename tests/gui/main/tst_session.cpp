// The main window's session: what a saved file holds, what a restart brings back (geometry, window
// state, columns), files edited by hand, windows kept on the screen, and broken files that leave the
// window as designed and the file as it was. Offscreen, against a temporary configuration folder.

#include "core/errors.h"
#include "gui/guitestbase.h"
#include "gui/main/mainsession.h"
#include "core/store/defaultsession.h"
#include "core/store/propstorage.h"
#include "gui/varnoapp.h"

#include <QHeaderView>
#include <QScreen>
#include <QTableView>

#include <memory>

using TestFiles::readAll;
using TestFiles::writeAll;

class TestSession : public GuiTestBase
{
    Q_OBJECT

private Q_SLOTS:
    void savedFromNothing();
    void restart_data();
    void restart();
    void editedByHand();
    void columnCount_data();
    void columnCount();
    void keptOnScreen_data();
    void keptOnScreen();
    void narrowedWindowKeepsEveryColumnInSight();
    void ruleCaptionKeptWhole();
    void brokenFile_data();
    void brokenFile();
    void failedSaveIsReported();
    void restartThroughClose();

private:
    // A new start whose session the test restores and saves on a session object of its own.
    void newStart();
    void showWindow();
    void restore();
    QString attribute(const QString &element, const QString &name) const;
    QList<int> columnWidths() const;
    // The Rule # column's width for one of `width`: never narrower than its caption needs.
    int ruleWidth(int width) const
    {
        return std::max(width, m_main->listFiles()->horizontalHeader()->sectionSizeHint(FileListModel::ColumnRule));
    }

    std::unique_ptr<MainWindowSession> m_session;
};

// A new start: the windows in their order. The test restores on its own session object, so the file
// is out of the way while the window is made (its own restore then finds none and changes nothing).
void TestSession::newStart()
{
    m_session.reset();
    destroyWindows();
    const QString aside = sessionPath() + QStringLiteral(".aside");
    const bool held = QFile::exists(sessionPath());
    QVERIFY(!held || QFile::rename(sessionPath(), aside));
    createWindows();
    QVERIFY(!held || QFile::rename(aside, sessionPath()));
    m_session = std::make_unique<MainWindowSession>(m_main, m_main->listFiles(), m_main->fileList());
}

void TestSession::showWindow()
{
    m_main->show();
    QTest::qWait(20);
}

void TestSession::restore()
{
    m_session->restore(sessionPath());
    QVERIFY(m_session->restored());
}

QString TestSession::attribute(const QString &element, const QString &name) const
{
    return XMLPropStorage::fromFile(sessionPath()).value(element, name).value_or(QStringLiteral("<missing>"));
}

QList<int> TestSession::columnWidths() const
{
    QList<int> widths;
    const QHeaderView *header = m_main->listFiles()->horizontalHeader();
    for (int i = 0; i < header->count(); ++i)
        widths.append(header->sectionSize(i));
    return widths;
}

// --- tests ----------------------------------------------------------------------------------------------

void TestSession::savedFromNothing()
{
    newStart();
    restore();
    showWindow();
    m_session->save(sessionPath());
    QByteArray expected = readAll(QFINDTESTDATA("../../fixtures/varno-new.xml"));
    expected.replace("Item2_Width=\"45\"", "Item2_Width=\"" + QByteArray::number(ruleWidth(45)) + '"');
    QCOMPARE(readAll(sessionPath()), expected);
}

void TestSession::restart_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("stored");
    QTest::newRow("normal") << int(Qt::WindowNoState) << "wsNormal";
    QTest::newRow("maximised") << int(Qt::WindowMaximized) << "wsMaximized";
    QTest::newRow("minimised") << int(Qt::WindowMinimized) << "wsMinimized";
    QTest::newRow("full screen") << int(Qt::WindowFullScreen) << "wsFullScreen";
}

// A window closed as it was comes back so; under a maximised window lies the geometry the user left.
void TestSession::restart()
{
    QFETCH(int, state);
    QFETCH(QString, stored);
    newStart();
    restore();
    showWindow();
    m_main->move(100, 80);
    m_main->resize(500, 400);
    m_main->listFiles()->setColumnWidth(FileListModel::ColumnOrigin, 200);
    m_main->listFiles()->setColumnWidth(FileListModel::ColumnMoveTo, 150);
    m_main->setWindowState(Qt::WindowStates(state));
    QTest::qWait(20);
    m_session->save(sessionPath());
    const QByteArray saved = readAll(sessionPath());
    QCOMPARE(attribute("TApplication/fMain", "fMain_WindowState"), stored);
    QCOMPARE(attribute("TApplication/fMain", "fMain_Left"), QStringLiteral("100"));
    QCOMPARE(attribute("TApplication/fMain", "fMain_Width"), QStringLiteral("500"));

    newStart();
    restore();
    showWindow();
    QCOMPARE(int(m_main->windowState()), state);
    QCOMPARE(columnWidths(), (QList<int>{200, 150, ruleWidth(45)}));
    m_session->save(sessionPath());
    QCOMPARE(readAll(sessionPath()), saved);

    m_main->setWindowState(Qt::WindowNoState);
    QTest::qWait(20);
    QCOMPARE(m_main->pos(), QPoint(100, 80));
    QCOMPARE(m_main->size(), QSize(500, 400));
}

void TestSession::editedByHand()
{
    newStart();
    m_main->AddFile("/in/a.pdf");
    writeAll(sessionPath(),
             "<?xml version=\"1.0\"?>\n<CONFIG><TApplication><fMain ListFiles_Columns.Count=\"3\">"
             "<ListFiles_Columns Item0_Caption=\"Quelle\" Item0_Width=\"10\" Item0_MinWidth=\"60\" "
             "Item1_Caption=\"Ziel\" Item1_Visible=\"0\" Item1_Width=\"300\" Item1_Tag=\"42\" Item1_ImageIndex=\"5\" "
             "Item2_Alignment=\"taRightJustify\" Item2_Width=\"900\" Item2_MaxWidth=\"120\"/>"
             "</fMain></TApplication></CONFIG>");
    restore();
    showWindow();

    FileListModel *model = m_main->fileList();
    QHeaderView *header = m_main->listFiles()->horizontalHeader();
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Quelle"));
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Ziel"));
    QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Rule #"));
    QCOMPARE(model->headerData(2, Qt::Horizontal, Qt::TextAlignmentRole).toInt(),
             int(Qt::AlignRight | Qt::AlignVCenter));
    QCOMPARE(model->index(0, 2).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    QCOMPARE(model->index(0, 0).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));
    QVERIFY(header->isSectionHidden(1));
    QCOMPARE(header->sectionSize(0), 60);  // held at its smallest width
    QCOMPARE(header->sectionSize(2), 120); // and at its largest
    // The limits hold for later resizing too.
    header->resizeSection(2, 500);
    QCOMPARE(header->sectionSize(2), 120);
    header->resizeSection(0, 5);
    QCOMPARE(header->sectionSize(0), 60);

    m_session->save(sessionPath());
    const QString columns = QStringLiteral("TApplication/fMain/ListFiles_Columns");
    QCOMPARE(attribute(columns, "Item1_Visible"), QStringLiteral("0"));
    QCOMPARE(attribute(columns, "Item1_Width"), QStringLiteral("300")); // hidden, yet its width kept
    QCOMPARE(attribute(columns, "Item1_Tag"), QStringLiteral("42"));
    QCOMPARE(attribute(columns, "Item1_ImageIndex"), QStringLiteral("5"));
    QCOMPARE(attribute(columns, "Item0_Caption"), QStringLiteral("Quelle"));
    QCOMPARE(attribute(columns, "Item2_Alignment"), QStringLiteral("taRightJustify"));
    QCOMPARE(attribute(columns, "Item2_Width"), QStringLiteral("120"));
    // The window's own values were missing: the design's are stored.
    QCOMPARE(attribute("TApplication/fMain", "fMain_Height"), QStringLiteral("603"));
}

void TestSession::columnCount_data()
{
    QTest::addColumn<QByteArray>("count");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QList<int>>("widths");
    QTest::newRow("2") << QByteArray("2") << QStringList{"A", "B"} << QList<int>{111, 222};
    QTest::newRow("5") << QByteArray("5") << QStringList{"A", "B", "", "D", ""} << QList<int>{111, 222, 33, 50, 50};
    QTest::newRow("0") << QByteArray("0") << QStringList{} << QList<int>{};
    QTest::newRow("-1 keeps the design") << QByteArray("-1") << QStringList{"A", "B", "Rule #"}
                                         << QList<int>{111, 222, 33};
    QTest::newRow("1,000,000 keeps the design")
        << QByteArray("1000000") << QStringList{"A", "B", "Rule #"} << QList<int>{111, 222, 33};
}

// A stored count builds that many columns from the first ones' attributes, with rows in the list; the
// next save stores the count again.
void TestSession::columnCount()
{
    QFETCH(QByteArray, count);
    QFETCH(QStringList, captions);
    QFETCH(QList<int>, widths);
    newStart();
    m_main->AddFile("/in/a.pdf");
    m_main->AddFile("/in/b.txt");
    writeAll(sessionPath(), "<CONFIG><TApplication><fMain ListFiles_Columns.Count=\"" + count +
                                "\"><ListFiles_Columns Item0_Caption=\"A\" Item0_Width=\"111\" Item1_Caption=\"B\" "
                                "Item1_Width=\"222\" Item2_Width=\"33\" Item3_Caption=\"D\"/></fMain></TApplication>"
                                "</CONFIG>");
    restore();
    showWindow();
    FileListModel *model = m_main->fileList();
    QStringList got;
    for (int i = 0; i < model->columnCount(); ++i)
        got.append(model->headerData(i, Qt::Horizontal).toString());
    QCOMPARE(got, captions);
    if (widths.size() > FileListModel::ColumnRule)
        widths[FileListModel::ColumnRule] = ruleWidth(widths[FileListModel::ColumnRule]);
    QCOMPARE(columnWidths(), widths);
    QCOMPARE(model->rowCount(), 2);
    if (model->columnCount() > 0)
        QCOMPARE(model->index(1, 0).data().toString(), QStringLiteral("/in/b.txt"));
    if (model->columnCount() > 3)
        QVERIFY(!model->index(1, 3).data().isValid());

    m_session->save(sessionPath());
    QCOMPARE(attribute("TApplication/fMain", "ListFiles_Columns.Count"), QString::number(captions.size()));
    QCOMPARE(attribute("TApplication/fMain/ListFiles_Columns", "Item0_Width"),
             captions.isEmpty() ? QStringLiteral("<missing>") : QStringLiteral("111"));
}

void TestSession::keptOnScreen_data()
{
    QTest::addColumn<QByteArray>("geometry");
    QTest::addColumn<QSize>("size"); // what the window gets, when it is known
    QTest::newRow("width abc") << QByteArray(
                                      "fMain_Left=\"10\" fMain_Top=\"10\" fMain_Width=\"abc\" fMain_Height=\"300\"")
                               << QSize(MainWindowSession::minimumWidth, 300);
    QTest::newRow("far up and left") << QByteArray("fMain_Left=\"-100000\" fMain_Top=\"-100000\" fMain_Width=\"500\" "
                                                   "fMain_Height=\"400\"")
                                     << QSize(500, 400);
    QTest::newRow("partly below and right") << QByteArray("fMain_Left=\"700\" fMain_Top=\"650\" fMain_Width=\"500\" "
                                                          "fMain_Height=\"400\"")
                                            << QSize(500, 400);
    QTest::newRow("largest") << QByteArray("fMain_Left=\"2147483647\" fMain_Top=\"2147483647\" "
                                           "fMain_Width=\"2147483647\" fMain_Height=\"2147483647\"")
                             << QSize();
    QTest::newRow("smallest") << QByteArray("fMain_Left=\"-2147483648\" fMain_Top=\"-2147483648\" "
                                            "fMain_Width=\"-2147483648\" fMain_Height=\"-5\"")
                              << QSize(MainWindowSession::minimumWidth, MainWindowSession::minimumHeight);
    QTest::newRow("maximised over a lost normal geometry")
        << QByteArray("fMain_Left=\"-9000\" fMain_Top=\"9000\" fMain_Width=\"0\" fMain_Height=\"0\" "
                      "fMain_WindowState=\"wsMaximized\"")
        << QSize(MainWindowSession::minimumWidth, MainWindowSession::minimumHeight);
}

// Whatever the file says, the window opens on the screen: its corner on it, no larger than it, and no
// smaller than the program allows.
void TestSession::keptOnScreen()
{
    QFETCH(QByteArray, geometry);
    QFETCH(QSize, size);
    newStart();
    writeAll(sessionPath(), "<CONFIG><TApplication><fMain " + geometry + "/></TApplication></CONFIG>");
    restore();
    showWindow();
    m_main->setWindowState(Qt::WindowNoState); // the normal geometry, also under a maximised window
    QTest::qWait(20);
    const QRect area = m_main->screen()->availableGeometry();
    const QRect frame = m_main->frameGeometry();
    QVERIFY2(area.contains(frame.topLeft()), qPrintable(QStringLiteral("%1,%2").arg(frame.x()).arg(frame.y())));
    QVERIFY(m_main->width() <= area.width() && m_main->height() <= area.height());
    QVERIFY(m_main->width() >= MainWindowSession::minimumWidth);
    QVERIFY(m_main->height() >= MainWindowSession::minimumHeight);
    if (size.isValid())
        QCOMPARE(m_main->size(), size);
    else // as large as the screen, with its frame
        QCOMPARE(m_main->size(), area.size() - (frame.size() - m_main->size()));
}

// A window the screen is too narrow for (a session from a larger screen, or a larger scale) is
// narrowed, and its path columns with it: the Rule # column stays in sight, not past the list's edge.
void TestSession::narrowedWindowKeepsEveryColumnInSight()
{
    newStart();
    writeAll(sessionPath(), "<CONFIG><TApplication><fMain fMain_Left=\"0\" fMain_Top=\"0\" fMain_Width=\"4000\" "
                            "fMain_Height=\"500\" ListFiles_Columns.Count=\"3\"><ListFiles_Columns "
                            "Item0_Width=\"1800\" Item1_Width=\"1900\" Item2_Width=\"45\"/></fMain></TApplication>"
                            "</CONFIG>");
    restore();
    showWindow();
    const QRect area = m_main->screen()->availableGeometry();
    QVERIFY(area.contains(m_main->frameGeometry()));
    const QHeaderView *header = m_main->listFiles()->horizontalHeader();
    const int right = header->sectionViewportPosition(FileListModel::ColumnRule) +
                      header->sectionSize(FileListModel::ColumnRule);
    QVERIFY2(right <= m_main->listFiles()->viewport()->width(),
             qPrintable(QStringLiteral("%1 > %2").arg(right).arg(m_main->listFiles()->viewport()->width())));
    // The two path columns gave up their room alike.
    const QList<int> widths = columnWidths();
    QVERIFY2(std::abs(widths[0] * 1900 - widths[1] * 1800) <= 1900 * 2, qPrintable(QString::number(widths[0])));

    // A window that fits keeps its columns as they were, wider than it or not.
    newStart();
    writeAll(sessionPath(), "<CONFIG><TApplication><fMain fMain_Left=\"0\" fMain_Top=\"0\" fMain_Width=\"600\" "
                            "fMain_Height=\"500\" ListFiles_Columns.Count=\"3\"><ListFiles_Columns "
                            "Item0_Width=\"700\" Item1_Width=\"800\" Item2_Width=\"60\"/></fMain></TApplication>"
                            "</CONFIG>");
    restore();
    showWindow();
    QCOMPARE(columnWidths(), (QList<int>{700, 800, 60}));
}

// The Rule # caption is never cut: the column is as wide as its caption needs, also after a change of
// font.
void TestSession::ruleCaptionKeptWhole()
{
    newStart();
    restore();
    showWindow();
    QHeaderView *header = m_main->listFiles()->horizontalHeader();
    QVERIFY(header->sectionSize(FileListModel::ColumnRule) >= header->sectionSizeHint(FileListModel::ColumnRule));
    QFont larger = header->font();
    larger.setPointSizeF(larger.pointSizeF() * 2);
    header->setFont(larger);
    QTRY_VERIFY(header->sectionSize(FileListModel::ColumnRule) >=
                header->sectionSizeHint(FileListModel::ColumnRule));
    QVERIFY(header->sectionSize(FileListModel::ColumnRule) > 45);
}

void TestSession::brokenFile_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("message");
    const QByteArray good = readAll(QFINDTESTDATA("../../fixtures/varno-new.xml"));
    QTest::newRow("truncated") << good.left(good.size() - 30)
                               << "XML error at line 7, column 0: Premature end of document.";
    QTest::newRow("wrong root") << QByteArray("<?xml version=\"1.0\"?>\r\n<TApplication><fMain fMain_Width=\"400\"/>"
                                              "</TApplication>\r\n")
                                << "XML file has wrong root element name";
    QTest::newRow("entities") << "<!DOCTYPE CONFIG [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>" + good.mid(40)
                              << "XML file has a document type declaration";
    QTest::newRow("100,000 levels") << "<CONFIG>" + QByteArray("<a>").repeated(100000)
                                    << "XML file is nested too deeply";
}

// A file that is not the program's: the report tells why, the window keeps its design, and the close
// leaves the file as it was, byte for byte.
void TestSession::brokenFile()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, message);
    newStart();
    writeAll(sessionPath(), data);
    Dialogs::setNextAnswer(QMessageBox::Ok);
    QVERIFY(!ErrorReport::guard([this] { m_session->restore(sessionPath()); }));
    QCOMPARE(Dialogs::lastAsked().text, ErrorReport::reportText(message));
    QVERIFY(!m_session->restored());

    showWindow();
    QCOMPARE(m_main->fileList()->columns(), DefaultSession::fileListColumns());
    QCOMPARE(columnWidths(), (QList<int>{380, 450, ruleWidth(45)}));
    QCOMPARE(m_main->size(), QSize(900, 603));

    m_main->resize(400, 300);
    m_session->save(sessionPath());
    QCOMPARE(readAll(sessionPath()), data);
}

// A file that cannot be written at close raises the error (the window then stays open) and leaves the
// old file whole.
void TestSession::failedSaveIsReported()
{
    newStart();
    restore();
    showWindow();
    m_session->save(sessionPath());
    const QByteArray before = readAll(sessionPath());
    m_main->resize(400, 300);
    {
        TestFiles::FileSizeLimit limit(100);
        if (!limit.isSet())
            QSKIP("The file size limit cannot be set");
        Dialogs::setNextAnswer(QMessageBox::Ok);
        QVERIFY(!ErrorReport::guard([this] { m_session->save(sessionPath()); }));
    }
    QVERIFY2(Dialogs::lastAsked().text.startsWith("Unable to write \"" + sessionPath() + "\""),
             qPrintable(Dialogs::lastAsked().text));
    QCOMPARE(readAll(sessionPath()), before);
    m_session->save(sessionPath());
    QCOMPARE(attribute("TApplication/fMain", "fMain_Width"), QStringLiteral("400"));
}

// The window's own restore and save: a maximised window closed and started again, then a broken file
// reported while the window is made and left alone at close.
void TestSession::restartThroughClose()
{
    createWindows();
    showWindow();
    m_main->move(100, 80);
    m_main->resize(500, 400);
    m_main->setWindowState(Qt::WindowMaximized);
    QTest::qWait(20);
    QVERIFY(m_main->close());
    QVERIFY(QFile::exists(sessionPath()));
    createWindows();
    showWindow();
    QVERIFY(m_main->isMaximized());
    m_main->setWindowState(Qt::WindowNoState);
    QTest::qWait(20);
    QCOMPARE(m_main->pos(), QPoint(100, 80));
    QCOMPARE(m_main->size(), QSize(500, 400));

    writeAll(sessionPath(), "<CONFIG><TApplication>");
    destroyWindows();
    Dialogs::setNextAnswer(QMessageBox::Ok);
    createWindows();
    QVERIFY(Dialogs::lastAsked().text.startsWith("XML error at line 1"));
    QCOMPARE(m_main->size(), QSize(900, 603));
    QVERIFY(m_main->close());
    QCOMPARE(readAll(sessionPath()), QByteArray("<CONFIG><TApplication>"));
}

int main(int argc, char **argv)
{
    VarnoApplication app(argc, argv);
    setApplicationTitle(QStringLiteral("Varno"));
    TestSession test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_session.moc"
