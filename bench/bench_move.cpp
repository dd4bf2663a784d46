// Move-run benchmark against coreutils mv (and against itself), side by side in one run, on an offscreen
// main window. Each case runs both sides `reps` times, alternating, each from freshly made files with the
// page cache synced before the clock starts; the medians, their spread and their ratio are printed.
//
//   window  30,000 files of 1 KB on one file system into 10 folders by 10 rules: the window's move run
//           (from the command to its last status shown) against one `mv -t FOLDER -- FILES...` per
//           folder (the 10 processes timed together).
//   batch   10,000 and 100,000 such files by `varno --batch` (one process, its start included, lines
//           to /dev/null) against the same mv; a bare renameat2 loop in this process for reference.
//   undo    the undo of a 10,000-file window run (Edit > Undo Last Move Run) against that run.
//   batch-undo  `varno --undo` of a `varno --batch` of 10,000 and 100,000 such files against that batch
//           (both whole processes, their start included, lines to /dev/null).
//   across  10,000 files of 1 KB from a tmpfs to the disk folder, 10 folders: the window's run (the
//           copies durable before a source goes) against mv per folder followed by `sync`.
//   purge   100 files by a purging rule into a folder holding 10,000 / 100,000 files its mask does not
//           match: the window's run against the same run by a rule that does not purge.
//   big     one large file from a tmpfs to the disk folder: the window's run against `mv` + `sync`.
//
//   bench_move [--reps=N] [--disk=FOLDER] [--megabytes=N] [--files=N] [--cases=window,batch,...]
//              [--profile=CONTROL-FIFO,ACK-FIFO] [--varno=BINARY] [--before=BINARY]
//
// --varno runs another build of the program for the cases that start it as a process (the batch, the
// batch's undo) in place of the one built with the benchmark; --before=BINARY adds another build (an
// older one) to the batch case as a side of its own, for a before and after in one run.
// --files sets the count of every many-file case (for a quick look); --profile lets
// `perf record --delay=-1 --control=fifo:CONTROL-FIFO,ACK-FIFO` count only the window's runs and undos
// (see README.md); the tmpfs is mounted by the
// benchmark when it may (root), else /dev/shm is used. Everything it made is removed at the end.

#include "core/store/configdir.h"
#include "gui/main/filelistmodel.h"
#include "core/run/fileops.h"
#include "gui/main/mainwindow.h"
#include "gui/varnoapp.h"
#include "gui/varnowindows.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include "figures.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {
constexpr int folders = 10;

struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const QByteArray &what)
{
    throw Failure(what.toStdString());
}

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

void writeFile(const QByteArray &path, qint64 size)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        fail("cannot create " + path + ": " + std::strerror(errno));
    std::vector<char> block(size_t(std::min<qint64>(std::max<qint64>(size, 1), qint64(8) << 20)), 'v');
    for (qint64 left = size; left > 0;) {
        const ssize_t n = ::write(fd, block.data(), size_t(std::min<qint64>(left, qint64(block.size()))));
        if (n <= 0)
            fail("cannot write " + path + ": " + std::strerror(errno));
        left -= n;
    }
    ::close(fd);
}

// Runs a program and waits; returns its exit status. `quiet`: its output goes to /dev/null.
int run(const std::vector<QByteArray> &args, bool quiet = false)
{
    std::vector<char *> argv;
    for (const QByteArray &a : args)
        argv.push_back(const_cast<char *>(a.constData()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (quiet)
        ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void reset(const QByteArray &folder)
{
    std::error_code ignored;
    std::filesystem::remove_all(folder.constData(), ignored);
    std::filesystem::create_directories(folder.constData(), ignored);
}

// Everything the benchmark makes lies below these; the destructor removes it, however the run ends.
class Scratch
{
public:
    explicit Scratch(const QByteArray &disk)
        : m_work(disk + "/varno-bench-" + QByteArray::number(::getpid()))
    {
        reset(m_work);
    }
    ~Scratch()
    {
        std::error_code ignored;
        if (m_mounted)
            ::umount2(m_ram.constData(), MNT_DETACH);
        if (!m_ram.isEmpty())
            std::filesystem::remove_all(m_ram.constData(), ignored);
        std::filesystem::remove_all(m_work.constData(), ignored);
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;

    const QByteArray &work() const { return m_work; }
    // A folder on a tmpfs, made on first use.
    const QByteArray &ram()
    {
        if (m_ram.isEmpty()) {
            m_ram = m_work + "/ram";
            reset(m_ram);
            m_mounted = ::mount("tmpfs", m_ram.constData(), "tmpfs", 0, "size=3g") == 0;
            if (!m_mounted) {
                ::rmdir(m_ram.constData());
                m_ram = "/dev/shm/varno-bench-" + QByteArray::number(::getpid());
                reset(m_ram);
            }
        }
        return m_ram;
    }

private:
    QByteArray m_work;
    QByteArray m_ram;
    bool m_mounted = false;
};

QByteArray folderName(const QByteArray &dst, int f)
{
    return dst + "/d" + QByteArray::number(f);
}

// `files` files of `size` bytes in `src`, file i for folder i % 10, and the 10 empty folders below `dst`.
QList<QByteArray> makeFiles(const QByteArray &src, const QByteArray &dst, int files, qint64 size)
{
    reset(src);
    reset(dst);
    for (int f = 0; f < folders; ++f)
        ForceDirectories(folderName(dst, f));
    QList<QByteArray> paths;
    paths.reserve(files);
    for (int i = 0; i < files; ++i) {
        paths.append(src + "/file" + QByteArray::number(i) + ".e" + QByteArray::number(i % folders));
        writeFile(paths.back(), size);
    }
    ::sync();
    return paths;
}

QByteArray tenRules(const QByteArray &dst)
{
    QByteArray rules;
    for (int f = 0; f < folders; ++f)
        rules += QByteArray::number(f + 1) + ";*.e" + QByteArray::number(f) + ';' + folderName(dst, f) + ";F;\r\n";
    return rules;
}

// One `mv -t FOLDER -- FILES...` per folder, the processes timed together; `sync` after them if asked.
double mvPerFolder(const QList<QByteArray> &paths, const QByteArray &dst, bool sync)
{
    std::vector<std::vector<QByteArray>> calls(folders);
    for (int f = 0; f < folders; ++f)
        calls[f] = {"mv", "-t", folderName(dst, f), "--"};
    for (qsizetype i = 0; i < paths.size(); ++i)
        calls[i % folders].push_back(paths[i]);
    QElapsedTimer timer;
    timer.start();
    for (const auto &args : calls) {
        if (run(args) != 0)
            fail("mv failed");
    }
    if (sync && run({"sync"}) != 0)
        fail("sync failed");
    return msSince(timer);
}

void writeRules(const QString &config, const QByteArray &rules)
{
    QFile rulesFile(config + QStringLiteral("/Varno/app.rules"));
    if (!rulesFile.open(QIODevice::WriteOnly) || rulesFile.write(rules) != rules.size())
        fail("cannot write the rules");
}

int movedRows(TfMain *main)
{
    int moved = 0;
    for (int i = 0; i < main->fileList()->size(); ++i)
        moved += main->fileList()->row(i).state == FileListModel::Moved;
    return moved;
}

// With --profile=CONTROL,ACK, a `perf record --delay=-1 --control=fifo:CONTROL,ACK` of the benchmark
// counts only the timed runs of the window (the making of files and the peers are left out).
int perfControl = -1;
int perfAck = -1;

void countVarno(bool on)
{
    if (perfControl < 0)
        return;
    const char *command = on ? "enable\n" : "disable\n";
    if (::write(perfControl, command, std::strlen(command)) > 0 && perfAck >= 0) {
        char ack[8];
        if (::read(perfAck, ack, sizeof ack) < 0)
            std::perror("perf ack");
    }
}

// The window's move run over the given rows, from the command to its last status shown (the window and
// its rows made before the clock starts). `then`, when given, runs on the window afterwards, untimed.
// `lookMs`: how long the window is shown, its events processed, before the move command comes, as a
// user looks at the list first.
double windowRun(const QString &config, const QByteArray &rules, const QList<QByteArray> &files, int expectMoved,
                 const std::function<void(TfMain *)> &then = {}, int lookMs = 0)
{
    writeRules(config, rules);
    QFile::remove(config + QStringLiteral("/Varno/lastrun.journal"));
    VarnoWindows windows;
    TfMain *main = windows.main();
    main->setCommandLineFiles(files);
    main->show();
    QCoreApplication::processEvents();
    if (lookMs > 0) {
        QElapsedTimer looking;
        looking.start();
        while (looking.elapsed() < lookMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ::sync();

    QElapsedTimer timer;
    countVarno(true);
    timer.start();
    main->moveFiles();
    QCoreApplication::processEvents();
    const double ms = msSince(timer);
    countVarno(false);

    if (const int moved = movedRows(main); moved != expectMoved)
        fail("varno moved " + QByteArray::number(moved) + " of " + QByteArray::number(expectMoved) + ": " +
             main->statusText().toUtf8());
    if (then)
        then(main);
    return ms;
}

// The program the process cases start.
QByteArray varnoBinary = VARNO_BINARY;
QByteArray beforeBinary; // the batch case's older build, if any

double batchRun(const QList<QByteArray> &paths, const QByteArray &binary = varnoBinary)
{
    std::vector<QByteArray> args{binary, "--batch", "--"};
    for (const QByteArray &p : paths)
        args.push_back(p);
    QElapsedTimer timer;
    timer.start();
    if (const int status = run(args, true); status != 0)
        fail("varno --batch did not move every file (exit status " + QByteArray::number(status) + ")");
    return msSince(timer);
}

// The least a move can cost: one renameat2 per file, in this process.
double renameLoop(const QList<QByteArray> &paths, const QByteArray &dst)
{
    std::vector<QByteArray> targets;
    targets.reserve(size_t(paths.size()));
    for (qsizetype i = 0; i < paths.size(); ++i)
        targets.push_back(folderName(dst, int(i % folders)) + paths[i].mid(paths[i].lastIndexOf('/')));
    QElapsedTimer timer;
    timer.start();
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (::renameat2(AT_FDCWD, paths[i].constData(), AT_FDCWD, targets[size_t(i)].constData(), RENAME_NOREPLACE))
            fail("renameat2 failed");
    }
    return msSince(timer);
}

struct Options
{
    int reps = 5;
    QByteArray disk = "/var/tmp";
    qint64 megabytes = 1000;
    int files = 0; // 0: each case's own counts
    QList<QByteArray> cases{"window", "batch", "undo", "batch-undo", "across", "purge", "big"};
    int count(int standard) const { return files > 0 ? files : standard; }
    bool has(const char *c) const { return cases.contains(c); }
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
            o.megabytes = value.toLongLong();
        else if (arg.startsWith("--files="))
            o.files = value.toInt();
        else if (arg.startsWith("--cases="))
            o.cases = value.split(',');
        else if (arg.startsWith("--varno="))
            varnoBinary = value;
        else if (arg.startsWith("--before="))
            beforeBinary = value;
        else if (arg.startsWith("--profile=")) {
            const QList<QByteArray> fifos = value.split(',');
            perfControl = ::open(fifos[0].constData(), O_WRONLY | O_CLOEXEC);
            if (fifos.size() > 1)
                perfAck = ::open(fifos[1].constData(), O_RDONLY | O_CLOEXEC);
        } else
            fail("unknown argument " + arg + " (see the comment at the top of bench_move.cpp)");
    }
    return o;
}

// The window's run of `files` files of 1 KB from `src` into 10 folders under `dst`, against one `mv -t`
// per folder (then `sync` when `sync`, as the run makes its copies durable across file systems).
void windowAgainstMv(const Options &o, const QString &config, const QByteArray &src, const QByteArray &dst,
                     int files, bool sync, const char *what, double target)
{
    Figures varno, mv;
    for (int r = 0; r < o.reps; ++r) {
        const QList<QByteArray> paths = makeFiles(src, dst, files, 1024);
        varno.ms.push_back(windowRun(config, tenRules(dst), paths, files));
        makeFiles(src, dst, files, 1024);
        mv.ms.push_back(mvPerFolder(paths, dst, sync));
    }
    std::printf("%d files of 1 KB, %s, %d folders:\n", files, what, folders);
    print("varno, the window's run", varno, files);
    print(sync ? "mv -t, one per folder, then sync" : "mv -t, one per folder", mv, files);
    ratio(varno, mv, target);
}

void windowCase(const Options &o, Scratch &s, const QString &config)
{
    windowAgainstMv(o, config, s.work() + "/src", s.work() + "/dst", o.count(30000), false, "one file system", 1.2);
}

void batchCase(const Options &o, Scratch &s, const QString &config)
{
    const QByteArray src = s.work() + "/src";
    const QByteArray dst = s.work() + "/dst";
    writeRules(config, tenRules(dst));
    for (const int standard : {10000, 100000}) {
        const int files = o.count(standard);
        Figures varno, mv, loop, before;
        for (int r = 0; r < o.reps; ++r) {
            const QList<QByteArray> paths = makeFiles(src, dst, files, 1024);
            varno.ms.push_back(batchRun(paths));
            makeFiles(src, dst, files, 1024);
            mv.ms.push_back(mvPerFolder(paths, dst, false));
            makeFiles(src, dst, files, 1024);
            loop.ms.push_back(renameLoop(paths, dst));
            if (!beforeBinary.isEmpty()) {
                makeFiles(src, dst, files, 1024);
                before.ms.push_back(batchRun(paths, beforeBinary));
            }
        }
        std::printf("%d files of 1 KB, one file system, %d folders, by the batch mode:\n", files, folders);
        print("varno --batch (its start included)", varno, files);
        print("mv -t, one per folder", mv, files);
        print("a bare renameat2 loop (reference)", loop, files);
        ratio(varno, mv, 1.0);
        if (!beforeBinary.isEmpty()) {
            print("the build before, varno --batch", before, files);
            ratio(before, mv, 1.0);
        }
        if (o.files > 0)
            break;
    }
}

void undoCase(const Options &o, Scratch &s, const QString &config)
{
    const int files = o.count(10000);
    const QByteArray src = s.work() + "/src";
    const QByteArray dst = s.work() + "/dst";
    Figures runs, undos;
    for (int r = 0; r < o.reps; ++r) {
        const QList<QByteArray> paths = makeFiles(src, dst, files, 1024);
        runs.ms.push_back(windowRun(config, tenRules(dst), paths, files, [&](TfMain *main) {
            ::sync();
            QElapsedTimer timer;
            countVarno(true);
            timer.start();
            main->undoLastRun();
            QCoreApplication::processEvents();
            undos.ms.push_back(msSince(timer));
            countVarno(false);
            for (const QByteArray &p : paths) {
                if (::access(p.constData(), F_OK) != 0)
                    fail("undo left " + p + " out");
            }
        }));
    }
    std::printf("the undo of a %d-file window run:\n", files);
    print("the run, its journal included", runs, files);
    print("its undo", undos, files);
    ratio(undos, runs, 1.0);
}

// `varno --undo` as a user types it after `varno --batch`: the newest run put back, against that run.
void batchUndoCase(const Options &o, Scratch &s, const QString &config)
{
    const QByteArray src = s.work() + "/src";
    const QByteArray dst = s.work() + "/dst";
    writeRules(config, tenRules(dst));
    for (const int standard : {10000, 100000}) {
        const int files = o.count(standard);
        Figures runs, undos;
        for (int r = 0; r < o.reps; ++r) {
            const QList<QByteArray> paths = makeFiles(src, dst, files, 1024);
            runs.ms.push_back(batchRun(paths));
            ::sync();
            QElapsedTimer timer;
            timer.start();
            if (const int status = run({varnoBinary, "--undo"}, true); status != 0)
                fail("varno --undo did not put every file back (exit status " + QByteArray::number(status) + ")");
            undos.ms.push_back(msSince(timer));
            for (const QByteArray &p : paths) {
                if (::access(p.constData(), F_OK) != 0)
                    fail("varno --undo left " + p + " out");
            }
        }
        std::printf("the undo of a %d-file batch run, by varno --undo:\n", files);
        print("varno --batch (its start included)", runs, files);
        print("varno --undo (its start included)", undos, files);
        ratio(undos, runs, 1.0);
        if (o.files > 0)
            break;
    }
}

void acrossCase(const Options &o, Scratch &s, const QString &config)
{
    const QByteArray what = "tmpfs to " + o.disk;
    windowAgainstMv(o, config, s.ram() + "/src", s.work() + "/dst", o.count(10000), true, what.constData(), 1.5);
}

void purgeCase(const Options &o, Scratch &s, const QString &config)
{
    const int items = o.files > 0 ? std::min(o.files, 100) : 100;
    const QByteArray src = s.work() + "/src";
    const QByteArray dst = s.work() + "/purged";
    // Both masks match the items where they are and no path in the destination, so every row's purge
    // looks at the folder and sends nothing to the trash: the first starts with the source folder (no
    // path in the destination can match it), the second could match a name there (the folder must be
    // read).
    const QList<QByteArray> masks{src + "/*.pdf", "*src*.pdf"};
    for (const int standard : {10000, 100000}) {
        const int others = o.count(standard);
        reset(dst);
        for (int i = 0; i < others; ++i)
            writeFile(dst + "/other" + QByteArray::number(i) + ".pdf", 0);
        const auto makeItems = [&] {
            reset(src);
            QList<QByteArray> paths;
            for (int i = 0; i < items; ++i) {
                paths.append(src + "/item" + QByteArray::number(i) + ".pdf");
                writeFile(paths.back(), 1024);
            }
            return paths;
        };
        const auto clearItems = [&] {
            for (int i = 0; i < items; ++i)
                ::unlink((dst + "/item" + QByteArray::number(i) + ".pdf").constData());
        };
        for (const QByteArray &mask : masks) {
            // The window reads a purged folder ahead, once the rows have their rules: the command given
            // at once waits for that reading, given after a look at the list (half a second) it does not.
            Figures atOnce, looked, plain;
            for (int r = 0; r < o.reps; ++r) {
                QList<QByteArray> paths = makeItems();
                atOnce.ms.push_back(windowRun(config, "1;" + mask + ';' + dst + ";T;\r\n", paths, items));
                clearItems();
                paths = makeItems();
                looked.ms.push_back(windowRun(config, "1;" + mask + ';' + dst + ";T;\r\n", paths, items, {}, 500));
                clearItems();
                paths = makeItems();
                plain.ms.push_back(windowRun(config, "1;" + mask + ';' + dst + ";F;\r\n", paths, items, {}, 500));
                clearItems();
            }
            std::printf("%d files by the mask %s into a folder holding %d files it does not match:\n", items,
                        mask.startsWith('*') ? "\"*src*.pdf\"" : "\"<source folder>/*.pdf\"", others);
            print("varno purging, after a look at the list", looked);
            print("varno purging, the command at once", atOnce);
            print("varno, the same rule without the purge", plain);
            ratio(looked, plain, 2.0);
        }
        if (o.files > 0)
            break;
    }
    reset(dst);
}

void bigCase(const Options &o, Scratch &s, const QString &config)
{
    if (o.megabytes <= 0)
        return;
    const QByteArray big = s.ram() + "/big.iso";
    const QByteArray dst = s.work() + "/big-dst";
    const QByteArray rules = "1;*.iso;" + dst + ";F;\r\n";
    Figures varno, mv;
    for (int r = 0; r < o.reps; ++r) {
        reset(dst);
        writeFile(big, o.megabytes * 1000 * 1000);
        varno.ms.push_back(windowRun(config, rules, {big}, 1));
        reset(dst);
        writeFile(big, o.megabytes * 1000 * 1000);
        ::sync();
        QElapsedTimer timer;
        timer.start();
        if (run({"mv", "--", big, dst}) != 0 || run({"sync"}) != 0)
            fail("mv failed");
        mv.ms.push_back(msSince(timer));
    }
    ::unlink(big.constData());
    std::printf("one %lld MB file, tmpfs to %s:\n", (long long)o.megabytes, o.disk.constData());
    print("varno, the window's run", varno);
    print("mv, then sync", mv);
    ratio(varno, mv, 1.2);
}
} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each case's figures as soon as they are known
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform says on every window shown that it cannot pass size hints on.
    static const QtMessageHandler standard = qInstallMessageHandler(nullptr);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
        if (!message.contains(QLatin1String("propagateSizeHints")))
            standard(type, context, message);
    });
    char *qtArgv[] = {argv[0], nullptr};
    VarnoApplication app(1, qtArgv);
    setApplicationTitle(QStringLiteral("Varno"));
    // 100,000 paths on one command line want more room than the usual 2 MB (a quarter of the stack limit).
    struct rlimit stack;
    if (::getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY &&
        stack.rlim_cur < (rlim_t(64) << 20)) {
        stack.rlim_cur = std::min<rlim_t>(rlim_t(64) << 20, stack.rlim_max);
        ::setrlimit(RLIMIT_STACK, &stack);
    }
    try {
        const Options o = parse(argc, argv);
        Scratch scratch(o.disk);
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        // The trash on the disk folder's file system, as a user's home trash would be.
        qputenv("XDG_DATA_HOME", scratch.work() + "/data");
        QDir().mkpath(config.path() + QStringLiteral("/Varno"));
        std::printf("medians of %d, (lowest-highest)\n", o.reps);
        if (o.has("window"))
            windowCase(o, scratch, config.path());
        if (o.has("batch"))
            batchCase(o, scratch, config.path());
        if (o.has("undo"))
            undoCase(o, scratch, config.path());
        if (o.has("batch-undo"))
            batchUndoCase(o, scratch, config.path());
        if (o.has("across"))
            acrossCase(o, scratch, config.path());
        if (o.has("purge"))
            purgeCase(o, scratch, config.path());
        if (o.has("big"))
            bigCase(o, scratch, config.path());
        std::fflush(stdout);
    } catch (const Failure &e) {
        std::fprintf(stderr, "bench_move: %s\n", e.what());
        return 1;
    }
    return 0;
}
