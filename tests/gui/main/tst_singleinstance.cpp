// One window per user: a second start hands its paths to the running one, byte for byte, or opens its
// own when none runs, or says so when the one running does not take them; never both, never the real
// user's window. Runs against a temporary runtime and configuration folder.

#include "gui/main/singleinstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMutex>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Outcome = SingleInstance::Outcome;

// The window already running: a SingleInstance on a thread of its own, so that the test's thread can
// make the blocking hand-over to it.
class RunningWindow final : public QThread
{
public:
    ~RunningWindow() override
    {
        release();
        quit();
        wait();
    }

    // Starts the thread and waits until it listens (or has failed to).
    bool begin()
    {
        start();
        QElapsedTimer timer;
        timer.start();
        while (!m_ready.loadAcquire() && timer.elapsed() < 10000)
            QThread::msleep(5);
        return m_listening.loadAcquire();
    }

    QList<QList<QByteArray>> received()
    {
        QMutexLocker locker(&m_mutex);
        return m_received;
    }

    // Keeps the thread's event loop from running until release(), as a window busy with something
    // else; returns once it is held.
    void hold()
    {
        QMetaObject::invokeMethod(
            m_instance,
            [this] {
                m_held.release();
                m_go.acquire();
            },
            Qt::QueuedConnection);
        m_held.acquire();
        m_holding = true;
    }

    void release()
    {
        if (std::exchange(m_holding, false))
            m_go.release();
    }

protected:
    void run() override
    {
        SingleInstance instance;
        m_instance = &instance;
        // No window yet: this one claims the name.
        m_listening.storeRelease(instance.handOver({}) == Outcome::OwnWindow && instance.isListening());
        instance.listen([this](const QList<QByteArray> &paths) {
            QMutexLocker locker(&m_mutex);
            m_received.append(paths);
        });
        m_ready.storeRelease(1);
        exec();
        m_instance = nullptr;
    }

private:
    SingleInstance *m_instance = nullptr;
    QAtomicInt m_ready;
    QAtomicInt m_listening;
    QMutex m_mutex;
    QList<QList<QByteArray>> m_received;
    QSemaphore m_held;
    QSemaphore m_go;
    bool m_holding = false;
};

// Connections a window does not take (its event loop held) until its listen queue is full, so that
// the next connect finds no room.
class FullQueue final
{
public:
    Q_DISABLE_COPY_MOVE(FullQueue)
    FullQueue() = default;
    ~FullQueue() { clear(); }

    bool fill(const QString &path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof(address.sun_path));
        for (int i = 0; i < 10000; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0)
                return false;
            if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
                const int error = errno;
                ::close(fd);
                return error == EAGAIN && !m_fds.isEmpty();
            }
            m_fds.append(fd);
        }
        return false;
    }

    void clear()
    {
        for (const int fd : std::as_const(m_fds))
            ::close(fd);
        m_fds.clear();
    }

private:
    QList<int> m_fds;
};

// A socket file nobody listens on, as a crashed window leaves it.
bool makeStaleSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    qstrncpy(address.sun_path, name.constData(), sizeof(address.sun_path));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    struct stat st;
    return bound && ::stat(name.constData(), &st) == 0 && S_ISSOCK(st.st_mode);
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void handsPathsOver_data();
    void handsPathsOver();
    void firstStartClaimsTheName();
    void staleSocketTakenOver();
    void silentWindowGetsNothing();
    void busyWindowKeepsItsName();
    void longMessageComesWhole();
    void tooLongListIsRefused();
    void garbageIsDropped_data();
    void garbageIsDropped();
    void nameFollowsRuntimeAndConfiguration();
    void sharedRuntimeFolderIsNotUsed_data();
    void sharedRuntimeFolderIsNotUsed();
    void programHandsOver_data();
    void programHandsOver();
    void programWindows();
    void programBusyWindow();
    void programWithoutAWindowSaysWhy_data();
    void programWithoutAWindowSaysWhy();

private:
    QString path(const char *relative) const { return m_dir->path() + QLatin1Char('/') + QLatin1String(relative); }
    QProcessEnvironment programEnvironment() const;
    // Whether a window listens on the socket now.
    static bool connectable()
    {
        QLocalSocket probe;
        probe.connectToServer(SingleInstance::serverName());
        return probe.waitForConnected(500);
    }
    // Starts the program with one file and waits until its window listens.
    void startWindow(QProcess &program, const char *file)
    {
        program.setProcessEnvironment(programEnvironment());
        program.start(QStringLiteral(VARNO_BINARY), {QLatin1String(file)});
        QVERIFY(program.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(connectable(), 30000);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSingleInstance::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(path("run")));
    QVERIFY(QFile::setPermissions(path("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path("run")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path("config")));
    qunsetenv("XDG_ACTIVATION_TOKEN");
}

void TestSingleInstance::cleanup()
{
    m_dir.reset();
}

QProcessEnvironment TestSingleInstance::programEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    return env;
}

void TestSingleInstance::handsPathsOver_data()
{
    QTest::addColumn<QList<QByteArray>>("paths");
    QTest::addColumn<QList<QByteArray>>("expected");

    const QByteArray here = QFile::encodeName(QDir::currentPath());
    QTest::newRow("in order") << QList<QByteArray>{"/b/2.pdf", "/a/1.pdf", "/b/2.pdf"}
                              << QList<QByteArray>{"/b/2.pdf", "/a/1.pdf", "/b/2.pdf"};
    QTest::newRow("newline, tab, leading dash")
        << QList<QByteArray>{"/x/two\nlines", "/x/tab\there", "/-rf", "/x/ends with space "}
        << QList<QByteArray>{"/x/two\nlines", "/x/tab\there", "/-rf", "/x/ends with space "};
    QTest::newRow("not UTF-8") << QList<QByteArray>{"/x/caf\xe9", "/x/\xff\xfe"}
                               << QList<QByteArray>{"/x/caf\xe9", "/x/\xff\xfe"};
    // The running window has another working folder.
    QTest::newRow("relative made absolute")
        << QList<QByteArray>{"rel/a.txt", "-x", "/abs"} << QList<QByteArray>{here + "/rel/a.txt", here + "/-x", "/abs"};
    QTest::newRow("empty path kept") << QList<QByteArray>{""} << QList<QByteArray>{""};
    QTest::newRow("none: only to the front") << QList<QByteArray>{} << QList<QByteArray>{};
    QList<QByteArray> many;
    for (int i = 0; i < 20000; ++i)
        many.append("/downloads/" + QByteArray(180, 'a' + char(i % 26)) + QByteArray::number(i));
    QTest::newRow("20000 long paths") << many << many;
    // A whole folder's worth chosen in a file manager.
    QList<QByteArray> folder;
    for (int i = 0; i < 100000; ++i)
        folder.append("/home/someone/Pictures/holiday/IMG_" + QByteArray::number(100000 + i) + ".jpg");
    QTest::newRow("100000 paths") << folder << folder;
}

void TestSingleInstance::handsPathsOver()
{
    QFETCH(QList<QByteArray>, paths);
    QFETCH(QList<QByteArray>, expected);

    RunningWindow window;
    QVERIFY(window.begin());
    SingleInstance second;
    QCOMPARE(second.handOver(paths), Outcome::HandedOver);
    QVERIFY(!second.isListening());
    QTRY_COMPARE(window.received().size(), 1);
    QCOMPARE(window.received().first(), expected);
}

void TestSingleInstance::firstStartClaimsTheName()
{
    QElapsedTimer timer;
    timer.start();
    SingleInstance first;
    QCOMPARE(first.handOver({"/a"}), Outcome::OwnWindow);
    QVERIFY2(timer.elapsed() < 2000, "no window to wait for");
    QVERIFY(first.isListening());
    QVERIFY(QFileInfo(SingleInstance::serverName()).exists());
    QVERIFY(!QFileInfo::exists(SingleInstance::serverName() + QStringLiteral(".lock")));
}

void TestSingleInstance::staleSocketTakenOver()
{
    const QString name = SingleInstance::serverName();
    QVERIFY(makeStaleSocket(name));
    {
        SingleInstance crashedOne;
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(crashedOne.handOver({"/a"}), Outcome::OwnWindow);
        QVERIFY(timer.elapsed() < 2000);
        QVERIFY(crashedOne.isListening());
    }
    // Leaving, a window removes its socket: the next start opens a window straight away.
    QVERIFY(!QFileInfo::exists(name));

    QVERIFY(makeStaleSocket(name));
    RunningWindow window;
    QVERIFY(window.begin());
    SingleInstance second;
    QCOMPARE(second.handOver({"/b"}), Outcome::HandedOver);
    QTRY_COMPARE(window.received(), QList<QList<QByteArray>>{{"/b"}});
}

void TestSingleInstance::silentWindowGetsNothing()
{
    // A window too busy to answer in time: the second start gives up and says so, opening no window of
    // its own beside it, and the busy one, once it gets to the message, must not add the files.
    RunningWindow window;
    QVERIFY(window.begin());
    window.hold();
    SingleInstance second;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(second.handOver({"/late"}, 300), Outcome::NotHandedOver);
    QVERIFY(timer.elapsed() < 1400);
    QVERIFY(!second.isListening()); // the name stays with the busy window
    QVERIFY(!second.errorString().isEmpty());
    window.release();

    // Free again it takes files as before; the message that came too late is read first, and dropped.
    QCOMPARE(second.handOver({"/next"}), Outcome::HandedOver);
    QTRY_COMPARE(window.received(), QList<QList<QByteArray>>{{"/next"}});
}

void TestSingleInstance::busyWindowKeepsItsName()
{
    // A window held so long that its queue of connections is full: a connect finds no room, but a
    // window listens there, so the socket must not be taken from it.
    RunningWindow window;
    QVERIFY(window.begin());
    const QString name = SingleInstance::serverName();
    struct stat before;
    QCOMPARE(::stat(QFile::encodeName(name).constData(), &before), 0);
    window.hold();
    FullQueue queue;
    QVERIFY(queue.fill(name));

    SingleInstance second;
    QCOMPARE(second.handOver({"/busy"}, 300), Outcome::NotHandedOver);
    QVERIFY(!second.isListening());
    QVERIFY(!second.errorString().isEmpty());
    struct stat after;
    QCOMPARE(::stat(QFile::encodeName(name).constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);

    // Once free it is still the one window: the next start reaches it.
    queue.clear();
    window.release();
    SingleInstance third;
    QCOMPARE(third.handOver({"/after"}), Outcome::HandedOver);
    QTRY_COMPARE(window.received(), QList<QList<QByteArray>>{{"/after"}});
}

void TestSingleInstance::longMessageComesWhole()
{
    // Near the size limit, in the many pieces a socket hands it over in. Read as it comes, it takes the
    // window a second or two; read again from its start at every piece, it took so long that the window
    // let the sender go as stalled, and the files went nowhere.
    QList<QByteArray> paths;
    for (int i = 0; paths.size() < 300000; ++i)
        paths.append("/srv/archive/" + QByteArray(180, 'a' + char(i % 26)) + QByteArray::number(i));
    RunningWindow window;
    QVERIFY(window.begin());
    SingleInstance second;
    QCOMPARE(second.handOver(paths, 60000), Outcome::HandedOver);
    QTRY_COMPARE(window.received().size(), 1);
    QCOMPARE(window.received().first(), paths);
}

void TestSingleInstance::tooLongListIsRefused()
{
    // Beyond what the window reads in one message: said to the user, not handed over in part, no
    // second window.
    RunningWindow window;
    QVERIFY(window.begin());
    SingleInstance second;
    QCOMPARE(second.handOver({"/" + QByteArray(65 * 1024 * 1024, 'a')}), Outcome::NotHandedOver);
    QVERIFY(!second.isListening());
    QVERIFY2(second.errorString().contains(QLatin1String("64")), qPrintable(second.errorString()));

    QCOMPARE(second.handOver({"/after"}), Outcome::HandedOver);
    QTRY_COMPARE(window.received(), QList<QList<QByteArray>>{{"/after"}});
}

void TestSingleInstance::garbageIsDropped_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("not ours") << QByteArray("GET / HTTP/1.0\r\n\r\n");
    QTest::newRow("token beyond the limit") << QByteArray("VRN1\xff\xff\xff\xff", 8);
    QTest::newRow("count beyond the limit") << QByteArray("VRN1\0\0\0\0\x7f\xff\xff\xff", 12);
    // Refused when the length comes, not after 64 MB were waited for.
    QTest::newRow("path beyond the limit") << QByteArray("VRN1\0\0\0\0\0\0\0\x01\x03\xff\xff\xff", 16);
    QTest::newRow("token just beyond the limit") << QByteArray("VRN1\x03\xff\xff\xfc", 8);
}

void TestSingleInstance::garbageIsDropped()
{
    QFETCH(QByteArray, bytes);

    RunningWindow window;
    QVERIFY(window.begin());
    {
        QLocalSocket socket;
        socket.connectToServer(SingleInstance::serverName());
        QVERIFY(socket.waitForConnected(2000));
        socket.write(bytes);
        QVERIFY(socket.waitForBytesWritten(2000));
        // The window hangs up without an answer.
        QVERIFY(socket.state() == QLocalSocket::UnconnectedState || socket.waitForDisconnected(5000));
        QCOMPARE(socket.bytesAvailable(), 0);
    }
    SingleInstance second;
    QCOMPARE(second.handOver({"/after"}), Outcome::HandedOver);
    QTRY_COMPARE(window.received(), QList<QList<QByteArray>>{{"/after"}});
}

void TestSingleInstance::nameFollowsRuntimeAndConfiguration()
{
    const QString first = SingleInstance::serverName();
    QVERIFY2(first.startsWith(path("run/varno-")) && first.endsWith(QLatin1String(".socket")), qPrintable(first));

    // Another configuration folder (a test's, say) never meets the user's window.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path("other-config")));
    const QString otherConfig = SingleInstance::serverName();
    QVERIFY(otherConfig.startsWith(path("run/")));
    QVERIFY(otherConfig != first);

    // Without a runtime folder: a private folder of this user in /tmp.
    qunsetenv("XDG_RUNTIME_DIR");
    const QString fallback = SingleInstance::serverName();
    const QString dir = QStringLiteral("/tmp/varno-%1/").arg(::geteuid());
    QVERIFY2(fallback.startsWith(dir), qPrintable(fallback));
    struct stat st;
    QCOMPARE(::lstat(QFile::encodeName(dir).constData(), &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_uid, ::geteuid());
    QCOMPARE(st.st_mode & 077, 0u);

    // A runtime folder too deep for a socket address: the fallback too.
    const QString deep = path("run/") + QString(120, QLatin1Char('d'));
    QVERIFY(QDir().mkpath(deep));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(deep));
    QVERIFY(SingleInstance::serverName().startsWith(dir));
}

void TestSingleInstance::sharedRuntimeFolderIsNotUsed_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("otherOwner");
    QTest::addColumn<bool>("link"); // a link to the folder (whoever made it can turn it elsewhere)

    QTest::newRow("others may write") << 0777 << false << false;
    QTest::newRow("others may write, sticky") << 01777 << false << false;
    QTest::newRow("group may write") << 0770 << false << false;
    QTest::newRow("another user's") << 0700 << true << false;
    QTest::newRow("a link") << 0700 << false << true;
}

void TestSingleInstance::sharedRuntimeFolderIsNotUsed()
{
    // Another user who may make files in the runtime folder could listen at the window's name and
    // receive the paths of every second start. Such a folder is passed over for the private fallback.
    QFETCH(int, mode);
    QFETCH(bool, otherOwner);
    QFETCH(bool, link);

    const QByteArray shared = QFile::encodeName(path("shared"));
    const QByteArray folder = link ? QFile::encodeName(path("linked")) : shared;
    QCOMPARE(::mkdir(folder.constData(), 0700), 0);
    QCOMPARE(::chmod(folder.constData(), mode_t(mode)), 0);
    if (link)
        QCOMPARE(::symlink(folder.constData(), shared.constData()), 0);
    if (otherOwner) {
        if (::geteuid() != 0)
            QSKIP("giving a folder to another user needs root");
        QCOMPARE(::chown(shared.constData(), 65534, 65534), 0);
    }
    qputenv("XDG_RUNTIME_DIR", shared);
    const QString name = SingleInstance::serverName();
    const QString fallback = QStringLiteral("/tmp/varno-%1/").arg(::geteuid());
    QVERIFY2(name.startsWith(fallback), qPrintable(name));

    // A stranger listening where the name would be in the shared folder hears nothing.
    QLocalServer stranger;
    stranger.setSocketOptions(QLocalServer::WorldAccessOption);
    QVERIFY(stranger.listen(QFile::decodeName(shared) + QLatin1Char('/') + QFileInfo(name).fileName()));
    RunningWindow window;
    QVERIFY(window.begin());
    SingleInstance second;
    QCOMPARE(second.handOver({"/secret"}), Outcome::HandedOver);
    QTRY_COMPARE(window.received(), QList<QList<QByteArray>>{{"/secret"}});
    bool timedOut = false;
    QVERIFY(!stranger.waitForNewConnection(0, &timedOut));
}

void TestSingleInstance::programHandsOver_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("handsOver");
    QTest::addColumn<QList<QByteArray>>("expected");

    // "@" stands for the program's working folder.
    QTest::newRow("files") << QStringList{QStringLiteral("/a.pdf"), QStringLiteral("b.txt")} << true
                           << QList<QByteArray>{"/a.pdf", "@/b.txt"};
    QTest::newRow("after --") << QStringList{QStringLiteral("--"), QStringLiteral("--batch"), QStringLiteral("-x")}
                              << true << QList<QByteArray>{"@/--batch", "@/-x"};
    QTest::newRow("nothing: to the front") << QStringList{} << true << QList<QByteArray>{};
    QTest::newRow("--batch stays apart") << QStringList{QStringLiteral("--batch"), QStringLiteral("--dry-run"),
                                                        QStringLiteral("/a.pdf")}
                                         << false << QList<QByteArray>{};
    QTest::newRow("--help stays apart") << QStringList{QStringLiteral("--help")} << false << QList<QByteArray>{};
    QTest::newRow("--version stays apart") << QStringList{QStringLiteral("--version")} << false << QList<QByteArray>{};
}

void TestSingleInstance::programHandsOver()
{
    QFETCH(QStringList, args);
    QFETCH(bool, handsOver);
    QFETCH(QList<QByteArray>, expected);

    // The test is the window already open; the program is the second start.
    SingleInstance window;
    QCOMPARE(window.handOver({}), Outcome::OwnWindow);
    QList<QList<QByteArray>> received;
    window.listen([&](const QList<QByteArray> &paths) { received.append(paths); });

    QVERIFY(QDir().mkpath(path("cwd")));
    QProcess program;
    program.setProcessEnvironment(programEnvironment());
    program.setWorkingDirectory(path("cwd"));
    program.start(QStringLiteral(VARNO_BINARY), args);
    QVERIFY(program.waitForStarted());
    // Served from this thread's event loop while the program waits for the answer.
    QTRY_VERIFY_WITH_TIMEOUT(program.state() == QProcess::NotRunning, 30000);
    QCoreApplication::processEvents();
    if (!handsOver) {
        QCOMPARE(received.size(), 0);
        return;
    }
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QTRY_COMPARE(received.size(), 1);
    QList<QByteArray> want;
    const QByteArray cwd = QFile::encodeName(QDir(path("cwd")).canonicalPath());
    for (QByteArray p : expected)
        want.append(p.startsWith('@') ? cwd + p.mid(1) : p);
    QCOMPARE(received.first(), want);
}

void TestSingleInstance::programWindows()
{
    // The first program opens its window and takes the name; a second hands over to it and ends.
    QProcess first;
    startWindow(first, "/first.pdf");

    QProcess second;
    second.setProcessEnvironment(programEnvironment());
    second.start(QStringLiteral(VARNO_BINARY), {QStringLiteral("/second.pdf")});
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);

    // A crash leaves the socket file behind; the next start takes it over and opens its window.
    first.kill();
    QVERIFY(first.waitForFinished(10000));
    QVERIFY(QFileInfo::exists(SingleInstance::serverName()));
    QVERIFY(!connectable());
    QProcess third;
    startWindow(third, "/third.pdf");
    QCOMPARE(third.state(), QProcess::Running);
    third.kill();
    QVERIFY(third.waitForFinished(10000));
}

void TestSingleInstance::programBusyWindow()
{
    // A window that is stopped (its queue of connections full): the next start says so and ends
    // without taking the name or opening a window, and the window, going on, is still the one.
    QProcess first;
    startWindow(first, "/first.pdf");
    const QByteArray name = QFile::encodeName(SingleInstance::serverName());
    struct stat before;
    QCOMPARE(::stat(name.constData(), &before), 0);

    QCOMPARE(::kill(pid_t(first.processId()), SIGSTOP), 0);
    FullQueue queue;
    QVERIFY(queue.fill(SingleInstance::serverName()));
    QProcess second;
    QProcessEnvironment env = programEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    second.setProcessEnvironment(env);
    second.setReadChannel(QProcess::StandardError);
    second.start(QStringLiteral(VARNO_BINARY), {QStringLiteral("/second.pdf")});
    QVERIFY(second.waitForStarted());
    // It says so on standard error (and in a box, which nobody answers here).
    QByteArray said;
    while (!said.contains("does not answer") && second.waitForReadyRead(30000))
        said += second.readAllStandardError();
    QVERIFY2(said.contains("varno: The Varno window already open does not answer"), said.constData());
    struct stat after;
    QCOMPARE(::stat(name.constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    second.kill();
    QVERIFY(second.waitForFinished(10000));

    queue.clear();
    QCOMPARE(::kill(pid_t(first.processId()), SIGCONT), 0);
    QProcess third;
    third.setProcessEnvironment(programEnvironment());
    third.start(QStringLiteral(VARNO_BINARY), {QStringLiteral("/third.pdf")});
    QVERIFY(third.waitForFinished(30000));
    QCOMPARE(third.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);
    first.kill();
    QVERIFY(first.waitForFinished(10000));
}

// Where no window can open, the program says why in one line and ends, and opens no window.
void TestSingleInstance::programWithoutAWindowSaysWhy_data()
{
    QTest::addColumn<bool>("display");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no display") << false << QStringLiteral("varno: no display found");
    // A copy of the program alone, without the windows' module that sits beside it in the build.
    QTest::newRow("no window module")
        << true << QStringLiteral("varno: the window cannot be opened, as its part of the program does not load (");
}

void TestSingleInstance::programWithoutAWindowSaysWhy()
{
    QFETCH(bool, display);
    QFETCH(QString, expected);
    QString binary = QStringLiteral(VARNO_BINARY);
    if (display) {
        QVERIFY(QDir().mkpath(path("alone/bin")));
        binary = path("alone/bin/varno");
        QVERIFY(QFile::copy(QStringLiteral(VARNO_BINARY), binary));
    }
    QProcessEnvironment env = programEnvironment();
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QLatin1String(name));
    if (display)
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(binary, {path("a.pdf")});
    QVERIFY(program.waitForStarted());
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    const QString said = QString::fromLocal8Bit(program.readAllStandardError());
    QVERIFY2(said.startsWith(expected), qPrintable(said));
    QCOMPARE(said.count(QLatin1Char('\n')), 1);
    if (display) // the place named is where an installed tree keeps the module
        QVERIFY2(said.contains(path("alone/bin/../lib/varno/varno-window.so")), qPrintable(said));
    QVERIFY(!connectable());
}

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"

