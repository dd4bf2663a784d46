#include "core/watch/folderwatcher.h"

#include "core/errors.h"
#include "core/paths.h"
#include "core/posixio.h"
#include "core/textbytes.h"
#include "core/watch/settle.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Arrivals, departures (a pending item removed, a partial beside one gone) and the folder itself.
// IN_ATTRIB for an item kept back until it is old enough: `touch -d` changes its age and nothing else.
constexpr std::uint32_t watchMask = IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                    IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB | IN_ONLYDIR;

// The longest the timer sleeps: it runs on the monotonic clock, which stands still while the machine
// sleeps and knows nothing of the wall clock's changes, and an item waiting for its age is due by the
// wall clock.
constexpr std::int64_t longestWaitNs = 3600'000'000'000;

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t wallNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}


} // namespace

FolderWatcher::FolderWatcher(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer); // a coarse timer may fire 5 % of the settle time late
    connect(&m_timer, &QTimer::timeout, this, &FolderWatcher::handOverDue);
    connect(&m_inotify, &InotifyWatcher::eventsRead, this, &FolderWatcher::handleEvents);
}

FolderWatcher::~FolderWatcher()
{
    stop();
}

void FolderWatcher::setSettleTime(std::chrono::milliseconds settleTime)
{
    m_settle = std::max(settleTime, std::chrono::milliseconds(0));
    // Deadlines set before keep their time; keep the queue in order for the new ones.
    std::stable_sort(m_due.begin(), m_due.end(),
                     [](const Due &a, const Due &b) { return a.deadlineNs < b.deadlineNs; });
}

void FolderWatcher::setRules(const QList<Rules> &rules)
{
    // Kept only when some rule waits for an age: else every settled item is handed over, as before.
    m_matcher.emplace(rules);
    bool waits = false;
    for (qsizetype r = 0; r < rules.size() && !waits; ++r)
        waits = m_matcher->compiled(r).minimumAge().has_value();
    if (!waits)
        m_matcher.reset();
    // What was kept back for the old rules settles again and meets the new ones.
    const std::int64_t now = nowNs();
    for (int i = 0; i < int(m_folders.size()); ++i) {
        for (auto pending = m_folders[i].pending.begin(); pending != m_folders[i].pending.end(); ++pending) {
            if (pending->state == State::WaitingForAge)
                arm(i, pending.key(), *pending, now);
        }
    }
    scheduleTimer();
}

void FolderWatcher::lookAgain(const QList<QByteArray> &paths)
{
    const std::int64_t now = nowNs();
    for (const QByteArray &path : paths) {
        const QByteArray parent = parentOf(path);
        const QByteArray name = nameOf(path);
        for (int i = 0; i < int(m_folders.size()); ++i) {
            Folder &folder = m_folders[i];
            if (!folder.active || folder.path != parent || folder.pending.contains(name) || folder.ignored.contains(name))
                continue;
            struct stat st;
            if (::lstat(path.constData(), &st) != 0)
                break; // gone meanwhile
            folder.known.remove(name);
            Pending &pending = folder.pending[name];
            pending.seen = {std::uint64_t(st.st_ino), std::int64_t(st.st_size), mtimeNs(st),
                            std::uint32_t(st.st_mode & S_IFMT)};
            pending.closed = true; // it had settled; the writers check still has its say
            if (S_ISDIR(st.st_mode)) {
                bool partialInside = false;
                pending.treeSignature = treeSignature(path, &partialInside);
            }
            arm(i, name, pending, now);
            break;
        }
    }
    scheduleTimer();
}

void FolderWatcher::setIgnoredPaths(const QList<QByteArray> &paths)
{
    m_ignoredPaths.clear();
    for (const QByteArray &path : paths)
        m_ignoredPaths.append(absoluteClean(path));
    applyIgnoredPaths();
}

void FolderWatcher::applyIgnoredPaths()
{
    for (Folder &folder : m_folders) {
        folder.ignored.clear();
        for (const QByteArray &path : m_ignoredPaths + m_nestedPaths) {
            const QByteArray parent = parentOf(path);
            if (parent == folder.path || resolvedPath(parent) == folder.resolved) {
                folder.ignored.insert(nameOf(path));
                folder.pending.remove(nameOf(path));
            }
        }
    }
    scheduleTimer();
}

void FolderWatcher::start(const QList<QByteArray> &folders, bool takeExisting)
{
    stop();
    // Unexpanded, "~" is a home folder that could not be found: not a folder by that name here.
    for (const QByteArray &given : folders) {
        if (!expandHome(given))
            throw VarnoError(QCoreApplication::translate("Varno", "Unable to watch the folder \"%1\": %2")
                                 .arg(bytesToText(given), QCoreApplication::translate("Varno", "the home folder is not known")));
    }
    if (const int error = m_inotify.open(); error != 0)
        throw VarnoError(QCoreApplication::translate("Varno", "Unable to watch folders: %1").arg(systemErrorText(error)));

    QList<Folder> watched;
    QHash<int, int> folderOfWatch;
    for (const QByteArray &given : folders) {
        Folder folder;
        folder.path = absoluteClean(given);
        const int wd = m_inotify.addWatch(folder.path, watchMask);
        if (wd < 0) {
            const int error = -wd;
            m_inotify.close();
            const QString reason = error == ENOSPC ? QCoreApplication::translate("Varno", "the system's limit on watched folders is reached "
                                                                "(fs.inotify.max_user_watches)")
                                                   : systemErrorText(error);
            throw VarnoError(QCoreApplication::translate("Varno", "Unable to watch the folder \"%1\": %2").arg(bytesToText(folder.path), reason));
        }
        if (folderOfWatch.contains(wd))
            continue; // the same folder again, by another name
        folder.wd = wd;
        folder.active = true;
        folder.resolved = resolvedPath(folder.path);
        folderOfWatch.insert(wd, int(watched.size()));
        watched.append(folder);
    }

    m_folders = watched;
    m_folderOfWatch = folderOfWatch;

    // A watched folder inside another is not an item of it.
    for (const Folder &outer : m_folders) {
        for (const Folder &inner : m_folders) {
            const QByteArray top = topEntryBelow(outer.resolved, inner.resolved);
            if (!top.isEmpty())
                m_nestedPaths.append(joined(outer.path, top));
        }
    }
    applyIgnoredPaths();

    // The watches stand before the folders are read, so an item arriving meanwhile is not missed.
    const std::int64_t now = nowNs();
    for (int i = 0; i < int(m_folders.size()); ++i)
        scanFolder(i, takeExisting, now);
    scheduleTimer();
}

void FolderWatcher::stop()
{
    m_timer.stop();
    m_inotify.close();
    m_folders.clear();
    m_folderOfWatch.clear();
    m_due.clear();
    m_ageDue.clear();
    m_batch.clear();
    m_lost.clear();
    m_nestedPaths.clear();
}

QList<QByteArray> FolderWatcher::folders() const
{
    QList<QByteArray> paths;
    for (const Folder &folder : m_folders) {
        if (folder.active)
            paths.append(folder.path);
    }
    return paths;
}

qsizetype FolderWatcher::pendingCount() const
{
    qsizetype count = 0;
    for (const Folder &folder : m_folders)
        count += folder.pending.size();
    return count;
}

std::int64_t FolderWatcher::gatherGapNs() const
{
    // Items due this close together come from one stream of arrivals (a few reads of the event queue).
    return std::min<std::int64_t>(20'000'000, std::chrono::nanoseconds(m_settle).count() / 10);
}

std::int64_t FolderWatcher::gatherHoldNs() const
{
    return std::min<std::int64_t>(1'000'000'000, std::chrono::nanoseconds(m_settle).count() / 2);
}

void FolderWatcher::handleEvents(const QList<InotifyWatcher::Event> &events, bool overflowed)
{
    for (const InotifyWatcher::Event &event : events)
        handleEvent(event.wd, event.mask, event.name, event.readNs);
    if (overflowed) {
        // Events were lost: read every folder again, and look again at everything pending.
        const std::int64_t now = nowNs();
        for (int i = 0; i < int(m_folders.size()); ++i) {
            if (m_folders[i].active)
                scanFolder(i, true, now);
        }
    }
    scheduleTimer();

    const QList<QByteArray> lost = std::exchange(m_lost, {});
    QPointer<FolderWatcher> self(this);
    if (overflowed)
        Q_EMIT queueOverflowed();
    for (const QByteArray &folder : lost) {
        if (!self)
            return;
        Q_EMIT folderLost(folder);
    }
}

void FolderWatcher::handleEvent(int wd, std::uint32_t mask, const QByteArray &name, std::int64_t now)
{
    const auto found = m_folderOfWatch.constFind(wd);
    if (found == m_folderOfWatch.constEnd())
        return;
    const int index = found.value();
    Folder &folder = m_folders[index];
    if (!folder.active)
        return;
    if (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) {
        loseFolder(index);
        return;
    }
    if (name.isEmpty())
        return;
    if ((mask & IN_ATTRIB) && !(mask & (IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM))) {
        // Only an item waiting for its age cares: its time may have been set.
        const auto pending = folder.pending.find(name);
        if (pending != folder.pending.end() && pending->state == State::WaitingForAge)
            arm(index, name, *pending, now);
        return;
    }
    if (mask & (IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO))
        itemArrived(folder, index, name, mask, now);
    else if (mask & (IN_DELETE | IN_MOVED_FROM))
        itemLeft(folder, index, name, (mask & IN_MOVED_FROM) != 0, now);
}

void FolderWatcher::itemArrived(Folder &folder, int index, const QByteArray &name, std::uint32_t mask, std::int64_t now)
{
    if (folder.ignored.contains(name) || isPartialName(name))
        return; // a partial coming does not hold anything yet: its neighbour is checked when due
    struct stat st;
    if (::lstat(joined(folder.path, name).constData(), &st) != 0) {
        folder.pending.remove(name); // come and gone
        folder.known.remove(name);
        return;
    }
    folder.known.remove(name);
    Pending &pending = folder.pending[name];
    pending.seen = {std::uint64_t(st.st_ino), std::int64_t(st.st_size), mtimeNs(st),
                    std::uint32_t(st.st_mode & S_IFMT)};
    if (S_ISDIR(st.st_mode)) {
        bool partialInside = false;
        pending.treeSignature = treeSignature(joined(folder.path, name), &partialInside);
        pending.closed = true;
    } else if (!S_ISREG(st.st_mode)) {
        pending.closed = true; // a link or a special file is not written through
    } else if (mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) {
        pending.closed = true;
    } else if (mask & IN_CREATE) {
        pending.closed = false; // being written, or a hard link: the writers check tells which
    }
    arm(index, name, pending, now);
}

void FolderWatcher::itemLeft(Folder &folder, int index, const QByteArray &name, bool renamed, std::int64_t now)
{
    folder.pending.remove(name);
    if (const auto known = folder.known.constFind(name); known != folder.known.constEnd()) {
        // Handed over (or there at the start) and gone: should it come back as it left (an undo, or its
        // owner putting it back), it is not taken again.
        if (!folder.departed.contains(name)) {
            folder.departedOrder.push_back(name);
            if (folder.departedOrder.size() > maxDeparted) {
                folder.departed.remove(folder.departedOrder.front());
                folder.departedOrder.pop_front();
            }
        }
        folder.departed.insert(name, {*known, renamed});
        folder.known.erase(known);
    }
    if (!isPartialName(name))
        return;
    // A partial gone (finished, renamed onto its final name, or given up): what it held may settle now.
    const QByteArray base = baseOfPartial(name);
    const auto held = folder.pending.find(base);
    if (held != folder.pending.end() && held->state == State::HeldByPartial)
        arm(index, base, *held, now);
}

FolderWatcher::Identity FolderWatcher::knownAs(Identity identity)
{
    // A folder that stays is the same item whatever happens inside it (its size and time follow its
    // entries, which are not watched).
    if (identity.type == S_IFDIR)
        identity.size = identity.mtimeNs = 0;
    return identity;
}

void FolderWatcher::scanFolder(int index, bool takeAll, std::int64_t now)
{
    Folder &folder = m_folders[index];
    DIR *dir = ::opendir(folder.path.constData());
    if (!dir)
        return; // gone: the watch reports it
    QSet<QByteArray> present;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == ".." || folder.ignored.contains(name) || isPartialName(name))
            continue;
        present.insert(name);
        struct stat st;
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const Identity identity{std::uint64_t(st.st_ino), std::int64_t(st.st_size), mtimeNs(st),
                                std::uint32_t(st.st_mode & S_IFMT)};
        const auto pending = folder.pending.find(name);
        if (pending != folder.pending.end()) {
            // Look again, whatever it waited for. Its close may have been among the events lost; the
            // writers check still has its say.
            pending->closed = true;
            arm(index, name, *pending, now);
            continue;
        }
        const auto known = folder.known.constFind(name);
        if (known != folder.known.constEnd() && knownAs(*known) == knownAs(identity))
            continue;
        if (!takeAll) {
            folder.known.insert(name, identity);
            continue;
        }
        folder.known.remove(name);
        Pending &added = folder.pending[name];
        added.seen = identity;
        added.closed = true; // nothing tells otherwise; the writers check still has its say
        if (S_ISDIR(st.st_mode)) {
            bool partialInside = false;
            added.treeSignature = treeSignature(joined(folder.path, name), &partialInside);
        }
        arm(index, name, added, now);
    }
    ::closedir(dir);
    folder.pending.removeIf([&](const auto &item) { return !present.contains(item.key()); });
    folder.known.removeIf([&](const auto &item) { return !present.contains(item.key()); });
}

void FolderWatcher::arm(int index, const QByteArray &name, Pending &pending, std::int64_t now)
{
    pending.state = State::Settling;
    pending.generation = ++m_generation;
    m_due.push_back({now + std::chrono::duration_cast<std::chrono::nanoseconds>(m_settle).count(), index, name,
                     pending.generation});
}

void FolderWatcher::dropStaleDue()
{
    // An entry is stale when its item was re-armed, handed over or has gone.
    const auto live = [this](const Due &due, State state) {
        if (due.folder >= m_folders.size() || !m_folders[due.folder].active)
            return false;
        const auto pending = m_folders[due.folder].pending.constFind(due.name);
        return pending != m_folders[due.folder].pending.constEnd() && pending->generation == due.generation &&
               pending->state == state;
    };
    while (!m_due.empty() && !live(m_due.front(), State::Settling))
        m_due.pop_front();
    while (!m_ageDue.empty() && !live(m_ageDue.begin()->second, State::WaitingForAge))
        m_ageDue.erase(m_ageDue.begin());
}

void FolderWatcher::scheduleTimer()
{
    dropStaleDue();
    std::int64_t at = m_due.empty() ? INT64_MAX : m_due.front().deadlineNs;
    if (!m_batch.isEmpty())
        at = std::min(at, m_batchFirstNs + gatherHoldNs());
    if (at == INT64_MAX && m_ageDue.empty()) {
        m_timer.stop();
        return;
    }
    std::int64_t wait = at == INT64_MAX ? INT64_MAX : at - nowNs();
    if (!m_ageDue.empty())
        wait = std::min(wait, m_ageDue.begin()->first - wallNowNs());
    wait = std::min(wait, longestWaitNs);
    m_timer.start(std::chrono::milliseconds(wait <= 0 ? 0 : (wait + 999'999) / 1'000'000));
}

void FolderWatcher::handOverDue()
{
    const std::int64_t now = nowNs();
    QList<std::pair<QByteArray, bool>> leftItems;
    for (;;) {
        if (!m_due.empty() && m_due.front().deadlineNs <= now) {
            const Due due = std::move(m_due.front());
            m_due.pop_front();
            settleDue(due, now, &leftItems);
        } else if (!m_ageDue.empty() && m_ageDue.begin()->first <= wallNowNs()) {
            Due due = std::move(m_ageDue.begin()->second);
            m_ageDue.erase(m_ageDue.begin());
            due.deadlineNs = now; // as far as the batch's gathering goes, it settles now
            settleDue(due, now, &leftItems);
        } else {
            break;
        }
    }

    // A stream of arrivals settles as a stream: while the next item follows closely, wait for it too, so
    // that a burst becomes one batch; the first item waits at most the hold time for the others.
    dropStaleDue();
    if (!m_batch.isEmpty() && !m_due.empty()) {
        const std::int64_t next = m_due.front().deadlineNs;
        if (next - now <= gatherGapNs() && next <= m_batchFirstNs + gatherHoldNs()) {
            scheduleTimer();
            tellLeftAlone(leftItems);
            return;
        }
    }
    const QList<QByteArray> batch = takeBatch(nowNs());
    scheduleTimer();
    if (!tellLeftAlone(leftItems))
        return;
    if (!batch.isEmpty())
        Q_EMIT settled(batch); // last: the receiver may stop or delete the watcher
}

void FolderWatcher::settleDue(const Due &due, std::int64_t now, QList<std::pair<QByteArray, bool>> *leftItems)
{
    if (due.folder >= m_folders.size() || !m_folders[due.folder].active)
        return;
    Folder &folder = m_folders[due.folder];
    const auto found = folder.pending.find(due.name);
    if (found == folder.pending.end() || found->generation != due.generation ||
        (found->state != State::Settling && found->state != State::WaitingForAge))
        return;
    Pending &pending = *found;
    const QByteArray path = joined(folder.path, due.name);

    struct stat st;
    if (::lstat(path.constData(), &st) != 0) {
        folder.pending.erase(found); // removed before it settled
        return;
    }
    const Identity identity{std::uint64_t(st.st_ino), std::int64_t(st.st_size), mtimeNs(st),
                            std::uint32_t(st.st_mode & S_IFMT)};
    if (identity != pending.seen) { // changed without an event we watch: another settle time
        pending.seen = identity;
        if (S_ISDIR(st.st_mode)) {
            bool partialInside = false;
            pending.treeSignature = treeSignature(path, &partialInside);
        }
        arm(due.folder, due.name, pending, now);
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        // No event tells of the files below the top level: a file still open for writing holds the
        // folder, looked at again each settle time, and once nobody writes it gets one settle time more.
        bool partialInside = false;
        bool writing = false;
        const std::uint64_t signature = treeSignature(path, &partialInside, &writing);
        if (signature != pending.treeSignature || partialInside || writing || pending.heldOpen) {
            pending.treeSignature = signature;
            pending.heldOpen = writing;
            arm(due.folder, due.name, pending, now);
            return;
        }
    } else if (S_ISREG(st.st_mode)) {
        if (partialBeside(folder.path, due.name)) {
            pending.state = State::HeldByPartial; // until the partial goes
            return;
        }
        const Writers writers = writersOf(AT_FDCWD, path.constData());
        if (writers == Writers::Some || (writers == Writers::Unknown && !pending.closed)) {
            pending.state = State::WaitingForClose;
            pending.closed = false;
            return;
        }
    }
    if (const Back back = cameBack(folder, due.name, identity, st); back != Back::No) {
        folder.pending.erase(found);
        folder.known.insert(due.name, identity); // left alone until it changes
        leftItems->append({path, back == Back::ByUndo});
        return;
    }
    if (const std::optional<std::int64_t> dueNs = dueByAge(path)) {
        keepUntilOld(due.folder, due.name, pending, *dueNs);
        return;
    }
    const std::uint64_t signature = pending.treeSignature;
    folder.pending.erase(found);
    if (m_batch.isEmpty())
        m_batchFirstNs = due.deadlineNs;
    m_batch.append({due.folder, due.name, identity, signature});
}

std::optional<std::int64_t> FolderWatcher::dueByAge(const QByteArray &path)
{
    if (!m_matcher)
        return std::nullopt;
    const std::int64_t wallNow = wallNowNs();
    m_matcher->setNow(wallNow / 1'000'000'000);
    std::optional<qint64> dueAt;
    try {
        if (m_matcher->match(path, &dueAt) >= 0)
            return std::nullopt;
    } catch (const VarnoError &) {
        return std::nullopt; // a rule's fault: the run tells it for the item
    }
    if (!dueAt || *dueAt > INT64_MAX / 1'000'000'000 || *dueAt * 1'000'000'000 <= wallNow)
        return std::nullopt;
    return *dueAt * 1'000'000'000;
}

void FolderWatcher::keepUntilOld(int index, const QByteArray &name, Pending &pending, std::int64_t dueNs)
{
    pending.state = State::WaitingForAge;
    pending.generation = ++m_generation;
    m_ageDue.emplace(dueNs, Due{dueNs, index, name, pending.generation});
}

bool FolderWatcher::tellLeftAlone(const QList<std::pair<QByteArray, bool>> &items)
{
    QPointer<FolderWatcher> self(this);
    for (const auto &[path, byUndo] : items) {
        Q_EMIT leftAlone(path, byUndo);
        if (!self || !isWatching())
            return false;
    }
    return true;
}

QList<QByteArray> FolderWatcher::takeBatch(std::int64_t now)
{
    // Looked at once more right before they go, as an item may have waited for the rest of its batch:
    // what someone opened for writing meanwhile goes back to waiting.
    QList<QByteArray> paths;
    for (const Settled &item : std::exchange(m_batch, {})) {
        if (item.folder >= m_folders.size() || !m_folders[item.folder].active)
            continue;
        Folder &folder = m_folders[item.folder];
        if (folder.pending.contains(item.name))
            continue; // arrived again meanwhile: it settles anew
        const QByteArray path = joined(folder.path, item.name);
        bool back = false;
        Pending again;
        again.seen = item.identity;
        again.treeSignature = item.treeSignature;
        if (item.identity.type == S_IFDIR) {
            bool partialInside = false;
            bool writing = false;
            const std::uint64_t signature = treeSignature(path, &partialInside, &writing);
            back = writing || partialInside || signature != item.treeSignature;
            again.treeSignature = signature;
            again.heldOpen = writing;
        } else if (item.identity.type == S_IFREG && writersOf(AT_FDCWD, path.constData()) == Writers::Some) {
            back = true;
            again.state = State::WaitingForClose; // its close is an event
        }
        if (back) {
            Pending &pending = folder.pending[item.name] = again;
            if (pending.state == State::Settling)
                arm(item.folder, item.name, pending, now);
            continue;
        }
        folder.known.insert(item.name, item.identity);
        paths.append(path);
    }
    return paths;
}

FolderWatcher::Back FolderWatcher::cameBack(Folder &folder, const QByteArray &name, const Identity &now,
                                            const struct stat &st)
{
    // Size and time alone tell nothing: a download keeping its server's time, or `cp -p`, gives a new
    // file the very size and time of one that left. Only an undo's mark names the object it put back.
    std::optional<Departed> left;
    if (const auto found = folder.departed.constFind(name); found != folder.departed.constEnd()) {
        left = *found;
        folder.departed.erase(found); // whatever it is, it arrived: the next one of this name is new
    }
    if (m_restored.contains(st))
        return Back::ByUndo;
    // Away by rename and back by rename (its owner's `mv` back): the same inode, unchanged.
    if (left && left->renamed && left->identity.type == now.type && left->identity.inode == now.inode &&
        (now.type == S_IFDIR || (left->identity.size == now.size && left->identity.mtimeNs == now.mtimeNs)))
        return Back::AsItLeft;
    return Back::No;
}

void FolderWatcher::loseFolder(int index)
{
    Folder &folder = m_folders[index];
    if (!folder.active)
        return;
    folder.active = false;
    folder.pending.clear();
    folder.known.clear();
    folder.departed.clear();
    folder.departedOrder.clear();
    m_inotify.removeWatch(folder.wd); // after a move the watch would follow the folder elsewhere
    m_folderOfWatch.remove(folder.wd);
    m_lost.append(folder.path);
}
