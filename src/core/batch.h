#pragma once
// The headless batch mode: the rules file run against the paths given, one row per path exactly as the
// window takes them, through the same purge and move, without a window and without a question.

#include "fileops.h"

#include <QByteArray>
#include <QList>

#include <cstdio>

struct BatchOptions
{
    bool dryRun = false;                              // print what would happen, touch nothing
    ConflictAnswer onConflict = ConflictAnswer::Skip; // a name taken in the folder
};

// Prints one line per path to `out` (and per purged file), reasons to `err`. Returns 0 when every path
// was moved, 1 when any was not.
int runBatch(const BatchOptions &options, const QList<QByteArray> &paths, std::FILE *out, std::FILE *err);

// A field of a printed line: control characters and bytes that are not UTF-8 escaped, so that one path
// stays one line ("\n", "\t", "\\", "\xHH").
QByteArray printable(const QByteArray &bytes);
