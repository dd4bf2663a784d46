// The settings file's INI layer: the reading rules, and the rewrite that keeps what it does not own.

#include "core/errors.h"
#include "core/store/inifile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "testfiles.h"

// Checks IniFile by feeding it bytes and comparing what comes back. The reading and rewrite tests
// are table driven: a _data slot fills the rows, Qt Test runs the slot of the same name once per
// row, and both work in memory through fromBytes. The files test uses a temporary directory
// instead, and its steps build on each other: the file must be missing at first, then saved, then
// survive a failed save unchanged.
class TestIniFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reading_data();
    void reading();
    void rewrite_data();
    void rewrite();
    void files();
};

void TestIniFile::reading_data()
{
    // QFETCH finds columns by name and type, while newRow takes values in the order the columns
    // are added here, so a change must be made in all three places.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("kind"); // bool (default false), bool-true (default true), int (default 255), string
    QTest::addColumn<QString>("expected");
    const auto row = [](const char *name, const QByteArray &file, const char *key, const char *kind,
                        const char *expected) {
        // The file is passed as a QByteArray, not as a C string, so that a row can hold zero
        // bytes.
        QTest::newRow(name) << file << QByteArray(key) << QString::fromLatin1(kind) << QString::fromLatin1(expected);
    };
    row("plain", "[General]\nTop=1\n", "Top", "bool", "true");
    row("any case, no final line end", "[general]\ntop=1", "TOP", "bool", "true");
    row("blanks and CR LF", "  [ GENERAL ]  \r\n\t Top  =  1 \r\n", "Top", "bool", "true");
    row("CR alone", "[General]\rTop=1\rAlphaValue=7\r", "AlphaValue", "int", "7");
    row("outside any section", "Top=1\n[General]\n", "Top", "bool", "false");
    row("missing section", "[Other]\nTop=1\n", "Top", "bool", "false");
    // Only the first character counts for a bool: 10abc starts with 1 and is true, while the word
    // true does not and is false.
    row("first character 1", "[General]\nTop=10abc\n", "Top", "bool", "true");
    row("true is not 1", "[General]\nAlphaBlend=true\n", "AlphaBlend", "bool", "false");
    // A default of true separates the two cases: an empty value falls back to it, a 0 overrides
    // it.
    row("empty gives the default", "[General]\nupdate=\n", "update", "bool-true", "true");
    row("0 is false", "[General]\nupdate=0\n", "update", "bool-true", "false");
    row("50", "[General]\nAlphaValue=50\n", "AlphaValue", "int", "50");
    row("-1", "[General]\nAlphaValue=-1\n", "AlphaValue", "int", "-1");
    row("+5", "[General]\nAlphaValue=+5\n", "AlphaValue", "int", "5");
    // 99999999999 is above 2147483647, the largest 32-bit int, so the default 255 comes back
    // rather than a wrapped or clamped number.
    row("beyond 32 bits", "[General]\nAlphaValue=99999999999\n", "AlphaValue", "int", "255");
    row("not a number", "[General]\nAlphaValue=abc\n", "AlphaValue", "int", "255");
    row("hex is not decimal", "[General]\nAlphaValue=0x10\n", "AlphaValue", "int", "255");
    row("blank inside", "[General]\nAlphaValue=1 2\n", "AlphaValue", "int", "255");
    row("value after the first =", "[General]\nServer=http://a/?x=1\n", "Server", "string", "http://a/?x=1");
    row("first key of two", "[General]\nTop=0\nTop=1\n", "Top", "bool", "false");
    // Section names match in any case, so both headers qualify and the earlier one decides.
    row("first section of two", "[General]\nTop=0\n[general]\nTop=1\n", "Top", "bool", "false");
    row("= without a key", "[General]\n=1\nTop=1\n", "Top", "bool", "true");
    row("comment", "[General]\n;Top=1\n#Top=1\n", "Top", "bool", "false");
    row("header with a comment", "[General] ; main\nTop=1\n", "Top", "bool", "true");
    // QByteArrayLiteral takes the length from the literal, whereas a plain C string would end at
    // the first zero byte. The control byte before Top must not become part of the key.
    row("binary bytes", QByteArrayLiteral("\xff\x00\n[General]\n\x01Top=1\x00\xfe\n[x\n"), "Top", "bool", "true");
    // 10 << 20 is 10485760 bytes of value; the key after it must still be found.
    row("10 MB line", "[General]\nJunk=" + QByteArray(10 << 20, 'j') + "\nTop=1", "Top", "bool", "true");
}

void TestIniFile::reading()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, key);
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    const IniFile ini = IniFile::fromBytes(file);
    QString got;
    if (kind == QLatin1String("bool"))
        got = ini.readBool("General", key, false) ? QStringLiteral("true") : QStringLiteral("false");
    else if (kind == QLatin1String("bool-true"))
        got = ini.readBool("General", key, true) ? QStringLiteral("true") : QStringLiteral("false");
    else if (kind == QLatin1String("int"))
        got = QString::number(ini.readInteger("General", key, 255));
    else
        got = ini.readString("General", key, QStringLiteral("default"));
    // Results are compared as text so that one expected column serves all kinds; +5 therefore
    // comes back as 5.
    QCOMPARE(got, expected);
}

void TestIniFile::rewrite_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    // Each row gets the dialog's four writes: AlphaBlend=1, AlphaValue=200, Top=0, update=1.
    QTest::newRow("from nothing") << QByteArray()
                                  << QByteArray("[General]\nAlphaBlend=1\nAlphaValue=200\nTop=0\nupdate=1\n");
    QTest::newRow("same values again") << QByteArray("[General]\nAlphaBlend=1\nAlphaValue=200\nTop=0\nupdate=1\n")
                                       << QByteArray("[General]\nAlphaBlend=1\nAlphaValue=200\nTop=0\nupdate=1\n");
    // The existing key keeps its spelling and place but loses the blanks around it: "  top = 1  "
    // becomes "top=0". Missing keys go after the section's last filled line, ahead of the blank
    // one, and the two blank lines before the header shrink to one.
    QTest::newRow("unknown content kept in order")
        << QByteArray(
               "; made by hand\nloose=1\n\n[Other]\nx = 1\n\n\n[general]\n  top = 1  \nServer=http://h\n\n[Last]\n")
        << QByteArray("; made by hand\nloose=1\n\n[Other]\nx = 1\n\n[general]\ntop=0\nServer=http://h\nAlphaBlend=1\n"
                      "AlphaValue=200\nupdate=1\n\n[Last]\n");
    // The file's own line ending is used for the added lines too, and the unfinished last line
    // gets one.
    QTest::newRow("CR LF kept") << QByteArray("[General]\r\nTop=1\r\nupdate=0")
                                << QByteArray("[General]\r\nTop=0\r\nupdate=1\r\nAlphaBlend=1\r\nAlphaValue=200\r\n");
    QTest::newRow("duplicates: the first is the one")
        << QByteArray("[General]\nTop=1\nTop=1\n[General]\nTop=1\n")
        << QByteArray("[General]\nTop=0\nTop=1\nAlphaBlend=1\nAlphaValue=200\nupdate=1\n\n[General]\nTop=1\n");
    QTest::newRow("sections close together") << QByteArray("[A]\nx=1\n[General]\nAlphaValue=50\n")
                                             << QByteArray("[A]\nx=1\n\n[General]\nAlphaValue=200\nAlphaBlend=1\n"
                                                           "Top=0\nupdate=1\n");
    // No blank line is put before the header here, unlike in the row above, where a section
    // precedes it.
    QTest::newRow("binary lines kept") << QByteArrayLiteral("\xff\xfe junk\n[General]\n\x01x\x00\n")
                                       << QByteArrayLiteral("\xff\xfe junk\n[General]\n\x01x\x00\nAlphaBlend=1\n"
                                                            "AlphaValue=200\nTop=0\nupdate=1\n");
}

void TestIniFile::rewrite()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    IniFile ini = IniFile::fromBytes(before);
    // The order of these calls matters: keys not yet in the file are appended in this order, and
    // the expected bytes rely on it.
    ini.writeBool("General", "AlphaBlend", true);
    ini.writeInteger("General", "AlphaValue", 200);
    ini.writeBool("General", "Top", false);
    ini.writeBool("General", "update", true);
    QCOMPARE(ini.toBytes(), after);
    // What it wrote reads back.
    const IniFile again = IniFile::fromBytes(ini.toBytes());
    // The defaults 0 and false differ from what was written, so a lost key cannot pass.
    QCOMPARE(again.readInteger("General", "AlphaValue", 0), 200);
    QCOMPARE(again.readBool("General", "AlphaBlend", false), true);
}

void TestIniFile::files()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/varno.ini");
    // Missing: defaults, and no file made by reading.
    const IniFile missing(path);
    QCOMPARE(missing.readInteger("General", "AlphaValue", 255), 255);
    QVERIFY(!QFile::exists(path));

    IniFile ini(path);
    ini.writeBool("General", "Top", true);
    ini.save();
    QCOMPARE(TestFiles::readAll(path), QByteArray("[General]\nTop=1\n"));
    QVERIFY(IniFile(path).readBool("General", "Top", false));

    // A folder where the file should be cannot be read: the error names it.
    const QString folder = dir.path() + QStringLiteral("/folder.ini");
    QVERIFY(QDir().mkpath(folder));
    try {
        IniFile unreadable(folder);
        // Reached only if the constructor did not throw.
        QFAIL("a folder read as a settings file");
    } catch (const VarnoError &e) {
        // Only the start is compared, leaving the rest of the message free.
        QVERIFY2(e.message().startsWith(QStringLiteral("Unable to read \"%1\"").arg(folder)), qPrintable(e.message()));
    }
    // A failed write leaves the old file.
    {
        TestFiles::FileSizeLimit limit(8);
        // Without a limit in force the save could succeed, and the check below would fail for the
        // wrong reason.
        QVERIFY(limit.isSet());
        IniFile big(path);
        // The new content would be 122 bytes: the 16 already there plus 106 for the Junk line.
        big.writeString("General", "Junk", QString(100, QLatin1Char('j')));
        QVERIFY_THROWS_EXCEPTION(VarnoError, big.save());
    }
    QCOMPARE(TestFiles::readAll(path), QByteArray("[General]\nTop=1\n"));
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
