// Listings kept between runs: after any change made from outside, what a kept listing hands over is what
// reading the folder gives at that moment, or nothing at all.

#include "core/run/fileops.h"
#include "core/run/folderlistings.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "testfiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <set>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using TestFiles::writeAll;

namespace {

// The system calls the changes are made with, on byte paths.
int removed(const QByteArray &path)
{
    return ::unlink(path.constData());
}
int renamed(const QByteArray &from, const QByteArray &to)
{
    return ::rename(from.constData(), to.constData());
}
int made(const QByteArray &folder)
{
    return ::mkdir(folder.constData(), 0755);
}
int linked(const QByteArray &target, const QByteArray &link)
{
    return ::symlink(target.constData(), link.constData());
}
int swapped(const QByteArray &a, const QByteArray &b)
{
    return ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE);
}

struct Listed
{
    bool known = false;
    QList<QByteArray> names;   // in the order handed over
    QList<QByteArray> arrived; // those marked as come in since the reading
};

// Keeps the folders for the mask that matches every name.
void keepAll(FolderListings &listings, const std::set<QByteArray> &folders)
{
    std::map<QByteArray, std::set<QByteArray>> wanted;
    for (const QByteArray &folder : folders)
        wanted[folder] = {"*"};
    listings.keep(wanted);
}

Listed listed(FolderListings &listings, const QByteArray &folder, bool fresh = false, const QByteArray &mask = "*")
{
    Listed out;
    out.known = listings.current(folder, mask, fresh, [&out](const char *name, size_t length, bool arrived) {
        out.names.append(QByteArray(name, qsizetype(length)));
        if (arrived)
            out.arrived.append(out.names.back());
    });
    return out;
}

QList<QByteArray> sorted(QList<QByteArray> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

class TestFolderListings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void followsChangesFromOutside_data();
    void followsChangesFromOutside();
    void changesWhileReadingAhead();
    void manyComingAndGoing();
    void freshReadingGivesTheFoldersOrder();
    void notKnownWhenThePathNamesAnotherFolder();
    void changedWhileThePathNamesItNot_data();
    void changedWhileThePathNamesItNot();
    void overflowingQueueMeansReadingAgain();
    void oneFolderByTwoPaths();
    void namesByMask();
    void lettingGo();
    void keptFolderCanBeUnmounted();
    void onlyFollowableFileSystemsAreKept();
    void unreadableFolderIsNotKnown();

private:
    QByteArray dir() const { return QFile::encodeName(m_dir->path()); }
    void write(const QByteArray &relative) { writeAll(QFile::decodeName(dir() + '/' + relative), "x"); }
    // Makes the folder (and its parents) with `files` files named stem0.pdf, stem1.pdf ...; its path.
    QByteArray folder(const QByteArray &relative, int files = 0, const QByteArray &stem = {})
    {
        const QByteArray path = dir() + '/' + relative;
        if (!QDir().mkpath(QFile::decodeName(path)))
            qFatal("cannot make %s", path.constData());
        for (int i = 0; i < files; ++i)
            write(relative + '/' + stem + QByteArray::number(i) + ".pdf");
        return path;
    }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestFolderListings::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    if (!FolderListings::followable(dir()))
        QSKIP("the temporary folder is on a file system whose folders are not kept");
}

void TestFolderListings::followsChangesFromOutside_data()
{
    // What is done in the kept folder "f" (holding a.pdf, b.txt, a folder sub and a link to it, and
    // elsewhere other.pdf and the folder away) once its listing was read, and the names that came in.
    QTest::addColumn<std::function<void(const QByteArray &)>>("change");
    QTest::addColumn<QList<QByteArray>>("arrived");
    using Change = std::function<void(const QByteArray &)>;
    const auto file = [](const QByteArray &path) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    };
    QTest::newRow("file saved") << Change([=](const QByteArray &d) { file(d + "/f/new.pdf"); })
                                << QList<QByteArray>{"new.pdf"};
    QTest::newRow("file removed") << Change([](const QByteArray &d) { QCOMPARE(removed(d + "/f/a.pdf"), 0); })
                                  << QList<QByteArray>{};
    QTest::newRow("renamed inside") << Change([](const QByteArray &d) {
        QCOMPARE(renamed(d + "/f/a.pdf", d + "/f/c.pdf"), 0);
    }) << QList<QByteArray>{"c.pdf"};
    QTest::newRow("moved out") << Change([](const QByteArray &d) {
        QCOMPARE(renamed(d + "/f/a.pdf", d + "/a.pdf"), 0);
    }) << QList<QByteArray>{};
    QTest::newRow("moved in") << Change([](const QByteArray &d) {
        QCOMPARE(renamed(d + "/other.pdf", d + "/f/other.pdf"), 0);
    }) << QList<QByteArray>{"other.pdf"};
    // A name met again loses its place in the reading's order: some file systems move it.
    QTest::newRow("moved in over a file") << Change([](const QByteArray &d) {
        QCOMPARE(renamed(d + "/other.pdf", d + "/f/a.pdf"), 0);
    }) << QList<QByteArray>{"a.pdf"};
    QTest::newRow("removed and made anew") << Change([=](const QByteArray &d) {
        QCOMPARE(removed(d + "/f/a.pdf"), 0);
        file(d + "/f/a.pdf");
    }) << QList<QByteArray>{"a.pdf"};
    QTest::newRow("swapped with a file") << Change([](const QByteArray &d) {
        QCOMPARE(swapped(d + "/f/a.pdf", d + "/f/b.txt"), 0);
    }) << QList<QByteArray>{"a.pdf", "b.txt"};
    QTest::newRow("swapped with a folder") << Change([](const QByteArray &d) {
        QCOMPARE(swapped(d + "/f/a.pdf", d + "/f/sub"), 0);
    }) << QList<QByteArray>{"sub"};
    QTest::newRow("swapped with a file elsewhere") << Change([](const QByteArray &d) {
        QCOMPARE(swapped(d + "/f/a.pdf", d + "/other.pdf"), 0);
    }) << QList<QByteArray>{"a.pdf"};
    QTest::newRow("folder moved in") << Change([](const QByteArray &d) {
        QCOMPARE(renamed(d + "/away", d + "/f/away.d"), 0);
    }) << QList<QByteArray>{};
    QTest::newRow("file replaced by a folder") << Change([](const QByteArray &d) {
        QCOMPARE(removed(d + "/f/a.pdf"), 0);
        QCOMPARE(made(d + "/f/a.pdf"), 0);
    }) << QList<QByteArray>{};
    QTest::newRow("links made") << Change([](const QByteArray &d) {
        QCOMPARE(linked("sub", d + "/f/tofolder.lnk"), 0);
        QCOMPARE(linked("b.txt", d + "/f/tofile.lnk"), 0);
        QCOMPARE(linked("nowhere", d + "/f/dangling.lnk"), 0);
    }) << QList<QByteArray>{"tofile.lnk", "dangling.lnk"};
    QTest::newRow("link's target becomes a folder") << Change([](const QByteArray &d) {
        // No change inside the kept folder at all: the link is asked again.
        QCOMPARE(linked(d + "/target", d + "/f/later.lnk"), 0);
        QCOMPARE(made(d + "/target"), 0);
    }) << QList<QByteArray>{};
    QTest::newRow("link to the folder replaced by a file") << Change([=](const QByteArray &d) {
        QCOMPARE(removed(d + "/f/sub.lnk"), 0);
        file(d + "/f/sub.lnk");
    }) << QList<QByteArray>{"sub.lnk"};
}

void TestFolderListings::followsChangesFromOutside()
{
    QFETCH(std::function<void(const QByteArray &)>, change);
    QFETCH(QList<QByteArray>, arrived);
    QVERIFY(QDir().mkpath(m_dir->path() + QStringLiteral("/f/sub")));
    QVERIFY(QDir().mkpath(m_dir->path() + QStringLiteral("/away")));
    write("f/a.pdf");
    write("f/b.txt");
    write("other.pdf");
    QCOMPARE(linked("sub", dir() + "/f/sub.lnk"), 0);

    FolderListings listings;
    const QByteArray folder = dir() + "/f";
    keepAll(listings, {folder});
    const Listed before = listed(listings, folder);
    QVERIFY(before.known);
    QCOMPARE(sorted(before.names), (QList<QByteArray>{"a.pdf", "b.txt"}));
    QVERIFY(before.arrived.isEmpty());

    change(dir());
    if (QTest::currentTestFailed())
        return;
    const Listed after = listed(listings, folder);
    QVERIFY(after.known);
    QCOMPARE(sorted(after.names), sorted(listFolderFiles(folder)));
    QCOMPARE(sorted(after.arrived), sorted(arrived));
}

void TestFolderListings::changesWhileReadingAhead()
{
    // A big folder, changed from outside while its reading ahead may still be under way.
    const QByteArray folder = this->folder("big", 20000, "f");
    FolderListings listings;
    keepAll(listings, {folder});
    for (int i = 0; i < 20000; i += 7)
        QCOMPARE(removed(folder + "/f" + QByteArray::number(i) + ".pdf"), 0);
    for (int i = 0; i < 300; ++i)
        write("big/g" + QByteArray::number(i) + ".pdf");
    const Listed now = listed(listings, folder);
    QVERIFY(now.known);
    QCOMPARE(sorted(now.names), sorted(listFolderFiles(folder)));
}

void TestFolderListings::manyComingAndGoing()
{
    // Thousands of names come into a folder kept empty, a thousand go, half of those come back: each
    // name is handed over once, and only while it is there.
    const QByteArray folder = this->folder("f");
    FolderListings listings;
    keepAll(listings, {folder});
    QVERIFY(listed(listings, folder).known);
    for (int i = 0; i < 5000; ++i)
        write("f/" + QByteArray::number(i) + ".pdf");
    QCOMPARE(listed(listings, folder).names.size(), 5000);
    for (int i = 0; i < 1000; ++i)
        QCOMPARE(removed(folder + '/' + QByteArray::number(i * 5) + ".pdf"), 0);
    for (int i = 0; i < 1000; i += 2)
        write("f/" + QByteArray::number(i * 5) + ".pdf");
    const Listed now = listed(listings, folder);
    QVERIFY(now.known);
    QCOMPARE(sorted(now.names), sorted(listFolderFiles(folder)));
    QCOMPARE(now.arrived.size(), 4500); // the folder was empty when read
}

void TestFolderListings::freshReadingGivesTheFoldersOrder()
{
    const QByteArray folder = this->folder("f", 50);
    FolderListings listings;
    keepAll(listings, {folder});
    QVERIFY(listed(listings, folder).known);
    for (int i = 50; i < 60; ++i)
        write("f/" + QByteArray::number(i) + ".pdf");
    QCOMPARE(listed(listings, folder).arrived.size(), 10);
    const Listed fresh = listed(listings, folder, true);
    QVERIFY(fresh.known);
    QCOMPARE(fresh.names, listFolderFiles(folder)); // the reading's own order
    QVERIFY(fresh.arrived.isEmpty());
    QVERIFY(listed(listings, folder).arrived.isEmpty());
}

void TestFolderListings::notKnownWhenThePathNamesAnotherFolder()
{
    const QByteArray folder = this->folder("f");
    write("f/a.pdf");
    FolderListings listings;
    keepAll(listings, {folder});
    QVERIFY(listed(listings, folder).known);
    QVERIFY(!listed(listings, dir() + "/never-kept").known);

    // Moved away and another made in its place: the path names a folder the listing is not of.
    QCOMPARE(renamed(folder, dir() + "/moved"), 0);
    QVERIFY(!listed(listings, folder).known);
    QVERIFY(QDir().mkpath(QFile::decodeName(folder)));
    QVERIFY(!listed(listings, folder).known);
    // Kept again, it is read again.
    keepAll(listings, {folder});
    const Listed again = listed(listings, folder);
    QVERIFY(again.known);
    QVERIFY(again.names.isEmpty());

    // Removed: nothing known, and no crash when asked again.
    QVERIFY(QDir(QFile::decodeName(folder)).removeRecursively());
    QVERIFY(!listed(listings, folder).known);
    keepAll(listings, {folder});
    QVERIFY(!listed(listings, folder).known);
}

void TestFolderListings::changedWhileThePathNamesItNot_data()
{
    // The kept folder p/f (holding a.pdf) is moved away, or its parent is; while away it is changed and
    // its changes are taken in (the window does so as soon as they come); then it is put back.
    QTest::addColumn<QByteArray>("away"); // what is moved away and back
    QTest::addColumn<bool>("standIn");    // another folder stands at the path meanwhile, holding a.pdf
    QTest::newRow("folder moved away") << QByteArray("p/f") << false;
    QTest::newRow("parent moved away") << QByteArray("p") << false;
    QTest::newRow("folder moved away, another in its place") << QByteArray("p/f") << true;
}

void TestFolderListings::changedWhileThePathNamesItNot()
{
    QFETCH(QByteArray, away);
    QFETCH(bool, standIn);
    const QByteArray folder = this->folder("p/f");
    write("p/f/a.pdf");
    FolderListings listings;
    keepAll(listings, {folder});
    QVERIFY(listed(listings, folder).known);
    const QByteArray moved = dir() + "/moved";
    QCOMPARE(renamed(dir() + '/' + away, moved), 0);
    const QByteArray there = away == "p" ? moved + "/f" : moved;
    if (standIn) {
        this->folder("p/f");
        write("p/f/a.pdf");
    }
    write(there.mid(dir().size() + 1) + "/new.pdf");
    QCOMPARE(removed(there + "/a.pdf"), 0);
    listings.follow();
    if (standIn)
        QVERIFY(QDir(QFile::decodeName(folder)).removeRecursively());
    QCOMPARE(renamed(moved, dir() + '/' + away), 0);
    const Listed now = listed(listings, folder);
    QVERIFY(now.known);
    QCOMPARE(sorted(now.names), sorted(listFolderFiles(folder)));
}

void TestFolderListings::overflowingQueueMeansReadingAgain()
{
    // More changes than the kernel queues: they cannot all be followed, so the folders are read again,
    // also one whose reading ahead has ended without being taken in yet (a, changed quietly after the
    // queue is full of b's changes).
    QFile limit(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
    QVERIFY(limit.open(QIODevice::ReadOnly));
    const int queued = limit.readAll().trimmed().toInt();
    if (queued <= 0 || queued > 100000)
        QSKIP("an unusual inotify queue limit");
    const QByteArray a = folder("a");
    const QByteArray b = folder("b");
    write("a/old.pdf");
    FolderListings listings;
    keepAll(listings, {a, b});
    QThread::msleep(300); // both readings ahead end (if not, what follows is taken in after them)
    for (int i = 0; i < queued + 100; ++i)
        write("b/" + QByteArray::number(i) + ".pdf");
    write("a/new.pdf");
    QCOMPARE(removed(a + "/old.pdf"), 0);
    for (const QByteArray &folder : {a, b}) {
        const Listed now = listed(listings, folder);
        QVERIFY(now.known);
        QCOMPARE(now.names, listFolderFiles(folder));
        QVERIFY(now.arrived.isEmpty()); // read afresh
    }
}

void TestFolderListings::oneFolderByTwoPaths()
{
    // Kept by the first path only (the masks see the path): the other is read by its caller.
    const QByteArray folder = this->folder("f");
    QCOMPARE(linked("f", dir() + "/alias"), 0);
    FolderListings listings;
    keepAll(listings, {dir() + "/alias", folder});
    write("f/a.pdf");
    QCOMPARE(listed(listings, dir() + "/alias").names, QList<QByteArray>{"a.pdf"});
    QVERIFY(!listed(listings, folder).known);
    // Let go by that path, it can be kept by the other.
    keepAll(listings, {folder});
    QCOMPARE(listed(listings, folder).names, QList<QByteArray>{"a.pdf"});
}

void TestFolderListings::namesByMask()
{
    // Each mask gets the names it matches, on the whole path and without regard to case; a name that
    // comes in is matched too. An invalid mask and a mask not asked for get nothing.
    const QByteArray folder = this->folder("f");
    for (const char *name : {"a.PDF", "b.txt", "ab.pdf"})
        write("f/" + QByteArray(name));
    FolderListings listings;
    listings.keep({{folder, {"*.pdf", "*/f/a*", "*[z"}}});
    write("f/c.pdf");
    QCOMPARE(sorted(listed(listings, folder, false, "*.pdf").names), (QList<QByteArray>{"a.PDF", "ab.pdf", "c.pdf"}));
    QCOMPARE(sorted(listed(listings, folder, false, "*/f/a*").names), (QList<QByteArray>{"a.PDF", "ab.pdf"}));
    QVERIFY(!listed(listings, folder, false, "*[z").known);
    QVERIFY(!listed(listings, folder, false, "*.txt").known);
    // Asked for other masks, it is read for them.
    listings.keep({{folder, {"*.txt"}}});
    QCOMPARE(listed(listings, folder, false, "*.txt").names, QList<QByteArray>{"b.txt"});
    QVERIFY(!listed(listings, folder, false, "*.pdf").known);
}

void TestFolderListings::lettingGo()
{
    const QByteArray a = folder("a");
    const QByteArray b = folder("b");
    FolderListings listings;
    keepAll(listings, {a});
    keepAll(listings, {b}); // a's reading may still run: it is waited for, not left to write into freed memory
    QVERIFY(!listed(listings, a).known);
    QVERIFY(listed(listings, b).known);
    keepAll(listings, {});
    QVERIFY(!listed(listings, b).known);
    QVERIFY(!listed(listings, "relative").known);
}

void TestFolderListings::keptFolderCanBeUnmounted()
{
    // A kept folder holds nothing open: its file system (a USB stick, say) can be unmounted, and the
    // listing is then not known.
    const QByteArray media = dir() + "/media";
    QVERIFY(QDir().mkpath(QFile::decodeName(media)));
    if (::mount("none", media.constData(), "tmpfs", 0, nullptr) != 0)
        QSKIP("cannot mount a tmpfs here (needs root)");
    const auto detach = qScopeGuard([&] { ::umount2(media.constData(), MNT_DETACH); });
    QCOMPARE(made(media + "/f"), 0);
    FolderListings listings;
    keepAll(listings, {media + "/f"});
    QVERIFY(listed(listings, media + "/f").known);
    QVERIFY2(::umount2(media.constData(), 0) == 0, std::strerror(errno));
    QVERIFY(!listed(listings, media + "/f").known);
}

void TestFolderListings::onlyFollowableFileSystemsAreKept()
{
    // Where inotify may miss changes (a file system it is not known to follow: ramfs stands in for a
    // network or FUSE one here), the folder is not kept and its caller reads it.
    QVERIFY(FolderListings::followable(dir()));
    const QByteArray other = dir() + "/other";
    QVERIFY(QDir().mkpath(QFile::decodeName(other)));
    if (::mount("none", other.constData(), "ramfs", 0, nullptr) != 0)
        QSKIP("cannot mount a ramfs here (needs root)");
    const auto detach = qScopeGuard([&] { ::umount2(other.constData(), MNT_DETACH); });
    QVERIFY(!FolderListings::followable(other));
    FolderListings listings;
    keepAll(listings, {other});
    QVERIFY(!listed(listings, other).known);
}

void TestFolderListings::unreadableFolderIsNotKnown()
{
    // A folder that can no longer be read gives its caller nothing when read: the kept listing must not
    // give more.
    if (::geteuid() == 0)
        QSKIP("root reads every folder");
    const QByteArray folder = this->folder("f");
    write("f/a.pdf");
    FolderListings listings;
    keepAll(listings, {folder});
    QVERIFY(listed(listings, folder).known);
    QCOMPARE(::chmod(folder.constData(), 0300), 0);
    const auto restore = qScopeGuard([&] { ::chmod(folder.constData(), 0700); });
    QVERIFY(!listed(listings, folder).known);
}

QTEST_GUILESS_MAIN(TestFolderListings)
#include "tst_folderlistings.moc"
