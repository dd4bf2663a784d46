#include "moverun.h"

#include "decimal.h"
#include "errors.h"
#include "journal.h"
#include "posixio.h"
#include "textbytes.h"
#include "trash.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

RuleMatcher::RuleMatcher(const QList<Rules> &rules)
    : m_rules(rules)
{
    m_masks.reserve(size_t(rules.size()));
    for (const Rules &rule : rules)
        m_masks.emplace_back(textToBytes(rule.Mask), false);
}

qsizetype RuleMatcher::match(const QByteArray &path) const
{
    for (size_t r = 0; r < m_masks.size(); ++r) {
        if (m_masks[r].matches(path))
            return qsizetype(r);
    }
    return -1;
}

MoveItem RuleMatcher::itemFor(const QByteArray &path) const
{
    const qsizetype hit = match(path);
    if (hit < 0)
        return {path, {}, {}};
    return {path, m_rules[hit].MoveTo, m_rules[hit].Number};
}

int ruleIndexFor(const QString &number, qsizetype count)
{
    const std::optional<int> n = parseDecimal<int>(QStringView(number));
    if (!n)
        throw VarnoError(QCoreApplication::translate("TfMain", "\"%1\" is an invalid integer").arg(number));
    return *n >= 1 && *n <= count ? *n - 1 : -1;
}

QList<QByteArray> purgeListing(const QByteArray &folder)
{
    static const CompiledMask withDot(QByteArrayView("*.*"), false);
    const QByteArray prefix = folder.endsWith('/') ? folder : folder + '/';
    QList<QByteArray> entries;
    for (const QByteArray &name : listFolderFiles(folder)) {
        if (withDot.matches(name))
            entries.append(prefix + name);
    }
    return entries;
}

QByteArray destinationFolder(const QString &moveTo)
{
    QByteArray folder = textToBytes(moveTo);
    if (folder == "~" || folder.startsWith("~/"))
        folder = QFile::encodeName(QDir::homePath()) + folder.mid(1);
    return folder;
}

QString summaryText(const RunSummary &summary, int missing)
{
    QStringList parts;
    if (summary.moved)
        parts.append(QCoreApplication::translate("MoveRun", "%n moved", nullptr, summary.moved));
    if (summary.skipped)
        parts.append(QCoreApplication::translate("MoveRun", "%n skipped", nullptr, summary.skipped));
    if (summary.noRule)
        parts.append(QCoreApplication::translate("MoveRun", "%n without a rule", nullptr, summary.noRule));
    if (missing)
        parts.append(QCoreApplication::translate("MoveRun", "%n not found", nullptr, missing));
    if (summary.failed)
        parts.append(QCoreApplication::translate("MoveRun", "%n failed", nullptr, summary.failed));
    return parts.isEmpty() ? QCoreApplication::translate("MoveRun", "nothing to move") : parts.join(QStringLiteral(", "));
}

void MoveRunFrontEnd::purgeStarted(const QByteArray &, const Rules &) {}
void MoveRunFrontEnd::purgeEntry(const Rules &, const PurgeEntry &) {}
void MoveRunFrontEnd::itemStarted(int, const MoveItem &) {}

// Stands between the file operations and the front end's owner: it knows what this run has put in
// place, which a Replace must never destroy (the first of two files of one name sent to one folder
// would be gone for good, not even in the trash).
// It also writes the journal's intents: the item's origin and target, right before each step that
// puts it there.
class MoveRun::Owner final : public ForwardingOwner
{
public:
    Owner(FileOperationOwner *outer, RunJournal *journal)
        : ForwardingOwner(outer)
        , m_journal(journal)
    {}

    // One item's move begins under the path it was given (the journal keeps that one).
    void begin(const QByteArray &origin)
    {
        m_origin = origin;
        m_intended = false;
        m_copied = false;
    }
    // And ends: a copy's new identity written down, an intent that came to nothing struck out.
    void end(const MoveOutcome &outcome)
    {
        if (!m_journal || !m_intended)
            return;
        // A copy in place whose source could not go lies at its target all the same.
        if (m_copied && !outcome.target.isEmpty())
            m_journal->recordMove(m_origin, outcome.target);
        else if (!outcome.ok)
            m_journal->strikeOut(m_origin);
    }

    void aboutToPlace(const QByteArray &, const QByteArray &target, bool copied) override
    {
        if (!m_journal)
            return;
        if (m_intended)
            m_journal->strikeOut(m_origin); // the earlier try did not happen
        m_journal->intendMove(m_origin, target);
        m_intended = true;
        m_copied = copied;
    }

    void madeHere(const QByteArray &target)
    {
        struct stat st;
        if (::lstat(target.constData(), &st) == 0)
            m_made.insert({st.st_dev, st.st_ino});
    }

    ConflictAnswer resolveConflict(const Conflict &conflict) override
    {
        Conflict asked = conflict;
        struct stat st;
        if (::lstat(conflict.target.constData(), &st) == 0 && m_made.count({st.st_dev, st.st_ino})) {
            asked.canReplace = false;
            asked.madeByThisRun = true;
        }
        const ConflictAnswer answer = ForwardingOwner::resolveConflict(asked);
        return answer == ConflictAnswer::Replace && !asked.canReplace ? ConflictAnswer::Skip : answer;
    }

private:
    RunJournal *m_journal;
    QByteArray m_origin;
    bool m_intended = false;
    bool m_copied = false;
    std::set<std::pair<dev_t, ino_t>> m_made;
};

MoveRun::MoveRun(const QList<Rules> &rules, MoveRunFrontEnd *frontEnd, FileOperationOwner *owner,
                 RunJournal *journal, MoveRunOptions options)
    : m_rules(rules)
    , m_frontEnd(frontEnd)
    , m_owner(std::make_unique<Owner>(owner, options.dryRun ? nullptr : journal))
    , m_journal(options.dryRun ? nullptr : journal)
    , m_options(options)
{}

MoveRun::~MoveRun() = default;

RunSummary MoveRun::run(int count)
{
    RunSummary summary;
    for (int i = 0; i < count; ++i) {
        if (m_frontEnd->stopRequested()) {
            summary.stopped = true;
            break;
        }
        MoveItem item;
        ItemResult result;
        try {
            std::optional<MoveItem> pending = m_frontEnd->itemAt(i);
            if (!pending)
                continue;
            item = std::move(*pending);
            result = runItem(i, item);
        } catch (const VarnoError &e) {
            // An invalid rule number or mask.
            if (m_options.stopOnError)
                throw;
            result = ItemResult();
            result.error = e.message();
        }
        switch (result.outcome) {
        case ItemResult::Moved:
        case ItemResult::WouldMove:
        case ItemResult::WouldKeepBoth:
        case ItemResult::WouldReplace:
            ++summary.moved;
            break;
        case ItemResult::NoRule:
            ++summary.noRule;
            break;
        case ItemResult::Skipped:
        case ItemResult::WouldSkip:
            ++summary.skipped;
            break;
        default:
            ++summary.failed;
            break;
        }
        m_frontEnd->itemFinished(i, item, result);
    }
    return summary;
}

ItemResult MoveRun::runItem(int index, const MoveItem &item)
{
    ItemResult result;
    int ruleIndex = -1;
    // One lookup for every front end: no folder or no number is no rule, and so is a number that
    // names none (a rules file numbered out of order).
    if (!item.moveTo.isEmpty() && !item.ruleNumber.isEmpty())
        ruleIndex = ruleIndexFor(item.ruleNumber, m_rules.size());
    if (ruleIndex < 0) {
        m_frontEnd->itemStarted(index, item);
        result.outcome = ItemResult::NoRule;
        return result;
    }
    // The folder is the item's; of the rule only the flag and the mask count.
    const Rules &rule = m_rules[ruleIndex];
    result.ruleIndex = ruleIndex;
    result.rule = rule;
    const QByteArray folder = destinationFolder(item.moveTo);
    if (!folder.startsWith('/')) {
        // Never the current folder, which depends on where the program was started.
        m_frontEnd->itemStarted(index, item);
        result.outcome = m_options.dryRun ? ItemResult::WouldFail : ItemResult::Failed;
        result.error = QCoreApplication::translate("MoveRun", "\"%1\" is not an absolute folder").arg(item.moveTo);
        return result;
    }
    if (rule.DeleteDest)
        purge(folder, rule);
    m_frontEnd->itemStarted(index, item);
    if (m_options.dryRun)
        return forecast(item, folder, result);

    ForceDirectories(folder);
    m_owner->begin(item.path);
    const MoveOutcome outcome = moveIntoFolder(item.path, folder, m_owner.get(), false);
    m_owner->end(outcome);
    result.target = outcome.target;
    result.error = outcome.error;
    if (outcome.ok) {
        result.outcome = ItemResult::Moved;
        m_owner->madeHere(outcome.target);
    } else {
        result.outcome = outcome.skipped     ? ItemResult::Skipped
                         : outcome.cancelled ? ItemResult::Cancelled
                                             : ItemResult::Failed;
    }
    return result;
}

void MoveRun::purge(const QByteArray &folder, const Rules &rule)
{
    const QList<QByteArray> entries = purgeListing(folder);
    m_frontEnd->purgeStarted(folder, rule);
    const CompiledMask mask(textToBytes(rule.Mask), false);
    for (const QByteArray &path : entries) {
        if (!mask.matches(path))
            continue;
        PurgeEntry entry;
        entry.path = path;
        if (m_options.dryRun) {
            entry.outcome = PurgeEntry::WouldTrash;
        } else {
            // Into the trash, never unlinked; a failure leaves the file and the move follows as usual.
            bool intended = false;
            const TrashOutcome trashed = moveToTrash(path, [&](const QByteArray &place, const QByteArray &info) {
                if (m_journal)
                    m_journal->intendTrash(path, place, info);
                intended = true;
            });
            if (!trashed.ok && intended && m_journal)
                m_journal->strikeOut(path);
            entry.outcome = trashed.ok ? PurgeEntry::Trashed : PurgeEntry::NotTrashed;
            entry.trashedPath = trashed.trashedPath;
            entry.error = trashed.error;
        }
        m_frontEnd->purgeEntry(rule, entry);
    }
}

ItemResult MoveRun::forecast(const MoveItem &item, const QByteArray &folder, ItemResult result)
{
    const QByteArray source = withoutTrailingSlashes(item.path);
    const QByteArray target = joined(folder, nameOf(source));
    struct stat sourceStat;
    struct stat targetStat;
    if (::lstat(source.constData(), &sourceStat) != 0) {
        result.outcome = ItemResult::WouldFail;
        result.error = QString::fromLocal8Bit(std::strerror(errno));
    } else if (::lstat(target.constData(), &targetStat) == 0) {
        // What the real run would ask, answered as the front end would.
        Conflict conflict;
        conflict.source = source;
        conflict.target = target;
        conflict.canReplace = !S_ISDIR(sourceStat.st_mode) && !S_ISDIR(targetStat.st_mode);
        const ConflictAnswer answer = m_owner->resolveConflict(conflict);
        result.outcome = answer == ConflictAnswer::KeepBoth ? ItemResult::WouldKeepBoth
                         : answer == ConflictAnswer::Replace ? ItemResult::WouldReplace
                                                             : ItemResult::WouldSkip;
        if (result.outcome == ItemResult::WouldSkip)
            result.error = QCoreApplication::translate("Varno", "\"%1\" already exists").arg(bytesToText(target));
    } else {
        result.outcome = ItemResult::WouldMove;
        result.target = target;
    }
    return result;
}
