#pragma once
// `varno --undo`: the last move run put back without a window, a line for each of its records.

#include "cli/batchmode.h"

#include <cstdio>

// Puts back what the last run moved and trashed, one line per record ("restored", "not-restored", or
// with dryRun "would-restore"/"not-restored"; then the place it was at and "-> " where it went).
// onConflict: KeepBoth keeps both where a name is taken, anything else skips. Returns 0 when everything
// came back, 1 otherwise (also when there is no run to undo).
int runUndo(const BatchOptions &options, std::FILE *out, std::FILE *err);
