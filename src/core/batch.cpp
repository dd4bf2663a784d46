#include "batch.h"

#include "errors.h"
#include "journal.h"
#include "mask.h"
#include "moverun.h"
#include "posixio.h"
#include "rules.h"
#include "textbytes.h"
#include "trash.h"

#include <algorithm>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace {

// Answers every conflict the same way, as the options say; Replace only where replacing is allowed.
class PolicyOwner final : public FileOperationOwner
{
public:
    PolicyOwner(ConflictAnswer answer, RunJournal *journal)
        : m_answer(answer)
        , m_journal(journal)
    {}
    ConflictAnswer resolveConflict(const Conflict &conflict) override
    {
        return m_answer == ConflictAnswer::Replace && !conflict.canReplace ? ConflictAnswer::Skip : m_answer;
    }
    void moved(const QByteArray &source, const MoveOutcome &outcome) override
    {
        lastError = outcome.error;
        if (outcome.ok && m_journal)
            m_journal->recordMove(source, outcome.target);
    }
    void trashed(const QByteArray &path, const TrashOutcome &outcome) override
    {
        lastTrashError = outcome.error;
        if (outcome.ok && m_journal)
            m_journal->recordTrash(path, outcome.trashedPath, outcome.infoPath);
    }

    QString lastError;
    QString lastTrashError;

private:
    ConflictAnswer m_answer;
    RunJournal *m_journal;
};

void printLine(std::FILE *out, const char *outcome, const Rules *rule, const QByteArray &path,
               const QByteArray &extra = QByteArray())
{
    QByteArray line = outcome;
    line += '\t' + (rule ? printable(textToBytes(rule->Number)) : QByteArray("-"));
    line += '\t' + (rule ? printable(textToBytes(rule->Mask)) : QByteArray("-"));
    line += '\t' + (rule ? printable(textToBytes(rule->MoveTo)) : QByteArray("-"));
    line += '\t' + printable(path);
    if (!extra.isEmpty())
        line += "\t-> " + printable(extra);
    line += '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), out);
}

void printError(std::FILE *err, const QString &text)
{
    const QByteArray line = "varno: " + printable(textToBytes(text)) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), err);
}

} // namespace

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
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            u = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        } else if (u >= 0xDC80 && u <= 0xDCFF) { // a byte that is not UTF-8
            const int b = int(u - 0xDC00);
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 15];
            continue;
        }
        if (u == '\\') {
            out += "\\\\";
        } else if (u == '\n') {
            out += "\\n";
        } else if (u == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7F) {
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else if (QChar::category(u) == QChar::Other_Control) { // C1 controls steer terminals too
            out += "\\u" + QByteArray::number(uint(u), 16).rightJustified(4, '0');
        } else if (u < 0x80) {
            out += char(u);
        } else if (u < 0x800) {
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
    std::vector<CompiledMask> masks;
    try {
        readRulesFile(rulesFilePath(), [&](const Rules &rule) { rules.append(rule); });
    } catch (const VarnoError &e) {
        printError(err, e.message());
        return 1;
    }
    for (const Rules &rule : std::as_const(rules))
        masks.emplace_back(textToBytes(rule.Mask), false);

    // A batch run is a move run: the window's Undo Last Move Run puts it back.
    std::optional<RunJournal> journal;
    if (!options.dryRun)
        journal.emplace(journalPath());
    PolicyOwner owner(options.onConflict, journal ? &*journal : nullptr);
    bool allMoved = true;
    for (const QByteArray &path : paths) {
        try {
            // The first rule whose mask matches the path decides, as in the window.
            const Rules *rule = nullptr;
            for (size_t r = 0; r < masks.size() && !rule; ++r) {
                if (masks[r].matches(path))
                    rule = &rules[qsizetype(r)];
            }
            // As in the window: the number the match gives names the rule whose flag and mask the purge
            // takes (they differ only in a rules file numbered out of order).
            const int index = rule && !rule->MoveTo.isEmpty() ? ruleIndexFor(rule->Number, rules.size()) : -1;
            if (index < 0) {
                printLine(out, "no-rule", rule, path);
                allMoved = false;
                continue;
            }
            const Rules &named = rules[index];
            const QByteArray folder = textToBytes(rule->MoveTo);
            if (named.DeleteDest) {
                const CompiledMask mask(textToBytes(named.Mask), false);
                for (const QByteArray &entry : purgeListing(folder)) {
                    if (!mask.matches(entry))
                        continue;
                    if (options.dryRun) {
                        printLine(out, "would-trash", rule, entry);
                    } else if (ShellDelete(&owner, entry, false)) {
                        printLine(out, "trashed", rule, entry);
                    } else {
                        printLine(out, "not-trashed", rule, entry);
                        printError(err, owner.lastTrashError);
                    }
                }
            }
            if (options.dryRun) {
                // What the real run would meet: a missing file, a name taken in the folder.
                struct stat st;
                const QByteArray target = joined(folder, nameOf(withoutTrailingSlashes(path)));
                const char *outcome = "would-move";
                if (::lstat(path.constData(), &st) != 0)
                    outcome = "would-fail";
                else if (::lstat(target.constData(), &st) == 0)
                    outcome = options.onConflict == ConflictAnswer::KeepBoth  ? "would-keep-both"
                              : options.onConflict == ConflictAnswer::Replace ? "would-replace"
                                                                              : "would-skip";
                printLine(out, outcome, rule, path);
                if (qstrcmp(outcome, "would-fail") == 0 || qstrcmp(outcome, "would-skip") == 0)
                    allMoved = false;
                continue;
            }
            ForceDirectories(folder);
            const MoveOutcome outcome = moveIntoFolder(path, folder, &owner, true);
            owner.moved(path, outcome);
            if (outcome.ok) {
                printLine(out, "moved", rule, path, outcome.target);
            } else {
                printLine(out, outcome.skipped ? "skipped" : "failed", rule, path);
                printError(err, outcome.error);
                allMoved = false;
            }
        } catch (const VarnoError &e) {
            // An invalid mask or rule number: this path fails, the others go on.
            printLine(out, "failed", nullptr, path);
            printError(err, e.message());
            allMoved = false;
        }
    }
    std::fflush(out);
    return allMoved ? 0 : 1;
}
