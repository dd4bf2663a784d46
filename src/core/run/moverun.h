#pragma once
// The move run: for each item, in order, the lookup of its rule by number, the purge of the rule's
// folder, the folder made with its parents, the move, the journal record and the outcome. The window,
// the batch mode and the folder watcher are front ends: they hand over the items and show what the
// run reports through MoveRunFrontEnd; questions and copy progress go to their FileOperationOwner.
//
// How it keeps up with the file system:
// - Small files copied to another file system are moved in groups (MoveGroup): copied under temporary
//   names, made durable together, put into place, their folders made durable, then their sources
//   removed. The front end hears of each in item order all the same (itemStarted, then itemFinished),
//   once its group is finished; an item that asks a question, a purge, a folder or a large copy first
//   finishes the group before it. A run outside groups tells itemStarted before the item's move.
// - A purged folder is read once per run: the listing is kept and the run's own changes (moves into
//   the folder, files sent to the trash) are applied to it; it is read again whenever the folder's
//   change time differs from the one seen after the run's last own change, and when more than one file
//   it is to trash came in since it was read (their order is the listing's). (Since Linux 6.13, ext4,
//   XFS, Btrfs and tmpfs give a folder looked at a new change time at its next change; before, another
//   program's change within the clock tick of the run's own can go unseen until the folder next
//   changes.) A mask that no file directly in the folder can match (CompiledMask::matchesSomeEntryOf)
//   has the folder not read at all. A front end that lives on (the window, the watcher) can keep the
//   listings between runs (FolderListings, read ahead and followed through inotify); the run then takes
//   the kept one where it would read the folder.
// - Keep both gives the lowest number free from 2 without looking at every number below it: the first
//   conflict in a folder reads its numbered names once (FreeNames), and the numbers the run's moves take
//   there are kept, so that each further name costs one lookup; a purge that sends files from the folder
//   to the trash has it read again.
// - A folder the run has made (or found) is not made again for every item; a move that fails because
//   it has gone since makes it again and tries once more.
//
// What a rule holds beyond its four fields comes in as the item has it (its folder resolved, its new
// name) and from the rule, made ready once per run (CompiledRule): an item whose rule is invalid fails
// with the rule's reason before anything is made; a copy leaves its source (copied the way a move to
// another file system copies, never in a group); a trash rule sends the item itself to the trash and
// needs no folder; a rule that looks out for identical files leaves the source, or sends it to the
// trash, where the folder already holds a file of its name with the same bytes, without a question.
// Each folder the run makes is written down in the journal, so that an undo takes it away again.
//
// What it refuses before anything is done, in a dry run too: a folder that is not absolute; an item that
// is the configuration folder or a folder above it (by device and inode, taken once per run); a folder
// whose path passes another user's link in a shared sticky folder (looked at once per folder and run).

#include "core/rules/compiledrule.h"
#include "core/rules/mask.h"
#include "core/rules/rulematcher.h"
#include "core/rules/rules.h"
#include "core/run/fileops.h"
#include "core/run/freenames.h"
#include "core/run/movegroup.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sys/types.h>
#include <unordered_set>
#include <vector>

class FolderListings;
struct TrashOutcome;

class RunJournal;

// The rule a row's "Rule #" names: its index in a list of `count` rules, or -1 when it names none.
// A number that is not a decimal integer raises VarnoError ""x" is an invalid integer".
int ruleIndexFor(const QString &number, qsizetype count);

// The folder a destination names: a leading "~" is the home folder (a rules file edited by hand may
// hold one), as expandHome has it; where there is no home folder at all, the "~" stays. Anything else is
// taken as it stands; a relative folder (so also such a "~") is refused by the run.
QByteArray destinationFolder(const QString &moveTo);

// What a purge of `folder` tests against its rule's mask: the full paths of the files directly inside
// whose names hold a dot (hidden ones included, folders never), in the order the listing yields them.
QList<QByteArray> purgeListing(const QByteArray &folder);

// The folders a run reads for its purges, for items assigned to these rules (by index), each with the
// masks it is read for: the folders of the rules that purge, where their mask can match some file
// directly inside.
std::map<QByteArray, std::set<QByteArray>> foldersPurgesRead(const QList<Rules> &rules,
                                                             const std::set<qsizetype> &ruleIndices);

// One file a purge meets whose path matches the rule's mask.
struct PurgeEntry
{
    enum Outcome { Trashed, NotTrashed, WouldTrash } outcome = NotTrashed;
    QByteArray path;
    QByteArray trashedPath; // where it lies in the trash, when trashed
    QString error;          // why not, when not trashed
};

// What became of one item.
struct ItemResult
{
    enum Outcome {
        Moved,
        NoRule,    // no rule, no folder, or a number that names no rule: nothing purged or moved
        Skipped,   // the name was taken and the answer was Skip
        Cancelled, // the copy was cancelled
        Failed,
        // A dry run's forecasts.
        WouldMove,
        WouldKeepBoth,
        WouldReplace,
        WouldSkip,
        WouldFail,
        // A rule's action other than a move: a copy put in the folder (the source stays), the item
        // itself sent to the trash (also an identical=trash rule's source); and their forecasts.
        Copied,
        Trashed,
        WouldCopy,
        WouldTrash,
    } outcome = Failed;
    int ruleIndex = -1;          // the rule the item's number names (-1 for NoRule, or an error before it)
    std::optional<Rules> rule;   // and the rule itself
    QByteArray target;           // where the item lies now, when moved (its copy, when copied; its place in the trash)
    QString error;               // why not, in words
    bool replaced = false;       // put in the place of a file of its name, which went to the trash
};

// What a front end is told, and what it supplies.
class MoveRunFrontEnd
{
public:
    virtual ~MoveRunFrontEnd() = default;
    // The item at `index` as it stands when the run reaches it; none when it is not pending (or gone).
    // May raise VarnoError (an invalid mask met while matching): that is the item's error.
    virtual std::optional<MoveItem> itemAt(int index) = 0;
    // How many items from `from` on (at most `most`) itemAt may be asked for ahead of the one the run is
    // at, each answered as it would be when the run reaches it: the run then writes the intents of a
    // stretch of moves in one go. With live rules (MoveRunOptions::liveRules) the items may change with
    // the list: the run reads again what it read ahead whenever the list has changed. It is never asked
    // past an item whose rule purges its folder (so the purge's lines follow their item's reading), nor
    // past one it raised an error for.
    virtual int readableAhead(int from, int most)
    {
        Q_UNUSED(from);
        Q_UNUSED(most);
        return 0;
    }
    // Asked before each item: true ends the run there (items begun before it are finished and told of
    // first). Moves of a group may still wait to be told of when it is asked.
    virtual bool stopRequested() { return false; }
    virtual void purgeStarted(const QByteArray &folder, const Rules &rule);
    virtual void purgeEntry(const Rules &rule, const PurgeEntry &entry);
    // The item's rule is known and its folder purged; the move begins (also for an item without a rule).
    virtual void itemStarted(int index, const MoveItem &item);
    virtual void itemFinished(int index, const MoveItem &item, const ItemResult &result) = 0;
};

struct MoveRunOptions
{
    bool dryRun = false; // forecast each outcome, touch nothing, keep no journal
    // After an error (VarnoError) on an item: true ends the run there, the item left unfinished and
    // the error raised to the caller; false fails the item and goes on with the next.
    bool stopOnError = false;
    // The purged folders' listings as kept between runs by a front end that lives on (null: each purged
    // folder is read when the run first purges it).
    FolderListings *listings = nullptr;
    // The rule list as a front end that lives on (the window) keeps it while the run goes on: a rule
    // added or changed meanwhile is matched into the rows at once, so the run reads the list as it
    // stands when it reaches an item (null: the list given at the start serves the whole run).
    const QList<Rules> *liveRules = nullptr;
};

struct RunSummary
{
    int moved = 0;
    int copied = 0;
    int trashed = 0; // items a rule sends to the trash and files a Replace sent there (not a purge's)
    int skipped = 0;
    int noRule = 0;
    int cancelled = 0; // items whose copy was cancelled
    int failed = 0;
    bool stopped = false;
    bool allMoved() const { return skipped == 0 && noRule == 0 && cancelled == 0 && failed == 0; }
};

// "15 moved, 1 to the trash, 1 skipped, 5 without a rule, 2 failed", the parts that are not zero ("nothing to move"
// when all are), with "n not found" for paths that named nothing (counted apart from the others).
QString summaryText(const RunSummary &summary, int missing = 0);

class MoveRun final
{
public:
    // `owner` answers the questions and follows the copies (null: every conflict skipped); `journal`
    // receives every completed operation (null: none is kept).
    MoveRun(const QList<Rules> &rules, MoveRunFrontEnd *frontEnd, FileOperationOwner *owner, RunJournal *journal,
            MoveRunOptions options = {});
    ~MoveRun();
    MoveRun(const MoveRun &) = delete;
    MoveRun &operator=(const MoveRun &) = delete;

    // Runs the items 0 .. count-1, reading each when it is reached.
    RunSummary run(int count);

private:
    class ItemOwner;
    struct Waiting;
    struct Listing;
    struct Ahead;
    // What this run put in place, by device and inode: a Replace never takes it. Asked only when a name
    // is taken, so only then are the items added since put into the index (each once: a run whose every
    // item meets a taken name stays linear).
    struct Made
    {
        struct Hash
        {
            size_t operator()(const std::pair<dev_t, ino_t> &item) const
            {
                return std::hash<unsigned long long>()((unsigned long long)(item.second) * 0x9E3779B97F4A7C15ULL ^
                                                       (unsigned long long)(item.first));
            }
        };
        std::vector<std::pair<dev_t, ino_t>> items; // added since the last question
        std::unordered_set<std::pair<dev_t, ino_t>, Hash> index;
        void add(dev_t device, ino_t inode) { items.emplace_back(device, inode); }
        bool holds(dev_t device, ino_t inode);
    };

    // A row's "Move to" as the run resolved it, once: the folder it names and, when its path passes a
    // link another user could have put in a shared folder, that link.
    struct Destination
    {
        QByteArray folder;
        QByteArray foreignLink;
    };

    // What the run makes of an item before it touches anything.
    struct Plan
    {
        int ruleIndex = -1; // the rule its number names; -1: none
        QString refusal;    // why it fails before anything is done: its rule is invalid, or its folder refused
        CompiledRule::Action action = CompiledRule::Action::Move;
        CompiledRule::Identical identical = CompiledRule::Identical::Conflict;
        QByteArray name;   // the name it takes
        QByteArray folder; // where it goes (none for the trash)
    };
    Plan planOf(const MoveItem &item);
    std::optional<MoveItem> nextItem(int index, int count, std::optional<Plan> *plan);
    void readAhead(int from, int to);
    bool endsStretch(Ahead &ahead, QByteArray *target);
    void dropIntentsAhead();
    void runItem(int index, MoveItem item, std::optional<Plan> plan = std::nullopt);
    // The live list, changed since the last item: taken, and its rules made ready anew.
    void followLiveRules();
    void trashItem(Waiting waiting);
    TrashOutcome trashIntended(const QByteArray &path);
    void trashSource(Waiting &waiting);
    MoveOutcome placeItem(Waiting &waiting);
    const CompiledRule &compiledOf(int ruleIndex);
    QString refusalOf(const MoveItem &item, const Destination &destination) const;
    bool holdsConfiguration(const QByteArray &path) const;
    void tellNoRule(int index, MoveItem item);
    void deliver(Waiting &&waiting); // taken only when it must wait
    void tell(Waiting &waiting);
    void tellWaiting();
    void finishItem(Waiting &waiting, MoveOutcome outcome);
    void itemFinished(int index, const MoveItem &item, const ItemResult &result);
    void purge(const QByteArray &folder, int ruleIndex);
    void trash(const QByteArray &folder, Listing *listing, qsizetype entry, const Rules &rule);
    Listing *listingOf(const QByteArray &folder, bool reread, const CompiledMask &mask);
    void movedInto(const QByteArray &folder, const ItemOwner &owner, const MoveOutcome &outcome);
    ItemResult forecast(const Waiting &waiting);
    const Destination &destinationOf(const QString &moveTo);
    const CompiledMask &maskOf(int ruleIndex);
    void makeFolder(const QByteArray &folder);

    QList<Rules> m_rules;
    MoveRunFrontEnd *m_frontEnd;
    FileOperationOwner *m_owner;
    RunJournal *m_journal;
    MoveRunOptions m_options;
    RunSummary m_summary;
    MoveGroup m_group;
    std::vector<Waiting> m_waiting; // items begun, in order, waiting for their group to be told of
    Made m_made;
    FreeNames m_freeNames; // what Keep both knows of the numbered names in the run's folders
    std::set<QByteArray> m_madeFolders;                        // destination folders known to exist
    QHash<QString, Destination> m_destinations;                // by a row's "Move to"
    // The configuration folder and the folders above it, by device and inode, sorted: never moved.
    std::vector<std::pair<dev_t, ino_t>> m_configuration;
    std::vector<QByteArray> m_configurationNames; // the names such a folder can bear
    std::vector<std::pair<dev_t, ino_t>> m_configurationFolders; // those whose entries are the program's
    mutable QByteArray m_lastParent; // the folder of the item looked at last, and whether it is one of those
    mutable bool m_lastParentIsOurs = false;
    std::map<int, CompiledRule> m_compiled;                    // the rules items came to, by rule index
    std::map<QByteArray, std::unique_ptr<Listing>> m_listings; // purged folders, by path
    std::deque<Ahead> m_ahead; // items read ahead of the run, in order
    // The target of the item at hand's move, when its intent was written ahead: its owner takes it on.
    QByteArray m_intendedAhead;
};
