// The freedesktop.org trash: where items land, what their .trashinfo says, that trash-cli reads them back,
// and that nothing is moved or replaced when the trash cannot take an item or give it back.

#include "core/textbytes.h"
#include "core/run/trash.h"

#include "testfiles.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Puts one slash between the two parts and normalises nothing, so `dir` must come without a
// trailing slash. `name` may hold further slashes, as in joined(homeTrash(), "files/x").
QByteArray joined(const QByteArray &dir, const QByteArray &name)
{
    return dir + '/' + name;
}

// Asks about the entry itself and does not follow a link, so a dangling link counts as existing.
// Any failure of lstat(), not only a missing entry, reads as false.
bool exists(const QByteArray &path)
{
    struct stat st = {};
    return ::lstat(path.constData(), &st) == 0;
}

// Gives the permission bits together with the set-id and sticky bits. A missing entry gives 0, so
// a comparison with 0700 fails for it as well.
mode_t modeOf(const QByteArray &path)
{
    struct stat st = {};
    return ::lstat(path.constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Creates the file or empties the one already there, following a link at `path`. A short write
// counts as a failure.
bool writeFile(const QByteArray &path, const QByteArray &data)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, data.constData(), size_t(data.size())) == data.size();
    // close() stands first in the condition so that the descriptor is closed even when the write
    // failed.
    return ::close(fd) == 0 && ok;
}

QByteArray readFile(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY);
    // The marker keeps a file that cannot be opened apart from an empty one, and a failed
    // comparison then prints it as the actual value.
    if (fd < 0)
        return "<unreadable>";
    QByteArray data;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        data.append(buffer, got);
    ::close(fd);
    return data;
}

// Returns the text stored in the link, whether or not it leads anywhere. Anything that is not a
// link gives an empty array, which never equals the targets the tests use.
QByteArray linkTarget(const QByteArray &path)
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(path.constData(), buffer, sizeof buffer);
    // readlink() does not end the text with a null byte, so the length has to be passed along.
    return length < 0 ? QByteArray() : QByteArray(buffer, length);
}

// Removes a folder with everything in it, whatever bytes the names hold (QDir cannot remove a name that
// is not UTF-8).
void removeTree(const QByteArray &path)
{
    // FTW_DEPTH hands over the contents of a folder before the folder, which remove() needs
    // because it only takes empty folders. FTW_PHYS keeps the walk from following links out of the
    // tree, and FTW_MOUNT keeps it from emptying another file system that is still mounted inside.
    // The callback returns 0 because any other value would end the walk.
    auto removeOne = [](const char *entry, const struct stat *, int, FTW *) {
        ::remove(entry); // go on past anything that cannot be removed
        return 0;
    };
    ::nftw(path.constData(), removeOne, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

// The raw value of a key in a .trashinfo.
QByteArray infoValue(const QByteArray &infoPath, const QByteArray &key)
{
    // Takes the first line that starts with the key, without looking at which group it is in, and
    // leaves the percent-encoding as it is. A file that cannot be opened also ends in "<missing>",
    // since the marker from readFile() holds no such line.
    for (const QByteArray &line : readFile(infoPath).split('\n')) {
        if (line.startsWith(key + '='))
            return line.mid(key.size() + 1);
    }
    return "<missing>";
}

// What a finished command left behind. The exit code stays -1 when the command did not start, ran
// out of time or crashed, so a check for 0 covers those cases too.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a trash-cli command with this process's environment (so the same $XDG_DATA_HOME) and `input` as
// its whole standard input.
Run runTool(const QString &program, const QStringList &arguments, const QByteArray &input = {},
            const QByteArray &workingDir = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Makes Python use UTF-8 for file names and output whatever the locale is; otherwise the
    // "UTF-8" row could fail on a machine with a plain C locale.
    env.insert(QStringLiteral("PYTHONUTF8"), QStringLiteral("1"));
    // Keeps Python from leaving .pyc files next to the modules it imports.
    env.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
    process.setProcessEnvironment(env);
    if (!workingDir.isEmpty())
        process.setWorkingDirectory(bytesToText(workingDir));
    process.start(program, arguments);
    Run run;
    if (!process.waitForStarted(30000))
        return run;
    process.write(input);
    // Without the end of input a tool that reads on after its answer would wait until the timeout.
    // What was written before is still delivered.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        // The second wait lets the killed process end before its QProcess is destroyed. The output
        // is dropped, and the caller sees exit code -1.
        process.kill();
        process.waitForFinished();
        return run;
    }
    // exitCode() means something only after a normal exit, so a crash is turned into -1 here.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// trash-list. It reads the trash of every mounted file system, and the tests running beside this one
// mount and unmount file systems and empty trash folders on them while it reads, which can make it fail
// on a trash that is not ours (it stops with an error for a folder gone under it). Such a run is run
// again; a failure that stays is this test's.
Run listTrash()
{
    Run run;
    // Stops at the first run that succeeds. After five failures the last run is returned as it is,
    // so the caller can show its error output.
    for (int attempt = 0; attempt < 5; ++attempt) {
        run = runTool(QStringLiteral("trash-list"), {});
        if (run.exitCode == 0)
            break;
    }
    return run;
}

bool haveTrashCli()
{
    return !QStandardPaths::findExecutable(QStringLiteral("trash-list")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("trash-restore")).isEmpty();
}

// A macro and not a function, because QSKIP returns from the function it is written in and that
// has to be the test itself. Checks placed before it have already run and still count; only what
// follows is skipped. The do/while makes it a single statement that takes a semicolon.
#define SKIP_WITHOUT_TRASH_CLI()                                                                                       \
    do {                                                                                                               \
        if (!haveTrashCli())                                                                                           \
            QSKIP("trash-cli (trash-list, trash-restore) is not installed: install the trash-cli package to check "    \
                  "that other desktop tools read this trash");                                                         \
    } while (false)

// trash-list's line for an item: its deletion date, a space and its original path.
QByteArray listLine(const QByteArray &infoPath, const QByteArray &original)
{
    // For DeletionDate=2024-01-01T00:00:00 and /w/f this gives "2024-01-01 00:00:00 /w/f" and a
    // newline. `original` must be the absolute path, also where Path= is relative. The newline at
    // the end keeps dup.txt from matching a line for dup.txt.2. Callers search the whole output
    // for it, so a name that itself contains a newline works too.
    return infoValue(infoPath, "DeletionDate").replace('T', ' ') + ' ' + original + '\n';
}

// Rows of names a file may have. trash-cli 0.17 decodes Path= as UTF-8 and so cannot give back a name that
// is not UTF-8; those rows are for this program's own restore only.
void addNameRows(bool withNonUtf8)
{
    // Must be called from a _data function, since the column and rows go into the table of the
    // test being set up.
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("plain") << QByteArray("report.pdf");
    QTest::newRow("spaces") << QByteArray("  my report  .pdf");
    QTest::newRow("leading dash") << QByteArray("-rf");
    // Written raw into Path= this name would end the line early, so the newline has to be encoded.
    QTest::newRow("newline") << QByteArray("two\nlines");
    // The percent sign must itself be encoded: "50% off" has to become "50%25%20off", or decoding
    // would not give the name back.
    QTest::newRow("percent, hash, plus") << QByteArray("50% off #1+2 & more?.txt");
    // Holds letters of two and three bytes, which are encoded byte by byte: C3 A9 becomes %C3%A9.
    QTest::newRow("UTF-8") << QByteArray("r\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC.doc");
    // E9 followed by a space is a broken UTF-8 sequence, and FF and FE occur in no UTF-8 text at
    // all. Such a name survives only if it is handled as bytes from end to end.
    if (withNonUtf8)
        QTest::newRow("not UTF-8") << QByteArray("caf\xE9 \xFF\xFE.txt");
}

} // namespace

// Qt Test calls init() before and cleanup() after each data row, so every row gets a fresh root
// folder with its own home, data home and work folder. The code under test runs in this process
// and finds its trash through the environment variables set there; the trash-cli commands inherit
// the same values.
class TestTrash : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void roundTrip_data();
    void roundTrip();
    void trashCliSeesIt_data();
    void trashCliSeesIt();
    void missingDataHome();
    void dataHomeFallback_data();
    void dataHomeFallback();
    void sameNameTwice();
    void takenNames_data();
    void takenNames();
    void longName_data();
    void longName();
    void symlink_data();
    void symlink();
    void folder_data();
    void folder();
    void refuses_data();
    void refuses();
    void infoWriteFails();
    void failedMoveLeavesNoInfo();

    void restoreRefusesToReplace_data();
    void restoreRefusesToReplace();
    void restoreWhenFolderGone();
    void restoreDamagedEntry_data();
    void restoreDamagedEntry();

    void topDirTrash_data();
    void topDirTrash();
    void unusableTopDirTrash_data();
    void unusableTopDirTrash();
    void mountPointItself();

private:
    // Follows m_data and not the environment, so it is of no use in a test that changes
    // $XDG_DATA_HOME. The folder itself appears only once something is trashed or a test creates
    // it.
    QByteArray homeTrash() const { return joined(m_data, "Trash"); }
    QByteArray work(const QByteArray &name) const { return joined(m_work, name); }
    // Mount helpers, unmounted again in cleanup(); false (and why) where mounting is not allowed.
    bool mountTmpfs(const QByteArray &where, QString *why);
    bool bindMount(const QByteArray &from, const QByteArray &where, QString *why);

    std::unique_ptr<QTemporaryDir> m_tmp;
    QByteArray m_root; // this test's own folder
    QByteArray m_home; // $HOME
    QByteArray m_data; // $XDG_DATA_HOME, which does not exist until something is trashed
    QByteArray m_work; // where the items to trash are made
    // Mount points in the order they were mounted; only successful mounts are entered. cleanup()
    // takes them from the end.
    QByteArrayList m_mounts;
    // Several tests change into the work folder, which cleanup() deletes, so the process has to be
    // brought back here first.
    QString m_savedCwd;
};

void TestTrash::initTestCase()
{
    // In TZ the sign is reversed: -5:30 means east of Greenwich, so 12:00 UTC reads as 17:30 local
    // time.
    m_savedCwd = QDir::currentPath();
    // Far from UTC, so a deletion date in UTC instead of local time shows.
    qputenv("TZ", "VRN-5:30");
    ::tzset();
}

void TestTrash::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    m_root = textToBytes(m_tmp->path());
    m_home = joined(m_root, "home");
    // Only the path is set; the folder is deliberately not created. Several tests later use its
    // absence as proof that the home trash was not touched.
    m_data = joined(m_root, "data");
    // The space in the name means that each Path= for an item in here needs encoding, even when
    // the item's own name is plain.
    m_work = joined(m_root, "work dir");
    QCOMPARE(::mkdir(m_home.constData(), 0700), 0);
    QCOMPARE(::mkdir(m_work.constData(), 0755), 0);
    // Both variables are set anew for each row, which also undoes what dataHomeFallback() did to
    // $XDG_DATA_HOME.
    qputenv("HOME", m_home);
    qputenv("XDG_DATA_HOME", m_data);
}

void TestTrash::cleanup()
{
    // The order matters from here on: leave the folder, unmount, then delete. A file that still
    // has a mount on it cannot be removed.
    QDir::setCurrent(m_savedCwd);
    while (!m_mounts.isEmpty()) {
        const QByteArray where = m_mounts.takeLast();
        // MNT_DETACH takes the mount out of the tree even if something still has it open. A
        // failure is only reported, so the remaining mounts are still dealt with.
        if (::umount2(where.constData(), MNT_DETACH) != 0)
            qWarning("cannot unmount %s: %s", where.constData(), std::strerror(errno));
    }
    if (m_tmp)
        removeTree(m_root);
    // Comes after removeTree(), which copes with the names that QTemporaryDir's own removal would
    // leave behind.
    m_tmp.reset();
}

bool TestTrash::mountTmpfs(const QByteArray &where, QString *why)
{
    // A folder that is already there is fine as a mount point; any other failure is passed back
    // through `why`.
    if (::mkdir(where.constData(), 0755) != 0 && errno != EEXIST) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (::mount("tmpfs", where.constData(), "tmpfs", 0, "size=4m,mode=0755") != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Recorded only after mount() succeeded, so that cleanup() does not try to unmount something
    // that was never mounted.
    m_mounts.append(where);
    return true;
}

// Both paths must exist already and be of the same kind: a file can only be mounted over a file.
// Unlike mountTmpfs() this creates nothing.
bool TestTrash::bindMount(const QByteArray &from, const QByteArray &where, QString *why)
{
    if (::mount(from.constData(), where.constData(), nullptr, MS_BIND, nullptr) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    m_mounts.append(where);
    return true;
}

// `call` is pasted into the scope where `why` is declared, which is why callers can write &why
// without having such a variable themselves. It has to be a macro because QSKIP must return from
// the test function.
#define MOUNT_OR_SKIP(call)                                                                                            \
    do {                                                                                                               \
        QString why;                                                                                                   \
        if (!(call))                                                                                                   \
            QSKIP(qPrintable(QStringLiteral("cannot mount here (needs root with CAP_SYS_ADMIN): ") + why));            \
    } while (false)

void TestTrash::roundTrip_data()
{
    addNameRows(true);
}

void TestTrash::roundTrip()
{
    QFETCH(QByteArray, name);
    const QByteArray path = work(name);
    QVERIFY(writeFile(path, "contents of " + name));

    // The stored date has whole seconds only: an item trashed at 10:00:05.9 says 10:00:05, which
    // is before the true moment. The margin covers that as well.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2); // time() may lag the clock by a tick
    const TrashOutcome outcome = moveToTrash(path);
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    QCOMPARE(outcome.trashedPath, joined(homeTrash(), "files/" + name));
    QCOMPARE(outcome.infoPath, joined(homeTrash(), "info/" + name + ".trashinfo"));
    QVERIFY(!exists(path));
    QCOMPARE(readFile(outcome.trashedPath), "contents of " + name);

    const QByteArray info = readFile(outcome.infoPath);
    QVERIFY2(info.startsWith("[Trash Info]\n"), info.constData());
    const QByteArray encoded = infoValue(outcome.infoPath, "Path");
    // Only these characters may appear as they are; the slash stays readable and each other byte
    // has to be percent-encoded. The pattern is anchored at both ends, so a single raw space or
    // non-ASCII byte fails it.
    QVERIFY2(QRegularExpression(QStringLiteral("^[A-Za-z0-9._~/%-]+$")).match(QString::fromLatin1(encoded)).hasMatch(),
             encoded.constData());
    // Compared as bytes, so the row that is not UTF-8 is checked exactly.
    QCOMPARE(QByteArray::fromPercentEncoding(encoded), path);
    // A string without a zone is parsed as local time. With the zone set in initTestCase() a date
    // written in UTC would be five and a half hours too early and fall before `before`.
    const QDateTime deleted =
        QDateTime::fromString(QString::fromLatin1(infoValue(outcome.infoPath, "DeletionDate")), "yyyy-MM-ddTHH:mm:ss");
    QVERIFY2(deleted.isValid() && deleted >= before && deleted <= after, info.constData());

    QString error;
    QVERIFY2(restoreFromTrash(outcome.trashedPath, outcome.infoPath, &error), qPrintable(error));
    QCOMPARE(readFile(path), "contents of " + name);
    // A restore has to take away both halves of the entry; a .trashinfo left behind would still
    // list an item that is gone.
    QVERIFY(!exists(outcome.trashedPath));
    QVERIFY(!exists(outcome.infoPath));
}

void TestTrash::trashCliSeesIt_data()
{
    addNameRows(false);
}

void TestTrash::trashCliSeesIt()
{
    SKIP_WITHOUT_TRASH_CLI();
    QFETCH(QByteArray, name);
    const QByteArray path = work(name);
    QVERIFY(writeFile(path, "data"));
    const TrashOutcome outcome = moveToTrash(path);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));

    const Run list = listTrash();
    QVERIFY2(list.exitCode == 0, list.err.constData());
    // The listing must show the decoded, absolute path.
    QVERIFY2(list.out.contains(listLine(outcome.infoPath, path)), list.out.constData());

    // trash-restore offers what was trashed from under its argument and asks for a number.
    const Run restore = runTool(QStringLiteral("trash-restore"), {bytesToText(path)}, "0\n", m_work);
    QVERIFY2(restore.exitCode == 0, restore.out + restore.err);
    // The exit code alone would not show that the file is back in its place with its contents.
    QCOMPARE(readFile(path), QByteArray("data"));
    QVERIFY(!exists(outcome.trashedPath));
    QVERIFY(!exists(outcome.infoPath));
}

void TestTrash::missingDataHome()
{
    // $XDG_DATA_HOME does not exist yet, and the item is named relative to the current folder.
    QVERIFY(!exists(m_data));
    QVERIFY(QDir::setCurrent(bytesToText(m_work)));
    QVERIFY(writeFile(work("note.txt"), "n"));

    // Path= has to hold the absolute path even though the argument is a bare name; otherwise the
    // item could not be put back from another folder.
    const TrashOutcome outcome = moveToTrash("note.txt");
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    QCOMPARE(outcome.trashedPath, joined(homeTrash(), "files/note.txt"));
    QCOMPARE(readFile(outcome.trashedPath), QByteArray("n"));
    QCOMPARE(QByteArray::fromPercentEncoding(infoValue(outcome.infoPath, "Path")), work("note.txt"));
    QCOMPARE(TestFiles::namesIn(m_work), QByteArrayList());
    // The empty string stands for the Trash folder itself. All three folders had to be created
    // here, and trashed items must not be open to other users.
    for (const char *folder : {"", "/files", "/info"})
        QCOMPARE(modeOf(homeTrash() + folder), mode_t(0700));
}

// All three rows must lead to the same place, $HOME/.local/share: an empty or a relative value is
// treated as if the variable were not set.
void TestTrash::dataHomeFallback_data()
{
    QTest::addColumn<bool>("set");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("unset") << false << QByteArray();
    QTest::newRow("empty") << true << QByteArray("");
    QTest::newRow("relative") << true << QByteArray("data");
}

void TestTrash::dataHomeFallback()
{
    QFETCH(bool, set);
    QFETCH(QByteArray, value);
    if (set)
        qputenv("XDG_DATA_HOME", value);
    else
        qunsetenv("XDG_DATA_HOME");
    // Makes the "relative" row telling: if the value "data" were used after all, the trash would
    // appear inside the work folder, and the check for an empty folder at the end would fail.
    QVERIFY(QDir::setCurrent(bytesToText(m_work)));
    QVERIFY(writeFile(work("f"), "f"));

    const TrashOutcome outcome = moveToTrash(work("f"));
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    QCOMPARE(outcome.trashedPath, joined(m_home, ".local/share/Trash/files/f"));
    QCOMPARE(TestFiles::namesIn(m_work), QByteArrayList());
}

void TestTrash::sameNameTwice()
{
    const QByteArray path = work("dup.txt");
    QVERIFY(writeFile(path, "first"));
    const TrashOutcome first = moveToTrash(path);
    QVERIFY2(first.ok, qPrintable(first.error));
    QVERIFY(writeFile(path, "second"));
    const TrashOutcome second = moveToTrash(path);
    QVERIFY2(second.ok, qPrintable(second.error));

    QCOMPARE(first.trashedPath, joined(homeTrash(), "files/dup.txt"));
    // The number goes after the whole name, extension included, and counting starts at 2. The
    // .trashinfo follows the same name, because the name is what ties the two halves together.
    QCOMPARE(second.trashedPath, joined(homeTrash(), "files/dup.txt.2"));
    QCOMPARE(second.infoPath, joined(homeTrash(), "info/dup.txt.2.trashinfo"));
    QCOMPARE(readFile(first.trashedPath), QByteArray("first"));
    QCOMPARE(readFile(second.trashedPath), QByteArray("second"));
    // Both entries record the same original path; only their names in the trash tell them apart.
    QCOMPARE(infoValue(second.infoPath, "Path"), infoValue(first.infoPath, "Path"));

    QString error;
    QVERIFY2(restoreFromTrash(second.trashedPath, second.infoPath, &error), qPrintable(error));
    QCOMPARE(readFile(path), QByteArray("second"));
    // Frees the original path, since a restore does not replace what is there. With the second
    // entry already restored, the first is the only one left for this path, so the answer 0 to
    // trash-restore can only mean that one.
    QCOMPARE(::rename(path.constData(), work("dup.txt.kept").constData()), 0);

    SKIP_WITHOUT_TRASH_CLI();
    const Run list = listTrash();
    QVERIFY2(list.out.contains(listLine(first.infoPath, path)), list.out.constData());
    const Run restore = runTool(QStringLiteral("trash-restore"), {bytesToText(path)}, "0\n", m_work);
    QVERIFY2(restore.exitCode == 0, restore.out + restore.err);
    QCOMPARE(readFile(path), QByteArray("first"));
    QCOMPARE(TestFiles::namesIn(joined(homeTrash(), "info")), QByteArrayList());
}

void TestTrash::takenNames_data()
{
    QTest::addColumn<QByteArray>("stray");
    QTest::newRow("a file in files/ without its .trashinfo") << QByteArray("files/x");
    QTest::newRow("a .trashinfo without its file") << QByteArray("info/x.trashinfo");
}

// A name counts as free only if it is unused in both files/ and info/. Each row occupies one of
// the two, and the item must move on to x.2 in both without touching the stray file.
void TestTrash::takenNames()
{
    QFETCH(QByteArray, stray);
    QCOMPARE(::mkdir(m_data.constData(), 0700), 0);
    // The empty string comes first because mkdir() needs the parent to exist.
    for (const char *folder : {"", "/files", "/info"})
        QCOMPARE(::mkdir((homeTrash() + folder).constData(), 0700), 0);
    QVERIFY(writeFile(joined(homeTrash(), stray), "stray"));
    QVERIFY(writeFile(work("x"), "mine"));

    const TrashOutcome outcome = moveToTrash(work("x"));
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    QCOMPARE(outcome.trashedPath, joined(homeTrash(), "files/x.2"));
    QCOMPARE(outcome.infoPath, joined(homeTrash(), "info/x.2.trashinfo"));
    QCOMPARE(readFile(joined(homeTrash(), stray)), QByteArray("stray"));
    QCOMPARE(readFile(outcome.trashedPath), QByteArray("mine"));
    // With the stray file in info/ there are two entries, x.trashinfo and x.2.trashinfo; with it
    // in files/ only the new one.
    QCOMPARE(TestFiles::namesIn(joined(homeTrash(), "info")).size(), stray.startsWith("info/") ? 2 : 1);
}

void TestTrash::longName_data()
{
    QTest::addColumn<QByteArray>("name");
    // 255 bytes is the longest file name on the usual Linux file systems. ".trashinfo" takes 10 of
    // them, which leaves at most 245 for the name.
    QTest::newRow("255 ASCII bytes") << QByteArray(255, 'a');
    // 127 letters of 2 bytes make 254. A plain cut to 245 bytes would keep 122 letters and half of
    // the next one, which the decoder check would catch.
    QTest::newRow("254 bytes of two-byte letters") << QByteArray("\xC3\xA9").repeated(127);
}

void TestTrash::longName()
{
    // "<name>.trashinfo" would not fit in a file name: the trash's names are shortened, Path= is not.
    QFETCH(QByteArray, name);
    const QByteArray path = work(name);
    // Trashed twice under the same name, so that the second shortened name must also make room for
    // whatever keeps it apart from the first.
    TrashOutcome outcomes[2];
    for (TrashOutcome &outcome : outcomes) {
        QVERIFY(writeFile(path, "x"));
        outcome = moveToTrash(path);
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
        const QByteArray infoName = outcome.infoPath.mid(outcome.infoPath.lastIndexOf('/') + 1);
        QVERIFY(infoName.size() <= 255);
        QVERIFY(infoName.endsWith(".trashinfo"));
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString decoded = utf8(infoName);
        QVERIFY2(!utf8.hasError(), "a shortened name cuts a UTF-8 sequence");
        // The full name survives only here, so a restore can still give the original name back.
        QCOMPARE(QByteArray::fromPercentEncoding(infoValue(outcome.infoPath, "Path")), path);
    }
    QVERIFY(outcomes[0].trashedPath != outcomes[1].trashedPath);

    QString error;
    QVERIFY2(restoreFromTrash(outcomes[1].trashedPath, outcomes[1].infoPath, &error), qPrintable(error));
    QVERIFY(exists(path));
}

void TestTrash::symlink_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("suffix"); // appended to the link's path when trashing it
    QTest::newRow("to a file") << QByteArray("target.txt") << QByteArray();
    QTest::newRow("to a folder") << QByteArray("target folder") << QByteArray();
    // With a trailing slash the system resolves the link and means the folder behind it, so the
    // slash has to go before the path is used. Otherwise the folder, and not the link, would be at
    // stake.
    QTest::newRow("to a folder, named with a slash") << QByteArray("target folder") << QByteArray("/");
    QTest::newRow("dangling") << QByteArray("nothing here") << QByteArray();
}

void TestTrash::symlink()
{
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, suffix);
    QVERIFY(::mkdir(work("target folder").constData(), 0755) == 0);
    QVERIFY(writeFile(work("target folder/inside"), "in"));
    QVERIFY(writeFile(work("target.txt"), "target"));
    const QByteArray link = work("link");
    QCOMPARE(::symlink(target.constData(), link.constData()), 0);

    const TrashOutcome outcome = moveToTrash(link + suffix);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    QVERIFY(!exists(link));
    // The link is moved with its text unchanged, even though this relative target no longer leads
    // to the same place from inside files/.
    QCOMPARE(linkTarget(outcome.trashedPath), target);
    // Compared with `link` and not `link + suffix`: the recorded path has no trailing slash.
    QCOMPARE(QByteArray::fromPercentEncoding(infoValue(outcome.infoPath, "Path")), link);
    // Trashing a link must leave what it points to alone, for both kinds of target.
    QCOMPARE(readFile(work("target.txt")), QByteArray("target"));
    QCOMPARE(readFile(work("target folder/inside")), QByteArray("in"));

    QString error;
    QVERIFY2(restoreFromTrash(outcome.trashedPath, outcome.infoPath, &error), qPrintable(error));
    QCOMPARE(linkTarget(link), target);
}

void TestTrash::folder_data()
{
    QTest::addColumn<QByteArray>("suffix");
    QTest::newRow("folder") << QByteArray();
    // More than one slash, so that removing just a single one is not enough.
    QTest::newRow("named with trailing slashes") << QByteArray("//");
}

void TestTrash::folder()
{
    QFETCH(QByteArray, suffix);
    const QByteArray folder = work("photos 2024");
    QCOMPARE(::mkdir(folder.constData(), 0755), 0);
    QCOMPARE(::mkdir(joined(folder, "sub").constData(), 0755), 0);
    QVERIFY(writeFile(joined(folder, "sub/a.jpg"), "a"));
    QVERIFY(writeFile(joined(folder, ".hidden"), "h"));

    const TrashOutcome outcome = moveToTrash(folder + suffix);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    QCOMPARE(outcome.trashedPath, joined(homeTrash(), "files/photos 2024"));
    QVERIFY(!exists(folder));
    // Hidden entries have to travel with the folder. The expected list is in sorted order.
    QCOMPARE(TestFiles::namesIn(outcome.trashedPath), QByteArrayList({".hidden", "sub"}));
    QCOMPARE(readFile(joined(outcome.trashedPath, "sub/a.jpg")), QByteArray("a"));
    QCOMPARE(QByteArray::fromPercentEncoding(infoValue(outcome.infoPath, "Path")), folder);

    // An if and not the skip macro, so that the restore below is still tested where trash-cli is
    // not installed.
    if (haveTrashCli()) {
        const Run list = listTrash();
        QVERIFY2(list.out.contains(listLine(outcome.infoPath, folder)), list.out.constData());
    }
    QString error;
    QVERIFY2(restoreFromTrash(outcome.trashedPath, outcome.infoPath, &error), qPrintable(error));
    QCOMPARE(readFile(joined(folder, "sub/a.jpg")), QByteArray("a"));
}

void TestTrash::refuses_data()
{
    // "@w" stands for the work folder, "@d" for $XDG_DATA_HOME, "@t" for the home trash.
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("reason"); // part of the error, when it is the system's
    QTest::newRow("empty") << QByteArray("") << QString();
    QTest::newRow("root") << QByteArray("/") << QString();
    QTest::newRow("dot") << QByteArray(".") << QString();
    QTest::newRow("dot dot") << QByteArray("..") << QString();
    QTest::newRow("ends in dot") << QByteArray("@w/.") << QString();
    // refuses() creates "sub", so this path does exist and the refusal comes from its last part.
    QTest::newRow("ends in dot dot") << QByteArray("@w/sub/..") << QString();
    QTest::newRow("missing") << QByteArray("@w/missing") << QStringLiteral("No such file or directory");
    QTest::newRow("missing folder") << QByteArray("@w/gone/x") << QStringLiteral("No such file or directory");
    QTest::newRow("the trash") << QByteArray("@t") << QString();
    QTest::newRow("the trash, with a slash") << QByteArray("@t/") << QString();
    QTest::newRow("in the trash") << QByteArray("@t/files/seed") << QString();
    // Moving this folder would mean moving the trash into itself.
    QTest::newRow("holds the trash") << QByteArray("@d") << QString();
}

void TestTrash::refuses()
{
    QFETCH(QByteArray, path);
    QFETCH(QString, reason);
    QVERIFY(writeFile(work("seed"), "seed"));
    // Trashing the seed creates the home trash, so the "@t" and "@d" rows name things that really
    // exist. It also gives the last two checks a known content: the seed and nothing else.
    QVERIFY(moveToTrash(work("seed")).ok);
    QCOMPARE(::mkdir(work("sub").constData(), 0755), 0);
    path.replace("@w", m_work).replace("@d", m_data).replace("@t", homeTrash());
    // The rows "." and ".." then refer to folders of this test and not to wherever it was started.
    QVERIFY(QDir::setCurrent(bytesToText(m_work)));
    const QByteArrayList before = TestFiles::namesIn(m_work);

    const TrashOutcome outcome = moveToTrash(path);
    QVERIFY(!outcome.ok);
    // The message quotes the path as it was passed, slashes and dots included, with the markers
    // already replaced.
    QVERIFY2(outcome.error.startsWith(QStringLiteral("Unable to move \"%1\" to the trash: ").arg(bytesToText(path))),
             qPrintable(outcome.error));
    // Rows without a reason check only the start of the message.
    if (!reason.isEmpty())
        QVERIFY2(outcome.error.contains(reason), qPrintable(outcome.error));
    QCOMPARE(TestFiles::namesIn(m_work), before);
    QCOMPARE(TestFiles::namesIn(joined(homeTrash(), "files")), QByteArrayList{"seed"});
    QCOMPARE(TestFiles::namesIn(joined(homeTrash(), "info")), QByteArrayList{"seed.trashinfo"});
}

void TestTrash::infoWriteFails()
{
    QVERIFY(writeFile(work("f"), "content"));
    // Declared outside the block so that it outlives the limit object, which is destroyed at the
    // closing brace before the results are checked.
    TrashOutcome outcome;
    {
        // The line "[Trash Info]" with its newline already takes 13 bytes, so the .trashinfo
        // cannot be written in full. The item's 7 bytes were written before the limit was set.
        const TestFiles::FileSizeLimit limit(8);
        QVERIFY(limit.isSet());
        outcome = moveToTrash(work("f"));
    }
    QVERIFY(!outcome.ok);
    QVERIFY2(outcome.error.contains(QStringLiteral("File too large")), qPrintable(outcome.error));
    QCOMPARE(readFile(work("f")), QByteArray("content"));
    // The file that was only begun must be gone again, or it would be listed as an entry without
    // an item.
    QCOMPARE(TestFiles::namesIn(joined(homeTrash(), "info")), QByteArrayList());
    QCOMPARE(TestFiles::namesIn(joined(homeTrash(), "files")), QByteArrayList());
}

void TestTrash::failedMoveLeavesNoInfo()
{
    // A file with another mounted over it is on the home's file system but cannot be renamed.
    QVERIFY(writeFile(work("busy"), "under"));
    QVERIFY(writeFile(joined(m_root, "over"), "over"));
    // The mounted file comes from the same file system, so the device number gives no hint of the
    // mount and the home trash is still chosen. Only the rename itself fails, with EBUSY.
    MOUNT_OR_SKIP(bindMount(joined(m_root, "over"), work("busy"), &why));

    const TrashOutcome outcome = moveToTrash(work("busy"));
    QVERIFY(!outcome.ok);
    QVERIFY2(outcome.error.contains(QStringLiteral("Device or resource busy")), qPrintable(outcome.error));
    // Reads the file mounted on top, which shows that the mount is still in place. The file below
    // is hidden until cleanup().
    QCOMPARE(readFile(work("busy")), QByteArray("over"));
    QCOMPARE(TestFiles::namesIn(joined(homeTrash(), "info")), QByteArrayList());
    QCOMPARE(TestFiles::namesIn(joined(homeTrash(), "files")), QByteArrayList());
}

// The three occupants go wrong in different ways: a plain rename() would silently replace a file
// or a link, and a check that follows links would take the dangling one for a free place.
void TestTrash::restoreRefusesToReplace_data()
{
    QTest::addColumn<QByteArray>("occupant");
    QTest::newRow("a file") << QByteArray("file");
    QTest::newRow("a folder") << QByteArray("folder");
    QTest::newRow("a dangling link") << QByteArray("link");
}

void TestTrash::restoreRefusesToReplace()
{
    QFETCH(QByteArray, occupant);
    const QByteArray path = work("doc.txt");
    QVERIFY(writeFile(path, "trashed"));
    const TrashOutcome outcome = moveToTrash(path);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    if (occupant == "file")
        QVERIFY(writeFile(path, "new"));
    else if (occupant == "folder")
        QCOMPARE(::mkdir(path.constData(), 0755), 0);
    else
        QCOMPARE(::symlink("nowhere", path.constData()), 0);

    QString error;
    QVERIFY(!restoreFromTrash(outcome.trashedPath, outcome.infoPath, &error));
    // Expected for all three occupants, also for the folder, where a plain rename() of a file
    // would give a different error.
    QVERIFY2(error.contains(QStringLiteral("File exists")), qPrintable(error));
    QVERIFY2(error.contains(bytesToText(path)), qPrintable(error));
    // The entry must stay complete, so that the restore can be tried again once the place is free.
    QCOMPARE(readFile(outcome.trashedPath), QByteArray("trashed"));
    QVERIFY(exists(outcome.infoPath));
    if (occupant == "file")
        QCOMPARE(readFile(path), QByteArray("new"));
    else if (occupant == "folder")
        QCOMPARE(TestFiles::namesIn(path), QByteArrayList());
    else
        QCOMPARE(linkTarget(path), QByteArray("nowhere"));
}

void TestTrash::restoreWhenFolderGone()
{
    const QByteArray folder = work("was here");
    QCOMPARE(::mkdir(folder.constData(), 0755), 0);
    QVERIFY(writeFile(joined(folder, "f"), "f"));
    const TrashOutcome outcome = moveToTrash(joined(folder, "f"));
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    // Succeeds only if moveToTrash() left nothing else in the folder, since rmdir() refuses one
    // that is not empty.
    QCOMPARE(::rmdir(folder.constData()), 0);

    QString error;
    QVERIFY(!restoreFromTrash(outcome.trashedPath, outcome.infoPath, &error));
    QVERIFY2(error.contains(QStringLiteral("\"%1\" no longer exists").arg(bytesToText(folder))), qPrintable(error));
    // The missing folder is reported by name and not created again.
    QVERIFY(!exists(folder));
    QCOMPARE(readFile(outcome.trashedPath), QByteArray("f"));
    QVERIFY(exists(outcome.infoPath));
}

void TestTrash::restoreDamagedEntry_data()
{
    QTest::addColumn<QByteArray>("info"); // replaces the .trashinfo ("@w": the work folder); null: it is gone
    QTest::newRow("no .trashinfo") << QByteArray();
    QTest::newRow("no Path") << QByteArray("[Trash Info]\nDeletionDate=2024-01-01T00:00:00\n");
    // The path here is the item's true origin, so a reader that ignores groups would restore the
    // file successfully. The check that work("f") does not exist would then fail.
    QTest::newRow("Path outside the group")
        << QByteArray("Path=@w/f\n[Trash Info]\nDeletionDate=2024-01-01T00:00:00\n");
    QTest::newRow("empty Path") << QByteArray("[Trash Info]\nPath=\n");
    // Decodes to "../escaped". Taken relative to the data folder, that is a place beside it in the
    // test's root.
    QTest::newRow("relative Path climbing out") << QByteArray("[Trash Info]\nPath=..%2Fescaped\n");
}

void TestTrash::restoreDamagedEntry()
{
    QFETCH(QByteArray, info);
    QVERIFY(writeFile(work("f"), "f"));
    const TrashOutcome outcome = moveToTrash(work("f"));
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    // Must be isNull() and not isEmpty(): null is the mark for removing the file, while an empty
    // array would mean a file without contents.
    if (info.isNull())
        QCOMPARE(::unlink(outcome.infoPath.constData()), 0);
    else
        QVERIFY(writeFile(outcome.infoPath, info.replace("@w", m_work)));

    QString error;
    QVERIFY(!restoreFromTrash(outcome.trashedPath, outcome.infoPath, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(readFile(outcome.trashedPath), QByteArray("f"));
    QVERIFY(!exists(work("f")));
    QVERIFY(!exists(joined(m_root, "escaped"))); // where "../escaped" from $XDG_DATA_HOME leads
}

// On another file system than the home trash the item stays there, in a trash at the mount point.
// The shared .Trash/0 is used only if .Trash is a real folder with the sticky bit and the 0 in it
// is ours; in the other rows .Trash-0 takes its place.
void TestTrash::topDirTrash_data()
{
    QTest::addColumn<QByteArray>("setup");
    QTest::addColumn<QByteArray>("trash"); // expected trash folder, relative to the mount point
    QTest::newRow("none yet") << QByteArray() << QByteArray(".Trash-0");
    QTest::newRow("ours already") << QByteArray("own") << QByteArray(".Trash-0");
    QTest::newRow("shared sticky .Trash") << QByteArray("sticky") << QByteArray(".Trash/0");
    QTest::newRow("shared .Trash, not sticky") << QByteArray("not sticky") << QByteArray(".Trash-0");
    QTest::newRow("shared .Trash is a link") << QByteArray("link") << QByteArray(".Trash-0");
    QTest::newRow("shared .Trash/0 is someone else's") << QByteArray("foreign") << QByteArray(".Trash-0");
}

void TestTrash::topDirTrash()
{
    QFETCH(QByteArray, setup);
    QFETCH(QByteArray, trash);
    const QByteArray mnt = joined(m_root, "mnt");
    MOUNT_OR_SKIP(mountTmpfs(mnt, &why));
    // The expected folder names end in the user id 0, and chown() to another user needs root.
    // Being allowed to mount does not settle either.
    if (::getuid() != 0)
        QSKIP("the top-folder trash cases are written for root (uid 0)");
    const QByteArray shared = joined(mnt, ".Trash");
    if (setup == "own") {
        QCOMPARE(::mkdir(joined(mnt, ".Trash-0").constData(), 0700), 0);
    } else if (setup == "sticky" || setup == "not sticky" || setup == "foreign") {
        QCOMPARE(::mkdir(shared.constData(), 0777), 0);
        // mkdir() applies the umask to the mode it is given, so the exact bits are set afterwards.
        // The sticky bit is all that separates the "sticky" from the "not sticky" row.
        QCOMPARE(::chmod(shared.constData(), setup == "not sticky" ? 0777 : 01777), 0);
        if (setup == "foreign") {
            QCOMPARE(::mkdir(joined(shared, "0").constData(), 0777), 0);
            // .Trash itself is acceptable in this row; only the folder for uid 0 inside it has the
            // wrong owner.
            QCOMPARE(::chown(joined(shared, "0").constData(), 4321, 4321), 0);
        }
    } else if (setup == "link") {
        QCOMPARE(::mkdir(joined(mnt, "elsewhere").constData(), 01777), 0);
        // The target has the sticky bit and would pass as a shared trash, so being reached through
        // a link is the only thing wrong with it.
        QCOMPARE(::chmod(joined(mnt, "elsewhere").constData(), 01777), 0);
        QCOMPARE(::symlink("elsewhere", shared.constData()), 0);
    }
    QCOMPARE(::mkdir(joined(mnt, "sub dir").constData(), 0755), 0);
    const QByteArray path = joined(mnt, "sub dir/item one");
    QVERIFY(writeFile(path, "on tmpfs"));

    const TrashOutcome outcome = moveToTrash(path);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    const QByteArray trashFolder = joined(mnt, trash);
    QCOMPARE(outcome.trashedPath, joined(trashFolder, "files/item one"));
    QCOMPARE(outcome.infoPath, joined(trashFolder, "info/item one.trashinfo"));
    QCOMPARE(readFile(outcome.trashedPath), QByteArray("on tmpfs"));
    // Path= is relative to the mount point here, so the entry stays valid when the file system is
    // mounted somewhere else.
    QCOMPARE(infoValue(outcome.infoPath, "Path"), QByteArray("sub%20dir/item%20one"));
    QCOMPARE(modeOf(trashFolder), mode_t(0700));
    // Nothing was put in the home trash; its parent folder was not even created.
    QVERIFY(!exists(m_data));
    if (setup == "link")
        QCOMPARE(TestFiles::namesIn(joined(mnt, "elsewhere")), QByteArrayList());

    QString error;
    QVERIFY2(restoreFromTrash(outcome.trashedPath, outcome.infoPath, &error), qPrintable(error));
    QCOMPARE(readFile(path), QByteArray("on tmpfs"));
    QVERIFY(!exists(outcome.infoPath));

    SKIP_WITHOUT_TRASH_CLI();
    // The restore above emptied the entry, so the item is trashed afresh for trash-cli to find.
    const TrashOutcome again = moveToTrash(path);
    QVERIFY2(again.ok, qPrintable(again.error));
    const Run list = listTrash();
    // `path` is absolute although Path= is not: trash-cli has to put the mount point in front
    // again.
    QVERIFY2(list.out.contains(listLine(again.infoPath, path)), list.out + list.err);
    const Run restore = runTool(QStringLiteral("trash-restore"), {bytesToText(path)}, "0\n", mnt);
    QVERIFY2(restore.exitCode == 0, restore.out + restore.err);
    QCOMPARE(readFile(path), QByteArray("on tmpfs"));
    QVERIFY(!exists(again.infoPath));
}

void TestTrash::unusableTopDirTrash_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow(".Trash-0 is a link") << QByteArray("link") << QStringLiteral("is a symbolic link");
    QTest::newRow(".Trash-0 is a file") << QByteArray("file") << QStringLiteral("is not a folder");
    QTest::newRow(".Trash-0 is someone else's") << QByteArray("foreign") << QStringLiteral("belongs to another user");
}

void TestTrash::unusableTopDirTrash()
{
    QFETCH(QByteArray, kind);
    QFETCH(QString, reason);
    const QByteArray mnt = joined(m_root, "mnt");
    MOUNT_OR_SKIP(mountTmpfs(mnt, &why));
    if (::getuid() != 0)
        QSKIP("the top-folder trash cases are written for root (uid 0)");
    const QByteArray own = joined(mnt, ".Trash-0");
    const QByteArray elsewhere = joined(mnt, "elsewhere");
    QCOMPARE(::mkdir(elsewhere.constData(), 0777), 0);
    if (kind == "link") {
        QCOMPARE(::symlink("elsewhere", own.constData()), 0);
    } else if (kind == "file") {
        QVERIFY(writeFile(own, ""));
    } else {
        // The mode is right and only the owner is wrong. Root could write in here regardless, so
        // the refusal must come from looking at the owner and not from a failed write.
        QCOMPARE(::mkdir(own.constData(), 0700), 0);
        QCOMPARE(::chown(own.constData(), 4321, 4321), 0);
    }
    const QByteArray path = joined(mnt, "item");
    QVERIFY(writeFile(path, "stays"));

    const TrashOutcome outcome = moveToTrash(path);
    QVERIFY(!outcome.ok);
    // The message must name the folder as well as what is wrong with it, so that the user knows
    // what to put right.
    QVERIFY2(outcome.error.contains(bytesToText(own)) && outcome.error.contains(reason), qPrintable(outcome.error));
    QCOMPARE(readFile(path), QByteArray("stays"));
    QCOMPARE(TestFiles::namesIn(elsewhere), QByteArrayList());
    if (kind == "foreign")
        QCOMPARE(TestFiles::namesIn(own), QByteArrayList());
    // The home trash must not be used as a substitute when the one on the item's own file system
    // is unusable.
    QVERIFY(!exists(m_data));
}

void TestTrash::mountPointItself()
{
    const QByteArray mnt = joined(m_root, "mnt");
    MOUNT_OR_SKIP(mountTmpfs(mnt, &why));
    const TrashOutcome outcome = moveToTrash(mnt);
    QVERIFY(!outcome.ok);
    QVERIFY2(outcome.error.contains(QStringLiteral("mount point")), qPrintable(outcome.error));
    struct stat inside = {};
    struct stat root = {};
    QCOMPARE(::stat(mnt.constData(), &inside), 0);
    QCOMPARE(::stat(m_root.constData(), &root), 0);
    // Different device numbers inside and outside show that the file system is still mounted after
    // the refusal.
    QVERIFY(inside.st_dev != root.st_dev);
    QVERIFY(!exists(m_data));
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file is included below
// because the class with Q_OBJECT is declared in a .cpp file and not in a header.
QTEST_GUILESS_MAIN(TestTrash)
#include "tst_trash.moc"
