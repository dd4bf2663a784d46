// End-to-end drop benchmark: 100,000 paths dropped on an offscreen main window and matched against
// 100 rules, then the list scrolled page by page. Prints the times and the resident memory.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench/bench_drop [paths] [rules]

#include "core/store/configdir.h"
#include "gui/main/filelistmodel.h"
#include "gui/main/mainwindow.h"
#include "gui/varnoapp.h"
#include "gui/varnowindows.h"

#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <cstdio>

namespace {
// What a file manager's drop looks like to the window: the platform hands the raw list on request
// (QMimeData::setData would also parse it into URLs, which a real drop does not do).
class DropData final : public QMimeData
{
public:
    explicit DropData(QByteArray list)
        : m_list(std::move(list))
    {}
    QStringList formats() const override { return {QStringLiteral("text/uri-list")}; }
    bool hasFormat(const QString &type) const override { return type == QLatin1String("text/uri-list"); }

protected:
    QVariant retrieveData(const QString &type, QMetaType) const override
    {
        return hasFormat(type) ? QVariant(m_list) : QVariant();
    }

private:
    QByteArray m_list;
};

long statusKiB(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Deterministic, realistic paths: home folders, downloads, removable media, many extensions.
QByteArray makePaths(int count)
{
    static const char *const folders[] = {
        "/home/ann/Downloads/", "/home/ann/Documents/reports/2026/", "/media/ann/USB STICK/DCIM/100CANON/",
        "/home/ann/Desktop/",   "/srv/share/scans/incoming/",        "/home/ann/Music/Various Artists/"};
    static const char *const stems[] = {"report", "IMG_",  "invoice-", "Screenshot from 2026-03-",
                                        "résumé", "setup", "track",    "notes",
                                        "backup", "photo"};
    static const char *const exts[] = {".pdf", ".JPG", ".png", ".docx", ".txt", ".zip", ".mp3", ".tar.gz",
                                       ".iso", ".deb", ".odt", ".xlsx", ".mkv", ".c",   ""};
    QByteArray list;
    list.reserve(count * 80);
    quint32 seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < count; ++i) {
        QByteArray path = folders[next() % 6];
        path += stems[next() % 10];
        path += QByteArray::number(next() % 100000);
        path += exts[next() % 15];
        list += "file://" + path.toPercentEncoding("/") + "\r\n";
    }
    return list;
}

QByteArray makeRules(int count)
{
    static const char *const masks[] = {"*.iso",          "*/Downloads/*.[jp][pn]g", "*report??.doc*",
                                        "*.[Dd][Ee][Bb]", "*/scans/*.tif",           "*invoice-1?.pdf",
                                        "*.tar.xz",       "*/Music/*.flac",          "*backup[0-9][0-9].7z",
                                        "*.epub"};
    QByteArray file;
    for (int i = 0; i < count; ++i) {
        // Mostly masks that match little, so that most paths are tested against many rules.
        QByteArray mask = masks[i % 10];
        if (i >= 10)
            mask += QByteArray::number(i);
        file += QByteArray::number(i + 1) + ';' + mask + ";/home/ann/Sorted/" + QByteArray::number(i) + ";F;\r\n";
    }
    return file;
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const int paths = argc > 1 ? atoi(argv[1]) : 100000;
    const int rules = argc > 2 ? atoi(argv[2]) : 100;
    char *qtArgv[] = {argv[0], nullptr};
    VarnoApplication app(1, qtArgv);
    setApplicationTitle(QStringLiteral("Varno"));

    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QDir().mkpath(config.path() + QStringLiteral("/Varno"));
    QFile rulesFile(config.path() + QStringLiteral("/Varno/app.rules"));
    rulesFile.open(QIODevice::WriteOnly);
    rulesFile.write(makeRules(rules));
    rulesFile.close();

    VarnoWindows windows;
    TfMain *main = windows.main();
    main->show();
    QCoreApplication::processEvents();

    DropData mime(makePaths(paths));
    const long rssBefore = statusKiB("VmRSS:");

    QElapsedTimer timer;
    timer.start();
    QDragEnterEvent enter(main->rect().center(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(main, &enter);
    QDropEvent drop(QPointF(main->rect().center()), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(main, &drop);
    QCoreApplication::processEvents(); // the files are added once the drop is over
    const qint64 dropMs = timer.elapsed();
    main->repaint();
    QCoreApplication::processEvents();
    const qint64 shownMs = timer.elapsed();

    int matched = 0;
    for (int i = 0; i < main->fileList()->size(); ++i)
        matched += !main->fileList()->row(i).ruleNumber.isEmpty();

    // Scrolling: a page at a time through the first 200 pages, each painted at once.
    QTableView *list = main->listFiles();
    QScrollBar *bar = list->verticalScrollBar();
    const int pages = 200;
    timer.restart();
    for (int p = 0; p < pages; ++p) {
        bar->setValue(p * bar->pageStep());
        list->viewport()->repaint();
    }
    const double frameMs = double(timer.nsecsElapsed()) / 1e6 / pages;

    std::printf("rows %d, rules %d, matched %d\n", main->fileList()->size(), rules, matched);
    std::printf("drop + match: %lld ms; until painted: %lld ms (target < 1000 ms)\n", (long long)dropMs,
                (long long)shownMs);
    std::printf("resident: %ld MiB before the drop, %ld MiB after, peak %ld MiB (target < 150 MiB)\n", rssBefore / 1024,
                statusKiB("VmRSS:") / 1024, statusKiB("VmHWM:") / 1024);
    std::printf("scrolling: %.2f ms per page painted (%d pages)\n", frameMs, pages);
    return 0;
}
