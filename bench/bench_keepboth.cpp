// Keep both at scale: N files of one name, each in a folder of its own, into one folder by
// `varno --batch --on-conflict=keep-both` (one whole process, its start and its journal included) against
// `mv --backup=numbered -t FOLDER -- FILES...` (one process for all of them: coreutils keeps the newest
// under the name and numbers the ones before it), side by side, the pairs alternating which goes first,
// each from fresh files with the page cache synced before the clock starts. N = 1,000, 2,000, 5,000 and
// 10,000 by default (target: linear, 10 x the files about 10 x the time, and within 1.2 x of mv at
// 10,000); --big adds 100,000 once, Varno alone (mv reads the whole folder for every backup it numbers,
// which at 100,000 takes many minutes), to show that the numbers go on past 100,000.
//
//   bench_keepboth [--reps=N] [--disk=FOLDER] [--counts=1000,2000,...] [--big] [--varno=BINARY]
//
// --varno runs another build of the program (the one before a change, for its figures).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include "figures.h"
#include "processes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

int entriesIn(const QByteArray &folder)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return -1;
    int count = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            ++count;
    }
    ::closedir(dir);
    return count;
}

// N folders with one "a.dat" each under `root`/src, an empty `root`/dst; the files' paths.
std::vector<QByteArray> makeFiles(const QByteArray &root, int files)
{
    QDir(QFile::decodeName(root)).removeRecursively();
    if (!QDir().mkpath(QFile::decodeName(root + "/dst")))
        fail("cannot make " + root.toStdString());
    std::vector<QByteArray> paths;
    paths.reserve(size_t(files));
    for (int i = 0; i < files; ++i) {
        const QByteArray folder = root + "/src/" + QByteArray::number(i);
        if (!QDir().mkpath(QFile::decodeName(folder)))
            fail("cannot make " + folder.toStdString());
        paths.push_back(folder + "/a.dat");
        writeFile(paths.back(), QByteArray(100, 'k'));
    }
    return paths;
}

struct Pair
{
    Figures varno;
    Figures mv;
};

Pair measure(const QByteArray &varno, const QString &config, const QByteArray &root, int files, int reps,
             bool withPeer = true)
{
    Pair pair;
    for (int rep = 0; rep < reps; ++rep) {
        for (int turn = 0; turn < (withPeer ? 2 : 1); ++turn) {
            const bool varnoNow = !withPeer || (rep + turn) % 2 == 0;
            const std::vector<QByteArray> paths = makeFiles(root, files);
            std::vector<QByteArray> args;
            if (varnoNow) {
                QDir(config + QStringLiteral("/Varno/history")).removeRecursively();
                args = {varno, "--batch", "--on-conflict=keep-both", "--"};
            } else {
                args = {"mv", "--backup=numbered", "-t", root + "/dst", "--"};
            }
            args.insert(args.end(), paths.begin(), paths.end());
            int status = 0;
            const double ms = timed(args, &status);
            if (status != 0)
                fail(std::string(varnoNow ? "varno" : "mv") + " said " + std::to_string(status));
            if (entriesIn(root + "/dst") != files)
                fail(std::string(varnoNow ? "varno" : "mv") + " did not bring every file");
            if (varnoNow && files >= 100000 && ::access((root + "/dst/a (100000).dat").constData(), F_OK) != 0)
                fail("varno gave no \"a (100000).dat\"");
            (varnoNow ? pair.varno : pair.mv).ms.push_back(ms);
        }
    }
    QDir(QFile::decodeName(root)).removeRecursively();
    return pair;
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    benchName = "bench_keepboth";
    int reps = 7;
    bool big = false;
    QString disk = QStringLiteral("/var/tmp");
    QByteArray varno = VARNO_BINARY;
    QList<int> counts{1000, 2000, 5000, 10000};
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg.startsWith("--reps="))
            reps = arg.mid(7).toInt();
        else if (arg.startsWith("--disk="))
            disk = QFile::decodeName(arg.mid(7));
        else if (arg.startsWith("--varno="))
            varno = arg.mid(8);
        else if (arg.startsWith("--counts=")) {
            counts.clear();
            for (const QByteArray &n : arg.mid(9).split(','))
                counts.append(n.toInt());
        } else if (arg == "--big")
            big = true;
        else
            fail("unknown argument " + arg.toStdString());
    }
    // 100,000 paths on one command line want more room than the usual 2 MB (a quarter of the stack limit).
    struct rlimit stack;
    if (::getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY &&
        stack.rlim_cur < (rlim_t(64) << 20)) {
        stack.rlim_cur = std::min<rlim_t>(rlim_t(64) << 20, stack.rlim_max);
        ::setrlimit(RLIMIT_STACK, &stack);
    }
    QTemporaryDir config(disk + QStringLiteral("/bench_keepboth-config-XXXXXX"));
    QTemporaryDir work(disk + QStringLiteral("/bench_keepboth-XXXXXX"));
    const QByteArray root = QFile::encodeName(work.path()) + "/run";
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(work.path()) + "/data");
    writeRules(config.path(), "1;*.dat;" + root + "/dst;F;\r\n");

    std::printf("N files of one name from N folders into one folder, %s; medians of %d, (lowest-highest)\n",
                qPrintable(disk), reps);
    std::vector<std::pair<int, Pair>> results;
    for (const int files : counts) {
        results.emplace_back(files, measure(varno, config.path(), root, files, reps));
        const Pair &p = results.back().second;
        std::printf("%d files:\n", files);
        print("varno --batch --on-conflict=keep-both", p.varno, files);
        print("mv --backup=numbered -t", p.mv, files);
        ratio(p.varno, p.mv, 1.2);
    }
    if (big) {
        // mv alone: its numbered backups read the whole folder for every file, some 10 minutes here.
        const Pair p = measure(varno, config.path(), root, 100000, 1, false);
        std::printf("100000 files, once (varno alone):\n");
        print("varno --batch --on-conflict=keep-both", p.varno, 100000);
        if (!results.empty())
            std::printf("  %.1f x the files of %d, %.1f x the time\n", 100000.0 / results.front().first,
                        results.front().first, p.varno.median() / results.front().second.varno.median());
    }
    // How the time grows with the files: linear keeps the time per file.
    if (!results.empty()) {
        const auto &[base, first] = results.front();
        std::printf("growth against %d files (files x, time x):\n", base);
        for (const auto &[files, p] : results)
            std::printf("  %6d: %5.1f x the files, varno %6.1f x, mv %6.1f x\n", files, double(files) / base,
                        p.varno.median() / first.varno.median(), p.mv.median() / first.mv.median());
    }
    return 0;
}
