// The session file's storage: the stored-property list, the reading rules, the file's layout to the
// byte, what a rewrite keeps, and the inputs it refuses.

#include "core/errors.h"
#include "core/store/defaultsession.h"
#include "core/store/propstorage.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "testfiles.h"

using TestFiles::readAll;
using TestFiles::writeAll;

// Feeds XMLPropStorage session text built in memory or read from fixtures, and checks the values,
// bytes or refusal message that come out. Reading goes from fromBytes or fromFile through restore
// into a WindowSession, and writing goes from store to toBytes or saveIfModified. A property list
// decides which values move in either direction. Tables are filled by the function whose name ends
// in _data before the test of the same name runs once per row. The tests share no state, as each
// builds its own storage and session. The declaration below lets a whole WindowSession be a column
// of such a table.
Q_DECLARE_METATYPE(WindowSession)

namespace {

// QFINDTESTDATA looks for the relative path in several places, the folder of this source file
// among them, so the test does not depend on the folder it is started from.
QByteArray fixture(const char *name)
{
    return readAll(QFINDTESTDATA(QStringLiteral("../../fixtures/") + QLatin1String(name)));
}

// Fields not named by a parameter keep what a default SessionColumn holds, so a comparison with
// such a column checks those defaults too.
SessionColumn column(SessionColumn::Alignment alignment, const QString &caption, int width)
{
    SessionColumn c;
    c.alignment = alignment;
    c.caption = caption;
    c.width = width;
    return c;
}

// A file holding these attributes on fMain and, when given, these on ListFiles_Columns.
QByteArray sessionFile(const QByteArray &mainAttributes, const QByteArray &columnAttributes = QByteArray())
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<CONFIG><TApplication><fMain " + mainAttributes;
    // Null and empty differ here: the null default leaves the ListFiles_Columns element out, while
    // an empty array that is not null would still write the element, without attributes.
    if (columnAttributes.isNull())
        return xml + "/></TApplication></CONFIG>\n";
    return xml + "><ListFiles_Columns " + columnAttributes + "/></fMain></TApplication></CONFIG>\n";
}

// Turns the outcome into one text that a table can hold. An exception of another type is not
// caught and so fails the test, and the marker for success equals none of the expected messages.
QString refusal(const QByteArray &data)
{
    try {
        XMLPropStorage::fromBytes(data);
    } catch (const VarnoError &e) {
        return e.message();
    }
    return QStringLiteral("<accepted>");
}

// The root counts as the first level, so nested(3) gives CONFIG with two elements inside one
// another. Both limit tests rely on this count: nested(maximumDepth) must pass and one more must
// not.
QByteArray nested(int levels)
{
    return "<CONFIG>" + QByteArray("<a>").repeated(levels - 1) + QByteArray("</a>").repeated(levels - 1) + "</CONFIG>";
}

} // namespace

// Qt Test calls the private slots in the order they are declared. A test and its table are paired
// by name alone, so a slot and its _data partner have to be renamed together, or QFETCH finds no
// columns.
class TestPropStorage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void storedProperties_data();
    void storedProperties();
    void windowValues_data();
    void windowValues();
    void columns_data();
    void columns();
    void otherPropertyLists();
    void writtenFromNothing();
    void escapesAndTrimming();
    void foreignContentSurvives();
    void roundTrip();
    void writesOnlyWhenModified_data();
    void writesOnlyWhenModified();
    void refused_data();
    void refused();
    void limitsAreInclusive();
    void files();
};

void TestPropStorage::storedProperties_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("expected"); // component|property
    // An entry without a dot belongs to the component passed as default, here fMain. The expected
    // list also fixes the order, which is the order of the entries in the text.
    QTest::newRow("the main window's") << XMLPropStorage::mainSessionProperties()
                                       << QStringList{"fMain|Height", "fMain|Left",  "ListFiles|Columns",
                                                      "fMain|Top",    "fMain|Width", "fMain|WindowState"};
    QTest::newRow("empty entries dropped") << ";;Width;;" << QStringList{"fMain|Width"};
    // Trimming takes control characters as well as blanks, on both sides of the dot: \x01 after
    // Columns and \x1f before Width are both gone from the result.
    QTest::newRow("component and property trimmed")
        << " \tList . Columns \x01;\x1f Width " << QStringList{"List|Columns", "fMain|Width"};
    QTest::newRow("first dot splits") << "a.b.c" << QStringList{"a|b.c"};
    // Emptiness is judged before trimming. A single blank is therefore not dropped as ";;" is, but
    // becomes an entry for fMain with an empty property name.
    QTest::newRow("blank entry kept, empty name") << " " << QStringList{"fMain|"};
    QTest::newRow("nothing") << "" << QStringList{};
}

void TestPropStorage::storedProperties()
{
    QFETCH(QString, list);
    QFETCH(QStringList, expected);
    QStringList got;
    // Joining with a bar rather than a dot keeps the split visible: "a.b.c" has to come out as
    // "a|b.c", which a dot would make the same as "a.b|c".
    for (const StoredProperty &p : XMLPropStorage::storedProperties(list, QStringLiteral("fMain")))
        got.append(p.component + '|' + p.property);
    QCOMPARE(got, expected);
}

// The reading rules, through the window's own attributes. The window starts as designed, minimised.
void TestPropStorage::windowValues_data()
{
    QTest::addColumn<QByteArray>("attributes");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");
    const auto row = [](const char *name, const char *attributes, const char *field, const char *expected) {
        QTest::newRow(name) << QByteArray(attributes) << QString(field) << QString(expected);
    };
    row("integer", "fMain_Width=\"640\"", "width", "640");
    // An attribute that is there but is no decimal number sets 0. Only a missing attribute leaves
    // the value alone, as the row expecting 900 shows.
    row("abc counts as 0", "fMain_Width=\"abc\"", "width", "0");
    // The tab and line ends are written as character references because an XML parser turns raw
    // ones in an attribute into blanks. This way the trimming meets the real characters.
    row("blanks and controls trimmed", "fMain_Height=\" &#x9;480&#xA;&#xD; \"", "height", "480");
    row("plus sign", "fMain_Top=\"+5\"", "top", "5");
    row("negative", "fMain_Left=\"-20\"", "left", "-20");
    row("largest", "fMain_Left=\"2147483647\"", "left", "2147483647");
    row("smallest", "fMain_Left=\"-2147483648\"", "left", "-2147483648");
    // 2147483648 is one more than a 32-bit int holds. It has to give 0, not wrap round to
    // -2147483648.
    row("beyond 32 bits counts as 0", "fMain_Left=\"2147483648\"", "left", "0");
    row("below 32 bits counts as 0", "fMain_Left=\"-2147483649\"", "left", "0");
    row("20 digits count as 0", "fMain_Top=\"99999999999999999999\"", "top", "0");
    row("hex counts as 0", "fMain_Top=\"0x10\"", "top", "0");
    row("blank inside counts as 0", "fMain_Top=\"1 2\"", "top", "0");
    row("fraction counts as 0", "fMain_Top=\"1.5\"", "top", "0");
    row("empty counts as 0", "fMain_Top=\"\"", "top", "0");
    row("missing leaves the value", "fMain_Color=\"7\"", "width", "900");
    // Attribute names are compared exactly, unlike the state names in the rows below, so neither
    // spelling is taken for fMain_Width and the designed 900 stays.
    row("names match with case", "fmain_width=\"7\" FMAIN_WIDTH=\"8\"", "width", "900");
    row("state", "fMain_WindowState=\"wsMaximized\"", "state", "2");
    row("state, other case", "fMain_WindowState=\"WSFULLSCREEN\"", "state", "3");
    row("state, trimmed", "fMain_WindowState=\" wsnormal&#xA;\"", "state", "0");
    // The name has to match as a whole. A mere beginning of wsMaximized leaves the starting state,
    // 1.
    row("unknown state leaves it", "fMain_WindowState=\"wsMax\"", "state", "1");
    // Unicode case folding makes the long s (U+017F) equal to s, so a comparison using it would
    // read wsNormal and give 0. The expected 1 shows that the state was left alone.
    row("only ASCII case is ignored", "fMain_WindowState=\"w\xc5\xbfNormal\"", "state", "1"); // long s
    row("state as a number leaves it", "fMain_WindowState=\"2\"", "state", "1");
}

void TestPropStorage::windowValues()
{
    QFETCH(QByteArray, attributes);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    WindowSession values = DefaultSession::values();
    // The design starts as wsNormal, which is 0. Starting from Minimized, 1, lets a row tell a
    // state that was left alone from one that was read as normal.
    values.windowState = WindowSession::Minimized;
    const XMLPropStorage storage = XMLPropStorage::fromBytes(sessionFile(attributes));
    storage.restore(XMLPropStorage::mainSessionProperties(), values);
    // The keys are the names the rows use in their field column. A new row needs one of these,
    // since value() answers 0 for a key it does not find.
    const QHash<QString, int> got = {{"height", values.height},
                                     {"left", values.left},
                                     {"top", values.top},
                                     {"width", values.width},
                                     {"state", values.windowState}};
    QCOMPARE(QString::number(got.value(field)), expected);
}

void TestPropStorage::columns_data()
{
    QTest::addColumn<QByteArray>("count");
    QTest::addColumn<QByteArray>("attributes");
    QTest::addColumn<WindowSession>("expected");
    const WindowSession design = DefaultSession::values();
    // Caption C and the width of B show which columns were read: with a count of 2 the third
    // caption must vanish, and with 3 it must arrive.
    const QByteArray three = "Item0_Caption=\"A\" Item1_Caption=\"B\" Item1_Width=\"77\" Item2_Caption=\"C\"";

    WindowSession two = design;
    // A count that differs from the present number of columns replaces them all with default ones
    // before the items are read. Expected here are therefore blank columns, not the first two of
    // the design.
    two.columns = {SessionColumn(), SessionColumn()};
    two.columns[0].caption = "A";
    two.columns[1].caption = "B";
    two.columns[1].width = 77;
    QTest::newRow("count 2 takes the first two, new columns") << QByteArray("2") << three << two;

    // With an unchanged count the designed columns stay and only the attributes present are laid
    // over them, so whatever the items do not mention keeps its designed value.
    WindowSession same = design;
    same.columns[0].caption = "A";
    same.columns[1].caption = "B";
    same.columns[1].width = 77;
    same.columns[2].caption = "C";
    QTest::newRow("same count keeps the columns") << QByteArray("3") << three << same;
    QTest::newRow("no count keeps the columns") << QByteArray() << three << same;
    // The count does not follow the rule for other integers. Were abc read as 0, as it is for a
    // width, the session would lose all its columns.
    QTest::newRow("count abc keeps the columns") << QByteArray("abc") << three << same;
    QTest::newRow("count -1 keeps the columns") << QByteArray("-1") << three << same;
    // 1000 is the largest count accepted, as the row for it below shows. One more is treated like
    // a missing count and not cut down to 1000.
    QTest::newRow("count 1001 keeps the columns") << QByteArray("1001") << three << same;
    QTest::newRow("count 1,000,000 keeps the columns") << QByteArray("1000000") << three << same;
    QTest::newRow("count beyond 32 bits keeps the columns") << QByteArray("4294967299") << three << same;

    WindowSession none = design;
    none.columns.clear();
    QTest::newRow("count 0") << QByteArray("0") << three << none;
    WindowSession thousand = design;
    // The list constructor makes 1000 default columns. Three of them get items from the file and
    // the other 997 must stay at the defaults.
    thousand.columns = QList<SessionColumn>(1000);
    thousand.columns[0].caption = "A";
    thousand.columns[1].caption = "B";
    thousand.columns[1].width = 77;
    thousand.columns[2].caption = "C";
    QTest::newRow("count 1000") << QByteArray(" 1000 ") << three << thousand;

    WindowSession values = design;
    SessionColumn &c = values.columns[0];
    c.alignment = SessionColumn::RightJustify;
    c.autoSize = true;
    c.caption = "<a & b>";
    c.imageIndex = 4;
    c.maxWidth = 600;
    c.minWidth = -3;
    c.tag = 0;
    c.visible = false;
    c.width = 0;
    // Each field of column 0 goes through its own rule. The alignment ignores case and the caption
    // is unescaped and trimmed. AutoSize -1 is true because it is not 0. Visible is read as a
    // number too, so the word "true" counts as 0 and gives false. Tag "x" and Width "abc" become
    // 0.
    QTest::newRow("every property") << QByteArray("3")
                                    << QByteArray("Item0_Alignment=\"TARIGHTJUSTIFY\" Item0_AutoSize=\"-1\" "
                                                  "Item0_Caption=\" &lt;a &amp; b&gt;&#x9;\" Item0_ImageIndex=\"4\" "
                                                  "Item0_MaxWidth=\"600\" Item0_MinWidth=\"-3\" Item0_Tag=\"x\" "
                                                  "Item0_Visible=\"true\" Item0_Width=\"abc\"")
                                    << values;
    WindowSession kept = design;
    kept.columns[2].visible = true;
    kept.columns[2].autoSize = true;
    // Any number but 0 makes a boolean true, here 2 and 7. The alignment "middle" is no known
    // name, so the column keeps the one it was designed with.
    QTest::newRow("booleans as numbers, unknown alignment left")
        << QByteArray("3")
        << QByteArray("Item2_Alignment=\"middle\" "
                      "Item2_Visible=\"2\" Item2_AutoSize=\"7\"")
        << kept;
    // Items are numbered from 0, so Item3 would be a fourth column and is passed over. The
    // lower-case item0_caption is not Item0_Caption, which leaves the design unchanged.
    QTest::newRow("attributes beyond the count ignored")
        << QByteArray("3") << QByteArray("Item3_Caption=\"D\" item0_caption=\"lower\"") << design;
}

void TestPropStorage::columns()
{
    QFETCH(QByteArray, count);
    QFETCH(QByteArray, attributes);
    QFETCH(WindowSession, expected);
    // A null count leaves the Count attribute out altogether, which is the row without a count. An
    // empty text would instead give an attribute with nothing in it.
    const QByteArray main = count.isNull() ? QByteArray() : "ListFiles_Columns.Count=\"" + count + '"';
    WindowSession values = DefaultSession::values();
    XMLPropStorage::fromBytes(sessionFile(main, attributes)).restore(XMLPropStorage::mainSessionProperties(), values);
    // The sizes are compared first because the loop below indexes both lists with the same number.
    QCOMPARE(values.columns.size(), expected.columns.size());
    for (qsizetype i = 0; i < values.columns.size(); ++i)
        QVERIFY2(values.columns[i] == expected.columns[i], qPrintable(QString::number(i)));
    QCOMPARE(values.width, 900);
}

// The split is general: another list reads and writes only what it names, in its own order.
void TestPropStorage::otherPropertyLists()
{
    WindowSession values = DefaultSession::values();
    const XMLPropStorage read = XMLPropStorage::fromBytes(
        sessionFile("fMain_Width=\"640\" fMain_Height=\"480\" ListFiles_Columns.Count=\"1\""));
    // restore answers with one bit for each property it set. Color and ListFiles.Width name
    // nothing that a session holds, so Width's bit comes back alone, and the height and column
    // count in the file are not applied.
    QCOMPARE(read.restore(QStringLiteral(" Width ;Color;ListFiles.Width"), values), int(WindowSession::Width));
    QCOMPARE(values.width, 640);
    QCOMPARE(values.height, 603);
    QCOMPARE(values.columns.size(), 3);

    XMLPropStorage written;
    // The attributes come out in the order of the list, the state before the left edge.
    // Other.Thing is no known property and leaves no trace, not even an empty element.
    written.store(QStringLiteral("WindowState;Left;Other.Thing"), values);
    QCOMPARE(written.toBytes(), QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<CONFIG>\r\n"
                                           "  <TApplication>\r\n"
                                           "    <fMain fMain_WindowState=\"wsNormal\" fMain_Left=\"510\"/>\r\n"
                                           "  </TApplication>\r\n</CONFIG>\r\n"));
}

void TestPropStorage::writtenFromNothing()
{
    XMLPropStorage storage;
    QCOMPARE(storage.toBytes(), QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<CONFIG/>\r\n"));
    // Asking for the bytes does not count as a change. A new document is unmodified until
    // something is stored in it.
    QVERIFY(!storage.isModified());
    storage.store(XMLPropStorage::mainSessionProperties(), DefaultSession::values());
    QVERIFY(storage.isModified());
    const QByteArray expected = fixture("varno-new.xml");
    // Checks that the fixture was found and holds XML before comparing, so that a wrong path is
    // reported here and not as a difference in the bytes.
    QVERIFY(expected.startsWith("<?xml"));
    QCOMPARE(storage.toBytes(), expected);
}

void TestPropStorage::escapesAndTrimming()
{
    XMLPropStorage storage;
    // Holds what needs an escape in an attribute beside what does not: the apostrophe, the DEL
    // character, a two-byte letter and a character outside the 16-bit range.
    const QString tricky = QStringLiteral("a&b<c>d\"e'f\tg\nh\ri\x7f\u00e9\U0001F600");
    // The path X/Y makes two nested elements, and the value sits on the inner one. The blanks, the
    // \x01 and the line end are put around the text to be trimmed before it is written.
    storage.setValue(QStringLiteral("X/Y"), QStringLiteral("v"),
                     QStringLiteral(" \x01") + tricky + QStringLiteral("\n "));
    const QByteArray bytes = storage.toBytes();
    // Tab, line feed and carriage return are written as references. Written raw, they would come
    // back as blanks, and the comparison with the original text below would fail.
    QVERIFY2(bytes.contains(
                 "  <X>\r\n    <Y v=\"a&amp;b&lt;c&gt;d&quot;e'f&#x9;g&#xA;h&#xD;i\x7f\xc3\xa9\xf0\x9f\x98\x80\"/>\r\n"
                 "  </X>\r\n"),
             bytes.constData());
    QCOMPARE(XMLPropStorage::fromBytes(bytes).value(QStringLiteral("X/Y"), QStringLiteral("v")), tricky);
}

// A file with content of other programs everywhere: every piece of it survives, in place, and only the
// columns' element (with what it held) is made anew.
void TestPropStorage::foreignContentSurvives()
{
    // Starts from a plain WindowSession and not the design, so the expected file depends only on
    // the values set here and on the defaults of a column.
    WindowSession values;
    values.height = 400;
    values.left = 10;
    values.top = 20;
    values.width = 500;
    values.windowState = WindowSession::Maximized;
    SessionColumn first;
    first.alignment = SessionColumn::Center;
    first.autoSize = true;
    first.caption = "A \"quoted\" <tag> & tab\there\nline\rcr";
    first.imageIndex = 3;
    first.maxWidth = 500;
    first.minWidth = 10;
    first.tag = -7;
    first.visible = false;
    first.width = 120;
    SessionColumn second;
    second.caption = "Second";
    values.columns = {first, second};

    XMLPropStorage storage = XMLPropStorage::fromBytes(fixture("varno-foreign.xml"));
    storage.store(XMLPropStorage::mainSessionProperties(), values);
    const QByteArray saved = storage.toBytes();
    QCOMPARE(saved, fixture("varno-foreign-saved.xml"));

    // Read back, it gives the values, and written again, the same bytes.
    XMLPropStorage again = XMLPropStorage::fromBytes(saved);
    // Begins with the design, which has three columns and other values, so that equality below can
    // only come from what was read.
    WindowSession back = DefaultSession::values();
    again.restore(XMLPropStorage::mainSessionProperties(), back);
    QVERIFY(back == values);
    again.store(XMLPropStorage::mainSessionProperties(), back);
    QCOMPARE(again.toBytes(), saved);
}

void TestPropStorage::roundTrip()
{
    WindowSession values = DefaultSession::values();
    // The smallest int is written as a sum because 2147483648 is no int literal, and the minus
    // sign would only apply to it afterwards.
    values.left = -2147483647 - 1;
    values.top = 2147483647;
    values.windowState = WindowSession::FullScreen;
    values.columns.append(column(SessionColumn::RightJustify, QStringLiteral("  "), -5));
    values.columns[3].caption.clear(); // written trimmed
    XMLPropStorage storage;
    storage.store(XMLPropStorage::mainSessionProperties(), values);
    WindowSession back;
    // 0x3f is six bits set, one for each property of the main list. The session read into starts
    // blank, so every value has to come from the file.
    QCOMPARE(XMLPropStorage::fromBytes(storage.toBytes()).restore(XMLPropStorage::mainSessionProperties(), back), 0x3f);
    QVERIFY(back == values);
}

void TestPropStorage::writesOnlyWhenModified_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<bool>("written");
    // Storing columns makes their element anew, which counts as a change even when the values are
    // equal. Plain attributes count only when their text differs, so without columns the file
    // stays untouched.
    QTest::newRow("with columns: always") << 3 << true;
    QTest::newRow("no columns, nothing changed") << 0 << false;
}

void TestPropStorage::writesOnlyWhenModified()
{
    QFETCH(int, columns);
    QFETCH(bool, written);
    QTemporaryDir dir;
    const QString path = dir.filePath("varno.xml");
    WindowSession values = DefaultSession::values();
    values.columns.resize(columns);
    XMLPropStorage first;
    first.store(XMLPropStorage::mainSessionProperties(), values);
    // The same values in a layout of another hand: rewritten only when the columns are.
    const QByteArray hand = first.toBytes().replace("\r\n", "\n").replace("  ", "\t");
    writeAll(path, hand);

    XMLPropStorage storage = XMLPropStorage::fromFile(path);
    storage.store(XMLPropStorage::mainSessionProperties(), values);
    QCOMPARE(storage.isModified(), written);
    storage.saveIfModified(path);
    QCOMPARE(readAll(path) == hand, !written);
}

void TestPropStorage::refused_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("message");
    const QByteArray good = fixture("varno-new.xml");
    // The place in the message follows from the size and layout of the fixture. A changed
    // varno-new.xml moves the cut, and the line and column have to be adjusted.
    QTest::newRow("truncated") << good.left(good.size() / 2)
                               << "XML error at line 5, column 205: Premature end of document.";
    QTest::newRow("empty") << QByteArray() << "XML error at line 1, column 0: Premature end of document.";
    QTest::newRow("an INI file") << QByteArray("[General]\r\nTop=1\r\n")
                                 << "XML error at line 1, column 1: Start tag expected.";
    QTest::newRow("two roots") << QByteArray("<CONFIG/><CONFIG/>")
                               << "XML error at line 1, column 18: Extra content at end of document.";
    QTest::newRow("undeclared entity") << QByteArray("<CONFIG a=\"&e;\"/>")
                                       << "XML error at line 1, column 14: Entity 'e' not declared.";
    QTest::newRow("wrong root") << QByteArray("<?xml version=\"1.0\"?><Settings/>")
                                << "XML file has wrong root element name";
    QTest::newRow("root in other case") << QByteArray("<config/>") << "XML file has wrong root element name";
    // The root is compared with its prefix, so x:CONFIG is refused although its local name is
    // right.
    QTest::newRow("root with a prefix") << QByteArray("<x:CONFIG xmlns:x=\"u\"/>")
                                        << "XML file has wrong root element name";
    // Each entity repeats the one before it ten times. From the 10 letters of a, e grows to
    // 100,000, and the ten uses of e in the width would make 1,000,000. The document type
    // declaration is the reason given for the refusal, not the size.
    const QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE CONFIG [\n<!ENTITY a \"aaaaaaaaaa\">\n"
                              "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
                              "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
                              "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n"
                              "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n]>\n"
                              "<CONFIG><TApplication><fMain fMain_Width=\"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"/>"
                              "</TApplication></CONFIG>";
    QTest::newRow("nested entities") << laughs << "XML file has a document type declaration";
    QTest::newRow("external entity") << QByteArray("<!DOCTYPE CONFIG [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                                                   "<CONFIG a=\"&x;\"/>")
                                     << "XML file has a document type declaration";
    // The literal is broken after \x03 because a hex escape takes every hex digit that follows.
    // Joined with the b it would be read as \x3b, a semicolon.
    QTest::newRow("control character in a name") << QByteArray("<CONFIG a\x03"
                                                               "b=\"1\"/>")
                                                 << "XML file holds characters that XML does not allow";
    // Qt's UTF-7 decoder turns "+2D3-" into a lone surrogate, which has no UTF-8 to be written as.
    QTest::newRow("lone surrogate") << QByteArray("<?xml version=\"1.0\" encoding=\"utf-7\"?><CONFIG a=\"+2D3-\"/>")
                                    << "XML file holds characters that XML does not allow";
    QTest::newRow("100,000 levels") << nested(100000) << "XML file is nested too deeply";
    QTest::newRow("one level too deep") << nested(XMLPropStorage::maximumDepth + 1) << "XML file is nested too deeply";
    QTest::newRow("too many nodes") << "<CONFIG>" + QByteArray("<a/>").repeated(XMLPropStorage::maximumNodes) +
                                           "</CONFIG>"
                                    << "XML file has too many nodes";
    // The attribute value alone fills the limit, and the 14 bytes of markup around it push the
    // whole text past it.
    QTest::newRow("too large") << "<CONFIG a=\"" + QByteArray(XMLPropStorage::maximumFileSize, 'x') + "\"/>"
                               << "XML file is too large";
}

void TestPropStorage::refused()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, message);
    QCOMPARE(refusal(data), message);
}

void TestPropStorage::limitsAreInclusive()
{
    const QByteArray deep = nested(XMLPropStorage::maximumDepth);
    QCOMPARE(refusal(deep), QStringLiteral("<accepted>"));
    // Deep content is written without recursion and keeps its shape.
    const QByteArray written = XMLPropStorage::fromBytes(deep).toBytes();
    // The innermost element has maximumDepth - 1 ancestors and is indented two blanks for each.
    // Being empty, it is written as a single tag.
    QVERIFY(written.contains(QByteArray((XMLPropStorage::maximumDepth - 1) * 2, ' ') + "<a/>\r\n"));
    QCOMPARE(XMLPropStorage::fromBytes(written).toBytes(), written);

    const QByteArray many = "<CONFIG>" + QByteArray("<a/>").repeated(XMLPropStorage::maximumNodes - 2) + "</CONFIG>";
    QCOMPARE(refusal(many), QStringLiteral("<accepted>"));
}

// The stages use one path in turn, so each has to clear away what it put there before the next one
// begins: the large file is removed, then the folder.
void TestPropStorage::files()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("varno.xml");

    // Missing: an empty document, which gives nothing.
    WindowSession values = DefaultSession::values();
    const XMLPropStorage missing = XMLPropStorage::fromFile(path);
    QCOMPARE(missing.restore(XMLPropStorage::mainSessionProperties(), values), 0);
    QVERIFY(values == DefaultSession::values());
    // Reading a missing file must not create it.
    QVERIFY(!QFileInfo::exists(path));

    // 50 MB: refused after reading no more than the limit allows.
    {
        // The inner block ends the life of the QFile, which flushes and closes it, so the whole
        // text is on disk before fromFile opens the path.
        QFile big(path);
        QVERIFY(big.open(QIODevice::WriteOnly));
        big.write("<CONFIG a=\"");
        const QByteArray block(1 << 20, 'x');
        for (int i = 0; i < 50; ++i)
            QCOMPARE(big.write(block), block.size());
        big.write("\"/>");
    }
    // This line makes sure that something is thrown. The try block after it only compares the
    // message and would pass in silence if nothing were.
    QVERIFY_THROWS_EXCEPTION(VarnoError, XMLPropStorage::fromFile(path));
    try {
        XMLPropStorage::fromFile(path);
    } catch (const VarnoError &e) {
        QCOMPARE(e.message(), QStringLiteral("XML file is too large"));
    }
    QVERIFY(QFile::remove(path));

    // Not readable: a folder in its place.
    QVERIFY(QDir(dir.path()).mkdir("varno.xml"));
    try {
        XMLPropStorage::fromFile(path);
        QFAIL("a folder was read");
    } catch (const VarnoError &e) {
        // Only the beginning is compared, because the reason after the colon comes from outside
        // this test and may differ between systems.
        QVERIFY2(e.message().startsWith("Unable to read \"" + path + "\": "), qPrintable(e.message()));
    }
    QVERIFY(QDir(dir.path()).rmdir("varno.xml"));

    // Written whole, and read back.
    XMLPropStorage storage;
    storage.store(XMLPropStorage::mainSessionProperties(), DefaultSession::values());
    storage.saveIfModified(path);
    QCOMPARE(readAll(path), fixture("varno-new.xml"));
    WindowSession back;
    XMLPropStorage::fromFile(path).restore(XMLPropStorage::mainSessionProperties(), back);
    QVERIFY(back == DefaultSession::values());
}

// Gives the tests a core application without a GUI. The moc output is included below because the
// class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestPropStorage)
#include "tst_propstorage.moc"
