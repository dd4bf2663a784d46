// The names Keep both gives: the run's memory of numbered names against a plain probe from 2 over
// folders with gaps and names of every shape, a number taken by another program before the rename, a
// name with no room for a number, numbers past 100,000, and a run that looks up one name per item.

#include "core/paths.h"
#include "core/rules/rules.h"
#include "core/run/fileops.h"
#include "core/run/freenames.h"
#include "core/run/moverun.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "testfiles.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using TestFiles::readAll;
using TestFiles::writeAll;

namespace {

// The lookups of names that start with `countedPrefix`, as the code under test makes them: this
// fstatat stands in for the C library's, for the whole test program.
std::atomic<long> lookups{0};
const char *countedPrefix = nullptr;

} // namespace

extern "C" int fstatat(int fd, const char *__restrict path, struct stat *__restrict st, int flags) noexcept
{
    if (countedPrefix && std::strncmp(path, countedPrefix, std::strlen(countedPrefix)) == 0)
        ++lookups;
    return int(::syscall(SYS_newfstatat, fd, path, st, flags));
}

namespace {

QString text(const QByteArray &path)
{
    return QFile::decodeName(path);
}

bool exists(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// Files (a name ending in '/' a folder) made in `folder`.
void make(const QByteArray &folder, const QList<QByteArray> &names)
{
    std::filesystem::create_directories(folder.constData());
    for (const QByteArray &name : names) {
        if (name.endsWith('/'))
            QVERIFY(std::filesystem::create_directory((folder + '/' + name.chopped(1)).constData()));
        else
            writeAll(text(folder + '/' + name), name);
    }
}

// Answers Keep both, counts the questions, keeps a run's memory of names when asked to, and can take a
// name before the move's rename gets there, as another program would.
class KeepBothOwner final : public FileOperationOwner
{
public:
    explicit KeepBothOwner(bool remember)
        : m_names(remember ? std::make_unique<FreeNames>() : nullptr)
    {}
    ConflictAnswer resolveConflict(const Conflict &) override
    {
        ++asked;
        return ConflictAnswer::KeepBoth;
    }
    void aboutToPlace(const QByteArray &, const QByteArray &target, bool) override
    {
        if (!takeFirst.isEmpty() && target == takeFirst && !exists(target))
            writeAll(text(target), "other");
    }
    FreeNames *freeNames() override { return m_names.get(); }

    int asked = 0;
    QByteArray takeFirst; // made right before the move would place its item there

private:
    std::unique_ptr<FreeNames> m_names;
};

// Hands over the items as given and records what became of them; asks its owner's questions.
class Items final : public MoveRunFrontEnd
{
public:
    std::optional<MoveItem> itemAt(int index) override { return items[index]; }
    void itemFinished(int, const MoveItem &, const ItemResult &result) override { results.append(result); }

    QList<MoveItem> items;
    QList<ItemResult> results;
};

} // namespace

class TestFreeNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void sameNamesAsAProbe_data();
    void sameNamesAsAProbe();
    void numberTakenMeanwhile_data();
    void numberTakenMeanwhile();
    void noRoomForANumber_data();
    void noRoomForANumber();
    void runLooksUpOneNamePerItem_data();
    void runLooksUpOneNamePerItem();
    void numbersPastOneHundredThousand();

private:
    QByteArray m_root;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestFreeNames::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_root = QFile::encodeName(m_dir->path());
    qputenv("XDG_CONFIG_HOME", m_root + "/config");
    qputenv("XDG_DATA_HOME", m_root + "/data");
    countedPrefix = nullptr;
}

void TestFreeNames::cleanup()
{
    countedPrefix = nullptr;
    m_dir.reset();
}

void TestFreeNames::sameNamesAsAProbe_data()
{
    QTest::addColumn<QList<QByteArray>>("present");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QByteArray>("meanwhile");       // made by another program after the first pick
    QTest::addColumn<QList<QByteArray>>("expected"); // one pick after another, each then taken; "": none

    const QByteArray n247(247, 'n');
    const QByteArray n246(246, 'n');
    QList<QByteArray> cutLater;
    for (int k = 2; k <= 9; ++k)
        cutLater.append(n247 + " (" + QByteArray::number(k) + ").txt");
    cutLater.append(n246 + " (11).txt");
    // 'x' and 123 two-byte letters: whole beside one digit, the last letter dropped whole beside two.
    const QByteArray accents = "x" + QByteArray(246, 'a').replace("aa", "\xc3\xa9");
    QList<QByteArray> accentsTaken;
    for (int k = 2; k <= 9; ++k)
        accentsTaken.append(accents + " (" + QByteArray::number(k) + ").pdf");
    const QByteArray longExtension = "." + QByteArray(248, 'e');
    QList<QByteArray> upTo99;
    for (int k = 2; k <= 99; ++k)
        upTo99.append("a (" + QByteArray::number(k) + ')' + longExtension);

    const QList<QByteArray> none;
    QTest::newRow("the name alone") << QList<QByteArray>{"a.txt"} << QByteArray("a.txt") << false << QByteArray()
                                    << QList<QByteArray>{"a (2).txt", "a (3).txt", "a (4).txt"};
    QTest::newRow("gaps") << QList<QByteArray>{"a.txt", "a (2).txt", "a (4).txt", "a (5).txt", "a (7).txt"}
                          << QByteArray("a.txt") << false << QByteArray()
                          << QList<QByteArray>{"a (3).txt", "a (6).txt", "a (8).txt"};
    QTest::newRow("taken by another program meanwhile")
        << QList<QByteArray>{"a.txt"} << QByteArray("a.txt") << false << QByteArray("a (3).txt")
        << QList<QByteArray>{"a (2).txt", "a (4).txt", "a (5).txt"};
    QTest::newRow("a folder where a number goes") << QList<QByteArray>{"a.txt", "a (2).txt/"} << QByteArray("a.txt")
                                                  << false << QByteArray() << QList<QByteArray>{"a (3).txt"};
    QTest::newRow("two dots") << QList<QByteArray>{"archive.tar (2).gz", "archive (3).tar.gz", "archive.tar.gz (3)"}
                              << QByteArray("archive.tar.gz") << false << QByteArray()
                              << QList<QByteArray>{"archive.tar (3).gz", "archive.tar (4).gz"};
    QTest::newRow("no extension") << QList<QByteArray>{"README (2)", "README (3).txt"} << QByteArray("README") << false
                                  << QByteArray() << QList<QByteArray>{"README (3)"};
    QTest::newRow("hidden file") << QList<QByteArray>{".profile (2)", " (2).profile"} << QByteArray(".profile") << false
                                 << QByteArray() << QList<QByteArray>{".profile (3)"};
    QTest::newRow("folder with a dot") << QList<QByteArray>{"v1.2 (2)/", "v1 (3).2"} << QByteArray("v1.2") << true
                                       << QByteArray() << QList<QByteArray>{"v1.2 (3)", "v1.2 (4)"};
    QTest::newRow("a name ending in a dot")
        << QList<QByteArray>{"x (2)."} << QByteArray("x.") << false << QByteArray() << QList<QByteArray>{"x (3)."};
    QTest::newRow("what is no number")
        << QList<QByteArray>{"a (02).txt", "a (1).txt",  "a (0).txt",  "a (x).txt", "a(3).txt",
                             "a  (3).txt", "a (3) .txt", "a (-3).txt", "a (4)txt",  "a (99999999999999999999999).txt"}
        << QByteArray("a.txt") << false << QByteArray() << QList<QByteArray>{"a (2).txt", "a (3).txt", "a (4).txt"};
    QTest::newRow("one name read two ways, as a file's") << QList<QByteArray>{"a (2).b (3)"} << QByteArray("a.b (3)")
                                                         << false << QByteArray() << QList<QByteArray>{"a (3).b (3)"};
    QTest::newRow("one name read two ways, as a folder's")
        << QList<QByteArray>{"a (2).b (3)"} << QByteArray("a (2).b") << true << QByteArray()
        << QList<QByteArray>{"a (2).b (2)", "a (2).b (4)"};
    QTest::newRow("a numbered name numbered again")
        << QList<QByteArray>{"a (2).txt", "a (2) (2).txt"} << QByteArray("a (2).txt") << false << QByteArray()
        << QList<QByteArray>{"a (2) (3).txt"};
    QTest::newRow("a long name cut shorter for two digits")
        << cutLater << QByteArray(251, 'n') + ".txt" << false << QByteArray()
        << QList<QByteArray>{n246 + " (10).txt", n246 + " (12).txt"};
    QTest::newRow("a long UTF-8 name cut shorter for two digits")
        << accentsTaken << accents + ".pdf" << false << QByteArray()
        << QList<QByteArray>{accents.chopped(2) + " (10).pdf", accents.chopped(2) + " (11).pdf"};
    QTest::newRow("numbers run out of room")
        << upTo99 << "a" + longExtension << false << QByteArray() << QList<QByteArray>{""};
    QTest::newRow("no room for any number")
        << none << "a." + QByteArray(252, 'e') << false << QByteArray() << QList<QByteArray>{""};
}

void TestFreeNames::sameNamesAsAProbe()
{
    QFETCH(QList<QByteArray>, present);
    QFETCH(QByteArray, name);
    QFETCH(bool, folder);
    QFETCH(QByteArray, meanwhile);
    QFETCH(QList<QByteArray>, expected);

    const QByteArray dst = m_root + "/dst";
    make(dst, present);
    const int dirFd = ::open(dst.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(dirFd >= 0);
    const auto closeDir = qScopeGuard([dirFd] { ::close(dirFd); });
    struct stat st;
    QCOMPARE(::fstat(dirFd, &st), 0);

    FreeNames names;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const FreeName remembered = names.pick(dirFd, st, name, folder);
        const FreeName probed = probeFreeName(dirFd, name, folder);
        QCOMPARE(remembered.name, probed.name);
        QCOMPARE(remembered.error, probed.error);
        QCOMPARE(remembered.name, expected[i]);
        if (remembered.name.isEmpty()) {
            QCOMPARE(remembered.error, ENAMETOOLONG);
            continue;
        }
        QCOMPARE(remembered.number, probed.number);
        make(dst, {remembered.name + (folder ? "/" : "")});
        names.took(st, name, folder, remembered.number);
        if (i == 0 && !meanwhile.isEmpty())
            make(dst, {meanwhile});
    }
}

void TestFreeNames::numberTakenMeanwhile_data()
{
    QTest::addColumn<bool>("remember");
    QTest::addColumn<bool>("across");
    QTest::newRow("a move on its own") << false << false;
    QTest::newRow("a run's move") << true << false;
    QTest::newRow("a run's move to another file system") << true << true;
}

// The rename that cannot replace loses the number it was given to another program: the item takes the
// next one, and the owner, who said Keep both already, is not asked again.
void TestFreeNames::numberTakenMeanwhile()
{
    QFETCH(bool, remember);
    QFETCH(bool, across);
    std::unique_ptr<TestFiles::SecondFileSystem> other;
    QByteArray src = m_root + "/src";
    if (across) {
        other = std::make_unique<TestFiles::SecondFileSystem>(m_root);
        if (other->path().isEmpty())
            QSKIP(TestFiles::SecondFileSystem::skipReason);
        src = other->path() + "/src";
    }
    const QByteArray dst = m_root + "/dst";
    make(dst, {"a.txt"});
    std::filesystem::create_directories(src.constData());
    writeAll(text(src + "/a.txt"), "mine");

    KeepBothOwner owner(remember);
    owner.takeFirst = dst + "/a (2).txt";
    const MoveOutcome outcome = moveIntoFolder(src + "/a.txt", dst, &owner);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    QCOMPARE(outcome.target, dst + "/a (3).txt");
    QCOMPARE(owner.asked, 1);
    QCOMPARE(readAll(text(dst + "/a (3).txt")), QByteArray("mine"));
    QCOMPARE(readAll(text(dst + "/a (2).txt")), QByteArray("other"));
    QCOMPARE(readAll(text(dst + "/a.txt")), QByteArray("a.txt"));
    QVERIFY(!exists(src + "/a.txt"));
}

void TestFreeNames::noRoomForANumber_data()
{
    QTest::addColumn<bool>("remember");
    QTest::newRow("a move on its own") << false;
    QTest::newRow("a run's move") << true;
}

// A name whose extension leaves no room for a number fails with why, and nothing moves.
void TestFreeNames::noRoomForANumber()
{
    QFETCH(bool, remember);
    const QByteArray name = "a." + QByteArray(252, 'e');
    const QByteArray dst = m_root + "/dst";
    make(dst, {name});
    make(m_root + "/src", {name});
    writeAll(text(m_root + "/src/" + name), "mine");

    KeepBothOwner owner(remember);
    const MoveOutcome outcome = moveIntoFolder(m_root + "/src/" + name, dst, &owner);
    QVERIFY(!outcome.ok);
    QVERIFY2(outcome.error.contains(QLatin1String("no free name for it: with a number its name would be longer "
                                                  "than 255 bytes")),
             qPrintable(outcome.error));
    QCOMPARE(readAll(text(m_root + "/src/" + name)), QByteArray("mine"));
    QCOMPARE(readAll(text(dst + '/' + name)), name);
    QCOMPARE(TestFiles::namesIn(dst), QList<QByteArray>{name});
}

void TestFreeNames::runLooksUpOneNamePerItem_data()
{
    QTest::addColumn<QList<QByteArray>>("present");
    QTest::addColumn<QList<QByteArray>>("items");   // "rule:path" under the test's folder
    QTest::addColumn<QList<QByteArray>>("targets"); // in the destination, item by item
    QTest::addColumn<int>("maxLookups");            // of numbered names, in the whole run (-1: not counted)

    QList<QByteArray> many;
    QList<QByteArray> manyTargets{"a.txt"};
    for (int i = 0; i < 300; ++i) {
        many.append("1:s" + QByteArray::number(i) + "/a.txt");
        if (i > 0)
            manyTargets.append("a (" + QByteArray::number(i + 1) + ").txt");
    }
    QTest::newRow("300 of one name") << QList<QByteArray>{} << many << manyTargets << 300;
    QTest::newRow("gaps in the folder") << QList<QByteArray>{"a.txt", "a (3).txt", "a (4).txt", "a (6).txt"}
                                        << QList<QByteArray>{"1:w/a.txt", "1:x/a.txt", "1:y/a.txt", "1:z/a.txt"}
                                        << QList<QByteArray>{"a (2).txt", "a (5).txt", "a (7).txt", "a (8).txt"} << 4;
    // Rule 2 purges what matches "*(2)*" from the folder before its item comes in.
    QTest::newRow("a purge frees a number")
        << QList<QByteArray>{"a.txt"} << QList<QByteArray>{"1:w/a.txt", "1:x/a.txt", "2:y/c (2).log", "1:z/a.txt"}
        << QList<QByteArray>{"a (2).txt", "a (3).txt", "c (2).log", "a (2).txt"} << -1;
}

// The engine's Keep both, the way every front end's run has it: the names a probe from 2 would give,
// for one lookup of a numbered name per item.
void TestFreeNames::runLooksUpOneNamePerItem()
{
    QFETCH(QList<QByteArray>, present);
    QFETCH(QList<QByteArray>, items);
    QFETCH(QList<QByteArray>, targets);
    QFETCH(int, maxLookups);

    const QByteArray dst = m_root + "/dst";
    make(dst, present);
    const QList<Rules> rules{Rules(QStringLiteral("1"), QStringLiteral("*"), text(dst), false),
                             Rules(QStringLiteral("2"), QStringLiteral("*(2)*"), text(dst), true)};
    Items frontEnd;
    for (const QByteArray &item : std::as_const(items)) {
        const QByteArray path = m_root + '/' + item.mid(2);
        make(parentOf(path), {});
        writeAll(text(path), path);
        frontEnd.items.append(MoveItem(path, text(dst), QString::fromLatin1(item.left(1))));
    }
    KeepBothOwner owner(false);
    lookups = 0;
    countedPrefix = "a (";
    MoveRun run(rules, &frontEnd, &owner, nullptr);
    const RunSummary summary = run.run(int(items.size()));
    countedPrefix = nullptr;

    QCOMPARE(summary.moved, int(items.size()));
    QCOMPARE(frontEnd.results.size(), items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        QCOMPARE(frontEnd.results[i].target, dst + '/' + targets[i]);
        if (targets.lastIndexOf(targets[i]) == i) // not purged by an item after it
            QCOMPARE(readAll(text(dst + '/' + targets[i])), m_root + '/' + items[i].mid(2));
    }
    if (maxLookups >= 0)
        QVERIFY2(lookups > 0 && lookups <= maxLookups, QByteArray::number(qint64(lookups)).constData());
}

// Every number from 2 to 99,999 taken: a run and a move on its own go on past them.
void TestFreeNames::numbersPastOneHundredThousand()
{
    const QByteArray dst = m_root + "/dst";
    std::filesystem::create_directories(dst.constData());
    const int dirFd = ::open(dst.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(dirFd >= 0);
    for (int k = 1; k < 100000; ++k) {
        const QByteArray name = k == 1 ? QByteArray("a.txt") : "a (" + QByteArray::number(k) + ").txt";
        const int fd = ::openat(dirFd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    ::close(dirFd);
    Items frontEnd;
    for (const char *from : {"x", "y"}) {
        make(m_root + '/' + from, {"a.txt"});
        frontEnd.items.append(MoveItem(m_root + '/' + from + "/a.txt", text(dst), QStringLiteral("1")));
    }
    KeepBothOwner owner(false);
    MoveRun run({Rules(QStringLiteral("1"), QStringLiteral("*"), text(dst), false)}, &frontEnd, &owner, nullptr);
    QCOMPARE(run.run(2).moved, 2);
    QCOMPARE(frontEnd.results[0].target, dst + "/a (100000).txt");
    QCOMPARE(frontEnd.results[1].target, dst + "/a (100001).txt");

    make(m_root + "/z", {"a.txt"});
    const MoveOutcome alone = moveIntoFolder(m_root + "/z/a.txt", dst, &owner);
    QVERIFY2(alone.ok, qPrintable(alone.error));
    QCOMPARE(alone.target, dst + "/a (100002).txt");
}

QTEST_GUILESS_MAIN(TestFreeNames)
#include "tst_freenames.moc"
