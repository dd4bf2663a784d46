#pragma once
// Watched folders: FolderWatcher notices the items that arrive at the top level of a list of folders
// (inotify) and hands each one over once it has settled, in batches, for the move engine to run the
// rules on. Beside it in this room: the [Watch] settings (watchsettings.h), the loop check a front end
// runs before it starts a watch (loopcheck.h), the looks at an item before it is taken (settle.h) and
// the inotify instance it reads (inotifywatcher.h).
//
// Driving it, from the command line or the window alike:
//
//     const WatchSettings settings = readWatchSettings(IniFile(settingsFilePath()));
//     if (const QString problem = watchLoopProblem(settings.folders, rules); !problem.isEmpty())
//         refuse(problem);                                      // files would go round in circles
//     FolderWatcher watcher;
//     watcher.setSettleTime(settings.settleTime);
//     watcher.setIgnoredPaths(ruleFolderEntries(settings.folders, rules));
//     QObject::connect(&watcher, &FolderWatcher::settled, [&](const QList<QByteArray> &paths) {
//         runTheRulesOn(paths);                                 // one move run per batch
//     });
//     watcher.start(settings.folders, settings.existing);       // raises VarnoError
//
//     watcher.setRules(rules);                                 // for rules that wait for an age
//
// When the rules change, run the two checks again (and setIgnoredPaths, setRules). Of the rules the
// watcher asks one thing only: whether an item none takes yet will be taken once it is older. A batch may be handled at once inside the slot: events that arrive meanwhile wait in the
// kernel, and should its queue overflow, the folders are read again, so nothing is missed.

#include "core/rules/rulematcher.h"
#include "core/run/restored.h"
#include "core/watch/inotifywatcher.h"
#include "core/watch/loopcheck.h"
#include "core/watch/watchsettings.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>

// Watches the top level of each folder (not the folders below it). A file is taken once it is closed
// after writing, nobody has it open for writing, no partial download stands beside it (the same name
// with a partial suffix, or a .~lock.NAME# file) and its size and modification time have not changed for
// the settle time. Whether anybody writes is asked of the kernel (a read lease, granted only when no one
// has the file open for writing); where that cannot be asked (a file of another user, a file system
// without leases), the close events decide. A folder arriving is one item: taken when no partial-named
// file is inside, nobody has a file of its tree open for writing (asked as above; a folder held so
// waits a settle time more once nobody does) and its whole tree has stood still for the settle time
// (looked at once per settle time while it is pending). Right before a batch is handed over, its items
// are asked once more whether anyone writes them. Each item is handed over once; an item that stays (no
// rule took it) is handed over again only when it changes or arrives anew. An item that left after it
// was handed over (or was there at the start) and comes back by rename as it left, with its inode, is
// left alone until it changes; so is an item an undo put there (marked so, see restored.h), however it
// came. Another item arriving under that name is new, even with the same size and time. Nothing is polled: with nothing pending the
// watcher sleeps in the event loop, and a single timer wakes it at the earliest settle deadline or the
// earliest moment an item kept for its age is old enough (see setRules; at least once an hour while one
// is kept, as the timer's clock stands still while the machine sleeps).
// inotify sees what this machine's kernel does: changes made on a network file system's server by
// another machine go unseen.
class FolderWatcher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FolderWatcher)

public:
    explicit FolderWatcher(QObject *parent = nullptr);
    ~FolderWatcher() override;

    // For the items that arrive after the call; 0 takes an item at the first look after it settled.
    void setSettleTime(std::chrono::milliseconds settleTime);
    std::chrono::milliseconds settleTime() const { return m_settle; }

    // The rules the items are handed to. An item that none of them takes yet, but one whose mask takes
    // it will once the item is old enough (an age> condition), is kept back and handed over at that
    // moment (the one timer wakes for it as for a settle deadline); should it change meanwhile, it
    // settles anew and is looked at again. Without rules (the start) every settled item is handed
    // over. May be called while watching: what is kept back is looked at again with the new rules.
    void setRules(const QList<Rules> &rules);
    // True when the rules set have an age> condition, so that items may be kept for it.
    bool keepsForAge() const { return m_matcher.has_value(); }
    // Items handed over that the receiver gives back untouched (its rules changed after the watcher
    // looked at them): they settle anew, as if they had just arrived, and meet the rules set now.
    void lookAgain(const QList<QByteArray> &paths);

    // Top-level entries (full paths) never handed over: what the program itself puts into a watched
    // folder. Replaces the list given before; may be called while watching.
    void setIgnoredPaths(const QList<QByteArray> &paths);

    // Starts watching these folders (stopping a watch already running). With takeExisting, what stands in
    // them now is handed over too once settled; else it is left alone until it changes. A folder named
    // twice is watched once. Raises VarnoError when a folder cannot be watched (missing, not a folder,
    // the system's limit on watches, a "~" folder while there is no home folder); nothing is watched then.
    void start(const QList<QByteArray> &folders, bool takeExisting);
    void stop();

    bool isWatching() const { return m_inotify.isOpen(); }
    // The folders watched, as absolute paths without "." or ".." (links not resolved): the handed-over
    // paths are these + "/" + name.
    QList<QByteArray> folders() const;
    // Items seen and not yet handed over (settling, still open, waiting for a partial beside them, or
    // kept back until they are old enough for a rule).
    qsizetype pendingCount() const;

Q_SIGNALS:
    // Items that have settled, full paths in the order they arrived. A burst of arrivals becomes one
    // batch, for one run: while the next item is due within 20 ms, the batch waits for it, holding its
    // first item at most half the settle time (and at most 1 s) past its own. A lone item comes at once.
    void settled(const QList<QByteArray> &paths);
    // The kernel's event queue overflowed; the folders were read again and every item found that was not
    // known is handled as newly arrived.
    void queueOverflowed();
    // A watched folder was removed, moved away or unmounted; it is no longer watched.
    void folderLost(const QByteArray &folder);
    // An item settled and is left where it is until it changes: an undo put it there (byUndo), or it
    // came back by rename as it had left.
    void leftAlone(const QByteArray &path, bool byUndo);

private:
    static constexpr qsizetype maxDeparted = 4096; // per folder
    struct Identity
    {
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t mtimeNs = 0;
        std::uint32_t type = 0; // S_IFMT bits
        bool operator==(const Identity &) const = default;
    };
    enum class State { Settling, WaitingForClose, HeldByPartial, WaitingForAge };
    struct Pending
    {
        State state = State::Settling;
        Identity seen;
        std::uint64_t treeSignature = 0; // folders only
        std::uint64_t generation = 0;    // matches the live entry of m_due
        bool closed = false;             // no write-open since the last close or move in, as far as events tell
        bool heldOpen = false;           // folders: a file inside was open for writing at the last look
    };
    // An item handed over (or there at the start) that has left: how it looked, and whether it left by
    // a rename (keeping its inode) or went otherwise (copied away, or removed).
    struct Departed
    {
        Identity identity;
        bool renamed = false;
    };
    struct Settled
    {
        int folder;
        QByteArray name;
        Identity identity;
        std::uint64_t treeSignature;
    };
    struct Folder
    {
        QByteArray path;     // absolute, clean
        QByteArray resolved; // links resolved, to match ignored paths given in either form
        int wd = -1;
        bool active = false;
        QHash<QByteArray, Pending> pending;
        QHash<QByteArray, Identity> known; // handed over, or there at the start: left alone until changed
        QHash<QByteArray, Departed> departed;
        std::deque<QByteArray> departedOrder; // oldest first, to forget the oldest beyond maxDeparted
        QSet<QByteArray> ignored;
    };
    struct Due
    {
        std::int64_t deadlineNs;
        int folder;
        QByteArray name;
        std::uint64_t generation;
    };

    // What tells a known item from a new one in its place when a folder is read again.
    static Identity knownAs(Identity identity);
    void handleEvents(const QList<InotifyWatcher::Event> &events, bool overflowed);
    void handleEvent(int wd, std::uint32_t mask, const QByteArray &name, std::int64_t now);
    void itemArrived(Folder &folder, int index, const QByteArray &name, std::uint32_t mask, std::int64_t now);
    void itemLeft(Folder &folder, int index, const QByteArray &name, bool renamed, std::int64_t now);
    enum class Back { No, ByUndo, AsItLeft };
    // Whether the item settled at `name` (as `st` describes it) is one an undo put there, or one that
    // left the folder by rename and came back as it left; forgets the departure either way.
    Back cameBack(Folder &folder, const QByteArray &name, const Identity &now, const struct stat &st);
    QList<QByteArray> takeBatch(std::int64_t now);
    // Emits leftAlone for each; false when the receiver stopped or deleted the watcher.
    bool tellLeftAlone(const QList<std::pair<QByteArray, bool>> &items);
    void scanFolder(int index, bool takeAll, std::int64_t now);
    void arm(int index, const QByteArray &name, Pending &pending, std::int64_t now);
    void handOverDue();
    void settleDue(const Due &due, std::int64_t now, QList<std::pair<QByteArray, bool>> *leftItems);
    // When the rules will take the settled item at `path` that none takes now, in CLOCK_REALTIME
    // nanoseconds; none when it is to be handed over now.
    std::optional<std::int64_t> dueByAge(const QByteArray &path);
    void keepUntilOld(int index, const QByteArray &name, Pending &pending, std::int64_t dueNs);
    void scheduleTimer();
    void applyIgnoredPaths();
    void loseFolder(int index);
    void dropStaleDue();
    std::int64_t gatherGapNs() const;
    std::int64_t gatherHoldNs() const;

    std::chrono::milliseconds m_settle = defaultSettleTime;
    InotifyWatcher m_inotify;
    QTimer m_timer;
    QList<Folder> m_folders;
    QHash<int, int> m_folderOfWatch; // inotify watch descriptor -> index in m_folders
    QList<QByteArray> m_ignoredPaths;
    QList<QByteArray> m_nestedPaths; // entries that hold another watched folder
    std::deque<Due> m_due;           // in deadline order: every deadline is "now + settle time"
    // Items kept back until they are old enough, by the wall-clock moment (CLOCK_REALTIME ns) they are:
    // an age is measured by the wall clock, which jumps and goes on while the machine sleeps.
    std::multimap<std::int64_t, Due> m_ageDue;
    std::optional<RuleMatcher> m_matcher; // only while some rule has an age> condition
    QList<Settled> m_batch;          // settled, gathered while more items follow closely
    std::int64_t m_batchFirstNs = 0; // the deadline of the batch's first item
    std::uint64_t m_generation = 0;
    QList<QByteArray> m_lost; // folders lost while reading events, reported once the reading is done
    RestoredMarks m_restored;
};
