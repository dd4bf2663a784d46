#include "core/run/folderlistings.h"

#include "core/rules/mask.h"

#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <string>
#include <string_view>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t watchMask = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_ONLYDIR;

// Entries by name: open addressing over entry numbers, the names themselves read through `nameOf`.
// Flat, so that a hundred thousand names cost two vectors rather than a node each.
class NameIndex
{
public:
    static constexpr uint32_t none = UINT32_MAX;

    void clear(size_t expected)
    {
        size_t size = 16;
        while (size < expected * 2)
            size *= 2;
        m_slots.assign(size, empty);
        m_hashes.assign(size, 0);
        m_live = m_used = 0;
    }
    size_t size() const { return m_live; }

    template <typename NameOf> uint32_t find(std::string_view name, const NameOf &nameOf) const
    {
        const size_t slot = slotOf(name, hash(name), nameOf);
        return m_slots[slot] < tombstone ? m_slots[slot] : none;
    }
    // Adds an entry whose name is not in the index.
    void insert(std::string_view name, uint32_t entry)
    {
        if ((m_used + 1) * 10 > m_slots.size() * 7)
            grow();
        const uint32_t h = hash(name);
        size_t slot = h & (m_slots.size() - 1);
        while (m_slots[slot] < tombstone)
            slot = (slot + 1) & (m_slots.size() - 1);
        if (m_slots[slot] == empty)
            ++m_used;
        m_slots[slot] = entry;
        m_hashes[slot] = h;
        ++m_live;
    }
    template <typename NameOf> void erase(std::string_view name, const NameOf &nameOf)
    {
        const size_t slot = slotOf(name, hash(name), nameOf);
        if (m_slots[slot] < tombstone) {
            m_slots[slot] = tombstone;
            --m_live;
        }
    }

private:
    static constexpr uint32_t empty = UINT32_MAX;
    static constexpr uint32_t tombstone = UINT32_MAX - 1;
    static uint32_t hash(std::string_view name) { return uint32_t(std::hash<std::string_view>()(name)); }

    // The slot holding the name, or the empty slot that ends its probe.
    template <typename NameOf> size_t slotOf(std::string_view name, uint32_t h, const NameOf &nameOf) const
    {
        if (m_slots.empty())
            return 0;
        size_t slot = h & (m_slots.size() - 1);
        for (; m_slots[slot] != empty; slot = (slot + 1) & (m_slots.size() - 1)) {
            if (m_slots[slot] != tombstone && m_hashes[slot] == h && nameOf(m_slots[slot]) == name)
                return slot;
        }
        return slot;
    }
    void grow()
    {
        std::vector<uint32_t> slots = std::move(m_slots);
        std::vector<uint32_t> hashes = std::move(m_hashes);
        clear(std::max<size_t>(m_live * 2, 8));
        for (size_t i = 0; i < slots.size(); ++i) {
            if (slots[i] < tombstone) {
                size_t slot = hashes[i] & (m_slots.size() - 1);
                while (m_slots[slot] != empty)
                    slot = (slot + 1) & (m_slots.size() - 1);
                m_slots[slot] = slots[i];
                m_hashes[slot] = hashes[i];
                ++m_used;
                ++m_live;
            }
        }
    }

    std::vector<uint32_t> m_slots = std::vector<uint32_t>(16, empty);
    std::vector<uint32_t> m_hashes = std::vector<uint32_t>(16, 0);
    size_t m_live = 0; // entries
    size_t m_used = 0; // entries and tombstones
};

} // namespace

struct FolderListings::Kept
{
    QByteArray path;
    QByteArray prefix; // the path and a slash, which the masks see before each name
    int watch = -1;    // no descriptor is held open: a kept folder never keeps its file system mounted
    dev_t device = 0;
    ino_t inode = 0;
    bool exact = false; // the entries are the folder's
    bool dead = false;  // the watch is gone (the folder removed, its file system unmounted)
    std::future<bool> reading; // the reading ahead, while it runs on its worker
    std::atomic<bool> stop{false}; // the reading ahead is no longer wanted
    int lookFd = -1;               // the folder, while a batch of changes is taken in

    struct Entry
    {
        const char *name;
        uint32_t length;
        bool gone = false;
        bool arrived = false; // came in (or again) after the reading: its place in the reading's order is not known
        bool recheck = false; // a link or of unknown type: whether it names a folder is asked each time
    };
    struct Mask
    {
        CompiledMask compiled;
        std::vector<uint32_t> entries; // those it matches, in order
    };
    std::set<QByteArray> asked; // the masks asked for, as given
    std::map<QByteArray, Mask> masks;
    std::vector<Entry> entries;
    std::vector<std::unique_ptr<char[]>> chunks; // the names, where they never move
    size_t chunkUsed = 0;
    NameIndex index; // the entries not gone, by name
    std::string_view nameOf(uint32_t entry) const { return {entries[entry].name, entries[entry].length}; }
    auto names() const
    {
        return [this](uint32_t entry) { return nameOf(entry); };
    }
    size_t goneCount = 0;
    std::vector<std::pair<uint32_t, std::string>> backlog; // changes queued while the reading ran

    static constexpr size_t chunkSize = 64 * 1024;

    uint32_t append(const char *name, size_t length, bool arrived, bool recheck)
    {
        if (chunks.empty() || chunkUsed + length > chunkSize) {
            chunks.push_back(std::make_unique<char[]>(std::max(chunkSize, length)));
            chunkUsed = 0;
        }
        char *at = chunks.back().get() + chunkUsed;
        std::memcpy(at, name, length);
        chunkUsed += length;
        entries.push_back({at, uint32_t(length), false, arrived, recheck});
        return uint32_t(entries.size() - 1);
    }

    void match(uint32_t entry, QByteArray &path)
    {
        const Entry &e = entries[entry];
        path.resize(prefix.size());
        path.append(e.name, qsizetype(e.length));
        for (auto &[text, mask] : masks) {
            if (mask.compiled.matches(path))
                mask.entries.push_back(entry);
        }
    }

    // The folder opened by its path, if it is still this folder and may be read (else -1).
    int open() const
    {
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat now;
        if (fd >= 0 && (::fstat(fd, &now) != 0 || now.st_dev != device || now.st_ino != inode)) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // Reads the folder afresh and matches every name; runs on a worker for the reading ahead. False if
    // it cannot be read.
    bool read()
    {
        entries.clear();
        chunks.clear();
        goneCount = 0;
        for (auto &[text, mask] : masks)
            mask.entries.clear();
        const int listFd = open();
        DIR *listing = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
        if (!listing) {
            if (listFd >= 0)
                ::close(listFd);
            index.clear(0);
            return false;
        }
        errno = 0;
        while (const dirent *entry = ::readdir(listing)) {
            if (stop.load(std::memory_order_relaxed)) {
                ::closedir(listing);
                return false;
            }
            const char *name = entry->d_name;
            if ((name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) || entry->d_type == DT_DIR)
                continue;
            append(name, std::strlen(name), false, entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN);
            errno = 0;
        }
        const bool complete = errno == 0;
        ::closedir(listing);
        index.clear(entries.size() + entries.size() / 4);
        QByteArray path = prefix;
        for (uint32_t i = 0; i < entries.size(); ++i) {
            // A folder changed while it is read may give a name twice: it is kept once.
            if (index.find(nameOf(i), names()) != NameIndex::none) {
                entries[i].gone = true;
                ++goneCount;
                continue;
            }
            index.insert(nameOf(i), i);
            match(i, path);
        }
        return complete;
    }

    // Something happened to this name: the event says where to look, the folder says what is there
    // now. (Whatever the kind of change: a swap of two names, RENAME_EXCHANGE, comes as a move away and a
    // move in for each of them.) A name met again keeps its entry but loses its place in the order, as
    // some file systems give a name that was replaced or made anew another place in the reading.
    void look(std::string_view name)
    {
        // In the folder itself, not where its path leads now: it may have been moved away (or its
        // parent), and another may stand there. If it cannot be looked at, it is read again when next
        // needed.
        if (lookFd < 0 && (lookFd = open()) < 0) {
            exact = false;
            return;
        }
        struct stat st;
        const bool exists = ::fstatat(lookFd, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (!exists && errno != ENOENT) {
            exact = false;
            return;
        }
        const bool present = exists && !S_ISDIR(st.st_mode);
        const uint32_t known = index.find(name, names());
        if (present && known != NameIndex::none) {
            entries[known].arrived = true;
            entries[known].recheck = S_ISLNK(st.st_mode);
        } else if (present) {
            const uint32_t entry = append(name.data(), name.size(), true, S_ISLNK(st.st_mode));
            index.insert(nameOf(entry), entry);
            QByteArray path = prefix;
            match(entry, path);
        } else if (known != NameIndex::none) {
            entries[known].gone = true;
            index.erase(name, names());
            ++goneCount;
            // A folder with much coming and going is read again rather than kept growing.
            if (goneCount > 1024 && goneCount > 2 * index.size())
                exact = false;
        }
    }

    void change(uint32_t mask, std::string_view name)
    {
        if (mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_UNMOUNT)) {
            exact = false;
        } else if (mask & IN_IGNORED) {
            exact = false;
            dead = true;
        } else if (exact && !name.empty()) {
            look(name); // else read again before it is next used: nothing to follow
        }
    }

    // Waits for the reading ahead, if one runs, and takes in what was queued meanwhile.
    void settle()
    {
        if (reading.valid())
            exact = reading.get();
        for (const auto &[mask, name] : backlog)
            change(mask, name);
        backlog.clear();
    }
    // Closes the folder opened to look at names (held while a batch of changes is taken in).
    void endLooks()
    {
        if (lookFd >= 0)
            ::close(lookFd);
        lookFd = -1;
    }
    bool pending() const
    {
        return reading.valid() && reading.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    }
};

bool FolderListings::followable(int folderFd)
{
    // File systems whose every change goes through this machine's kernel, where inotify sees it (not a
    // network or FUSE one, whose server changes it unseen), and that compare names byte for byte.
    struct statfs fs;
    if (::fstatfs(folderFd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC: // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
        break;
    default:
        return false;
    }
    // A folder whose names are compared without regard to case (ext4, f2fs, tmpfs) hands over events
    // in the spelling of the caller, not of the folder.
    int flags = 0;
    return ::ioctl(folderFd, FS_IOC_GETFLAGS, &flags) != 0 || !(flags & FS_CASEFOLD_FL);
}

bool FolderListings::followable(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool can = followable(fd);
    ::close(fd);
    return can;
}

FolderListings::FolderListings()
    : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{}

FolderListings::~FolderListings()
{
    for (auto &[watch, kept] : m_byWatch)
        forget(*kept);
    if (m_fd >= 0)
        ::close(m_fd);
}

int FolderListings::eventFd() const
{
    return m_fd;
}

void FolderListings::forget(Kept &kept)
{
    kept.stop = true; // a reading still under way ends at its next name
    if (kept.reading.valid())
        kept.reading.wait();
    kept.endLooks();
    if (!kept.dead && kept.watch >= 0)
        ::inotify_rm_watch(m_fd, kept.watch);
    kept.dead = true;
}

void FolderListings::keep(const std::map<QByteArray, std::set<QByteArray>> &folders)
{
    if (m_fd < 0)
        return;
    follow();
    for (auto it = m_byPath.begin(); it != m_byPath.end();) {
        // Let go, gone, asked for other masks, or no longer this folder that can be read (another one at
        // the path is kept anew).
        const auto wanted = folders.find(it->first);
        const int fd = wanted == folders.end() || wanted->second != it->second->asked || it->second->dead
                           ? -1
                           : it->second->open();
        if (fd < 0) {
            it = m_byPath.erase(it);
        } else {
            ::close(fd);
            ++it;
        }
    }
    for (auto it = m_byWatch.begin(); it != m_byWatch.end();) {
        if (it->second.use_count() == 1) {
            forget(*it->second);
            it = m_byWatch.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto &[folder, masks] : folders) {
        if (m_byPath.count(folder) || !folder.startsWith('/') || folder.contains('\0'))
            continue;
        auto kept = std::make_shared<Kept>();
        kept->asked = masks;
        for (const QByteArray &mask : masks) {
            CompiledMask compiled(mask, false);
            if (compiled.isValid())
                kept->masks.emplace(mask, Kept::Mask{std::move(compiled), {}});
        }
        if (kept->masks.empty())
            continue;
        const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0)
            continue;
        // The watch goes on the folder just opened, whatever its path names by now.
        int watch = followable(dirFd)
                        ? ::inotify_add_watch(m_fd, ("/proc/self/fd/" + std::to_string(dirFd)).c_str(), watchMask)
                        : -1;
        struct stat opened;
        if (watch >= 0 && ::fstat(dirFd, &opened) != 0)
            watch = -1;
        ::close(dirFd);
        // One watch per folder: a folder kept already by another path is left to that path.
        if (watch < 0 || m_byWatch.count(watch))
            continue;
        kept->path = folder;
        kept->prefix = folder.endsWith('/') ? folder : folder + '/';
        kept->watch = watch;
        kept->device = opened.st_dev;
        kept->inode = opened.st_ino;
        Kept *reader = kept.get();
        kept->reading = std::async(std::launch::async, [reader] { return reader->read(); });
        m_byPath[folder] = kept;
        m_byWatch[watch] = std::move(kept);
    }
}

void FolderListings::follow()
{
    if (m_fd < 0)
        return;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            const std::string_view name(event->name, event->len ? std::strlen(event->name) : 0);
            if (event->mask & IN_Q_OVERFLOW) {
                for (auto &[watch, kept] : m_byWatch) {
                    if (kept->pending()) {
                        kept->backlog.emplace_back(IN_Q_OVERFLOW, std::string());
                    } else {
                        kept->settle(); // a reading done but not taken in yet is taken in first
                        kept->change(IN_Q_OVERFLOW, {});
                    }
                }
                continue;
            }
            const auto known = m_byWatch.find(event->wd);
            if (known == m_byWatch.end())
                continue;
            Kept &kept = *known->second;
            if (kept.pending())
                kept.backlog.emplace_back(event->mask, std::string(name));
            else {
                kept.settle();
                kept.change(event->mask, name);
            }
        }
    }
    for (auto &[watch, kept] : m_byWatch)
        kept->endLooks();
}

bool FolderListings::current(const QByteArray &folder, const QByteArray &mask, bool fresh, const Found &found)
{
    follow();
    const auto known = m_byPath.find(folder);
    if (known == m_byPath.end())
        return false;
    Kept &kept = *known->second;
    kept.settle();
    kept.endLooks();
    const auto matching = kept.masks.find(mask);
    if (kept.dead || matching == kept.masks.end())
        return false;
    // Still this folder, one this process may read (else reading it would give nothing), and still one
    // that can be followed (a folder can be made case-insensitive while it is kept, if empty).
    const int fd = kept.open();
    const auto close = qScopeGuard([fd] {
        if (fd >= 0)
            ::close(fd);
    });
    if (fd < 0 || !followable(fd))
        return false;
    if (fresh || !kept.exact) {
        follow(); // what came before the reading is in it
        kept.backlog.clear();
        kept.exact = kept.read();
        follow();
    }
    if (!kept.exact || kept.dead)
        return false;
    for (const uint32_t entry : matching->second.entries) {
        const Kept::Entry &e = kept.entries[entry];
        if (e.gone)
            continue;
        struct stat st;
        if (e.recheck && ::fstatat(fd, std::string(e.name, e.length).c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode))
            continue;
        found(e.name, e.length, e.arrived);
    }
    return true;
}
