// Program entry: the options at the start of the command line (the batch mode, undo, help, version), else
// the title, the hand-over to a window already open, the three windows in their order and the event
// loop. Every other argument is a file. Both ways speak the user's language (Translations).

#include "cli/batchmode.h"
#include "cli/undomode.h"
#include "cli/watchmode.h"
#include "core/store/configdir.h"
#include "gui/widgets/dialogs.h"
#include "gui/main/singleinstance.h"
#include "core/translations.h"
#include "gui/main/mainwindow.h"
#include "gui/varnoapp.h"
#include "core/watch/watch.h"
#include "gui/varnowindows.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>
#include <cstdlib>

namespace {

const char version[] = VARNO_VERSION;

// One line on standard error, after the program's name.
void printError(const QString &message)
{
    std::fprintf(stderr, "varno: %s\n", qPrintable(message));
}

struct CommandLine
{
    QStringList options;     // the recognised options, for QCommandLineParser
    QList<QByteArray> paths; // everything else, byte for byte
    bool batch = false;
    bool undo = false;
    bool watch = false;
    QByteArray unknownOption; // an option the batch mode does not know (a typo must not become a path)
};

// The options the program documents; every other argument is a file, "-v" and "-h" included.
bool isOption(const QByteArray &arg)
{
    return arg == "--batch" || arg == "--undo" || arg == "--dry-run" || arg.startsWith("--on-conflict=") ||
           arg == "--on-conflict" || arg.startsWith("--from-file=") || arg == "--from-file" || arg == "-0" ||
           arg == "--null" || arg == "--watch" || arg.startsWith("--settle=") || arg == "--settle" ||
           arg == "--existing" || arg == "--help" || arg == "--version";
}

// Options count only at the start; the first argument that is none, or "--", ends them.
CommandLine splitArguments(int argc, char **argv)
{
    CommandLine line;
    int i = 1;
    for (; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--") {
            ++i;
            break;
        }
        if (!isOption(arg)) {
            // Among the command-line modes' options, something that looks like one is a mistake, not a file.
            if ((line.batch || line.undo || line.watch) && arg.startsWith('-') && arg != "-")
                line.unknownOption = arg;
            break;
        }
        line.batch = line.batch || arg == "--batch";
        line.undo = line.undo || arg == "--undo";
        line.watch = line.watch || arg == "--watch";
        line.options.append(QString::fromLocal8Bit(arg));
        if ((arg == "--on-conflict" || arg == "--from-file" || arg == "--settle") && i + 1 < argc)
            line.options.append(QString::fromLocal8Bit(argv[++i]));
    }
    for (; i < argc; ++i)
        line.paths.append(QByteArray(argv[i]));
    return line;
}

// A standard stream closed by whoever started us would hand its number to the next file opened (the
// journal, say), and error lines would land in it: each closed one is /dev/null instead.
void openClosedStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != fd) {
                ::dup2(opened, fd);
                ::close(opened);
            }
        }
    }
}

// What was printed must have reached its file: a full disk or a closed pipe makes the exit status say
// so, as coreutils does.
int withOutputChecked(int status)
{
    const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout);
    const int error = errno;
    if (std::fclose(stdout) != 0 || failed) {
        const QString why = QString::fromLocal8Bit(std::strerror(failed ? error : errno));
        printError(QCoreApplication::translate("CommandLine", "write error: %1").arg(why));
        return status == 0 ? 1 : status;
    }
    return status;
}

int usageError(const QString &message)
{
    printError(message);
    std::fprintf(stderr, "%s\n",
                 qPrintable(QCoreApplication::translate("CommandLine", "Try 'varno --help' for more information.")));
    return 2;
}

// The options, the batch mode and undo, under the application object and the translations.
int runCommandLine(const char *program, const CommandLine &line)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate(
        "CommandLine", "Moves files into folders by the rules in ~/.config/Varno/app.rules.\n"
                       "Without options, opens the window with the files given."));
    const QCommandLineOption help(QStringLiteral("help"),
                                  QCoreApplication::translate("CommandLine", "Show this help and exit."));
    const QCommandLineOption versionOption(QStringLiteral("version"),
                                           QCoreApplication::translate("CommandLine", "Show the version and exit."));
    const QCommandLineOption batch(
        QStringLiteral("batch"),
        QCoreApplication::translate("CommandLine", "Move the files given without a window and print a line for each: "
                                                   "outcome, rule number, mask, folder, path. Exit status 0 when "
                                                   "every file was moved, 1 when any was not, 2 on bad usage."));
    const QCommandLineOption undo(
        QStringLiteral("undo"),
        QCoreApplication::translate("CommandLine", "Put back what the last move run moved and trashed, without a "
                                                   "window, and print a line for each item. Exit status 0 when "
                                                   "everything came back, 1 otherwise."));
    const QCommandLineOption dryRun(
        QStringLiteral("dry-run"),
        QCoreApplication::translate("CommandLine", "With --batch or --undo: print what would happen, touch nothing."));
    // The values are the option's own words, never translated.
    const QCommandLineOption onConflict(
        QStringLiteral("on-conflict"),
        QCoreApplication::translate("CommandLine",
                                    "With --batch: what to do when the folder has a file of that name (default: skip). "
                                    "With --undo: skip or keep-both (an undo never replaces)."),
        QStringLiteral("skip|keep-both|replace"), QStringLiteral("skip"));
    const QCommandLineOption fromFile(
        QStringLiteral("from-file"),
        QCoreApplication::translate("CommandLine",
                                    "With --batch: also move the paths listed in FILE, one per line (\"-\": standard input)."),
        QStringLiteral("FILE"));
    const QCommandLineOption nulls(QStringList{QStringLiteral("0"), QStringLiteral("null")},
                                   QCoreApplication::translate("CommandLine",
                                                               "With --from-file: the paths end with NUL bytes, not "
                                                               "line ends (as find -print0 writes them)."));
    const QCommandLineOption watch(
        QStringLiteral("watch"),
        QCoreApplication::translate("CommandLine",
                                    "Watch the folders given (else those of the [Watch] section of varno.ini) and move "
                                    "what arrives there by the rules once it has settled, printing a line for each as "
                                    "--batch does, until SIGTERM or SIGINT."));
    const QCommandLineOption settle(
        QStringLiteral("settle"),
        QCoreApplication::translate("CommandLine",
                                    "With --watch: how long an item must stand still before it is taken (default 2)."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption existing(
        QStringLiteral("existing"),
        QCoreApplication::translate("CommandLine", "With --watch: also take what is in the folders at the start."));
    parser.addOptions({help, versionOption, batch, undo, watch, dryRun, onConflict, fromFile, nulls, settle, existing});
    parser.addPositionalArgument(QCoreApplication::translate("CommandLine", "paths"),
                                 QCoreApplication::translate("CommandLine", "Files and folders."),
                                 QCoreApplication::translate("CommandLine", "[--] PATH..."));

    QStringList arguments{QString::fromLocal8Bit(program)};
    arguments += line.options;
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(versionOption)) {
        std::printf("varno %s\n", version);
        return 0;
    }
    if (int(line.batch) + int(line.undo) + int(line.watch) > 1)
        return usageError(QCoreApplication::translate("CommandLine", "--batch, --undo and --watch go one at a time"));
    if (!line.batch && !line.undo && !line.watch)
        return usageError(
            QCoreApplication::translate("CommandLine", "--dry-run and --on-conflict go with --batch or --undo"));
    if ((parser.isSet(settle) || parser.isSet(existing)) && !line.watch)
        return usageError(QCoreApplication::translate("CommandLine", "--settle and --existing go with --watch"));
    if (!line.unknownOption.isEmpty())
        return usageError(
            QCoreApplication::translate("CommandLine",
                                        "unknown option \"%1\" (a file whose name starts with \"-\" goes after \"--\")")
                .arg(QString::fromLocal8Bit(line.unknownOption)));
    BatchOptions options;
    options.dryRun = parser.isSet(dryRun);
    const QString conflict = parser.value(onConflict);
    if (conflict == QLatin1String("skip"))
        options.onConflict = ConflictAnswer::Skip;
    else if (conflict == QLatin1String("keep-both"))
        options.onConflict = ConflictAnswer::KeepBoth;
    else if (conflict == QLatin1String("replace") && line.batch)
        options.onConflict = ConflictAnswer::Replace;
    else if (line.undo)
        return usageError(
            QCoreApplication::translate("CommandLine", "--on-conflict takes skip or keep-both with --undo, not \"%1\"")
                .arg(conflict));
    else
        return usageError(
            QCoreApplication::translate("CommandLine", "--on-conflict takes skip, keep-both or replace, not \"%1\"")
                .arg(conflict));
    if (line.watch) {
        if (options.dryRun || parser.isSet(fromFile))
            return usageError(
                QCoreApplication::translate("CommandLine", "--dry-run and --from-file do not go with --watch"));
        WatchOptions watching;
        watching.onConflict = options.onConflict;
        watching.existing = parser.isSet(existing);
        watching.folders = line.paths;
        if (parser.isSet(settle)) {
            watching.settle = parseSettleTime(parser.value(settle));
            if (!watching.settle)
                return usageError(
                    QCoreApplication::translate("CommandLine", "--settle takes a number of seconds, not \"%1\"")
                        .arg(parser.value(settle)));
        }
        return runWatch(watching, stdout, stderr);
    }
    if (line.undo) {
        if (!line.paths.isEmpty())
            return usageError(
                QCoreApplication::translate("CommandLine", "--undo takes no paths: it undoes the last run"));
        return runUndo(options, stdout, stderr);
    }
    QList<QByteArray> paths = line.paths;
    if (parser.isSet(fromFile)) {
        if (!line.batch)
            return usageError(QCoreApplication::translate("CommandLine", "--from-file goes with --batch"));
        QString error;
        if (!readPathList(QFile::encodeName(parser.value(fromFile)), parser.isSet(nulls) ? '\0' : '\n', &paths,
                          &error)) {
            printError(error);
            return 2;
        }
    } else if (parser.isSet(nulls)) {
        return usageError(QCoreApplication::translate("CommandLine", "-0 goes with --from-file"));
    }
    if (paths.isEmpty() && !parser.isSet(fromFile))
        return usageError(QCoreApplication::translate("CommandLine", "--batch needs the paths to move"));
    return runBatch(options, paths, stdout, stderr);
}

// Help, version, the batch mode, undo and the watch: no window, no display needed.
int commandLineMode(int argc, char **argv, const CommandLine &line)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Varno"));
    QCoreApplication::setApplicationVersion(QLatin1String(version));
    setApplicationTitle(QStringLiteral("Varno"));
    const Translations translations(QLocale::system());
    // Translated while there is memory to do it with.
    const QByteArray outOfMemory =
        "varno: " + QCoreApplication::translate("CommandLine", "out of memory").toLocal8Bit() + '\n';
    try {
        return withOutputChecked(runCommandLine(argv[0], line));
    } catch (const std::bad_alloc &) {
        std::fputs(outOfMemory.constData(), stderr);
        return EXIT_FAILURE;
    }
}

} // namespace

int main(int argc, char **argv)
{
    openClosedStandardStreams();
    const CommandLine line = splitArguments(argc, argv);
    if (!line.options.isEmpty()) {
        try {
            return commandLineMode(argc, argv, line);
        } catch (const std::bad_alloc &) { // before the translations are there
            std::fputs("varno: out of memory\n", stderr);
            return EXIT_FAILURE;
        }
    }

    // Without a display Qt would abort with a long message; say it in one line instead.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        QCoreApplication app(argc, argv);
        const Translations translations(QLocale::system());
        printError(QCoreApplication::translate("CommandLine",
                                               "no display found (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                                               "start it from a desktop session, or use 'varno --batch PATH...' "
                                               "without a window (see 'varno --help')."));
        return EXIT_FAILURE;
    }

    VarnoApplication app(argc, argv);
    const Translations translations(QLocale::system());
    const QString title = QStringLiteral("Varno");
    setApplicationTitle(title);
    QCoreApplication::setApplicationName(title);
    QCoreApplication::setApplicationVersion(QLatin1String(version));
    QGuiApplication::setDesktopFileName(QStringLiteral("varno"));

    // A leading "--" ends the (absent) options; everything after it is a file.
    const QList<QByteArray> files = line.paths.size() == argc - 1 ? app.fileArguments() : line.paths;
    // A window already open takes the files and comes to the front. One that is open but does not
    // take them gets no second window beside it: the user is told, on standard error for a terminal and
    // in a box for a start from a file manager.
    SingleInstance instance;
    switch (instance.handOver(files)) {
    case SingleInstance::Outcome::HandedOver:
        return EXIT_SUCCESS;
    case SingleInstance::Outcome::NotHandedOver:
        printError(instance.errorString());
        Dialogs::message(nullptr, QMessageBox::Warning, title, instance.errorString(), QMessageBox::Ok);
        return EXIT_FAILURE;
    case SingleInstance::Outcome::OwnWindow:
        break;
    }

    VarnoWindows windows;
    windows.main()->setCommandLineFiles(files);
    instance.listen([&windows](const QList<QByteArray> &paths) {
        SingleInstance::bringToFront(windows.main());
        windows.main()->addDroppedFiles(paths);
    });
    windows.main()->show();
    return QApplication::exec();
}
