/*
 * Decides which answers a name conflict allows and what the chosen one comes to. A conflict starts
 * in forMove(); forUndo() and forItemMadeByRun() take one by value and hand back a narrowed copy.
 * answerTaken() asks allows(), and forecast() builds on answerTaken(), so the forecast follows the
 * same rule as the answer itself.
 */
#include "core/run/conflictpolicy.h"

#include <sys/stat.h>

namespace ConflictPolicy {

Conflict forMove(const QByteArray &source, const QByteArray &target, mode_t sourceMode, mode_t targetMode)
{
    Conflict conflict;
    conflict.source = source;
    conflict.target = target;
    conflict.canReplace = !S_ISDIR(sourceMode) && !S_ISDIR(targetMode);
    return conflict;
}

Conflict forUndo(Conflict conflict)
{
    conflict.canReplace = false;
    conflict.restoring = true;
    return conflict;
}

Conflict forItemMadeByRun(Conflict conflict)
{
    conflict.canReplace = false;
    conflict.madeByThisRun = true;
    return conflict;
}

bool allows(const Conflict &conflict, ConflictAnswer answer)
{
    // Only Replace depends on the conflict; Skip and KeepBoth pass for each one.
    return answer != ConflictAnswer::Replace || conflict.canReplace;
}

ConflictAnswer answerTaken(const Conflict &conflict, ConflictAnswer answer)
{
    return allows(conflict, answer) ? answer : ConflictAnswer::Skip;
}

ItemResult::Outcome forecast(const Conflict &conflict, ConflictAnswer answer)
{
    switch (answerTaken(conflict, answer)) {
    case ConflictAnswer::Replace:
        return ItemResult::WouldReplace;
    case ConflictAnswer::KeepBoth:
        return ItemResult::WouldKeepBoth;
    case ConflictAnswer::Skip:
        break;
    }
    return ItemResult::WouldSkip;
}

} // namespace ConflictPolicy
