#pragma once
// `varno --undo[=ID]` and `varno --history=ID`: a run put back (or its items listed) without a window,
// a line for each of its records.

#include "cli/batchmode.h"

#include <QString>

#include <cstdio>

// Puts back what the run with that id moved and trashed (an empty id: the newest run not yet undone),
// one line per record ("restored", "not-restored", or with dryRun "would-restore"/"not-restored"; then
// the place it was at and "-> " where it went). onConflict: KeepBoth keeps both where a name is taken,
// anything else skips. Returns 0 when everything came back, 1 otherwise (also when there is no run to
// undo), 2 when no kept run has that id.
int runUndo(const QString &runId, const BatchOptions &options, std::FILE *out, std::FILE *err);

// The records of the run with that id as a dry run of its undo tells them, and those an earlier undo
// put back ("restored"/"removed" with where it is now). Touches nothing. Returns 0, or 2 when no kept
// run has that id.
int printRunItems(const QString &runId, std::FILE *out, std::FILE *err);
