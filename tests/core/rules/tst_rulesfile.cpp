// The rules file: field splitting, line ends, reading and writing byte for byte, and the
// configuration directory that holds it.

#include "core/store/configdir.h"
#include "core/errors.h"
#include "core/rules/rules.h"
#include "core/textbytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include "testfiles.h"

using TestFiles::readAll;
using TestFiles::writeAll;

namespace {
// Puts the rules reader, the rules writer, their parsing helpers and the configuration directory
// lookup through tables of inputs and through real files in temporary folders. A function ending
// in _data fills the table from which its namesake fetches one row per run. File tests write raw
// bytes first, then let readRulesFile hand over the rules one at a time through a callback, and
// compare either the rules or the bytes that writeRulesFile puts back. Bytes matter more than text
// here, because a hand-edited file must come back unchanged apart from its line ends, final
// semicolon and flag. The last test changes environment variables that belong to the whole process
// and puts them back when it ends.
QList<Rules> readRules(const QString &path)
{
    QList<Rules> rules;
    // The result is dropped, so a path without a file would give an empty list just as an empty
    // file does; callers here write the file first.
    readRulesFile(path, [&](const Rules &r) { rules.append(r); });
    return rules;
}

// What the program writes back for a rules file holding data: loaded, saved again.
QByteArray resave(const QByteArray &data)
{
    // The folder goes when this function returns, so the bytes have to be read back before that.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app.rules"));
    writeAll(path, data);
    // The inner call has read the whole file and returned its list before the write begins, which
    // is why one path can be both source and target.
    writeRulesFile(path, readRules(path));
    return readAll(path);
}
} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared; a
// _data slot is not run as a test but called to fill the table of the slot it is named after.
class TestRulesFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void extractField_data();
    void extractField();
    void lines_data();
    void lines();
    void parseLine_data();
    void parseLine();
    void roundTrip_data();
    void roundTrip();
    void textBytes();
    void readFile();
    void readFailureIsReported();
    void ruleLimit_data();
    void ruleLimit();
    void blankLinesAmongRules();
    void ignoredLinesAreTold_data();
    void ignoredLinesAreTold();
    void failedWriteKeepsOldFile_data();
    void failedWriteKeepsOldFile();
    void configDirectory();
};

// Fields are counted from 1. A field past the end and an empty field both come out as an empty
// string, so a caller cannot tell them apart by the result.
void TestRulesFile::extractField_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<uint>("n");
    QTest::addColumn<QString>("field");
    const QString semi = QStringLiteral(";");
    QTest::newRow("first") << "a;b;c" << semi << 1u << "a";
    QTest::newRow("middle") << "a;b;c" << semi << 2u << "b";
    QTest::newRow("last") << "a;b;c" << semi << 3u << "c";
    QTest::newRow("beyond") << "a;b;c" << semi << 4u << "";
    QTest::newRow("empty between") << "a;;c" << semi << 2u << "";
    QTest::newRow("after empty") << "a;;c" << semi << 3u << "c";
    QTest::newRow("no delimiter") << "abc" << semi << 1u << "abc";
    QTest::newRow("no delimiter, later") << "abc" << semi << 2u << "";
    QTest::newRow("empty text") << "" << semi << 1u << "";
    QTest::newRow("trailing delimiter adds empty field") << "a;" << semi << 2u << "";
    QTest::newRow("spaces belong to values") << " a ; b " << semi << 2u << " b ";
    // The delimiter counts as a whole: fields are a, b and c. Cut at each single colon the text
    // would give a, an empty field and b, so field 3 would be b instead of c.
    QTest::newRow("longer delimiter") << "a::b::c"
                                      << "::" << 3u << "c";
    // Zero is below the first field and gives an empty string, not the first field.
    QTest::newRow("field zero") << "a;b" << semi << 0u << "";
}

void TestRulesFile::extractField()
{
    QFETCH(QString, text);
    QFETCH(QString, delimiter);
    QFETCH(uint, n);
    QFETCH(QString, field);
    QCOMPARE(ExtractField(text, delimiter, n), field);
}

// A line end is CR LF, LF or CR alone, and it closes a line instead of starting a new one. So a
// file that ends in a line end has no extra empty line after it.
void TestRulesFile::lines_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QList<QByteArray>>("lines");
    using L = QList<QByteArray>;
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << L{"a", "b"};
    QTest::newRow("LF, no final end") << QByteArray("a\nb") << L{"a", "b"};
    QTest::newRow("CR alone") << QByteArray("a\rb\r") << L{"a", "b"};
    QTest::newRow("empty line kept") << QByteArray("a\r\n\r\nb\r\n") << L{"a", "", "b"};
    // The first CR closes the line a, then CR LF together close an empty line. Taking CR CR LF as
    // one end would lose that empty line.
    QTest::newRow("CR then CR LF") << QByteArray("a\r\r\nb") << L{"a", "", "b"};
    // Only CR followed by LF is a pair; in this order they are two ends with an empty line between
    // them.
    QTest::newRow("LF then CR") << QByteArray("a\n\rb") << L{"a", "", "b"};
    // One line end makes one empty line, while a file of no bytes, in the next row, makes no line
    // at all.
    QTest::newRow("only a line end") << QByteArray("\n") << L{""};
    QTest::newRow("empty file") << QByteArray() << L{};
    // The literal is split after \x1A because a hex escape takes in all hex digits that follow,
    // and b is one of them.
    QTest::newRow("0x1A ends the file") << QByteArray("a\r\n\x1A"
                                                      "b\r\n")
                                        << L{"a"};
    QTest::newRow("0x1A inside a line") << QByteArray("ab\x1A"
                                                      "cd")
                                        << L{"ab"};
    QTest::newRow("0x1A first") << QByteArray("\x1A"
                                              "a")
                                << L{};
    // The lengths are given because a QByteArray made from a plain literal stops at the first NUL:
    // four bytes go in, and the line keeps the three before the LF.
    QTest::newRow("NUL is a byte like others") << QByteArray("a\0b\n", 4) << L{QByteArray("a\0b", 3)};
}

void TestRulesFile::lines()
{
    QFETCH(QByteArray, data);
    QFETCH(QList<QByteArray>, lines);
    QCOMPARE(rulesFileLines(data), lines);
}

// The fields are number, mask, folder and flag. Missing ones are empty or false, and no field is
// trimmed.
void TestRulesFile::parseLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("moveTo");
    QTest::addColumn<bool>("deleteDest");
    QTest::newRow("full") << "1;*.pdf;D:\\Archive\\PDF;T;"
                          << "1"
                          << "*.pdf"
                          << "D:\\Archive\\PDF" << true;
    QTest::newRow("no final semicolon") << "1;*.pdf;D:\\Archive\\PDF;T"
                                        << "1"
                                        << "*.pdf"
                                        << "D:\\Archive\\PDF" << true;
    QTest::newRow("three fields") << "2;*.txt;/a"
                                  << "2"
                                  << "*.txt"
                                  << "/a" << false;
    // Only a field that is exactly T sets the flag. This row and the next two show that another
    // case, a longer word or a leading space all read as false.
    QTest::newRow("lower-case t") << "2;*.txt;/a;t;"
                                  << "2"
                                  << "*.txt"
                                  << "/a" << false;
    QTest::newRow("TRUE") << "2;*.txt;/a;TRUE;"
                          << "2"
                          << "*.txt"
                          << "/a" << false;
    QTest::newRow("spaced flag") << "2;*.txt;/a; T;"
                                 << "2"
                                 << "*.txt"
                                 << "/a" << false;
    QTest::newRow("untrimmed") << " 5 ; *.x ;/b ;T;"
                               << " 5 "
                               << " *.x "
                               << "/b " << true;
    // Fields after the flag leave the four checked here as they are.
    QTest::newRow("extra fields") << "9;m;d;T;x;y;"
                                  << "9"
                                  << "m"
                                  << "d" << true;
    QTest::newRow("empty line") << ""
                                << ""
                                << ""
                                << "" << false;
    QTest::newRow("UTF-8") << "3;*résumé*;/home/zoë;F;"
                           << "3"
                           << "*résumé*"
                           << "/home/zoë" << false;
}

void TestRulesFile::parseLine()
{
    QFETCH(QString, line);
    const Rules rule = parseRuleLine(line);
    // QTEST compares the value with the current row's column of that name, so no QFETCH is needed
    // for it.
    QTEST(rule.Number, "number");
    QTEST(rule.Mask, "mask");
    QTEST(rule.MoveTo, "moveTo");
    QTEST(rule.DeleteDest, "deleteDest");
}

// The writer has one form: four fields, each followed by a semicolon, then CR LF. Input in that
// form comes back byte for byte, and other input is brought into it.
void TestRulesFile::roundTrip_data()
{
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("out");
    const QByteArray own("1;*.pdf;/home/ann/PDF;T;\r\n2;*/Downloads/*.[jp][pn]g;/home/ann/Pictures;F;\r\n"
                         "3;*r\xC3\xA9sum\xC3\xA9*;/home/ann/CV;F;\r\n");
    QTest::newRow("own file unchanged") << own << own;
    // The second line has no flag at all, which reads as false and is therefore written as F.
    QTest::newRow("LF and no final semicolon")
        << QByteArray("1;a;b;T\n2;c;d\n") << QByteArray("1;a;b;T;\r\n2;c;d;F;\r\n");
    QTest::newRow("empty line becomes empty rule")
        << QByteArray("1;a;b;F;\r\n\r\n2;c;d;F;\r\n") << QByteArray("1;a;b;F;\r\n;;;F;\r\n2;c;d;F;\r\n");
    // Numbers are plain text to the reader and writer: gaps and odd order stay, and nothing is
    // renumbered.
    QTest::newRow("numbers kept") << QByteArray("5;a;b;F;\r\n9;c;d;F;\r\n2;e;f;T;\r\n")
                                  << QByteArray("5;a;b;F;\r\n9;c;d;F;\r\n2;e;f;T;\r\n");
    QTest::newRow("lower-case flag written as F") << QByteArray("1;a;b;t;\r\n") << QByteArray("1;a;b;F;\r\n");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    // Bytes that are not UTF-8 (a hand-edited file, a Latin-1 folder name) and a byte-order mark
    // are kept as they are.
    QTest::newRow("not UTF-8") << QByteArray("1;*caf\xE9*;/home/caf\xE9;F;\r\n")
                               << QByteArray("1;*caf\xE9*;/home/caf\xE9;F;\r\n");
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF"
                                                   "1;a;b;F;\r\n")
                                     << QByteArray("\xEF\xBB\xBF"
                                                   "1;a;b;F;\r\n");
    // None of these runs is valid UTF-8. A decoder that swaps bad bytes for a replacement
    // character would lose them, and the folder name on disk would no longer match.
    QTest::newRow("broken sequences") << QByteArray("1;\xC3;\xED\xA0\x80\xF4\x90\x80\x80\xC0\xAF;F;\r\n")
                                      << QByteArray("1;\xC3;\xED\xA0\x80\xF4\x90\x80\x80\xC0\xAF;F;\r\n");
}

void TestRulesFile::roundTrip()
{
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, out);
    QCOMPARE(resave(in), out);
}

void TestRulesFile::textBytes()
{
    // Valid UTF-8 reads as its characters.
    const QByteArray utf8("/home/zo\xC3\xAB/r\xC3\xA9sum\xC3\xA9 \xF0\x9F\x93\x84.pdf");
    QCOMPARE(bytesToText(utf8), QString::fromUtf8(utf8));
    QCOMPARE(textToBytes(QString::fromUtf8(utf8)), utf8);

    // Any bytes at all come back as they were.
    quint32 seed = 7;
    for (int n = 0; n < 5000; ++n) {
        QByteArray bytes;
        // The seed is advanced inside the expression, wrapping at 32 bits, and lengths run from 0
        // to 11. The first step from 7 gives 3429651764; shifted by 16 that is 52332, which
        // divides by 12 evenly, so the empty array is tried first.
        const int length = int((seed = seed * 1103515245u + 12345u) >> 16) % 12;
        for (int i = 0; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            // Mostly bytes at the edges of UTF-8 sequences.
            static const char edges[] = "\x80\xBF\xC0\xC2\xDF\xE0\xED\xEF\xF0\xF4\xF5\xFF"
                                        "a/";
            // Two remainders out of three take one of the 14 listed bytes, the third takes the
            // seed's top byte. Counting 14 leaves out the NUL that ends the literal.
            bytes += (seed >> 20) % 3 ? edges[(seed >> 8) % 14] : char(seed >> 24);
        }
        QCOMPARE(textToBytes(bytesToText(bytes)), bytes);
    }
}

void TestRulesFile::readFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("app.rules"));
    int calls = 0;
    // No file at the path is an ordinary case: the result is false, nothing is thrown and the
    // callback is not called.
    QVERIFY(!readRulesFile(path, [&](const Rules &) { ++calls; }));

    // A folder in the file's place gives false too, like no file at all.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("app.rules")));
    QVERIFY(!readRulesFile(path, [&](const Rules &) { ++calls; }));
    QCOMPARE(calls, 0);
    QVERIFY(QDir(dir.path()).rmdir(QStringLiteral("app.rules")));

    writeAll(path, QByteArray());
    // An empty file does count as read: the result is true with no rules, which sets it apart from
    // the two cases above.
    QVERIFY(readRulesFile(path, [&](const Rules &) { ++calls; }));
    QCOMPARE(calls, 0);

    // A 1 MB single line of arbitrary bytes (none of them a separator) is one rule.
    QByteArray big(1 << 20, 'x');
    for (int i = 0; i < big.size(); ++i) {
        // 131 is odd, so 256 steps in a row reach each of the 256 byte values once. The four bytes
        // that would cut the field or the line are left as x.
        const char c = char((i * 131 + 7) % 256);
        if (c != ';' && c != '\r' && c != '\n' && c != '\x1A')
            big[i] = c;
    }
    writeAll(path, "1;" + big + ";/dest;T;\r\n");
    const QList<Rules> rules = readRules(path);
    QCOMPARE(rules.size(), 1);
    QCOMPARE(rules[0].Number, QStringLiteral("1"));
    QCOMPARE(rules[0].MoveTo, QStringLiteral("/dest"));
    QVERIFY(rules[0].DeleteDest);
}

void TestRulesFile::readFailureIsReported()
{
    // A regular file that opens but cannot be read: works even as root.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app.rules"));
    // Opening the link works, but reading from address 0 of the process's own memory fails. So the
    // error comes from the read, not from the open.
    QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), path));
    int calls = 0;
    try {
        readRulesFile(path, [&](const Rules &) { ++calls; });
        // QFAIL returns from the test, so the count below is reached only by way of the catch.
        QFAIL("no error raised");
    } catch (const VarnoError &e) {
        QVERIFY2(e.message().contains(path), qPrintable(e.message()));
    }
    QCOMPARE(calls, 0);
}

void TestRulesFile::ruleLimit_data()
{
    // Lines count as the reader cuts them: a final line end, CR LF and what follows 0x1A add none.
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<qsizetype>("rules"); // -1: refused
    // The tables follow the constant, so the rows stay at the edge if the limit moves.
    const qsizetype n = maxRuleCount;
    QTest::newRow("LF lines at the limit") << QByteArray(n, '\n') << n;
    QTest::newRow("one line over") << QByteArray(n + 1, '\n') << qsizetype(-1);
    // The n line ends close n blank lines, and the text after them is one line more, with or
    // without an end of its own.
    QTest::newRow("over, the last line unended") << QByteArray(n, '\n') + "1;*.pdf;/p;F;" << qsizetype(-1);
    QTest::newRow("CR LF lines at the limit") << QByteArray("\r\n").repeated(n) << n;
    QTest::newRow("lines after 0x1A do not count") << QByteArray(n, '\n') + "\x1A" + QByteArray(10, '\n') << n;
    QTest::newRow("far over, blank lines") << QByteArray(2000000, '\n') << qsizetype(-1);
}

void TestRulesFile::ruleLimit()
{
    QFETCH(QByteArray, data);
    QFETCH(qsizetype, rules);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app.rules"));
    writeAll(path, data);
    qsizetype calls = 0;
    // One body serves both kinds of row: a read must deliver exactly the expected number of rules,
    // and a refusal must belong to a row marked -1.
    try {
        readRulesFile(path, [&](const Rules &) { ++calls; });
        QVERIFY2(rules >= 0, "a file over the limit was read");
        QCOMPARE(calls, rules);
    } catch (const VarnoError &e) {
        QVERIFY2(rules < 0, qPrintable(e.message()));
        // The number is spelled out in this text, so a new limit that shows in the message needs a
        // change here as well.
        QCOMPARE(e.message(),
                 QStringLiteral("Unable to read \"%1\": it holds more than 100000 rules (one per line)").arg(path));
        QCOMPARE(calls, 0); // refused whole
    }
}

void TestRulesFile::ignoredLinesAreTold_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("told");
    const auto lines = [](std::initializer_list<const char *> said) {
        QStringList list;
        for (const char *line : said)
            list.append(QString::fromUtf8(line));
        return list;
    };
    // The sixth field of the second rule is a well-formed option, so nothing is told about it.
    QTest::newRow("plain rules") << QByteArray("1;*.pdf;/p;F;\r\n2;*.txt;/t;T;size>1K;\r\n") << QStringList();
    QTest::newRow("end mark with nothing after") << QByteArray("1;*.pdf;/p;F;\r\n\x1A") << QStringList();
    QTest::newRow("blank line") << QByteArray("1;*.pdf;/p;F;\r\n\r\n2;*.txt;/t;F;\r\n")
                                << lines({"app.rules, line 2 is ignored: it has no mask"});
    // A number and a folder do not make a rule worth keeping quiet about; the mask decides.
    QTest::newRow("no mask") << QByteArray("1;;/p;F;\r\n") << lines({"app.rules, line 1 is ignored: it has no mask"});
    // Only the field that fails is named: the option before it in the same line is accepted
    // without a word.
    QTest::newRow("field that is no option")
        << QByteArray("1;*.pdf;/p;F;size>1K;big files;\r\n")
        << lines({"app.rules, line 1: \"big files\" is ignored: an option is written KEY OP VALUE, such as size>10M"});
    // The line number is that of the line the mark stands in, here the second.
    QTest::newRow("text after the end mark") << QByteArray("1;*.pdf;/p;F;\r\n\x1A" "2;*.txt;/t;F;\r\n")
                                             << lines({"app.rules, line 2: what follows the end-of-file mark (0x1A) is ignored"});
    // At most ten lines are told one by one and the rest as a count: 15 blank lines give ten
    // messages and then "5 more".
    QStringList many;
    for (int line = 1; line <= 10; ++line)
        many.append(QStringLiteral("app.rules, line %1 is ignored: it has no mask").arg(line));
    many.append(QStringLiteral("app.rules: 5 more line(s) ignored"));
    QTest::newRow("many blank lines") << QByteArray(15, '\n') << many;
}

void TestRulesFile::ignoredLinesAreTold()
{
    QFETCH(QByteArray, data);
    QFETCH(QStringList, told);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app.rules"));
    writeAll(path, data);
    QStringList ignored;
    qsizetype rules = 0;
    // The optional last argument collects the messages; the rules still arrive through the
    // callback.
    QVERIFY(readRulesFile(path, [&](const Rules &) { ++rules; }, &ignored));
    QCOMPARE(ignored, told);
    // Telling changes nothing of what is read.
    QCOMPARE(rules, readRules(path).size());
}

void TestRulesFile::blankLinesAmongRules()
{
    // Blank lines are empty rules: they keep their places, so the rules after them keep their
    // positions, and are written back as empty rules.
    const qsizetype blanks = maxRuleCount - 3;
    // The last rule has neither a final semicolon nor a line end, so the file also ends in the
    // shortest form allowed.
    const QByteArray data = "1;*.pdf;/p;T;\r\n" + QByteArray(blanks / 2, '\n') + "2;*.txt;/t;F;\r\n" +
                            QByteArray(blanks - blanks / 2, '\n') + "3;*.odt;/o;F";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app.rules"));
    writeAll(path, data);
    const QList<Rules> rules = readRules(path);
    QCOMPARE(rules.size(), maxRuleCount);
    QCOMPARE(rules[0], (Rules{QStringLiteral("1"), QStringLiteral("*.pdf"), QStringLiteral("/p"), true}));
    // Rule 0 and the first half of the blanks come before it, which puts it at index 49999 for a
    // limit of 100000.
    QCOMPARE(rules[1 + blanks / 2], (Rules{QStringLiteral("2"), QStringLiteral("*.txt"), QStringLiteral("/t"), false}));
    QCOMPARE(rules.last(), (Rules{QStringLiteral("3"), QStringLiteral("*.odt"), QStringLiteral("/o"), false}));
    // A blank line has to equal a default-made rule in each member, or this count falls short.
    QCOMPARE(std::count(rules.cbegin(), rules.cend(), Rules()), blanks);

    writeRulesFile(path, rules);
    QCOMPARE(readAll(path), "1;*.pdf;/p;T;\r\n" + QByteArray(";;;F;\r\n").repeated(blanks / 2) + "2;*.txt;/t;F;\r\n" +
                                QByteArray(";;;F;\r\n").repeated(blanks - blanks / 2) + "3;*.odt;/o;F;\r\n");
}

void TestRulesFile::failedWriteKeepsOldFile_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("rowCount");
    QTest::newRow("large file") << 4096 << 2000;
    // A row with a one-digit number takes 28 bytes, so three make 84 and pass the limit of 64
    // although so little is written.
    QTest::newRow("small file") << 64 << 3; // small enough to sit in a write buffer until the end
}

void TestRulesFile::failedWriteKeepsOldFile()
{
    QFETCH(int, limit);
    QFETCH(int, rowCount);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app.rules"));
    const QByteArray old("1;*.pdf;/a;T;\r\n");
    writeAll(path, old);

    QList<Rules> rows;
    for (int i = 1; i <= rowCount; ++i)
        rows.append({QString::number(i), QStringLiteral("*.long-extension-%1").arg(i), QStringLiteral("/d"), false});

    // The write fails part way, as on a full disk.
    bool raised = false;
    {
        // The limit is meant for this one write, so its guard lives only in this block.
        const TestFiles::FileSizeLimit limited{rlim_t(limit)};
        QVERIFY(limited.isSet());
        try {
            writeRulesFile(path, rows);
        } catch (const VarnoError &) {
            raised = true;
        }
    }
    QVERIFY(raised);
    QCOMPARE(readAll(path), old);
    // Hidden files are listed too, so a temporary file left by the failed write would show here.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("app.rules")});

    // And a write that fits replaces it whole; an empty list is a zero-byte file.
    writeRulesFile(path, rows.mid(0, 1));
    QCOMPARE(readAll(path), QByteArray("1;*.long-extension-1;/d;F;\r\n"));
    writeRulesFile(path, QList<Rules>());
    QCOMPARE(readAll(path), QByteArray());
}

void TestRulesFile::configDirectory()
{
    QTemporaryDir dir;
    const QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME");
    const QByteArray savedHome = qgetenv("HOME");
    // The guard also runs when a failed check returns early, so later code does not see this
    // test's folders.
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_CONFIG_HOME", savedXdg);
        qputenv("HOME", savedHome);
    });

    // None of the three levels exists yet, so the call has to make the whole chain.
    const QString nested = dir.filePath(QStringLiteral("a/b/c"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(nested));
    QCOMPARE(GetConfigDirectory(true, true), nested + QStringLiteral("/Varno/"));
    QVERIFY(QFileInfo(nested + QStringLiteral("/Varno")).isDir());

    // A relative XDG_CONFIG_HOME is ignored in favour of ~/.config.
    qputenv("XDG_CONFIG_HOME", "relative/dir");
    // HOME points into the temporary folder, so the real ~/.config is not touched.
    qputenv("HOME", QFile::encodeName(dir.path()));
    QCOMPARE(GetConfigDirectory(true, true), dir.path() + QStringLiteral("/.config/Varno/"));

    // A file where a folder must go: the folder cannot be made.
    const QString file = dir.filePath(QStringLiteral("plain-file"));
    writeAll(file, "x");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(file));
    try {
        GetConfigDirectory(true, true);
        QFAIL("no error raised");
    } catch (const VarnoError &e) {
        QCOMPARE(e.message(), QStringLiteral("Unable to create config directory \"%1/Varno/\"").arg(file));
    }
    // With false as the second argument the same path is only named, not made, so the blocked
    // folder raises nothing.
    QCOMPARE(GetConfigDirectory(true, false), file + QStringLiteral("/Varno/"));
}

// The test needs no display, hence the main without a GUI. The moc file is included below because
// the class with Q_OBJECT is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestRulesFile)
#include "tst_rulesfile.moc"
