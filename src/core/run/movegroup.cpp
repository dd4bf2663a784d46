#include "core/run/movegroup.h"

#include "core/posixio.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

// Whether syncfs makes what was written on this file system durable and says when it could not: the
// kernel reports write-back errors to syncfs since Linux 5.8, and these file systems commit their
// journal (or transaction, or checkpoint) and flush the disk's cache for it. On FUSE, NFS, FAT and the
// like a syncfs may return before the data is safe: there each file is synced as it is copied.
bool syncfsIsEnough(int fd)
{
    static const bool kernelReports = [] {
        struct utsname system;
        int major = 0;
        int minor = 0;
        return ::uname(&system) == 0 && std::sscanf(system.release, "%d.%d", &major, &minor) == 2 &&
               (major > 5 || (major == 5 && minor >= 8));
    }();
    struct statfs fs;
    if (!kernelReports || ::fstatfs(fd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:     // ext2, ext3, ext4
    case 0x58465342UL: // XFS
    case 0x9123683EUL: // Btrfs
    case 0xF2F52010UL: // F2FS
    case 0x01021994UL: // tmpfs
    case 0x858458F6UL: // ramfs
        return true;
    default:
        return false;
    }
}

} // namespace

MoveGroup::MoveGroup() = default;

MoveGroup::~MoveGroup() = default;

MoveGroup::Move *MoveGroup::start(const QByteArray &source, const QByteArray &folder, FileOperationOwner *owner,
                                  const QByteArray &name)
{
    m_moves.push_back(std::make_unique<Move>(
        source, folder, name.isEmpty() ? nameOf(withoutTrailingSlashes(source)) : name, owner, false, this));
    m_moves.back()->start();
    return m_moves.back().get();
}

MoveGroup::Stage MoveGroup::stage(const Move &move)
{
    return move.stage();
}

bool MoveGroup::full() const
{
    return m_copied >= maxFiles || m_bytes >= maxBytes || (m_copied > 0 && m_since.elapsed() >= maxMilliseconds);
}

std::shared_ptr<MoveGroup::Folder> MoveGroup::folder(const QByteArray &path, int *error)
{
    const auto known = m_folders.find(path);
    struct stat now;
    if (known != m_folders.end() && ::stat(path.constData(), &now) == 0 && sameInode(now, known->second->st))
        return known->second;
    std::shared_ptr<Folder> opened = openFolderAt(path, error);
    if (!opened)
        return nullptr;
    opened->syncfsWorks = syncfsIsEnough(opened->fd.get());
    opened->order = m_opened++;
    m_folders[path] = opened;
    return opened;
}

MoveGroup::Parent &MoveGroup::parent(const QByteArray &path)
{
    std::unique_ptr<Parent> &known = m_parents[path];
    if (!known)
        known = std::make_unique<Parent>(path);
    return *known;
}

void MoveGroup::copied(const struct stat &source, const Folder &folder, const QByteArray &name)
{
    if (m_copied++ == 0)
        m_since.start();
    m_bytes += S_ISREG(source.st_mode) ? qint64(source.st_size) : 0;
    m_sources.insert({source.st_dev, source.st_ino});
    m_targets.insert({folder.st.st_dev, folder.st.st_ino, name.toStdString()});
}

bool MoveGroup::holds(const struct stat &source, const Folder &folder, const QByteArray &name) const
{
    return m_sources.count({source.st_dev, source.st_ino}) ||
           m_targets.count({folder.st.st_dev, folder.st.st_ino, name.toStdString()});
}

void MoveGroup::place()
{
    std::vector<Move *> waiting;
    for (const std::unique_ptr<Move> &move : m_moves) {
        if (move->waitingToPlace())
            waiting.push_back(move.get());
    }
    // The data first: one syncfs for each file system, on the folder opened there first (a syncfs
    // reports what went wrong since its descriptor was opened, and every copy came after).
    std::map<dev_t, Folder *> fileSystems;
    for (Move *move : waiting) {
        if (!move->needsSync())
            continue;
        Folder *&first = fileSystems[move->folder().st.st_dev];
        if (!first || move->folder().order < first->order)
            first = &move->folder();
    }
    for (const auto &[device, folder] : fileSystems) {
        const bool synced = ::syncfs(folder->fd.get()) == 0;
        for (Move *move : waiting) {
            if (move->needsSync() && move->folder().st.st_dev == device) {
                if (synced)
                    move->synced();
                else
                    move->syncOwnCopy();
            }
        }
    }
    // Each into place, in order; then each folder made durable, once.
    std::vector<Folder *> folders;
    for (Move *move : waiting) {
        if (move->stage() != Stage::Copied)
            continue;
        move->putInPlace();
        if (move->placed() && std::find(folders.begin(), folders.end(), &move->folder()) == folders.end())
            folders.push_back(&move->folder());
    }
    for (Folder *folder : folders) {
        if (::fsync(folder->fd.get()) == 0)
            continue;
        const int error = errno;
        for (Move *move : waiting) {
            if (move->placed() && &move->folder() == folder)
                move->placeNotDurable(error);
        }
    }
    m_copied = 0;
    m_bytes = 0;
    m_sources.clear();
    m_targets.clear();
}

MoveOutcome MoveGroup::finish(Move &move)
{
    return move.finish();
}

void MoveGroup::clear()
{
    std::erase_if(m_moves, [](const std::unique_ptr<Move> &move) { return move->finished(); });
    if (m_moves.empty()) {
        m_folders.clear();
        m_parents.clear();
    }
}
