#pragma once
// `varno --watch`: the folders watched and what settles there moved by the rules, without a window,
// until it is told to stop.

#include "core/run/fileops.h"

#include <QByteArray>
#include <QList>

#include <chrono>
#include <cstdio>
#include <optional>

struct WatchOptions
{
    ConflictAnswer onConflict = ConflictAnswer::Skip;
    std::optional<std::chrono::milliseconds> settle; // else the [Watch] setting, else defaultSettleTime
    bool existing = false;                           // also what is in the folders at the start
    QList<QByteArray> folders;                       // else those of the [Watch] section
};

// Runs the rules on every item that settles in the folders, one move run per batch, printing the batch
// mode's lines, until SIGTERM or SIGINT (the item at hand is finished first; exit status 0). Once its
// watches are in place it says so in one line on `err` ("varno: watching N folders: ...", with the
// settle time used) and tells systemd READY=1 when NOTIFY_SOCKET asks for it; a bad Settle in
// varno.ini is told of there too. The rules file is read again when it has changed. 2: no folders, or rules that
// would move files in circles; 1: a folder that cannot be watched.
int runWatch(const WatchOptions &options, std::FILE *out, std::FILE *err);
