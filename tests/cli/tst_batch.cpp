// The batch mode through the real program: its printed lines, its exit status, and what it does to
// the files, run without a display against temporary folders.

#include "cli/printing.h"
#include "core/run/history.h"
#include "core/run/journal.h"
#include "core/run/undo.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "runscenarios.h"
#include "testfiles.h"

#include <fcntl.h>
#include <pwd.h>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using TestFiles::readAll;
using TestFiles::writeAll;

class TestBatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void scenarios_data() { RunScenarios::addRows(); }
    void scenarios();
    void undoFromTheCommandLine();
    void pathsFromAFile_data();
    void pathsFromAFile();
    void watchMovesWhatArrives();
    void watchPurgesWhatCameMeanwhile();
    void watchLeavesWhatUndoPutBack();
    void watchTakesACopyWithTheTimeOfOneGone();
    void watchWaitsForAFolderBeingWritten();
    void watchTellsOfABadSettleTime();
    void watchLoopThroughHome();
    void noHomeFolder();

    void watchTellsWhenItIsReady_data();
    void watchTellsWhenItIsReady();
    void hostileSurroundings_data();
    void hostileSurroundings();
    void movesAndPrints();
    void dryRunTouchesNothing();
    void refusedItems_data();
    void refusedItems();
    void conflicts_data();
    void conflicts();
    void usage_data();
    void usage();
    void journalOutlivesAKilledRun();
    void journalThatCannotBeWritten();
    void damagedJournal_data();
    void damagedJournal();
    void rulesFileTooLarge();
    void rulesFileWithTooManyRules();
    void rulesFileNotes_data();
    void rulesFileNotes();
    void printableFields_data();
    void printableFields();
    void relativePathsUndoneFromElsewhere();
    void ruleOptions_data();
    void ruleOptions();
    void copyAndTrashActions();
    void watchTakesAFileOnceOldEnough();
    void watchWaitsByRulesReadAnew();

private:
    // The program's environment: no display, the test's folders (and, for a shell, $VARNO the program
    // and $D the test's folder).
    QProcessEnvironment environment() const;
    // Starts `varno --watch` on the folder "in" (with a short settle time unless other arguments are
    // given) and waits until it says it is watching; what it printed on stderr so far is in m_watchErr.
    void startWatch(QProcess &watch, const QStringList &arguments = {})
    {
        m_watchErr.clear();
        m_watchOut.clear();
        watch.setProcessEnvironment(environment());
        watch.start(QStringLiteral(VARNO_BINARY),
                    QStringList{QStringLiteral("--watch")} +
                        (arguments.isEmpty() ? QStringList{QStringLiteral("--settle=0.1"), path("in")} : arguments));
        QVERIFY(watch.waitForStarted());
        QTRY_VERIFY2_WITH_TIMEOUT((m_watchErr += watch.readAllStandardError()).contains("varno: watching 1 folder: \""),
                                  m_watchErr.constData(), 60000);
    }
    // Waits until the watch has printed a line on stdout that holds `text`; returns all it printed.
    QByteArray waitForLine(QProcess &watch, const QByteArray &text)
    {
        QElapsedTimer timer;
        timer.start();
        while (!m_watchOut.contains(text) && timer.elapsed() < 60000 && watch.state() == QProcess::Running) {
            watch.waitForReadyRead(1000);
            m_watchOut += watch.readAllStandardOutput();
        }
        return m_watchOut;
    }
    // Runs a shell command in it; returns the exit code, fills the output.
    int shell(const QString &command);
    // Runs `varno ARGS` without a display; returns the exit code, fills the output.
    int varno(const QStringList &args, const QList<QByteArray> &rawPaths = {});
    QString path(const char *relative) const { return m_dir->path() + QLatin1Char('/') + QLatin1String(relative); }
    void put(const char *relative, const QByteArray &data)
    {
        QVERIFY(QDir().mkpath(QFileInfo(path(relative)).path()));
        writeAll(path(relative), data);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_out;
    QByteArray m_err;
    QByteArray m_watchOut;
    QByteArray m_watchErr;
};

void TestBatch::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(path("config/Varno")));
    writeAll(path("config/Varno/app.rules"), "1;*.pdf;" + QFile::encodeName(path("pdf")) + ";F;\r\n2;*.txt;" +
                                                 QFile::encodeName(path("txt")) + ";T;\r\n");
}

void TestBatch::cleanup()
{
    std::error_code ignored;
    std::filesystem::remove_all(QFile::encodeName(m_dir->path()).constData(), ignored);
}

QProcessEnvironment TestBatch::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
    env.insert(QStringLiteral("VARNO"), QStringLiteral(VARNO_BINARY));
    env.insert(QStringLiteral("D"), m_dir->path());
    return env;
}

int TestBatch::shell(const QString &command)
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    if (!process.waitForFinished(60000))
        return -1;
    m_out = process.readAllStandardOutput();
    m_err = process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

int TestBatch::varno(const QStringList &args, const QList<QByteArray> &rawPaths)
{
    QProcess process;
    process.setProcessEnvironment(environment());
    QStringList all = args;
    for (const QByteArray &raw : rawPaths)
        all.append(QFile::decodeName(raw)); // QProcess encodes them back with the same codec
    process.start(QStringLiteral(VARNO_BINARY), all);
    if (!process.waitForFinished(60000))
        return -1;
    m_out = process.readAllStandardOutput();
    m_err = process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void TestBatch::scenarios()
{
    // The engine's shared table, through --batch and --undo.
    using namespace RunScenarios;
    QFETCH(int, scenario);
    const Scenario s = all()[scenario];
    const QByteArray dir = QFile::encodeName(m_dir->path());
    writeAll(path("config/Varno/app.rules"), rulesFor(s, dir));
    make(dir, s.before);
    static const char *const answers[] = {"skip", "keep-both", "replace"};
    QStringList args{QStringLiteral("--batch"), QStringLiteral("--on-conflict=") + QLatin1String(answers[s.answer]),
                     QStringLiteral("--")};
    for (const QByteArray &item : s.items)
        args.append(QFile::decodeName(dir + '/' + item));
    const int code = varno(args);
    QList<int> states;
    for (const QByteArray &line : m_out.split('\n')) {
        if (!line.isEmpty() && !line.startsWith("trashed"))
            states.append(line.startsWith("moved\t") ? 0 : 1);
    }
    QCOMPARE(states, s.states);
    QCOMPARE(code, s.states.contains(1) ? 1 : 0);
    QCOMPARE(treeOf(dir), s.after);
    QCOMPARE(TestFiles::namesIn(dir + "/data/Trash/files"), s.trashed);

    const int undone = varno({QStringLiteral("--undo")});
    QCOMPARE(undone, s.states.contains(0) ? 0 : 1); // nothing moved: no run to undo
    if (s.undoRestoresAll) {
        QCOMPARE(treeOf(dir), s.before);
        QCOMPARE(TestFiles::namesIn(dir + "/data/Trash/files"), QList<QByteArray>());
    }
}

void TestBatch::undoFromTheCommandLine()
{
    put("src/a.pdf", "a");
    put("src/b.pdf", "b");
    const QByteArray d = QFile::encodeName(m_dir->path());
    QCOMPARE(varno({QStringLiteral("--undo")}), 1);
    QVERIFY2(m_err.contains("there is no run to undo"), m_err.constData());
    QCOMPARE(varno({QStringLiteral("--batch"), path("src/a.pdf"), path("src/b.pdf")}), 0);
    put("src/b.pdf", "new b"); // saved since where b.pdf was

    // A dry run tells and touches nothing; a name taken is skipped, never replaced.
    QCOMPARE(varno({QStringLiteral("--undo"), QStringLiteral("--dry-run")}), 1);
    QCOMPARE(m_out, "not-restored\t" + d + "/pdf/b.pdf\nwould-restore\t" + d + "/pdf/a.pdf\t-> " + d +
                        "/src/a.pdf\n");
    QVERIFY(QFile::exists(path("pdf/a.pdf")));
    QCOMPARE(varno({QStringLiteral("--undo")}), 1);
    QCOMPARE(m_out, "not-restored\t" + d + "/pdf/b.pdf\nrestored\t" + d + "/pdf/a.pdf\t-> " + d + "/src/a.pdf\n");
    QVERIFY2(m_err.contains("already exists"), m_err.constData());
    QCOMPARE(readAll(path("src/a.pdf")), QByteArray("a"));
    QCOMPARE(readAll(path("src/b.pdf")), QByteArray("new b"));

    // What stayed comes back under a free name when asked to keep both; then nothing is left.
    QCOMPARE(varno({QStringLiteral("--undo"), QStringLiteral("--on-conflict=keep-both")}), 0);
    QCOMPARE(readAll(path("src/b (2).pdf")), QByteArray("b"));
    QCOMPARE(varno({QStringLiteral("--undo")}), 1);
    QCOMPARE(varno({QStringLiteral("--undo"), QStringLiteral("--on-conflict=replace")}), 2);
    QCOMPARE(varno({QStringLiteral("--undo"), path("src/a.pdf")}), 2);
}

void TestBatch::pathsFromAFile_data()
{
    QTest::addColumn<QString>("shell"); // "$VARNO" the program, "$D" the test's folder
    QTest::newRow("find -print0 on standard input")
        << QStringLiteral("find \"$D/src\" -type f -print0 | sort -z | \"$VARNO\" --batch -0 --from-file=-");
    QTest::newRow("a list file, one per line")
        << QStringLiteral("find \"$D/src\" -type f -name '*.pdf' | sort > \"$D/list\" && "
                          "\"$VARNO\" --batch --from-file \"$D/list\"");
}

void TestBatch::pathsFromAFile()
{
    QFETCH(QString, shell);
    put("src/a.pdf", "a");
    put("src/b c.pdf", "b");
    put("src/x.zip", "x");
    const int code = this->shell(shell);
    QVERIFY2(m_out.contains("\t-> " + QFile::encodeName(path("pdf/a.pdf"))), m_out.constData());
    QCOMPARE(readAll(path("pdf/a.pdf")), QByteArray("a"));
    QCOMPARE(readAll(path("pdf/b c.pdf")), QByteArray("b"));
    QCOMPARE(code, shell.contains(QLatin1String("-print0")) ? 1 : 0); // x.zip has no rule
}

void TestBatch::watchPurgesWhatCameMeanwhile()
{
    // A purging rule's folder stays read between the watch's batches; what others put there meanwhile
    // is purged all the same.
    writeAll(path("config/Varno/app.rules"), "1;*.pdf;" + QFile::encodeName(path("pdf")) + ";T;\r\n");
    QVERIFY(QDir().mkpath(path("in")));
    QVERIFY(QDir().mkpath(path("pdf")));
    put("pdf/before.pdf", "before");
    QProcess watch;
    startWatch(watch);
    put("in/a.pdf", "a");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path("pdf/a.pdf")), 10000);
    put("pdf/meanwhile.pdf", "meanwhile");
    put("pdf/keep.txt", "k");
    put("in/b.pdf", "b");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path("pdf/b.pdf")), 10000);
    watch.terminate();
    QVERIFY(watch.waitForFinished(10000));
    QCOMPARE(watch.exitCode(), 0);
    QCOMPARE(TestFiles::namesIn(QFile::encodeName(path("pdf"))), (QList<QByteArray>{"b.pdf", "keep.txt"}));
    QCOMPARE(TestFiles::namesIn(QFile::encodeName(path("data/Trash/files"))),
             (QList<QByteArray>{"a.pdf", "before.pdf", "meanwhile.pdf"}));
}

void TestBatch::watchLeavesWhatUndoPutBack()
{
    // An undo puts the watch's last move back into the watched folder: the watch leaves it there until
    // it changes.
    QVERIFY(QDir().mkpath(path("in")));
    QProcess watch;
    startWatch(watch);
    put("in/a.pdf", "a");
    QVERIFY2(waitForLine(watch, "a.pdf").contains("moved\t1\t*.pdf\t"), m_watchOut.constData());
    QCOMPARE(varno({QStringLiteral("--undo")}), 0);
    QCOMPARE(readAll(path("in/a.pdf")), QByteArray("a"));
    // Items settle in the order they come: once the later one is moved, a.pdf had its turn.
    put("in/b.pdf", "b");
    waitForLine(watch, "b.pdf");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path("pdf/b.pdf")), 10000);
    QVERIFY(QFile::exists(path("in/a.pdf")));
    QCOMPARE(int(m_watchOut.count("/in/a.pdf\t")), 1);

    // Written to again, it is taken.
    TestFiles::writeAll(path("in/a.pdf"), "a, edited");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path("pdf/a.pdf")), 10000);
    QCOMPARE(readAll(path("pdf/a.pdf")), QByteArray("a, edited"));
    watch.terminate();
    QVERIFY(watch.waitForFinished(10000));
    QCOMPARE(watch.exitCode(), 0);
}

void TestBatch::watchTakesACopyWithTheTimeOfOneGone()
{
    // The rule sends *.pdf to another file system, where a move is a copy (its size and time kept) and
    // the removal of the source. A new file with that very size and time (`cp -p`, a download keeping
    // its server's time) is taken all the same; what the undo copies back is left there, and said so.
    TestFiles::SecondFileSystem other(QFile::encodeName(m_dir->path()));
    if (other.path().isEmpty())
        QSKIP(TestFiles::SecondFileSystem::skipReason);
    writeAll(path("config/Varno/app.rules"), "1;*.pdf;" + other.path() + ";F;\r\n");
    put("src.pdf", "report");
    const QString in = path("in/r.pdf");
    const auto copyKeepingTime = [&] {
        QVERIFY(QFile::copy(path("src.pdf"), in + QStringLiteral(".part")));
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(path("src.pdf")).constData(), &st) == 0);
        const timespec times[2] = {st.st_atim, st.st_mtim};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(in + QStringLiteral(".part")).constData(), times, 0) == 0);
        QVERIFY(QFile::rename(in + QStringLiteral(".part"), in));
    };
    QVERIFY(QDir().mkpath(path("in")));
    QProcess watch;
    startWatch(watch);
    const auto movedCount = [&] { return int((m_watchOut += watch.readAllStandardOutput()).count("/in/r.pdf\t")); };
    copyKeepingTime();
    QTRY_COMPARE_WITH_TIMEOUT(movedCount(), 1, 10000);
    QVERIFY(QFile::rename(QFile::decodeName(other.path() + "/r.pdf"), QFile::decodeName(other.path() + "/r-first.pdf")));
    copyKeepingTime();
    QTRY_COMPARE_WITH_TIMEOUT(movedCount(), 2, 10000);
    QVERIFY(QFile::exists(QFile::decodeName(other.path() + "/r.pdf")));
    QVERIFY(!QFile::exists(in));

    // The undo copies the last run's r.pdf back: the watch leaves it, and tells.
    QCOMPARE(varno({QStringLiteral("--undo")}), 0);
    QCOMPARE(readAll(in), QByteArray("report"));
    const QByteArray told = "varno: left \"" + QFile::encodeName(in) + "\" where it is: an undo put it back\n";
    QTRY_VERIFY2_WITH_TIMEOUT((m_watchErr += watch.readAllStandardError()).contains(told), m_watchErr.constData(),
                              10000);
    QVERIFY(QFile::exists(in));
    QCOMPARE(int(m_watchErr.count(told)), 1);
    watch.terminate();
    QVERIFY(watch.waitForFinished(10000));
    QCOMPARE(watch.exitCode(), 0);
    QCOMPARE(movedCount(), 2);
    QVERIFY(QFile::exists(in));
}

void TestBatch::watchWaitsForAFolderBeingWritten()
{
    // A folder arrives and a file in it is written in pieces through one descriptor, with pauses longer
    // than the settle time; the rule sends the folder to another file system, where a move is a copy and
    // the removal of the source. The folder goes only once the file is closed, whole.
    TestFiles::SecondFileSystem other(QFile::encodeName(m_dir->path()));
    if (other.path().isEmpty())
        QSKIP(TestFiles::SecondFileSystem::skipReason);
    writeAll(path("config/Varno/app.rules"), "1;*album;" + other.path() + ";F;\r\n");
    QVERIFY(QDir().mkpath(path("in")));
    QProcess watch;
    startWatch(watch);
    QVERIFY(QDir().mkpath(path("in/album")));
    QFile track(path("in/album/track1.flac"));
    QVERIFY(track.open(QIODevice::WriteOnly));
    TestFiles::FileLooks looks(QFile::encodeName(path("in/album")), "track1.flac");
    QVERIFY(looks.isValid());
    QByteArray written;
    for (int piece = 0; piece < 4; ++piece) {
        const QByteArray data(100000, char('a' + piece));
        QCOMPARE(track.write(data), data.size());
        QVERIFY(track.flush());
        written += data;
        // The writer pauses until the watch has looked at the file twice since this piece (one look
        // may have begun before it), each a settle time after the last: it held the folder all along.
        looks.reset();
        QTRY_VERIFY_WITH_TIMEOUT(looks.count() >= 3, 30000);
        QVERIFY2(QFile::exists(path("in/album/track1.flac")), "taken while still open for writing");
    }
    track.close();
    QVERIFY2(waitForLine(watch, "album").contains("moved\t1\t"), m_watchOut.constData());
    QCOMPARE(readAll(QFile::decodeName(other.path() + "/album/track1.flac")), written);
    QVERIFY(!QFile::exists(path("in/album")));
    watch.terminate();
    QVERIFY(watch.waitForFinished(10000));
}

void TestBatch::watchTellsOfABadSettleTime()
{
    // A settle time in varno.ini that is no time is told of, with the time used instead; --settle wins
    // over it without a word.
    writeAll(path("config/Varno/varno.ini"), "[Watch]\nSettle=2,5\n");
    QVERIFY(QDir().mkpath(path("in")));
    QProcess watch;
    startWatch(watch, {path("in")});
    QVERIFY2(m_watchErr.contains("Settle=2,5") && m_watchErr.contains("still for 2 seconds"), m_watchErr.constData());
    watch.terminate();
    QVERIFY(watch.waitForFinished(10000));
    startWatch(watch, {QStringLiteral("--settle=0.5"), path("in")});
    QVERIFY2(!m_watchErr.contains("Settle=") && m_watchErr.contains("still for 0.5 seconds"), m_watchErr.constData());
    watch.terminate();
    QVERIFY(watch.waitForFinished(10000));
}

void TestBatch::watchMovesWhatArrives()
{
    // A watch takes what settles in its folder, leaves a partial download alone, ends at SIGTERM with
    // status 0, and each batch is a run Undo puts back.
    QVERIFY(QDir().mkpath(path("in")));
    QProcess watch;
    startWatch(watch);
    put("in/a.pdf", "a");
    put("in/b.pdf.part", "still coming");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path("pdf/a.pdf")), 10000);
    watch.terminate();
    QVERIFY(watch.waitForFinished(10000));
    QCOMPARE(watch.exitStatus(), QProcess::NormalExit);
    QCOMPARE(watch.exitCode(), 0);
    const QByteArray out = watch.readAllStandardOutput();
    QVERIFY2(out.startsWith("moved\t1\t*.pdf\t"), out.constData());
    QVERIFY(QFile::exists(path("in/b.pdf.part")));
    QCOMPARE(varno({QStringLiteral("--undo")}), 0);
    QCOMPARE(readAll(path("in/a.pdf")), QByteArray("a"));

    // SIGTERM in the middle of a batch: the item at hand is finished, the rest stays, nothing is lost.
    startWatch(watch);
    for (int i = 0; i < 300; ++i)
        put(qPrintable(QStringLiteral("in/%1.pdf").arg(i)), QByteArray::number(i));
    QTRY_VERIFY_WITH_TIMEOUT(QDir(path("pdf")).entryList(QDir::Files).size() > 0, 10000);
    watch.terminate();
    QVERIFY(watch.waitForFinished(10000));
    QCOMPARE(watch.exitCode(), 0);
    const int moved = int(QDir(path("pdf")).entryList(QDir::Files).size());
    QCOMPARE(moved + QDir(path("in")).entryList({QStringLiteral("*.pdf")}, QDir::Files).size(), 301);
    QCOMPARE(int(watch.readAllStandardOutput().count("moved\t")), moved);
    for (int i = 0; i < 300; ++i) {
        const QString name = QStringLiteral("%1.pdf").arg(i);
        QCOMPARE(readAll(QFile::exists(path("pdf/") + name) ? path("pdf/") + name : path("in/") + name),
                 QByteArray::number(i));
    }

    // Rules that would send files round in circles, and nothing to watch, are refused.
    writeAll(path("config/Varno/app.rules"), "1;*.pdf;" + QFile::encodeName(path("in")) + ";F;\r\n");
    QCOMPARE(varno({QStringLiteral("--watch"), path("in")}), 2);
    QVERIFY2(!m_err.isEmpty(), "no word of the loop");
    QCOMPARE(varno({QStringLiteral("--watch")}), 2);
    QVERIFY2(m_err.contains("no folders to watch"), m_err.constData());
    // The same round with the folders of the rules under "~", as a rules file edited by hand may have them.
    QVERIFY(QDir().mkpath(path("home/A")) && QDir().mkpath(path("home/B")));
    writeAll(path("config/Varno/app.rules"), "1;*/A/*;~/B;F;\r\n2;*/B/*;~/A;F;\r\n");
    QCOMPARE(shell(QStringLiteral("HOME=\"$D/home/\" exec \"$VARNO\" --watch \"$D/home/A\" \"$D/home/B\"")), 2);
    QVERIFY2(m_err.contains("go round"), m_err.constData());
}

void TestBatch::watchLoopThroughHome()
{
    // Rules into "~/B" and "~/A" with A and B watched are refused as the same rules with absolute
    // folders: status 2, the same message. With HOME empty "~" is the password database's home; the
    // folders there need not exist for the check, and are never made.
    const passwd *entry = ::getpwuid(::getuid());
    if (!entry || !entry->pw_dir || entry->pw_dir[0] != '/' || QByteArray(entry->pw_dir) == "/")
        QSKIP("The user has no home folder of its own in the password database");
    const QByteArray sub = "varno-no-such-folder-" + QByteArray::number(QCoreApplication::applicationPid());
    const QByteArray base = QByteArray(entry->pw_dir) + '/' + sub;
    QVERIFY(!QFileInfo::exists(QFile::decodeName(base)));
    const QString watch = QStringLiteral("exec \"$VARNO\" --watch \"%1/A\" \"%1/B\"").arg(QFile::decodeName(base));
    writeAll(path("config/Varno/app.rules"), "1;*/A/*;" + base + "/B;F;\r\n2;*/B/*;" + base + "/A;F;\r\n");
    QCOMPARE(shell(watch), 2);
    const QByteArray absolute = m_err;
    QVERIFY2(absolute.contains("go round"), absolute.constData());
    writeAll(path("config/Varno/app.rules"), "1;*/A/*;~/" + sub + "/B;F;\r\n2;*/B/*;~/" + sub + "/A;F;\r\n");
    QCOMPARE(shell(QStringLiteral("HOME= ") + watch), 2);
    QCOMPARE(m_err, absolute);
    QVERIFY(!QFileInfo::exists(QFile::decodeName(base)));
}

void TestBatch::noHomeFolder()
{
    // Neither HOME nor the password database name a home: a rule into "~/..." fails for its item with a
    // word of why, and nothing goes to a folder under "/"; a watched "~/..." is refused.
    constexpr int stranger = 54321;
    if (::getuid() != 0)
        QSKIP("Running as a user the password database does not know needs root (setpriv)");
    if (::getpwuid(stranger))
        QSKIP("The test's user id is in the password database here");
    put("src/a.pdf", "a");
    writeAll(path("config/Varno/app.rules"), "1;*.pdf;~/varno-pdf;F;\r\n");
    writeAll(path("config/Varno/varno.ini"), "[Watch]\nFolder1=~/varno-in\n");
    QVERIFY(QDir().mkpath(path("data")));
    for (const char *name : {"", "/config", "/config/Varno", "/data", "/src"})
        QVERIFY(::chmod((QFile::encodeName(m_dir->path()) + name).constData(), 0777) == 0);
    const QString asStranger = QStringLiteral("exec env -u HOME setpriv --reuid=%1 --regid=%1 --clear-groups \"$VARNO\" ")
                                   .arg(stranger);
    QCOMPARE(shell(asStranger + QStringLiteral("--batch \"$D/src/a.pdf\"")), 1);
    QVERIFY2(m_out.startsWith("failed\t1\t*.pdf\t~/varno-pdf\t"), m_out.constData());
    QVERIFY2(m_err.contains("\"~/varno-pdf\" is not an absolute folder"), m_err.constData());
    QCOMPARE(readAll(path("src/a.pdf")), QByteArray("a"));
    QVERIFY(!QFileInfo::exists(QStringLiteral("/varno-pdf")));

    QCOMPARE(shell(asStranger + QStringLiteral("--watch")), 1);
    QVERIFY2(m_err.contains("Unable to watch the folder \"~/varno-in\": the home folder is not known"),
             m_err.constData());
}

void TestBatch::watchTellsWhenItIsReady_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QByteArray>("socket"); // NOTIFY_SOCKET; "<d>" the test's folder
    QTest::addColumn<bool>("listening");    // the test binds it and waits for READY=1
    QTest::addColumn<QByteArray>("told");   // the line on stderr; "<d>" the test's folder
    QTest::newRow("one folder, a socket file")
        << QStringList{QStringLiteral("in")} << QByteArray("<d>/notify") << true
        << QByteArray("varno: watching 1 folder: \"<d>/in\"; an item is taken once it has stood still for 0.1 seconds\n");
    QTest::newRow("two folders, an abstract socket")
        << QStringList{QStringLiteral("other"), QStringLiteral("in")}
        << "@varno-test-" + QByteArray::number(::getpid()) << true
        << QByteArray("varno: watching 2 folders: \"<d>/other\", \"<d>/in\"; an item is taken once it has stood still "
                      "for 0.1 seconds\n");
    QTest::newRow("no one listening: said, and the watch goes on")
        << QStringList{QStringLiteral("in")} << QByteArray("<d>/nobody") << false
        << QByteArray("varno: cannot tell systemd that the watch is ready: ");
}

void TestBatch::watchTellsWhenItIsReady()
{
    // Under systemd (Type=notify) the watch sends READY=1 once its watches are in place, as it prints
    // its line: a file dropped right after is taken.
    QFETCH(QStringList, folders);
    QFETCH(QByteArray, socket);
    QFETCH(bool, listening);
    QFETCH(QByteArray, told);
    const QByteArray dir = QFile::encodeName(m_dir->path());
    socket.replace("<d>", dir);
    told.replace("<d>", dir);
    QStringList arguments{QStringLiteral("--watch"), QStringLiteral("--settle=0.1")};
    for (const QString &folder : folders) {
        QVERIFY(QDir().mkpath(path(folder.toUtf8().constData())));
        arguments.append(path(folder.toUtf8().constData()));
    }

    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    QVERIFY(fd >= 0);
    const auto closeSocket = qScopeGuard([fd] { ::close(fd); });
    if (listening) {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        QVERIFY(size_t(socket.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, socket.constData(), size_t(socket.size()));
        if (socket.startsWith('@'))
            address.sun_path[0] = '\0';
        const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(socket.size()) +
                                           (socket.startsWith('@') ? 0 : 1));
        QVERIFY2(::bind(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0, std::strerror(errno));
    }

    QProcess watch;
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("NOTIFY_SOCKET"), QFile::decodeName(socket));
    watch.setProcessEnvironment(env);
    watch.start(QStringLiteral(VARNO_BINARY), arguments);
    QVERIFY(watch.waitForStarted());
    m_watchOut.clear();
    QByteArray err;
    if (listening) {
        QByteArray heard;
        QElapsedTimer waited;
        waited.start();
        while (heard != "READY=1" && waited.elapsed() < 60000 && watch.state() == QProcess::Running) {
            pollfd ready = {fd, POLLIN, 0};
            if (::poll(&ready, 1, 1000) == 1) {
                char datagram[256];
                const ssize_t got = ::recv(fd, datagram, sizeof datagram, 0);
                QVERIFY(got >= 0);
                heard = QByteArray(datagram, got);
            }
        }
        QCOMPARE(heard, QByteArray("READY=1"));
    } else {
        QTRY_VERIFY2_WITH_TIMEOUT((err += watch.readAllStandardError()).contains(told), err.constData(), 60000);
    }
    put("in/a.pdf", "a");
    QVERIFY2(waitForLine(watch, "a.pdf").contains("moved\t1\t*.pdf\t"), m_watchOut.constData());
    QVERIFY(QFile::exists(path("pdf/a.pdf")));
    watch.terminate();
    QVERIFY(watch.waitForFinished(60000));
    QCOMPARE(watch.exitCode(), 0);
    err += watch.readAllStandardError();
    QVERIFY2(err.contains(told), err.constData());
    // The line comes once, and nothing is said to stand in for READY=1 when it was heard.
    QCOMPARE(int(err.count("varno: watching ")), 1);
    if (listening)
        QVERIFY2(!err.contains("cannot tell systemd"), err.constData());
}

void TestBatch::hostileSurroundings_data()
{
    // What the run meets besides its files: how it is started, where it writes.
    QTest::addColumn<QString>("shell");   // the command, "$VARNO" standing for the program
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("moved");      // src/a.pdf moved
    QTest::newRow("standard streams closed") << QStringLiteral("\"$VARNO\" --batch \"$D/src/a.pdf\" \"$D/nope.pdf\" >&- 2>&-")
                                              << 1 << true;
    QTest::newRow("output to a full disk") << QStringLiteral("\"$VARNO\" --batch \"$D/src/a.pdf\" >/dev/full") << 1
                                           << true;
    QTest::newRow("dry run to a full disk")
        << QStringLiteral("\"$VARNO\" --batch --dry-run \"$D/src/a.pdf\" >/dev/full") << 1 << false;
    QTest::newRow("help to a full disk") << QStringLiteral("\"$VARNO\" --help >/dev/full") << 1 << false;
}

void TestBatch::hostileSurroundings()
{
    QFETCH(QString, shell);
    QFETCH(int, exitCode);
    QFETCH(bool, moved);
    put("src/a.pdf", "a");
    QCOMPARE(this->shell(shell), exitCode);
    QCOMPARE(QFile::exists(path("pdf/a.pdf")), moved);
    if (!shell.contains(QLatin1String("2>&-")))
        QVERIFY2(m_err.contains("write error"), "no word of the lost output");
    // Whatever went wrong with the streams, the journal is whole: the move comes back.
    if (moved) {
        QCOMPARE(varno({QStringLiteral("--undo")}), 0);
        QCOMPARE(readAll(path("src/a.pdf")), QByteArray("a"));
    }
}

void TestBatch::movesAndPrints()
{
    put("src/a.pdf", "a");
    put("src/b.txt", "new b");
    put("txt/old.txt", "purged first");
    put("src/two\nlines.pdf", "n");
    QCOMPARE(varno({QStringLiteral("--batch"), path("src/a.pdf"), path("src/b.txt"), path("src/two\nlines.pdf")}), 0);
    const QByteArray d = QFile::encodeName(m_dir->path());
    QCOMPARE(m_out, "moved\t1\t*.pdf\t" + d + "/pdf\t" + d + "/src/a.pdf\t-> " + d + "/pdf/a.pdf\n" +
                        "trashed\t2\t*.txt\t" + d + "/txt\t" + d + "/txt/old.txt\n" + "moved\t2\t*.txt\t" + d +
                        "/txt\t" + d + "/src/b.txt\t-> " + d + "/txt/b.txt\n" + "moved\t1\t*.pdf\t" + d + "/pdf\t" + d +
                        "/src/two\\nlines.pdf\t-> " + d + "/pdf/two\\nlines.pdf\n");
    QCOMPARE(readAll(path("pdf/a.pdf")), QByteArray("a"));
    QCOMPARE(readAll(path("txt/b.txt")), QByteArray("new b"));
    QCOMPARE(readAll(path("pdf/two\nlines.pdf")), QByteArray("n"));
    QCOMPARE(readAll(path("data/Trash/files/old.txt")), QByteArray("purged first"));

    // Anything not moved makes it 1: no rule, a vanished file, a path after "--" that looks like an option.
    // A path that names nothing says so, rule or none.
    put("src/c.zip", "c");
    QCOMPARE(varno({QStringLiteral("--batch"), QStringLiteral("--"), QStringLiteral("--batch"), path("src/c.zip"),
                    path("src/gone.pdf")}),
             1);
    const QList<QByteArray> lines = m_out.split('\n');
    QVERIFY2(lines.value(0).startsWith("missing\t-\t-\t-\t--batch"), m_out.constData());
    QVERIFY2(lines.value(1).startsWith("no-rule"), m_out.constData());
    QVERIFY2(lines.value(2).startsWith("missing\t1\t*.pdf"), m_out.constData());
    QVERIFY2(m_err.contains("No such file"), m_err.constData());
    QVERIFY2(m_err.endsWith("varno: 1 without a rule, 2 not found\n"), m_err.constData());
    QVERIFY(QFile::exists(path("src/c.zip")));
}

void TestBatch::dryRunTouchesNothing()
{
    put("src/a.pdf", "a");
    put("src/b.txt", "b");
    put("txt/old.txt", "stays");
    QCOMPARE(varno({QStringLiteral("--batch"), QStringLiteral("--dry-run"), path("src/a.pdf"), path("src/b.txt")}), 0);
    QVERIFY2(m_out.startsWith("would-move\t1"), m_out.constData());
    QVERIFY2(m_out.contains("would-trash\t2\t*.txt"), m_out.constData());
    QVERIFY(QFile::exists(path("src/a.pdf")) && QFile::exists(path("src/b.txt")));
    QVERIFY(!QFile::exists(path("pdf")));
    QCOMPARE(readAll(path("txt/old.txt")), QByteArray("stays"));
    QVERIFY(!QFile::exists(path("data/Trash")));

    // What the real run would meet shows, and counts.
    put("pdf/a.pdf", "taken");
    QCOMPARE(varno({QStringLiteral("--batch"), QStringLiteral("--dry-run"), path("src/a.pdf"), path("src/gone.pdf")}),
             1);
    QVERIFY2(m_out.startsWith("would-skip\t1"), m_out.constData());
    QVERIFY2(m_out.contains("\nmissing\t1"), m_out.constData());
    QVERIFY2(m_out.startsWith("would-skip\t1\t*.pdf\t" + QFile::encodeName(path("pdf")) + '\t' +
                              QFile::encodeName(path("src/a.pdf")) + "\t\"" + QFile::encodeName(path("pdf/a.pdf")) +
                              "\" already exists\n"),
             m_out.constData());
}

void TestBatch::refusedItems_data()
{
    // A third rule ("<d>" the test's folder) and the path given, relative to it; what the run says why.
    QTest::addColumn<QByteArray>("rule");
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<QByteArray>("says");
    QTest::newRow("the configuration folder") << QByteArray("*/Varno;<d>/moved") << QByteArray("config/Varno")
                                              << QByteArray("it holds Varno's own configuration");
    QTest::newRow("the folder above it") << QByteArray("*/config;<d>/moved") << QByteArray("config")
                                         << QByteArray("it holds Varno's own configuration");
    // A NUL byte read from the rules file: cut short there, the folder would name another that exists.
    QTest::newRow("a NUL byte in the rule's folder") << QByteArray("*.doc;<d>/src\0x", 15) << QByteArray("src/a.doc")
                                                     << QByteArray("not a file name");
}

void TestBatch::refusedItems()
{
    // The dry run forecasts the failure the run meets, and neither moves anything.
    QFETCH(QByteArray, rule);
    QFETCH(QByteArray, item);
    QFETCH(QByteArray, says);
    const QByteArray d = QFile::encodeName(m_dir->path());
    const QByteArray rules = readAll(path("config/Varno/app.rules")) + "3;" + rule.replace("<d>", d) + ";F;\r\n";
    writeAll(path("config/Varno/app.rules"), rules);
    put("src/a.doc", "a");
    const QString given = QFile::decodeName(d + '/' + item);

    QCOMPARE(varno({QStringLiteral("--batch"), QStringLiteral("--dry-run"), given}), 1);
    QVERIFY2(m_out.startsWith("would-fail\t3\t"), m_out.constData());
    QCOMPARE(m_out.count('\n'), 1);
    QCOMPARE(varno({QStringLiteral("--batch"), given}), 1);
    QVERIFY2(m_out.startsWith("failed\t3\t"), m_out.constData());
    QVERIFY2(m_err.contains(says), m_err.constData());
    QVERIFY(QFile::exists(given));
    QVERIFY(!QFile::exists(path("moved")));
    QCOMPARE(readAll(path("config/Varno/app.rules")), rules);
}

void TestBatch::conflicts_data()
{
    QTest::addColumn<QStringList>("option");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("inFolder"); // a.pdf's content there afterwards
    QTest::addColumn<bool>("keptBoth");
    QTest::newRow("default: skip") << QStringList() << 1 << QByteArray("old") << false;
    QTest::newRow("skip") << QStringList{QStringLiteral("--on-conflict=skip")} << 1 << QByteArray("old") << false;
    QTest::newRow("keep both") << QStringList{QStringLiteral("--on-conflict=keep-both")} << 0 << QByteArray("old")
                               << true;
    QTest::newRow("replace") << QStringList{QStringLiteral("--on-conflict=replace")} << 0 << QByteArray("new") << false;
    QTest::newRow("keep both, value apart")
        << QStringList{QStringLiteral("--on-conflict"), QStringLiteral("keep-both")} << 0 << QByteArray("old") << true;
}

void TestBatch::conflicts()
{
    QFETCH(QStringList, option);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, inFolder);
    QFETCH(bool, keptBoth);
    put("src/a.pdf", "new");
    put("pdf/a.pdf", "old");
    QCOMPARE(varno(QStringList{QStringLiteral("--batch")} + option + QStringList{path("src/a.pdf")}), exitCode);
    QCOMPARE(readAll(path("pdf/a.pdf")), inFolder);
    QCOMPARE(QFile::exists(path("pdf/a (2).pdf")), keptBoth);
    QCOMPARE(QFile::exists(path("src/a.pdf")), exitCode != 0);
    if (exitCode != 0)
        QVERIFY2(m_out.startsWith("skipped"), m_out.constData());
}

void TestBatch::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("says");
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0 << QByteArray("--on-conflict");
    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0 << QByteArray("varno 1.0.0.1");
    QTest::newRow("no paths") << QStringList{QStringLiteral("--batch")} << 2 << QByteArray("needs the paths");
    QTest::newRow("dry run alone") << QStringList{QStringLiteral("--dry-run"), QStringLiteral("x")} << 2
                                   << QByteArray("go with --batch");
    QTest::newRow("bad conflict answer") << QStringList{QStringLiteral("--batch"), QStringLiteral("--on-conflict=ask"),
                                                        QStringLiteral("x")}
                                         << 2 << QByteArray("skip, keep-both or replace");
    QTest::newRow("a typo among the batch options")
        << QStringList{QStringLiteral("--batch"), QStringLiteral("--dryrun"), QStringLiteral("x")} << 2
        << QByteArray("unknown option \"--dryrun\"");
    QTest::newRow("-v is a file: a window wanted") << QStringList{QStringLiteral("-v")} << 1 << QByteArray("no display");
    QTest::newRow("--help-all is a file") << QStringList{QStringLiteral("--help-all")} << 1 << QByteArray("no display");
    QTest::newRow("-0 without a list") << QStringList{QStringLiteral("--batch"), QStringLiteral("-0"), QStringLiteral("x")}
                                       << 2 << QByteArray("-0 goes with --from-file");
    QTest::newRow("a list that is not there")
        << QStringList{QStringLiteral("--batch"), QStringLiteral("--from-file=/nonexistent/list")} << 2
        << QByteArray("cannot read");
    QTest::newRow("batch and undo at once")
        << QStringList{QStringLiteral("--batch"), QStringLiteral("--undo"), QStringLiteral("x")} << 2
        << QByteArray("one at a time");
    QTest::newRow("a window wanted, no display")
        << QStringList{QStringLiteral("--batchx")} << 1 << QByteArray("no display");
}

void TestBatch::usage()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, says);
    QCOMPARE(varno(args), exitCode);
    QVERIFY2((m_out + m_err).contains(says), (m_out + m_err).constData());
}

void TestBatch::journalThatCannotBeWritten()
{
    // A run that cannot keep its journal says so and exits 1 (it cannot be undone), and Undo then
    // offers no other run instead.
    put("src/a.pdf", "a");
    put("src/b.pdf", "b");
    QCOMPARE(varno({QStringLiteral("--batch"), path("src/a.pdf")}), 0);
    QVERIFY(QDir(path("config/Varno/history")).removeRecursively());
    put("config/Varno/history", "a file where the history's folder goes");
    QCOMPARE(varno({QStringLiteral("--batch"), path("src/b.pdf")}), 1);
    QVERIFY2(m_err.contains("could not be written down for undo"), m_err.constData());
    QCOMPARE(varno({QStringLiteral("--undo")}), 1);
    QVERIFY2(m_err.contains("there is no run to undo"), m_err.constData());
    QVERIFY(QFile::exists(path("pdf/a.pdf")) && QFile::exists(path("pdf/b.pdf")));
}

void TestBatch::damagedJournal_data()
{
    QTest::addColumn<QByteArray>("journal"); // "<d>" the test's folder
    QTest::addColumn<int>("line");
    QTest::addColumn<bool>("restored"); // the first record's file came back
    QTest::newRow("empty") << QByteArray() << 1 << false;
    QTest::newRow("random bytes") << QByteArray::fromHex("9a0fe3c27d51b8a6004417ee") << 1 << false;
    QTest::newRow("version 9") << QByteArray("varno-journal 9\nM <d>/src/a.pdf <d>/pdf/a.pdf - 32768 1 0 0 0 0\n") << 1
                               << false;
    QTest::newRow("record 2 of 3 damaged")
        << QByteArray("varno-journal 2\nM <d>/src/a.pdf <d>/pdf/a.pdf - 32768 1 0 0 0 0\nM <d>/src/b.pdf\n"
                      "M <d>/src/c.pdf <d>/pdf/c.pdf - 32768 1 0 0 0 0\n")
        << 3 << true;
}

void TestBatch::damagedJournal()
{
    // Undo says where the journal is damaged, puts back what it could read, keeps the file, exits 1;
    // a file that is no journal at all is no run to undo, and is left as it is.
    QFETCH(QByteArray, journal);
    QFETCH(int, line);
    QFETCH(bool, restored);
    put("pdf/a.pdf", "a");
    journal.replace("<d>", QFile::encodeName(m_dir->path()));
    if (restored) {
        // The record must know the file as it is: size and time written in.
        struct stat st;
        QVERIFY(::lstat(QFile::encodeName(path("pdf/a.pdf")).constData(), &st) == 0);
        journal.replace(" 32768 1 0 0 0 0\nM " + QFile::encodeName(path("src/b")),
                        " 32768 1 " + QByteArray::number(qint64(st.st_mtim.tv_sec)) + ' ' +
                            QByteArray::number(qint64(st.st_mtim.tv_nsec)) + " 0 0\nM " +
                            QFile::encodeName(path("src/b")));
    }
    put("config/Varno/lastrun.journal", journal);
    QCOMPARE(varno({QStringLiteral("--undo")}), 1);
    const QByteArray said = line == 1 ? QByteArray("there is no run to undo")
                                      : "the journal is damaged at line " + QByteArray::number(line);
    QVERIFY2(m_err.contains(said), m_err.constData());
    const QStringList kept = QDir(path("config/Varno/history")).entryList({QStringLiteral("*.journal")});
    QCOMPARE(kept.size(), 1);
    QCOMPARE(QFile::exists(path("src/a.pdf")), restored);
    QVERIFY(QFile::exists(path("src/a.pdf")) != QFile::exists(path("pdf/a.pdf")));
    QCOMPARE(readAll(path("config/Varno/history/") + kept[0]), journal); // never rewritten
}

void TestBatch::rulesFileTooLarge()
{
    // A sparse rules file of 8 GB: refused with a word, in no time and no memory, nothing moved.
    put("src/a.pdf", "a");
    QFile rules(path("config/Varno/app.rules"));
    QVERIFY(rules.open(QIODevice::ReadWrite));
    QVERIFY(rules.resize(qint64(8) << 30));
    rules.close();
    QCOMPARE(varno({QStringLiteral("--batch"), path("src/a.pdf")}), 1);
    QVERIFY2(m_err.contains("larger than 16 MiB"), m_err.constData());
    QVERIFY(QFile::exists(path("src/a.pdf")));
}

void TestBatch::rulesFileWithTooManyRules()
{
    // Two million blank lines, small on disk: refused by their count, nothing moved.
    put("src/a.pdf", "a");
    writeAll(path("config/Varno/app.rules"), "1;*.pdf;" + QFile::encodeName(path("pdf")) + ";F;\r\n" + QByteArray(2000000, '\n'));
    QCOMPARE(varno({QStringLiteral("--batch"), path("src/a.pdf")}), 1);
    QVERIFY2(m_err.contains("more than 100000 rules"), m_err.constData());
    QVERIFY(QFile::exists(path("src/a.pdf")));
}

void TestBatch::rulesFileNotes_data()
{
    QTest::addColumn<bool>("fileThere");
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<QByteArray>("told");    // on stderr, once; empty: no note at all
    QTest::addColumn<bool>("moved");
    QTest::newRow("plain rules") << true << QByteArray("1;*.pdf;<pdf>;F;\r\n") << QByteArray() << true;
    QTest::newRow("no rules file") << false << QByteArray()
                                   << QByteArray("varno: there is no rules file \"<config>/app.rules\", so no path has a "
                                                 "rule. Make rules in the window (start varno, press R)")
                                   << false;
    QTest::newRow("line without a mask") << true << QByteArray("1;*.pdf;<pdf>;F;\r\n\r\n")
                                         << QByteArray("varno: app.rules, line 2 is ignored: it has no mask\n") << true;
    QTest::newRow("field that is no option")
        << true << QByteArray("1;*.pdf;<pdf>;F;pdfs only;\r\n")
        << QByteArray("varno: app.rules, line 1: \"pdfs only\" is ignored: an option is written KEY OP VALUE") << true;
}

void TestBatch::rulesFileNotes()
{
    QFETCH(bool, fileThere);
    QFETCH(QByteArray, rules);
    QFETCH(QByteArray, told);
    QFETCH(bool, moved);
    const QString rulesFile = path("config/Varno/app.rules");
    if (fileThere)
        writeAll(rulesFile, QByteArray(rules).replace("<pdf>", QFile::encodeName(path("pdf"))));
    else
        QVERIFY(QFile::remove(rulesFile));
    put("src/a.pdf", "a");
    const int status = varno({QStringLiteral("--batch"), path("src/a.pdf")});
    QCOMPARE(status, moved ? 0 : 1);
    QCOMPARE(QFile::exists(path("pdf/a.pdf")), moved);
    QCOMPARE(QFile::exists(path("src/a.pdf")), !moved);
    told.replace("<config>", QFile::encodeName(path("config/Varno")));
    if (told.isEmpty()) {
        QVERIFY2(!m_err.contains("rules file") && !m_err.contains("ignored"), m_err.constData());
    } else {
        QCOMPARE(m_err.count(told), 1);
        // Before the run's own lines, so that it is read first.
        QVERIFY2(m_err.startsWith(told), m_err.constData());
    }
}

void TestBatch::journalOutlivesAKilledRun()
{
    // a.pdf moves, then the run dies in the middle of copying big.iso to another file system: the
    // journal holds a.pdf's move, which an undo puts back; big.iso is whole where it was.
    TestFiles::SecondFileSystem other(QFile::encodeName(m_dir->path()), "size=300m");
    if (other.path().isEmpty())
        QSKIP(TestFiles::SecondFileSystem::skipReason);
    writeAll(path("config/Varno/app.rules"),
             "1;*.pdf;" + QFile::encodeName(path("pdf")) + ";F;\r\n2;*.iso;" + other.path() + ";F;\r\n");
    put("src/a.pdf", "a");
    const QByteArray big(200 << 20, 'i');
    put("src/big.iso", big);

    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(QStringLiteral(VARNO_BINARY), {QStringLiteral("--batch"), path("src/a.pdf"), path("src/big.iso")});
    QVERIFY(process.waitForStarted());
    // Killed as soon as the copy's temporary file shows.
    QElapsedTimer waited;
    waited.start();
    while (TestFiles::namesIn(other.path()).isEmpty() && process.state() != QProcess::NotRunning &&
           waited.elapsed() < 30000)
        QThread::usleep(500);
    process.kill();
    QVERIFY(process.waitForFinished());
    if (process.exitStatus() == QProcess::NormalExit)
        QSKIP("The copy was over before the run could be killed");

    QCOMPARE(readAll(path("src/big.iso")).size(), big.size());
    QVERIFY(!QFile::exists(path("src/a.pdf")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path("config")));
    const QList<JournalRecord> records = readJournal(runJournalPath(newestUndoableRun()));
    QVERIFY(!records.isEmpty());
    QCOMPARE(records[0].origin, QFile::encodeName(path("src/a.pdf")));
    // The undo puts a.pdf back; big.iso, whose copy never got into place, stays whole where it is.
    QCOMPARE(varno({QStringLiteral("--undo")}), 0);
    QCOMPARE(readAll(path("src/a.pdf")), QByteArray("a"));
    QCOMPARE(readAll(path("src/big.iso")).size(), big.size());
}

void TestBatch::printableFields_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("printed");
    QTest::newRow("plain UTF-8") << QByteArray("r\xc3\xa9sum\xc3\xa9.pdf") << QByteArray("r\xc3\xa9sum\xc3\xa9.pdf");
    QTest::newRow("beyond the basic plane") << QByteArray("\xf0\x9f\x93\x84.pdf") << QByteArray("\xf0\x9f\x93\x84.pdf");
    QTest::newRow("not UTF-8") << QByteArray("a\xc4"
                                             "b\xff")
                               << QByteArray("a\\xc4b\\xff");
    QTest::newRow("controls") << QByteArray("a\tb\nc\x1b[0m") << QByteArray("a\\tb\\nc\\x1b[0m");
    QTest::newRow("C1 controls") << QByteArray("a\xc2\x9b\xc2\x85") << QByteArray("a\\u009b\\u0085");
    QTest::newRow("backslash") << QByteArray("a\\b") << QByteArray("a\\\\b");
    // Sequences that look like UTF-8 but are not, and controls after plain UTF-8: each escaped, the rest
    // of the field as it stands.
    QTest::newRow("overlong") << QByteArray("\xc3\xa9\xc0\xaf\xe0\x80\xaf") << QByteArray("\xc3\xa9\\xc0\\xaf\\xe0\\x80\\xaf");
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80.txt") << QByteArray("\\xed\\xa0\\x80.txt");
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << QByteArray("\\xf4\\x90\\x80\\x80");
    QTest::newRow("cut short at the end") << QByteArray("\xd0\xa4\xe2\x82") << QByteArray("\xd0\xa4\\xe2\\x82");
    QTest::newRow("C1 control after UTF-8") << QByteArray("\xd0\xa4\xc2\x9f") << QByteArray("\xd0\xa4\\u009f");
    QTest::newRow("DEL after UTF-8") << QByteArray("\xc3\xa9\x7f") << QByteArray("\xc3\xa9\\x7f");
    QTest::newRow("first character beyond C1") << QByteArray("\xc2\xa0\xc2\xa9") << QByteArray("\xc2\xa0\xc2\xa9");
    // Long fields are looked at eight bytes at a time: what needs escaping is found at every place.
    const QList<std::pair<QByteArray, QByteArray>> marks = {
        {"\t", "\\t"}, {"\\", "\\\\"}, {"\x7f", "\\x7f"}, {"\xff", "\\xff"}, {"\xc2\x85", "\\u0085"},
        {"\xc3\xa9", "\xc3\xa9"}, {"\x1f", "\\x1f"}, {" ", " "}, {"~", "~"}};
    for (const auto &[mark, printed] : marks) {
        for (int at = 0; at < 17; ++at) {
            const QByteArray head(at, 'a'), tail(23 - at, 'z');
            QTest::addRow("long, %s at %d", mark.toHex().constData(), at) << head + mark + tail << head + printed + tail;
        }
    }
}

void TestBatch::printableFields()
{
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, printed);
    QCOMPARE(printable(field), printed);
}

void TestBatch::relativePathsUndoneFromElsewhere()
{
    // Paths given relative to the folder the program started in: the journal holds them absolute, so an
    // undo started anywhere puts the file back where it was.
    put("src/a.pdf", "a");
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(m_dir->path());
    process.start(QStringLiteral(VARNO_BINARY), {QStringLiteral("--batch"), QStringLiteral("src/a.pdf")});
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitCode(), 0);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path("config")));
    const QList<JournalRecord> records = readJournal(runJournalPath(newestUndoableRun()));
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0].origin, QFile::encodeName(path("src/a.pdf")));
    QVERIFY(undoRecord(records[0], nullptr).ok); // this process's folder is not the test folder
    QCOMPARE(readAll(path("src/a.pdf")), QByteArray("a"));
}

namespace {

// Makes the files of a row: "src/a.jpg" (one byte), "src/big.log=2048" (bytes), "src/a.jpg@2015-06-15"
// (its modification time, at noon local time).
void makeFiles(const QString &root, const QStringList &files)
{
    for (const QString &file : files) {
        QString name = file;
        QDateTime date(QDate(2015, 6, 15), QTime(12, 0));
        if (const qsizetype at = name.indexOf(QLatin1Char('@')); at >= 0) {
            date = QDateTime(QDate::fromString(name.mid(at + 1), Qt::ISODate), QTime(12, 0));
            name.truncate(at);
        }
        int size = 1;
        if (const qsizetype eq = name.indexOf(QLatin1Char('=')); eq >= 0) {
            size = name.mid(eq + 1).toInt();
            name.truncate(eq);
        }
        const QString path = root + QLatin1Char('/') + name;
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        writeAll(path, QByteArray(size, 'x'));
        const timespec times[2] = {{date.toSecsSinceEpoch(), 0}, {date.toSecsSinceEpoch(), 0}};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
    }
}

} // namespace

void TestBatch::ruleOptions_data()
{
    // Rules after the two of init() ("<d>" the test's folder); the files (see makeFiles; those under src/
    // are given, in order); the lines printed; the exit status; a word on stderr; a folder never made.
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("dryRun");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("says");
    QTest::addColumn<QString>("notMade");

    const QByteArray byDate = "3;*.jpg;<d>/pics/{year}/{ext};F;\r\n";
    QTest::newRow("the folder resolved for each file")
        << byDate << QStringList{QStringLiteral("src/a.JPG"), QStringLiteral("src/b.jpg@2020-01-10")} << false
        << QByteArray("moved\t3\t*.jpg\t<d>/pics/2015/jpg\t<d>/src/a.JPG\t-> <d>/pics/2015/jpg/a.JPG\n"
                      "moved\t3\t*.jpg\t<d>/pics/2020/jpg\t<d>/src/b.jpg\t-> <d>/pics/2020/jpg/b.jpg\n")
        << 0 << QByteArray("2 moved") << QString();
    QTest::newRow("a dry run shows the folder it would make")
        << byDate << QStringList{QStringLiteral("src/a.JPG")} << true
        << QByteArray("would-move\t3\t*.jpg\t<d>/pics/2015/jpg\t<d>/src/a.JPG\n") << 0
        << QByteArray("(a dry run") << QStringLiteral("pics");
    QTest::newRow("a dry run shows the new name a rule gives")
        << QByteArray("3;*.jpg;<d>/pics;F;name={year}-{name}.{ext};\r\n") << QStringList{QStringLiteral("src/a.JPG")}
        << true << QByteArray("would-move\t3\t*.jpg\t<d>/pics\t<d>/src/a.JPG\t-> <d>/pics/2015-a.jpg\n") << 0
        << QByteArray("(a dry run") << QStringLiteral("pics");
    QTest::newRow("a purge of the resolved folder")
        << QByteArray("3;*.jpg;<d>/pics/{year};T;\r\n")
        << QStringList{QStringLiteral("pics/2015/old.jpg"), QStringLiteral("src/a.jpg")} << false
        << QByteArray("trashed\t3\t*.jpg\t<d>/pics/2015\t<d>/pics/2015/old.jpg\n"
                      "moved\t3\t*.jpg\t<d>/pics/2015\t<d>/src/a.jpg\t-> <d>/pics/2015/a.jpg\n")
        << 0 << QByteArray("1 moved") << QString();
    QTest::newRow("braces written double are one brace")
        << QByteArray("3;*.jpg;<d>/{{x}};F;\r\n") << QStringList{QStringLiteral("src/a.jpg")} << false
        << QByteArray("moved\t3\t*.jpg\t<d>/{x}\t<d>/src/a.jpg\t-> <d>/{x}/a.jpg\n") << 0 << QByteArray()
        << QStringLiteral("{{x}}");
    QTest::newRow("conditions choose the rule")
        << QByteArray("3;*.log;<d>/big;F;size>1K;\r\n4;*.log;<d>/small;F;\r\n")
        << QStringList{QStringLiteral("src/big.log=2048"), QStringLiteral("src/small.log=10")} << false
        << QByteArray("moved\t3\t*.log\t<d>/big\t<d>/src/big.log\t-> <d>/big/big.log\n"
                      "moved\t4\t*.log\t<d>/small\t<d>/src/small.log\t-> <d>/small/small.log\n")
        << 0 << QByteArray("2 moved") << QString();
    QTest::newRow("an age the file has not reached")
        << QByteArray("3;*.log;<d>/old;F;age<1d;\r\n") << QStringList{QStringLiteral("src/a.log")} << false
        << QByteArray("no-rule\t-\t-\t-\t<d>/src/a.log\n") << 1 << QByteArray("1 without a rule")
        << QStringLiteral("old");
    // Rule 1 takes the PDF before the invalid rule is reached; what reaches it fails, and no folder is
    // made with the placeholder in its name.
    QTest::newRow("an invalid placeholder")
        << QByteArray("3;*.jpg;<d>/pics/{yaer};F;\r\n")
        << QStringList{QStringLiteral("src/a.pdf"), QStringLiteral("src/a.jpg")} << false
        << QByteArray("moved\t1\t*.pdf\t<d>/pdf\t<d>/src/a.pdf\t-> <d>/pdf/a.pdf\n"
                      "failed\t-\t-\t-\t<d>/src/a.jpg\n")
        << 1 << QByteArray("{yaer}") << QStringLiteral("pics");
    // A broken rule is no forecast: the dry run fails the item as the run would, as for an invalid mask.
    QTest::newRow("an invalid option, in a dry run")
        << QByteArray("3;*.jpg;<d>/pics;F;size>lots;\r\n") << QStringList{QStringLiteral("src/a.jpg")} << true
        << QByteArray("failed\t-\t-\t-\t<d>/src/a.jpg\n") << 1 << QByteArray("size>lots")
        << QStringLiteral("pics");
}

void TestBatch::ruleOptions()
{
    QFETCH(QByteArray, rules);
    QFETCH(QStringList, files);
    QFETCH(bool, dryRun);
    QFETCH(QByteArray, out);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, says);
    QFETCH(QString, notMade);
    const QByteArray d = QFile::encodeName(m_dir->path());
    writeAll(path("config/Varno/app.rules"), readAll(path("config/Varno/app.rules")) + rules.replace("<d>", d));
    makeFiles(m_dir->path(), files);
    QStringList args{QStringLiteral("--batch")};
    if (dryRun)
        args.append(QStringLiteral("--dry-run"));
    args.append(QStringLiteral("--"));
    for (const QString &file : files) {
        if (file.startsWith(QLatin1String("src/")))
            args.append(path(file.section(QLatin1Char('='), 0, 0).section(QLatin1Char('@'), 0, 0).toUtf8().constData()));
    }
    QCOMPARE(varno(args), exitCode);
    QCOMPARE(m_out, out.replace("<d>", d));
    QVERIFY2(m_err.contains(says), m_err.constData());
    if (!notMade.isEmpty())
        QVERIFY2(!QFileInfo::exists(path(notMade.toUtf8().constData())), qPrintable(notMade));
}

void TestBatch::copyAndTrashActions()
{
    // A copy leaves its source and says where the copy is; a trash rule needs no folder and says where
    // in the trash the item lies; an identical file in the folder is skipped with the reason. Copied and
    // trashed items count as done.
    const QByteArray d = QFile::encodeName(m_dir->path());
    writeAll(path("config/Varno/app.rules"),
             readAll(path("config/Varno/app.rules")) + "3;*.doc;" + d + "/copies;F;action=copy;\r\n4;*.tmp;;F;action=trash;\r\n"
             "5;*.md;" + d + "/notes;F;identical=skip;\r\n");
    put("src/a.doc", "a");
    put("src/x.tmp", "x");
    put("src/n.md", "same");
    put("notes/n.md", "same");
    QCOMPARE(varno({QStringLiteral("--batch"), QStringLiteral("--dry-run"), path("src/a.doc"), path("src/x.tmp")}), 0);
    QCOMPARE(m_out, "would-copy\t3\t*.doc\t" + d + "/copies\t" + d + "/src/a.doc\n" + "would-trash\t4\t*.tmp\t\t" + d +
                        "/src/x.tmp\n");
    QCOMPARE(varno({QStringLiteral("--batch"), path("src/a.doc"), path("src/x.tmp")}), 0);
    QCOMPARE(m_out, "copied\t3\t*.doc\t" + d + "/copies\t" + d + "/src/a.doc\t-> " + d + "/copies/a.doc\n" +
                        "trashed\t4\t*.tmp\t\t" + d + "/src/x.tmp\t-> " + d + "/data/Trash/files/x.tmp\n");
    QVERIFY2(m_err.endsWith("varno: 1 copied, 1 to the trash\n"), m_err.constData());
    QCOMPARE(readAll(path("src/a.doc")), QByteArray("a"));
    QCOMPARE(readAll(path("copies/a.doc")), QByteArray("a"));
    QCOMPARE(readAll(path("data/Trash/files/x.tmp")), QByteArray("x"));
    // Undo takes the copy away (its original never left) and brings the trashed file back.
    QCOMPARE(varno({QStringLiteral("--undo"), QStringLiteral("--dry-run")}), 0);
    QCOMPARE(m_out, "would-restore\t" + d + "/data/Trash/files/x.tmp\t-> " + d + "/src/x.tmp\n" + "would-remove\t" + d +
                        "/copies/a.doc\n");
    QCOMPARE(varno({QStringLiteral("--undo")}), 0);
    QCOMPARE(m_out, "restored\t" + d + "/data/Trash/files/x.tmp\t-> " + d + "/src/x.tmp\n" + "removed\t" + d +
                        "/copies/a.doc\n");
    QVERIFY(!QFileInfo::exists(path("copies")));
    QCOMPARE(readAll(path("src/x.tmp")), QByteArray("x"));
    QCOMPARE(readAll(path("src/a.doc")), QByteArray("a"));
    QCOMPARE(varno({QStringLiteral("--batch"), path("src/n.md")}), 1);
    QCOMPARE(m_out, "skipped\t5\t*.md\t" + d + "/notes\t" + d + "/src/n.md\tan identical file is already in the folder\n");
    QCOMPARE(readAll(path("src/n.md")), QByteArray("same"));
}

void TestBatch::watchTakesAFileOnceOldEnough()
{
    // A file a rule's mask takes but that is younger than its age> is kept, and moved the moment it is
    // old enough (a few seconds from now here); a file no rule waits for goes at once, and one far from
    // its age stays.
    writeAll(path("config/Varno/app.rules"), readAll(path("config/Varno/app.rules")) + "3;*.log;" +
                                                 QFile::encodeName(path("old")) + ";F;age>1m;\r\n");
    QVERIFY(QDir().mkpath(path("in")));
    QProcess watch;
    startWatch(watch);
    put("elsewhere/soon.log", "soon");
    const qint64 mtime = QDateTime::currentSecsSinceEpoch() - 55;
    const timespec times[2] = {{mtime, 0}, {mtime, 0}};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path("elsewhere/soon.log")).constData(), times, 0) == 0);
    QVERIFY(QFile::rename(path("elsewhere/soon.log"), path("in/soon.log")));
    put("in/young.log", "young");
    put("in/a.pdf", "a");
    // The PDF settles with the logs and goes at once; a log that is still too young is left meanwhile.
    QVERIFY2(waitForLine(watch, "a.pdf").contains("moved\t1\t*.pdf\t"), m_watchOut.constData());
    if (QDateTime::currentSecsSinceEpoch() < mtime + 60)
        QVERIFY2(!m_watchOut.contains("soon.log"), m_watchOut.constData());
    QVERIFY2(waitForLine(watch, "soon.log").contains("moved\t3\t*.log\t" + QFile::encodeName(path("old")) + '\t' +
                                                     QFile::encodeName(path("in/soon.log"))),
             m_watchOut.constData());
    QVERIFY(QDateTime::currentSecsSinceEpoch() > mtime + 60);
    QCOMPARE(readAll(path("old/soon.log")), QByteArray("soon"));
    watch.terminate();
    QVERIFY(watch.waitForFinished(10000));
    QCOMPARE(watch.exitCode(), 0);
    m_watchOut += watch.readAllStandardOutput();
    QVERIFY2(!m_watchOut.contains("young.log"), m_watchOut.constData());
    QVERIFY(QFile::exists(path("in/young.log")));
}

void TestBatch::watchWaitsByRulesReadAnew()
{
    // Rules that come to wait for an age while the watch runs: what settles right after the change
    // waits by them (not by the rules the watcher looked with), and goes once its time is set old.
    QVERIFY(QDir().mkpath(path("in")));
    QProcess watch;
    startWatch(watch);
    writeAll(path("config/Varno/app.rules"), readAll(path("config/Varno/app.rules")) + "3;*.log;" +
                                                 QFile::encodeName(path("old")) + ";F;age>1h;\r\n");
    put("in/young.log", "young");
    put("in/a.pdf", "a");
    QVERIFY2(waitForLine(watch, "a.pdf").contains("moved\t1\t*.pdf\t"), m_watchOut.constData());
    QVERIFY2(!m_watchOut.contains("young.log"), m_watchOut.constData());
    const qint64 old = QDateTime::currentSecsSinceEpoch() - 7200;
    const timespec times[2] = {{old, 0}, {old, 0}};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path("in/young.log")).constData(), times, 0) == 0);
    QVERIFY2(waitForLine(watch, "young.log").contains("moved\t3\t*.log\t"), m_watchOut.constData());
    QCOMPARE(readAll(path("old/young.log")), QByteArray("young"));
    watch.terminate();
    QVERIFY(watch.waitForFinished(10000));
    QCOMPARE(watch.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestBatch)
#include "tst_batch.moc"
