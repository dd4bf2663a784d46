// Move-run benchmark against coreutils mv, side by side in one run, on an offscreen main window.
//  1. 10,000 small files on one file system into 10 folders: the move run against one `mv -t` per
//     folder with the files as arguments; the same files by `varno --batch` (its lines to /dev/null);
//     and the undo of a window run against that run.
//  2. One 1 GB file from a tmpfs to the disk: the move run (which syncs the copy before it removes the
//     source) against `mv` followed by `sync`.
// Each side runs `reps` times, alternating; the medians and their ratio are printed.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench/bench_move [files] [megabytes] [disk folder] [reps]

#include "configdir.h"
#include "filelistmodel.h"
#include "fileops.h"
#include "umain.h"
#include "varnoapp.h"
#include "windows.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {
constexpr int folders = 10;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void writeFile(const QByteArray &path, qint64 size)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::perror(path.constData());
        std::exit(1);
    }
    std::vector<char> block(size_t(std::min<qint64>(size, qint64(8) << 20)), 'v');
    for (qint64 left = size; left > 0;) {
        const ssize_t n = ::write(fd, block.data(), size_t(std::min<qint64>(left, qint64(block.size()))));
        if (n <= 0) {
            std::perror("write");
            std::exit(1);
        }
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

QByteArray smallName(const QByteArray &src, int i)
{
    return src + "/file" + QByteArray::number(i) + ".e" + QByteArray::number(i % folders);
}

// The move run over the given rows, timed from the command to its end (window and rows made before).
double varnoRun(const QString &config, const QByteArray &rules, const QList<QByteArray> &files, int expectMoved)
{
    QFile rulesFile(config + QStringLiteral("/Varno/app.rules"));
    rulesFile.open(QIODevice::WriteOnly);
    rulesFile.write(rules);
    rulesFile.close();
    VarnoWindows windows;
    TfMain *main = windows.main();
    main->setCommandLineFiles(files);
    main->show();
    QCoreApplication::processEvents();
    ::sync();

    QElapsedTimer timer;
    timer.start();
    main->moveFiles();
    const double ms = double(timer.nsecsElapsed()) / 1e6;

    int moved = 0;
    for (int i = 0; i < main->fileList()->size(); ++i)
        moved += main->fileList()->row(i).state == FileListModel::Moved;
    if (moved != expectMoved) {
        std::fprintf(stderr, "varno moved %d of %d: %s\n", moved, expectMoved, qPrintable(main->statusText()));
        std::exit(1);
    }
    return ms;
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const int files = argc > 1 ? atoi(argv[1]) : 10000;
    const qint64 megabytes = argc > 2 ? atoll(argv[2]) : 1000;
    const QByteArray disk = argc > 3 ? QByteArray(argv[3]) : QByteArray("/var/tmp");
    const int reps = argc > 4 ? atoi(argv[4]) : 5;
    char *qtArgv[] = {argv[0], nullptr};
    VarnoApplication app(1, qtArgv);
    setApplicationTitle(QStringLiteral("Varno"));

    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QDir().mkpath(config.path() + QStringLiteral("/Varno"));
    const QByteArray work = disk + "/varno-bench-" + QByteArray::number(::getpid());
    reset(work);

    // --- 1. small files, one file system ---------------------------------------------------------------
    const QByteArray src = work + "/src";
    QByteArray rules;
    for (int f = 0; f < folders; ++f)
        rules += QByteArray::number(f + 1) + ";*.e" + QByteArray::number(f) + ';' + work + "/dst/d" +
                 QByteArray::number(f) + ";F;\r\n";
    QList<QByteArray> smallFiles;
    for (int i = 0; i < files; ++i)
        smallFiles.append(smallName(src, i));
    const auto makeSmall = [&] {
        reset(src);
        reset(work + "/dst");
        for (int f = 0; f < folders; ++f)
            ForceDirectories(work + "/dst/d" + QByteArray::number(f));
        for (int i = 0; i < files; ++i)
            writeFile(smallName(src, i), 1024);
        ::sync();
    };
    std::vector<double> varnoSmall;
    std::vector<double> mvSmall;
    for (int r = 0; r < reps; ++r) {
        makeSmall();
        varnoSmall.push_back(varnoRun(config.path(), rules, smallFiles, files));
        makeSmall();
        QElapsedTimer timer;
        timer.start();
        for (int f = 0; f < folders; ++f) {
            std::vector<QByteArray> args{"mv", "-t", work + "/dst/d" + QByteArray::number(f), "--"};
            for (int i = f; i < files; i += folders)
                args.push_back(smallName(src, i));
            if (run(args) != 0)
                return 1;
        }
        mvSmall.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const double vs = median(varnoSmall);
    const double ms = median(mvSmall);
    std::printf("%d small files, one file system, %d folders (median of %d):\n", files, folders, reps);
    std::printf("  varno move run %8.1f ms\n  mv (one per folder) %8.1f ms\n  ratio %.2f (target <= 1.5)\n", vs, ms,
                vs / ms);

    // --- 3. the same files by the batch mode, and 4. the undo of a window run ------------------------------
    std::vector<double> batchSmall;
    std::vector<double> runSmall;
    std::vector<double> undoSmall;
    for (int r = 0; r < reps; ++r) {
        makeSmall();
        std::vector<QByteArray> args{VARNO_BINARY, "--batch", "--"};
        for (const QByteArray &f : std::as_const(smallFiles))
            args.push_back(f);
        QElapsedTimer timer;
        timer.start();
        if (run(args, true) != 0)
            return 1;
        batchSmall.push_back(double(timer.nsecsElapsed()) / 1e6);

        makeSmall();
        QFile::remove(config.path() + QStringLiteral("/Varno/lastrun.journal"));
        VarnoWindows windows;
        TfMain *main = windows.main();
        main->setCommandLineFiles(smallFiles);
        main->show();
        QCoreApplication::processEvents();
        ::sync();
        timer.restart();
        main->moveFiles();
        runSmall.push_back(double(timer.nsecsElapsed()) / 1e6);
        ::sync();
        timer.restart();
        main->undoLastRun();
        undoSmall.push_back(double(timer.nsecsElapsed()) / 1e6);
        for (int i = 0; i < files; ++i) {
            if (!QFile::exists(QFile::decodeName(smallName(src, i)))) {
                std::fprintf(stderr, "undo left %s out\n", smallName(src, i).constData());
                return 1;
            }
        }
    }
    const double bs = median(batchSmall);
    const double rs = median(runSmall);
    const double us = median(undoSmall);
    std::printf("  varno --batch %8.1f ms, ratio to mv %.2f (target <= 1.5)\n", bs, bs / ms);
    std::printf("  window run with its journal %8.1f ms; its undo %8.1f ms, ratio %.2f (target <= 1.5)\n", rs, us,
                us / rs);

    // --- 2. one large file, tmpfs to disk ----------------------------------------------------------------
    if (megabytes <= 0)
        return 0;
    QByteArray ram = work + "/ram";
    reset(ram);
    bool mounted = ::mount("tmpfs", ram.constData(), "tmpfs", 0, "size=3g") == 0;
    if (!mounted) {
        ram = "/dev/shm/varno-bench-" + QByteArray::number(::getpid());
        reset(ram);
    }
    const QByteArray big = ram + "/big.iso";
    const QByteArray dst = work + "/big-dst";
    const QByteArray bigRules = "1;*.iso;" + dst + ";F;\r\n";
    std::vector<double> varnoBig;
    std::vector<double> mvBig;
    for (int r = 0; r < reps; ++r) {
        reset(dst);
        writeFile(big, megabytes * 1000 * 1000);
        varnoBig.push_back(varnoRun(config.path(), bigRules, {big}, 1));

        reset(dst);
        writeFile(big, megabytes * 1000 * 1000);
        ::sync();
        QElapsedTimer timer;
        timer.start();
        if (run({"mv", "--", big, dst}) != 0 || run({"sync"}) != 0)
            return 1;
        mvBig.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const double vb = median(varnoBig);
    const double mb = median(mvBig);
    std::printf("one %lld MB file, tmpfs to %s (median of %d):\n", (long long)megabytes, disk.constData(), reps);
    std::printf("  varno move run %8.1f ms\n  mv + sync %8.1f ms\n  ratio %.2f (target <= 1.2)\n", vb, mb, vb / mb);

    if (mounted)
        ::umount2(ram.constData(), MNT_DETACH);
    std::error_code ignored;
    std::filesystem::remove_all(ram.constData(), ignored);
    std::filesystem::remove_all(work.constData(), ignored);
    return 0;
}
