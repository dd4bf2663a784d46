/*
 * Runs the rules file over a list of paths, or undoes the last run written to a journal, and
 * reports on two streams: tab-separated result lines on `out`, reasons on `err`. runBatch reads
 * the rules and hands them to a MoveRun, which calls back into a BatchFrontEnd for its items,
 * conflicts and results; runUndo pairs undoLastRun with UndoLines in the same way. Both front ends
 * answer a name conflict from the options. Paths and messages pass through printable, so a newline
 * in a name cannot split a line.
 */
#include "batch.h"

#include "errors.h"
#include "journal.h"
#include "mask.h"
#include "moverun.h"
#include "posixio.h"
#include "rules.h"
#include "textbytes.h"
#include "trash.h"
#include "undo.h"

#include <algorithm>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace {

void printError(std::FILE *err, const QString &text)
{
    const QByteArray line = "varno: " + printable(textToBytes(text)) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), err);
}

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
        // Replace holds only where this conflict allows it; otherwise the item is skipped.
        // KeepBoth and Skip pass through unchanged.
        return m_answer == ConflictAnswer::Replace && !conflict.canReplace ? ConflictAnswer::Skip : m_answer;
    }

    std::optional<MoveItem> itemAt(int index) override
    {
        // The first rule whose mask matches the path decides, as in the window.
        return m_matcher.itemFor(m_paths[index]);
    }

    void purgeEntry(const Rules &rule, const PurgeEntry &entry) override
    {
        // Indexed by the entry's outcome, so the order here must follow that enum.
        static const char *const outcomes[] = {"trashed", "not-trashed", "would-trash"};
        printLine(outcomes[entry.outcome], ruleFields(&rule), entry.path);
        if (entry.outcome == PurgeEntry::NotTrashed)
            printError(m_err, entry.error);
    }

    void itemFinished(int index, const MoveItem &, const ItemResult &result) override
    {
        // Indexed by the item's outcome, in the enum's order. Two different outcomes both print
        // "failed"; the text on `err` tells them apart.
        static const char *const outcomes[] = {"moved",          "no-rule",       "skipped",    "failed",
                                               "failed",         "would-move",    "would-keep-both",
                                               "would-replace",  "would-skip",    "would-fail"};
        const QByteArray &path = m_paths[index];
        printLine(outcomes[result.outcome], fieldsOf(result), path,
                  result.outcome == ItemResult::Moved ? result.target : QByteArray());
        // The reasons behind would-skip and would-fail stay unprinted: in those cases the outcome
        // word alone reports the item.
        if (!result.error.isEmpty() && result.outcome != ItemResult::WouldSkip && result.outcome != ItemResult::WouldFail)
            printError(m_err, result.error);
    }

private:
    // A rule's number, mask and folder as a line shows them, each after a tab ("-" for none).
    static QByteArray ruleFields(const Rules *rule)
    {
        // Three dashes, so a line without a rule has as many columns as one with a rule and the
        // path stays in the same field.
        if (!rule)
            return QByteArrayLiteral("\t-\t-\t-");
        return '\t' + printable(textToBytes(rule->Number)) + '\t' + printable(textToBytes(rule->Mask)) + '\t' +
               printable(textToBytes(rule->MoveTo));
    }
    // The same for an item's rule, made once for each rule.
    const QByteArray &fieldsOf(const ItemResult &result)
    {
        // Returns a reference into m_fields, which a later call may invalidate by growing the
        // vector; use it before asking for the next item's fields.
        static const QByteArray none = ruleFields(nullptr);
        if (!result.rule || result.ruleIndex < 0)
            return none;
        // Grows only as far as the rule met: index 3 on an empty vector makes four slots, and 0 to
        // 2 stay unset until their rules turn up.
        if (size_t(result.ruleIndex) >= m_fields.size())
            m_fields.resize(size_t(result.ruleIndex) + 1);
        std::optional<QByteArray> &fields = m_fields[size_t(result.ruleIndex)];
        if (!fields)
            fields = ruleFields(&*result.rule);
        return *fields;
    }

    // The unlocked stdio calls skip the stream's lock for each piece of a line, so no other thread
    // may write to m_out during the run.
    void put(QByteArrayView bytes) { fwrite_unlocked(bytes.data(), 1, size_t(bytes.size()), m_out); }

    void printLine(const char *outcome, const QByteArray &fields, const QByteArray &path, const QByteArray &extra = {})
    {
        fputs_unlocked(outcome, m_out);
        put(fields);
        fputc_unlocked('\t', m_out);
        put(printable(path));
        if (!extra.isEmpty()) {
            put("\t-> ");
            put(printable(extra));
        }
        fputc_unlocked('\n', m_out);
    }

    // A reference, not a copy: the caller's list must outlive this object, and the indexes the run
    // passes in are positions in it.
    const QList<QByteArray> &m_paths;
    RuleMatcher m_matcher;
    ConflictAnswer m_answer;
    std::FILE *m_out;
    std::FILE *m_err;
    std::vector<std::optional<QByteArray>> m_fields; // ruleFields by rule index
};

// `varno --undo`: a line per record, no questions (a name taken is skipped, or kept both as asked).
class UndoLines final : public UndoFrontEnd, public FileOperationOwner
{
public:
    UndoLines(ConflictAnswer answer, std::FILE *out, std::FILE *err)
        : m_answer(answer)
        , m_out(out)
        , m_err(err)
    {}

    ConflictAnswer resolveConflict(const Conflict &) override
    {
        // An undo never replaces what now holds the name, so Replace is treated as Skip here.
        return m_answer == ConflictAnswer::KeepBoth ? ConflictAnswer::KeepBoth : ConflictAnswer::Skip;
    }

    void recordFinished(const JournalRecord &record, const UndoResult &result) override
    {
        static const char *const outcomes[] = {"restored", "not-restored", "would-restore"};
        QByteArray line = outcomes[result.outcome];
        line += '\t' + printable(record.now);
        if (!result.restoredTo.isEmpty())
            line += "\t-> " + printable(result.restoredTo);
        line += '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), m_out);
        // In a dry run the line on `out` stands alone; a reason is printed only for records that
        // were really tried.
        if (!result.error.isEmpty() && result.outcome != UndoResult::WouldRestore)
            printError(m_err, result.error);
    }

private:
    ConflictAnswer m_answer;
    std::FILE *m_out;
    std::FILE *m_err;
};

} // namespace

// Works on decoded text rather than raw bytes, so that valid UTF-8 comes out unchanged while
// control characters and stray bytes become escapes.
QByteArray printable(const QByteArray &bytes)
{
    static const char hex[] = "0123456789abcdef";
    // Most paths are plain ASCII: nothing to escape.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != '\\'; }))
        return bytes;
    QByteArray out;
    out.reserve(bytes.size() + 8);
    const QString text = bytesToText(bytes);
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t u = text[i].unicode();
        // Pairs must be joined before the stray-byte test below. U+1F480 is D83D DC80, and its
        // second half alone would be taken for the byte 0x80.
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            u = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        } else if (u >= 0xDC80 && u <= 0xDCFF) { // a byte that is not UTF-8
            // The decoded text carries an undecodable byte as 0xDC00 plus its value: U+DCFF gives
            // b = 0xFF and prints as "\xff".
            const int b = int(u - 0xDC00);
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 15];
            continue;
        }
        // Doubled so that a name holding a backslash and an "n" differs from one holding a
        // newline.
        if (u == '\\') {
            out += "\\\\";
        } else if (u == '\n') {
            out += "\\n";
        } else if (u == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7F) {
            // Two hex digits are enough for this range: escape, 0x1B, becomes "\x1b".
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else if (QChar::category(u) == QChar::Other_Control) { // C1 controls steer terminals too
            out += "\\u" + QByteArray::number(uint(u), 16).rightJustified(4, '0');
        } else if (u < 0x80) {
            out += char(u);
        } else if (u < 0x800) {
            // From here on the code point is encoded back to UTF-8 by hand, in two, three or four
            // bytes: U+00E9 gives C3 A9, U+20AC gives E2 82 AC.
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        } else {
            out += char(0xF0 | (u >> 18));
            out += char(0x80 | ((u >> 12) & 0x3F));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
    return out;
}

int runBatch(const BatchOptions &options, const QList<QByteArray> &paths, std::FILE *out, std::FILE *err)
{
    QList<Rules> rules;
    try {
        // Rules are collected as they are read, but an error part way returns before any path is
        // touched, so a half-read list is never run.
        readRulesFile(rulesFilePath(), [&](const Rules &rule) { rules.append(rule); });
    } catch (const VarnoError &e) {
        printError(err, e.message());
        return 1;
    }

    // A batch run is a move run: the window's Undo Last Move Run and `varno --undo` put it back.
    std::optional<RunJournal> journal;
    // A dry run changes nothing, so it gets no journal and the run below receives a null pointer.
    if (!options.dryRun)
        journal.emplace(journalPath());
    BatchFrontEnd frontEnd(paths, rules, options.onConflict, out, err);
    MoveRunOptions runOptions;
    runOptions.dryRun = options.dryRun;
    runOptions.stopOnError = false; // an invalid mask or rule number fails its path; the others go on
    // The same object is passed twice, once as the run's front end and once as the owner that
    // answers conflicts.
    MoveRun run(rules, &frontEnd, &frontEnd, journal ? &*journal : nullptr, runOptions);
    const RunSummary summary = run.run(int(paths.size()));
    std::fflush(out);
    // Finished before its error is read, so that trouble in closing it is reported too. A journal
    // error is printed but leaves the exit status to the moves alone.
    if (journal)
        journal->finish();
    if (journal && !journal->error().isEmpty())
        printError(err, QStringLiteral("the run could not be written down for undo: %1").arg(journal->error()));
    return summary.allMoved() ? 0 : 1;
}

int runUndo(const BatchOptions &options, std::FILE *out, std::FILE *err)
{
    UndoLines lines(options.onConflict, out, err);
    UndoOptions undoOptions;
    undoOptions.dryRun = options.dryRun;
    const UndoSummary summary = undoLastRun(lastRunJournal(), &lines, &lines, undoOptions);
    std::fflush(out);
    // Checked before the summary's result, since with no journal there are no records to judge;
    // this also exits with 1.
    if (!summary.hadJournal) {
        printError(err, QStringLiteral("there is no run to undo"));
        return 1;
    }
    for (const QString &warning : summary.warnings)
        printError(err, warning);
    return summary.allRestored() ? 0 : 1;
}
