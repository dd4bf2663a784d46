#include "core/run/fileops.h"

#include "core/run/movegroup.h"
#include "core/posixio.h"
#include "core/textbytes.h"
#include "core/run/trash.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

ConflictAnswer FileOperationOwner::resolveConflict(const Conflict &)
{
    return ConflictAnswer::Skip;
}

void FileOperationOwner::copyStarted(const QByteArray &, qint64) {}

bool FileOperationOwner::copyProgress(qint64, qint64)
{
    return true;
}

void FileOperationOwner::copyFinished() {}

void FileOperationOwner::aboutToPlace(const QByteArray &, const QByteArray &, bool) {}
void FileOperationOwner::aboutToCopy(const QByteArray &, const QByteArray &) {}

void FileOperationOwner::moved(const QByteArray &, const MoveOutcome &) {}

void FileOperationOwner::trashed(const QByteArray &, const TrashOutcome &) {}

namespace {

// In-kernel copies go in large steps; copies through memory in small ones, which stay in the processor's
// cache and keep the page cache's write-back steady (8 MB writes ran at a third of the speed). Progress
// is reported every few megabytes either way.
constexpr size_t kernelChunk = size_t(8) << 20;
constexpr size_t bufferChunk = size_t(256) << 10;
constexpr qint64 progressStep = qint64(4) << 20;
constexpr size_t nameMax = 255;

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString shown(const QByteArray &path)
{
    return bytesToText(path);
}

bool sameInode(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

QList<QByteArray> entryNames(int dirFd)
{
    QList<QByteArray> names;
    const int listFd = ::dup(dirFd);
    if (listFd < 0)
        return names;
    DIR *dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return names;
    }
    ::rewinddir(dir);
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        names.append(QByteArray(name));
    }
    ::closedir(dir);
    return names;
}

// Removes a file, link or whole folder tree below dirFd: our own partial copies. Folders are made
// writable first, since a copy takes the modes of its source as it goes. 0, or the first errno met
// (it goes on past it).
int removeItem(int dirFd, const char *name)
{
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(dirFd, name, 0) == 0 ? 0 : errno;
    int firstError = 0;
    {
        ::fchmodat(dirFd, name, 0700, 0);
        FileDescriptor sub(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sub.isValid())
            return errno;
        for (const QByteArray &child : entryNames(sub.get())) {
            const int error = removeItem(sub.get(), child.constData());
            if (error && !firstError)
                firstError = error;
        }
    }
    if (::unlinkat(dirFd, name, AT_REMOVEDIR) != 0 && !firstError)
        firstError = errno;
    return firstError;
}

// What each copied item looked like when its copy was complete. A source item is removed only while it
// still looks so: whatever arrived or changed during the copy stays where it is.
struct Copied
{
    mode_t type;
    off_t size;
    timespec mtime;
    timespec ctime;
};
using InodeKey = std::pair<dev_t, ino_t>;
using CopiedItems = std::map<InodeKey, Copied>;

InodeKey keyOf(const struct stat &st)
{
    return {st.st_dev, st.st_ino};
}

bool sameTime(const timespec &a, const timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool looksAsCopied(const struct stat &now, const Copied &copied)
{
    if ((now.st_mode & S_IFMT) != copied.type)
        return false;
    // A folder changes as its entries go; what counts there is that each entry is one we copied.
    return S_ISDIR(now.st_mode) ||
           (now.st_size == copied.size && sameTime(now.st_mtim, copied.mtime) && sameTime(now.st_ctim, copied.ctime));
}

// Unlinks one name of a copied file. Where the file has other names, the unlink moves its ctime; what
// the copy saw takes that new ctime, so that the other names, met later, do not look changed by us.
int removeCopiedName(int dirFd, const char *name, const struct stat &st, Copied *copied)
{
    if (st.st_nlink < 2)
        return ::unlinkat(dirFd, name, 0) == 0 ? 0 : errno;
    const FileDescriptor held(::openat(dirFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (::unlinkat(dirFd, name, 0) != 0)
        return errno;
    struct stat now;
    if (held.isValid() && ::fstat(held.get(), &now) == 0 && sameInode(now, st) && now.st_size == copied->size &&
        sameTime(now.st_mtim, copied->mtime))
        copied->ctime = now.st_ctim;
    return 0;
}

// Removes the source items that were copied and have not changed since. *leftSome tells whether
// anything was left. 0, or the errno of a removal that failed.
int removeCopied(int dirFd, const char *name, CopiedItems &copied, bool *leftSome)
{
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    const auto seen = copied.find(keyOf(st));
    if (seen == copied.end() || !looksAsCopied(st, seen->second)) {
        *leftSome = true;
        return 0;
    }
    // A writer that pauses leaves the file as copied; removed, the rest of its writing would go into a
    // file with no name. It stays, as a changed file does.
    if (S_ISREG(st.st_mode) && writersOf(dirFd, name) == Writers::Some) {
        *leftSome = true;
        return 0;
    }
    if (!S_ISDIR(st.st_mode))
        return removeCopiedName(dirFd, name, st, &seen->second);
    int firstError = 0;
    {
        FileDescriptor sub(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sub.isValid())
            return errno;
        for (const QByteArray &child : entryNames(sub.get())) {
            const int error = removeCopied(sub.get(), child.constData(), copied, leftSome);
            if (error && !firstError)
                firstError = error;
        }
    }
    if (::unlinkat(dirFd, name, AT_REMOVEDIR) != 0 && !firstError && !(errno == ENOTEMPTY && *leftSome))
        firstError = errno;
    return firstError;
}

void copyExtendedAttributes(int from, int to)
{
    const ssize_t listSize = ::flistxattr(from, nullptr, 0);
    if (listSize <= 0)
        return;
    std::vector<char> names(static_cast<size_t>(listSize));
    const ssize_t got = ::flistxattr(from, names.data(), names.size());
    if (got <= 0)
        return;
    std::vector<char> value;
    for (size_t at = 0; at < size_t(got); at += std::strlen(names.data() + at) + 1) {
        const char *name = names.data() + at;
        const ssize_t size = ::fgetxattr(from, name, nullptr, 0);
        if (size < 0)
            continue;
        value.resize(size_t(size));
        const ssize_t read = ::fgetxattr(from, name, value.data(), value.size());
        if (read < 0)
            continue;
        // Like mv: attributes the target cannot hold (another file system, a namespace root owns) are left.
        ::fsetxattr(to, name, value.data(), size_t(read), 0);
    }
}

// Owner, permissions, attributes and times of `st` onto an open file or folder. Only the times are
// required to stick; a refused owner drops the set-id bits, as mv does.
int keepAttributes(int fd, const struct stat &st)
{
    mode_t mode = st.st_mode & 07777;
    if (::fchown(fd, st.st_uid, st.st_gid) != 0)
        mode &= ~mode_t(S_ISUID | S_ISGID);
    if (::fchmod(fd, mode) != 0)
        return errno;
    const timespec times[2] = {st.st_atim, st.st_mtim};
    return ::futimens(fd, times) == 0 ? 0 : errno;
}

// Copies one item (file, link, folder tree, special file) from srcDir/srcName to dstDir/dstName, which
// must not exist. Every write is checked and every file and folder synced; holes in files stay holes, and
// names of one file stay names of one file. On failure the caller removes what was made.
class TreeCopier
{
public:
    // `destination`: the folder the copy goes into, which must not turn up inside the tree. `syncFiles`:
    // each file is synced as it is copied (else the caller makes the data durable before it is used).
    TreeCopier(FileOperationOwner *owner, qint64 total, dev_t device, const struct stat &destination,
               bool syncFiles = true)
        : m_owner(owner)
        , m_total(total)
        , m_device(device)
        , m_destination(keyOf(destination))
        , m_syncFiles(syncFiles)
    {}

    // Errors of its own, besides the system's.
    static constexpr int otherFileSystem = -1;  // the tree holds a mount point
    static constexpr int changedMeanwhile = -2; // a file changed while it was being copied

    // 0, or the errno (or one of the codes above); ECANCELED when the owner cancelled. `made` tells
    // whether dstName was created.
    int copyTree(int srcDir, const char *srcName, const struct stat &st, int dstDir, const char *dstName, bool *made)
    {
        m_rootDir = dstDir;
        m_at = dstName;
        return copy(srcDir, srcName, st, dstDir, dstName, made);
    }

    QByteArray failedAt; // the source name a failure came from, for the message
    CopiedItems copied;

private:
    int copy(int srcDir, const char *srcName, const struct stat &st, int dstDir, const char *dstName, bool *made)
    {
        // A mount point inside is another file system, which a move must not empty.
        if (st.st_dev != m_device)
            return fail(srcName, otherFileSystem);
        // The destination inside the tree (reached through a bind mount, say): the copy would copy itself.
        if (S_ISDIR(st.st_mode) && keyOf(st) == m_destination)
            return fail(srcName, EINVAL);
        const bool moreNames = !S_ISDIR(st.st_mode) && st.st_nlink > 1;
        if (moreNames) {
            int error = 0;
            if (linkToCopy(srcName, st, dstDir, dstName, made, &error))
                return error;
        }
        const int error = copyItem(srcDir, srcName, st, dstDir, dstName, made);
        if (error == 0 && !S_ISREG(st.st_mode))
            remember(st);
        if (error == 0 && moreNames)
            m_firstCopies.emplace(keyOf(st), m_at);
        return error;
    }

    // Another name of a file this copy already holds: the same file gets that name too, as with mv.
    // False when it is to be copied after all (first met, or the target cannot link it).
    bool linkToCopy(const char *srcName, const struct stat &st, int dstDir, const char *dstName, bool *made, int *error)
    {
        const auto first = m_firstCopies.find(keyOf(st));
        if (first == m_firstCopies.end())
            return false;
        if (::linkat(m_rootDir, first->second.constData(), dstDir, dstName, 0) != 0) {
            if (errno == EMLINK || errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS)
                return false;
            *error = fail(srcName, errno);
            return true;
        }
        *made = true;
        *error = advance(S_ISREG(st.st_mode) ? st.st_size : 0) ? 0 : ECANCELED;
        return true;
    }

    void remember(const struct stat &st)
    {
        copied[keyOf(st)] = Copied{st.st_mode & S_IFMT, st.st_size, st.st_mtim, st.st_ctim};
    }

    int copyItem(int srcDir, const char *srcName, const struct stat &st, int dstDir, const char *dstName, bool *made)
    {
        if (S_ISREG(st.st_mode))
            return copyFile(srcDir, srcName, st, dstDir, dstName, made);
        if (S_ISDIR(st.st_mode))
            return copyFolder(srcDir, srcName, st, dstDir, dstName, made);
        if (S_ISLNK(st.st_mode))
            return copyLink(srcDir, srcName, st, dstDir, dstName, made);
        return copySpecial(st, dstDir, dstName, made);
    }

    bool advance(qint64 bytes)
    {
        m_done += bytes;
        if (!m_owner || m_done - m_reported < progressStep)
            return true;
        m_reported = m_done;
        return m_owner->copyProgress(m_done, m_total);
    }

    int copyFile(int srcDir, const char *srcName, const struct stat &st, int dstDir, const char *dstName, bool *made)
    {
        FileDescriptor in(::openat(srcDir, srcName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!in.isValid())
            return fail(srcName, errno);
        FileDescriptor out(::openat(dstDir, dstName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!out.isValid())
            return fail(srcName, errno);
        *made = true;

        off_t at = 0;
        if (st.st_size <= off_t(bufferChunk)) {
            // A small file without holes (the common case) in one read and write, without seeking.
            const off_t hole = st.st_size == 0 ? 0 : ::lseek(in.get(), 0, SEEK_HOLE);
            if (hole == st.st_size || (hole < 0 && (errno == EINVAL || errno == EOPNOTSUPP))) {
                if (const int error = copyWhole(srcName, in.get(), out.get(), &at))
                    return error;
                return finishFile(srcName, st, in, out, at);
            }
            if (::lseek(in.get(), 0, SEEK_SET) < 0)
                return fail(srcName, errno);
        }
        ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

        // Only the data is copied, segment by segment; the holes between stay holes, as with mv.
        // Where the file system cannot tell holes, the whole file is one segment.
        for (;;) {
            off_t data = ::lseek(in.get(), at, SEEK_DATA);
            off_t end = std::numeric_limits<off_t>::max();
            if (data >= 0) {
                end = ::lseek(in.get(), data, SEEK_HOLE);
                if (end < 0)
                    return fail(srcName, errno);
            } else if (errno == ENXIO) {
                break; // nothing but a hole up to the end
            } else if (errno == EINVAL || errno == EOPNOTSUPP) {
                data = at;
            } else {
                return fail(srcName, errno);
            }
            if (!advance(data - at))
                return ECANCELED;
            if (::lseek(in.get(), data, SEEK_SET) < 0 || ::lseek(out.get(), data, SEEK_SET) < 0)
                return fail(srcName, errno);
            at = data;
            if (const int error = copySegment(srcName, in.get(), out.get(), end - data, &at))
                return error;
            if (at < end)
                break; // the end of the file
        }
        return finishFile(srcName, st, in, out, at);
    }

    // A small file from its start to its end, read at offsets (the read position is wherever a look for
    // holes left it). *at: the bytes copied.
    int copyWhole(const char *srcName, int in, int out, off_t *at)
    {
        if (!m_buffer)
            m_buffer.reset(new char[bufferChunk]);
        for (;;) {
            const ssize_t n = ::pread(in, m_buffer.get(), bufferChunk, *at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return fail(srcName, errno);
            if (n == 0)
                return 0;
            if (const int error = writeAll(out, m_buffer.get(), size_t(n)))
                return fail(srcName, error);
            *at += n;
            if (!advance(n))
                return ECANCELED;
        }
    }

    // The file's data is copied up to `at`: the copy checked against what the source is now, and given
    // its attributes.
    int finishFile(const char *srcName, const struct stat &st, FileDescriptor &in, FileDescriptor &out, off_t at)
    {
        // Whatever changed the file while it was read makes the copy worthless.
        struct stat after;
        if (::fstat(in.get(), &after) != 0)
            return fail(srcName, errno);
        if (after.st_size != st.st_size || at > after.st_size || !sameTime(after.st_mtim, st.st_mtim) ||
            !sameTime(after.st_ctim, st.st_ctim))
            return fail(srcName, changedMeanwhile);
        if (at < after.st_size) {
            // A hole at the end.
            if (::ftruncate(out.get(), after.st_size) != 0)
                return fail(srcName, errno);
            if (!advance(after.st_size - at))
                return ECANCELED;
        }

        copyExtendedAttributes(in.get(), out.get());
        if (const int error = keepAttributes(out.get(), st))
            return fail(srcName, error);
        if (m_syncFiles && ::fsync(out.get()) != 0)
            return fail(srcName, errno);
        if (const int error = out.close())
            return fail(srcName, error);
        remember(after);
        return 0;
    }

    // Up to `length` bytes from the read position of `in` to the write position of `out`, in the kernel
    // where it can. *at goes on by what was copied; it stops short at the end of the file.
    int copySegment(const char *srcName, int in, int out, off_t length, off_t *at)
    {
        while (length > 0) {
            ssize_t n = -1;
            if (m_inKernel) {
                n = ::copy_file_range(in, nullptr, out, nullptr, size_t(std::min<off_t>(length, kernelChunk)), 0);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                              errno == EBADF || errno == EPERM)) {
                    m_inKernel = false; // not between these file systems: copy through memory
                    continue;
                }
                if (n < 0)
                    return fail(srcName, errno);
            } else {
                if (!m_buffer)
                    m_buffer.reset(new char[bufferChunk]);
                n = ::read(in, m_buffer.get(), size_t(std::min<off_t>(length, bufferChunk)));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    return fail(srcName, errno);
                if (const int error = writeAll(out, m_buffer.get(), size_t(n)))
                    return fail(srcName, error);
            }
            if (n == 0)
                break;
            *at += n;
            length -= n;
            if (!advance(n))
                return ECANCELED;
        }
        return 0;
    }

    int copyFolder(int srcDir, const char *srcName, const struct stat &st, int dstDir, const char *dstName, bool *made)
    {
        FileDescriptor in(::openat(srcDir, srcName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!in.isValid())
            return fail(srcName, errno);
        if (::mkdirat(dstDir, dstName, 0700) != 0)
            return fail(srcName, errno);
        *made = true;
        FileDescriptor out(::openat(dstDir, dstName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!out.isValid())
            return fail(srcName, errno);

        for (const QByteArray &child : entryNames(in.get())) {
            struct stat childStat;
            if (::fstatat(in.get(), child.constData(), &childStat, AT_SYMLINK_NOFOLLOW) != 0)
                return fail(child.constData(), errno);
            const qsizetype parentLength = m_at.size();
            m_at += '/' + child;
            bool childMade = false;
            const int error = copy(in.get(), child.constData(), childStat, out.get(), child.constData(), &childMade);
            m_at.truncate(parentLength);
            if (error)
                return error;
        }

        copyExtendedAttributes(in.get(), out.get());
        if (const int error = keepAttributes(out.get(), st))
            return fail(srcName, error);
        if (::fsync(out.get()) != 0)
            return fail(srcName, errno);
        return 0;
    }

    int copyLink(int srcDir, const char *srcName, const struct stat &st, int dstDir, const char *dstName, bool *made)
    {
        std::vector<char> target(size_t(st.st_size > 0 ? st.st_size : 255) + 1);
        for (;;) {
            const ssize_t n = ::readlinkat(srcDir, srcName, target.data(), target.size());
            if (n < 0)
                return fail(srcName, errno);
            if (size_t(n) < target.size()) {
                target[size_t(n)] = '\0';
                break;
            }
            target.resize(target.size() * 2);
        }
        if (::symlinkat(target.data(), dstDir, dstName) != 0)
            return fail(srcName, errno);
        *made = true;
        ::fchownat(dstDir, dstName, st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
        // Its times must stick, as a file's do: the copy stands in for the link once the source is gone.
        const timespec times[2] = {st.st_atim, st.st_mtim};
        if (::utimensat(dstDir, dstName, times, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(srcName, errno);
        return 0;
    }

    int copySpecial(const struct stat &st, int dstDir, const char *dstName, bool *made)
    {
        if (::mknodat(dstDir, dstName, st.st_mode & (S_IFMT | 0777), st.st_rdev) != 0)
            return fail(dstName, errno);
        *made = true;
        ::fchownat(dstDir, dstName, st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
        ::fchmodat(dstDir, dstName, st.st_mode & 07777, 0);
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(dstDir, dstName, times, AT_SYMLINK_NOFOLLOW);
        return 0;
    }

    int fail(const char *name, int error)
    {
        if (failedAt.isEmpty())
            failedAt = QByteArray(name);
        return error;
    }

    FileOperationOwner *m_owner;
    qint64 m_total;
    dev_t m_device;
    InodeKey m_destination;
    bool m_syncFiles;
    bool m_inKernel = true;
    qint64 m_done = 0;
    qint64 m_reported = 0;
    std::unique_ptr<char[]> m_buffer;
    int m_rootDir = -1;
    QByteArray m_at;                              // the item being copied, relative to m_rootDir
    std::map<InodeKey, QByteArray> m_firstCopies; // files with more names: where the first one's copy is
};

QString copyErrorText(int error)
{
    if (error == TreeCopier::otherFileSystem)
        return QCoreApplication::translate("Varno", "it holds another file system (a mount point)");
    if (error == TreeCopier::changedMeanwhile)
        return QCoreApplication::translate("Varno", "it changed while it was being copied");
    return systemText(error);
}

qint64 treeBytes(int dirFd, const char *name)
{
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    if (S_ISREG(st.st_mode))
        return st.st_size;
    if (!S_ISDIR(st.st_mode))
        return 0;
    FileDescriptor sub(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!sub.isValid())
        return 0;
    qint64 total = 0;
    for (const QByteArray &child : entryNames(sub.get()))
        total += treeBytes(sub.get(), child.constData());
    return total;
}

QByteArray partialName(const QByteArray &name)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray suffix(partialMarker);
    for (int i = 0; i < 6; ++i)
        suffix += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return name.left(qsizetype(nameMax) - suffix.size()) + suffix;
}

// Empty when no free name can be had (the folder cannot be read, or every number is taken).
QByteArray freeName(int dirFd, const QByteArray &name, bool isFolder)
{
    QByteArray stem = name;
    QByteArray extension;
    const qsizetype dot = name.lastIndexOf('.');
    if (!isFolder && dot > 0) {
        stem = name.left(dot);
        extension = name.mid(dot);
    }
    for (int n = 2; n < 100000; ++n) {
        const QByteArray number = " (" + QByteArray::number(n) + ')';
        // A long name gives up the end of its stem, never cutting a UTF-8 sequence.
        QByteArray fitted = stem;
        const qsizetype room = qsizetype(nameMax) - number.size() - extension.size();
        if (room <= 0)
            return {};
        if (fitted.size() > room) {
            fitted.truncate(room);
            while (!fitted.isEmpty() && (uchar(fitted.back()) & 0xC0) == 0x80)
                fitted.chop(1);
            if (!fitted.isEmpty() && uchar(fitted.back()) >= 0xC0)
                fitted.chop(1);
        }
        const QByteArray candidate = fitted + number + extension;
        struct stat st;
        if (::fstatat(dirFd, candidate.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        return errno == ENOENT ? candidate : QByteArray();
    }
    return {};
}

// Whether the folder open at dirFd is `tree` or lies anywhere below it. Judged by device and inode up
// the ".." chain, since one folder can be reached under many paths (links, bind mounts).
bool isWithin(int dirFd, const struct stat &tree)
{
    struct stat at;
    if (::fstat(dirFd, &at) != 0)
        return false;
    FileDescriptor current;
    for (int depth = 0; depth < 4096; ++depth) {
        if (sameInode(at, tree))
            return true;
        FileDescriptor parent(
            ::openat(current.isValid() ? current.get() : dirFd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat up;
        if (!parent.isValid() || ::fstat(parent.get(), &up) != 0 || sameInode(up, at))
            return false; // the root, or as far as we may look
        at = up;
        current = std::move(parent);
    }
    return false;
}

} // namespace

// A destination folder as the steps of a move work in it (shared by the moves of a group): whatever its
// path comes to lead to meanwhile, every step works in the folder first opened.
struct MoveGroup::Folder
{
    FileDescriptor fd;
    struct stat st = {};
    bool syncfsWorks = false; // a syncfs here writes back everything and reports what failed
    int order = 0;            // in the group: the folders opened earlier have lower numbers
};

// The folder a source lies in, as the checks of a move see it (remembered for a group's duration).
struct MoveGroup::Parent
{
    explicit Parent(const QByteArray &at)
        : path(at)
    {
        if (::stat(path.constData(), &st) != 0)
            statError = errno;
    }
    // 0 when the folder may be written (a source can be removed from it), else the errno.
    int writeError()
    {
        if (accessError < 0)
            accessError = ::access(path.constData(), W_OK) == 0 ? 0 : errno;
        return accessError;
    }

    QByteArray path;
    int statError = 0; // of stat(); 0 when st holds
    struct stat st = {};
    int accessError = -1; // of access(W_OK), once asked
};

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

std::shared_ptr<MoveGroup::Folder> openFolderAt(const QByteArray &path, int *error)
{
    auto folder = std::make_shared<MoveGroup::Folder>();
    folder->fd = FileDescriptor(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder->fd.isValid() || ::fstat(folder->fd.get(), &folder->st) != 0) {
        *error = errno;
        return nullptr;
    }
    return folder;
}

} // namespace

// One move of one item, in named steps. Each step either ends the move, with the outcome set, or names
// the step that comes next; a step goes back to resolveConflict whenever the target name may have been
// taken since it was looked at. In a group, a step that needs what a group does not do pauses the move
// (nothing done but the try of a rename) and a finished copy waits, to be taken up again later.
class MoveGroup::Move
{
    // Its texts are in the core's translation context.
    Q_DECLARE_TR_FUNCTIONS(Varno)

public:
    Move(const QByteArray &sourcePath, const QByteArray &folder, const QByteArray &name, FileOperationOwner *owner,
         bool silent, MoveGroup *group)
        : m_sourcePath(sourcePath)
        , m_source(withoutTrailingSlashes(sourcePath))
        , m_folder(folder)
        , m_name(name)
        , m_owner(owner)
        , m_silent(silent)
        , m_group(group)
    {}
    ~Move()
    {
        // A copy that did not get into place, or what a replacing copy swapped out and kept till the end.
        if (!m_partial.isEmpty() && m_dir)
            removeItem(m_dir->fd.get(), m_partial.constData());
    }
    Move(const Move &) = delete;
    Move &operator=(const Move &) = delete;

    // The whole move, the usual way.
    MoveOutcome run()
    {
        if (validate())
            steps(Step::RenameFast);
        return m_outcome;
    }

    // In a group: as far as the move goes without a question and without waiting for the disk.
    Stage start()
    {
        if (!validate())
            return m_stage = Stage::Done;
        const Step step = steps(Step::RenameFast);
        m_stage = step == Step::Copied ? Stage::Copied : step == Step::Paused ? Stage::Usual : Stage::Done;
        return m_stage;
    }

    Stage stage() const { return m_stage; }
    bool finished() const { return m_finished; }
    bool waitingToPlace() const { return m_stage == Stage::Copied && !m_triedPlace; }
    bool needsSync() const { return m_needsSync; }
    bool placed() const { return m_placed; }
    Folder &folder() const { return *m_dir; }

    // The group's syncfs made the copy durable.
    void synced() { m_needsSync = false; }
    // The group's syncfs failed, which does not say for which file: this copy's own fsync tells.
    void syncOwnCopy()
    {
        if (S_ISREG(m_sourceStat.st_mode)) {
            FileDescriptor copy(::openat(m_dir->fd.get(), m_partial.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (!copy.isValid() || ::fsync(copy.get()) != 0) {
                cannot(systemText(errno));
                m_stage = Stage::Done;
                return;
            }
        }
        m_needsSync = false;
    }
    // The group puts the copy, durable by now, into place; its folder is synced for all at once.
    void putInPlace()
    {
        m_triedPlace = true;
        const Step step = putIntoPlace();
        if (step == Step::MakeDurable)
            m_placed = true;
        else if (step == Step::ResolveConflict)
            m_resume = Step::ResolveConflict; // taken meanwhile: asked about when the move is finished
        else
            m_stage = Stage::Done;
    }
    // The group's fsync of the folder failed.
    void placeNotDurable(int error)
    {
        m_placed = false;
        notDurable(error);
        m_stage = Stage::Done;
    }

    // The rest, once the moves before this one are finished: the source of a copy in place removed, or
    // the usual way from where the move stopped (a question, its own fsyncs).
    MoveOutcome finish()
    {
        m_group = nullptr;
        if (m_stage == Stage::Copied && m_needsSync)
            syncOwnCopy();
        if (m_stage == Stage::Copied)
            steps(m_placed ? Step::RemoveSource : m_resume);
        else if (m_stage == Stage::Usual)
            steps(m_resume);
        m_finished = true;
        return m_outcome;
    }

private:
    enum class Step {
        RenameFast,
        OpenFolder,
        ResolveConflict,
        RenameWithin,
        CopyAcross,
        PutIntoPlace,
        MakeDurable,
        RemoveSource,
        Finished,
        Paused, // in a group: to be taken up the usual way at m_resume
        Copied, // in a group: the copy waits for the group to put it into place
    };
    static constexpr int maxRounds = 1000;

    Step steps(Step step)
    {
        for (int round = 0;; ++round) {
            if (round > maxRounds) {
                cannot(systemText(EEXIST)); // the target name keeps being taken and freed under us
                return Step::Finished;
            }
            switch (step) {
            case Step::RenameFast:
                step = renameFast();
                break;
            case Step::OpenFolder:
                step = openFolder();
                break;
            case Step::ResolveConflict:
                step = resolveConflict();
                break;
            case Step::RenameWithin:
                step = renameWithin();
                break;
            case Step::CopyAcross:
                step = copyAcross();
                break;
            case Step::PutIntoPlace:
                step = putIntoPlace();
                break;
            case Step::MakeDurable:
                step = makeDurable();
                break;
            case Step::RemoveSource:
                step = removeSource();
                break;
            case Step::Finished:
            case Step::Paused:
            case Step::Copied:
                return step;
            }
        }
    }

    bool isFolder() const { return S_ISDIR(m_sourceStat.st_mode); }
    int dirFd() const { return m_dir->fd.get(); }

    Step cannot(const QString &why)
    {
        m_outcome.error = cannotMoveText(m_sourcePath, m_folder, why);
        return Step::Finished;
    }

    // Nothing done yet but the try of a rename: the rest goes the usual way, from `step`, once the
    // moves before it are finished.
    Step pause(Step step)
    {
        m_resume = step;
        m_sourceLooked = false;
        return Step::Paused;
    }

    // A failure before anything was done. While copies wait in the group it may be theirs to cause (a
    // source that one of them is about to put there): the move is tried again after them.
    Step failHere(int error, Step step)
    {
        if (m_group && m_group->waiting())
            return pause(step);
        return cannot(systemText(error));
    }

    Step failedAfterCopy(const QString &message)
    {
        m_outcome.target = m_target;
        m_outcome.error = message;
        return Step::Finished;
    }

    Step succeed(const QByteArray &target)
    {
        m_outcome.ok = true;
        m_outcome.replaced = m_replace;
        m_outcome.target = target;
        return Step::Finished;
    }

    bool validate()
    {
        m_outcome.error = moveRefusal(m_sourcePath, m_folder, m_name);
        return m_outcome.error.isEmpty();
    }

    // Whether this move may go on beside the copies waiting in the group as if they were finished: its
    // source is none of theirs and exists now, its target name is none of theirs, and it is no folder or
    // link (which might lead to one of them).
    bool mayJoin()
    {
        if (::lstat(m_source.constData(), &m_sourceStat) != 0 || S_ISDIR(m_sourceStat.st_mode) ||
            S_ISLNK(m_sourceStat.st_mode))
            return false;
        int error = 0;
        m_dir = m_group->folder(m_folder, &error);
        if (!m_dir)
            return false;
        m_sourceLooked = true;
        return !m_group->holds(m_sourceStat, *m_dir, m_name);
    }

    // The common case costs one call: a rename that cannot replace. Anything else takes the long way,
    // which looks before it leaps.
    Step renameFast()
    {
        if (m_group) {
            if (m_group->waiting() && !mayJoin())
                return pause(Step::RenameFast);
            if (!m_group->m_crossings.empty() && m_group->m_crossings.count({parentOf(m_source), m_folder})) {
                m_fastError = EXDEV; // as the rename between these folders gave a moment ago
                return Step::OpenFolder;
            }
        }
        const QByteArray target = joined(m_folder, m_name);
        if (m_owner)
            m_owner->aboutToPlace(m_source, target, false);
        if (::renameat2(AT_FDCWD, m_source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
            return succeed(target);
        m_fastError = errno;
        if (m_fastError == EXDEV && m_group)
            m_group->m_crossings.insert({parentOf(m_source), m_folder});
        return Step::OpenFolder;
    }

    // From here on, the folder is this descriptor: whatever its path comes to lead to meanwhile, every
    // step works in the folder first opened. A folder given as a link to one is followed, as mv does.
    Step openFolder()
    {
        if (!m_sourceLooked && ::lstat(m_source.constData(), &m_sourceStat) != 0)
            return failHere(errno, Step::OpenFolder);
        m_sourceLooked = false;
        if (m_group) {
            int error = 0;
            if (!m_dir && !(m_dir = m_group->folder(m_folder, &error)))
                return failHere(error, Step::OpenFolder);
        } else {
            int error = 0;
            if (!(m_dir = openFolderAt(m_folder, &error)))
                return cannot(systemText(error));
        }
        if (m_name == nameOf(m_source)) {
            const QByteArray parent = parentOf(m_source);
            const auto inFolder = [&](const Parent &p) { return p.statError == 0 && sameInode(p.st, m_dir->st); };
            if (m_group ? inFolder(m_group->parent(parent)) : inFolder(Parent(parent))) {
                if (m_group && m_group->waiting())
                    return pause(Step::OpenFolder);
                return cannot(tr("it is already in that folder"));
            }
        }
        m_targetName = m_name;
        return Step::ResolveConflict;
    }

    // The source and what stands at the target are one file: a hard link of it, a bind mount of one onto
    // the other, or the source a link to it. Replacing one by the other would lose it.
    bool isSameFile(const struct stat &target) const
    {
        if (sameInode(target, m_sourceStat))
            return true;
        struct stat followed;
        return S_ISLNK(m_sourceStat.st_mode) && ::stat(m_source.constData(), &followed) == 0 &&
               sameInode(followed, target);
    }

    // Looks at the target name and asks the owner about what stands there, unless the owner has already
    // answered Replace for that very item. A group asks nothing: the move waits for the usual way.
    Step resolveConflict()
    {
        const Step next = m_partial.isEmpty() ? Step::RenameWithin : Step::PutIntoPlace;
        struct stat targetStat;
        if (::fstatat(dirFd(), m_targetName.constData(), &targetStat, AT_SYMLINK_NOFOLLOW) != 0) {
            m_replace = false; // free: a rename that cannot replace finds out if it is taken after all
            return next;
        }
        if (m_group)
            return pause(Step::OpenFolder);
        if (m_replace && sameInode(targetStat, m_replacing))
            return next;
        m_replace = false;
        const QByteArray target = joined(m_folder, m_targetName);
        if (isSameFile(targetStat))
            return cannot(tr("\"%1\" and \"%2\" are the same file").arg(shown(m_sourcePath), shown(target)));

        Conflict conflict;
        conflict.source = m_source;
        conflict.target = target;
        conflict.canReplace = !isFolder() && !S_ISDIR(targetStat.st_mode);
        ConflictAnswer answer = m_owner ? m_owner->resolveConflict(conflict) : ConflictAnswer::Skip;
        if (answer == ConflictAnswer::Replace && !conflict.canReplace)
            answer = ConflictAnswer::Skip;
        switch (answer) {
        case ConflictAnswer::Skip:
            m_outcome.skipped = true;
            return cannot(tr("\"%1\" already exists").arg(shown(m_targetName)));
        case ConflictAnswer::KeepBoth:
            m_targetName = freeName(dirFd(), m_name, isFolder());
            if (m_targetName.isEmpty())
                return cannot(tr("no free name for it"));
            return Step::ResolveConflict;
        case ConflictAnswer::Replace:
            m_replace = true;
            m_replacing = targetStat;
            return next;
        }
        return Step::Finished;
    }

    // Within one file system: one rename.
    Step renameWithin()
    {
        // The very rename the fast way tried a moment ago, which crossed file systems.
        if (m_fastError == EXDEV && !m_replace && m_targetName == m_name)
            return Step::CopyAcross;
        if (m_group)
            return pause(Step::OpenFolder);
        if (m_owner)
            m_owner->aboutToPlace(m_source, joined(m_folder, m_targetName), false);
        const int error =
            m_replace ? (::renameat(AT_FDCWD, m_source.constData(), dirFd(), m_targetName.constData()) == 0 ? 0 : errno)
                      : renameNoReplace(AT_FDCWD, m_source.constData(), dirFd(), m_targetName.constData(), isFolder());
        if (error == 0)
            return succeed(whereTargetIs());
        if (error == EEXIST || error == ENOTEMPTY) {
            m_replace = false; // something arrived since we looked: ask about it
            return Step::ResolveConflict;
        }
        if (error != EXDEV)
            return cannot(systemText(error));
        return Step::CopyAcross;
    }

    // Across file systems: a complete, synced copy under a temporary name first (in a group, synced with
    // the others before it is put into place). Refuses early what could not finish.
    Step copyAcross()
    {
        if (m_group && (isFolder() || (S_ISREG(m_sourceStat.st_mode) && m_sourceStat.st_size > maxFileBytes)))
            return pause(Step::OpenFolder);
        const QByteArray sourceParent = parentOf(m_source);
        std::optional<Parent> own;
        Parent &parent = m_group ? m_group->parent(sourceParent) : own.emplace(sourceParent);
        if (const int error = parent.writeError())
            return failHere(error, Step::OpenFolder);
        if (isFolder() && isWithin(dirFd(), m_sourceStat))
            return cannot(systemText(EINVAL));
        if (!S_ISLNK(m_sourceStat.st_mode) && parent.statError == 0 && parent.st.st_dev != m_sourceStat.st_dev)
            return cannot(tr("it is a mount point"));

        FileOperationOwner *const follower = m_silent ? nullptr : m_owner;
        const qint64 total = m_silent                        ? 0
                             : isFolder()                    ? treeBytes(AT_FDCWD, m_source.constData())
                             : S_ISREG(m_sourceStat.st_mode) ? qint64(m_sourceStat.st_size)
                                                             : 0;
        if (follower)
            follower->copyStarted(m_source, total);
        const auto finished = qScopeGuard([follower] {
            if (follower)
                follower->copyFinished();
        });
        const bool deferSync = m_group && m_dir->syncfsWorks;
        TreeCopier copier(follower, total, m_sourceStat.st_dev, m_dir->st, !deferSync);
        const QByteArray temporary = partialName(m_name);
        if (m_owner)
            m_owner->aboutToCopy(m_source, joined(m_folder, temporary));
        bool made = false;
        const int error =
            copier.copyTree(AT_FDCWD, m_source.constData(), m_sourceStat, dirFd(), temporary.constData(), &made);
        if (made)
            m_partial = temporary;
        if (error == ECANCELED) {
            m_outcome.cancelled = true;
            return cannot(tr("cancelled"));
        }
        if (error)
            return cannot(copyErrorText(error));
        m_copied = std::move(copier.copied);
        if (m_group) {
            m_needsSync = deferSync;
            m_resume = Step::PutIntoPlace;
            m_group->copied(m_sourceStat, *m_dir, m_name);
            return Step::Copied;
        }
        return Step::ResolveConflict; // the target may have been taken during the copy
    }

    // The whole copy into place. A replacement swaps places with what it replaces, which stays under the
    // temporary name until the source is gone, so that a failure can put it back.
    Step putIntoPlace()
    {
        if (m_owner)
            m_owner->aboutToPlace(m_source, joined(m_folder, m_targetName), true);
        int error = 0;
        if (m_replace) {
            if (::renameat2(dirFd(), m_partial.constData(), dirFd(), m_targetName.constData(), RENAME_EXCHANGE) == 0)
                m_swapped = true;
            else if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
                error = ::renameat(dirFd(), m_partial.constData(), dirFd(), m_targetName.constData()) == 0 ? 0 : errno;
            else
                error = errno == ENOENT ? EEXIST : errno; // gone meanwhile: look again
            if (error == EEXIST) {
                m_replace = false;
                return Step::ResolveConflict;
            }
        } else {
            error = renameNoReplace(dirFd(), m_partial.constData(), dirFd(), m_targetName.constData(), isFolder());
            if (error == EEXIST || error == ENOTEMPTY)
                return Step::ResolveConflict; // taken meanwhile: ask about it
        }
        if (error)
            return cannot(systemText(error));
        m_replacedForGood = m_replace && !m_swapped; // no way back to what stood there
        if (!m_swapped)
            m_partial.clear();
        m_target = whereTargetIs();
        return Step::MakeDurable;
    }

    Step makeDurable()
    {
        if (::fsync(dirFd()) == 0)
            return Step::RemoveSource;
        return notDurable(errno);
    }

    Step notDurable(int error)
    {
        if (takeBack())
            return cannot(systemText(error));
        return failedAfterCopy(tr("\"%1\" was copied to \"%2\", which could not be made durable: %3")
                                   .arg(shown(m_sourcePath), shown(m_target), systemText(error)));
    }

    // The copy is whole, synced and in place: only now does the source go, and only what was copied.
    Step removeSource()
    {
        bool leftSome = false;
        const int error = removeCopied(AT_FDCWD, m_source.constData(), m_copied, &leftSome);
        if (error || leftSome) {
            const QString why = error ? systemText(error) : tr("it changed while it was being moved, and was left");
            // A file is still whole at its source: take the copy back. A folder may be partly gone.
            if (!isFolder() && takeBack())
                return cannot(why);
            return failedAfterCopy(tr("\"%1\" was copied to \"%2\", but could not be removed completely: %3")
                                       .arg(shown(m_sourcePath), shown(m_target), why));
        }
        if (m_swapped) {
            // What the copy replaced, as asked.
            removeItem(dirFd(), m_partial.constData());
            m_partial.clear();
        }
        return succeed(m_target);
    }

    // Takes the copy back out of place, so that nothing changed; false when that is impossible.
    bool takeBack()
    {
        if (m_swapped) {
            // The old one back into place; the copy, under the temporary name again, goes with the Move.
            if (::renameat2(dirFd(), m_partial.constData(), dirFd(), m_targetName.constData(), RENAME_EXCHANGE) != 0) {
                m_partial.clear(); // what it replaced stays under the temporary name, never removed
                return false;
            }
        } else if (!m_replacedForGood) {
            removeItem(dirFd(), m_targetName.constData());
        } else {
            return false;
        }
        ::fsync(dirFd());
        return true;
    }

    // Where the item now is: in the folder under its path as given, unless that path has come to lead
    // elsewhere (the folder moved, or swapped for a link, while we worked); then under the folder's own.
    QByteArray whereTargetIs() const
    {
        struct stat atPath;
        if (::stat(m_folder.constData(), &atPath) == 0 && sameInode(atPath, m_dir->st))
            return joined(m_folder, m_targetName);
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirFd());
        QByteArray path(PATH_MAX, '\0');
        const ssize_t n = ::readlink(link, path.data(), size_t(path.size()));
        if (n > 0 && n < path.size() && path.startsWith('/')) {
            path.truncate(n);
            if (::stat(path.constData(), &atPath) == 0 && sameInode(atPath, m_dir->st))
                return joined(path, m_targetName);
        }
        return joined(m_folder, m_targetName); // nothing better to tell
    }

    const QByteArray m_sourcePath; // as given, for messages
    const QByteArray m_source;
    const QByteArray m_folder;
    const QByteArray m_name;
    FileOperationOwner *const m_owner;
    const bool m_silent;
    MoveGroup *m_group; // while in a group's hands; null on the usual way
    MoveOutcome m_outcome;

    Stage m_stage = Stage::Done;
    Step m_resume = Step::RenameFast; // where the usual way goes on
    bool m_finished = false;
    int m_fastError = 0;         // what the fast rename met
    bool m_sourceLooked = false; // m_sourceStat was just filled (to join a group)
    struct stat m_sourceStat = {};
    std::shared_ptr<Folder> m_dir; // the destination folder
    QByteArray m_targetName;
    bool m_replace = false;       // the owner answered Replace ...
    struct stat m_replacing = {}; // ... for this item at the target name
    QByteArray m_partial;         // the copy's temporary name in the folder, while it exists
    CopiedItems m_copied;         // what the copy took, as it was then
    bool m_swapped = false;       // a replacing copy swapped places with the old item, now at m_partial
    bool m_replacedForGood = false;
    QByteArray m_target;       // where a copy stands once in place
    bool m_needsSync = false;  // in a group: the copy's data is not durable yet
    bool m_triedPlace = false; // in a group: put into place (or tried)
    bool m_placed = false;     // in a group: in place, the folder's fsync to come
};

MoveGroup::MoveGroup() = default;

MoveGroup::~MoveGroup() = default;

MoveGroup::Move *MoveGroup::start(const QByteArray &source, const QByteArray &folder, FileOperationOwner *owner)
{
    m_moves.push_back(
        std::make_unique<Move>(source, folder, nameOf(withoutTrailingSlashes(source)), owner, false, this));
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

QString cannotMoveText(const QByteArray &sourcePath, const QByteArray &folder, const QString &why)
{
    return QCoreApplication::translate("Varno", "Unable to move \"%1\" to \"%2\": %3")
        .arg(shown(sourcePath), shown(folder), why);
}

QString moveRefusal(const QByteArray &sourcePath, const QByteArray &folder, const QByteArray &name)
{
    const QByteArray source = withoutTrailingSlashes(sourcePath);
    if (!name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0') &&
        !nameOf(source).isEmpty() && !source.contains('\0') && !folder.contains('\0'))
        return {};
    return cannotMoveText(sourcePath, folder, QCoreApplication::translate("Varno", "not a file name"));
}

MoveOutcome moveIntoFolder(const QByteArray &sourcePath, const QByteArray &folder, FileOperationOwner *owner,
                           bool silent)
{
    return moveAs(sourcePath, folder, nameOf(withoutTrailingSlashes(sourcePath)), owner, silent);
}

MoveOutcome moveAs(const QByteArray &sourcePath, const QByteArray &folder, const QByteArray &name,
                   FileOperationOwner *owner, bool silent)
{
    return MoveGroup::Move(sourcePath, folder, name, owner, silent, nullptr).run();
}

bool ShellMove(FileOperationOwner *owner, const QByteArray &source, const QByteArray &folder, bool Silent)
{
    const MoveOutcome outcome = moveIntoFolder(source, folder, owner, Silent);
    if (owner)
        owner->moved(source, outcome);
    return outcome.ok;
}

bool ShellDelete(FileOperationOwner *owner, const QByteArray &path, bool Silent)
{
    Q_UNUSED(Silent); // a move to the trash is one rename: nothing to show
    const TrashOutcome outcome = moveToTrash(path);
    if (owner)
        owner->trashed(path, outcome);
    return outcome.ok;
}

bool ForceDirectories(const QByteArray &path)
{
    if (path.isEmpty() || path.contains('\0'))
        return false;
    struct stat st;
    if (::stat(path.constData(), &st) == 0)
        return S_ISDIR(st.st_mode);
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1)) {
        if (path[slash - 1] != '/')
            ::mkdir(path.left(slash).constData(), 0777);
    }
    ::mkdir(path.constData(), 0777);
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QList<QByteArray> listFolderFiles(const QByteArray &folder)
{
    QList<QByteArray> files;
    forEachFolderFile(folder,
                      [&files](const char *name, size_t length) { files.append(QByteArray(name, qsizetype(length))); });
    return files;
}

void forEachFolderFile(const QByteArray &folder, const std::function<void(const char *name, size_t length)> &found)
{
    if (folder.contains('\0'))
        return;
    FileDescriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.isValid())
        return;
    const int listFd = ::dup(dir.get());
    DIR *listing = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!listing) {
        if (listFd >= 0)
            ::close(listFd);
        return;
    }
    while (const dirent *entry = ::readdir(listing)) {
        const char *name = entry->d_name;
        if ((name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) || entry->d_type == DT_DIR)
            continue;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(dir.get(), name, &st, 0) == 0 && S_ISDIR(st.st_mode))
                continue;
        }
        found(name, std::strlen(name));
    }
    ::closedir(listing);
}

QByteArray nextFreeName(const QByteArray &folder, const QByteArray &name, bool isFolder)
{
    FileDescriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return freeName(dir.get(), name, isFolder);
}
