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
        static const char *const outcomes[] = {"restored", "not-restored", "would-restore"};
        // A copy's undo takes the copy away: its original never left.
        static const char *const copyOutcomes[] = {"removed", "not-removed", "would-remove"};
        const bool copy = record.kind == JournalRecord::Copied;
        QByteArray line = (copy ? copyOutcomes : outcomes)[result.outcome];
        line += '\t' + printable(record.now);
        if (!result.restoredTo.isEmpty() && !copy)
            line += "\t-> " + printable(result.restoredTo);
        line += '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), m_out);
        if (!result.error.isEmpty() && result.outcome != UndoResult::WouldRestore)
            printError(m_err, result.error);
    }

private:
    ConflictAnswer m_answer;
    std::FILE *m_out;
    std::FILE *m_err;
};

} // namespace

int runUndo(const BatchOptions &options, std::FILE *out, std::FILE *err)
{
    UndoLines lines(options.onConflict, out, err);
    UndoOptions undoOptions;
    undoOptions.dryRun = options.dryRun;
    const UndoSummary summary = undoLastRun(lastRunJournal(), &lines, &lines, undoOptions);
    std::fflush(out);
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
