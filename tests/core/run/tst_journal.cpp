// The journal reader against what the writer makes and against damaged files: whatever the file holds,
// reading gives the records before the first damaged line, exactly as written, and never crashes.

#include "core/run/history.h"
#include "core/run/journal.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "testfiles.h"

#include <limits>

Q_DECLARE_METATYPE(JournalRecord)

namespace {

// Journals of the version before are still read: the damage tests use its lines.
const QByteArray header = "varno-journal 1\n";
const QByteArray header2 = "varno-journal 2\n";

JournalRecord record(JournalRecord::Kind kind, const QByteArray &origin, const QByteArray &now,
                     const QByteArray &info = QByteArray(), quint32 type = 0100000, qint64 size = 12,
                     qint64 sec = 1700000000, qint64 nsec = 123456789)
{
    JournalRecord r;
    r.kind = kind;
    r.origin = origin;
    r.now = now;
    r.info = info;
    r.type = type;
    r.size = size;
    r.mtimeSec = sec;
    r.mtimeNsec = nsec;
    return r;
}

// A line as today's writer makes it: kind, three percent-encoded paths ("-" for no info), four numbers.
QByteArray line(const QByteArray &kind, const QByteArray &origin, const QByteArray &now, const QByteArray &info = "-",
                const QByteArray &numbers = "32768 12 1700000000 123456789")
{
    return kind + ' ' + origin + ' ' + now + ' ' + info + ' ' + numbers + '\n';
}

const QByteArray first = line("M", "/home/u/a.txt", "/home/u/Docs/a.txt");
const QByteArray second = line("T", "/home/u/Docs/old.txt", "/home/u/.local/share/Trash/files/old.txt",
                               "/home/u/.local/share/Trash/info/old.txt.trashinfo");
const QByteArray third = line("M", "/home/u/b%20c.pdf", "/home/u/PDF/b%20c.pdf");

// What the three lines above hold.
QList<JournalRecord> firstThree()
{
    return {record(JournalRecord::Moved, "/home/u/a.txt", "/home/u/Docs/a.txt"),
            record(JournalRecord::Trashed, "/home/u/Docs/old.txt", "/home/u/.local/share/Trash/files/old.txt",
                   "/home/u/.local/share/Trash/info/old.txt.trashinfo"),
            record(JournalRecord::Moved, "/home/u/b c.pdf", "/home/u/PDF/b c.pdf")};
}

QString differences(const QList<JournalRecord> &got, const QList<JournalRecord> &expected)
{
    if (got.size() != expected.size())
        return QStringLiteral("%1 records, expected %2").arg(got.size()).arg(expected.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        const JournalRecord &a = got[i];
        const JournalRecord &b = expected[i];
        if (a.kind != b.kind || a.origin != b.origin || a.now != b.now || a.info != b.info || a.type != b.type ||
            a.size != b.size || a.mtimeSec != b.mtimeSec || a.mtimeNsec != b.mtimeNsec)
            return QStringLiteral("record %1 differs: %2 %3 %4 %5 %6 %7 %8")
                .arg(i)
                .arg(QString::fromLatin1(a.origin.toPercentEncoding("/")),
                     QString::fromLatin1(a.now.toPercentEncoding("/")),
                     QString::fromLatin1(a.info.toPercentEncoding("/")))
                .arg(a.type)
                .arg(a.size)
                .arg(a.mtimeSec)
                .arg(a.mtimeNsec);
    }
    return QString();
}

} // namespace

class TestJournal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void roundTrip_data();
    void roundTrip();
    void damaged_data();
    void damaged();
    void cutShort_data();
    void cutShort();
    void noJournal();
    void madeFoldersApart();
    void intents_data();
    void intents();

private:
    QList<JournalRecord> readBack(const QByteArray &content);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

void TestJournal::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("lastrun.journal"));
}

QList<JournalRecord> TestJournal::readBack(const QByteArray &content)
{
    TestFiles::writeAll(m_path, content);
    return readJournal(m_path);
}

void TestJournal::roundTrip_data()
{
    QTest::addColumn<QList<JournalRecord>>("records");
    QTest::newRow("none") << QList<JournalRecord>{};
    QTest::newRow("hand-made lines") << firstThree();
    // Paths are bytes: blanks, line ends, the field and escape characters and invalid UTF-8 all come back.
    const QByteArray odd("/tmp/a b\tc\nd\re%41%zz|- +\xff\xfe\xc3\xa9");
    QTest::newRow("any bytes in paths") << QList<JournalRecord>{
        record(JournalRecord::Moved, odd, odd + "/x"),
        record(JournalRecord::Trashed, "/" + QByteArray(4096, 'p'), "/t/files/" + odd, "/t/info/" + odd)};
    // Long paths are written eight bytes at a time: an escaped byte is found at every place.
    QList<JournalRecord> placed;
    for (const char mark : {' ', '%', '\n', '\x7f', '\x01', '\x20', '\x80', '!'}) {
        for (int at = 1; at < 18; ++at) {
            const QByteArray path = '/' + QByteArray(at - 1, 'a') + mark + QByteArray(23 - at, 'z');
            placed.append(record(JournalRecord::Moved, path, path + mark));
        }
    }
    QTest::newRow("escapes at every place") << placed;
    QTest::newRow("numbers at their limits")
        << QList<JournalRecord>{record(JournalRecord::Moved, "/a", "/b", {}, std::numeric_limits<quint32>::max(),
                                       std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min(), 0),
                                record(JournalRecord::Moved, "/a", "/b", {}, 0, 0, -1, 999999999)};
    // A rule's copy: its intent (how the original looks) and the copy in place.
    JournalRecord copyIntent = record(JournalRecord::Copied, "/home/u/a.txt", "/home/u/Backup/a.txt");
    copyIntent.completed = false;
    QTest::newRow("copies") << QList<JournalRecord>{
        copyIntent, record(JournalRecord::Copied, "/home/u/b.txt", "/home/u/Backup/b.txt"),
        record(JournalRecord::Moved, "/home/u/c.txt", "/home/u/Docs/c.txt")};
    QList<JournalRecord> many;
    for (int i = 0; i < 5000; ++i)
        many.append(record(i % 2 ? JournalRecord::Trashed : JournalRecord::Moved, "/s/" + QByteArray::number(i),
                           "/d/" + QByteArray::number(i), i % 2 ? "/i/" + QByteArray::number(i) : QByteArray()));
    QTest::newRow("5000 records") << many;
}

void TestJournal::roundTrip()
{
    QFETCH(QList<JournalRecord>, records);
    writeJournal(m_path, records);
    QVERIFY(TestFiles::readAll(m_path).startsWith(header2));
    const QList<JournalRecord> read = readJournal(m_path);
    const QString diff = differences(read, records);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    for (qsizetype i = 0; i < read.size(); ++i)
        QCOMPARE(read[i].completed, records[i].completed);
    // What the hand-made lines hold is what the writer writes for them.
    if (QTest::currentDataTag() == QByteArray("hand-made lines"))
        QCOMPARE(TestFiles::readAll(m_path), header2 + QByteArray(first + second + third).replace("\n", " 0 0\n"));
}

void TestJournal::damaged_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("kept");           // how many of the first three records come back
    QTest::addColumn<QString>("knownFault"); // why today's reader takes the line all the same
    QTest::addColumn<int>("damagedLine");    // the line the reader says is damaged (1: the header), or 0
    const QByteArray good = header + first;
    const auto row = [&](const char *name, const QByteArray &damage, const char *knownFault = "") {
        QTest::newRow(name) << good + damage + third << 1 << QString::fromLatin1(knownFault) << 3;
    };
    QTest::newRow("whole") << header + first + second + third << 3 << QString() << 0;
    // A journal that could not be written on a full disk is empty: damaged, not a run that did nothing.
    QTest::newRow("empty file") << QByteArray() << 0 << QString() << 1;
    QTest::newRow("header alone") << header << 0 << QString() << 0;
    QTest::newRow("header without its line end") << header.chopped(1) << 0 << QString() << 1;
    QTest::newRow("no header") << first + second + third << 0 << QString() << 1;
    QTest::newRow("another version") << "varno-journal 9\n" + first + second << 0 << QString() << 1;
    QTest::newRow("header in other case") << "Varno-journal 1\n" + first << 0 << QString() << 1;
    QTest::newRow("binary file") << QByteArray::fromHex("7f454c46020101000000") + QByteArray(3000, '\xaa') << 0
                                 << QString() << 1;

    row("seven fields", line("M", "/a", "/b", "-", "1 2 3"));
    row("nine fields", line("M", "/a", "/b", "-", "1 2 3 4 5"));
    row("unknown kind", line("X", "/a", "/b"));
    row("kind in lower case", line("m", "/a", "/b"));
    row("kind of two letters", line("MM", "/a", "/b"));
    row("empty line", "\n");
    row("two blanks between fields", "M /a  /b - 1 2 3 4\n");
    row("binary garbage", QByteArray("\x00\x01\xff\xfe garbage \x80\x81\n", 16));
    row("garbage without line ends", QByteArray(100000, '\x01'));
    row("8 MB line", QByteArray(8 << 20, 'x') + '\n');
    row("8 MB of blanks", QByteArray(8 << 20, ' ') + '\n');
    row("relative origin", line("M", "home/u/a", "/b"));
    row("relative destination", line("M", "/a", "Docs/a"));
    row("empty origin", line("M", "", "/b"));
    row("number with letters", line("M", "/a", "/b", "-", "32768 12a 1700000000 1"));
    row("hexadecimal number", line("M", "/a", "/b", "-", "0x8000 12 1700000000 1"));
    row("fraction", line("M", "/a", "/b", "-", "32768 1.5 1700000000 1"));
    row("type beyond 32 bits", line("M", "/a", "/b", "-", "4294967296 12 1700000000 1"));
    row("size beyond 64 bits", line("M", "/a", "/b", "-", "32768 9223372036854775808 1700000000 1"));
    row("time beyond 64 bits", line("M", "/a", "/b", "-", "32768 12 99999999999999999999 1"));
    row("time below 64 bits", line("M", "/a", "/b", "-", "32768 12 -9223372036854775809 1"));
    row("empty number", line("M", "/a", "/b", "-", "32768  1700000000 1"));
    row("a sign alone", line("M", "/a", "/b", "-", "32768 - 1700000000 1"));
    // A path is handed to the system as a C string: a NUL byte would cut it to another path.
    row("NUL byte in a path", line("M", "/a%00/b", "/c"));
    // Undo removes a trash entry by this path, so it must be absolute like the others.
    row("relative trash entry", line("T", "/a", "/t/files/a", "info/a.trashinfo"));
    row("negative size", line("M", "/a", "/b", "-", "32768 -12 1700000000 1"));
    row("nanoseconds beyond a second", line("M", "/a", "/b", "-", "32768 12 1700000000 1000000000"));
}

void TestJournal::damaged()
{
    QFETCH(QByteArray, content);
    QFETCH(int, kept);
    QFETCH(QString, knownFault);
    QFETCH(int, damagedLine);
    const QList<JournalRecord> got = readBack(content);
    if (!knownFault.isEmpty())
        QEXPECT_FAIL("", qPrintable(knownFault), Continue);
    const QString diff = differences(got, firstThree().first(kept));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    // Where the damage is, and the part from there on as it stands (for it to be kept).
    const JournalContents contents = readJournalContents(m_path);
    QCOMPARE(contents.damagedLine, qsizetype(damagedLine));
    if (damagedLine == 1)
        QCOMPARE(contents.damagedPart, content);
    else if (damagedLine > 1)
        QCOMPARE(contents.damagedPart, content.mid((header + first).size()));
}

// A run killed while a line was being written leaves it cut short. The writer ends every line in the same
// write, so a last line without its line end is one that was cut, wherever the cut fell.
void TestJournal::cutShort_data()
{
    QTest::addColumn<int>("cut"); // bytes of the third line that made it to the file
    QTest::addColumn<bool>("knownFault");
    QTest::newRow("nothing of it") << 0 << false;
    QTest::newRow("the kind alone") << 1 << false;
    QTest::newRow("in the origin") << 10 << false;
    QTest::newRow("in the destination") << int(third.indexOf("PDF")) << false;
    QTest::newRow("after the info") << int(third.indexOf(" 32768")) << false;
    QTest::newRow("in the size") << int(third.indexOf(" 1700")) - 1 << false;
    // The last field cut, or only the line end missing, still reads as a whole record today.
    QTest::newRow("in the last number") << int(third.size()) - 4 << false;
    QTest::newRow("before the line end") << int(third.size()) - 1 << false;
}

void TestJournal::cutShort()
{
    QFETCH(int, cut);
    QFETCH(bool, knownFault);
    const QList<JournalRecord> got = readBack(header + first + second + third.left(cut));
    QCOMPARE(readJournalContents(m_path).damagedLine, 0); // cut short is no damage
    if (knownFault)
        QEXPECT_FAIL("", "a last line without its line end is taken as a record", Continue);
    QCOMPARE(got.size(), 2);
    const QString diff = differences(got.first(qMin(got.size(), qsizetype(2))), firstThree().first(2));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TestJournal::madeFoldersApart()
{
    // The folders a run made are read apart from the items (which front ends count and show), in the
    // order they were made; a rewrite puts them first, where a reader that does not know them stops
    // before it acts on any item.
    const JournalRecord moved = record(JournalRecord::Moved, "/home/u/a.txt", "/home/u/New/Sub/a.txt");
    const QList<JournalRecord> folders{
        record(JournalRecord::MadeFolder, "/home/u/New", "/home/u/New", {}, 040000, 0),
        record(JournalRecord::MadeFolder, "/home/u/New/Sub", "/home/u/New/Sub", {}, 040000, 0)};
    writeJournal(m_path, {moved}, {}, folders);
    const QByteArray written = TestFiles::readAll(m_path);
    QVERIFY(written.startsWith(header2 + "d /home/u/New /home/u/New - "));
    const JournalContents contents = readJournalContents(m_path);
    QCOMPARE(contents.damagedLine, 0);
    QCOMPARE(differences(contents.records, {moved}), QString());
    QCOMPARE(differences(contents.madeFolders, folders), QString());

    // What a run writes: a folder as it made it, and nothing that stands for an undo of the last run's.
    QDir().mkpath(m_dir->filePath(QStringLiteral("made")));
    const QString last = m_dir->filePath(QStringLiteral("config/lastrun.journal"));
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("config"))));
    TestFiles::writeAll(last, header2 + first);
    {
        RunJournal journal(RunFrontEnd::Batch);
        journal.recordMadeFolder(QFile::encodeName(m_dir->filePath(QStringLiteral("made"))));
    }
    QCOMPARE(TestFiles::readAll(last), header2 + first);
}

void TestJournal::noJournal()
{
    QVERIFY(readJournal(m_path).isEmpty()); // missing
    QVERIFY(QDir().mkpath(m_path));         // a folder in its place
    QVERIFY(readJournal(m_path).isEmpty());
}

void TestJournal::intents_data()
{
    // Lines of today's writer: an intent before each step, with the item's identity before it; a copy's
    // identity once in place; a strike-out for what did not happen.
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QByteArray>("expected"); // per record: kind, completed, origin, now, inode
    const auto l = [](const char *tag, const char *origin, const char *now, const char *ino = "7") {
        return QByteArray(tag) + ' ' + origin + ' ' + now + " - 32768 12 1700000000 1 5 " + ino + '\n';
    };
    QTest::newRow("a rename: its intent") << l("m", "/s/a", "/d/a") << QByteArray("M0 /s/a /d/a 7;");
    QTest::newRow("struck out") << l("m", "/s/a", "/d/a") + l("x", "/s/a", "/s/a", "0") << QByteArray();
    QTest::newRow("a copy: its identity there")
        << l("m", "/s/a", "/d/a") + l("M", "/s/a", "/d/a", "9") << QByteArray("M1 /s/a /d/a 9;");
    QTest::newRow("a second try after a name was taken")
        << l("m", "/s/a", "/d/a") + l("x", "/s/a", "/s/a", "0") + l("m", "/s/a", "/d/a%20(2)")
        << QByteArray("M0 /s/a /d/a (2) 7;");
    QTest::newRow("one path twice: the first moved, the second found nothing")
        << l("m", "/s/a", "/d/a") + l("m", "/s/a", "/d/a") + l("x", "/s/a", "/s/a", "0")
        << QByteArray("M0 /s/a /d/a 7;");
    QTest::newRow("a trashing") << l("t", "/d/o", "/T/files/o") << QByteArray("T0 /d/o /T/files/o 7;");
    QTest::newRow("a strike-out for nothing") << l("x", "/s/a", "/s/a", "0") + l("m", "/s/b", "/d/b")
                                             << QByteArray("M0 /s/b /d/b 7;");
}

void TestJournal::intents()
{
    QFETCH(QByteArray, lines);
    QFETCH(QByteArray, expected);
    QByteArray got;
    for (const JournalRecord &r : readBack(header2 + lines))
        got += QByteArray(r.kind == JournalRecord::Moved ? "M" : "T") + (r.completed ? '1' : '0') + ' ' + r.origin +
               ' ' + r.now + ' ' + QByteArray::number(r.inode) + ';';
    QCOMPARE(got, expected);
}

QTEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
