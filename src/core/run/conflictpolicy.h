#pragma once
// What may be answered when a move finds its item's name taken, and what each answer comes to: the one
// rule the moves, the run, the undo, the dry run and every front end ask. Replace is offered only where
// neither side is a folder (folders are never merged or replaced), never to an undo (it only moves items
// back), and never over what this run has put in place itself (the first of two files of one name sent
// to one folder would be gone for good, not even in the trash). An answer that is not offered is taken
// as Skip.

#include "core/run/fileops.h"
#include "core/run/moverun.h"

#include <QByteArray>

#include <sys/types.h>

namespace ConflictPolicy {

// The conflict of moving `source` (of type `sourceMode`, the st_mode of an lstat) onto `target`, where
// an item of type `targetMode` stands.
Conflict forMove(const QByteArray &source, const QByteArray &target, mode_t sourceMode, mode_t targetMode);
// The same conflict met by an undo.
Conflict forUndo(Conflict conflict);
// The same conflict where what stands at the target was put there by this run.
Conflict forItemMadeByRun(Conflict conflict);

// Whether `answer` may be taken for `conflict` (what a question offers, what an answer for all may be).
bool allows(const Conflict &conflict, ConflictAnswer answer);
// The answer the move takes: the owner's, or Skip where that is not offered.
ConflictAnswer answerTaken(const Conflict &conflict, ConflictAnswer answer);
// What a dry run foretells for the owner's answer: WouldReplace, WouldKeepBoth or WouldSkip.
ItemResult::Outcome forecast(const Conflict &conflict, ConflictAnswer answer);

} // namespace ConflictPolicy
