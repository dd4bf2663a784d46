#pragma once
// The command line read into what it asks for (a Request): the window with its files, one of the
// command-line modes with its options, the help, the version, or a usage error. Options count only at
// the start; every other argument is a file, byte for byte.

#include "cli/batchmode.h"
#include "cli/watchmode.h"
#include "core/errors.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

struct Request
{
    enum class Mode { Window, Batch, Undo, Watch, History, Where, Help, Version, UsageError };
    Mode mode = Mode::Window;
    // Window: the files; Batch: the paths given (Watch: watch.folders); Where: the one path or name
    QList<QByteArray> paths;
    QString runId;                      // Undo: the run (empty: the newest not undone); History: its items
    BatchOptions batch;                 // Batch and Undo
    WatchOptions watch;                 // Watch
    std::optional<QByteArray> fromFile; // Batch: a list of more paths, read when the batch runs ("-": stdin)
    char separator = '\n';              // what ends each path in that list ('\0' with -0)
    QString helpText;                   // Help
    QString error;                      // UsageError: what is wrong, for the line after "varno: "
    int exitStatus = 0;                 // UsageError: the program's exit status
};

// Reads the arguments after the program's name. Does no I/O; its texts are in the language of the
// translations installed at the time, and the help needs the application object.
Request parseCommandLine(const QList<QByteArray> &arguments);

// Whether the arguments ask for something other than the window (they start with an option), so that
// the program knows which application object to make before it has one.
bool isCommandLineMode(const QList<QByteArray> &arguments);

// Carries out a request other than the window: prints the help, the version or the usage error, or
// runs the mode. Returns the exit status.
int runCommandLine(const Request &request);

// The command-line modes as a program: the application object, the user's language, the arguments
// parsed and carried out, and a check that what was printed reached its file. For arguments that
// isCommandLineMode.
int commandLineMain(int argc, char **argv);

