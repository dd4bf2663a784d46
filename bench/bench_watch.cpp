// Folder-watcher benchmark: plain timing, end to end, in one process.
//  1. Latency: 100 files written one after another (one every 37 ms) into a watched folder; the time
//     from each file's close to its hand-over, against the settle time.
//  2. A burst: 10,000 files moved in at once by coreutils mv from a folder beside it; every file must
//     be handed over exactly once. Four ways: as it comes; with the kernel's event queue made small
//     (fs.inotify.max_queued_events, where it is writable; restored at once), while the watcher reads
//     and while it is kept busy, so that the queue overflows and the folder is read again; and with the
//     full-sized queue filled while the watcher is kept busy.
//  3. Idle: a watcher over 10 folders left alone, then fed one file every 5 s; the watching thread's
//     CPU time and wake-ups (context switches) from /proc, against the events it got.
//
//   build/bench/bench/bench_watch [SCRATCH-FOLDER] [IDLE-SECONDS] [FILES]    (FILES 0: the idle part alone)

#include "core/watch/folderwatcher.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

const char *const queueLimitFile = "/proc/sys/fs/inotify/max_queued_events";

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void makeFile(const QByteArray &path, qsizetype size)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(path.constData());
        std::exit(1);
    }
    const QByteArray data(size, 'w');
    if (::write(fd, data.constData(), size_t(data.size())) != data.size()) {
        std::perror("write");
        std::exit(1);
    }
    ::close(fd);
}

void makeFolder(const QByteArray &path)
{
    std::error_code error;
    std::filesystem::remove_all(path.constData(), error);
    if (::mkdir(path.constData(), 0755) != 0) {
        std::perror(path.constData());
        std::exit(1);
    }
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// Runs the event loop until done() or the timeout; done() is asked after every batch.
void runUntil(FolderWatcher &watcher, const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    if (done())
        return;
    QEventLoop loop;
    QObject::connect(&watcher, &FolderWatcher::settled, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    loop.exec();
}

int readQueueLimit()
{
    QFile f(QString::fromLatin1(queueLimitFile));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : -1;
}

bool writeQueueLimit(int limit)
{
    QFile f(QString::fromLatin1(queueLimitFile));
    return f.open(QIODevice::WriteOnly) && f.write(QByteArray::number(limit) + '\n') > 0 && f.flush();
}

// --- 1. latency --------------------------------------------------------------------------------------

void latency(const QByteArray &scratch)
{
    const QByteArray folder = scratch + "/latency";
    makeFolder(folder);
    constexpr int count = 100;
    FolderWatcher watcher;
    std::vector<std::atomic<std::int64_t>> closedAt(count);
    std::vector<std::int64_t> handedAt(count, 0);
    int handed = 0;
    int batches = 0;
    QObject::connect(&watcher, &FolderWatcher::settled, [&](const QList<QByteArray> &paths) {
        const std::int64_t now = nowNs();
        ++batches;
        for (const QByteArray &path : paths) {
            const int i = path.mid(path.lastIndexOf('/') + 2).toInt();
            handedAt[size_t(i)] = now;
            ++handed;
        }
    });
    watcher.start({folder}, false);

    std::thread writer([&] {
        for (int i = 0; i < count; ++i) {
            makeFile(folder + "/f" + QByteArray::number(i), 64 * 1024);
            closedAt[size_t(i)] = nowNs();
            std::this_thread::sleep_for(37ms);
        }
    });
    runUntil(
        watcher, [&] { return handed == count; }, 60s);
    writer.join();

    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        if (handedAt[size_t(i)])
            ms.push_back(double(handedAt[size_t(i)] - closedAt[size_t(i)]) / 1e6);
    }
    const double settle = double(watcher.settleTime().count());
    std::printf("latency, close to hand-over, %d files of 64 KiB, settle time %.0f ms, %d batches:\n", count, settle,
                batches);
    if (ms.size() != size_t(count)) {
        std::printf("  only %zu of %d handed over\n", ms.size(), count);
        return;
    }
    std::printf("  median %.1f ms (settle + %.1f), p90 %.1f ms (settle + %.1f), max %.1f ms (settle + %.1f), "
                "target settle + 100\n",
                percentile(ms, 0.5), percentile(ms, 0.5) - settle, percentile(ms, 0.9), percentile(ms, 0.9) - settle,
                percentile(ms, 1.0), percentile(ms, 1.0) - settle);
}

// --- 2. burst ----------------------------------------------------------------------------------------

enum class Burst { AsItComes, SmallQueue, SmallQueueBusy, FilledQueue };

void burst(const QByteArray &scratch, int count, Burst mode)
{
    const QByteArray staging = scratch + "/staging";
    const QByteArray folder = scratch + "/burst";
    makeFolder(staging);
    makeFolder(folder);
    QStringList args{QStringLiteral("-t"), QFile::decodeName(folder), QStringLiteral("--")};
    QSet<QByteArray> expected;
    for (int i = 0; i < count; ++i) {
        const QByteArray name = "file-" + QByteArray::number(i) + ".dat";
        makeFile(staging + '/' + name, 1024);
        args.append(QFile::decodeName(staging + '/' + name));
        expected.insert(folder + '/' + name);
    }
    ::sync();

    FolderWatcher watcher;
    QList<QByteArray> handed;
    int batches = 0;
    int overflows = 0;
    QObject::connect(&watcher, &FolderWatcher::settled, [&](const QList<QByteArray> &paths) {
        handed += paths;
        ++batches;
    });
    QObject::connect(&watcher, &FolderWatcher::queueOverflowed, [&] { ++overflows; });

    const char *label = "as it comes";
    if (mode == Burst::SmallQueue || mode == Burst::SmallQueueBusy) {
        // The limit counts when the kernel makes the queue: shrink it for the watcher's start alone.
        const int saved = readQueueLimit();
        if (saved <= 0 || !writeQueueLimit(256)) {
            std::printf("burst of %d, a queue of 256 events: %s is not writable here, skipped\n", count,
                        queueLimitFile);
            return;
        }
        watcher.start({folder}, false);
        const bool restored = writeQueueLimit(saved) && readQueueLimit() == saved;
        if (!restored) {
            std::fprintf(stderr, "could not restore %s to %d\n", queueLimitFile, saved);
            std::exit(1);
        }
        label =
            mode == Burst::SmallQueue ? "a queue of 256 events" : "a queue of 256 events, mv while the watcher is busy";
    } else {
        watcher.start({folder}, false);
    }

    std::int64_t started = nowNs();
    std::int64_t moved = 0;
    QProcess mv;
    if (mode == Burst::FilledQueue || mode == Burst::SmallQueueBusy) {
        // Kept busy (as by a long move run): nothing is read while mv runs, so the queue overflows; at the
        // full queue size, files that come and go first fill it up.
        const int limit = readQueueLimit();
        const int fillers = mode == Burst::FilledQueue ? std::max(0, (limit - count) / 3 + 500) : 0;
        if (mode == Burst::FilledQueue)
            label = "the queue filled meanwhile";
        for (int i = 0; i < fillers; ++i) {
            const QByteArray path = folder + "/filler-" + QByteArray::number(i);
            makeFile(path, 0);
            ::unlink(path.constData());
        }
        started = nowNs();
        mv.start(QStringLiteral("mv"), args);
        mv.waitForFinished(-1);
        moved = nowNs();
    } else {
        QObject::connect(&mv, &QProcess::finished, [&] { moved = nowNs(); });
        mv.start(QStringLiteral("mv"), args);
    }
    runUntil(
        watcher, [&] { return handed.size() >= count; }, 120s);
    const std::int64_t last = nowNs();
    // Anything handed twice would come within a settle time or two.
    QEventLoop settleLoop;
    QTimer::singleShot(2 * watcher.settleTime() + 500ms, &settleLoop, &QEventLoop::quit);
    settleLoop.exec();
    if (mv.state() != QProcess::NotRunning)
        mv.waitForFinished(-1);

    const QSet<QByteArray> unique(handed.begin(), handed.end());
    const qsizetype missing = (expected - unique).size();
    const qsizetype strangers = (unique - expected).size();
    std::printf("burst of %d by mv, %s: mv %.0f ms; last hand-over %.0f ms after mv began (settle %lld ms); "
                "%lld handed over, %lld twice, %lld missing, %lld not expected; %d batches, %d overflows\n",
                count, label, double(moved - started) / 1e6, double(last - started) / 1e6,
                static_cast<long long>(watcher.settleTime().count()), static_cast<long long>(handed.size()),
                static_cast<long long>(handed.size() - unique.size()), static_cast<long long>(missing),
                static_cast<long long>(strangers), batches, overflows);
}

// --- 3. idle -----------------------------------------------------------------------------------------

struct ThreadUsage
{
    double cpuMs = 0;
    long long switches = 0; // voluntary and not: each one a time the thread woke or was woken
};

ThreadUsage usageOf(pid_t tid)
{
    ThreadUsage usage;
    const QString base = QStringLiteral("/proc/self/task/%1/").arg(tid);
    QFile stat(base + QStringLiteral("stat"));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        // Fields after the command name in parentheses: utime and stime are the 14th and 15th fields.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            usage.cpuMs =
                double(fields[11].toLongLong() + fields[12].toLongLong()) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
    }
    QFile status(base + QStringLiteral("status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                usage.switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
    }
    return usage;
}

void idle(const QByteArray &scratch, int seconds)
{
    QList<QByteArray> folders;
    for (int i = 0; i < 10; ++i) {
        folders.append(scratch + "/idle-" + QByteArray::number(i));
        makeFolder(folders.last());
    }
    FolderWatcher watcher;
    int handed = 0;
    QObject::connect(&watcher, &FolderWatcher::settled,
                     [&](const QList<QByteArray> &paths) { handed += paths.size(); });
    watcher.start(folders, false);
    const pid_t tid = ::gettid();

    auto wait = [](int s) {
        QEventLoop loop;
        QTimer::singleShot(std::chrono::seconds(s), &loop, &QEventLoop::quit); // one wake-up of our own
        loop.exec();
    };
    wait(1); // let the start settle down
    ThreadUsage before = usageOf(tid);
    wait(seconds);
    ThreadUsage after = usageOf(tid);
    const double perMinute = 60.0 / seconds;
    std::printf("idle, 10 folders, %d s: %.0f ms CPU, %lld wake-ups (%.1f a minute; the benchmark's own timer "
                "is one of them)\n",
                seconds, after.cpuMs - before.cpuMs, after.switches - before.switches,
                double(after.switches - before.switches) * perMinute);

    // Fed: one file every 5 s into one folder. Each costs the reading of its events and the settle timer.
    const int files = std::max(1, seconds / 5);
    std::atomic<bool> stop = false;
    before = usageOf(tid);
    std::thread feeder([&] {
        for (int i = 0; i < files && !stop; ++i) {
            std::this_thread::sleep_for(5s);
            makeFile(folders[3] + "/fed-" + QByteArray::number(i), 4096);
        }
    });
    runUntil(
        watcher, [&] { return handed >= files; }, std::chrono::seconds(files * 5 + 10));
    stop = true;
    feeder.join();
    after = usageOf(tid);
    std::printf("fed, 1 file every 5 s, %d files (%d handed over): %.0f ms CPU, %lld wake-ups, %.1f per file\n", files,
                handed, after.cpuMs - before.cpuMs, after.switches - before.switches,
                double(after.switches - before.switches) / files);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray where = argc > 1 ? QByteArray(argv[1]) : QByteArray("/var/tmp");
    const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 60;
    const int files = argc > 3 ? std::atoi(argv[3]) : 10000;
    QTemporaryDir dir(QFile::decodeName(where) + QStringLiteral("/bench_watch-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a folder in %s\n", where.constData());
        return 1;
    }
    const QByteArray scratch = QFile::encodeName(dir.path());
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    if (files > 0) {
        latency(scratch);
        burst(scratch, files, Burst::AsItComes);
        burst(scratch, files, Burst::SmallQueue);
        burst(scratch, files, Burst::SmallQueueBusy);
        burst(scratch, files, Burst::FilledQueue);
    }
    if (idleSeconds > 0)
        idle(scratch, idleSeconds);
    return 0;
}
