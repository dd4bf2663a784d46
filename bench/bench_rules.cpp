// Rules that look at more than a name, measured end to end as a user runs them (whole `varno --batch`
// processes, their start included, lines to /dev/null), each case side by side with its peer in one
// run, the pairs alternating, from fresh files each time:
//
//   conditions  a dry run of 100,000 files against 100 rules each with `size>` and `age>` conditions,
//               against the same rules without them (target: at most 1.1x).
//   dates       10,000 photos (small JPEGs with an EXIF date, two years of months) sorted by a rule into
//               `{year}/{month}` folders, against `mv -t` into the same folders made beforehand, one mv
//               per folder (target: at most 1.3x); and the bytes the run read of the photos, counted
//               by strace where it is installed (target: at most 64 KiB a file).
//
//   bench_rules [--reps=N] [--disk=FOLDER] [--files=N] [--photos=N] [--cases=conditions,dates]

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <exiv2/exiv2.hpp>

#include "figures.h"
#include "processes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

void setModified(const QByteArray &path, qint64 when)
{
    const timespec times[2] = {{when, 0}, {when, 0}};
    ::utimensat(AT_FDCWD, path.constData(), times, 0);
}

// --- conditions --------------------------------------------------------------------------------------------

void conditions(const QByteArray &varno, const QString &disk, int files, int reps)
{
    std::printf("conditions: dry run of %d files x 100 rules, with size> and age> conditions and without\n", files);
    QTemporaryDir dir(disk + QStringLiteral("/bench_rules-XXXXXX"));
    const QByteArray root = QFile::encodeName(dir.path());
    // 100 folders of files; rule r takes folder r's files, so a file passes on average 50 masks.
    QByteArray list;
    for (int i = 0; i < files; ++i) {
        const QByteArray folder = root + "/src/d" + QByteArray::number(i % 100);
        if (i < 100)
            QDir().mkpath(QFile::decodeName(folder));
        const QByteArray path = folder + "/file" + QByteArray::number(i) + ".dat";
        writeFile(path, QByteArray(100, 'c'));
        list += path + '\n';
    }
    const QByteArray listPath = root + "/list";
    writeFile(listPath, list);
    QByteArray plain, withConditions;
    for (int r = 0; r < 100; ++r) {
        const QByteArray line = QByteArray::number(r + 1) + ";*/d" + QByteArray::number(r) + "/*.dat;" + root + "/to/" +
                                QByteArray::number(r) + ";F;";
        plain += line + "\r\n";
        withConditions += line + "size>10;age>1m;\r\n";
    }
    const QString plainHome = dir.filePath(QStringLiteral("plain")), conditionsHome = dir.filePath(QStringLiteral("cond"));
    writeRules(plainHome, plain);
    writeRules(conditionsHome, withConditions);
    // Old enough for age>1m.
    for (int i = 0; i < files; ++i)
        setModified(root + "/src/d" + QByteArray::number(i % 100) + "/file" + QByteArray::number(i) + ".dat",
                    QDateTime::currentSecsSinceEpoch() - 3600);

    if (qEnvironmentVariableIsSet("BENCH_RULES_KEEP")) {
        dir.setAutoRemove(false);
        std::printf("  kept: %s\n", root.constData());
        return;
    }
    Figures without, with;
    for (int rep = 0; rep < reps; ++rep) {
        for (int side = 0; side < 2; ++side) {
            const QString &home = side == 0 ? plainHome : conditionsHome;
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(home));
            int status = 0;
            const double ms = timed({varno, "--batch", "--dry-run", "--from-file=" + listPath}, &status);
            if (status != 0)
                fail("the dry run said " + std::to_string(status));
            (side == 0 ? without : with).ms.push_back(ms);
        }
    }
    print("dry run, rules without conditions", without, files);
    print("dry run, rules with size> and age>", with, files);
    ratio(with, without, 1.1);
}

// --- dates -------------------------------------------------------------------------------------------------

QByteArray photo(int year, int month)
{
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Bench";
    char date[32];
    std::snprintf(date, sizeof date, "%04d:%02d:15 12:00:00", year, month);
    exif["Exif.Photo.DateTimeOriginal"] = date;
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
    QByteArray body = QByteArray("Exif\0\0", 6) + QByteArray(reinterpret_cast<const char *>(blob.data()), qsizetype(blob.size()));
    QByteArray data("\xFF\xD8\xFF\xE1", 4);
    data.append(char((body.size() + 2) >> 8)).append(char((body.size() + 2) & 0xFF));
    data += body;
    data += QByteArray("\xFF\xDA\x00\x04\x01\x01", 6) + QByteArray(4000, '\x55') + QByteArray("\xFF\xD9", 2);
    return data;
}

void dates(const QByteArray &varno, const QString &disk, int photos, int reps)
{
    std::printf("dates: %d photos into {year}/{month} folders, against mv -t into the folders made beforehand\n", photos);
    QTemporaryDir dir(disk + QStringLiteral("/bench_rules-XXXXXX"));
    const QByteArray root = QFile::encodeName(dir.path());
    std::vector<QByteArray> kinds;
    for (int m = 0; m < 24; ++m)
        kinds.push_back(photo(2015 + m / 12, m % 12 + 1));
    const QString home = dir.filePath(QStringLiteral("config"));
    writeRules(home, "1;*.jpg;" + root + "/to/{year}/{month};F;\r\n");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home));

    // Fresh photos in src/, and the folder each goes to.
    auto make = [&](std::map<QByteArray, std::vector<QByteArray>> *byFolder) {
        QDir(QFile::decodeName(root + "/to")).removeRecursively();
        QDir(QFile::decodeName(root + "/src")).removeRecursively();
        QDir().mkpath(QFile::decodeName(root + "/src"));
        QByteArray list;
        for (int i = 0; i < photos; ++i) {
            const int m = i % 24;
            const QByteArray path = root + "/src/IMG_" + QByteArray::number(i) + ".jpg";
            writeFile(path, kinds[size_t(m)]);
            list += path + '\n';
            if (byFolder) {
                char folder[32];
                std::snprintf(folder, sizeof folder, "/to/%04d/%02d", 2015 + m / 12, m % 12 + 1);
                (*byFolder)[root + folder].push_back(path);
            }
        }
        writeFile(root + "/list", list);
    };

    Figures varnoRun, mvRun;
    for (int rep = 0; rep < reps; ++rep) {
        make(nullptr);
        int status = 0;
        varnoRun.ms.push_back(timed({varno, "--batch", "--from-file=" + root + "/list"}, &status));
        if (status != 0)
            fail("the run said " + std::to_string(status));
        if (!QFileInfo::exists(QFile::decodeName(root + "/to/2016/12/IMG_23.jpg")))
            fail("the photos are not where their dates say");

        std::map<QByteArray, std::vector<QByteArray>> byFolder;
        make(&byFolder);
        for (const auto &[folder, files] : byFolder)
            QDir().mkpath(QFile::decodeName(folder));
        ::sync();
        QElapsedTimer timer;
        timer.start();
        for (const auto &[folder, files] : byFolder) {
            std::vector<QByteArray> args{"mv", "-t", folder, "--"};
            args.insert(args.end(), files.begin(), files.end());
            run(args);
        }
        mvRun.ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    print("varno --batch into {year}/{month}", varnoRun, photos);
    print("mv -t into the folders made beforehand", mvRun, photos);
    ratio(varnoRun, mvRun, 1.3);

    if (qEnvironmentVariableIsSet("BENCH_RULES_KEEP")) {
        // Left for a closer look: the photos made anew, the rules, the list.
        make(nullptr);
        dir.setAutoRemove(false);
        std::printf("  kept: %s\n", root.constData());
        return;
    }
    // What the run read of the photos.
    if (run({"sh", "-c", "command -v strace"}) != 0) {
        std::printf("  bytes read per photo: strace is not installed, not counted\n");
        return;
    }
    make(nullptr);
    const QByteArray trace = root + "/trace";
    run({"strace", "-f", "-qq", "-e", "trace=pread64", "-e", "signal=none", "-o", trace, varno, "--batch",
         "--from-file=" + root + "/list"});
    // The photos are read with pread64 alone (the rules file and the rest with read), by the run and
    // by the thread that matches ahead of it: every pread64's result counts, a call split across lines
    // by the other thread ("<... pread64 resumed>") too.
    QFile file(QFile::decodeName(trace));
    file.open(QIODevice::ReadOnly);
    qint64 bytes = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        const qsizetype eq = line.lastIndexOf("= ");
        if (line.contains("pread64") && !line.endsWith("<unfinished ...>") && eq > 0)
            bytes += std::max<qint64>(0, line.mid(eq + 2).toLongLong());
    }
    std::printf("  bytes read per photo: %.0f (target <= 65536)\n", double(bytes) / photos);
}

} // namespace

int main(int argc, char **argv)
{
    int reps = 5, files = 100000, photos = 10000;
    QString disk = QDir::tempPath();
    QByteArray cases = "conditions,dates";
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg.startsWith("--reps="))
            reps = arg.mid(7).toInt();
        else if (arg.startsWith("--disk="))
            disk = QFile::decodeName(arg.mid(7));
        else if (arg.startsWith("--files="))
            files = arg.mid(8).toInt();
        else if (arg.startsWith("--photos="))
            photos = arg.mid(9).toInt();
        else if (arg.startsWith("--cases="))
            cases = arg.mid(8);
        else
            fail("unknown argument " + arg.toStdString());
    }
    benchName = "bench_rules";
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    const QByteArray varno = VARNO_BINARY;
    if (cases.contains("conditions"))
        conditions(varno, disk, files, reps);
    if (cases.contains("dates"))
        dates(varno, disk, photos, reps);
    return 0;
}
