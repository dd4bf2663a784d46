#pragma once
// The lines of `--batch` and `--watch` for a move run: one per item and per purged file, and every
// conflict answered the same way, as the options say.

#include "cli/printing.h"
#include "core/run/conflictpolicy.h"
#include "core/run/fileops.h"
#include "core/rules/matchahead.h"
#include "core/run/moverun.h"
#include "core/textbytes.h"

#include <QByteArray>
#include <QList>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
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

    // The paths and the rules stay as they are while the run goes on.
    int readableAhead(int, int most) override { return most; }

    // A watch ends after the item at hand when it is told to stop.
    const volatile std::sig_atomic_t *stop = nullptr;
    bool stopRequested() override { return stop && *stop; }

    std::optional<MoveItem> itemAt(int index) override
    {
        // The first rule whose mask and conditions hold for the path decides, as in the window; the
        // folder is resolved for the path.
        // Where rules look at more than a name, the items are matched ahead, beside the run.
        if (!m_ahead && m_matcher.needsFacts() && m_paths.size() > 1)
            m_ahead = std::make_unique<MatchAhead>(m_matcher, m_paths);
        MoveItem item = m_ahead ? m_ahead->take(index) : m_matcher.itemFor(m_paths[index]);
        m_currentFolder = item.moveTo;
        return item;
    }

    void purgeEntry(const Rules &rule, const PurgeEntry &entry) override
    {
        // A purge is of the folder of the item the run has just read.
        static const char *const outcomes[] = {"trashed", "not-trashed", "would-trash"};
        printLine(outcomes[entry.outcome], ruleFields(rule, m_currentFolder), entry.path);
        if (entry.outcome == PurgeEntry::NotTrashed)
            printError(m_err, entry.error);
    }

    void itemFinished(int index, const MoveItem &item, const ItemResult &result) override
    {
        static const char *const outcomes[] = {"moved",          "no-rule",       "skipped",    "failed",
                                               "failed",         "would-move",    "would-keep-both",
                                               "would-replace",  "would-skip",    "would-fail",
                                               "copied",         "trashed",       "would-copy",
                                               "would-trash"};
        const QByteArray &path = m_paths[index];
        const char *outcome = outcomes[result.outcome];
        QByteArray extra;
        bool where = false; // the extra field is where the item went: "-> " before it
        switch (result.outcome) {
        case ItemResult::Moved:
        case ItemResult::Copied:
        case ItemResult::Trashed:
            where = !result.target.isEmpty();
            if (where)
                extra = printable(result.target);
            break;
        case ItemResult::WouldMove:
        case ItemResult::WouldCopy:
            // Where it would go, when its rule gives it a new name (else the folder says it all).
            if (result.error.isEmpty() && !item.newName.isEmpty() && !result.target.isEmpty()) {
                where = true;
                extra = printable(result.target);
                break;
            }
            extra = printable(textToBytes(result.error)); // why, when there is a reason (an identical file)
            break;
        case ItemResult::Skipped:
        case ItemResult::WouldSkip:
        case ItemResult::WouldTrash:
            extra = printable(textToBytes(result.error)); // why, when there is a reason (an identical file)
            break;
        default:
            break;
        }
        // A path that names nothing is told apart from one that failed (looked at only then).
        struct stat st;
        const bool failedOrNoRule = result.outcome == ItemResult::NoRule || result.outcome == ItemResult::Failed ||
                                    result.outcome == ItemResult::WouldFail;
        if (failedOrNoRule && ::lstat(path.constData(), &st) != 0 && errno == ENOENT) {
            outcome = "missing";
            ++(result.outcome == ItemResult::NoRule ? missingWithoutRule : missingFailed);
        }
        printLine(outcome, fieldsOf(item, result), path, extra, where);
        const bool forecast = result.outcome == ItemResult::WouldSkip || result.outcome == ItemResult::WouldFail ||
                              result.outcome == ItemResult::WouldCopy || result.outcome == ItemResult::WouldTrash;
        if (!result.error.isEmpty() && !forecast)
            printError(m_err, result.error);
    }

    int missingWithoutRule = 0;
    int missingFailed = 0;

private:
    // A rule's number, mask and folder (the one resolved for the item) as a line shows them, each after a
    // tab ("-" for none).
    static QByteArray ruleFields(const Rules &rule, const QString &folder)
    {
        return '\t' + printable(textToBytes(rule.Number)) + '\t' + printable(textToBytes(rule.Mask)) + '\t' +
               printable(textToBytes(folder));
    }
    // The same for an item's rule, made again only when its folder is not the one the rule's last item
    // had: once for a rule into a fixed folder, per folder where placeholders resolve it for each item.
    const QByteArray &fieldsOf(const MoveItem &item, const ItemResult &result)
    {
        static const QByteArray none = QByteArrayLiteral("\t-\t-\t-");
        if (!result.rule || result.ruleIndex < 0)
            return none;
        if (size_t(result.ruleIndex) >= m_fields.size())
            m_fields.resize(size_t(result.ruleIndex) + 1);
        Fields &fields = m_fields[size_t(result.ruleIndex)];
        if (!fields.made || fields.folder != item.moveTo) {
            fields.made = true;
            fields.folder = item.moveTo;
            fields.text = ruleFields(*result.rule, item.moveTo);
        }
        return fields.text;
    }

    void put(QByteArrayView bytes) { fwrite_unlocked(bytes.data(), 1, size_t(bytes.size()), m_out); }

    void printLine(const char *outcome, const QByteArray &fields, const QByteArray &path, const QByteArray &extra = {},
                   bool where = false)
    {
        fputs_unlocked(outcome, m_out);
        put(fields);
        fputc_unlocked('\t', m_out);
        put(printable(path));
        if (!extra.isEmpty()) {
            put(where ? QByteArrayView("\t-> ") : QByteArrayView("\t"));
            put(extra); // already printable
        }
        fputc_unlocked('\n', m_out);
    }

    const QList<QByteArray> &m_paths;
    RuleMatcher m_matcher;
    std::unique_ptr<MatchAhead> m_ahead; // made at the first item (declared after what it reads)
    ConflictAnswer m_answer;
    std::FILE *m_out;
    std::FILE *m_err;
    struct Fields
    {
        bool made = false;
        QString folder;
        QByteArray text;
    };
    std::vector<Fields> m_fields; // by rule index: the fields of its last item
    QString m_currentFolder;      // the folder of the item read last
};
