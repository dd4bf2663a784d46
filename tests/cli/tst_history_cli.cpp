// The history of runs through the real program: `--history`, `--history=ID`, `--undo[=ID]` and
// `--where` after batch and watch runs, their lines and exit statuses, run without a display against
// temporary folders.

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "testfiles.h"

#include <filesystem>

using TestFiles::readAll;
using TestFiles::writeAll;

class TestHistoryCli : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void listsRunsNewestFirst_data();
    void listsRunsNewestFirst();
    void undoesAnOlderRunAlone();
    void listsARunsItems();
    void unknownRun_data();
    void unknownRun();
    void whereIsAFile_data();
    void whereIsAFile();
    void damagedFilesAmongTheRuns_data();
    void damagedFilesAmongTheRuns();
    void historyFolderThatCannotBeUsed();
    void watchRunsAreKept();

private:
    // Runs `varno ARGS` without a display (in `workingDirectory` when given); returns the exit code,
    // fills the output.
    int varno(const QStringList &args, const QString &workingDirectory = {});
    // The ids `--history` lists, newest first.
    QStringList runIds();
    QString path(const char *relative) const { return m_dir->path() + QLatin1Char('/') + QLatin1String(relative); }
    QByteArray bytes(const char *relative) const { return QFile::encodeName(path(relative)); }
    void put(const char *relative, const QByteArray &data)
    {
        QVERIFY(QDir().mkpath(QFileInfo(path(relative)).path()));
        writeAll(path(relative), data);
    }
    // Two batch runs: the first moves src/a.pdf and src/b.pdf into pdf/, the second moves pdf/a.pdf
    // on into archive/ and trashes src/c.tmp. Their ids in m_first and m_second.
    void twoRuns();
    // "<d>" the test's folder, "<1>" and "<2>" the ids of twoRuns().
    QByteArray filled(QByteArray text) const
    {
        return text.replace("<d>", QFile::encodeName(m_dir->path()))
            .replace("<1>", m_first.toUtf8())
            .replace("<2>", m_second.toUtf8());
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QProcessEnvironment m_env;
    QByteArray m_out;
    QByteArray m_err;
    QString m_first;
    QString m_second;
};

void TestHistoryCli::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(path("config/Varno")));
    // A pdf already in pdf/ goes on into archive/; one elsewhere into pdf/.
    writeAll(path("config/Varno/app.rules"), "1;*/pdf/*.pdf;" + bytes("archive") + ";F;\r\n2;*.pdf;" + bytes("pdf") +
                                                 ";F;\r\n3;*.txt;" + bytes("txt") +
                                                 ";F;\r\n4;*.tmp;;F;action=trash;\r\n");
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.remove(QStringLiteral("DISPLAY"));
    m_env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
    m_env.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
    m_first.clear();
    m_second.clear();
}

void TestHistoryCli::cleanup()
{
    std::error_code ignored;
    std::filesystem::remove_all(QFile::encodeName(m_dir->path()).constData(), ignored);
}

int TestHistoryCli::varno(const QStringList &args, const QString &workingDirectory)
{
    QProcess process;
    process.setProcessEnvironment(m_env);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(QStringLiteral(VARNO_BINARY), args);
    if (!process.waitForFinished(60000))
        return -1;
    m_out = process.readAllStandardOutput();
    m_err = process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QStringList TestHistoryCli::runIds()
{
    QStringList ids;
    if (varno({QStringLiteral("--history")}) != 0)
        return ids;
    for (const QByteArray &line : m_out.split('\n')) {
        if (!line.isEmpty())
            ids.append(QString::fromUtf8(line.left(line.indexOf('\t'))));
    }
    return ids;
}

void TestHistoryCli::twoRuns()
{
    put("src/a.pdf", "a");
    put("src/b.pdf", "b");
    put("src/c.tmp", "c");
    QCOMPARE(varno({QStringLiteral("--batch"), path("src/a.pdf"), path("src/b.pdf")}), 0);
    QCOMPARE(varno({QStringLiteral("--batch"), path("pdf/a.pdf"), path("src/c.tmp")}), 0);
    QCOMPARE(readAll(path("archive/a.pdf")), QByteArray("a"));
    const QStringList ids = runIds();
    QCOMPARE(ids.size(), 2);
    m_second = ids[0];
    m_first = ids[1];
}

void TestHistoryCli::listsRunsNewestFirst_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QByteArray>("offset"); // the time's offset as printed
    QTest::newRow("UTC") << QStringLiteral("UTC") << QByteArray("+00:00");
    QTest::newRow("half an hour off the hour") << QStringLiteral("Asia/Kolkata") << QByteArray("+05:30");
    QTest::newRow("behind UTC") << QStringLiteral("America/St_Johns") << QByteArray("-0");
}

void TestHistoryCli::listsRunsNewestFirst()
{
    // One line per run, newest first: its id, local start time with its offset, front end, counts.
    QFETCH(QString, zone);
    QFETCH(QByteArray, offset);
    if (!QFileInfo::exists(QStringLiteral("/usr/share/zoneinfo/") + zone))
        QSKIP("The time zone database is not installed");
    m_env.insert(QStringLiteral("TZ"), zone);
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    twoRuns();
    if (QTest::currentTestFailed())
        return;
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    QCOMPARE(varno({QStringLiteral("--history")}), 0);
    QCOMPARE(m_err, QByteArray());
    const QList<QByteArray> lines = m_out.trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    const QList<QByteArray> newer = lines[0].split('\t');
    const QList<QByteArray> older = lines[1].split('\t');
    QCOMPARE(newer.size(), 4); // nothing undone: no state
    QCOMPARE(older.size(), 4);
    QCOMPARE(newer[2], QByteArray("batch"));
    QCOMPARE(newer[3], QByteArray("1 moved, 1 trashed"));
    QCOMPARE(older[3], QByteArray("2 moved"));
    const QRegularExpression id(QStringLiteral("^\\d{8}-\\d{6}(-\\d+)?$"));
    QVERIFY2(id.match(QString::fromUtf8(newer[0])).hasMatch(), newer[0].constData());
    QVERIFY2(id.match(QString::fromUtf8(older[0])).hasMatch(), older[0].constData());
    QVERIFY(newer[0] != older[0]);
    for (const QList<QByteArray> &fields : {newer, older}) {
        QVERIFY2(fields[1].size() == 25 && fields[1].mid(19).startsWith(offset), fields[1].constData());
        const QDateTime started = QDateTime::fromString(QString::fromLatin1(fields[1]), Qt::ISODate);
        QVERIFY2(started >= before && started <= after, fields[1].constData());
        // The id is the local start time.
        QCOMPARE(fields[0].left(15), started.toOffsetFromUtc(started.offsetFromUtc()).toString(
                                         QStringLiteral("yyyyMMdd-HHmmss")).toLatin1());
    }
    QVERIFY(QDateTime::fromString(QString::fromLatin1(newer[1]), Qt::ISODate) >=
            QDateTime::fromString(QString::fromLatin1(older[1]), Qt::ISODate));
}

void TestHistoryCli::undoesAnOlderRunAlone()
{
    // The older run undone after the newer moved one of its files on: that one stays where it is, with
    // the reason; the rest comes back. A plain --undo then takes the newest run not undone.
    twoRuns();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(varno({QStringLiteral("--undo=") + m_first, QStringLiteral("--dry-run")}), 1);
    QCOMPARE(m_out, filled("would-restore\t<d>/pdf/b.pdf\t-> <d>/src/b.pdf\nnot-restored\t<d>/pdf/a.pdf\n"));
    QVERIFY(QFile::exists(path("pdf/b.pdf")));

    QCOMPARE(varno({QStringLiteral("--undo=") + m_first}), 1);
    QCOMPARE(m_out, filled("restored\t<d>/pdf/b.pdf\t-> <d>/src/b.pdf\nnot-restored\t<d>/pdf/a.pdf\n"));
    QVERIFY2(m_err.contains(filled("varno: \"<d>/pdf/a.pdf\" was moved on by run <2>; it was left where it is\n")),
             m_err.constData());
    QCOMPARE(readAll(path("src/b.pdf")), QByteArray("b"));
    QCOMPARE(readAll(path("archive/a.pdf")), QByteArray("a"));
    QVERIFY(!QFile::exists(path("src/a.pdf")));
    QCOMPARE(varno({QStringLiteral("--history")}), 0);
    QVERIFY2(m_out.split('\n')[0].startsWith(filled("<2>\t")) && m_out.split('\n')[0].count('\t') == 3,
             m_out.constData());
    QVERIFY2(m_out.split('\n')[1].startsWith(filled("<1>\t")) &&
                 m_out.split('\n')[1].endsWith("\t2 moved\tpartly undone"),
             m_out.constData());
    QCOMPARE(varno({QStringLiteral("--where"), path("src/b.pdf")}), 0);
    QCOMPARE(m_out, filled("restored\t<d>/src/b.pdf\t<d>/src/b.pdf\t<1>\n"));

    // The newest run not undone: the second, which puts a.pdf back into pdf/ and c.tmp out of the trash.
    QCOMPARE(varno({QStringLiteral("--undo")}), 0);
    QVERIFY2(m_out.contains(filled("restored\t<d>/archive/a.pdf\t-> <d>/pdf/a.pdf\n")), m_out.constData());
    QCOMPARE(readAll(path("src/c.tmp")), QByteArray("c"));
    QCOMPARE(varno({QStringLiteral("--history")}), 0);
    QVERIFY2(m_out.split('\n')[0].endsWith("\t1 moved, 1 trashed\tundone"), m_out.constData());
    QVERIFY2(m_out.split('\n')[1].endsWith("\tpartly undone"), m_out.constData());

    // Now the first run's last item can come back; then it is whole, and nothing is left to undo.
    QCOMPARE(varno({QStringLiteral("--undo")}), 0);
    QCOMPARE(m_out, filled("restored\t<d>/pdf/a.pdf\t-> <d>/src/a.pdf\n"));
    QCOMPARE(readAll(path("src/a.pdf")), QByteArray("a"));
    QCOMPARE(varno({QStringLiteral("--history")}), 0);
    QVERIFY2(m_out.split('\n')[1].endsWith("\t2 moved\tundone"), m_out.constData());
    QCOMPARE(varno({QStringLiteral("--undo")}), 1);
    QVERIFY2(m_err.contains("varno: there is no run to undo"), m_err.constData());
    // An undone run undone again puts nothing back twice, and replaces nothing.
    put("src/b.pdf", "a new b");
    QCOMPARE(varno({QStringLiteral("--undo=") + m_first}), 0);
    QCOMPARE(readAll(path("src/b.pdf")), QByteArray("a new b"));
    QVERIFY(!QFile::exists(path("pdf/b.pdf")));
}

void TestHistoryCli::listsARunsItems()
{
    // A run's items as a dry run of its undo tells them, touching nothing; those an undo put back, as
    // "restored" with where they are now. Exit 0 even where an item could not come back.
    twoRuns();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(varno({QStringLiteral("--history=") + m_second}), 0);
    QVERIFY2(m_out.contains(filled("would-restore\t<d>/archive/a.pdf\t-> <d>/pdf/a.pdf\n")), m_out.constData());
    QCOMPARE(int(m_out.count('\n')), 2);
    QVERIFY(QFile::exists(path("archive/a.pdf")));
    QCOMPARE(varno({QStringLiteral("--history=") + m_first}), 0);
    QCOMPARE(m_out, filled("would-restore\t<d>/pdf/b.pdf\t-> <d>/src/b.pdf\nnot-restored\t<d>/pdf/a.pdf\n"));
    QCOMPARE(varno({QStringLiteral("--undo=") + m_first}), 1);
    QCOMPARE(varno({QStringLiteral("--history=") + m_first}), 0);
    QCOMPARE(m_out, filled("restored\t<d>/pdf/b.pdf\t-> <d>/src/b.pdf\nnot-restored\t<d>/pdf/a.pdf\n"));
    QCOMPARE(readAll(path("src/b.pdf")), QByteArray("b"));
}

void TestHistoryCli::unknownRun_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("dryRun");
    QTest::newRow("undo") << QStringLiteral("--undo=") << QStringLiteral("20000101-000000") << false;
    QTest::newRow("undo, dry run") << QStringLiteral("--undo=") << QStringLiteral("20000101-000000") << true;
    QTest::newRow("history") << QStringLiteral("--history=") << QStringLiteral("20000101-000000") << false;
    // Paths that lead to a journal, and a suffix no run was given: no ids.
    QTest::newRow("a path to a kept run") << QStringLiteral("--undo=") << QStringLiteral("../history/<1>") << false;
    QTest::newRow("a path to a kept run, listed")
        << QStringLiteral("--history=") << QStringLiteral("../history/<1>") << false;
    QTest::newRow("a path to an old version's journal")
        << QStringLiteral("--undo=") << QStringLiteral("../lastrun") << false;
    QTest::newRow("a suffix never given") << QStringLiteral("--undo=") << QStringLiteral("<1>-7") << false;
}

void TestHistoryCli::unknownRun()
{
    // An id that names no run: status 2 and its message; nothing is touched, whatever the id holds.
    QFETCH(QString, option);
    QFETCH(QString, id);
    QFETCH(bool, dryRun);
    put("src/a.pdf", "a");
    QCOMPARE(varno({QStringLiteral("--batch"), path("src/a.pdf")}), 0);
    const QStringList ids = runIds();
    QCOMPARE(ids.size(), 1);
    id.replace(QLatin1String("<1>"), ids[0]);
    // An old version's journal where a path out of the history would lead.
    put("config/Varno/lastrun.journal", "varno-journal 2\n");
    QStringList args{option + id};
    if (dryRun)
        args.append(QStringLiteral("--dry-run"));
    QCOMPARE(varno(args), 2);
    QCOMPARE(m_out, QByteArray());
    QVERIFY2(m_err.startsWith("varno: no run " + id.toUtf8() + '\n'), m_err.constData());
    QCOMPARE(readAll(path("pdf/a.pdf")), QByteArray("a"));
}

void TestHistoryCli::whereIsAFile_data()
{
    QTest::addColumn<QString>("what"); // "<d>" the test's folder
    QTest::addColumn<bool>("fromTheFolder"); // run in the test's folder
    QTest::addColumn<QByteArray>("lines"); // "<d>" the test's folder, "<1>", "<2>", "<3>" the runs
    QTest::newRow("by its old path, followed through a later run")
        << QStringLiteral("<d>/src/a.pdf") << false
        << QByteArray("moved\t<d>/src/a.pdf\t<d>/archive/a.pdf\t<1>\t<2>\n");
    QTest::newRow("by its old path, relative") << QStringLiteral("src/b.pdf") << true
                                               << QByteArray("moved\t<d>/src/b.pdf\t<d>/pdf/b.pdf\t<1>\n");
    QTest::newRow("by name: every one, newest first")
        << QStringLiteral("n.txt") << false
        << QByteArray("moved\t<d>/two/n.txt\t<d>/txt/n.txt\t<3>\nmoved\t<d>/one/n.txt\t<d>/txt/n.txt\t<1>\n");
    QTest::newRow("trashed") << QStringLiteral("c.tmp") << false << QByteArray("trashed\t<d>/src/c.tmp\t");
    QTest::newRow("no run moved it") << QStringLiteral("nothing.pdf") << false << QByteArray();
    QTest::newRow("no run moved it from there: a name is not a path")
        << QStringLiteral("<d>/one/a.pdf") << false << QByteArray();
}

void TestHistoryCli::whereIsAFile()
{
    // Where a moved file is now: by its old path or its name, through the runs after the one that took
    // it; status 1 and a word when no run moved it.
    QFETCH(QString, what);
    QFETCH(bool, fromTheFolder);
    QFETCH(QByteArray, lines);
    put("one/n.txt", "first n");
    put("two/n.txt", "second n");
    put("src/a.pdf", "a");
    put("src/b.pdf", "b");
    put("src/c.tmp", "c");
    QCOMPARE(varno({QStringLiteral("--batch"), path("src/a.pdf"), path("src/b.pdf"), path("one/n.txt")}), 0);
    QCOMPARE(varno({QStringLiteral("--batch"), path("pdf/a.pdf"), path("src/c.tmp")}), 0);
    // The first n.txt is put aside by hand (the history does not know), so that the second's name is free.
    QVERIFY(QFile::rename(path("txt/n.txt"), path("txt/first n.txt")));
    QCOMPARE(varno({QStringLiteral("--batch"), path("two/n.txt")}), 0);
    const QStringList ids = runIds();
    QCOMPARE(ids.size(), 3);
    lines.replace("<3>", ids[0].toUtf8()).replace("<2>", ids[1].toUtf8()).replace("<1>", ids[2].toUtf8());
    lines.replace("<d>", QFile::encodeName(m_dir->path()));
    what.replace(QLatin1String("<d>"), m_dir->path());

    const int status = varno({QStringLiteral("--where"), what}, fromTheFolder ? m_dir->path() : QString());
    if (lines.isEmpty()) {
        QCOMPARE(status, 1);
        QCOMPARE(m_out, QByteArray());
        QCOMPARE(m_err, "varno: no run moved " + what.toUtf8() + '\n');
    } else {
        QCOMPARE(status, 0);
        QVERIFY2(lines.endsWith('\n') ? m_out == lines : m_out.startsWith(lines), m_out.constData());
    }
}

void TestHistoryCli::damagedFilesAmongTheRuns_data()
{
    QTest::addColumn<QByteArray>("name"); // under history/
    QTest::addColumn<QByteArray>("content"); // "<d>" the test's folder
    QTest::addColumn<QByteArray>("listed"); // how it is listed after its id, or empty: skipped
    QTest::newRow("random bytes") << QByteArray("20260101-120000.journal")
                                  << QByteArray::fromHex("9a0fe3c27d51b8a6004417ee") << QByteArray();
    QTest::newRow("cut short in its header")
        << QByteArray("20260101-120000.journal") << QByteArray("varno-jour") << QByteArray();
    QTest::newRow("another program's file")
        << QByteArray("notes.journal") << QByteArray("[Journal]\nentries=3\n") << QByteArray();
    QTest::newRow("an unknown version") << QByteArray("20260101-120000.journal")
                                        << QByteArray("varno-journal 9 batch 1767268800\nM x\n") << QByteArray();
    QTest::newRow("damaged after its first record")
        << QByteArray("20260101-120000.journal")
        << QByteArray("varno-journal 3 batch 1767268800\nM <d>/src/z.pdf <d>/pdf/z.pdf - 32768 1 0 0 0 0\n"
                      "M broken\nM <d>/src/y.pdf <d>/pdf/y.pdf - 32768 1 0 0 0 0\n")
        << QByteArray("batch\t1 moved\tdamaged");
    QTest::newRow("an index of garbage")
        << QByteArray("index") << QByteArray("\x01\x02garbage\n\n\t\t\t") << QByteArray();
}

void TestHistoryCli::damagedFilesAmongTheRuns()
{
    // A file among the kept runs that cannot be read is named on stderr and skipped (or, readable in
    // part, listed as damaged); it never hides the others.
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, listed);
    twoRuns();
    if (QTest::currentTestFailed())
        return;
    content.replace("<d>", QFile::encodeName(m_dir->path()));
    put(qPrintable(QStringLiteral("config/Varno/history/") + QString::fromUtf8(name)), content);
    QCOMPARE(varno({QStringLiteral("--history")}), 0);
    const QList<QByteArray> lines = m_out.trimmed().split('\n');
    QVERIFY2(lines.size() == (listed.isEmpty() ? 2 : 3), m_out.constData());
    QVERIFY2(lines[0].startsWith(m_second.toUtf8() + '\t') && lines[1].startsWith(m_first.toUtf8() + '\t'),
             m_out.constData());
    if (!listed.isEmpty()) {
        QVERIFY2(lines[2].startsWith("20260101-120000\t2026-01-01T") && lines[2].endsWith('\t' + listed),
                 m_out.constData());
    }
    if (name != "index")
        QVERIFY2(m_err.startsWith("varno: ") && m_err.contains(name.left(name.indexOf('.'))), m_err.constData());
    // The runs beside it are undone as ever.
    QCOMPARE(varno({QStringLiteral("--undo")}), 0);
    QCOMPARE(readAll(path("pdf/a.pdf")), QByteArray("a"));
}

void TestHistoryCli::historyFolderThatCannotBeUsed()
{
    // A file where the history folder goes: the run goes on and says it cannot be undone; --history
    // says why it cannot list, with status 1.
    put("src/a.pdf", "a");
    put("config/Varno/history", "a file where the history goes");
    QCOMPARE(varno({QStringLiteral("--batch"), path("src/a.pdf")}), 1);
    QVERIFY2(m_err.contains("could not be written down for undo"), m_err.constData());
    QCOMPARE(readAll(path("pdf/a.pdf")), QByteArray("a"));
    QCOMPARE(varno({QStringLiteral("--history")}), 1);
    QCOMPARE(m_out, QByteArray());
    QVERIFY2(m_err.startsWith("varno: ") && m_err.contains("history"), m_err.constData());
    QCOMPARE(readAll(path("config/Varno/history")), QByteArray("a file where the history goes"));
}

void TestHistoryCli::watchRunsAreKept()
{
    // Each batch of the watch is a run of its own in the history, under the watch's name.
    QVERIFY(QDir().mkpath(path("in")));
    QProcess watch;
    watch.setProcessEnvironment(m_env);
    watch.start(QStringLiteral(VARNO_BINARY), {QStringLiteral("--watch"), QStringLiteral("--settle=0.1"), path("in")});
    QVERIFY(watch.waitForStarted());
    QByteArray err;
    QTRY_VERIFY2_WITH_TIMEOUT((err += watch.readAllStandardError()).contains("varno: watching 1 folder: \""),
                              err.constData(), 60000);
    QByteArray out;
    const auto waitForLine = [&](const QByteArray &text) {
        QElapsedTimer timer;
        timer.start();
        while (!out.contains(text) && timer.elapsed() < 60000 && watch.state() == QProcess::Running) {
            watch.waitForReadyRead(1000);
            out += watch.readAllStandardOutput();
        }
        return out.contains(text);
    };
    put("in/a.pdf", "a");
    QVERIFY2(waitForLine("/in/a.pdf\t"), out.constData());
    put("in/b.txt", "b");
    QVERIFY2(waitForLine("/in/b.txt\t"), out.constData());
    watch.terminate();
    QVERIFY(watch.waitForFinished(10000));
    QCOMPARE(watch.exitCode(), 0);
    QCOMPARE(varno({QStringLiteral("--history")}), 0);
    const QList<QByteArray> lines = m_out.trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    for (const QByteArray &line : lines)
        QVERIFY2(line.endsWith("\twatch\t1 moved"), m_out.constData());
    QCOMPARE(varno({QStringLiteral("--where"), QStringLiteral("b.txt")}), 0);
    QCOMPARE(m_out, "moved\t" + bytes("in/b.txt") + '\t' + bytes("txt/b.txt") + '\t' + lines[0].split('\t')[0] + '\n');
}

QTEST_GUILESS_MAIN(TestHistoryCli)
#include "tst_history_cli.moc"
