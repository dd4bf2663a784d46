#pragma once
// `varno --history` and `varno --where PATH`: the kept runs listed, and a moved file found, without a
// window, in tab-separated lines as the batch mode prints them.

#include <QByteArray>

#include <cstdio>

// One line per kept run, newest first: id, start time (ISO 8601, local, with its offset), front end,
// counts, and its state where it has one ("undone", "partly undone", "damaged", "running"). Each file
// among the runs that cannot be read is named on `err`. Returns 0, or 1 when the history cannot be read.
int printHistory(std::FILE *out, std::FILE *err);

// One line per run that moved, copied or trashed an item by that old path or name, newest first: what
// became of it, where it was, where it is now, the run's id and the later runs that moved it on.
// Returns 0 when any run did, 1 when none did.
int printWhereIs(const QByteArray &pathOrName, std::FILE *out, std::FILE *err);
