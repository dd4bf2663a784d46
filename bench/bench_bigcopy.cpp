// One large file from a tmpfs to a disk folder, the ways of copying it side by side: whole processes
// (`mv` + `sync`, `varno --batch`, one or more builds of it) and the copy loops themselves in this process
// (read/write with several buffer sizes, with and without a write-behind, sendfile, copy_file_range),
// each ended by an fsync as Varno's copy is. Quiet, then beside busy loops on this process's CPUs.
//
//   bench_bigcopy [--reps=N] [--disk=FOLDER] [--megabytes=N] [--load=quiet,busy] [--loops=N]
//                 [--methods=mv,varno,rw:128,...] [--varno=BINARY[,BINARY...]]
//
// Pin it with taskset: the busy loops and every process it starts inherit its CPUs. Methods:
//   mv          `mv -- SRC DST` then `sync`
//   varno       `varno --batch -- SRC` (a rule moves it into the folder), each binary of --varno
//   rw:K        read/write with a K KiB buffer, then fsync
//   rwf:K       the same, the source read with posix_fadvise(SEQUENTIAL)
//   rwb:K       the same with a write-behind: every 8 MiB written is sent to the disk at once
//               (sync_file_range) and the 8 MiB before it waited for, then fsync
//   sf:K        sendfile in steps of K KiB, then fsync
//   sfb:K       sendfile with the write-behind
//   cfr         copy_file_range (says which error it meets where the kernel refuses), then fsync
//
// It makes a tmpfs below the disk folder (root), or uses /dev/shm, and removes what it made.

#include "processes.h"
#include "figures.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <sys/mount.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr size_t behindStep = size_t(8) << 20;

struct Options
{
    int reps = 5;
    QByteArray disk = "/var/tmp";
    qint64 megabytes = 2048;
    int loops = 4;
    QList<QByteArray> loads{"quiet", "busy"};
    QList<QByteArray> methods{"mv", "varno", "rw:64", "rw:128", "rw:256", "rw:1024", "sf:8192", "cfr"};
    QList<QByteArray> binaries{VARNO_BINARY};
};

Options parse(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        const QByteArray value = arg.mid(arg.indexOf('=') + 1);
        if (arg.startsWith("--reps="))
            o.reps = std::max(1, value.toInt());
        else if (arg.startsWith("--disk="))
            o.disk = value;
        else if (arg.startsWith("--megabytes="))
            o.megabytes = std::max(1, value.toInt());
        else if (arg.startsWith("--loops="))
            o.loops = std::max(0, value.toInt());
        else if (arg.startsWith("--load="))
            o.loads = value.split(',');
        else if (arg.startsWith("--methods="))
            o.methods = value.split(',');
        else if (arg.startsWith("--varno="))
            o.binaries = value.split(',');
        else
            fail("unknown argument " + arg.toStdString());
    }
    return o;
}

void reset(const QByteArray &folder)
{
    std::error_code ignored;
    std::filesystem::remove_all(folder.constData(), ignored);
    std::filesystem::create_directories(folder.constData(), ignored);
}

// A file of `bytes` bytes that are not all alike (no file system on the way can make light of it).
void makeSource(const QByteArray &path, qint64 bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("cannot create " + path.toStdString());
    std::vector<char> block(size_t(8) << 20);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = char(i * 2654435761u >> 13);
    for (qint64 left = bytes; left > 0;) {
        const ssize_t n = ::write(fd, block.data(), size_t(std::min<qint64>(left, qint64(block.size()))));
        if (n <= 0)
            fail("cannot write " + path.toStdString());
        left -= n;
    }
    ::close(fd);
}

// Busy loops on this process's CPUs (children inherit its affinity), ended by their ids.
class BusyLoops
{
public:
    explicit BusyLoops(int count)
    {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                for (;;)
                    asm volatile("" ::: "memory");
            }
            if (pid > 0)
                m_pids.push_back(pid);
        }
    }
    ~BusyLoops()
    {
        for (const pid_t pid : m_pids)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : m_pids)
            ::waitpid(pid, nullptr, 0);
    }
    BusyLoops(const BusyLoops &) = delete;
    BusyLoops &operator=(const BusyLoops &) = delete;

private:
    std::vector<pid_t> m_pids;
};

// Sends what was written of [from, to) to the disk and waits for the step before it, so that dirty
// pages stay few and the disk is busy while the copy goes on.
void writeBehind(int out, off_t *sent, off_t written)
{
    while (written - *sent >= off_t(behindStep)) {
        ::sync_file_range(out, *sent, behindStep, SYNC_FILE_RANGE_WRITE);
        if (*sent >= off_t(behindStep))
            ::sync_file_range(out, *sent - off_t(behindStep), behindStep,
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        *sent += off_t(behindStep);
    }
}

// One copy of src to dst in this process by `method`, fsync included; the source is removed after.
void copyInProcess(const QByteArray &method, const QByteArray &src, const QByteArray &dst)
{
    const int in = ::open(src.constData(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(dst.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (in < 0 || out < 0)
        fail("cannot open the files for " + method.toStdString());
    const QByteArray kind = method.contains(':') ? method.left(method.indexOf(':')) : method;
    const size_t step = method.contains(':') ? size_t(method.mid(method.indexOf(':') + 1).toLongLong()) << 10
                                             : size_t(8) << 20;
    const bool behind = kind == "rwb" || kind == "sfb";
    if (kind == "rwf")
        ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::unique_ptr<char[]> buffer;
    if (kind.startsWith("rw"))
        buffer.reset(new char[step]);
    off_t written = 0;
    off_t sent = 0;
    for (;;) {
        ssize_t n = 0;
        if (kind.startsWith("rw")) {
            n = ::read(in, buffer.get(), step);
            for (ssize_t done = 0; n > 0 && done < n;) {
                const ssize_t w = ::write(out, buffer.get() + done, size_t(n - done));
                if (w <= 0)
                    fail("write failed");
                done += w;
            }
        } else if (kind.startsWith("sf")) {
            n = ::sendfile(out, in, nullptr, step);
        } else if (kind == "cfr") {
            n = ::copy_file_range(in, nullptr, out, nullptr, step, 0);
            if (n < 0) {
                static bool told = false;
                if (!told)
                    std::printf("  (copy_file_range: %s; read/write of 256 KiB instead)\n", std::strerror(errno));
                told = true;
                ::close(in);
                ::close(out);
                ::unlink(dst.constData());
                return copyInProcess("rw:256", src, dst);
            }
        } else {
            fail("unknown method " + method.toStdString());
        }
        if (n < 0)
            fail(method.toStdString() + ": " + std::strerror(errno));
        if (n == 0)
            break;
        written += n;
        if (behind)
            writeBehind(out, &sent, written);
    }
    if (::fsync(out) != 0)
        fail("fsync failed");
    ::close(out);
    ::close(in);
    ::unlink(src.constData());
}

struct Scratch
{
    QByteArray work, ram, dst;
    bool mounted = false;
    explicit Scratch(const QByteArray &disk)
        : work(disk + "/varno-bigcopy-" + QByteArray::number(::getpid()))
    {
        reset(work);
        dst = work + "/dst";
        ram = work + "/ram";
        reset(ram);
        mounted = ::mount("tmpfs", ram.constData(), "tmpfs", 0, "size=5g") == 0;
        if (!mounted) {
            ::rmdir(ram.constData());
            ram = "/dev/shm/varno-bigcopy-" + QByteArray::number(::getpid());
            reset(ram);
        }
    }
    ~Scratch()
    {
        std::error_code ignored;
        if (mounted)
            ::umount2(ram.constData(), MNT_DETACH);
        std::filesystem::remove_all(ram.constData(), ignored);
        std::filesystem::remove_all(work.constData(), ignored);
    }
};

} // namespace

int main(int argc, char **argv)
{
    benchName = "bench_bigcopy";
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    const Options o = parse(argc, argv);
    static Scratch s(o.disk); // static: removed also when a failure exits
    const QString config = QString::fromLocal8Bit(s.work + "/config");
    qputenv("XDG_CONFIG_HOME", s.work + "/config");
    qputenv("XDG_DATA_HOME", s.work + "/data");
    writeRules(config, "1;*.iso;" + s.dst + ";F;\r\n");
    const QByteArray src = s.ram + "/big.iso";
    const QByteArray target = s.dst + "/big.iso";

    // Each method's rows: `varno` stands for one row per binary.
    QList<QByteArray> rows;
    for (const QByteArray &m : o.methods) {
        if (m == "varno") {
            for (const QByteArray &b : o.binaries)
                rows.append("varno=" + b);
        } else {
            rows.append(m);
        }
    }
    std::printf("one %lld MB file, tmpfs to %s, medians of %d (lowest-highest)\n", (long long)o.megabytes,
                o.disk.constData(), o.reps);
    for (const QByteArray &load : o.loads) {
        std::map<QByteArray, Figures> figures;
        std::unique_ptr<BusyLoops> loops;
        if (load == "busy")
            loops = std::make_unique<BusyLoops>(o.loops);
        for (int r = 0; r < o.reps; ++r) {
            for (const QByteArray &row : rows) {
                reset(s.dst);
                makeSource(src, o.megabytes * 1000 * 1000);
                ::sync();
                QElapsedTimer timer;
                timer.start();
                if (row == "mv") {
                    if (run({"mv", "--", src, target}) != 0 || run({"sync"}) != 0)
                        fail("mv failed");
                } else if (row.startsWith("varno=")) {
                    if (const int status = run({row.mid(6), "--batch", "--", src}); status != 0)
                        fail("varno --batch failed: " + std::to_string(status));
                } else {
                    copyInProcess(row, src, target);
                }
                figures[row].ms.push_back(double(timer.nsecsElapsed()) / 1e6);
                struct stat st;
                if (::stat(target.constData(), &st) != 0 || st.st_size != o.megabytes * 1000 * 1000 ||
                    ::access(src.constData(), F_OK) == 0)
                    fail(row.toStdString() + " did not move the file");
            }
        }
        loops.reset();
        std::printf("%s%s:\n", load.constData(),
                    load == "busy" ? (" (" + std::to_string(o.loops) + " busy loops beside)").c_str() : "");
        const Figures &peer = figures["mv"];
        for (const QByteArray &row : rows) {
            const Figures &f = figures[row];
            const QByteArray name = row.startsWith("varno=") ? "varno " + row.mid(row.lastIndexOf('/') + 1) : row;
            std::printf("  %-30s %9.1f ms  (%.1f-%.1f)", name.constData(), f.median(), f.low(), f.high());
            if (!peer.ms.empty())
                std::printf("  x%.2f of mv", f.median() / peer.median());
            std::printf("\n");
        }
    }
    reset(s.dst);
    return 0;
}
