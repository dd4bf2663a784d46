// Moving into a folder: renames within one file system, synced copies across file systems, the
// conflict answers, failures that leave everything in place, and a copy killed half-way. Faults found
// by injection: one file under two names, holes, hard links, bind mounts, a folder swapped mid-copy.

#include "core/run/fileops.h"

#include <QDir>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "testfiles.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <memory>
#include <optional>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

using TestFiles::namesIn;
using TestFiles::readAll;

namespace {

// Moves real files and folders with moveIntoFolder and checks both sides afterwards: what arrived,
// what stayed and what was asked. Before each case init makes a fresh folder with src, dst and a
// place for the trash, and cleanup drops the second file system before it deletes the rest. Cases
// that need a copy instead of a rename ask for that second file system and are skipped where none
// can be had. ScriptedOwner plays the user: it answers from a queue, records the questions and can
// disturb a copy at its first progress report. Where a process must die or have system calls
// refused, the move runs in a forked child and the parent judges by its exit status and the files.
QByteArray bytes(const QString &path)
{
    return QFile::encodeName(path);
}

// A link is looked at itself, not followed, so a link whose target is gone still exists.
bool exists(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// The file is opened by its raw bytes, since a name that is not UTF-8 may not survive a QString;
// QFile then takes over the descriptor and closes it. A link is followed. The marker returned on
// failure makes a comparison fail with a readable value.
QByteArray content(const QByteArray &path)
{
    QFile f;
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFile::AutoCloseHandle))
        return "<missing>";
    return f.readAll();
}

// An existing file is cut to nothing and rewritten under the same inode, not replaced. A failed
// check returns from this helper only: the test is marked as failed, but the caller runs on.
void writeFile(const QByteArray &path, const QByteArray &data)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY2(fd >= 0, path.constData());
    QCOMPARE(::write(fd, data.constData(), size_t(data.size())), ssize_t(data.size()));
    ::close(fd);
}

// Answers conflicts from a queue and records what it was asked; can cancel or meddle during a copy.
class ScriptedOwner : public FileOperationOwner
{
public:
    // Used up from the front; once it is empty the answer is Skip.
    QList<ConflictAnswer> answers;
    // The questions in the order they came, kept so that a test can check their number and what
    // they offered.
    QList<Conflict> asked;
    int progressCalls = 0;
    // The count never reaches -1, so by default nothing is cancelled.
    int cancelAfter = -1;             // cancel at this progress call
    std::function<void()> duringCopy; // runs at the first progress call
    // Stays -1 as long as no copy starts, which is how a test tells a rename from a copy.
    qint64 startedTotal = -1;
    bool finished = false;

    ConflictAnswer resolveConflict(const Conflict &conflict) override
    {
        asked.append(conflict);
        return answers.isEmpty() ? ConflictAnswer::Skip : answers.takeFirst();
    }
    void copyStarted(const QByteArray &, qint64 total) override { startedTotal = total; }
    bool copyProgress(qint64, qint64) override
    {
        ++progressCalls;
        // The hook runs inside the report, while the copy waits for its return. It runs once,
        // unless a test sets the counter back to 0 for the next move.
        if (progressCalls == 1 && duringCopy)
            duringCopy();
        // False asks the copy to stop.
        return progressCalls != cancelAfter;
    }
    void copyFinished() override { finished = true; }
};

} // namespace

class TestFileOps : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void movesWithinFileSystem_data();
    void movesWithinFileSystem();
    void conflictAnswers_data();
    void conflictAnswers();
    void foldersAreNeverReplaced();
    void failuresLeaveEverythingInPlace();
    void nextFreeNames_data();
    void nextFreeNames();
    void createsFoldersAndListsFiles();

    void copiesAcrossFileSystems();
    void copiesFolderTreesAcrossFileSystems();
    void cancelledCopyLeavesSource();
    void fullDiskLeavesNoPartialFile();
    void fileArrivingDuringCopyIsNotReplaced();
    void readOnlyDestination();
    void killedCopyLeavesSourceWhole();
    void changesDuringCopyAreNeverLost();
    void replaceAcrossFileSystemsUndoneWhenSourceStays();
    void mountPointsAreNotEmptied();
    void fallbacksWithoutNoReplace();
    void kernelCopyFaults_data();
    void kernelCopyFaults();

    void sameFileIsNeverReplaced_data();
    void sameFileIsNeverReplaced();
    void replaceAnswerHoldsForThatItemOnly();
    void sparseFilesStaySparse();
    void smallCopies_data();
    void smallCopies();
    void destinationInsideSourceIsRefused_data();
    void destinationInsideSourceIsRefused();
    void targetIsWhereTheCopyWent();
    void hardLinksInTreesStayLinked();

private:
    // A folder on another file system, for the rest of the test function.
    QByteArray otherFileSystem(const char *options = "size=64m")
    {
        // Held in the member, the file system outlives this call and lasts until cleanup. An empty
        // path means there is none, and the caller then skips its test.
        m_other = std::make_unique<TestFiles::SecondFileSystem>(m_root, options);
        return m_other->path();
    }

    // One folder for the whole run; the cases get their own below it.
    QTemporaryDir m_dir;
    // The current case's folder, as bytes, because the names put below it need not be valid text.
    QByteArray m_root;
    std::unique_ptr<TestFiles::SecondFileSystem> m_other;
};

// Qt Test calls this before each test function and again before each row of its table, so no row
// sees the files of another.
void TestFileOps::init()
{
    QVERIFY(m_dir.isValid());
    m_root = bytes(m_dir.path()) + "/case" + QByteArray::number(QRandomGenerator::global()->generate());
    QVERIFY(ForceDirectories(m_root + "/src") && ForceDirectories(m_root + "/dst"));
    // What a Replace replaces goes to the trash: this case's own.
    qputenv("XDG_DATA_HOME", m_root + "/data");
}

void TestFileOps::cleanup()
{
    // The second file system was set up with this case's folder, so it has to go before that
    // folder is deleted.
    m_other.reset();
    // Names that are not UTF-8 defeat QDir: remove by bytes.
    std::error_code ignored;
    // With an error code to fill, a failed removal does not throw out of cleanup.
    std::filesystem::remove_all(m_root.constData(), ignored);
}

// The names are ones that text handling or a command line would spoil; to the move they are only
// bytes.
void TestFileOps::movesWithinFileSystem_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("link");
    QTest::newRow("plain") << QByteArray("report.pdf") << false;
    QTest::newRow("spaces") << QByteArray("my report  final.pdf") << false;
    QTest::newRow("leading dash") << QByteArray("-rf.txt") << false;
    QTest::newRow("newline") << QByteArray("two\nlines.txt") << false;
    QTest::newRow("not UTF-8") << QByteArray("caf\xe9 \xff\xfe.txt") << false;
    QTest::newRow("symbolic link") << QByteArray("link.pdf") << true;
}

void TestFileOps::movesWithinFileSystem()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, link);
    const QByteArray source = m_root + "/src/" + name;
    const QByteArray other = m_root + "/src/other.pdf";
    writeFile(other, "other");
    if (link)
        QCOMPARE(::symlink("other.pdf", source.constData()), 0);
    else
        writeFile(source, "data of " + name);

    ScriptedOwner owner;
    const MoveOutcome outcome = moveIntoFolder(source, m_root + "/dst", &owner);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    QCOMPARE(outcome.target, m_root + "/dst/" + name);
    QVERIFY(!exists(source));
    QCOMPARE(namesIn(m_root + "/dst"), QList<QByteArray>{name});
    if (link) {
        char target[64] = {};
        // readlink adds no NUL, so one byte of the zeroed buffer is left over to end the string.
        // The text other.pdf is 9 bytes long.
        QCOMPARE(::readlink(outcome.target.constData(), target, sizeof target - 1), ssize_t(9));
        QCOMPARE(QByteArray(target), QByteArray("other.pdf"));
        QCOMPARE(content(other), QByteArray("other")); // the link's target stays put
    } else {
        QCOMPARE(content(outcome.target), "data of " + name);
    }
    QVERIFY(owner.asked.isEmpty());
    QCOMPARE(owner.startedTotal, qint64(-1)); // a rename copies nothing
}

// dst already holds report.pdf and report (2).pdf, and a new report.pdf comes in.
void TestFileOps::conflictAnswers_data()
{
    QTest::addColumn<QList<ConflictAnswer>>("answers");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<QByteArray>>("names");
    // Compared only when the move succeeds, so the other rows leave it empty.
    QTest::addColumn<QByteArray>("targetContent");
    const QByteArray n("report.pdf");
    QTest::newRow("replace") << QList{ConflictAnswer::Replace} << true << QList<QByteArray>{"report (2).pdf", n}
                             << QByteArray("new");
    // Number 2 is taken, so the newcomer gets 3 and both older files keep their names.
    QTest::newRow("keep both") << QList{ConflictAnswer::KeepBoth} << true
                               << QList<QByteArray>{"report (3).pdf", "report (2).pdf", n} << QByteArray("new");
    QTest::newRow("skip") << QList{ConflictAnswer::Skip} << false << QList<QByteArray>{"report (2).pdf", n}
                          << QByteArray();
    // Replace sends what it replaces to the trash; where there is no trash to take it, nothing is replaced.
    QTest::newRow("replace without a trash") << QList{ConflictAnswer::Replace} << false
                                             << QList<QByteArray>{"report (2).pdf", n} << QByteArray();
}

void TestFileOps::conflictAnswers()
{
    QFETCH(QList<ConflictAnswer>, answers);
    QFETCH(bool, ok);
    QFETCH(QList<QByteArray>, names);
    QFETCH(QByteArray, targetContent);
    const QByteArray source = m_root + "/src/report.pdf";
    writeFile(source, "new");
    writeFile(m_root + "/dst/report.pdf", "old");
    writeFile(m_root + "/dst/report (2).pdf", "older");
    // The set-up hangs on the row's name, so the two texts have to stay the same.
    const bool noTrash = QByteArray(QTest::currentDataTag()) == "replace without a trash";
    // XDG_DATA_HOME names this path. With a plain file there, no trash folder can be made below
    // it.
    if (noTrash)
        writeFile(m_root + "/data", "a file where the data folder would be");

    ScriptedOwner owner;
    owner.answers = answers;
    const MoveOutcome outcome = moveIntoFolder(source, m_root + "/dst", &owner);
    QCOMPARE(outcome.ok, ok);
    // The flag is set only when a replacement took place, not when it was merely the answer.
    QCOMPARE(outcome.replaced, answers == QList{ConflictAnswer::Replace} && ok);
    if (outcome.replaced)
        QCOMPARE(content(m_root + "/data/Trash/files/report.pdf"), QByteArray("old"));
    if (noTrash)
        QVERIFY2(outcome.error.contains(QLatin1String("could not be sent to the trash")), qPrintable(outcome.error));
    // One question is enough, although two names are taken in the folder: report (2).pdf is never
    // the name asked for.
    QCOMPARE(owner.asked.size(), 1);
    QCOMPARE(owner.asked[0].target, m_root + "/dst/report.pdf");
    QVERIFY(owner.asked[0].canReplace);
    // The lists are compared in byte order, in which the space of "report (2).pdf" comes before
    // the dot of "report.pdf".
    std::sort(names.begin(), names.end());
    QCOMPARE(namesIn(m_root + "/dst"), names);
    QCOMPARE(content(m_root + "/dst/report (2).pdf"), QByteArray("older"));
    if (ok) {
        QVERIFY(!exists(source));
        QCOMPARE(content(outcome.target), targetContent);
    } else {
        // Without a trash the move has failed and carries an error; only an answer of Skip counts
        // as skipped.
        QCOMPARE(outcome.skipped, !noTrash);
        QCOMPARE(content(source), QByteArray("new"));
        QCOMPARE(content(m_root + "/dst/report.pdf"), QByteArray("old"));
    }

    // Without an owner to ask, a conflict is skipped.
    if (!ok) {
        const MoveOutcome unowned = moveIntoFolder(source, m_root + "/dst", nullptr);
        QVERIFY(!unowned.ok && unowned.skipped);
        QCOMPARE(content(m_root + "/dst/report.pdf"), QByteArray("old"));
    }
}

void TestFileOps::foldersAreNeverReplaced()
{
    // A folder onto a folder, and a file onto a folder: Replace is not offered, and taken as Skip.
    QVERIFY(ForceDirectories(m_root + "/src/Photos/2024"));
    writeFile(m_root + "/src/Photos/2024/a.jpg", "a");
    QVERIFY(ForceDirectories(m_root + "/dst/Photos"));
    writeFile(m_root + "/dst/Photos/b.jpg", "b");
    // A folder with a file's name, so that the second move meets a folder with a plain file.
    QVERIFY(ForceDirectories(m_root + "/dst/notes.txt"));
    writeFile(m_root + "/src/notes.txt", "n");

    ScriptedOwner owner;
    // Replace is given although it is not offered, so the move has to turn it down itself and not
    // rely on the owner.
    owner.answers = {ConflictAnswer::Replace, ConflictAnswer::Replace};
    QVERIFY(!moveIntoFolder(m_root + "/src/Photos", m_root + "/dst", &owner).ok);
    QVERIFY(!moveIntoFolder(m_root + "/src/notes.txt", m_root + "/dst", &owner).ok);
    QCOMPARE(owner.asked.size(), 2);
    QVERIFY(!owner.asked[0].canReplace && !owner.asked[1].canReplace);
    QCOMPARE(namesIn(m_root + "/dst/Photos"), QList<QByteArray>{"b.jpg"});
    QCOMPARE(content(m_root + "/src/Photos/2024/a.jpg"), QByteArray("a"));

    // Keep both: the folder arrives whole beside the other, its name numbered at the end.
    owner.answers = {ConflictAnswer::KeepBoth};
    // The trailing slash does not count: the name taken is still Photos, not an empty one.
    const MoveOutcome kept = moveIntoFolder(m_root + "/src/Photos/", m_root + "/dst", &owner);
    QVERIFY2(kept.ok, qPrintable(kept.error));
    // For a folder the number goes at the very end, after the whole name.
    QCOMPARE(kept.target, m_root + "/dst/Photos (2)");
    QCOMPARE(content(m_root + "/dst/Photos (2)/2024/a.jpg"), QByteArray("a"));
    QCOMPARE(content(m_root + "/dst/Photos/b.jpg"), QByteArray("b"));
}

void TestFileOps::failuresLeaveEverythingInPlace()
{
    writeFile(m_root + "/src/a.txt", "a");
    writeFile(m_root + "/plain-file", "not a folder");
    ScriptedOwner owner;

    // The source does not exist, and the error has to carry the system's reason.
    const MoveOutcome vanished = moveIntoFolder(m_root + "/src/gone.txt", m_root + "/dst", &owner);
    QVERIFY(!vanished.ok);
    QVERIFY2(vanished.error.contains(QLatin1String("No such file")), qPrintable(vanished.error));

    // The destination is a plain file here and does not exist in the next move. Neither is turned
    // into a folder.
    QVERIFY(!moveIntoFolder(m_root + "/src/a.txt", m_root + "/plain-file", &owner).ok);
    QCOMPARE(content(m_root + "/plain-file"), QByteArray("not a folder"));
    QVERIFY(!moveIntoFolder(m_root + "/src/a.txt", m_root + "/missing", &owner).ok);

    // Already in that folder: nothing to do, and never a question offering to replace it with itself.
    const MoveOutcome itself = moveIntoFolder(m_root + "/src/a.txt", m_root + "/src/", &owner);
    QVERIFY(!itself.ok);
    QVERIFY(owner.asked.isEmpty());

    // A folder into its own subfolder.
    QVERIFY(ForceDirectories(m_root + "/src/tree/inner"));
    // Such a move would cut the tree off from its own parent; it must be refused with both folders
    // still in place.
    QVERIFY(!moveIntoFolder(m_root + "/src/tree", m_root + "/src/tree/inner", &owner).ok);
    QVERIFY(exists(m_root + "/src/tree/inner"));

    QCOMPARE(content(m_root + "/src/a.txt"), QByteArray("a"));
    QVERIFY(namesIn(m_root + "/dst").isEmpty());
}

void TestFileOps::nextFreeNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("extension") << QByteArray("report.pdf") << false << QByteArray("report (2).pdf");
    // Only the last dot starts the extension, so the number goes between tar and gz.
    QTest::newRow("two dots") << QByteArray("archive.tar.gz") << false << QByteArray("archive.tar (2).gz");
    QTest::newRow("no dot") << QByteArray("README") << false << QByteArray("README (2)");
    // A dot at the start belongs to the name and begins no extension.
    QTest::newRow("hidden") << QByteArray(".profile") << false << QByteArray(".profile (2)");
    // Folders have no extension: the same name for a file would be split at its dot.
    QTest::newRow("folder with a dot") << QByteArray("v1.2") << true << QByteArray("v1.2 (2)");
    QTest::newRow("(2) taken") << QByteArray("taken.txt") << false << QByteArray("taken (3).txt");
    // A name can have 255 bytes. The 251 letters and .txt fill that, so the 4 bytes of " (2)" are
    // taken from the stem: 247 + 4 + 4 = 255.
    QTest::newRow("longest name") << QByteArray(251, 'n') + ".txt" << false << QByteArray(247, 'n') + " (2).txt";
    // The number and .pdf leave 247 bytes for the stem. Two x and 122 two-byte characters make
    // 246; the 247th byte would be half a character, so the cut is made before it and the name has
    // 254 bytes.
    QTest::newRow("long UTF-8 name") << QByteArray(2, 'x') + QByteArray(250, 'a').replace("aa", "\xc3\xa9") + ".pdf"
                                     << false
                                     << QByteArray(2, 'x') + QByteArray(244, 'a').replace("aa", "\xc3\xa9") +
                                            " (2).pdf";
}

void TestFileOps::nextFreeNames()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, folder);
    QFETCH(QByteArray, expected);
    // Only the numbered name is made. The rows show that the search starts at 2 without trying the
    // plain name, which is free in dst for each of them.
    writeFile(m_root + "/dst/taken (2).txt", "");
    QCOMPARE(nextFreeName(m_root + "/dst", name, folder), expected);
}

void TestFileOps::createsFoldersAndListsFiles()
{
    // Doubled and trailing slashes are accepted, and the next call shows that a chain already
    // there counts as success.
    QVERIFY(ForceDirectories(m_root + "/dst/a//b/c/"));
    QVERIFY(ForceDirectories(m_root + "/dst/a/b/c")); // already there
    writeFile(m_root + "/blocker", "");
    // A plain file stands where a parent folder is needed, so nothing can be made below it.
    QVERIFY(!ForceDirectories(m_root + "/blocker/sub"));
    QVERIFY(!ForceDirectories(QByteArray()));

    const QByteArray d = m_root + "/dst";
    writeFile(d + "/x.txt", "");
    writeFile(d + "/.hidden", "");
    writeFile(d + "/nodot", "");
    // A link to a folder is left out like the folder a itself, while a link with no target is
    // listed as a file.
    QCOMPARE(::symlink("a", (d + "/link-to-folder").constData()), 0);
    QCOMPARE(::symlink("gone", (d + "/dangling.lnk").constData()), 0);
    QList<QByteArray> listed = listFolderFiles(d);
    // A folder is read in no set order, so the list is sorted before it is compared.
    std::sort(listed.begin(), listed.end());
    QCOMPARE(listed, (QList<QByteArray>{".hidden", "dangling.lnk", "nodot", "x.txt"}));
    // No folder, or a file in its place, gives an empty list and not an error, so a caller cannot
    // tell it from an empty folder.
    QVERIFY(listFolderFiles(m_root + "/missing").isEmpty());
    QVERIFY(listFolderFiles(d + "/x.txt").isEmpty());
}

void TestFileOps::copiesAcrossFileSystems()
{
    const QByteArray other = otherFileSystem();
    if (other.isEmpty())
        QSKIP(TestFiles::SecondFileSystem::skipReason);
    const QByteArray source = m_root + "/src/big.bin";
    QByteArray data(20 << 20, '\0');
    // The second term shifts the pattern by one every 4093 bytes, a step that does not fit block
    // sizes. Blocks that were swapped or written twice would therefore show.
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + i / 4093);
    writeFile(source, data);
    // A mode that differs from the 0644 the file was made with, so that a copy using a default
    // would be noticed.
    QCOMPARE(::chmod(source.constData(), 0640), 0);
    // Access time first, then modification time. The nanoseconds catch a copy that keeps whole
    // seconds only.
    const timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
    QCOMPARE(::utimensat(AT_FDCWD, source.constData(), times, 0), 0);
    // Some file systems refuse user attributes, so the result is kept and the attribute is checked
    // only where both sides take it.
    const bool sourceXattr = ::setxattr(source.constData(), "user.varno", "kept", 4, 0) == 0;
    const QByteArray link = m_root + "/src/big.lnk";
    QCOMPARE(::symlink("big.bin", link.constData()), 0);

    ScriptedOwner owner;
    const MoveOutcome outcome = moveIntoFolder(source, other, &owner);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    QVERIFY(!exists(source));
    QCOMPARE(content(other + "/big.bin"), data);
    QCOMPARE(owner.startedTotal, qint64(data.size()));
    // Two reports at least show that progress comes during the copy and not only at its end.
    QVERIFY(owner.progressCalls >= 2 && owner.finished);
    struct stat st;
    QCOMPARE(::stat((other + "/big.bin").constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
    QCOMPARE(st.st_mtim.tv_sec, times[1].tv_sec);
    QCOMPARE(st.st_mtim.tv_nsec, times[1].tv_nsec);
    char value[8] = {};
    // A probe on the target folder itself, so that a file system without attributes is not counted
    // as a lost one.
    const bool targetTakesXattr = ::setxattr(other.constData(), "user.probe", "x", 1, 0) == 0;
    if (sourceXattr && targetTakesXattr)
        QCOMPARE(::getxattr((other + "/big.bin").constData(), "user.varno", value, sizeof value), ssize_t(4));

    // A link goes as a link, even when its target has left.
    const MoveOutcome linkOutcome = moveIntoFolder(link, other, &owner);
    QVERIFY2(linkOutcome.ok, qPrintable(linkOutcome.error));
    QVERIFY(!exists(link));
    char target[16] = {};
    QCOMPARE(::readlink((other + "/big.lnk").constData(), target, sizeof target - 1), ssize_t(7));
    QCOMPARE(namesIn(other), (QList<QByteArray>{"big.bin", "big.lnk"}));
}

void TestFileOps::copiesFolderTreesAcrossFileSystems()
{
    const QByteArray other = otherFileSystem();
    if (other.isEmpty())
        QSKIP(TestFiles::SecondFileSystem::skipReason);
    const QByteArray tree = m_root + "/src/Album";
    QVERIFY(ForceDirectories(tree + "/disc 1/.hidden"));
    QVERIFY(ForceDirectories(tree + "/empty"));
    writeFile(tree + "/cover.jpg", "cover");
    // Several megabytes in a subfolder, under a name that is not valid UTF-8, so the tree copy has
    // to work on bytes at depth as well.
    writeFile(tree + "/disc 1/01 \xff.flac", QByteArray(3 << 20, 'x'));
    writeFile(tree + "/disc 1/.hidden/x", "x");
    QCOMPARE(::symlink("cover.jpg", (tree + "/folder.jpg").constData()), 0);
    // A pipe must be made anew at the target: opening it to read its content would wait for a
    // writer that never comes.
    QCOMPARE(::mkfifo((tree + "/pipe").constData(), 0600), 0);
    QCOMPARE(::chmod((tree + "/empty").constData(), 0750), 0);
    const timespec times[2] = {{1000000000, 0}, {1100000000, 0}};
    // Set after the folder has been filled, since each new entry changes the folder's own time. A
    // copy faces the same order: contents first, then the time.
    QCOMPARE(::utimensat(AT_FDCWD, (tree + "/disc 1").constData(), times, 0), 0);

    ScriptedOwner owner;
    const MoveOutcome outcome = moveIntoFolder(tree, other, &owner);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    QVERIFY(!exists(tree));
    const QByteArray moved = other + "/Album";
    QCOMPARE(namesIn(moved), (QList<QByteArray>{"cover.jpg", "disc 1", "empty", "folder.jpg", "pipe"}));
    QCOMPARE(content(moved + "/disc 1/01 \xff.flac"), QByteArray(3 << 20, 'x'));
    QCOMPARE(content(moved + "/disc 1/.hidden/x"), QByteArray("x"));
    QCOMPARE(content(moved + "/folder.jpg"), QByteArray("cover"));
    struct stat st;
    // lstat shows that the link arrived as a link; the content check above would pass for a copy
    // of the file too.
    QCOMPARE(::lstat((moved + "/folder.jpg").constData(), &st), 0);
    QVERIFY(S_ISLNK(st.st_mode));
    QCOMPARE(::lstat((moved + "/pipe").constData(), &st), 0);
    QVERIFY(S_ISFIFO(st.st_mode));
    QCOMPARE(::stat((moved + "/empty").constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0750));
    QCOMPARE(::stat((moved + "/disc 1").constData(), &st), 0);
    QCOMPARE(st.st_mtim.tv_sec, times[1].tv_sec);
    // Only the bytes of regular files count: 5 of cover.jpg, 3145728 of the track and 1 of x. The
    // link and the pipe add nothing.
    QCOMPARE(owner.startedTotal, qint64(5 + (3 << 20) + 1));
}

void TestFileOps::cancelledCopyLeavesSource()
{
    const QByteArray other = otherFileSystem();
    if (other.isEmpty())
        QSKIP(TestFiles::SecondFileSystem::skipReason);
    const QByteArray source = m_root + "/src/big.bin";
    const QByteArray data(20 << 20, 'c');
    writeFile(source, data);

    ScriptedOwner owner;
    // The first report already says stop. With 20 MB to copy, it comes while data is still under
    // way.
    owner.cancelAfter = 1;
    const MoveOutcome outcome = moveIntoFolder(source, other, &owner);
    QVERIFY(!outcome.ok && outcome.cancelled);
    QCOMPARE(content(source), data);
    // The unfinished copy is gone, its temporary name included.
    QVERIFY(namesIn(other).isEmpty());
    // The end is reported after a cancel too, so an owner that opened a progress display at the
    // start can close it.
    QVERIFY(owner.finished);
}

void TestFileOps::fullDiskLeavesNoPartialFile()
{
    // 1 MB of room for a file of 3 MB, so the copy has to fail after part of it is written.
    const QByteArray other = otherFileSystem("size=1m");
    if (other.isEmpty())
        QSKIP(TestFiles::SecondFileSystem::skipReason);
    const QByteArray source = m_root + "/src/big.bin";
    const QByteArray data(3 << 20, 'f');
    writeFile(source, data);

    // A 1 MB tmpfs fills up; where only /dev/shm could be had, a file-size limit refuses the same way.
    std::optional<TestFiles::FileSizeLimit> limit;
    // The limit holds for the whole process, so it is set only now: the 3 MB source above would
    // have run into it.
    if (!m_other->isMounted()) {
        limit.emplace(1 << 20);
        QVERIFY(limit->isSet());
    }
    const MoveOutcome outcome = moveIntoFolder(source, other, nullptr);
    // Lifted before the checks, so that nothing but the move works under it.
    limit.reset();
    QVERIFY(!outcome.ok);
    // A full disk says "No space left on device", the size limit "File too large".
    QVERIFY2(outcome.error.contains(QLatin1String("space")) || outcome.error.contains(QLatin1String("too large")),
             qPrintable(outcome.error));
    QCOMPARE(content(source), data);
    QVERIFY(namesIn(other).isEmpty());
}

void TestFileOps::fileArrivingDuringCopyIsNotReplaced()
{
    const QByteArray other = otherFileSystem();
    if (other.isEmpty())
        QSKIP(TestFiles::SecondFileSystem::skipReason);
    const QByteArray source = m_root + "/src/big.bin";
    writeFile(source, QByteArray(20 << 20, 's'));

    // Someone saves a file of that name while the copy runs: the question comes when it is found.
    ScriptedOwner owner;
    // The name was free when the move began, so no question has been asked up to this point.
    owner.duringCopy = [&] { writeFile(other + "/big.bin", "arrived"); };
    owner.answers = {ConflictAnswer::Skip};
    const MoveOutcome outcome = moveIntoFolder(source, other, &owner);
    QVERIFY(!outcome.ok && outcome.skipped);
    QCOMPARE(owner.asked.size(), 1);
    QCOMPARE(content(other + "/big.bin"), QByteArray("arrived"));
    // The finished copy under its temporary name has to go as well once the answer is Skip.
    QCOMPARE(namesIn(other), QList<QByteArray>{"big.bin"});
    QCOMPARE(content(source).size(), qsizetype(20 << 20));
}

void TestFileOps::readOnlyDestination()
{
    const QByteArray other = otherFileSystem();
    // Only a file system that the test mounted itself may be switched to read-only, so the shared
    // fallback will not do.
    if (!m_other->isMounted())
        QSKIP("A read-only folder needs a tmpfs mounted and remounted read-only; mounting was refused");
    // The remount changes the flag and leaves the mount where it is.
    QCOMPARE(::mount("tmpfs", other.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);
    writeFile(m_root + "/src/a.txt", "a");
    // The folder can be reached and read, so the refusal comes only when something is to be made
    // in it.
    const MoveOutcome outcome = moveIntoFolder(m_root + "/src/a.txt", other, nullptr);
    QVERIFY(!outcome.ok);
    QVERIFY2(outcome.error.contains(QLatin1String("Read-only")), qPrintable(outcome.error));
    QCOMPARE(content(m_root + "/src/a.txt"), QByteArray("a"));
}

void TestFileOps::killedCopyLeavesSourceWhole()
{
    const QByteArray other = otherFileSystem();
    if (other.isEmpty())
        QSKIP(TestFiles::SecondFileSystem::skipReason);
    const QByteArray source = m_root + "/src/big.bin";
    const QByteArray data(24 << 20, 'k');
    writeFile(source, data);

    // The pipe tells the parent that the copy is truly under way; a fixed wait could kill the
    // child too early or too late.
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Copy until the first progress report, say so, then wait there to be killed.
        class Stall : public FileOperationOwner
        {
        public:
            int fd;
            bool copyProgress(qint64, qint64) override
            {
                (void)!::write(fd, "x", 1);
                // pause returns after a handled signal, so it is called again and again until
                // SIGKILL ends the process.
                for (;;)
                    ::pause();
            }
        } stall;
        stall.fd = ready[1];
        // Comes back only if no progress was ever reported. The _exit after it ends the child
        // without destructors, which would otherwise delete the folders the parent still needs.
        moveIntoFolder(source, other, &stall);
        ::_exit(3);
    }
    ::close(ready[1]);
    char byte = 0;
    // The parent has closed its own writing end, so a child that dies early gives 0 bytes here
    // instead of a wait without end.
    QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
    ::close(ready[0]);
    QCOMPARE(::kill(child, SIGKILL), 0);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // Ended by the signal and not by its own exit, so the copy was really cut off.
    QVERIFY(WIFSIGNALED(status));

    QCOMPARE(content(source), data);
    const QList<QByteArray> debris = namesIn(other);
    // The dead process could not tidy up, so one file is left. Its name carries the marker, so it
    // cannot be taken for a finished big.bin.
    QCOMPARE(debris.size(), 1);
    QVERIFY2(debris[0].startsWith(QByteArray("big.bin") + partialMarker), debris[0].constData());
}

void TestFileOps::changesDuringCopyAreNeverLost()
{
    const QByteArray other = otherFileSystem();
    if (other.isEmpty())
        QSKIP(TestFiles::SecondFileSystem::skipReason);
    const QByteArray big(20 << 20, 'o');

    // A file saved into a folder while the folder is copied stays at the source; what was copied goes.
    const QByteArray tree = m_root + "/src/Tree";
    QVERIFY(ForceDirectories(tree));
    writeFile(tree + "/big.bin", big);
    ScriptedOwner owner;
    // The new file comes into the folder after the copy has begun.
    owner.duringCopy = [&] { writeFile(tree + "/arrived.txt", "new"); };
    MoveOutcome outcome = moveIntoFolder(tree, other, &owner);
    // The move counts as failed because the folder could not go, although big.bin is at the target
    // by now and gone from the source.
    QVERIFY(!outcome.ok);
    QCOMPARE(content(tree + "/arrived.txt"), QByteArray("new"));
    QCOMPARE(namesIn(tree), QList<QByteArray>{"arrived.txt"});
    QCOMPARE(content(other + "/Tree/big.bin"), big);

    // An editor saves over the file while it is copied (a new file under the old name): the new one
    // stays, and nothing is left at the destination.
    const QByteArray file = m_root + "/src/doc.odt";
    writeFile(file, big);
    // Back to 0, so that the hook runs again in the next move; the first report is the one
    // numbered 1.
    owner.progressCalls = 0;
    owner.duringCopy = [&] {
        // The copy goes on reading the old file through its open descriptor, while the name now
        // belongs to another. Removing by name at the end would delete the text just saved.
        QCOMPARE(::rename(file.constData(), (file + ".old").constData()), 0);
        writeFile(file, "saved");
    };
    outcome = moveIntoFolder(file, other, &owner);
    QVERIFY(!outcome.ok);
    QCOMPARE(content(file), QByteArray("saved"));
    // The old content was moved aside and not copied away, so it is whole too.
    QCOMPARE(content(file + ".old"), big);
    QVERIFY(!exists(other + "/doc.odt"));

    // Written to while being read: the copy is worthless and goes; the source stays as it now is.
    writeFile(file, big);
    owner.progressCalls = 0;
    owner.duringCopy = [&] {
        // Appending keeps name and inode, so only a look at the file's size or times can show the
        // change.
        const int fd = ::open(file.constData(), O_WRONLY | O_APPEND);
        QCOMPARE(::write(fd, "more", 4), ssize_t(4));
        ::close(fd);
    };
    outcome = moveIntoFolder(file, other, &owner);
    QVERIFY(!outcome.ok);
    QVERIFY2(outcome.error.contains(QLatin1String("changed")), qPrintable(outcome.error));
    QCOMPARE(content(file).size(), big.size() + 4);
    // Tree is left from the first part of this test; neither of the two document copies has left
    // anything beside it.
    QCOMPARE(namesIn(other), QList<QByteArray>{"Tree"});

    // Held open by a writer that pauses between its pieces: the file looks as copied, but removed, the
    // rest of the writing would go into a file without a name. It stays, alone or inside a folder.
    const QByteArray held = m_root + "/src/track.flac";
    writeFile(held, "first piece");
    // This descriptor stays open through the next two moves, in the same process.
    const int writer = ::open(held.constData(), O_WRONLY | O_APPEND);
    QVERIFY(writer >= 0);
    const auto closeWriter = qScopeGuard([&] { ::close(writer); });
    outcome = moveIntoFolder(held, other, nullptr);
    QVERIFY(!outcome.ok);
    QVERIFY(!exists(other + "/track.flac"));
    // The writing still reaches a file that has a name, which is the point of leaving the source
    // alone.
    QCOMPARE(::write(writer, " second", 7), ssize_t(7));
    QCOMPARE(content(held), QByteArray("first piece second"));

    const QByteArray album = m_root + "/src/Album";
    QVERIFY(ForceDirectories(album));
    writeFile(album + "/cover.jpg", "cover");
    // A rename does not disturb the open descriptor, so the writer now holds a file inside the
    // folder.
    QCOMPARE(::rename(held.constData(), (album + "/track.flac").constData()), 0);
    outcome = moveIntoFolder(album, other, nullptr);
    QVERIFY(!outcome.ok);
    QCOMPARE(::write(writer, " third", 6), ssize_t(6));
    QCOMPARE(content(album + "/track.flac"), QByteArray("first piece second third"));
    // The cover was moved on its own account; only the file held open, and the folder around it,
    // stay behind.
    QCOMPARE(namesIn(album), QList<QByteArray>{"track.flac"});
}

void TestFileOps::replaceAcrossFileSystemsUndoneWhenSourceStays()
{
    const QByteArray other = otherFileSystem();
    if (other.isEmpty())
        QSKIP(TestFiles::SecondFileSystem::skipReason);
    const QByteArray source = m_root + "/src/report.pdf";
    writeFile(source, "new");
    writeFile(other + "/report.pdf", "old");

    // An append-only folder refuses the removal of the source, root or not.
    const int folderFd = ::open((m_root + "/src").constData(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    // The flags are read first, so that the others are kept when the new bit goes in. The comma
    // sets the bit and then writes it back, and the result is true only if both calls worked.
    const bool flagged = ::ioctl(folderFd, FS_IOC_GETFLAGS, &flags) == 0 &&
                         (flags |= FS_APPEND_FL, ::ioctl(folderFd, FS_IOC_SETFLAGS, &flags) == 0);
    // Without this, cleanup could not delete the files in src. The flag is cleared only if it was
    // set, and the descriptor is closed in either case.
    const auto unflag = qScopeGuard([&] {
        if (flagged) {
            flags &= ~FS_APPEND_FL;
            ::ioctl(folderFd, FS_IOC_SETFLAGS, &flags);
        }
        ::close(folderFd);
    });
    if (!flagged)
        QSKIP("This file system cannot make a folder append-only (FS_APPEND_FL)");

    ScriptedOwner owner;
    // The old file goes to the trash before the new one takes its name, so there is something to
    // put back when the source then refuses to go.
    owner.answers = {ConflictAnswer::Replace};
    const MoveOutcome outcome = moveIntoFolder(source, other, &owner);
    QVERIFY(!outcome.ok);
    QVERIFY2(outcome.error.contains(QLatin1String("not permitted")), qPrintable(outcome.error));
    QCOMPARE(content(other + "/report.pdf"), QByteArray("old")); // what was to be replaced is back
    QCOMPARE(content(source), QByteArray("new"));
    // ... from that file system's trash (the file system's own: a tmpfs), which is empty again.
    const QByteArray trash = ".Trash-" + QByteArray::number(::getuid());
    // The trash folder itself stays, but nothing else is left over: neither the new copy nor a
    // temporary.
    QCOMPARE(namesIn(other), (QList<QByteArray>{trash, "report.pdf"}));
    QCOMPARE(namesIn(other + '/' + trash + "/files"), QList<QByteArray>{});
}

void TestFileOps::mountPointsAreNotEmptied()
{
    const QByteArray other = otherFileSystem();
    if (!m_other->isMounted())
        QSKIP("A mount point inside a folder needs a tmpfs mounted by the test; mounting was refused");
    // A folder that holds a mounted file system, and the mount point itself.
    const QByteArray tree = m_root + "/src/Tree";
    QVERIFY(ForceDirectories(tree + "/usb"));
    writeFile(tree + "/a.txt", "a");
    // A second, small file system inside the folder to be moved: emptying the folder would delete
    // files that are only visible through it.
    QCOMPARE(::mount("tmpfs", (tree + "/usb").constData(), "tmpfs", 0, "size=1m"), 0);
    // MNT_DETACH takes the mount away even if something still uses it. It must be gone before
    // cleanup deletes the tree.
    const auto unmount = qScopeGuard([&] { ::umount2((tree + "/usb").constData(), MNT_DETACH); });
    writeFile(tree + "/usb/on-the-stick.txt", "stick");

    // The folder is refused for what it holds, and the mount point for what it is.
    for (const QByteArray &item : {tree, tree + "/usb"}) {
        const MoveOutcome outcome = moveIntoFolder(item, other, nullptr);
        QVERIFY(!outcome.ok);
        QVERIFY2(outcome.error.contains(QLatin1String("mount point")), qPrintable(outcome.error));
    }
    QCOMPARE(content(tree + "/usb/on-the-stick.txt"), QByteArray("stick"));
    QCOMPARE(content(tree + "/a.txt"), QByteArray("a"));
    // The refusal comes before anything is kept at the destination, a.txt included.
    QVERIFY(namesIn(other).isEmpty());
}

namespace {
// In a child process: makes renameat2 fail with EINVAL, as on file systems without RENAME_NOREPLACE
// (and, with `noLinks`, linkat with EPERM, as on FAT). False when seccomp cannot be had.
bool withoutNoReplace(bool noLinks)
{
    // The first step loads the call's number. A match falls through to the return just below it,
    // and a mismatch skips that one line. So renameat2 ends at EINVAL, linkat at EPERM or allowed,
    // and any other number passes both tests and reaches the last line, which allows it.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_linkat, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, noLinks ? (SECCOMP_RET_ERRNO | EPERM) : SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // Giving up new privileges first lets a process without root install a filter. A filter cannot
    // be taken off again and goes on to child processes, so this belongs in a child made for it.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}
} // namespace

void TestFileOps::fallbacksWithoutNoReplace()
{
    // Each case runs in a child under the filter; the exit status says what went wrong (0: nothing).
    for (const bool noLinks : {false, true}) {
        const QByteArray root = m_root + (noLinks ? "/nolinks" : "/links");
        // dst/Taken stays empty on purpose: a plain rename puts a folder over an empty one without
        // complaint, so the move has to look for itself.
        QVERIFY(ForceDirectories(root + "/src/Folder") && ForceDirectories(root + "/dst/Taken"));
        writeFile(root + "/src/a.txt", "a");
        writeFile(root + "/src/taken.txt", "new");
        writeFile(root + "/dst/taken.txt", "old");
        QVERIFY(ForceDirectories(root + "/src/Taken"));
        writeFile(root + "/src/Folder/inside", "i");
        // One child per round, since the filter lasts for the rest of the process.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // 99 is apart from the numbers of the cases and means that there was no filter to test
            // with.
            if (!withoutNoReplace(noLinks))
                ::_exit(99);
            const QByteArray dst = root + "/dst";
            if (!moveIntoFolder(root + "/src/a.txt", dst, nullptr).ok)
                ::_exit(1);
            // Nobody can be asked, so the conflict must end as a skip even though the kernel
            // cannot refuse the taken name.
            if (moveIntoFolder(root + "/src/taken.txt", dst, nullptr).ok) // skipped, never replaced
                ::_exit(2);
            if (!moveIntoFolder(root + "/src/Folder", dst, nullptr).ok)
                ::_exit(3);
            // The folder counterpart of case 2: success here would mean that dst/Taken had been
            // replaced.
            if (moveIntoFolder(root + "/src/Taken", dst, nullptr).ok)
                ::_exit(4);
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        // Checked before the zero, so that a system without filters skips the test and does not
        // fail it.
        if (WEXITSTATUS(status) == 99)
            QSKIP("seccomp filters are not available here");
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(content(root + "/dst/a.txt"), QByteArray("a"));
        QCOMPARE(content(root + "/dst/taken.txt"), QByteArray("old"));
        QCOMPARE(content(root + "/src/taken.txt"), QByteArray("new"));
        QCOMPARE(content(root + "/dst/Folder/inside"), QByteArray("i"));
        // The two that met a taken name are still in src, and the two that moved are gone from it.
        QCOMPARE(namesIn(root + "/src"), (QList<QByteArray>{"Taken", "taken.txt"}));
    }
}

namespace {
// In a child process: makes the system call `number` fail with `error`; with `flags`, only where its
// fourth argument has one of them. False when seccomp cannot be had.
bool failingCall(long number, int error, unsigned flags)
{
    // Built step by step, since the jumps depend on whether flags are tested. Each ends at the
    // last line, which allows the call.
    std::vector<sock_filter> filter{BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    if (flags) {
        // Another call skips three steps, straight to the allowing line. The right one goes on to
        // load its fourth argument, and if that has none of the flags, one step is skipped and it
        // is allowed too.
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(number), 0, 3));
        // Arguments are 8 bytes each, so the fourth starts 24 bytes in. One 32-bit word is loaded,
        // which holds the flags on a little-endian machine.
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args) + 3 * sizeof(__u64)));
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, flags, 0, 1));
    } else {
        // Without flags only the failing return lies between, so a mismatch skips one step.
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(number), 0, 1));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | unsigned(error)));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    // The program points into the vector, which has to live until the call below has handed it to
    // the kernel.
    sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}
} // namespace

void TestFileOps::kernelCopyFaults_data()
{
    // A large file across file systems goes from page cache to page cache (sendfile) and is sent to the
    // disk as it is written (sync_file_range); where either is refused the copy takes the next way, and
    // where either fails the copy fails as a failed write does.
    QTest::addColumn<long>("call");
    QTest::addColumn<int>("error");
    QTest::addColumn<unsigned>("flags"); // only calls with one of these flags fail (0: every call)
    QTest::addColumn<bool>("moved");
    // EINVAL and ENOSYS mean that this way cannot be used here, so the copy takes another. EIO and
    // ENOSPC, two rows on, are real failures and must not be hidden by a second try.
    QTest::newRow("sendfile refused: through memory") << long(SYS_sendfile) << EINVAL << 0u << true;
    QTest::newRow("sendfile missing: through memory") << long(SYS_sendfile) << ENOSYS << 0u << true;
    QTest::newRow("sendfile fails") << long(SYS_sendfile) << EIO << 0u << false;
    QTest::newRow("sendfile finds the disk full") << long(SYS_sendfile) << ENOSPC << 0u << false;
    // Early write-back only spreads the work, so a refusal costs nothing but that; the file is
    // still moved.
    QTest::newRow("write-back refused: all at the end")
        << long(SYS_sync_file_range) << EINVAL << 0u << true;
    // The flag picks out the calls that wait for earlier writes. Their error is news of lost data,
    // so the move must fail.
    QTest::newRow("write-back waited for fails")
        << long(SYS_sync_file_range) << EIO << unsigned(SYNC_FILE_RANGE_WAIT_AFTER) << false;
    // Here it is the calls that start the writing which fail, with the disk full.
    QTest::newRow("write-back cannot start")
        << long(SYS_sync_file_range) << ENOSPC << unsigned(SYNC_FILE_RANGE_WRITE) << false;
}

void TestFileOps::kernelCopyFaults()
{
    QFETCH(long, call);
    QFETCH(int, error);
    QFETCH(unsigned, flags);
    QFETCH(bool, moved);
    const QByteArray other = otherFileSystem();
    if (other.isEmpty())
        QSKIP(TestFiles::SecondFileSystem::skipReason);
    const QByteArray source = m_root + "/src/disc.iso";
    QByteArray data(24 << 20, '\0');
    // As the pattern shifts with each 65521 bytes, a piece taken up again at the wrong place after
    // a change of method would show.
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i * 13 + i / 65521);
    writeFile(source, data);

    // The move runs in a child under the filter; its exit status says how it ended.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    // The child ends with 0 for moved, 1 for failed with a reason, 2 for failed without one, 3 for
    // too few reports and 99 for no filter.
    if (child == 0) {
        if (!failingCall(call, error, flags))
            ::_exit(99);
        ScriptedOwner owner;
        const MoveOutcome outcome = moveIntoFolder(source, other, &owner);
        // 24 MB in fewer than five reports would leave a user without a sign of progress for long
        // stretches.
        if (outcome.ok && owner.progressCalls < 5) // the copy reports its way, step by step
            ::_exit(3);
        ::_exit(outcome.ok ? 0 : outcome.error.isEmpty() ? 2 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    if (WEXITSTATUS(status) == 99)
        QSKIP("seccomp filters are not available here");
    QVERIFY2(WEXITSTATUS(status) != 2, "a failed copy says nothing of why");
    QVERIFY2(WEXITSTATUS(status) != 3, "the copy's progress did not go step by step");
    // All that is left at this point is 0 or 1, so this compares success with what the row
    // expects.
    QCOMPARE(WEXITSTATUS(status) == 0, moved);
    if (moved) {
        QVERIFY(!exists(source));
        QCOMPARE(content(other + "/disc.iso"), data);
    } else {
        QCOMPARE(content(source), data);
        QVERIFY(namesIn(other).isEmpty()); // the failed copy took its temporary with it
    }
}

namespace {
// The ways in which two paths can lead to one file: a link with an absolute or a relative text, a
// second name of the inode, or a mount of the file over another.
enum class SameFile { Link, RelativeLink, HardLink, BindMount };
}

void TestFileOps::sameFileIsNeverReplaced_data()
{
    QTest::addColumn<SameFile>("kind");
    // True only for links: a hard link cannot reach into another file system.
    QTest::addColumn<bool>("across");
    QTest::addColumn<ConflictAnswer>("answer");
    QTest::newRow("link, replace") << SameFile::Link << false << ConflictAnswer::Replace;
    QTest::newRow("link, keep both") << SameFile::Link << false << ConflictAnswer::KeepBoth;
    QTest::newRow("relative link, replace") << SameFile::RelativeLink << false << ConflictAnswer::Replace;
    QTest::newRow("hard link, replace") << SameFile::HardLink << false << ConflictAnswer::Replace;
    QTest::newRow("hard link, keep both") << SameFile::HardLink << false << ConflictAnswer::KeepBoth;
    QTest::newRow("bind mount, replace") << SameFile::BindMount << false << ConflictAnswer::Replace;
    QTest::newRow("link across file systems, replace") << SameFile::Link << true << ConflictAnswer::Replace;
    QTest::newRow("relative link across file systems, replace")
        << SameFile::RelativeLink << true << ConflictAnswer::Replace;
}

void TestFileOps::sameFileIsNeverReplaced()
{
    // S/a.dat and D/a.dat are one file: whatever the answer would be, the move fails without a question,
    // as mv does, and touches nothing.
    QFETCH(SameFile, kind);
    QFETCH(bool, across);
    QFETCH(ConflictAnswer, answer);
    QByteArray dst = m_root + "/dst";
    if (across) {
        dst = otherFileSystem();
        if (dst.isEmpty())
            QSKIP(TestFiles::SecondFileSystem::skipReason);
    }
    const QByteArray source = m_root + "/src/a.dat";
    const QByteArray target = dst + "/a.dat";
    const QByteArray precious("precious\n");
    // The absolute path, unless the relative case below puts its own text in its place.
    QByteArray linkText = target;
    // Filled only by the bind mount case. As an optional it can be ended early, to look at what
    // lies under the mount.
    std::optional<QScopeGuard<std::function<void()>>> unmount;
    switch (kind) {
    case SameFile::RelativeLink:
        // A link's text is read from the folder the link is in, so the path is worked out from
        // src, giving ../dst/a.dat within one file system.
        linkText = QByteArray(
            std::filesystem::path(target.constData()).lexically_relative((m_root + "/src").constData()).c_str());
        Q_FALLTHROUGH();
    case SameFile::Link:
        writeFile(target, precious);
        QCOMPARE(::symlink(linkText.constData(), source.constData()), 0);
        break;
    case SameFile::HardLink:
        writeFile(target, precious);
        // Both names now lead to one inode, and neither is the original.
        QCOMPARE(::link(target.constData(), source.constData()), 0);
        break;
    case SameFile::BindMount:
        // The only name of the file, mounted over a placeholder in the folder.
        writeFile(source, precious);
        // A file can only be mounted over another file, so an empty one is put there first.
        writeFile(target, "");
        if (::mount(source.constData(), target.constData(), nullptr, MS_BIND, nullptr) != 0)
            QSKIP("A bind mount needs root; mounting was refused");
        unmount.emplace(std::function<void()>([&] { ::umount2(target.constData(), MNT_DETACH); }));
        break;
    }
    struct stat before;
    // The source itself is recorded, which is the link where there is one, so that a link turned
    // into a plain file would show below.
    QCOMPARE(::lstat(source.constData(), &before), 0);

    ScriptedOwner owner;
    owner.answers = {answer};
    const MoveOutcome outcome = moveIntoFolder(source, dst, &owner);
    QVERIFY(!outcome.ok);
    // Skipped would mean that a question had been answered; this is a failure with a reason of its
    // own.
    QVERIFY(!outcome.skipped);
    const QString expected =
        QStringLiteral("\"%1\" and \"%2\" are the same file").arg(QString::fromUtf8(source), QString::fromUtf8(target));
    QVERIFY2(outcome.error.contains(expected), qPrintable(outcome.error));
    QVERIFY(owner.asked.isEmpty());
    QCOMPARE(content(target), precious);
    QCOMPARE(content(source), precious);
    QCOMPARE(namesIn(dst), QList<QByteArray>{"a.dat"});
    QCOMPARE(namesIn(m_root + "/src"), QList<QByteArray>{"a.dat"});
    struct stat after;
    QCOMPARE(::lstat(source.constData(), &after), 0);
    // The same inode means that the source was not taken away and made again.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    if (kind == SameFile::BindMount) {
        // With the mount gone, the placeholder is visible again. It must still be empty, and the
        // one real name must still hold the data.
        unmount.reset();
        QCOMPARE(content(source), precious);
        QCOMPARE(content(target), QByteArray());
    }
}

void TestFileOps::replaceAnswerHoldsForThatItemOnly()
{
    const QByteArray other = otherFileSystem();
    if (other.isEmpty())
        QSKIP(TestFiles::SecondFileSystem::skipReason);
    const QByteArray source = m_root + "/src/report.pdf";
    writeFile(source, QByteArray(20 << 20, 'r'));
    writeFile(other + "/report.pdf", "old");

    // Replace was answered for a file; while the copy runs, a folder takes that name. It is asked
    // about anew (a folder is never replaced), and stays whole.
    ScriptedOwner owner;
    // The second Replace is there so that the test fails if the folder could be replaced on
    // request.
    owner.answers = {ConflictAnswer::Replace, ConflictAnswer::Replace};
    // The first question was about the old file and has been answered when this runs; now a folder
    // with a file in it stands under the same name.
    owner.duringCopy = [&] {
        QCOMPARE(::unlink((other + "/report.pdf").constData()), 0);
        QVERIFY(ForceDirectories(other + "/report.pdf"));
        writeFile(other + "/report.pdf/inside.txt", "inside");
    };
    const MoveOutcome outcome = moveIntoFolder(source, other, &owner);
    QVERIFY(!outcome.ok && outcome.skipped);
    // Once before the copy, for the file, and once when the finished copy is to take its name.
    QCOMPARE(owner.asked.size(), 2);
    QVERIFY(owner.asked[0].canReplace && !owner.asked[1].canReplace);
    QCOMPARE(content(other + "/report.pdf/inside.txt"), QByteArray("inside"));
    // The copy already made has been removed, since the second answer came to Skip.
    QCOMPARE(namesIn(other), QList<QByteArray>{"report.pdf"});
    QCOMPARE(content(source).size(), qsizetype(20 << 20));
}

void TestFileOps::sparseFilesStaySparse()
{
    // 1 GB with 1 MB of data, holes before, between and after: it takes about 1 MB at the target (which
    // holds 64 MB), as with mv.
    const QByteArray other = otherFileSystem();
    if (other.isEmpty())
        QSKIP(TestFiles::SecondFileSystem::skipReason);
    const QByteArray source = m_root + "/src/disk.img";
    const off_t size = off_t(1) << 30;
    // Two pieces of 512 KB, at 100 MB and at 700 MB, make the 1 MB of data.
    const off_t segments[] = {off_t(100) << 20, off_t(700) << 20};
    QByteArray data(512 << 10, '\0');
    // The values run from 1 to 251 and are never 0, so data cannot be mistaken for a hole.
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(1 + i % 251);
    {
        const int fd = ::open(source.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        const auto closeFd = qScopeGuard([fd] { ::close(fd); });
        // This sets the length without writing, so that all but the two pieces written next is a
        // hole.
        QCOMPARE(::ftruncate(fd, size), 0);
        for (const off_t at : segments)
            QCOMPARE(::pwrite(fd, data.constData(), size_t(data.size()), at), ssize_t(data.size()));
    }
    struct stat st;
    QCOMPARE(::stat(source.constData(), &st), 0);
    // st_blocks counts units of 512 bytes. A source that takes over 4 MB has been filled out by
    // its file system, and there would be no holes to keep.
    if (st.st_blocks * 512 > (off_t(4) << 20))
        QSKIP("The temporary folder's file system does not keep holes");

    ScriptedOwner owner;
    const MoveOutcome outcome = moveIntoFolder(source, other, &owner);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    QVERIFY(!exists(source));
    QCOMPARE(::stat(outcome.target.constData(), &st), 0);
    QCOMPARE(st.st_size, size);
    // 2 MB leave room for block rounding over the 1 MB of data, far below the 1 GB of the length.
    QVERIFY2(st.st_blocks * 512 <= (off_t(2) << 20), QByteArray::number(qint64(st.st_blocks) * 512).constData());
    // The total told to the owner is the file's length, holes included.
    QCOMPARE(owner.startedTotal, qint64(size));

    const int fd = ::open(outcome.target.constData(), O_RDONLY);
    QVERIFY(fd >= 0);
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    QByteArray read(data.size(), 'x');
    for (const off_t at : segments) {
        QCOMPARE(::pread(fd, read.data(), size_t(read.size()), at), ssize_t(read.size()));
        QCOMPARE(read, data);
    }
    const QByteArray zeros(4096, '\0');
    // The four places are the start, the last 4 KB before the first piece, the first after the
    // second piece and the end of the file. Data that ran over an edge would show there.
    for (const off_t at : {off_t(0), segments[0] - 4096, off_t(segments[1] + data.size()), size - 4096}) {
        QCOMPARE(::pread(fd, read.data(), 4096, at), ssize_t(4096));
        QCOMPARE(read.left(4096), zeros);
    }
}

void TestFileOps::smallCopies_data()
{
    // A small file goes in one read and write unless it has holes, which stay holes.
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("dataAt"); // where its 8 KB of data start (-1: data all through)
    QTest::newRow("empty") << qint64(0) << qint64(-1);
    QTest::newRow("no holes") << qint64(100 << 10) << qint64(-1);
    // 200 KB long, with data only from 128 to 136 KB, so there is a hole behind the data as well.
    QTest::newRow("a hole first") << qint64(200 << 10) << qint64(128 << 10);
    QTest::newRow("a hole at the end") << qint64(200 << 10) << qint64(0);
}

void TestFileOps::smallCopies()
{
    QFETCH(qint64, size);
    QFETCH(qint64, dataAt);
    const QByteArray other = otherFileSystem();
    if (other.isEmpty())
        QSKIP(TestFiles::SecondFileSystem::skipReason);
    // Named like the helper and hiding it in this function, so the moved file is read with
    // TestFiles::readAll below.
    QByteArray content(size, '\0');
    // The range is the whole file without holes, or else the 8 KB from dataAt on; the rest stays
    // 0, as a hole reads.
    for (qint64 i = dataAt < 0 ? 0 : dataAt; i < (dataAt < 0 ? size : dataAt + (8 << 10)); ++i)
        content[i] = char(1 + i % 251);
    const QByteArray source = m_root + "/src/small.bin";
    {
        const int fd = ::open(source.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        const auto closeFd = qScopeGuard([fd] { ::close(fd); });
        // The full length comes first, so a hole at the end exists without anything being written
        // after it.
        QCOMPARE(::ftruncate(fd, size), 0);
        if (size > 0) {
            const qint64 from = dataAt < 0 ? 0 : dataAt;
            const qint64 length = dataAt < 0 ? size : 8 << 10;
            QCOMPARE(::pwrite(fd, content.constData() + from, size_t(length), from), ssize_t(length));
        }
    }
    struct stat st;
    QCOMPARE(::stat(source.constData(), &st), 0);
    // Whether the source really has holes depends on its file system. Where it has none, only the
    // content is compared.
    const bool holesKept = st.st_blocks * 512 < size;

    ScriptedOwner owner;
    const MoveOutcome outcome = moveIntoFolder(source, other, &owner);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    QVERIFY(!exists(source));
    QCOMPARE(TestFiles::readAll(QFile::decodeName(outcome.target)), content);
    QCOMPARE(::stat(outcome.target.constData(), &st), 0);
    // 8 KB of data may take up to 32 KB with rounding; the full 200 KB would mean that the holes
    // had been written out.
    if (dataAt >= 0 && holesKept)
        QVERIFY2(st.st_blocks * 512 <= (32 << 10), QByteArray::number(qint64(st.st_blocks) * 512).constData());
}

void TestFileOps::destinationInsideSourceIsRefused_data()
{
    // What is bind-mounted where, and the folder src/tree is moved into (all below the test's root).
    QTest::addColumn<QByteArray>("mounted");
    QTest::addColumn<QByteArray>("mountPoint");
    QTest::addColumn<QByteArray>("into");
    // bind shows the folder inner itself, so moving tree into bind is moving it into its own
    // subfolder.
    QTest::newRow("its subfolder mounted elsewhere")
        << QByteArray("src/tree/inner") << QByteArray("bind") << QByteArray("bind");
    // bind shows all of src, so bind/tree/inner is a second path to the same inner folder.
    QTest::newRow("its parent mounted elsewhere")
        << QByteArray("src") << QByteArray("bind") << QByteArray("bind/tree/inner");
    // bind is tree under another name, and bind/inner therefore lies inside what is to be moved.
    QTest::newRow("itself mounted elsewhere")
        << QByteArray("src/tree") << QByteArray("bind") << QByteArray("bind/inner");
}

void TestFileOps::destinationInsideSourceIsRefused()
{
    // By its path the destination lies outside the folder, by its inode inside: the move is refused at
    // once, and nothing is copied.
    QFETCH(QByteArray, mounted);
    QFETCH(QByteArray, mountPoint);
    QFETCH(QByteArray, into);
    const QByteArray tree = m_root + "/src/tree";
    QVERIFY(ForceDirectories(tree + "/inner"));
    writeFile(tree + "/a.txt", "a");
    writeFile(tree + "/inner/b.txt", "b");
    QVERIFY(ForceDirectories(m_root + '/' + mountPoint));
    // The kernel refuses a rename from one mount to another even on the same file system. A move
    // that then went over to copying would copy the tree into itself, hence the need for a check
    // beforehand.
    if (::mount((m_root + '/' + mounted).constData(), (m_root + '/' + mountPoint).constData(), nullptr, MS_BIND,
                nullptr) != 0)
        QSKIP("A bind mount needs root; mounting was refused");
    const auto unmount = qScopeGuard([&] { ::umount2((m_root + '/' + mountPoint).constData(), MNT_DETACH); });

    ScriptedOwner owner;
    const MoveOutcome outcome = moveIntoFolder(tree, m_root + '/' + into, &owner);
    QVERIFY(!outcome.ok);
    // The reason is the one a plain rename into the folder's own subfolder gives.
    QVERIFY2(outcome.error.contains(QString::fromLocal8Bit(std::strerror(EINVAL))), qPrintable(outcome.error));
    // No copy of tree has turned up in inner, which is also what the mounted path shows.
    QCOMPARE(namesIn(tree), (QList<QByteArray>{"a.txt", "inner"}));
    QCOMPARE(namesIn(tree + "/inner"), QList<QByteArray>{"b.txt"});
    QCOMPARE(content(tree + "/inner/b.txt"), QByteArray("b"));
}

void TestFileOps::targetIsWhereTheCopyWent()
{
    const QByteArray other = otherFileSystem();
    if (other.isEmpty())
        QSKIP(TestFiles::SecondFileSystem::skipReason);
    const QByteArray folder = other + "/Folder";
    QVERIFY(ForceDirectories(folder) && ForceDirectories(other + "/elsewhere"));
    const QByteArray source = m_root + "/src/big.bin";
    const QByteArray data(20 << 20, 'w');
    writeFile(source, data);

    // While the copy runs, the folder is renamed and a link to another folder takes its name: the copy
    // stays in the folder it began in, and the outcome says so.
    ScriptedOwner owner;
    // The names are changed at the first report, when the copy has already been started in the
    // folder.
    owner.duringCopy = [&] {
        QCOMPARE(::rename(folder.constData(), (folder + ".old").constData()), 0);
        // From now on the old path leads to elsewhere. A last step that went by path would put the
        // file there.
        QCOMPARE(::symlink("elsewhere", folder.constData()), 0);
    };
    const MoveOutcome outcome = moveIntoFolder(source, folder, &owner);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    QVERIFY(!exists(source));
    QVERIFY(namesIn(other + "/elsewhere").isEmpty());
    QCOMPARE(content(folder + ".old/big.bin"), data);
    // The reported path may be spelled in another way than the one the test builds, so the two are
    // compared by inode and device.
    struct stat reported;
    struct stat there;
    QVERIFY2(::stat(outcome.target.constData(), &reported) == 0, outcome.target.constData());
    QCOMPARE(::stat((folder + ".old/big.bin").constData(), &there), 0);
    QCOMPARE(reported.st_ino, there.st_ino);
    QCOMPARE(reported.st_dev, there.st_dev);
}

void TestFileOps::hardLinksInTreesStayLinked()
{
    // a, b and sub/c are one file, which also has a name outside the folder. The folder arrives with
    // its three names linked as they were; the name outside stays.
    const QByteArray other = otherFileSystem();
    if (other.isEmpty())
        QSKIP(TestFiles::SecondFileSystem::skipReason);
    const QByteArray tree = m_root + "/src/Tree";
    QVERIFY(ForceDirectories(tree + "/sub"));
    writeFile(tree + "/a", "linked");
    QCOMPARE(::link((tree + "/a").constData(), (tree + "/b").constData()), 0);
    QCOMPARE(::link((tree + "/a").constData(), (tree + "/sub/c").constData()), 0);
    // The fourth name lies outside the tree, so the file's link count at the source is one higher
    // than the number of names the copy will find.
    QCOMPARE(::link((tree + "/a").constData(), (m_root + "/src/outside").constData()), 0);
    writeFile(tree + "/single", "single");

    ScriptedOwner owner;
    const MoveOutcome outcome = moveIntoFolder(tree, other, &owner);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    QVERIFY(!exists(tree));
    // Only the names inside the tree are removed, so the data lives on under this one.
    QCOMPARE(content(m_root + "/src/outside"), QByteArray("linked"));
    const QByteArray moved = other + "/Tree";
    QCOMPARE(namesIn(moved), (QList<QByteArray>{"a", "b", "single", "sub"}));
    struct stat a;
    struct stat b;
    struct stat c;
    QCOMPARE(::stat((moved + "/a").constData(), &a), 0);
    QCOMPARE(::stat((moved + "/b").constData(), &b), 0);
    QCOMPARE(::stat((moved + "/sub/c").constData(), &c), 0);
    // Three and not four: the outside name cannot be linked across file systems.
    QCOMPARE(a.st_nlink, nlink_t(3));
    // Three separate copies would each have the right content, so only the shared inode shows that
    // the links were kept.
    QVERIFY(a.st_ino == b.st_ino && a.st_ino == c.st_ino);
    QCOMPARE(content(moved + "/sub/c"), QByteArray("linked"));
    QCOMPARE(content(moved + "/single"), QByteArray("single"));
}

QTEST_GUILESS_MAIN(TestFileOps)
#include "tst_fileops.moc"
