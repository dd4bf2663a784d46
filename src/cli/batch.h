#pragma once
// The command-line front ends of the move run and its undo: the rules file run against the paths given,
// one item per path exactly as the window takes them, without a window and without a question.

#include "core/run/fileops.h"

#include <QByteArray>
#include <QList>

#include <chrono>
#include <cstdio>
#include <optional>

struct BatchOptions
{
    bool dryRun = false;                              // print what would happen, touch nothing
    ConflictAnswer onConflict = ConflictAnswer::Skip; // a name taken in the folder
};

// Prints one line per path to `out` (and per purged file), reasons to `err`. Returns 0 when every path
// was moved, 1 when any was not.
int runBatch(const BatchOptions &options, const QList<QByteArray> &paths, std::FILE *out, std::FILE *err);

struct WatchOptions
{
    ConflictAnswer onConflict = ConflictAnswer::Skip;
    std::optional<std::chrono::milliseconds> settle; // else the [Watch] setting, else 2 s
    bool existing = false;                           // also what is in the folders at the start
    QList<QByteArray> folders;                       // else those of the [Watch] section
};

// `varno --watch`: runs the rules on every item that settles in the folders, one move run per batch,
// printing the batch mode's lines, until SIGTERM or SIGINT (the item at hand is finished first; exit
// status 0). Once it watches it says so on `err` ("watching ..."), with the settle time used; a bad
// Settle in varno.ini is told of there too. The rules file is read again when it has changed. 2: no folders, or rules that would move
// files in circles; 1: a folder that cannot be watched.
int runWatch(const WatchOptions &options, std::FILE *out, std::FILE *err);

// `varno --undo`: puts back what the last run moved and trashed, one line per record ("restored",
// "not-restored", or with dryRun "would-restore"/"not-restored"; then the place it was at and
// "-> " where it went). onConflict: KeepBoth keeps both where a name is taken, anything else skips.
// Returns 0 when everything came back, 1 otherwise (also when there is no run to undo).
int runUndo(const BatchOptions &options, std::FILE *out, std::FILE *err);

// Appends the paths listed in the file at `path` ("-": standard input), each ended by `separator`
// (a last one without it counts too; empty entries are skipped). False, with the reason, when it
// cannot be read.
bool readPathList(const QByteArray &path, char separator, QList<QByteArray> *paths, QString *error);

// A field of a printed line: control characters and bytes that are not UTF-8 escaped, so that one path
// stays one line ("\n", "\t", "\\", "\xHH").
QByteArray printable(const QByteArray &bytes);
