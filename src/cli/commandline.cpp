/*
 * Turns raw argument bytes into a Request and carries it out. The arguments are first split by
 * hand into options and paths; the options go through QCommandLineParser, while the paths keep
 * their exact bytes. parseCommandLine then checks the combination and passes it to a builder for
 * the chosen mode, which returns a filled Request or a usage error. runCommandLine dispatches on
 * the mode, and commandLineMain wraps both with the application object, the translations and a
 * last check of stdout. The translations must be in place before parsing, since messages are
 * translated as they are built, not when they are printed.
 */
#include "cli/commandline.h"

#include "cli/historymode.h"
#include "cli/undomode.h"
#include "core/posixio.h"
#include "core/store/configdir.h"
#include "core/translations.h"
#include "core/watch/watchsettings.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

namespace {

// VARNO_VERSION has to expand to a string literal, because it initialises a char array.
const char version[] = VARNO_VERSION;

// The result of the hand-made split. The two optionals tell an absent value from an empty one:
// "--undo" leaves runId unset, while "--undo=" sets it to an empty array, which parseCommandLine
// refuses.
struct CommandLine
{
    QStringList options;     // the recognised options, for QCommandLineParser
    QList<QByteArray> paths; // everything else, byte for byte
    bool batch = false;
    bool undo = false;
    bool watch = false;
    bool history = false;
    bool where = false;
    std::optional<QByteArray> runId; // --undo=ID, --history=ID
    std::optional<QByteArray> whereValue; // --where=PATH
    QByteArray unknownOption; // an option the batch mode does not know (a typo must not become a path)
};

// The options the program documents; every other argument is a file, "-v" and "-h" included.
bool isOption(const QByteArray &arg)
{
    // Flags must match whole, so "--batch=1" is no option and ends the option list. Of the options
    // matched both bare and with "=", --on-conflict, --from-file and --settle take the next
    // argument as their value when bare; --undo, --history and --where do not.
    return arg == "--batch" || arg == "--undo" || arg.startsWith("--undo=") || arg == "--history" ||
           arg.startsWith("--history=") || arg == "--where" || arg.startsWith("--where=") || arg == "--dry-run" ||
           arg.startsWith("--on-conflict=") || arg == "--on-conflict" || arg.startsWith("--from-file=") ||
           arg == "--from-file" || arg == "-0" || arg == "--null" || arg == "--watch" || arg.startsWith("--settle=") ||
           arg == "--settle" || arg == "--existing" || arg == "--help" || arg == "--version";
}

// Options count only at the start; the first argument that is none, or "--", ends them.
CommandLine splitArguments(const QList<QByteArray> &arguments)
{
    CommandLine line;
    qsizetype i = 0;
    for (; i < arguments.size(); ++i) {
        const QByteArray &arg = arguments[i];
        if (arg == "--") {
            // Steps over the "--" itself, so that it does not become a path. What follows is taken
            // as paths even where it starts with "-".
            ++i;
            break;
        }
        if (!isOption(arg)) {
            // Among the command-line modes' options, something that looks like one is a mistake, not a file.
            if ((line.batch || line.undo || line.watch || line.history || line.where) && arg.startsWith('-') &&
                arg != "-")
                line.unknownOption = arg;
            // i stays on this argument, which makes it the first path. An unknown option lands
            // among the paths too, but parseCommandLine refuses it before a mode can use them.
            break;
        }
        line.batch = line.batch || arg == "--batch";
        line.watch = line.watch || arg == "--watch";
        // The modes' values are kept apart, as bytes: the parser knows these modes as flags.
        const qsizetype equals = arg.indexOf('=');
        // The split is at the first "=" only: "--where=a=b" gives the name "--where" and the value
        // "a=b".
        const QByteArray name = equals < 0 ? arg : arg.left(equals);
        if (name == "--undo" || name == "--history" || name == "--where") {
            (name == "--undo" ? line.undo : name == "--history" ? line.history : line.where) = true;
            // A later value replaces an earlier one, and a later bare form leaves it alone:
            // "--undo=7 --undo" still names run 7.
            if (equals >= 0)
                (name == "--where" ? line.whereValue : line.runId) = arg.mid(equals + 1);
            // Only the name goes to the parser. These options are declared there without a value,
            // and it would reject "--undo=7" as having an unexpected one.
            line.options.append(QString::fromLatin1(name));
            continue;
        }
        line.options.append(QString::fromLocal8Bit(arg));
        // The next argument is consumed whatever it looks like, so "--on-conflict --batch" makes
        // "--batch" the value and does not turn the batch mode on. With nothing left to take, the
        // option goes in alone and the parser reports the missing value.
        if ((arg == "--on-conflict" || arg == "--from-file" || arg == "--settle") && i + 1 < arguments.size())
            line.options.append(QString::fromLocal8Bit(arguments[++i]));
    }
    // Shared with the arguments when no option stands before the files (the window's start with many).
    line.paths = arguments.mid(i);
    return line;
}

// The documented options in QCommandLineParser's terms: it reads their values and writes the help.
struct Options
{
    const QCommandLineOption help{QStringLiteral("help"),
                                  QCoreApplication::translate("CommandLine", "Show this help and exit.")};
    const QCommandLineOption version{QStringLiteral("version"),
                                     QCoreApplication::translate("CommandLine", "Show the version and exit.")};
    const QCommandLineOption batch{
        QStringLiteral("batch"),
        QCoreApplication::translate("CommandLine", "Move the files given without a window and print a line for each: "
                                                   "outcome, rule number, mask, folder, path. Exit status 0 when "
                                                   "every file was moved, 1 when any was not, 2 on bad usage.")};
    const QCommandLineOption undo{
        QStringLiteral("undo"),
        QCoreApplication::translate("CommandLine", "Put back what a move run moved and trashed, without a window, "
                                                   "and print a line for each item: with =ID the run of that id, "
                                                   "else the newest run not undone yet. Exit status 0 when "
                                                   "everything came back, 1 otherwise.")};
    const QCommandLineOption history{
        QStringLiteral("history"),
        QCoreApplication::translate("CommandLine", "List the kept runs, newest first: id, time, front end, counts "
                                                   "and whether undone. With =ID: the items of that run.")};
    const QCommandLineOption where{
        QStringLiteral("where"),
        QCoreApplication::translate("CommandLine", "Tell where a file that a run moved or trashed is now, by its "
                                                   "old path or its name alone (--where PATH).")};
    const QCommandLineOption dryRun{
        QStringLiteral("dry-run"),
        QCoreApplication::translate("CommandLine", "With --batch or --undo: print what would happen, touch nothing.")};
    // The values are the option's own words, never translated.
    const QCommandLineOption onConflict{
        QStringLiteral("on-conflict"),
        QCoreApplication::translate("CommandLine",
                                    "With --batch: what to do when the folder has a file of that name (default: skip). "
                                    "With --undo: skip or keep-both (an undo never replaces)."),
        QStringLiteral("skip|keep-both|replace"), QStringLiteral("skip")};
    const QCommandLineOption fromFile{
        QStringLiteral("from-file"),
        QCoreApplication::translate(
            "CommandLine", "With --batch: also move the paths listed in FILE, one per line (\"-\": standard input)."),
        QStringLiteral("FILE")};
    // Two names for one option: "-0" and "--null" both make isSet(nulls) true.
    const QCommandLineOption nulls{QStringList{QStringLiteral("0"), QStringLiteral("null")},
                                   QCoreApplication::translate("CommandLine",
                                                               "With --from-file: the paths end with NUL bytes, not "
                                                               "line ends (as find -print0 writes them).")};
    const QCommandLineOption watch{
        QStringLiteral("watch"),
        QCoreApplication::translate("CommandLine",
                                    "Watch the folders given (else those of the [Watch] section of varno.ini) and move "
                                    "what arrives there by the rules once it has settled, printing a line for each as "
                                    "--batch does, until SIGTERM or SIGINT.")};
    // The default appears only in the help text and is not given to the parser, so watchRequest
    // can tell by isSet whether a time was asked for.
    const QCommandLineOption settle{
        QStringLiteral("settle"),
        QCoreApplication::translate("CommandLine",
                                    "With --watch: how long an item must stand still before it is taken (default %1).")
            .arg(settleTimeText(defaultSettleTime)),
        QStringLiteral("SECONDS")};
    const QCommandLineOption existing{
        QStringLiteral("existing"),
        QCoreApplication::translate("CommandLine", "With --watch: also take what is in the folders at the start.")};

    // Must run before parse(). The options are listed in the help in the order they are added
    // here. The positional argument exists for the help alone, as paths are never handed to the
    // parser.
    void addTo(QCommandLineParser &parser) const
    {
        parser.setApplicationDescription(QCoreApplication::translate(
            "CommandLine", "Moves files into folders by the rules in ~/.config/Varno/app.rules.\n"
                           "Without options, opens the window with the files given."));
        parser.addOptions(
            {help, version, batch, undo, history, where, watch, dryRun, onConflict, fromFile, nulls, settle, existing});
        parser.addPositionalArgument(QCoreApplication::translate("CommandLine", "paths"),
                                     QCoreApplication::translate("CommandLine", "Files and folders."),
                                     QCoreApplication::translate("CommandLine", "[--] PATH..."));
    }
};

// Status 2 keeps bad usage apart from 1, which the modes return when some item could not be
// handled.
Request usageError(const QString &message)
{
    Request request;
    request.mode = Request::Mode::UsageError;
    request.error = message;
    request.exitStatus = 2;
    return request;
}

// Needs an answer that is already checked. An empty folder list is accepted here, since the
// folders may come from varno.ini instead.
Request watchRequest(const CommandLine &line, const QCommandLineParser &parser, const Options &o, ConflictAnswer answer)
{
    // Ignoring --dry-run would let the watch move files for a user who asked that nothing be
    // touched.
    if (parser.isSet(o.dryRun) || parser.isSet(o.fromFile))
        return usageError(
            QCoreApplication::translate("CommandLine", "--dry-run and --from-file do not go with --watch"));
    Request request;
    request.mode = Request::Mode::Watch;
    request.watch.onConflict = answer;
    request.watch.existing = parser.isSet(o.existing);
    request.watch.folders = line.paths;
    // Without the option the field keeps what WatchOptions gives it. A value that does not parse
    // becomes a usage error quoting the text as typed.
    if (parser.isSet(o.settle)) {
        request.watch.settle = parseSettleTime(parser.value(o.settle));
        if (!request.watch.settle)
            return usageError(
                QCoreApplication::translate("CommandLine", "--settle takes a number of seconds, not \"%1\"")
                    .arg(parser.value(o.settle)));
    }
    return request;
}

// An empty runId can only mean that no id was given, because "--undo=" has been refused by the
// time this is called. The conflict answer cannot be Replace either, as conflictAnswer gives that
// only with --batch.
Request undoRequest(const CommandLine &line, const BatchOptions &options)
{
    if (!line.paths.isEmpty())
        return usageError(QCoreApplication::translate("CommandLine", "--undo takes no paths: it undoes the last run"));
    Request request;
    request.mode = Request::Mode::Undo;
    request.batch = options;
    request.runId = QString::fromLocal8Bit(line.runId.value_or(QByteArray()));
    return request;
}

// --history and --where take nothing of the other modes.
Request historyRequest(const CommandLine &line, const QCommandLineParser &parser, const Options &o)
{
    // The caller has made sure that exactly one of the two modes is set.
    const char *mode = line.history ? "--history" : "--where";
    // isSet is false for an option that merely has a default, so the "skip" of --on-conflict does
    // not trip this loop.
    for (const QCommandLineOption *other : {&o.dryRun, &o.onConflict, &o.fromFile, &o.nulls, &o.settle, &o.existing}) {
        if (parser.isSet(*other))
            return usageError(QCoreApplication::translate("CommandLine", "%1 takes no other options")
                                  .arg(QLatin1String(mode)));
    }
    Request request;
    if (line.history) {
        if (!line.paths.isEmpty())
            return usageError(QCoreApplication::translate(
                "CommandLine", "--history takes no paths (the items of a run: --history=ID)"));
        request.mode = Request::Mode::History;
        request.runId = QString::fromLocal8Bit(line.runId.value_or(QByteArray()));
        return request;
    }
    request.mode = Request::Mode::Where;
    request.paths = line.paths;
    // Puts the value among the paths so that one check covers both spellings: "--where=a b" counts
    // two and is refused, just like "--where a b".
    if (line.whereValue)
        request.paths.prepend(*line.whereValue);
    // The size is tested first, so first() is not reached on an empty list. "--where=" yields one
    // empty entry and fails the second test.
    if (request.paths.size() != 1 || request.paths.first().isEmpty())
        return usageError(
            QCoreApplication::translate("CommandLine", "--where takes one path: the file's old path or its name"));
    return request;
}

Request batchRequest(const CommandLine &line, const QCommandLineParser &parser, const Options &o,
                     const BatchOptions &options)
{
    Request request;
    request.mode = Request::Mode::Batch;
    request.batch = options;
    request.paths = line.paths;
    if (parser.isSet(o.fromFile)) {
        // Back from the parser's text to file name bytes. The list is only named here;
        // runBatchRequest reads it, which keeps parsing free of I/O.
        request.fromFile = QFile::encodeName(parser.value(o.fromFile));
        request.separator = parser.isSet(o.nulls) ? '\0' : '\n';
    } else if (parser.isSet(o.nulls)) {
        return usageError(QCoreApplication::translate("CommandLine", "-0 goes with --from-file"));
    }
    // A list file alone is enough. Whether it holds any path is not known until it is read.
    if (request.paths.isEmpty() && !request.fromFile)
        return usageError(QCoreApplication::translate("CommandLine", "--batch needs the paths to move"));
    return request;
}

// The batch mode takes every answer; an undo never replaces.
std::optional<ConflictAnswer> conflictAnswer(const QString &value, bool batch)
{
    // The words are compared exactly, case included: "Skip" gives nullopt, which the caller turns
    // into a usage error.
    if (value == QLatin1String("skip"))
        return ConflictAnswer::Skip;
    if (value == QLatin1String("keep-both"))
        return ConflictAnswer::KeepBoth;
    if (value == QLatin1String("replace") && batch)
        return ConflictAnswer::Replace;
    return std::nullopt;
}

// What was printed must have reached its file: a full disk or a closed pipe makes the exit status say
// so, as coreutils does.
int withOutputChecked(int status)
{
    // The flush brings out errors in data still buffered; ferror also catches an earlier write
    // that failed, whose mark stays on the stream. Nothing may be printed to stdout after this
    // function, since it closes the stream.
    const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout);
    // Kept now because fclose may overwrite errno.
    const int error = errno;
    // fclose stands first so that it runs even when the flush has failed. Some file systems report
    // a write error only at the close.
    if (std::fclose(stdout) != 0 || failed) {
        const QString why = systemErrorText(failed ? error : errno);
        printCommandLineError(QCoreApplication::translate("CommandLine", "write error: %1").arg(why));
        // A failure already reported by the mode is kept: 0 becomes 1, but 2 stays 2.
        return status == 0 ? 1 : status;
    }
    return status;
}

int runBatchRequest(const Request &request)
{
    // A line per path, mostly into a file or a pipe: written in large blocks rather than the file's
    // 4 KiB (a terminal keeps its line buffering). glibc takes a size only with a buffer; this one
    // lasts until stdout is closed.
    static char outBuffer[64 * 1024];
    // setvbuf has to come before the first output on the stream, so this must stay ahead of
    // runBatch.
    if (!::isatty(STDOUT_FILENO))
        std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
    // A copy, as the request is const. The paths from the command line come first and those of the
    // list are appended.
    QList<QByteArray> paths = request.paths;
    if (request.fromFile) {
        QString error;
        if (!readPathList(*request.fromFile, request.separator, &paths, &error)) {
            printCommandLineError(error);
            // Returns before runBatch, so an unreadable list means that not even the paths given
            // directly are moved.
            return 2;
        }
    }
    return runBatch(request.batch, paths, stdout, stderr);
}

} // namespace

bool isCommandLineMode(const QList<QByteArray> &arguments)
{
    // Any recognised option counts, even one that is useless alone: "--dry-run" is answered with a
    // usage error rather than a window. "-- --batch" has no options and so opens the window with a
    // file of that name.
    return !splitArguments(arguments).options.isEmpty();
}

Request parseCommandLine(const QList<QByteArray> &arguments)
{
    const CommandLine line = splitArguments(arguments);
    // Returns before the options and the parser are built, leaving the mode at its default,
    // Window.
    if (line.options.isEmpty()) {
        Request window;
        window.paths = line.paths;
        return window;
    }

    const Options o;
    QCommandLineParser parser;
    o.addTo(parser);
    // The parser skips the first entry as the program's name, hence the "varno" in front. parse()
    // is used, not process(), which would print and exit by itself instead of letting the error
    // travel in a Request.
    if (!parser.parse(QStringList{QStringLiteral("varno")} + line.options))
        return usageError(parser.errorText());
    // Help and version are answered before the modes are checked, so "--batch --undo --help" still
    // prints the help. Errors found by the parser itself come earlier.
    if (parser.isSet(o.help)) {
        Request request;
        request.mode = Request::Mode::Help;
        request.helpText = parser.helpText();
        return request;
    }
    if (parser.isSet(o.version)) {
        Request request;
        request.mode = Request::Mode::Version;
        return request;
    }
    // Each flag adds 0 or 1: "--batch --undo" gives 2 and is refused, while "--batch --batch"
    // gives 1.
    if (int(line.batch) + int(line.undo) + int(line.watch) + int(line.history) + int(line.where) > 1)
        return usageError(QCoreApplication::translate(
            "CommandLine", "--batch, --undo, --watch, --history and --where go one at a time"));
    // Must come before the builders, which would take the argument for a path: "--batch --dryrun
    // a" would otherwise go on to move files for real.
    if (!line.unknownOption.isEmpty())
        return usageError(
            QCoreApplication::translate("CommandLine",
                                        "unknown option \"%1\" (a file whose name starts with \"-\" goes after \"--\")")
                .arg(QString::fromLocal8Bit(line.unknownOption)));
    // An empty id means the newest run to the undo and the whole list to the history. Without this
    // check, a script's "--undo=$id" with an unset variable would undo the newest run.
    if (line.runId && line.runId->isEmpty())
        return usageError(
            QCoreApplication::translate("CommandLine", "%1= needs the id of a run, as --history lists them")
                .arg(QLatin1String(line.undo ? "--undo" : "--history")));
    // These two leave before the conflict answer is read, because historyRequest refuses the other
    // modes' options itself.
    if (line.history || line.where)
        return historyRequest(line, parser, o);
    if (!line.batch && !line.undo && !line.watch)
        return usageError(
            QCoreApplication::translate("CommandLine", "--dry-run and --on-conflict go with --batch or --undo"));
    if ((parser.isSet(o.settle) || parser.isSet(o.existing)) && !line.watch)
        return usageError(QCoreApplication::translate("CommandLine", "--settle and --existing go with --watch"));
    // Gives "skip" when the option is absent, so the default goes through the same check as a
    // typed value.
    const QString conflict = parser.value(o.onConflict);
    const std::optional<ConflictAnswer> answer = conflictAnswer(conflict, line.batch);
    if (!answer && line.undo)
        return usageError(
            QCoreApplication::translate("CommandLine", "--on-conflict takes skip or keep-both with --undo, not \"%1\"")
                .arg(conflict));
    if (!answer)
        return usageError(
            QCoreApplication::translate("CommandLine", "--on-conflict takes skip, keep-both or replace, not \"%1\"")
                .arg(conflict));
    // Both branches above return on an empty answer, so it can be dereferenced from here on.
    if (line.watch)
        return watchRequest(line, parser, o, *answer);
    BatchOptions options;
    options.dryRun = parser.isSet(o.dryRun);
    options.onConflict = *answer;
    if (line.undo)
        return undoRequest(line, options);
    // Only the batch mode is left: having no mode was refused above and the other modes have
    // returned.
    return batchRequest(line, parser, o, options);
}

// Expects a Request from parseCommandLine. A Window request leaves the switch and returns
// EXIT_FAILURE, so the caller has to sort those out beforehand.
int runCommandLine(const Request &request)
{
    switch (request.mode) {
    case Request::Mode::Help:
        std::fputs(qPrintable(request.helpText), stdout);
        return 0;
    case Request::Mode::Version:
        std::printf("varno %s\n", version);
        return 0;
    case Request::Mode::UsageError:
        printCommandLineError(request.error);
        // The hint goes to stderr with the error, so a script reading stdout gets no usage text
        // mixed in.
        std::fprintf(
            stderr, "%s\n",
            qPrintable(QCoreApplication::translate("CommandLine", "Try 'varno --help' for more information.")));
        return request.exitStatus;
    case Request::Mode::Batch:
        return runBatchRequest(request);
    case Request::Mode::Undo:
        return runUndo(request.runId, request.batch, stdout, stderr);
    case Request::Mode::History:
        // An empty id lists the runs; any other lists the items of that run.
        return request.runId.isEmpty() ? printHistory(stdout, stderr) : printRunItems(request.runId, stdout, stderr);
    case Request::Mode::Where:
        // first() relies on historyRequest having let through exactly one path.
        return printWhereIs(request.paths.first(), stdout, stderr);
    case Request::Mode::Watch:
        return runWatch(request.watch, stdout, stderr);
    case Request::Mode::Window:
        break; // the program's entry opens the windows
    }
    return EXIT_FAILURE;
}

int commandLineMain(int argc, char **argv)
{
    try {
        // Help, version, the batch mode, undo, the history and the watch: no window, no display needed.
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Varno"));
        QCoreApplication::setApplicationVersion(QLatin1String(version));
        setApplicationTitle(QStringLiteral("Varno"));
        const Translations translations(QLocale::system());
        // Translated while there is memory to do it with.
        const QByteArray outOfMemory =
            "varno: " + QCoreApplication::translate("CommandLine", "out of memory").toLocal8Bit() + '\n';
        try {
            QList<QByteArray> arguments;
            // Starts at 1 to leave out the program's name. The bytes are taken undecoded, so names
            // that are not valid in the locale survive.
            for (int i = 1; i < argc; ++i)
                arguments.append(QByteArray(argv[i]));
            return withOutputChecked(runCommandLine(parseCommandLine(arguments)));
        } catch (const std::bad_alloc &) {
            // Writes bytes prepared in advance, as building a translated message here could run
            // out of memory again.
            std::fputs(outOfMemory.constData(), stderr);
            return EXIT_FAILURE;
        }
    } catch (const std::bad_alloc &) { // before the translations are there
        std::fputs("varno: out of memory\n", stderr);
        return EXIT_FAILURE;
    }
}
