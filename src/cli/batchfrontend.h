#pragma once
// The lines of `--batch` and `--watch` for a move run: one per item and per purged file, and every
// conflict answered the same way, as the options say.

#include "cli/printing.h"
#include "core/run/conflictpolicy.h"
#include "core/run/fileops.h"
#include "core/run/moverun.h"
#include "core/textbytes.h"

#include <QByteArray>
#include <QList>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <optional>
#include <sys/stat.h>
#include <vector>

// The batch mode's side of a run: every conflict answered the same way, as the options say, and one
// line per item and per purged file.
class BatchFrontEnd final : public MoveRunFrontEnd, public FileOperationOwner
{
public:
    BatchFrontEnd(const QList<QByteArray> &paths, const QList<Rules> &rules, ConflictAnswer answer, std::FILE *out,
                  std::FILE *err)
        : m_paths(paths)
        , m_matcher(rules)
        , m_answer(answer)
        , m_out(out)
        , m_err(err)
    {}

    ConflictAnswer resolveConflict(const Conflict &conflict) override
    {
        return ConflictPolicy::answerTaken(conflict, m_answer);
    }

    // A watch ends after the item at hand when it is told to stop.
    const volatile std::sig_atomic_t *stop = nullptr;
    bool stopRequested() override { return stop && *stop; }

    std::optional<MoveItem> itemAt(int index) override
    {
        // The first rule whose mask matches the path decides, as in the window.
        return m_matcher.itemFor(m_paths[index]);
    }

    void purgeEntry(const Rules &rule, const PurgeEntry &entry) override
    {
        static const char *const outcomes[] = {"trashed", "not-trashed", "would-trash"};
        printLine(outcomes[entry.outcome], ruleFields(&rule), entry.path);
        if (entry.outcome == PurgeEntry::NotTrashed)
            printError(m_err, entry.error);
    }

    void itemFinished(int index, const MoveItem &, const ItemResult &result) override
    {
        static const char *const outcomes[] = {"moved",          "no-rule",       "skipped",    "failed",
                                               "failed",         "would-move",    "would-keep-both",
                                               "would-replace",  "would-skip",    "would-fail",
                                               "copied",         "trashed",       "would-copy",
                                               "would-trash"};
        const QByteArray &path = m_paths[index];
        const char *outcome = outcomes[result.outcome];
        QByteArray extra;
        if (result.outcome == ItemResult::Moved)
            extra = "-> " + printable(result.target);
        else if (result.outcome == ItemResult::Skipped || result.outcome == ItemResult::WouldSkip)
            extra = printable(textToBytes(result.error));
        // A path that names nothing is told apart from one that failed (looked at only then).
        struct stat st;
        const bool failedOrNoRule = result.outcome == ItemResult::NoRule || result.outcome == ItemResult::Failed ||
                                    result.outcome == ItemResult::WouldFail;
        if (failedOrNoRule && ::lstat(path.constData(), &st) != 0 && errno == ENOENT) {
            outcome = "missing";
            ++(result.outcome == ItemResult::NoRule ? missingWithoutRule : missingFailed);
        }
        printLine(outcome, fieldsOf(result), path, extra);
        if (!result.error.isEmpty() && result.outcome != ItemResult::WouldSkip && result.outcome != ItemResult::WouldFail)
            printError(m_err, result.error);
    }

    int missingWithoutRule = 0;
    int missingFailed = 0;

private:
    // A rule's number, mask and folder as a line shows them, each after a tab ("-" for none).
    static QByteArray ruleFields(const Rules *rule)
    {
        if (!rule)
            return QByteArrayLiteral("\t-\t-\t-");
        return '\t' + printable(textToBytes(rule->Number)) + '\t' + printable(textToBytes(rule->Mask)) + '\t' +
               printable(textToBytes(rule->MoveTo));
    }
    // The same for an item's rule, made once for each rule.
    const QByteArray &fieldsOf(const ItemResult &result)
    {
        static const QByteArray none = ruleFields(nullptr);
        if (!result.rule || result.ruleIndex < 0)
            return none;
        if (size_t(result.ruleIndex) >= m_fields.size())
            m_fields.resize(size_t(result.ruleIndex) + 1);
        std::optional<QByteArray> &fields = m_fields[size_t(result.ruleIndex)];
        if (!fields)
            fields = ruleFields(&*result.rule);
        return *fields;
    }

    void put(QByteArrayView bytes) { fwrite_unlocked(bytes.data(), 1, size_t(bytes.size()), m_out); }

    void printLine(const char *outcome, const QByteArray &fields, const QByteArray &path, const QByteArray &extra = {})
    {
        fputs_unlocked(outcome, m_out);
        put(fields);
        fputc_unlocked('\t', m_out);
        put(printable(path));
        if (!extra.isEmpty()) {
            fputc_unlocked('\t', m_out);
            put(extra); // already printable
        }
        fputc_unlocked('\n', m_out);
    }

    const QList<QByteArray> &m_paths;
    RuleMatcher m_matcher;
    ConflictAnswer m_answer;
    std::FILE *m_out;
    std::FILE *m_err;
    std::vector<std::optional<QByteArray>> m_fields; // ruleFields by rule index
};
