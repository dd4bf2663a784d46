#include "cli/undomode.h"

#include "cli/printing.h"
#include "core/run/conflictpolicy.h"
#include "core/run/fileops.h"
#include "core/run/journal.h"
#include "core/run/undo.h"

#include <QCoreApplication>

namespace {

// `varno --undo`: a line per record, no questions (a name taken is skipped, or kept both as asked).
class UndoLines final : public UndoFrontEnd, public FileOperationOwner
{
public:
    UndoLines(ConflictAnswer answer, std::FILE *out, std::FILE *err)
        : m_answer(answer)
        , m_out(out)
        , m_err(err)
    {}

    ConflictAnswer resolveConflict(const Conflict &conflict) override
    {
        return ConflictPolicy::answerTaken(conflict, m_answer);
    }

    void recordFinished(const JournalRecord &record, const UndoResult &result) override
    {
        // Indexed by UndoResult::Outcome; an item an earlier undo put back reads as it did then.
        static const char *const outcomes[] = {"restored", "not-restored", "would-restore", "restored"};
        // A copy's undo takes the copy away: its original never left.
        static const char *const copyOutcomes[] = {"removed", "not-removed", "would-remove", "removed"};
        const bool copy = record.kind == JournalRecord::Copied;
        QByteArray line = (copy ? copyOutcomes : outcomes)[result.outcome];
        line += '\t' + printable(record.now);
        QByteArray to = result.restoredTo;
        if (to.isEmpty() && result.outcome == UndoResult::AlreadyRestored)
            to = record.origin;
        if (!to.isEmpty() && !copy)
            line += "\t-> " + printable(to);
        line += '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), m_out);
        if (result.outcome == UndoResult::WouldRestore || result.outcome == UndoResult::AlreadyRestored)
            return;
        // The core words the reason, a later run that moved the item on included.
        if (!result.error.isEmpty())
            printError(m_err, result.error);
    }

private:
    ConflictAnswer m_answer;
    std::FILE *m_out;
    std::FILE *m_err;
};

// What an undo said beside its lines; the exit status (2: no such run).
int reportUndo(const UndoSummary &summary, const QString &runId, std::FILE *err)
{
    if (summary.noSuchRun) {
        printError(err, QCoreApplication::translate("CommandLine", "no run %1").arg(runId));
        return 2;
    }
    if (!summary.hadJournal) {
        printError(err, QCoreApplication::translate("CommandLine", "there is no run to undo"));
        return 1;
    }
    for (const QString &notice : summary.notices)
        printError(err, notice);
    for (const QString &warning : summary.warnings)
        printError(err, warning);
    if (!summary.damage.isEmpty())
        printError(err, summary.damage);
    return summary.allRestored() ? 0 : 1;
}

} // namespace

int runUndo(const QString &runId, const BatchOptions &options, std::FILE *out, std::FILE *err)
{
    UndoLines lines(options.onConflict, out, err);
    UndoOptions undoOptions;
    undoOptions.dryRun = options.dryRun;
    const UndoSummary summary = undoRun(runId, &lines, &lines, undoOptions);
    std::fflush(out);
    return reportUndo(summary, runId, err);
}

int printRunItems(const QString &runId, std::FILE *out, std::FILE *err)
{
    UndoLines lines(ConflictAnswer::Skip, out, err);
    UndoOptions undoOptions;
    undoOptions.dryRun = true;
    undoOptions.listUndone = true;
    const UndoSummary summary = undoRun(runId, &lines, &lines, undoOptions);
    std::fflush(out);
    if (summary.noSuchRun)
        return reportUndo(summary, runId, err);
    // A listing: what could not be read is said, and nothing else is wrong with it.
    if (!summary.damage.isEmpty())
        printError(err, summary.damage);
    return 0;
}
