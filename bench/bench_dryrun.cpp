// The dry run against its limit, whole processes as a user runs them: `varno --batch --dry-run
// --from-file=LIST` over 100,000 files (a list as `find` makes it) and 100 rules whose masks mostly miss,
// side by side with dryrun_peer (a plain C++ loop: the same first-match lookup, an lstat per path and
// per match's name in its folder, the same lines through stdio), the pairs alternating, the page cache
// synced before each clock, lines to /dev/null. Once beforehand both write their lines to files, which
// must be the same byte for byte. Target: at most 1.1x. Also printed: the median of each pair's own
// ratio and the CPU time (user + system) of each side, both less disturbed by other work on the machine.
// BENCH_DRYRUN_KEEP=1 makes the files and leaves them (for perf and strace) without timing.
//
//   bench_dryrun [--reps=N] [--disk=FOLDER] [--files=N] [--rules=N] [--varno=BINARY]

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "figures.h"
#include "processes.h"

#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

namespace {

// Where people's files are, with spaces and UTF-8 in the names; each name is made unique by its number.
QByteArray makeFiles(const QByteArray &root, int count)
{
    static const char *const folders[] = {"/home/ann/Downloads/",        "/home/ann/Documents/reports/2026/",
                                          "/media/ann/USB STICK/DCIM/100CANON/", "/home/ann/Desktop/",
                                          "/srv/share/scans/incoming/",  "/home/ann/Music/Various Artists/"};
    static const char *const stems[] = {"report", "IMG_",  "invoice-", "Screenshot from 2026-03-", "résumé",
                                        "setup",  "track", "notes",    "backup",                   "Фото"};
    static const char *const exts[] = {".pdf", ".JPG", ".png", ".docx", ".txt", ".zip", ".mp3", ".tar.gz",
                                       ".iso", ".deb", ".odt", ".xlsx", ".mkv", ".c",   ""};
    for (const char *folder : folders)
        QDir().mkpath(QFile::decodeName(root + folder));
    QByteArray list;
    list.reserve(count * 80);
    quint32 seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < count; ++i) {
        QByteArray path = root + folders[(next() >> 8) % 6];
        path += stems[(next() >> 8) % 10];
        path += QByteArray::number(i);
        path += exts[(next() >> 8) % 15];
        writeFile(path, QByteArray(100, 'x'));
        list += path + '\n';
    }
    return list;
}

// Mostly masks that match little (the first ten take some of the files, the others none), so that most
// paths are tested against every rule.
QByteArray makeRules(const QByteArray &root, int count)
{
    static const char *const masks[] = {"*.iso",          "*/Downloads/*.[jp][pn]g", "*report??.doc*",
                                        "*.[Dd][Ee][Bb]", "*/scans/*.tif",           "*invoice-1?.pdf",
                                        "*.tar.xz",       "*/Music/*.flac",          "*backup[0-9][0-9].7z",
                                        "*.epub"};
    QByteArray file;
    for (int i = 0; i < count; ++i) {
        QByteArray mask = masks[i % 10];
        if (i >= 10)
            mask += QByteArray::number(i);
        file += QByteArray::number(i + 1) + ';' + mask + ';' + root + "/Sorted/" + QByteArray::number(i) + ";F;\r\n";
    }
    return file;
}

// One whole process, its lines to /dev/null, timed from before its start to its end after a sync; also
// the CPU time it took (user and system), which other work on the machine disturbs less than the clock.
struct Timing
{
    double wallMs = 0;
    double cpuMs = 0;
    int status = 0;
};

Timing timedRun(const std::vector<QByteArray> &args)
{
    std::vector<char *> argv;
    for (const QByteArray &a : args)
        argv.push_back(const_cast<char *>(a.constData()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ::sync();
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        fail("cannot start " + args[0].toStdString());
    int status = 0;
    struct rusage usage = {};
    ::wait4(pid, &status, 0, &usage);
    Timing timing;
    timing.wallMs = double(timer.nsecsElapsed()) / 1e6;
    posix_spawn_file_actions_destroy(&actions);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    timing.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    timing.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return timing;
}

QByteArray contentsOf(const QByteArray &path)
{
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly))
        fail("cannot read " + path.toStdString());
    return file.readAll();
}

} // namespace

int main(int argc, char **argv)
{
    int reps = 9, files = 100000, rules = 100;
    QString disk = QDir::tempPath();
    QByteArray varno = VARNO_BINARY; // another build's, to compare
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg.startsWith("--reps="))
            reps = arg.mid(7).toInt();
        else if (arg.startsWith("--disk="))
            disk = QFile::decodeName(arg.mid(7));
        else if (arg.startsWith("--files="))
            files = arg.mid(8).toInt();
        else if (arg.startsWith("--rules="))
            rules = arg.mid(8).toInt();
        else if (arg.startsWith("--varno="))
            varno = arg.mid(8);
        else
            fail("unknown argument " + arg.toStdString());
    }
    benchName = "bench_dryrun";
    const QByteArray peer = DRYRUN_PEER;

    std::printf("dry run: %d files x %d rules, varno --batch --dry-run --from-file against dryrun_peer\n", files,
                rules);
    QTemporaryDir dir(disk + QStringLiteral("/bench_dryrun-XXXXXX"));
    const QByteArray root = QFile::encodeName(dir.path());
    const QByteArray listPath = root + "/list";
    writeFile(listPath, makeFiles(root, files));
    const QString home = dir.filePath(QStringLiteral("config"));
    writeRules(home, makeRules(root, rules));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home));
    const QByteArray rulesPath = QFile::encodeName(home + QStringLiteral("/Varno/app.rules"));

    const std::vector<QByteArray> varnoArgs{varno, "--batch", "--dry-run", "--from-file=" + listPath};
    const std::vector<QByteArray> peerArgs{peer, rulesPath, listPath};

    // The same lines from both, or the comparison means nothing.
    const QByteArray varnoOut = root + "/varno.out", peerOut = root + "/peer.out";
    const int status = run(varnoArgs, varnoOut.constData());
    if (status != 1) // paths without a rule make a dry run's status 1
        fail("the dry run said " + std::to_string(status));
    if (run(peerArgs, peerOut.constData()) != 0)
        fail("the peer failed");
    const QByteArray varnoLines = contentsOf(varnoOut), peerLines = contentsOf(peerOut);
    if (varnoLines != peerLines) {
        qsizetype at = 0;
        while (at < varnoLines.size() && at < peerLines.size() && varnoLines[at] == peerLines[at])
            ++at;
        const qsizetype line = varnoLines.left(at).count('\n');
        fail("the outputs differ at line " + std::to_string(line + 1) + ": varno \"" +
             varnoLines.mid(varnoLines.lastIndexOf('\n', at - 1) + 1).split('\n').value(0).toStdString() +
             "\", peer \"" + peerLines.mid(peerLines.lastIndexOf('\n', at - 1) + 1).split('\n').value(0).toStdString() +
             "\"");
    }
    std::printf("  the same %lld lines from both (%lld would move)\n", (long long)varnoLines.count('\n'),
                (long long)varnoLines.count("would-move\t"));

    if (qEnvironmentVariableIsSet("BENCH_DRYRUN_KEEP")) {
        // Left for a closer look (perf, strace): the files, the rules, the list.
        dir.setAutoRemove(false);
        std::printf("  kept: %s\n", root.constData());
        return 0;
    }
    Figures varnoRun, peerRun, varnoCpu, peerCpu;
    for (int rep = 0; rep < reps; ++rep) {
        // Alternating which goes first, so that neither always runs after the other.
        for (int side = 0; side < 2; ++side) {
            const bool varnoSide = (side == 0) == (rep % 2 == 0);
            const Timing timing = timedRun(varnoSide ? varnoArgs : peerArgs);
            if (timing.status != (varnoSide ? 1 : 0))
                fail(std::string(varnoSide ? "the dry run" : "the peer") + " said " + std::to_string(timing.status));
            (varnoSide ? varnoRun : peerRun).ms.push_back(timing.wallMs);
            (varnoSide ? varnoCpu : peerCpu).ms.push_back(timing.cpuMs);
        }
    }
    print("varno --batch --dry-run --from-file", varnoRun, files);
    print("dryrun_peer", peerRun, files);
    ratio(varnoRun, peerRun, 1.1);
    // Each pair ran side by side, so its own ratio is less disturbed by the machine's changing load.
    Figures pairs;
    for (size_t i = 0; i < varnoRun.ms.size(); ++i)
        pairs.ms.push_back(varnoRun.ms[i] / peerRun.ms[i]);
    std::printf("  the pairs' ratios: median %.2f (%.2f-%.2f)\n", pairs.median(), pairs.low(), pairs.high());
    print("CPU time (user + system): varno", varnoCpu);
    print("CPU time (user + system): dryrun_peer", peerCpu);
    std::printf("  ratio of the CPU times %.2f\n", varnoCpu.median() / peerCpu.median());
    return 0;
}
