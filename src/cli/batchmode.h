#pragma once
// `varno --batch`: the rules file run against the paths given, one item per path exactly as the window
// takes them, without a window and without a question.

#include "core/run/fileops.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdio>

struct BatchOptions
{
    bool dryRun = false;                              // print what would happen, touch nothing
    ConflictAnswer onConflict = ConflictAnswer::Skip; // a name taken in the folder
};

// Prints one line per path to `out` (and per purged file), reasons to `err`. Returns 0 when every path
// was moved, 1 when any was not.
int runBatch(const BatchOptions &options, const QList<QByteArray> &paths, std::FILE *out, std::FILE *err);

// Appends the paths listed in the file at `path` ("-": standard input), each ended by `separator`
// (a last one without it counts too; empty entries are skipped). False, with the reason, when it
// cannot be read.
bool readPathList(const QByteArray &path, char separator, QList<QByteArray> *paths, QString *error);
