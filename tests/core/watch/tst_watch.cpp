// The folder watcher: when an arriving item counts as settled (a table of arrivals), the rescan after the
// kernel's queue overflowed, what is there at the start, batches, ignored and nested folders, a watched
// folder that goes away; the marks an undo leaves on what it put back; the loop check and the [Watch]
// settings.

#include "core/errors.h"
#include "core/store/inifile.h"
#include "core/posixio.h"
#include "core/run/restored.h"
#include "core/watch/folderwatcher.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "testfiles.h"

#include <chrono>
#include <fcntl.h>
#include <pwd.h>
#include <functional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds settle = 150ms;
constexpr int settleMs = int(settle.count());

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void writeFile(const QByteArray &path, const QByteArray &data, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile f(QFile::decodeName(path));
    QVERIFY2(f.open(mode), path.constData());
    QCOMPARE(f.write(data), data.size());
}

// A watched folder "in" and a folder "out" beside it on the same file system, and the time of the last
// mark: no item may be handed over sooner than a settle time after it.
class Scene
{
public:
    Scene()
    {
        QVERIFY(m_dir.isValid());
        m_root = QFile::encodeName(m_dir.path());
        QVERIFY(::mkdir(in().constData(), 0755) == 0);
        QVERIFY(::mkdir(out().constData(), 0755) == 0);
    }
    QByteArray root() const { return m_root; }
    QByteArray in(const QByteArray &name = {}) const
    {
        return name.isEmpty() ? m_root + "/in" : m_root + "/in/" + name;
    }
    QByteArray out(const QByteArray &name = {}) const
    {
        return name.isEmpty() ? m_root + "/out" : m_root + "/out/" + name;
    }

    void write(const QByteArray &name, const QByteArray &data = "data") { writeFile(in(name), data); }
    void append(const QByteArray &name, const QByteArray &data) { writeFile(in(name), data, QIODevice::Append); }
    void mkdir(const QByteArray &name) { QVERIFY(::mkdir(in(name).constData(), 0755) == 0); }
    void remove(const QByteArray &name) { QVERIFY(::unlink(in(name).constData()) == 0); }
    void rename(const QByteArray &from, const QByteArray &to)
    {
        QVERIFY(::rename(from.constData(), to.constData()) == 0);
    }
    void wait(int ms) { QTest::qWait(ms); }
    void mark() { m_markNs = nowNs(); }
    std::int64_t markNs() const { return m_markNs; }

private:
    QTemporaryDir m_dir;
    QByteArray m_root;
    std::int64_t m_markNs = 0;
};

using Script = std::function<void(Scene &)>;

struct Handed
{
    QByteArray name; // below the watched folder
    std::int64_t atNs;
};

// Collects what the watcher hands over, by name below the watched folder.
class Receiver
{
public:
    Receiver(FolderWatcher &watcher, const QByteArray &folder)
    {
        QObject::connect(&watcher, &FolderWatcher::settled, &watcher, [this, folder](const QList<QByteArray> &paths) {
            ++batches;
            for (const QByteArray &path : paths)
                handed.append({path.startsWith(folder + '/') ? path.mid(folder.size() + 1) : path, nowNs()});
        });
    }
    QList<QByteArray> names() const
    {
        QList<QByteArray> names;
        for (const Handed &h : handed)
            names.append(h.name);
        std::sort(names.begin(), names.end());
        return names;
    }

    QList<Handed> handed;
    int batches = 0;
};

QList<QByteArray> sorted(QList<QByteArray> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

Rules rule(const QString &number, const QString &mask, const QByteArray &moveTo)
{
    return Rules{number, mask, QFile::decodeName(moveTo), false};
}

// A rule with options after its four fields ("age>1m;action=copy").
Rules ruleWith(const QString &number, const QString &mask, const QByteArray &moveTo, const QString &options)
{
    const QStringList fields = options.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    QList<QStringView> views;
    for (const QString &field : fields)
        views.append(field);
    return Rules(number, mask, QFile::decodeName(moveTo), false, RuleExtras::fromFields(views));
}

// Sets a file's modification time to `secondsAgo` before now; returns that time.
qint64 makeOlder(const QByteArray &path, qint64 secondsAgo)
{
    const qint64 mtime = QDateTime::currentSecsSinceEpoch() - secondsAgo;
    const timespec times[2] = {{mtime, 0}, {mtime, 0}};
    if (::utimensat(AT_FDCWD, path.constData(), times, 0) != 0)
        qFatal("cannot set the time of %s", path.constData());
    return mtime;
}

} // namespace

Q_DECLARE_METATYPE(Script)
Q_DECLARE_METATYPE(Rules)

class TestWatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void settleRules_data();
    void settleRules();
    void existingItems_data();
    void existingItems();
    void overflowRescan();
    void burstIsOneBatch();
    void receiverDeletesWatcher();
    void keptUntilOldEnough_data();
    void keptUntilOldEnough();
    void keptItemLookedAtAgain();
    void ignoredAndNestedFolders();
    void itemComingBack_data();
    void itemComingBack();
    void restoredMarks();
    void folderLost_data();
    void folderLost();
    void startErrors();
    void loopRefused_data();
    void loopRefused();
    void loopThroughHomeRefused_data();
    void loopThroughHomeRefused();
    void ruleFolderEntriesBelowWatched();
    void settings_data();
    void settings();
    void writeList_data();
    void writeList();

private:
    QTemporaryDir m_config; // where an undo leaves its marks
};

void TestWatch::initTestCase()
{
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
}

void TestWatch::settleRules_data()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<QList<QByteArray>>("expected");

    QTest::newRow("a new file") << Script([](Scene &s) {
        s.mark();
        s.write("a.txt");
    }) << QList<QByteArray>{"a.txt"};
    QTest::newRow("several at once") << Script([](Scene &s) {
        s.mark();
        s.write("a");
        s.write("b");
        s.mkdir("c");
    }) << QList<QByteArray>{"a", "b", "c"};
    QTest::newRow("still growing, kept open") << Script([](Scene &s) {
        QFile f(QFile::decodeName(s.in("grow.bin")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < 6; ++i) {
            f.write(QByteArray(4096, 'x'));
            f.flush();
            s.wait(settleMs * 2 / 3);
        }
        s.wait(3 * settleMs); // a pause longer than the settle time, the file still open
        s.mark();
        f.close();
    }) << QList<QByteArray>{"grow.bin"};
    QTest::newRow("closed, then open again for writing") << Script([](Scene &s) {
        s.write("w.log", "first");
        QFile f(QFile::decodeName(s.in("w.log")));
        QVERIFY(f.open(QIODevice::Append)); // no event says so: only asking the kernel tells
        s.wait(3 * settleMs);
        s.mark();
        f.write("second");
        f.close();
    }) << QList<QByteArray>{"w.log"};
    QTest::newRow("still growing, reopened") << Script([](Scene &s) {
        for (int i = 0; i < 5; ++i) {
            s.mark();
            s.append("log.txt", QByteArray(1000, 'x'));
            s.wait(settleMs / 2);
        }
    }) << QList<QByteArray>{"log.txt"};
    QTest::newRow("partial names") << Script([](Scene &s) {
        for (const char *name :
             {"x.part", "y.crdownload", "z.download", "t.tmp", "u.!qB", "CAPS.PART", ".~lock.doc.odt#"})
            s.write(name);
        s.mkdir("safari.download");
        s.wait(2 * settleMs);
    }) << QList<QByteArray>{};
    QTest::newRow("partial beside, finished") << Script([](Scene &s) {
        s.write("b.pdf", ""); // the browser's placeholder
        s.write("b.pdf.part", "half");
        s.wait(3 * settleMs);
        s.append("b.pdf.part", "and the rest");
        s.mark();
        s.rename(s.in("b.pdf.part"), s.in("b.pdf"));
    }) << QList<QByteArray>{"b.pdf"};
    QTest::newRow("partial beside, given up") << Script([](Scene &s) {
        s.write("c.iso", "");
        s.write("c.iso.crdownload", "half");
        s.wait(3 * settleMs);
        s.mark();
        s.remove("c.iso.crdownload");
    }) << QList<QByteArray>{"c.iso"};
    QTest::newRow("open in an editor") << Script([](Scene &s) {
        s.write("d.odt");
        s.write(".~lock.d.odt#");
        s.wait(3 * settleMs);
        s.mark();
        s.remove(".~lock.d.odt#");
    }) << QList<QByteArray>{"d.odt"};
    QTest::newRow("a folder arriving and filling") << Script([](Scene &s) {
        s.mkdir("album");
        for (int i = 0; i < 4; ++i) {
            s.write("album/" + QByteArray::number(i) + ".jpg");
            s.wait(settleMs / 2);
        }
        s.mkdir("album/sub");
        s.wait(settleMs / 2);
        s.mark();
        s.write("album/sub/last.jpg");
    }) << QList<QByteArray>{"album"};
    QTest::newRow("a folder with a file open for writing") << Script([](Scene &s) {
        // The writer pauses longer than the settle time between its pieces, with the file kept open.
        s.mkdir("album");
        s.mkdir("album/cd1");
        QFile f(QFile::decodeName(s.in("album/cd1/track1.flac")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < 3; ++i) {
            f.write(QByteArray(1000, 'x'));
            f.flush();
            s.wait(3 * settleMs);
        }
        s.mark();
        f.close();
    }) << QList<QByteArray>{"album"};
    QTest::newRow("a folder with a partial inside") << Script([](Scene &s) {
        s.mkdir("torrent");
        s.write("torrent/a.bin.!qB", "half");
        s.wait(3 * settleMs);
        s.mark();
        s.rename(s.in("torrent/a.bin.!qB"), s.in("torrent/a.bin"));
    }) << QList<QByteArray>{"torrent"};
    QTest::newRow("a folder moved in whole") << Script([](Scene &s) {
        QVERIFY(::mkdir(s.out("tree").constData(), 0755) == 0);
        QVERIFY(::mkdir(s.out("tree/sub").constData(), 0755) == 0);
        writeFile(s.out("tree/sub/f"), "f");
        s.mark();
        s.rename(s.out("tree"), s.in("tree"));
    }) << QList<QByteArray>{"tree"};
    QTest::newRow("a rename into the folder") << Script([](Scene &s) {
        writeFile(s.out("e.txt"), "e");
        s.wait(settleMs);
        s.mark();
        s.rename(s.out("e.txt"), s.in("e.txt"));
    }) << QList<QByteArray>{"e.txt"};
    QTest::newRow("a hard link") << Script([](Scene &s) {
        writeFile(s.out("h"), "h");
        s.mark();
        QVERIFY(::link(s.out("h").constData(), s.in("h").constData()) == 0);
    }) << QList<QByteArray>{"h"};
    QTest::newRow("a symbolic link") << Script([](Scene &s) {
        s.mark();
        QVERIFY(::symlink("/nowhere", s.in("l").constData()) == 0);
    }) << QList<QByteArray>{"l"};
    QTest::newRow("removed before it settles") << Script([](Scene &s) {
        s.write("f.txt");
        s.wait(settleMs / 3);
        s.remove("f.txt");
    }) << QList<QByteArray>{};
    QTest::newRow("moved away before it settles") << Script([](Scene &s) {
        s.write("g.txt");
        s.wait(settleMs / 3);
        s.rename(s.in("g.txt"), s.out("g.txt"));
    }) << QList<QByteArray>{};
    QTest::newRow("renamed inside before it settles") << Script([](Scene &s) {
        s.write("draft.txt");
        s.wait(settleMs / 3);
        s.mark();
        s.rename(s.in("draft.txt"), s.in("final.txt"));
    }) << QList<QByteArray>{"final.txt"};
}

void TestWatch::settleRules()
{
    QFETCH(Script, script);
    QFETCH(QList<QByteArray>, expected);

    Scene scene;
    FolderWatcher watcher;
    watcher.setSettleTime(settle);
    Receiver receiver(watcher, scene.in());
    watcher.start({scene.in()}, false);
    script(scene);
    if (QTest::currentTestFailed())
        return;

    // Each expected item once, and nothing more in the settle times that follow (a second hand-over
    // would come within a settle time and the gathering of a batch).
    QTRY_COMPARE_WITH_TIMEOUT(receiver.names(), expected, 5000);
    QTest::qWait(2 * settleMs);
    QCOMPARE(receiver.names(), expected);
    QCOMPARE(watcher.pendingCount(), 0);
    const std::int64_t earliest = scene.markNs() + std::chrono::nanoseconds(settle).count();
    for (const Handed &h : receiver.handed)
        QVERIFY2(h.atNs >= earliest, qPrintable(QStringLiteral("%1 handed over %2 ms early")
                                                    .arg(QString::fromUtf8(h.name))
                                                    .arg(double(earliest - h.atNs) / 1e6)));
}

void TestWatch::existingItems_data()
{
    QTest::addColumn<bool>("takeExisting");
    QTest::newRow("left alone") << false;
    QTest::newRow("taken when asked") << true;
}

void TestWatch::existingItems()
{
    QFETCH(bool, takeExisting);
    Scene scene;
    scene.write("old.txt");
    scene.mkdir("old folder");
    scene.write("old.part"); // never, either way

    FolderWatcher watcher;
    watcher.setSettleTime(settle);
    Receiver receiver(watcher, scene.in());
    watcher.start({scene.in()}, takeExisting);
    const QList<QByteArray> expected = takeExisting ? QList<QByteArray>{"old folder", "old.txt"} : QList<QByteArray>{};
    QTRY_COMPARE_WITH_TIMEOUT(receiver.names(), expected, 5000);
    QTest::qWait(3 * settleMs);
    QCOMPARE(receiver.names(), expected);

    // Written again, an item is new, whether it was left alone or handed over and stayed.
    scene.append("old.txt", "more");
    const QList<QByteArray> after = sorted(expected + QList<QByteArray>{"old.txt"});
    QTRY_COMPARE_WITH_TIMEOUT(receiver.names(), after, 5000);
    QTest::qWait(3 * settleMs);
    QCOMPARE(receiver.names(), after);
}

// More events than the kernel queues while the watcher is busy elsewhere: it reads the folder again and
// hands over every item exactly once, whether its event made it into the queue or not.
void TestWatch::overflowRescan()
{
    const QByteArray limitText = TestFiles::readAll(QStringLiteral("/proc/sys/fs/inotify/max_queued_events")).trimmed();
    bool ok = false;
    const int queueLimit = limitText.toInt(&ok);
    if (!ok || queueLimit > 50000)
        QSKIP("fs.inotify.max_queued_events is unknown or too large to fill quickly");
    const int count = queueLimit / 2 + 500; // two events a file: its creation and its close

    Scene scene;
    // These settle before the flood and must not come again after the rescan, though the folder's
    // contents change meanwhile.
    scene.write("before.txt");
    scene.mkdir("before");
    FolderWatcher watcher;
    watcher.setSettleTime(settle);
    Receiver receiver(watcher, scene.in());
    QSignalSpy overflows(&watcher, &FolderWatcher::queueOverflowed);
    watcher.start({scene.in()}, true);
    QTRY_COMPARE_WITH_TIMEOUT(receiver.names(), (QList<QByteArray>{"before", "before.txt"}), 5000);

    // Without returning to the event loop, so the queue fills up.
    scene.write("before/inside");
    QList<QByteArray> expected{"before", "before.txt"};
    for (int i = 0; i < count; ++i) {
        const QByteArray name = "f" + QByteArray::number(i);
        const FileDescriptor fd(::open(scene.in(name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644));
        QVERIFY(fd.isValid());
        expected.append(name);
    }
    expected = sorted(expected);

    QTRY_COMPARE_WITH_TIMEOUT(receiver.handed.size(), expected.size(), 30000);
    QTest::qWait(3 * settleMs);
    QVERIFY(overflows.count() >= 1);
    QCOMPARE(receiver.names(), expected); // none lost, none twice
}

// Items that arrive together settle together: one batch, for one move run.
void TestWatch::burstIsOneBatch()
{
    Scene scene;
    QList<QByteArray> expected;
    for (int i = 0; i < 300; ++i) {
        const QByteArray name = "p" + QByteArray::number(i) + ".jpg";
        writeFile(scene.out(name), "x");
        expected.append(name);
    }
    FolderWatcher watcher;
    watcher.setSettleTime(settle);
    Receiver receiver(watcher, scene.in());
    watcher.start({scene.in()}, false);
    for (const QByteArray &name : expected)
        scene.rename(scene.out(name), scene.in(name));
    QTRY_COMPARE_WITH_TIMEOUT(receiver.handed.size(), expected.size(), 5000);
    QCOMPARE(receiver.batches, 1);
    QCOMPARE(receiver.names(), sorted(expected));
}

void TestWatch::receiverDeletesWatcher()
{
    Scene scene;
    auto *watcher = new FolderWatcher;
    watcher->setSettleTime(settle);
    int batches = 0;
    connect(watcher, &FolderWatcher::settled, watcher, [&] {
        ++batches;
        delete watcher;
        watcher = nullptr;
    });
    watcher->start({scene.in()}, false);
    scene.write("a");
    scene.write("b");
    QTRY_VERIFY_WITH_TIMEOUT(!watcher, 5000);
    scene.write("c"); // nobody watches any more
    QTest::qWait(3 * settleMs);
    QCOMPARE(batches, 1);
}

// Entries the program keeps for itself (a rule's folder inside a watched folder, another watched folder)
// are never handed over; a nested watched folder has items of its own.
void TestWatch::keptUntilOldEnough_data()
{
    // "a.log" arrives `ago` seconds old beside "mark.txt", which no rule waits for; "@" is the folder
    // "out". Kept: handed over no sooner than the moment the first rule's age>1m holds.
    QTest::addColumn<QList<Rules>>("rules");
    QTest::addColumn<int>("ago");
    QTest::addColumn<bool>("kept");

    const Rules waits = ruleWith("1", "*.log", "@", "age>1m");
    QTest::newRow("old enough already") << QList<Rules>{waits} << 3600 << false;
    QTest::newRow("old enough in a few seconds") << QList<Rules>{waits} << 55 << true;
    QTest::newRow("with a type condition that holds") << QList<Rules>{ruleWith("1", "*.log", "@", "age>1m;type=text/*")}
                                                       << 55 << true;
    // Of the rules only the first that takes it now counts; a condition other than the age that fails
    // does not come true by waiting.
    QTest::newRow("a later rule takes it now") << QList<Rules>{waits, rule("2", "*.log", "@")} << 30 << false;
    QTest::newRow("a type condition that fails") << QList<Rules>{ruleWith("1", "*.log", "@", "age>1m;type=image/*")}
                                                 << 30 << false;
    QTest::newRow("too old for age<") << QList<Rules>{ruleWith("1", "*.log", "@", "age<10s")} << 30 << false;
    QTest::newRow("the mask does not take it") << QList<Rules>{ruleWith("1", "*.pdf", "@", "age>1m")} << 30 << false;
    QTest::newRow("an invalid rule first") << QList<Rules>{ruleWith("1", "*", "@", "size>lots"), waits} << 30 << false;
    QTest::newRow("no rules") << QList<Rules>{} << 30 << false;
}

void TestWatch::keptUntilOldEnough()
{
    QFETCH(QList<Rules>, rules);
    QFETCH(int, ago);
    QFETCH(bool, kept);
    Scene scene;
    for (Rules &r : rules)
        r.MoveTo.replace(QLatin1Char('@'), QFile::decodeName(scene.out()));
    FolderWatcher watcher;
    watcher.setSettleTime(settle);
    watcher.setRules(rules);
    QHash<QByteArray, qint64> handedAtMs; // by name, on the wall clock
    connect(&watcher, &FolderWatcher::settled, &watcher, [&](const QList<QByteArray> &paths) {
        for (const QByteArray &path : paths)
            handedAtMs.insert(nameOf(path), QDateTime::currentMSecsSinceEpoch());
    });
    watcher.start({scene.in()}, false);

    writeFile(scene.out("a.log"), "some text\n");
    const qint64 mtime = makeOlder(scene.out("a.log"), ago);
    const qint64 dueMs = (mtime + 61) * 1000; // older than 60 s by whole seconds, as ages are measured
    scene.rename(scene.out("a.log"), scene.in("a.log"));
    scene.write("mark.txt");
    QTRY_VERIFY_WITH_TIMEOUT(handedAtMs.contains("mark.txt"), 10000);
    if (kept && QDateTime::currentMSecsSinceEpoch() < dueMs) {
        QVERIFY(!handedAtMs.contains("a.log"));
        QCOMPARE(watcher.pendingCount(), 1);
    }
    QTRY_VERIFY_WITH_TIMEOUT(handedAtMs.contains("a.log"), 30000);
    if (kept)
        QVERIFY2(handedAtMs["a.log"] >= dueMs, qPrintable(QString::number(dueMs - handedAtMs["a.log"])));
    else if (ago < 60)
        QVERIFY2(handedAtMs["a.log"] < dueMs, "kept back though nothing waits for its age");
    QCOMPARE(watcher.pendingCount(), 0);
}

void TestWatch::keptItemLookedAtAgain()
{
    // An item kept for its age is looked at again when its time is set (touch -d: no other event) and
    // when the rules change.
    Scene scene;
    FolderWatcher watcher;
    watcher.setSettleTime(settle);
    watcher.setRules({ruleWith("1", "*.log", scene.out(), "age>1h")});
    Receiver receiver(watcher, scene.in());
    watcher.start({scene.in()}, false);

    scene.write("a.log");
    scene.write("b.log");
    scene.write("mark.txt");
    QTRY_COMPARE_WITH_TIMEOUT(receiver.names(), QList<QByteArray>{"mark.txt"}, 10000);
    QCOMPARE(watcher.pendingCount(), 2);

    makeOlder(scene.in("a.log"), 7200);
    QTRY_COMPARE_WITH_TIMEOUT(receiver.names(), (QList<QByteArray>{"a.log", "mark.txt"}), 10000);
    QCOMPARE(watcher.pendingCount(), 1);

    // Rules that no longer wait for it: handed over.
    watcher.setRules({rule("1", "*.log", scene.out())});
    QTRY_COMPARE_WITH_TIMEOUT(receiver.names(), (QList<QByteArray>{"a.log", "b.log", "mark.txt"}), 10000);
    QCOMPARE(watcher.pendingCount(), 0);
}

void TestWatch::ignoredAndNestedFolders()
{
    Scene scene;
    scene.mkdir("nested");
    FolderWatcher watcher;
    watcher.setSettleTime(settle);
    QList<QByteArray> handed;
    connect(&watcher, &FolderWatcher::settled, &watcher, [&](const QList<QByteArray> &paths) { handed += paths; });
    watcher.setIgnoredPaths({scene.in("PDF")});
    watcher.start({scene.in(), scene.in("nested")}, true);
    scene.mkdir("PDF");
    scene.write("PDF/a.pdf");
    scene.mkdir("other");
    scene.write("nested/x");
    const QList<QByteArray> expected = sorted({scene.in("other"), scene.in("nested/x")});
    QTRY_COMPARE_WITH_TIMEOUT(sorted(handed), expected, 5000);
    QTest::qWait(3 * settleMs);
    QCOMPARE(sorted(handed), expected);

    // Ignored while watching, too.
    watcher.setIgnoredPaths({scene.in("PDF"), scene.in("later")});
    scene.mkdir("later");
    QTest::qWait(3 * settleMs);
    QCOMPARE(sorted(handed), expected);
}

void TestWatch::itemComingBack_data()
{
    // What happens to "a.pdf" once it was handed over (and, as a run does, taken out of the folder).
    QTest::addColumn<Script>("script");
    QTest::addColumn<bool>("takenAgain");

    const auto away = [](Scene &s) { s.rename(s.in("a.pdf"), s.out("a.pdf")); };
    // As a move and its undo across file systems do: a copy with the size and time kept, the source gone.
    const auto copy = [](const QByteArray &from, const QByteArray &to, const QByteArray &temporary) {
        struct stat st;
        QVERIFY(::stat(from.constData(), &st) == 0);
        writeFile(temporary, TestFiles::readAll(QFile::decodeName(from)));
        const timespec times[2] = {st.st_atim, st.st_mtim};
        QVERIFY(::utimensat(AT_FDCWD, temporary.constData(), times, 0) == 0);
        QVERIFY(::rename(temporary.constData(), to.constData()) == 0);
        QVERIFY(::unlink(from.constData()) == 0);
    };
    QTest::newRow("renamed away and back") << Script([=](Scene &s) {
        away(s);
        s.rename(s.out("a.pdf"), s.in("a.pdf"));
    }) << false;
    QTest::newRow("copied away and back by an undo") << Script([=](Scene &s) {
        copy(s.in("a.pdf"), s.out("a.pdf"), s.out(".a.copy"));
        copy(s.out("a.pdf"), s.in("a.pdf"), s.root() + "/.a.back");
        noteRestored(s.in("a.pdf"));
    }) << false;
    QTest::newRow("renamed away and back by an undo") << Script([=](Scene &s) {
        away(s);
        s.rename(s.out("a.pdf"), s.in("a.pdf"));
        noteRestored(s.in("a.pdf"));
    }) << false;
    // `cp -p`, `curl -R`, a download with its server's time: a new file with the size and time of the
    // one that left.
    QTest::newRow("copied away, then another copy with its size and time") << Script([=](Scene &s) {
        copy(s.in("a.pdf"), s.out("a.pdf"), s.out(".a.copy"));
        copy(s.out("a.pdf"), s.in("a.pdf"), s.root() + "/.a.back");
    }) << true;
    QTest::newRow("back by an undo, then replaced by a copy with its size and time") << Script([=](Scene &s) {
        copy(s.in("a.pdf"), s.out("a.pdf"), s.out(".a.copy"));
        copy(s.out("a.pdf"), s.in("a.pdf"), s.root() + "/.a.back");
        noteRestored(s.in("a.pdf"));
        copy(s.in("a.pdf"), s.out("b.pdf"), s.out(".b.copy"));
        copy(s.out("b.pdf"), s.in("a.pdf"), s.root() + "/.b.back");
    }) << true;
    QTest::newRow("back, then written") << Script([=](Scene &s) {
        away(s);
        s.rename(s.out("a.pdf"), s.in("a.pdf"));
        s.append("a.pdf", "more");
    }) << true;
    QTest::newRow("another of that name") << Script([=](Scene &s) {
        away(s);
        s.write("a.pdf", "data"); // the same size and bytes, but not the item that left
    }) << true;
    QTest::newRow("another of that name, moved in") << Script([=](Scene &s) {
        away(s);
        writeFile(s.out("b.pdf"), "data");
        s.rename(s.out("b.pdf"), s.in("a.pdf"));
    }) << true;
}

void TestWatch::itemComingBack()
{
    // An undo puts back what a run took from the watched folder: taking it again would undo the undo.
    QFETCH(Script, script);
    QFETCH(bool, takenAgain);
    Scene scene;
    FolderWatcher watcher;
    watcher.setSettleTime(settle);
    Receiver receiver(watcher, scene.in());
    QSignalSpy leftAlone(&watcher, &FolderWatcher::leftAlone);
    watcher.start({scene.in()}, false);
    scene.write("a.pdf", "data");
    QTRY_COMPARE_WITH_TIMEOUT(receiver.names(), QList<QByteArray>{"a.pdf"}, 5000);
    script(scene);
    if (QTest::currentTestFailed())
        return;
    // Items settle in the order they came: once the one that came last is handed over, the watcher has
    // made up its mind about a.pdf.
    scene.write("z.last");
    QTRY_VERIFY_WITH_TIMEOUT(receiver.names().contains("z.last"), 5000);
    const QList<QByteArray> expected =
        takenAgain ? QList<QByteArray>{"a.pdf", "a.pdf", "z.last"} : QList<QByteArray>{"a.pdf", "z.last"};
    QCOMPARE(receiver.names(), expected);
    // Left alone, never silently: said once, and why.
    QCOMPARE(leftAlone.count(), takenAgain ? 0 : 1);
    if (!takenAgain) {
        QCOMPARE(leftAlone.first().at(0).toByteArray(), scene.in("a.pdf"));
        QCOMPARE(leftAlone.first().at(1).toBool(), QByteArray(QTest::currentDataTag()).contains("undo"));
    }
}

void TestWatch::restoredMarks()
{
    // The marks name the very object an undo put back, as it was then; a damaged file marks nothing.
    Scene scene;
    const QString file = restoredMarksPath();
    QVERIFY(QFile::remove(file) || !QFile::exists(file));
    scene.write("a", "data");
    scene.write("b", "data");
    struct stat a;
    struct stat b;
    const auto look = [&] { return ::lstat(scene.in("a").constData(), &a) == 0 && ::lstat(scene.in("b").constData(), &b) == 0; };
    QVERIFY(look());
    RestoredMarks marks;
    QVERIFY(!marks.contains(a)); // no file yet
    noteRestored(scene.in("a"));
    QVERIFY(marks.contains(a));
    QVERIFY(!marks.contains(b));

    // Changed in any way (here only its mode: the same inode, size and time), it is no longer the item
    // the undo put back.
    QVERIFY(::chmod(scene.in("a").constData(), 0600) == 0);
    QVERIFY(look());
    QVERIFY(!marks.contains(a));

    // A torn line and garbage: ignored, and a mark written after them still counts.
    TestFiles::writeAll(file, "not a mark\n\x01\xff garbage 1 2 3");
    QVERIFY(!marks.contains(a));
    noteRestored(scene.in("b"));
    QVERIFY(marks.contains(b));

    // Kept to the newest marks: the file stays small, the newest mark is still there.
    QByteArray many;
    for (int i = 0; i < 20000; ++i)
        many += "1 " + QByteArray::number(i) + " 4 1.0 1.0\n";
    TestFiles::writeAll(file, many);
    noteRestored(scene.in("a"));
    QVERIFY(QFileInfo(file).size() < 512 * 1024);
    QVERIFY(marks.contains(a));
    QVERIFY(!marks.contains(b));
}

void TestWatch::folderLost_data()
{
    QTest::addColumn<bool>("moved");
    QTest::newRow("removed") << false;
    QTest::newRow("moved away") << true;
}

void TestWatch::folderLost()
{
    QFETCH(bool, moved);
    Scene scene;
    const QByteArray second = scene.root() + "/second";
    QVERIFY(::mkdir(second.constData(), 0755) == 0);
    FolderWatcher watcher;
    watcher.setSettleTime(settle);
    QSignalSpy lost(&watcher, &FolderWatcher::folderLost);
    watcher.start({scene.in(), second}, false);
    if (moved)
        scene.rename(scene.in(), scene.out("in"));
    else
        QVERIFY(::rmdir(scene.in().constData()) == 0);
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 5000);
    QCOMPARE(lost.first().first().toByteArray(), scene.in());
    QCOMPARE(watcher.folders(), QList<QByteArray>{second});

    // The other folder is still watched.
    QList<QByteArray> handed;
    connect(&watcher, &FolderWatcher::settled, &watcher, [&](const QList<QByteArray> &paths) { handed += paths; });
    writeFile(second + "/s", "s");
    QTRY_COMPARE_WITH_TIMEOUT(handed, QList<QByteArray>{second + "/s"}, 5000);
}

void TestWatch::startErrors()
{
    Scene scene;
    scene.write("file");
    FolderWatcher watcher;
    for (const QByteArray &bad : {scene.in("missing"), scene.in("file")}) {
        try {
            watcher.start({scene.out(), bad}, false);
            QFAIL(bad.constData());
        } catch (const VarnoError &e) {
            QVERIFY2(e.message().startsWith(
                         QStringLiteral("Unable to watch the folder \"%1\": ").arg(QFile::decodeName(bad))),
                     qPrintable(e.message()));
        }
        QVERIFY(!watcher.isWatching());
    }
    // One folder by three names is watched once, and named by its clean path.
    watcher.start({scene.in(), scene.in() + "/", scene.root() + "/out/../in/."}, false);
    QCOMPARE(watcher.folders(), QList<QByteArray>{scene.in()});
}

void TestWatch::loopRefused_data()
{
    // "@" stands for the scene's root folder; the folders dl, inbox and docs are made, alias links to dl.
    QTest::addColumn<QList<QByteArray>>("watched");
    QTest::addColumn<QList<Rules>>("rules");
    QTest::addColumn<QString>("expected"); // "" none, "*" some message, else the message

    QTest::newRow("into its own folder")
        << QList<QByteArray>{"@/dl"} << QList<Rules>{rule("1", "*.pdf", "@/docs"), rule("2", "*", "@/dl")}
        << QStringLiteral("Rule 2 moves files from the watched folder \"@/dl\" back into it. Change the rule or "
                          "watch another folder.");
    QTest::newRow("round two folders")
        << QList<QByteArray>{"@/dl", "@/inbox"}
        << QList<Rules>{rule("1", "*/dl/*", "@/inbox"), rule("2", "*/inbox/*.pdf", "@/dl")}
        << QStringLiteral("Files would go round between watched folders: \"@/dl\" -> (rule 1) -> \"@/inbox\" -> "
                          "(rule 2) -> \"@/dl\". Change the rules or watch other folders.");
    QTest::newRow("a chain is no loop") << QList<QByteArray>{"@/dl", "@/inbox"}
                                        << QList<Rules>{rule("1", "*/dl/*", "@/inbox"),
                                                        rule("2", "*/inbox/*", "@/docs")}
                                        << QString();
    QTest::newRow("the mask takes nothing of the folder")
        << QList<QByteArray>{"@/dl"} << QList<Rules>{rule("1", "*/elsewhere/*", "@/dl")} << QString();
    QTest::newRow("a folder below the watched one")
        << QList<QByteArray>{"@/dl"} << QList<Rules>{rule("1", "*.pdf", "@/dl/PDF/2024")} << QString();
    QTest::newRow("no destination") << QList<QByteArray>{"@/dl"} << QList<Rules>{rule("1", "*", "")} << QString();
    QTest::newRow("through a link") << QList<QByteArray>{"@/dl"} << QList<Rules>{rule("1", "*", "@/alias")}
                                    << QStringLiteral("*");
    QTest::newRow("an untidy spelling") << QList<QByteArray>{"@/dl/"} << QList<Rules>{rule("1", "*", "@/docs/../dl/.")}
                                        << QStringLiteral("*");
    QTest::newRow("a relative folder") << QList<QByteArray>{"dl"} << QList<Rules>{rule("1", "*", "@/dl")}
                                       << QStringLiteral("*");
    // The home folder is the scene's root here.
    QTest::newRow("rules into ~")
        << QList<QByteArray>{"@/dl", "@/inbox"} << QList<Rules>{rule("1", "*/dl/*", "~/inbox"), rule("2", "*/inbox/*", "~/dl")}
        << QStringLiteral("Files would go round between watched folders: \"@/dl\" -> (rule 1) -> \"@/inbox\" -> "
                          "(rule 2) -> \"@/dl\". Change the rules or watch other folders.");
    QTest::newRow("~ elsewhere is no loop")
        << QList<QByteArray>{"@/dl"} << QList<Rules>{rule("1", "*", "~/docs"), rule("2", "*", "~dl")} << QString();
    // "@/bound" is dl again, through a bind mount.
    QTest::newRow("through a bind mount")
        << QList<QByteArray>{"@/dl", "@/inbox"} << QList<Rules>{rule("1", "*/dl/*", "@/inbox"), rule("2", "*/inbox/*", "@/bound")}
        << QStringLiteral("*");
    // A folder with placeholders counts as its fixed part: the folders it makes are entries of that one
    // (and "{ext}" may be empty).
    QTest::newRow("placeholders in the watched folder")
        << QList<QByteArray>{"@/dl"} << QList<Rules>{rule("1", "*.jpg", "@/dl/{year}/{month}")}
        << QStringLiteral("Rule 1 moves files from the watched folder \"@/dl\" back into it. Change the rule or "
                          "watch another folder.");
    QTest::newRow("round two folders, one by placeholders")
        << QList<QByteArray>{"@/dl", "@/inbox"}
        << QList<Rules>{rule("1", "*/dl/*", "@/inbox/{ext}"), rule("2", "*/inbox/*", "@/dl")} << QStringLiteral("*");
    QTest::newRow("placeholders below a fixed folder")
        << QList<QByteArray>{"@/dl"} << QList<Rules>{rule("1", "*.jpg", "@/dl/Photos/{year}")} << QString();
    QTest::newRow("a brace written double is no placeholder")
        << QList<QByteArray>{"@/dl"} << QList<Rules>{rule("1", "*", "@/dl/{{year}}")} << QString();
    // What moves nothing into a folder loops nowhere.
    QTest::newRow("a rule that trashes")
        << QList<QByteArray>{"@/dl"} << QList<Rules>{ruleWith("1", "*", "@/dl", "action=trash")} << QString();
    QTest::newRow("an invalid rule")
        << QList<QByteArray>{"@/dl"} << QList<Rules>{ruleWith("1", "*", "@/dl", "size>lots")} << QString();
    QTest::newRow("a copy into its own folder")
        << QList<QByteArray>{"@/dl"} << QList<Rules>{ruleWith("1", "*", "@/dl", "action=copy")} << QStringLiteral("*");
    QTest::newRow("watched through a bind mount")
        << QList<QByteArray>{"@/bound"} << QList<Rules>{rule("1", "*", "@/dl")} << QStringLiteral("*");
}

void TestWatch::loopRefused()
{
    QFETCH(QList<QByteArray>, watched);
    QFETCH(QList<Rules>, rules);
    QFETCH(QString, expected);

    Scene scene;
    for (const char *name : {"/dl", "/inbox", "/docs"})
        QVERIFY(::mkdir((scene.root() + name).constData(), 0755) == 0);
    QVERIFY(::symlink((scene.root() + "/dl").constData(), (scene.root() + "/alias").constData()) == 0);
    const QString savedCurrent = QDir::currentPath();
    QDir::setCurrent(QFile::decodeName(scene.root()));
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", scene.root() + '/'); // a trailing slash, as some set it
    const auto restore = qScopeGuard([&] {
        QDir::setCurrent(savedCurrent);
        qputenv("HOME", savedHome);
    });
    const QByteArray bound = scene.root() + "/bound";
    if (QByteArray(QTest::currentDataTag()).contains("bind mount")) {
        QVERIFY(::mkdir(bound.constData(), 0755) == 0);
        if (::mount((scene.root() + "/dl").constData(), bound.constData(), nullptr, MS_BIND, nullptr) != 0)
            QSKIP("A bind mount needs root (CAP_SYS_ADMIN)");
    }
    const auto unmount = qScopeGuard([&] { ::umount2(bound.constData(), MNT_DETACH); });

    for (QByteArray &folder : watched)
        folder.replace('@', scene.root());
    for (Rules &r : rules)
        r.MoveTo.replace(QLatin1Char('@'), QFile::decodeName(scene.root()));
    expected.replace(QLatin1Char('@'), QFile::decodeName(scene.root()));

    const QString problem = watchLoopProblem(watched, rules);
    if (expected == QStringLiteral("*"))
        QVERIFY(!problem.isEmpty());
    else
        QCOMPARE(problem, expected);
}

void TestWatch::loopThroughHomeRefused_data()
{
    // Rules "1;*/A/*;<folder>" and "2;*/B/*;~/A" with A and B watched: refused as the same rules with
    // absolute folders are, however the folder and HOME spell the way to B.
    QTest::addColumn<QByteArray>("home"); // "@": the scene; "<unset>", or a HOME the password database stands in for
    QTest::addColumn<QByteArray>("toB");
    QTest::newRow("~/B") << QByteArray("@/") << QByteArray("~/B");
    QTest::newRow("~/B/") << QByteArray("@/") << QByteArray("~/B/");
    QTest::newRow("~/./B") << QByteArray("@/") << QByteArray("~/./B");
    QTest::newRow("~//B") << QByteArray("@/") << QByteArray("~//B");
    QTest::newRow("~/A/../B") << QByteArray("@/") << QByteArray("~/A/../B");
    QTest::newRow("a link to B") << QByteArray("@/") << QByteArray("~/linkB");
    QTest::newRow("HOME without a trailing slash") << QByteArray("@") << QByteArray("~/B/");
    QTest::newRow("HOME unset") << QByteArray("<unset>") << QByteArray("~/B");
    QTest::newRow("HOME empty") << QByteArray("") << QByteArray("~/B");
    QTest::newRow("HOME relative") << QByteArray("tester") << QByteArray("~/B");
}

void TestWatch::loopThroughHomeRefused()
{
    QFETCH(QByteArray, home);
    QFETCH(QByteArray, toB);
    Scene scene;
    QByteArray base = scene.root(); // where A and B are
    QByteArray toA = "~/A";
    const TestFiles::SavedVariable savedHome("HOME");
    if (home.startsWith('@')) {
        qputenv("HOME", home.replace('@', scene.root()));
        for (const char *name : {"/A", "/B"})
            QVERIFY(::mkdir((base + name).constData(), 0755) == 0);
        QVERIFY(::symlink((base + "/B").constData(), (base + "/linkB").constData()) == 0);
    } else {
        // The password database's home: only looked at, by folders below it that do not exist (the loop
        // check compares those by their paths).
        const passwd *entry = ::getpwuid(::getuid());
        if (!entry || !entry->pw_dir || entry->pw_dir[0] != '/' || QByteArray(entry->pw_dir) == "/")
            QSKIP("The user has no home folder of its own in the password database");
        base = QByteArray(entry->pw_dir) + "/varno-no-such-folder-" + QByteArray::number(::getpid());
        QVERIFY(::access(base.constData(), F_OK) != 0);
        toB = "~/" + nameOf(base) + toB.mid(1);
        toA = "~/" + nameOf(base) + "/A";
        if (home == "<unset>")
            qunsetenv("HOME");
        else
            qputenv("HOME", home);
    }
    const QList<QByteArray> watched{base + "/A", base + "/B"};

    const QString absolute =
        watchLoopProblem(watched, {rule("1", "*/A/*", base + "/B"), rule("2", "*/B/*", base + "/A")});
    QVERIFY(absolute.startsWith(QLatin1String("Files would go round between watched folders")));
    QCOMPARE(watchLoopProblem(watched, {rule("1", "*/A/*", toB), rule("2", "*/B/*", toA)}), absolute);
}

void TestWatch::ruleFolderEntriesBelowWatched()
{
    Scene scene;
    const QByteArray dl = scene.in();
    const QList<Rules> rules{rule("1", "*.pdf", dl + "/PDF/2024"), rule("2", "*.jpg", scene.out()),
                             rule("3", "*.mp3", dl), rule("4", "*.doc", dl + "/PDF/old"), rule("5", "*", ""),
                             rule("6", "*.png", dl + "/Photos/{year}/{month}"), rule("7", "*.gif", dl + "/{year}"),
                             ruleWith("8", "*.tmp", dl + "/Trashed", "action=trash")};
    QCOMPARE(ruleFolderEntries({dl, dl + "/inbox/deep"}, rules),
             (QList<QByteArray>{dl + "/PDF", dl + "/Photos", dl + "/inbox"}));

    // An invalid mask is the rule's own error, as in a move run.
    QVERIFY_THROWS_EXCEPTION(VarnoError, watchLoopProblem({dl}, {rule("1", "[", dl)}));
}

void TestWatch::settings_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QList<QByteArray>>("folders");
    QTest::addColumn<int>("settleMs");
    QTest::addColumn<bool>("existing");
    // Every row but these has a valid Settle or none.
    const auto badSettle = [](const char *value) {
        QTest::addRow("bad settle time %s", value)
            << QByteArray("[Watch]\nSettle=") + value + '\n' << QList<QByteArray>{} << 2000 << false;
    };
    for (const char *value : {"-5", "-1", "two", "nan", "inf", "1e300", "1e2", "0x10", "2 junk", "2,5", "+2", ".", "86400.5"})
        badSettle(value);
    QTest::newRow("the longest settle time") << QByteArray("[Watch]\nSettle=86400\n") << QList<QByteArray>{}
                                             << 86400000 << false;
    QTest::newRow("a decimal settle time") << QByteArray("[Watch]\nSettle=.25\n") << QList<QByteArray>{} << 250
                                           << false;

    QTest::newRow("none") << QByteArray("[General]\nTop=1\n") << QList<QByteArray>{} << 2000 << false;
    QTest::newRow("all keys, any case")
        << QByteArray("[watch]\r\nfolder1 = ~/Downloads\r\nFOLDER2=/srv/scans\r\nSettle=0.5\r\nExisting=1\r\n")
        << QList<QByteArray>{"/home/tester/Downloads", "/srv/scans"} << 500 << true;
    QTest::newRow("the list ends at a gap")
        << QByteArray("[Watch]\nFolder1=/a\nFolder3=/c\n") << QList<QByteArray>{"/a"} << 2000 << false;
    QTest::newRow("the list ends at an empty one")
        << QByteArray("[Watch]\nFolder1=/a\nFolder2=\nFolder3=/c\n") << QList<QByteArray>{"/a"} << 2000 << false;
    QTest::newRow("no settle time") << QByteArray("[Watch]\nSettle=0\n") << QList<QByteArray>{} << 0 << false;
    QTest::newRow("a name not in UTF-8") << QByteArray("[Watch]\nFolder1=/m\xe9"
                                                       "dia\n")
                                         << QList<QByteArray>{"/m\xe9"
                                                              "dia"}
                                         << 2000 << false;
}

void TestWatch::settings()
{
    QFETCH(QByteArray, ini);
    QFETCH(QList<QByteArray>, folders);
    QFETCH(int, settleMs);
    QFETCH(bool, existing);
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", "/home/tester/"); // a trailing slash, as some set it
    const auto restore = qScopeGuard([&] { qputenv("HOME", savedHome); });

    const WatchSettings settings = readWatchSettings(IniFile::fromBytes(ini));
    QCOMPARE(settings.folders, folders);
    QCOMPARE(settings.settleTime.count(), settleMs);
    // A bad settle time is told of, with the time used instead.
    if (QByteArray(QTest::currentDataTag()).startsWith("bad settle time")) {
        QVERIFY2(settings.settleProblem.contains(QLatin1String("Settle=")) &&
                     settings.settleProblem.contains(QLatin1String(" 2 seconds")),
                 qPrintable(settings.settleProblem));
        QVERIFY2(settings.settleProblem.contains(QString::fromLatin1(ini.mid(ini.indexOf('=') + 1).trimmed())),
                 qPrintable(settings.settleProblem));
    } else {
        QCOMPARE(settings.settleProblem, QString());
    }
    QCOMPARE(settings.existing, existing);
    QCOMPARE(settings.moveAutomatically, ini.contains("Auto=1"));
}

void TestWatch::writeList_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<bool>("moveAutomatically");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("nothing adds nothing") << QByteArray("[General]\nTop=1\n") << QStringList{} << false
                                          << QByteArray("[General]\nTop=1\n");
    QTest::newRow("from nothing") << QByteArray() << QStringList{"~/Downloads", "/srv/scans"} << true
                                  << QByteArray("[Watch]\nFolder1=~/Downloads\nFolder2=/srv/scans\nAuto=1\n");
    QTest::newRow("in place, the rest kept")
        << QByteArray("[watch]\nSettle=0.5\nfolder1=/old\n; mine\nExisting=1\n[General]\nTop=1\n")
        << QStringList{"/new", "/two"} << false
        << QByteArray("[watch]\nSettle=0.5\nfolder1=/new\n; mine\nExisting=1\nFolder2=/two\n\n[General]\nTop=1\n");
    // A folder key past a gap would come back as soon as the list grew to it.
    QTest::newRow("shorter: every folder past the end goes")
        << QByteArray("[Watch]\nFolder1=/a\nFolder2=/b\nFolder3=/c\nFolder5=/e\nFolder99999999999999999999=/z\n"
                      "Folders=keep\nAuto=1\n")
        << QStringList{"/b"} << false << QByteArray("[Watch]\nFolder1=/b\nFolders=keep\nAuto=0\n");
    QTest::newRow("emptied") << QByteArray("[Watch]\nFolder1=/a\nSettle=1\n") << QStringList{} << false
                             << QByteArray("[Watch]\nSettle=1\n");
}

void TestWatch::writeList()
{
    QFETCH(QByteArray, before);
    QFETCH(QStringList, folders);
    QFETCH(bool, moveAutomatically);
    QFETCH(QByteArray, after);
    IniFile ini = IniFile::fromBytes(before);
    writeWatchList(ini, folders, moveAutomatically);
    QCOMPARE(ini.toBytes(), after);
    // What was written reads back as it was given.
    const IniFile again = IniFile::fromBytes(ini.toBytes());
    QCOMPARE(watchFolderEntries(again), folders);
    QCOMPARE(readWatchSettings(again).moveAutomatically, moveAutomatically);
}

QTEST_GUILESS_MAIN(TestWatch)
#include "tst_watch.moc"
