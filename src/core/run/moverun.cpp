#include "core/run/moverun.h"

#include "core/store/configdir.h"
#include "core/decimal.h"
#include "core/run/conflictpolicy.h"
#include "core/run/folderlistings.h"
#include "core/errors.h"
#include "core/run/journal.h"
#include "core/posixio.h"
#include "core/textbytes.h"
#include "core/run/trash.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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
    const QByteArray folder = textToBytes(moveTo);
    // Without a home folder "~/..." stays relative, and the run refuses it for the item.
    return expandHome(folder).value_or(folder);
}

QString summaryText(const RunSummary &summary, int missing)
{
    QStringList parts;
    if (summary.moved)
        parts.append(QCoreApplication::translate("MoveRun", "%n moved", nullptr, summary.moved));
    if (summary.copied)
        parts.append(QCoreApplication::translate("MoveRun", "%n copied", nullptr, summary.copied));
    if (summary.trashed)
        parts.append(QCoreApplication::translate("MoveRun", "%n to the trash", nullptr, summary.trashed));
    if (summary.skipped)
        parts.append(QCoreApplication::translate("MoveRun", "%n skipped", nullptr, summary.skipped));
    if (summary.noRule)
        parts.append(QCoreApplication::translate("MoveRun", "%n without a rule", nullptr, summary.noRule));
    if (missing)
        parts.append(QCoreApplication::translate("MoveRun", "%n not found", nullptr, missing));
    if (summary.cancelled)
        parts.append(QCoreApplication::translate("MoveRun", "%n cancelled", nullptr, summary.cancelled));
    if (summary.failed)
        parts.append(QCoreApplication::translate("MoveRun", "%n failed", nullptr, summary.failed));
    return parts.isEmpty() ? QCoreApplication::translate("MoveRun", "nothing to move") : parts.join(QStringLiteral(", "));
}

void MoveRunFrontEnd::purgeStarted(const QByteArray &, const Rules &) {}
void MoveRunFrontEnd::purgeEntry(const Rules &, const PurgeEntry &) {}
void MoveRunFrontEnd::itemStarted(int, const MoveItem &) {}

namespace {

// Whether both are regular files of one size with the same bytes (and not one file).
bool holdSameBytes(const QByteArray &source, const QByteArray &target)
{
    struct stat a;
    struct stat b;
    return ::lstat(source.constData(), &a) == 0 && ::lstat(target.constData(), &b) == 0 && S_ISREG(a.st_mode) &&
           S_ISREG(b.st_mode) && a.st_size == b.st_size && !(a.st_dev == b.st_dev && a.st_ino == b.st_ino) &&
           sameBytes(source, target);
}

QString identicalText()
{
    return QCoreApplication::translate("MoveRun", "an identical file is already in the folder");
}

QString cannotTrashText(const QByteArray &path, const QString &why)
{
    return QCoreApplication::translate("MoveRun", "Unable to send \"%1\" to the trash: %2").arg(bytesToText(path), why);
}

bool sameTime(const timespec &a, const timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The configuration folder and every folder above it, by device and inode up the ".." chain (whatever
// path is given, a folder is one inode), sorted. Empty when the folder does not exist.
std::vector<std::pair<dev_t, ino_t>> configurationAndAbove()
{
    std::vector<std::pair<dev_t, ino_t>> chain;
    const QByteArray folder = QFile::encodeName(GetConfigDirectory(true, false));
    if (folder.contains('\0'))
        return chain;
    FileDescriptor at(::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    while (at.isValid() && ::fstat(at.get(), &st) == 0 && chain.size() < 4096) {
        const std::pair<dev_t, ino_t> folderKey(st.st_dev, st.st_ino);
        if (std::find(chain.begin(), chain.end(), folderKey) != chain.end())
            break; // the root is its own parent
        chain.push_back(folderKey);
        at = FileDescriptor(::openat(at.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    std::sort(chain.begin(), chain.end());
    return chain;
}

// The configuration folder and its runs' folder, whose entries (the rules, the journals) are the
// program's own.
std::vector<std::pair<dev_t, ino_t>> configurationFolders()
{
    std::vector<std::pair<dev_t, ino_t>> folders;
    const QByteArray folder = QFile::encodeName(GetConfigDirectory(true, false));
    for (const QByteArray &path : {folder, joined(folder, "runs")}) {
        struct stat st;
        if (!path.contains('\0') && ::stat(path.constData(), &st) == 0)
            folders.emplace_back(st.st_dev, st.st_ino);
    }
    return folders;
}

// The names of those folders as their real path spells them, and "." and "..": an item that can be
// one of them bears one of these names (but for a mount point, which is never moved), so that nothing
// else needs to be looked at.
std::vector<QByteArray> configurationNames()
{
    std::vector<QByteArray> names{".", "..", "runs"};
    char *real = ::realpath(QFile::encodeName(GetConfigDirectory(true, false)).constData(), nullptr);
    if (real) {
        for (const QByteArray &name : QByteArray(real).split('/')) {
            if (!name.isEmpty())
                names.push_back(name);
        }
        std::free(real);
    }
    return names;
}

// Puts the names of `path` on `pending` so that the first comes off the back first; empty names and
// "." say nothing and are left out.
void pushNamesOf(std::vector<QByteArray> &pending, const QByteArray &path)
{
    const QList<QByteArray> names = path.split('/');
    for (auto name = names.crbegin(); name != names.crend(); ++name) {
        if (!name->isEmpty() && *name != ".")
            pending.push_back(*name);
    }
}

// The target of the link at `path`; empty when it cannot be read.
QByteArray linkTargetOf(const QByteArray &path)
{
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
    if (n <= 0 || n >= target.size())
        return {};
    target.truncate(qsizetype(n));
    return target;
}

// The first link the path of `folder` passes that another user may have put there to have the files
// sent into a folder of theirs: a link in a sticky folder anyone may write to (such as /tmp), owned
// neither by this user nor by that folder's owner, which the kernel's protected_symlinks would not
// follow either. The path is walked as the kernel walks it, name by name, going on along each link's
// target, so that the user's own link to such a link (~/inbox -> /tmp/inbox) finds it too. The walk
// stops at the first name that does not exist yet (the run makes the rest as folders), and after 40
// links, as the kernel does: the move itself then fails on the loop. Empty when there is none.
QByteArray foreignLinkOn(const QByteArray &folder)
{
    constexpr int maxLinks = 40;
    const uid_t user = ::geteuid();
    std::vector<QByteArray> pending;
    pushNamesOf(pending, folder);
    QByteArray resolved; // the folders walked so far, every link on them followed; "" for the root
    int links = 0;
    while (!pending.empty()) {
        const QByteArray name = std::move(pending.back());
        pending.pop_back();
        if (name == "..") {
            resolved.truncate(std::max<qsizetype>(resolved.lastIndexOf('/'), 0));
            continue;
        }
        const QByteArray path = resolved + '/' + name;
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            return {};
        if (!S_ISLNK(st.st_mode)) {
            if (!S_ISDIR(st.st_mode) && !pending.empty())
                return {}; // a file on the way: the move fails on its own
            resolved = path;
            continue;
        }
        struct stat parent;
        if (st.st_uid != user && ::stat(resolved.isEmpty() ? "/" : resolved.constData(), &parent) == 0 &&
            (parent.st_mode & S_ISVTX) && (parent.st_mode & S_IWOTH) && st.st_uid != parent.st_uid)
            return path;
        const QByteArray target = linkTargetOf(path);
        if (++links > maxLinks || target.isEmpty())
            return {};
        if (target.startsWith('/'))
            resolved.clear();
        pushNamesOf(pending, target);
    }
    return {};
}

} // namespace

std::map<QByteArray, std::set<QByteArray>> foldersPurgesRead(const QList<Rules> &rules,
                                                             const std::set<qsizetype> &ruleIndices)
{
    std::map<QByteArray, std::set<QByteArray>> folders;
    for (const qsizetype i : ruleIndices) {
        if (i < 0 || i >= rules.size() || !rules[i].DeleteDest)
            continue;
        const QByteArray folder = destinationFolder(rules[i].MoveTo);
        const QByteArray mask = textToBytes(rules[i].Mask);
        const CompiledMask compiled(mask, false);
        if (folder.startsWith('/') && compiled.isValid() && compiled.matchesSomeEntryOf(folder))
            folders[folder].insert(mask);
    }
    return folders;
}

// A purged folder as the run last knew it: the files purgeListing gives (names with a dot, no folders) in
// the order the listing yielded them, then the run's own arrivals; and what the run sent to the trash.
// The names lie in one buffer, since a folder may hold a hundred thousand.
struct MoveRun::Listing
{
    bool exists = false;
    struct stat seen = {}; // the folder after the last change the run knows of
    bool stale = false;    // changed in a way the run did not follow: to be read again
    QByteArray prefix;     // the folder and a slash
    std::string names;
    std::vector<std::pair<qsizetype, qsizetype>> at;       // each name's start and length in `names`
    std::vector<char> gone;                                // sent to the trash by the run
    std::vector<char> arrived;                             // came in after the reading: no known place
    std::map<QByteArray, std::vector<qsizetype>> matching; // by mask: the entries it matches, in order
    // Taken from a kept listing: only the names the masks in `matching` match, and the run's arrivals.
    bool partial = false;

    bool knows(const QByteArray &mask) const { return !partial || matching.count(mask); }

    QByteArray path(qsizetype entry) const
    {
        return prefix + QByteArrayView(names.data() + at[size_t(entry)].first, at[size_t(entry)].second);
    }
    bool stillAs(bool existsNow, const struct stat &now) const
    {
        return !stale && existsNow == exists &&
               (!exists || (now.st_dev == seen.st_dev && now.st_ino == seen.st_ino &&
                            sameTime(now.st_ctim, seen.st_ctim) && sameTime(now.st_mtim, seen.st_mtim)));
    }
    // The run has just changed the folder itself: this is how it looks after that change.
    void look(const QByteArray &folder) { exists = ::stat(folder.constData(), &seen) == 0; }
    // Whether the folder is still as the run last left it; if not, the listing is read again when next needed.
    bool check(const QByteArray &folder)
    {
        struct stat now = {};
        const bool existsNow = ::stat(folder.constData(), &now) == 0;
        if (!stillAs(existsNow, now))
            stale = true;
        return !stale;
    }
    const std::vector<qsizetype> &matchingOf(const CompiledMask &mask)
    {
        const auto known = matching.find(mask.mask());
        if (known != matching.end())
            return known->second;
        Q_ASSERT(!partial); // listingOf reads the folder for a mask a partial listing does not know
        std::vector<qsizetype> &entries = matching[mask.mask()];
        QByteArray path = prefix;
        for (size_t i = 0; i < at.size(); ++i) {
            path.resize(prefix.size());
            path.append(names.data() + at[i].first, at[i].second);
            if (!gone[i] && mask.matches(path))
                entries.push_back(qsizetype(i));
        }
        return entries;
    }
    void add(QByteArrayView name)
    {
        const qsizetype entry = qsizetype(at.size());
        at.push_back({qsizetype(names.size()), name.size()});
        names.append(name.data(), size_t(name.size()));
        gone.push_back(0);
        arrived.push_back(1);
        QByteArray full = prefix + name;
        for (auto &[text, entries] : matching) {
            if (CompiledMask(text, false).matches(full))
                entries.push_back(entry);
        }
    }
};

// Into the trash, never unlinked, the journal's intent (when there is a journal) written right before;
// an intent that came to nothing struck out.
static TrashOutcome trashWithIntent(RunJournal *journal, const QByteArray &path)
{
    bool intended = false;
    const TrashOutcome trashed = moveToTrash(path, [&](const QByteArray &place, const QByteArray &info) {
        if (journal)
            journal->intendTrash(path, place, info);
        intended = true;
    });
    if (!trashed.ok && intended && journal)
        journal->strikeOut(path);
    return trashed;
}

// Stands between the file operations of one item and the front end's owner. It writes the journal's
// intents (the item's origin and target, right before each step that puts it there; the item's look
// taken once for both the journal and the run) and keeps Replace away from what this run has put in
// place (of two files of one name sent to one folder, the second would push the first into the trash).
class MoveRun::ItemOwner final : public ForwardingOwner
{
public:
    ItemOwner(FileOperationOwner *outer, RunJournal *journal, Made *made, FreeNames *freeNames,
              const QByteArray &origin)
        : ForwardingOwner(outer)
        , m_journal(journal)
        , m_made(made)
        , m_freeNames(freeNames)
        , m_origin(origin)
    {}

    // One memory of numbered names for all the run's items.
    FreeNames *freeNames() override { return m_freeNames; }

    // How the matcher found the item a moment ago (a batch's or a watch's item): the first rename's
    // look, so that the item is not looked at twice. Should the item have been replaced in between, the
    // journal holds the other identity, and an undo leaves what it finds alone.
    void setKnown(const std::optional<struct stat> &known) { m_known = known; }
    // The intent of the move to `target` is in the journal already (written ahead, from the look given
    // to setKnown): not written again for the first rename there, struck out if the move does not happen.
    void setIntendedAhead(const QByteArray &target)
    {
        m_intendedAhead = target;
        m_intended = true;
    }

    // What a Replace replaces goes to the trash with its intent, before the item's own: an undo (newest
    // first) puts the item back, then what it replaced.
    TrashOutcome setAsideReplaced(const QByteArray &target) override { return trashWithIntent(m_journal, target); }

    void aboutToPlace(const QByteArray &, const QByteArray &target, bool copied) override
    {
        m_copied = copied;
        struct stat before;
        if (m_known && !copied && !m_origin.endsWith('/')) { // with a slash, lstat follows a link
            before = *m_known;
            m_looked = true;
        } else {
            m_looked = ::lstat(m_origin.constData(), &before) == 0;
        }
        m_known.reset();
        if (m_looked) {
            m_type = before.st_mode & S_IFMT;
            m_identity = {before.st_dev, before.st_ino};
        }
        if (!m_journal)
            return;
        if (!m_intendedAhead.isEmpty()) {
            // The first rename, as it was written down with its stretch (from the same look).
            const bool asWritten = !copied && !m_copyOnly && target == m_intendedAhead;
            m_intendedAhead.clear();
            if (asWritten)
                return;
        }
        if (m_intended)
            m_journal->strikeOut(m_origin); // the earlier try did not happen
        if (m_copyOnly)
            m_journal->intendCopyInPlace(m_origin, target, m_looked ? &before : nullptr);
        else
            m_journal->intendMove(m_origin, target, m_looked ? &before : nullptr);
        m_intended = true;
    }

    void aboutToCopy(const QByteArray &, const QByteArray &temporary) override
    {
        if (m_journal)
            m_journal->intendCopy(m_origin, temporary);
    }

    // The item's move is over: a copy's new identity written down, an intent that came to nothing
    // struck out.
    void end(const MoveOutcome &outcome)
    {
        if (outcome.ok) {
            // A rename keeps the item's device and inode; a copy has its own.
            struct stat st;
            if (!m_copied && m_looked)
                m_made->add(m_identity.first, m_identity.second);
            else if (::lstat(outcome.target.constData(), &st) == 0)
                m_made->add(st.st_dev, st.st_ino);
        }
        if (!m_journal || !m_intended)
            return;
        // A copy in place whose source could not go lies at its target all the same.
        if (m_copied && !outcome.target.isEmpty() && m_copyOnly)
            m_journal->recordCopy(m_origin, outcome.target);
        else if (m_copied && !outcome.target.isEmpty())
            m_journal->recordMove(m_origin, outcome.target);
        else if (!outcome.ok)
            m_journal->strikeOut(m_origin);
        m_intended = false;
    }

    // The item's rule copies: the source stays, and the journal says so.
    void setCopyOnly() { m_copyOnly = true; }
    // The item's rule looks out for a file of the same bytes at `target`: found there, it is not asked
    // about (the answer is Skip) and foundIdentical() says so.
    void watchForIdentical(const QByteArray &target) { m_identicalAt = target; }
    bool foundIdentical() const { return m_foundIdentical; }

    bool copied() const { return m_copied; }
    bool asked() const { return m_asked; } // a question was put (and the world went on meanwhile)
    // The item's type as it was looked at before its last step, or 0 when it was not.
    mode_t type() const { return m_looked ? m_type : 0; }

    ConflictAnswer resolveConflict(const Conflict &conflict) override
    {
        if (!m_identicalAt.isEmpty() && conflict.target == m_identicalAt &&
            holdSameBytes(conflict.source, conflict.target)) {
            m_foundIdentical = true;
            return ConflictAnswer::Skip;
        }
        m_asked = true;
        struct stat st;
        const bool madeByRun = ::lstat(conflict.target.constData(), &st) == 0 && m_made->holds(st.st_dev, st.st_ino);
        const Conflict asked = madeByRun ? ConflictPolicy::forItemMadeByRun(conflict) : conflict;
        return ConflictPolicy::answerTaken(asked, ForwardingOwner::resolveConflict(asked));
    }

private:
    RunJournal *m_journal;
    Made *m_made;
    FreeNames *m_freeNames;
    QByteArray m_origin;
    bool m_intended = false;
    bool m_copied = false;
    bool m_looked = false;
    bool m_asked = false;
    bool m_copyOnly = false;
    QByteArray m_identicalAt;
    bool m_foundIdentical = false;
    mode_t m_type = 0;
    std::pair<dev_t, ino_t> m_identity;
    std::optional<struct stat> m_known;
    QByteArray m_intendedAhead;
};

bool MoveRun::Made::holds(dev_t device, ino_t inode)
{
    index.insert(items.begin(), items.end());
    items.clear();
    return index.count({device, inode}) > 0;
}

// An item begun whose outcome is yet to be told: its move waits in the group (or its outcome is
// known and waits behind the group's).
struct MoveRun::Waiting
{
    int index = -1;
    MoveItem item;
    ItemResult result;
    QByteArray folder;
    QByteArray name; // the name it takes there: the rule's new name, or its own
    CompiledRule::Action action = CompiledRule::Action::Move;
    CompiledRule::Identical identical = CompiledRule::Identical::Conflict;
    std::unique_ptr<ItemOwner> owner;
    MoveGroup::Move *move = nullptr; // null: `result` is final
    bool start = true;               // itemStarted is to be told (not for an item an error ended early)
    bool started = false;            // and was
    bool rightAway = false;          // its outcome is told as its move ends
};

MoveRun::MoveRun(const QList<Rules> &rules, MoveRunFrontEnd *frontEnd, FileOperationOwner *owner, RunJournal *journal,
                 MoveRunOptions options)
    : m_rules(rules)
    , m_frontEnd(frontEnd)
    , m_owner(owner)
    , m_journal(options.dryRun ? nullptr : journal)
    , m_options(options)
    , m_configuration(configurationAndAbove())
    , m_configurationNames(configurationNames())
    , m_configurationFolders(configurationFolders())
{}

MoveRun::~MoveRun() = default;

RunSummary MoveRun::run(int count)
{
    m_summary = RunSummary();
    for (int i = 0; i < count; ++i) {
        if (m_frontEnd->stopRequested()) {
            m_summary.stopped = true;
            break;
        }
        MoveItem item;
        // Written ahead for a move that did not begin after all (the item ended before it, or raised).
        const auto dropIntentNotBegun = [this, &item] {
            if (!m_intendedAhead.isEmpty()) {
                m_journal->strikeOut(item.path);
                m_intendedAhead.clear();
            }
        };
        try {
            std::optional<Plan> plan;
            std::optional<MoveItem> pending = nextItem(i, count, &plan);
            if (!pending)
                continue;
            item = std::move(*pending);
            runItem(i, item, std::move(plan));
            dropIntentNotBegun();
        } catch (const VarnoError &e) {
            // An invalid rule number or mask.
            dropIntentNotBegun();
            if (m_options.stopOnError) {
                dropIntentsAhead();
                tellWaiting(); // what was begun before it ends as it would have
                throw;
            }
            Waiting failed;
            failed.index = i;
            failed.item = item;
            failed.result.error = e.message();
            failed.start = false;
            deliver(std::move(failed));
        }
    }
    dropIntentsAhead(); // the run was stopped before them
    tellWaiting();
    return m_summary;
}

// An item read ahead of the run, and whether the intent of its move is in the journal already.
struct MoveRun::Ahead
{
    int index = -1;
    std::optional<MoveItem> item;
    std::optional<QString> error; // what itemAt raised: raised again when the run reaches the item
    std::optional<Plan> plan;     // what the run makes of it, when that could be told ahead
    QByteArray intendedTarget;    // the target its intent names, when written ahead
};

// The item at `index` as the front end has it: read ahead with the items after it, where the front end
// allows it and a journal is kept.
std::optional<MoveItem> MoveRun::nextItem(int index, int count, std::optional<Plan> *plan)
{
    constexpr int stretch = 256;
    // The rules changed while the run went on (the window's list, its rows matched again): the run
    // takes them up, and what was read ahead by the old ones is read again. Shared with the live list
    // until that changes, so the check is mostly a pointer's.
    if (m_options.liveRules && !(*m_options.liveRules == m_rules)) {
        dropIntentsAhead();
        followLiveRules();
    }
    if (m_ahead.empty() && m_journal) {
        if (const int readable = m_frontEnd->readableAhead(index, qMin(count - index, stretch)); readable > 1)
            readAhead(index, index + readable);
    }
    if (m_ahead.empty() || m_ahead.front().index != index)
        return m_frontEnd->itemAt(index);
    Ahead ahead = std::move(m_ahead.front());
    m_ahead.pop_front();
    if (ahead.error)
        throw VarnoError(*ahead.error);
    m_intendedAhead = std::move(ahead.intendedTarget);
    *plan = std::move(ahead.plan);
    return std::move(ahead.item);
}

// The items from `from` up to `to`, read ahead as a stretch, and the intents of its moves written in one go,
// before any of them is made. An intent carries how the source looks when it is written, which the
// rename keeps; so it may be written ahead only when nothing the items before it do can change what
// its source's path names. Renaming a file changes only its own two names, so the stretch ends at the
// first item that moves a folder or a link (the paths below or through it lead elsewhere afterwards) or
// does more than a move (a purge, a copy, the trash); and a source that lies in a folder any move of the
// stretch goes to (a rename into it, a Replace's item back from the trash) gets its intent the usual
// way, right before its rename. So does a second name for one source, and a source on another file
// system than its folder (its move is a copy, whose intents are written as it goes).
void MoveRun::readAhead(int from, int to)
{
    using Identity = std::pair<dev_t, ino_t>;
    // The folders met, each looked at once per stretch (links followed); nearly always the one met last.
    QHash<QByteArray, std::optional<Identity>> folders;
    QByteArray lastFolder;
    std::optional<Identity> lastIdentity;
    const auto folderAt = [&](QByteArrayView path) -> std::optional<Identity> {
        if (path == lastFolder)
            return lastIdentity;
        auto known = folders.constFind(QByteArray::fromRawData(path.data(), path.size()));
        if (known == folders.cend()) {
            const QByteArray copy = path.toByteArray();
            struct stat st;
            const bool isFolder = ::stat(copy.constData(), &st) == 0 && S_ISDIR(st.st_mode);
            known = folders.insert(copy, isFolder ? std::optional<Identity>({st.st_dev, st.st_ino}) : std::nullopt);
        }
        lastFolder = known.key();
        lastIdentity = *known;
        return lastIdentity;
    };
    struct Candidate
    {
        size_t ahead;
        QByteArray target;
        struct stat source;
    };
    std::vector<Candidate> candidates;
    std::vector<Identity> destinations;
    for (int i = from; i < to; ++i) {
        Ahead &ahead = m_ahead.emplace_back();
        ahead.index = i;
        try {
            ahead.item = m_frontEnd->itemAt(i);
        } catch (const VarnoError &e) {
            ahead.error = e.message();
            break;
        }
        if (!ahead.item)
            continue;
        QByteArray target;
        if (endsStretch(ahead, &target))
            break;
        if (target.isEmpty())
            continue; // nothing moves
        const MoveItem &item = *ahead.item;
        const std::optional<Identity> folder = folderAt(ahead.plan->folder);
        if (folder && (destinations.empty() || destinations.back() != *folder))
            destinations.push_back(*folder);
        struct stat source;
        if (item.looked)
            source = *item.looked;
        else if (::lstat(item.path.constData(), &source) != 0)
            continue; // its move fails, or finds it later, the usual way
        if (S_ISDIR(source.st_mode) || S_ISLNK(source.st_mode))
            break;
        if (folder && folder->first != source.st_dev)
            continue;
        candidates.push_back({m_ahead.size() - 1, std::move(target), source});
    }
    std::sort(destinations.begin(), destinations.end());
    // The same source twice: the first of them is written ahead.
    std::vector<std::pair<Identity, size_t>> sources;
    sources.reserve(candidates.size());
    for (size_t c = 0; c < candidates.size(); ++c)
        sources.push_back({{candidates[c].source.st_dev, candidates[c].source.st_ino}, c});
    std::sort(sources.begin(), sources.end());
    std::vector<char> again(candidates.size(), 0);
    for (size_t k = 1; k < sources.size(); ++k)
        again[sources[k].second] = sources[k].first == sources[k - 1].first;
    std::vector<RunJournal::MoveIntent> intents;
    intents.reserve(candidates.size());
    for (size_t c = 0; c < candidates.size(); ++c) {
        Ahead &ahead = m_ahead[candidates[c].ahead];
        const QByteArrayView path(ahead.item->path);
        const qsizetype slash = path.lastIndexOf('/');
        const std::optional<Identity> parent =
            folderAt(slash < 0 ? QByteArrayView(".") : path.first(qMax<qsizetype>(slash, 1)));
        if (again[c] || !parent || std::binary_search(destinations.begin(), destinations.end(), *parent))
            continue;
        ahead.intendedTarget = candidates[c].target;
        ahead.item->looked = candidates[c].source; // the intent's look is the one the move takes
        intents.push_back({ahead.item->path, std::move(candidates[c].target), candidates[c].source});
    }
    m_journal->intendMoves(intents);
}

// Whether the run does more for the item than move it as a whole (or nothing at all), which ends a
// stretch read ahead; if not, *target is where its move goes (empty when nothing is to move). Its plan
// is kept for the run.
bool MoveRun::endsStretch(Ahead &ahead, QByteArray *target)
{
    const MoveItem &item = *ahead.item;
    try {
        ahead.plan = planOf(item);
    } catch (const VarnoError &) {
        return true; // raised again when the run reaches it
    }
    const Plan &plan = *ahead.plan;
    if (plan.ruleIndex < 0 || !plan.refusal.isEmpty())
        return false;
    if (m_rules[plan.ruleIndex].DeleteDest || plan.action != CompiledRule::Action::Move ||
        plan.identical != CompiledRule::Identical::Conflict || item.path.endsWith('/'))
        return true;
    if (moveRefusal(item.path, plan.folder, plan.name).isEmpty())
        *target = joined(plan.folder, plan.name);
    return false;
}

// The intents written ahead for items the run did not reach: struck out.
void MoveRun::dropIntentsAhead()
{
    for (const Ahead &ahead : m_ahead) {
        if (!ahead.intendedTarget.isEmpty())
            m_journal->strikeOut(ahead.item->path);
    }
    m_ahead.clear();
}

void MoveRun::followLiveRules()
{
    // Items begun before keep what they took of their rule.
    m_rules = *m_options.liveRules;
    m_compiled.clear();
}

// The rule an item's number names, the name it takes, the folder it goes to, and why it goes nowhere;
// nothing looked at but the rules and the folder's path. Raises VarnoError for a number that is no number.
MoveRun::Plan MoveRun::planOf(const MoveItem &item)
{
    Plan plan;
    // One lookup for every front end: no folder or no number is no rule, and so is a number that
    // names none (a rules file numbered out of order). A rule that sends its items to the trash needs
    // no folder.
    if (!item.moveTo.isEmpty() && !item.ruleNumber.isEmpty()) {
        plan.ruleIndex = ruleIndexFor(item.ruleNumber, m_rules.size());
    } else if (!item.ruleNumber.isEmpty()) {
        const std::optional<int> n = parseDecimal<int>(QStringView(item.ruleNumber));
        if (n && *n >= 1 && *n <= m_rules.size() && compiledOf(*n - 1).action() == CompiledRule::Action::Trash)
            plan.ruleIndex = *n - 1;
    }
    if (plan.ruleIndex < 0)
        return plan;
    // The folder and the new name are the item's; of the rule the flag, the mask and the options count.
    const CompiledRule &compiled = compiledOf(plan.ruleIndex);
    if (!compiled.isValid()) {
        plan.refusal = compiled.problem();
        return plan;
    }
    plan.action = compiled.action();
    plan.identical = compiled.identical();
    plan.name = item.newName.isEmpty() ? nameOf(withoutTrailingSlashes(item.path)) : textToBytes(item.newName);
    if (plan.action == CompiledRule::Action::Trash)
        return plan;
    const Destination &destination = destinationOf(item.moveTo);
    plan.folder = destination.folder;
    plan.refusal = refusalOf(item, destination);
    return plan;
}

void MoveRun::runItem(int index, MoveItem item, std::optional<Plan> planned)
{
    Plan plan = planned ? std::move(*planned) : planOf(item);
    if (plan.ruleIndex < 0) {
        tellNoRule(index, std::move(item));
        return;
    }
    Waiting w;
    w.index = index;
    w.item = std::move(item);
    const Rules &rule = m_rules[plan.ruleIndex];
    w.result.ruleIndex = plan.ruleIndex;
    w.result.rule = rule;
    if (!plan.refusal.isEmpty()) {
        // An invalid rule, or a folder the item may not go to: nothing purged, made or moved.
        w.result.outcome = m_options.dryRun ? ItemResult::WouldFail : ItemResult::Failed;
        w.result.error = std::move(plan.refusal);
        deliver(std::move(w));
        return;
    }
    w.action = plan.action;
    w.identical = plan.identical;
    w.name = std::move(plan.name);
    if (w.action == CompiledRule::Action::Trash) {
        trashItem(std::move(w));
        return;
    }
    w.folder = std::move(plan.folder);
    const int ruleIndex = w.result.ruleIndex;
    if (rule.DeleteDest) {
        tellWaiting(); // the purge sees the folder as the items before left it
        purge(w.folder, ruleIndex);
    } else if (const auto watched = m_listings.find(w.folder); watched != m_listings.end() && !m_options.dryRun) {
        // A folder whose listing is kept: what the move brings is added only if nothing else came first.
        watched->second->check(w.folder);
    }
    w.owner = std::make_unique<ItemOwner>(m_owner, m_journal, &m_made, &m_freeNames, w.item.path);
    w.owner->setKnown(w.item.looked);
    if (!m_intendedAhead.isEmpty()) {
        w.owner->setIntendedAhead(m_intendedAhead);
        m_intendedAhead.clear();
    }
    if (w.action == CompiledRule::Action::Copy)
        w.owner->setCopyOnly();
    if (w.identical != CompiledRule::Identical::Conflict)
        w.owner->watchForIdentical(joined(w.folder, w.name));
    // A copy goes the usual way, after the group: its source stays, which a group's moves may depend on.
    if (w.action == CompiledRule::Action::Copy)
        tellWaiting();
    if (m_waiting.empty()) {
        m_frontEnd->itemStarted(index, w.item);
        w.started = true;
    }
    if (m_options.dryRun) {
        w.result = forecast(w);
        deliver(std::move(w));
        return;
    }

    makeFolder(w.folder);
    if (w.action == CompiledRule::Action::Copy) {
        finishItem(w, copyAs(w.item.path, w.folder, w.name, w.owner.get()));
        w.rightAway = true;
        deliver(std::move(w));
        return;
    }
    w.move = m_group.start(w.item.path, w.folder, w.owner.get(), w.name);
    switch (MoveGroup::stage(*w.move)) {
    case MoveGroup::Stage::Done:
        // Renamed, or failed before anything was done: told now, or after the group it waits behind.
        w.rightAway = m_waiting.empty();
        deliver(std::move(w));
        break;
    case MoveGroup::Stage::Copied:
        m_waiting.push_back(std::move(w));
        if (m_group.full())
            tellWaiting();
        break;
    case MoveGroup::Stage::Usual: {
        tellWaiting(); // the group first: this item goes the usual way, as if the run had waited for it
        if (!w.started) {
            m_frontEnd->itemStarted(index, w.item);
            w.started = true;
        }
        w.rightAway = true;
        deliver(std::move(w));
        break;
    }
    }
}

// An item whose rule sends it to the trash: no folder, no purge; the engine's trash, its intent in the
// journal first. What the group holds is finished before, as for a purge.
void MoveRun::trashItem(Waiting w)
{
    const QByteArray source = withoutTrailingSlashes(w.item.path);
    QString refusal;
    if (nameOf(source).isEmpty() || source.contains('\0'))
        refusal = cannotTrashText(w.item.path, QCoreApplication::translate("Varno", "not a file name"));
    else if (holdsConfiguration(w.item.path))
        refusal =
            cannotTrashText(w.item.path, QCoreApplication::translate("MoveRun", "it holds Varno's own configuration"));
    if (!refusal.isEmpty()) {
        w.result.outcome = m_options.dryRun ? ItemResult::WouldFail : ItemResult::Failed;
        w.result.error = std::move(refusal);
        deliver(std::move(w));
        return;
    }
    tellWaiting();
    m_frontEnd->itemStarted(w.index, w.item);
    w.started = true;
    if (m_options.dryRun) {
        struct stat st;
        if (::lstat(source.constData(), &st) == 0) {
            w.result.outcome = ItemResult::WouldTrash;
        } else {
            w.result.outcome = ItemResult::WouldFail;
            w.result.error = cannotTrashText(w.item.path, systemErrorText(errno));
        }
    } else {
        trashSource(w);
    }
    w.rightAway = true;
    deliver(std::move(w));
}

TrashOutcome MoveRun::trashIntended(const QByteArray &path)
{
    return trashWithIntent(m_journal, path);
}

// The item's source sent to the trash (a trash rule's item, or a source whose identical file is in the
// folder): Trashed, or Failed with why. An error already set (the reason) stays with a Trashed item.
void MoveRun::trashSource(Waiting &w)
{
    const TrashOutcome trashed = trashIntended(withoutTrailingSlashes(w.item.path));
    if (trashed.ok) {
        w.result.outcome = ItemResult::Trashed;
        w.result.target = trashed.trashedPath;
    } else {
        w.result.outcome = ItemResult::Failed;
        w.result.target.clear();
        w.result.error = cannotTrashText(w.item.path, trashed.error);
    }
}

// The item into its folder under its name, the way its rule says: moved, or copied.
MoveOutcome MoveRun::placeItem(Waiting &w)
{
    if (w.action == CompiledRule::Action::Copy)
        return copyAs(w.item.path, w.folder, w.name, w.owner.get());
    return moveAs(w.item.path, w.folder, w.name, w.owner.get(), false);
}

// Why the item is not to be moved into its folder at all; empty when it may be.
QString MoveRun::refusalOf(const MoveItem &item, const Destination &destination) const
{
    // Never the current folder, which depends on where the program was started.
    if (!destination.folder.startsWith('/'))
        return QCoreApplication::translate("MoveRun", "\"%1\" is not an absolute folder").arg(item.moveTo);
    // The rules and the journal would go with it.
    if (holdsConfiguration(item.path))
        return cannotMoveText(item.path, destination.folder,
                              QCoreApplication::translate("MoveRun", "it holds Varno's own configuration"));
    if (!destination.foreignLink.isEmpty())
        return cannotMoveText(item.path, destination.folder,
                              QCoreApplication::translate("MoveRun",
                                                          "\"%1\" is another user's link in a folder anyone may write to")
                                  .arg(bytesToText(destination.foreignLink)));
    return {};
}

// Whether the item is the configuration folder, a folder above it, or one of its entries (the rules,
// the settings, the journals). A link is moved as a link, so the item is looked at as the move sees it:
// without its trailing slashes, not followed. Only an item or a folder that bears one of those folders'
// names is looked at, so that the run's other items cost nothing.
bool MoveRun::holdsConfiguration(const QByteArray &path) const
{
    if (m_configuration.empty() || path.contains('\0'))
        return false;
    const auto named = [this](QByteArrayView name) {
        return name.isEmpty() || std::any_of(m_configurationNames.begin(), m_configurationNames.end(),
                                             [name](const QByteArray &known) {
                                                 return known.size() == name.size() &&
                                                        std::memcmp(known.constData(), name.data(),
                                                                    size_t(name.size())) == 0;
                                             });
    };
    {
        // Looked at in place first: nearly every item bears none of those names.
        QByteArrayView item(path);
        while (item.size() > 1 && item.endsWith('/'))
            item.chop(1);
        const auto lastSlash = [](QByteArrayView p) -> qsizetype {
            const void *at = p.isEmpty() ? nullptr : ::memrchr(p.data(), '/', size_t(p.size()));
            return at ? static_cast<const char *>(at) - p.data() : -1;
        };
        const qsizetype slash = lastSlash(item);
        const QByteArrayView parent = slash < 0 ? QByteArrayView(".") : item.first(qMax<qsizetype>(slash, 1));
        if (item != "/" && !named(item.sliced(slash + 1)) && parent != "." && parent != "/" &&
            !named(parent.sliced(lastSlash(parent) + 1)))
            return false;
    }
    const QByteArray item = withoutTrailingSlashes(path);
    struct stat st;
    if (item == "/" || named(nameOf(item))) {
        if (::lstat(item.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
            std::binary_search(m_configuration.begin(), m_configuration.end(),
                               std::pair<dev_t, ino_t>(st.st_dev, st.st_ino)))
            return true;
    }
    // An entry of the configuration folder, or of its runs' folder.
    const QByteArray parent = parentOf(item);
    if (!named(nameOf(parent)) && parent != "." && parent != "/")
        return false;
    if (parent != m_lastParent) {
        m_lastParent = parent;
        m_lastParentIsOurs = ::stat(parent.constData(), &st) == 0 &&
                             std::find(m_configurationFolders.begin(), m_configurationFolders.end(),
                                       std::pair<dev_t, ino_t>(st.st_dev, st.st_ino)) != m_configurationFolders.end();
    }
    return m_lastParentIsOurs;
}

// An item without a rule: told as deliver() tells it, and when nothing waits before it (as in most
// runs) without being made a waiting item first, which for a run of many such items counts.
void MoveRun::tellNoRule(int index, MoveItem item)
{
    static const ItemResult noRule = [] {
        ItemResult result;
        result.outcome = ItemResult::NoRule;
        return result;
    }();
    if (!m_waiting.empty()) {
        Waiting w;
        w.index = index;
        w.item = std::move(item);
        w.result = noRule;
        deliver(std::move(w));
        return;
    }
    m_frontEnd->itemStarted(index, item);
    itemFinished(index, item, noRule);
    m_group.clear();
}

// An item's outcome is known, or its move is to be finished: told now, unless it must wait its turn
// behind a group.
void MoveRun::deliver(Waiting &&w)
{
    if (!m_waiting.empty()) {
        m_waiting.push_back(std::move(w));
        return;
    }
    tell(w);
    m_group.clear();
}

// The front end told of one item: its start, if not yet, and its end.
void MoveRun::tell(Waiting &w)
{
    if (w.start && !w.started)
        m_frontEnd->itemStarted(w.index, w.item);
    if (w.move)
        finishItem(w, m_group.finish(*w.move));
    itemFinished(w.index, w.item, w.result);
}

// The group's copies into place, and every item waiting told of, in order.
void MoveRun::tellWaiting()
{
    if (m_waiting.empty())
        return;
    if (m_group.waiting())
        m_group.place();
    std::vector<Waiting> waiting = std::move(m_waiting);
    m_waiting.clear();
    for (Waiting &w : waiting)
        tell(w);
    m_group.clear();
}

void MoveRun::finishItem(Waiting &w, MoveOutcome outcome)
{
    // A destination folder the run made earlier and someone removed since: made again, as before each
    // move, and the move tried once more.
    if (!outcome.ok && !outcome.skipped && !outcome.cancelled && m_madeFolders.count(w.folder)) {
        struct stat st;
        if (::stat(w.folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            m_madeFolders.erase(w.folder);
            makeFolder(w.folder);
            outcome = placeItem(w);
        }
    }
    w.owner->end(outcome);
    if (const auto watched = m_listings.find(w.folder); watched != m_listings.end()) {
        Listing &listing = *watched->second;
        // Only a rename done and told at once is followed (a copy or a question takes its time, and the
        // folder's look afterwards may hold others' changes too); anything else is seen when the folder
        // is read again.
        if (outcome.ok && (!w.rightAway || w.owner->copied() || w.owner->asked()))
            listing.stale = true;
        else if (outcome.ok)
            movedInto(w.folder, *w.owner, outcome);
    }
    w.result.target = outcome.target;
    w.result.error = outcome.error;
    w.result.replaced = outcome.ok && outcome.replaced;
    if (outcome.ok)
        w.result.outcome = w.action == CompiledRule::Action::Copy ? ItemResult::Copied : ItemResult::Moved;
    else
        w.result.outcome = outcome.skipped     ? ItemResult::Skipped
                           : outcome.cancelled ? ItemResult::Cancelled
                                               : ItemResult::Failed;
    if (outcome.skipped && w.owner->foundIdentical()) {
        // Whatever the answer to a conflict would have been: left where it is, or sent to the trash.
        w.result.error = identicalText();
        w.result.target.clear();
        if (w.identical == CompiledRule::Identical::Trash)
            trashSource(w);
    }
}

void MoveRun::itemFinished(int index, const MoveItem &item, const ItemResult &result)
{
    switch (result.outcome) {
    case ItemResult::Moved:
    case ItemResult::WouldMove:
        ++m_summary.moved;
        break;
    case ItemResult::WouldKeepBoth:
    case ItemResult::WouldReplace:
        if (result.ruleIndex >= 0 && compiledOf(result.ruleIndex).action() == CompiledRule::Action::Copy)
            ++m_summary.copied;
        else
            ++m_summary.moved;
        break;
    case ItemResult::Copied:
    case ItemResult::WouldCopy:
        ++m_summary.copied;
        break;
    case ItemResult::Trashed:
    case ItemResult::WouldTrash:
        ++m_summary.trashed;
        break;
    case ItemResult::NoRule:
        ++m_summary.noRule;
        break;
    case ItemResult::Skipped:
    case ItemResult::WouldSkip:
        ++m_summary.skipped;
        break;
    case ItemResult::Cancelled:
        ++m_summary.cancelled;
        break;
    default:
        ++m_summary.failed;
        break;
    }
    if (result.replaced)
        ++m_summary.trashed; // what it replaced lies in the trash now
    m_frontEnd->itemFinished(index, item, result);
}

// A rename into a folder whose listing is kept, just done (and the folder as the run left it before):
// the listing takes the new name, and the folder's look after it.
void MoveRun::movedInto(const QByteArray &folder, const ItemOwner &owner, const MoveOutcome &outcome)
{
    Listing &listing = *m_listings[folder];
    const mode_t type = owner.type();
    const QByteArrayView name =
        QByteArrayView(outcome.target).sliced(qMin(listing.prefix.size(), outcome.target.size()));
    if (listing.stale || outcome.replaced || type == 0 || S_ISLNK(type) || !outcome.target.startsWith(listing.prefix) ||
        name.isEmpty() || name.contains('/')) {
        listing.stale = true;
        return;
    }
    if (!S_ISDIR(type) && name.contains('.'))
        listing.add(name);
    listing.look(folder);
}

void MoveRun::purge(const QByteArray &folder, int ruleIndex)
{
    const Rules &rule = m_rules[ruleIndex];
    const CompiledMask &mask = compiledOf(ruleIndex).mask();
    if (!mask.isValid()) {
        // Read and tested as ever: the mask raises its error at the first path it is tested against.
        const QList<QByteArray> entries = purgeListing(folder);
        m_frontEnd->purgeStarted(folder, rule);
        for (const QByteArray &path : entries)
            mask.matches(path);
        return;
    }
    // A mask that no file directly inside can match: nothing to read.
    if (!mask.matchesSomeEntryOf(folder)) {
        m_frontEnd->purgeStarted(folder, rule);
        return;
    }
    Listing *listing = listingOf(folder, false, mask);
    std::vector<qsizetype> entries;
    for (int pass = 0; pass < 2; ++pass) {
        entries.clear();
        bool arrived = false;
        for (const qsizetype entry : listing->matchingOf(mask)) {
            if (!listing->gone[size_t(entry)]) {
                entries.push_back(entry);
                arrived = arrived || listing->arrived[size_t(entry)];
            }
        }
        // Files the run brought in since the reading have no known place in the listing's order.
        if (entries.size() < 2 || !arrived)
            break;
        listing = listingOf(folder, true, mask);
    }
    m_frontEnd->purgeStarted(folder, rule);
    for (const qsizetype entry : entries)
        trash(folder, listing, entry, rule);
}

void MoveRun::trash(const QByteArray &folder, Listing *listing, qsizetype entry, const Rules &rule)
{
    PurgeEntry purged;
    purged.path = listing->path(entry);
    if (m_options.dryRun) {
        purged.outcome = PurgeEntry::WouldTrash;
    } else {
        // Whether the folder is as the run left it: only then is its look after the trashing all the
        // run's own doing.
        const bool followed = listing->check(folder);
        // Into the trash, never unlinked; a failure leaves the file and the move follows as usual.
        const TrashOutcome trashed = trashIntended(purged.path);
        if (trashed.ok) {
            listing->gone[size_t(entry)] = 1;
            if (followed)
                listing->look(folder);
            m_freeNames.forget(folder); // it may have been a numbered name
        }
        purged.outcome = trashed.ok ? PurgeEntry::Trashed : PurgeEntry::NotTrashed;
        purged.trashedPath = trashed.trashedPath;
        purged.error = trashed.error;
    }
    m_frontEnd->purgeEntry(rule, purged);
}

// The folder's listing as purgeListing would give it now, knowing the names the mask matches: the one
// kept, while the folder is as the run last left it; else read again.
MoveRun::Listing *MoveRun::listingOf(const QByteArray &folder, bool reread, const CompiledMask &mask)
{
    struct stat now = {};
    const bool exists = ::stat(folder.constData(), &now) == 0;
    std::unique_ptr<Listing> &kept = m_listings[folder];
    if (kept && !reread && kept->stillAs(exists, now) && kept->knows(mask.mask()))
        return kept.get();
    // Looked at before it is read: a change during the reading shows as a change the next time.
    auto listing = std::make_unique<Listing>();
    listing->exists = exists;
    listing->seen = now;
    listing->prefix = folder.endsWith('/') ? folder : folder + '/';
    const auto add = [&listing](const char *name, size_t length, bool arrived) {
        if (!std::memchr(name, '.', length))
            return; // "*.*": only names with a dot
        listing->at.push_back({qsizetype(listing->names.size()), qsizetype(length)});
        listing->names.append(name, length);
        listing->arrived.push_back(arrived);
    };
    // A listing the front end keeps up to date is as good as a reading, and much cheaper: it hands over
    // only the names this mask matches.
    if (m_options.listings && m_options.listings->current(folder, mask.mask(), reread, add)) {
        listing->partial = true;
        std::vector<qsizetype> &entries = listing->matching[mask.mask()];
        for (size_t i = 0; i < listing->at.size(); ++i)
            entries.push_back(qsizetype(i));
    } else {
        forEachFolderFile(folder, [&add](const char *name, size_t length) { add(name, length, false); });
    }
    listing->gone.assign(listing->at.size(), 0);
    kept = std::move(listing);
    return kept.get();
}

const MoveRun::Destination &MoveRun::destinationOf(const QString &moveTo)
{
    auto known = m_destinations.find(moveTo);
    if (known == m_destinations.end()) {
        Destination destination;
        destination.folder = destinationFolder(moveTo);
        if (destination.folder.startsWith('/') && !destination.folder.contains('\0'))
            destination.foreignLink = foreignLinkOn(destination.folder);
        known = m_destinations.insert(moveTo, std::move(destination));
    }
    return *known;
}

const CompiledRule &MoveRun::compiledOf(int ruleIndex)
{
    auto known = m_compiled.find(ruleIndex);
    if (known == m_compiled.end())
        known = m_compiled.emplace(ruleIndex, CompiledRule(m_rules[ruleIndex])).first;
    return known->second;
}

void MoveRun::makeFolder(const QByteArray &folder)
{
    // Each folder made written down as it is made (parents first): an undo takes the empty ones away.
    const auto made = [this](const QByteArray &path) {
        if (m_journal)
            m_journal->recordMadeFolder(path);
    };
    if (!m_madeFolders.count(folder) && ForceDirectories(folder, made))
        m_madeFolders.insert(folder);
}

ItemResult MoveRun::forecast(const Waiting &w)
{
    ItemResult result = w.result;
    const bool copy = w.action == CompiledRule::Action::Copy;
    const QByteArray source = withoutTrailingSlashes(w.item.path);
    const QByteArray target = joined(w.folder, w.name);
    struct stat sourceStat;
    struct stat targetStat;
    // What the matcher saw a moment ago stands for a look of its own.
    const bool sourceKnown = w.item.looked.has_value();
    if (sourceKnown)
        sourceStat = *w.item.looked;
    // What the move refuses before it looks at anything, in its words.
    if (QString refusal = moveRefusal(w.item.path, w.folder, w.name); !refusal.isEmpty()) {
        result.outcome = ItemResult::WouldFail;
        result.error = std::move(refusal);
    } else if (!sourceKnown && ::lstat(source.constData(), &sourceStat) != 0) {
        result.outcome = ItemResult::WouldFail;
        result.error = systemErrorText(errno);
    } else if (::lstat(target.constData(), &targetStat) == 0) {
        // What the real run would ask, answered as the front end would.
        const Conflict conflict = ConflictPolicy::forMove(source, target, sourceStat.st_mode, targetStat.st_mode);
        const ConflictAnswer answer = w.owner->resolveConflict(conflict);
        if (w.owner->foundIdentical()) {
            result.outcome =
                w.identical == CompiledRule::Identical::Trash ? ItemResult::WouldTrash : ItemResult::WouldSkip;
            result.error = identicalText();
        } else {
            result.outcome = ConflictPolicy::forecast(conflict, answer);
            if (result.outcome == ItemResult::WouldSkip)
                result.error = QCoreApplication::translate("Varno", "\"%1\" already exists").arg(bytesToText(target));
        }
    } else {
        result.outcome = copy ? ItemResult::WouldCopy : ItemResult::WouldMove;
        result.target = target;
    }
    return result;
}
