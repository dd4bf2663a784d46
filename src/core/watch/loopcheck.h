#pragma once
// What a front end asks before it starts a watch, and again when the rules change: whether the rules
// would move files round in circles between the watched folders, and which entries of those folders are
// the program's own (the rules' folders and other watched folders below them).

#include "core/rules/rules.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Why watching these folders with these rules would move files round in circles, as the message that
// refuses the watch; empty when it would not. It follows every rule that can take an item of a watched
// folder (its mask matches some entry of the folder; earlier rules are not taken into account) into its
// destination; a destination that is itself a watched folder passes the items on to that folder's
// rules, and a path that comes back to a folder it has passed is a loop. Folders are compared by device
// and inode (a symbolic link or a bind mount leads to the same folder), a folder that does not exist yet
// by its path with links resolved; a rule's "~" is the home folder, as in a run, and a relative folder is
// taken from the current folder. A folder with placeholders ("~/Pictures/{year}") counts as its fixed
// part, the folder before the first placeholder: what it makes there are entries of that folder (and
// "{ext}" may be empty). Conditions are not taken into account; a rule that sends its items to the
// trash, and an invalid one, move nothing. Raises VarnoError for an invalid mask.
QString watchLoopProblem(const QList<QByteArray> &watched, const QList<Rules> &rules);

// The top-level entries of the watched folders that hold a rule's destination below them (for a rule
// into ~/Downloads/PDF/2024, or ~/Downloads/PDF/{year}: ~/Downloads/PDF), and those that hold another
// watched folder. Give them to
// setIgnoredPaths: the engine makes such a folder when it is missing, and the watcher must not take it.
// What a rule moves into such a folder lands below the top level, which is not watched.
QList<QByteArray> ruleFolderEntries(const QList<QByteArray> &watched, const QList<Rules> &rules);
