#include "core/watch/watch.h"

#include "core/decimal.h"
#include "core/errors.h"
#include "core/store/inifile.h"
#include "core/rules/mask.h"
#include "core/run/moverun.h"
#include "core/posixio.h"
#include "core/textbytes.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Arrivals, departures (a pending item removed, a partial beside one gone) and the folder itself.
constexpr std::uint32_t watchMask =
    IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

QString translated(const char *text)
{
    return QCoreApplication::translate("Varno", text);
}

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The suffixes of partial downloads, as the programs that make them spell them.
constexpr std::array<QByteArrayView, 5> partialSuffixes = {".part", ".crdownload", ".download", ".tmp", ".!qB"};
constexpr QByteArrayView lockPrefix = ".~lock.";

// The name a partial file stands beside ("a.pdf" for "a.pdf.part" or ".~lock.a.pdf#"), or empty.
QByteArray baseOfPartial(QByteArrayView name)
{
    if (name.size() > lockPrefix.size() + 1 && name.startsWith(lockPrefix) && name.endsWith('#'))
        return name.sliced(lockPrefix.size(), name.size() - lockPrefix.size() - 1).toByteArray();
    for (QByteArrayView suffix : partialSuffixes) {
        if (name.size() > suffix.size() &&
            name.sliced(name.size() - suffix.size()).compare(suffix, Qt::CaseInsensitive) == 0)
            return name.first(name.size() - suffix.size()).toByteArray();
    }
    return {};
}

bool exists(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

bool partialBeside(const QByteArray &folder, const QByteArray &name)
{
    const QByteArray base = joined(folder, name);
    for (QByteArrayView suffix : partialSuffixes) {
        if (exists(base + suffix))
            return true;
    }
    return exists(joined(folder, lockPrefix.toByteArray() + name + '#'));
}

std::uint64_t mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

std::uint64_t hashBytes(QByteArrayView bytes, std::uint64_t seed)
{
    std::uint64_t h = 0xCBF29CE484222325ULL ^ seed;
    for (char c : bytes)
        h = (h ^ std::uint8_t(c)) * 0x100000001B3ULL;
    return h;
}

std::int64_t mtimeNs(const struct stat &st)
{
    return std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// A summary of a folder's whole tree (names, kinds, sizes, times, inodes, without following links) that
// changes when anything in it does; *partialInside when a partial-named entry is anywhere in it. With
// `writing`, *writing tells whether any process has a file of the tree open for writing: a writer that
// pauses between its pieces changes nothing in the tree for a while.
std::uint64_t treeSignature(const QByteArray &root, bool *partialInside, bool *writing = nullptr)
{
    *partialInside = false;
    if (writing)
        *writing = false;
    std::uint64_t sum = 0;
    std::uint64_t count = 0;
    QList<QByteArray> folders{QByteArray()};
    while (!folders.isEmpty()) {
        const QByteArray relative = folders.takeLast();
        const QByteArray path = relative.isEmpty() ? root : root + '/' + relative;
        DIR *dir = ::opendir(path.constData());
        if (!dir) {
            sum += mix(hashBytes(relative, 1)); // unreadable: still part of the picture
            continue;
        }
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArrayView name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            if (isPartialName(name))
                *partialInside = true;
            const QByteArray entryRelative = relative.isEmpty() ? name.toByteArray() : relative + '/' + name;
            struct stat st;
            if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // gone meanwhile; the next look will differ if it mattered
            std::uint64_t h = hashBytes(entryRelative, 0);
            h = mix(h ^ std::uint64_t(st.st_ino));
            h = mix(h ^ std::uint64_t(st.st_size));
            h = mix(h ^ std::uint64_t(mtimeNs(st)));
            h = mix(h ^ std::uint64_t(st.st_mode));
            sum += h;
            ++count;
            if (S_ISDIR(st.st_mode))
                folders.append(entryRelative);
            else if (writing && !*writing && S_ISREG(st.st_mode))
                *writing = writersOf(::dirfd(dir), entry->d_name) == Writers::Some;
        }
        ::closedir(dir);
    }
    return mix(sum ^ mix(count));
}

// The path made absolute (against the current folder) with ".", ".." and repeated slashes taken out, by
// its text: links are not looked at.
QByteArray absoluteClean(const QByteArray &path)
{
    QByteArray full = path;
    if (!full.startsWith('/')) {
        char buffer[PATH_MAX];
        full = (::getcwd(buffer, sizeof buffer) ? QByteArray(buffer) : QByteArray("/")) + '/' + path;
    }
    QList<QByteArray> parts;
    for (const QByteArray &part : full.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    return '/' + parts.join('/');
}

// The clean absolute path with its links resolved, as far as it exists (a rule's folder may not yet).
QByteArray resolvedPath(const QByteArray &path)
{
    QByteArray existing = absoluteClean(path);
    QByteArray rest;
    for (;;) {
        if (char *real = ::realpath(existing.constData(), nullptr)) {
            QByteArray result(real);
            std::free(real);
            return rest.isEmpty() ? result : absoluteClean(result + '/' + rest);
        }
        if (existing == "/")
            return absoluteClean(path);
        const qsizetype slash = existing.lastIndexOf('/');
        rest = rest.isEmpty() ? existing.mid(slash + 1) : existing.mid(slash + 1) + '/' + rest;
        existing = slash == 0 ? QByteArray("/") : existing.left(slash);
    }
}

// The first name below `folder` on the way to `path` (both resolved), or empty when path is not below it.
QByteArray topEntryBelow(const QByteArray &folder, const QByteArray &path)
{
    const QByteArray prefix = folder.endsWith('/') ? folder : folder + '/';
    if (!path.startsWith(prefix) || path.size() == prefix.size())
        return {};
    const QByteArray below = path.mid(prefix.size());
    const qsizetype slash = below.indexOf('/');
    return slash < 0 ? below : below.left(slash);
}

// A folder as the loop check compares it: by device and inode where it exists, so that a folder reached
// through a bind mount is the same folder; by its resolved path where it does not (yet).
struct FolderKey
{
    QByteArray resolved;
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FolderKey &other) const
    {
        if (exists && other.exists)
            return device == other.device && inode == other.inode;
        return exists == other.exists && resolved == other.resolved;
    }
};

FolderKey folderKey(const QByteArray &path)
{
    FolderKey key;
    key.resolved = resolvedPath(path);
    struct stat st;
    if (::stat(key.resolved.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        key.exists = true;
        key.device = st.st_dev;
        key.inode = st.st_ino;
    }
    return key;
}

} // namespace

// --- settings, names, loops -----------------------------------------------------------------------

std::optional<std::chrono::milliseconds> parseSettleTime(QStringView text)
{
    text = text.trimmed();
    // Digits with at most one point among or after them, and at least one digit: nothing that
    // toDouble() would read besides (signs, exponents, "inf", "nan", hexadecimal).
    qsizetype digits = 0;
    qsizetype points = 0;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            ++digits;
        else if (c == QLatin1Char('.'))
            ++points;
        else
            return std::nullopt;
    }
    if (digits == 0 || points > 1)
        return std::nullopt;
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    if (!ok || !(seconds >= 0) || seconds > 86400)
        return std::nullopt;
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

WatchSettings readWatchSettings(const IniFile &ini)
{
    WatchSettings settings;
    for (int n = 1;; ++n) {
        const QByteArray key = "Folder" + QByteArray::number(n);
        const QString folder = ini.readString("Watch", key, QString());
        if (folder.isEmpty())
            break;
        settings.folders.append(destinationFolder(folder)); // "~" as a rule's folder has it
    }
    const QString settle = ini.readString("Watch", "Settle", QString());
    if (!settle.isEmpty()) {
        if (const std::optional<std::chrono::milliseconds> time = parseSettleTime(settle))
            settings.settleTime = *time;
        else
            settings.settleProblem =
                QCoreApplication::translate("Varno", "The setting Settle=%1 in the [Watch] section is not a number "
                                                     "of seconds from 0 to 86400; the watch waits %2 seconds instead.")
                    .arg(settle, QString::number(double(defaultSettleTime.count()) / 1000));
    }
    settings.existing = ini.readBool("Watch", "Existing", false);
    settings.moveAutomatically = ini.readBool("Watch", "Auto", false);
    return settings;
}

QStringList watchFolderEntries(const IniFile &ini)
{
    QStringList folders;
    for (int n = 1;; ++n) {
        const QString folder = ini.readString("Watch", QByteArray("Folder" + QByteArray::number(n)), QString());
        if (folder.isEmpty())
            return folders;
        folders.append(folder);
    }
}

void writeWatchList(IniFile &ini, const QStringList &folders, bool moveAutomatically)
{
    for (qsizetype i = 0; i < folders.size(); ++i)
        ini.writeString("Watch", QByteArray("Folder" + QByteArray::number(i + 1)), folders[i]);
    bool autoWritten = false;
    for (const QByteArray &key : ini.keys("Watch")) {
        constexpr QByteArrayView prefix("folder");
        const QByteArrayView name(key);
        if (name.compare("auto", Qt::CaseInsensitive) == 0)
            autoWritten = true;
        if (name.size() <= prefix.size() || name.first(prefix.size()).compare(prefix, Qt::CaseInsensitive) != 0)
            continue;
        const QByteArrayView digits = name.sliced(prefix.size());
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        // A number too long to read lies past the end too.
        const std::optional<quint64> number = parseDecimal<quint64>(digits);
        if (!number || *number > quint64(folders.size()))
            ini.removeKey("Watch", key);
    }
    if (moveAutomatically || autoWritten)
        ini.writeBool("Watch", "Auto", moveAutomatically);
}

bool isPartialName(QByteArrayView name)
{
    if (name.startsWith(lockPrefix) && name.endsWith('#'))
        return true;
    return std::any_of(partialSuffixes.begin(), partialSuffixes.end(), [&](QByteArrayView suffix) {
        return name.size() >= suffix.size() &&
               name.sliced(name.size() - suffix.size()).compare(suffix, Qt::CaseInsensitive) == 0;
    });
}

QString watchLoopProblem(const QList<QByteArray> &watched, const QList<Rules> &rules)
{
    // The watched folders as masks see them (the paths handed over) and as the file system does.
    QList<QByteArray> shown;
    QList<FolderKey> real;
    for (const QByteArray &folder : watched) {
        const FolderKey key = folderKey(folder);
        if (!real.contains(key)) {
            shown.append(absoluteClean(folder));
            real.append(key);
        }
    }
    // edges[i]: (folder j, rule index) for every rule that takes items of folder i into folder j.
    QList<QList<std::pair<int, int>>> edges(shown.size());
    for (qsizetype r = 0; r < rules.size(); ++r) {
        if (rules[r].MoveTo.isEmpty())
            continue;
        const int target = int(real.indexOf(folderKey(destinationFolder(rules[r].MoveTo))));
        if (target < 0)
            continue;
        const CompiledMask mask(textToBytes(rules[r].Mask), false);
        for (qsizetype i = 0; i < shown.size(); ++i) {
            if (mask.matchesSomeEntryOf(shown[i]))
                edges[i].append({target, int(r)});
        }
    }

    // A depth-first walk; a folder met again on the current path closes a loop.
    enum Mark { Unseen, OnPath, Done };
    QList<Mark> marks(shown.size(), Unseen);
    QList<std::pair<int, int>> path; // (folder, rule that led there; -1 for the first)
    QString problem;
    std::function<bool(int)> visit = [&](int i) {
        marks[i] = OnPath;
        for (const auto &[j, r] : edges[i]) {
            if (marks[j] == OnPath) {
                const Rules &rule = rules[r];
                if (j == i) {
                    problem = translated("Rule %1 moves files from the watched folder \"%2\" back into it. Change "
                                         "the rule or watch another folder.")
                                  .arg(rule.Number, bytesToText(shown[i]));
                } else {
                    qsizetype start = 0;
                    while (path[start].first != j)
                        ++start;
                    QString round = QLatin1Char('"') + bytesToText(shown[j]) + QLatin1Char('"');
                    for (qsizetype k = start + 1; k < path.size(); ++k)
                        round += translated(" -> (rule %1) -> \"%2\"")
                                     .arg(rules[path[k].second].Number, bytesToText(shown[path[k].first]));
                    round += translated(" -> (rule %1) -> \"%2\"").arg(rule.Number, bytesToText(shown[j]));
                    problem = translated("Files would go round between watched folders: %1. Change the rules or "
                                         "watch other folders.")
                                  .arg(round);
                }
                return true;
            }
            if (marks[j] == Unseen) {
                path.append({j, r});
                if (visit(j))
                    return true;
                path.removeLast();
            }
        }
        marks[i] = Done;
        return false;
    };
    for (int i = 0; i < int(shown.size()); ++i) {
        if (marks[i] == Unseen) {
            path = {{i, -1}};
            if (visit(i))
                return problem;
        }
    }
    return {};
}

QList<QByteArray> ruleFolderEntries(const QList<QByteArray> &watched, const QList<Rules> &rules)
{
    QList<QByteArray> inside; // resolved paths that may stand below a watched folder
    for (const Rules &rule : rules) {
        if (!rule.MoveTo.isEmpty())
            inside.append(resolvedPath(destinationFolder(rule.MoveTo)));
    }
    for (const QByteArray &folder : watched)
        inside.append(resolvedPath(folder));

    QList<QByteArray> entries;
    for (const QByteArray &folder : watched) {
        const QByteArray real = resolvedPath(folder);
        for (const QByteArray &path : inside) {
            const QByteArray top = topEntryBelow(real, path);
            const QByteArray entry = top.isEmpty() ? QByteArray() : joined(absoluteClean(folder), top);
            if (!entry.isEmpty() && !entries.contains(entry))
                entries.append(entry);
        }
    }
    return entries;
}

// --- the watcher ----------------------------------------------------------------------------------

FolderWatcher::FolderWatcher(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer); // a coarse timer may fire 5 % of the settle time late
    connect(&m_timer, &QTimer::timeout, this, &FolderWatcher::handOverDue);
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
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        throw VarnoError(translated("Unable to watch folders: %1").arg(systemError(errno)));

    QList<Folder> watched;
    QHash<int, int> folderOfWatch;
    for (const QByteArray &given : folders) {
        Folder folder;
        folder.path = absoluteClean(given);
        const int wd = ::inotify_add_watch(fd, folder.path.constData(), watchMask);
        if (wd < 0) {
            const int error = errno;
            ::close(fd);
            const QString reason = error == ENOSPC ? translated("the system's limit on watched folders is reached "
                                                                "(fs.inotify.max_user_watches)")
                                                   : systemError(error);
            throw VarnoError(translated("Unable to watch the folder \"%1\": %2").arg(bytesToText(folder.path), reason));
        }
        if (folderOfWatch.contains(wd))
            continue; // the same folder again, by another name
        folder.wd = wd;
        folder.active = true;
        folder.resolved = resolvedPath(folder.path);
        folderOfWatch.insert(wd, int(watched.size()));
        watched.append(folder);
    }

    m_fd = fd;
    m_folders = watched;
    m_folderOfWatch = folderOfWatch;
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &FolderWatcher::readEvents);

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
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_folders.clear();
    m_folderOfWatch.clear();
    m_due.clear();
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

void FolderWatcher::readEvents()
{
    // Large enough for a few thousand events per read; the events are aligned for their header.
    alignas(inotify_event) static thread_local char buffer[64 * 1024];
    bool overflowed = false;
    std::int64_t now = 0;
    // Take at most this many reads in one go, so that a flood cannot keep the event loop from the rest.
    for (int reads = 0; reads < 64 && m_fd >= 0; ++reads) {
        now = nowNs(); // no later than any event this read returns
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                overflowed = true;
                continue;
            }
            const QByteArray name = event->len ? QByteArray(event->name) : QByteArray(); // NUL padded
            handleEvent(event->wd, event->mask, name, now);
        }
    }
    if (overflowed) {
        // Events were lost: read every folder again, and look again at everything pending.
        now = nowNs();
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
    while (!m_due.empty()) {
        const Due &due = m_due.front();
        if (due.folder < m_folders.size() && m_folders[due.folder].active) {
            const auto pending = m_folders[due.folder].pending.constFind(due.name);
            if (pending != m_folders[due.folder].pending.constEnd() && pending->generation == due.generation &&
                pending->state == State::Settling)
                return;
        }
        m_due.pop_front();
    }
}

void FolderWatcher::scheduleTimer()
{
    dropStaleDue();
    std::int64_t at = m_due.empty() ? INT64_MAX : m_due.front().deadlineNs;
    if (!m_batch.isEmpty())
        at = std::min(at, m_batchFirstNs + gatherHoldNs());
    if (at == INT64_MAX) {
        m_timer.stop();
        return;
    }
    const std::int64_t wait = at - nowNs();
    m_timer.start(std::chrono::milliseconds(wait <= 0 ? 0 : (wait + 999'999) / 1'000'000));
}

void FolderWatcher::handOverDue()
{
    const std::int64_t now = nowNs();
    QList<std::pair<QByteArray, bool>> leftItems;
    while (!m_due.empty() && m_due.front().deadlineNs <= now) {
        const Due due = std::move(m_due.front());
        m_due.pop_front();
        if (due.folder >= m_folders.size() || !m_folders[due.folder].active)
            continue;
        Folder &folder = m_folders[due.folder];
        const auto found = folder.pending.find(due.name);
        if (found == folder.pending.end() || found->generation != due.generation || found->state != State::Settling)
            continue;
        Pending &pending = *found;
        const QByteArray path = joined(folder.path, due.name);

        struct stat st;
        if (::lstat(path.constData(), &st) != 0) {
            folder.pending.erase(found); // removed before it settled
            continue;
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
            continue;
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
                continue;
            }
        } else if (S_ISREG(st.st_mode)) {
            if (partialBeside(folder.path, due.name)) {
                pending.state = State::HeldByPartial; // until the partial goes
                continue;
            }
            const Writers writers = writersOf(AT_FDCWD, path.constData());
            if (writers == Writers::Some || (writers == Writers::Unknown && !pending.closed)) {
                pending.state = State::WaitingForClose;
                pending.closed = false;
                continue;
            }
        }
        const std::uint64_t signature = pending.treeSignature;
        folder.pending.erase(found);
        if (const Back back = cameBack(folder, due.name, identity, st); back != Back::No) {
            folder.known.insert(due.name, identity); // left alone until it changes
            leftItems.append({path, back == Back::ByUndo});
            continue;
        }
        if (m_batch.isEmpty())
            m_batchFirstNs = due.deadlineNs;
        m_batch.append({due.folder, due.name, identity, signature});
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
    if (m_fd >= 0)
        ::inotify_rm_watch(m_fd, folder.wd); // after a move the watch would follow the folder elsewhere
    m_folderOfWatch.remove(folder.wd);
    m_lost.append(folder.path);
}
