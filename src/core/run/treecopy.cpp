#include "core/run/treecopy.h"

#include "core/run/fileops.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/sendfile.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// In-kernel copies go in large steps; copies through memory in small ones, which stay in the processor's
// cache and keep the page cache's write-back steady (8 MB writes ran at a third of the speed). Progress
// is reported every few megabytes either way; sendfile goes in those steps, so that Cancel answers as
// soon as it did through memory.
constexpr size_t kernelChunk = size_t(8) << 20;
constexpr size_t bufferChunk = size_t(256) << 10;
constexpr qint64 progressStep = qint64(4) << 20;
constexpr size_t sendChunk = size_t(progressStep);
// A large file's copy is sent to the disk as it is written, a step at a time, and the step before is
// waited for: the disk writes while the copy reads, dirty pages stay few, and the sync at the end finds
// little left (bench/README.md, bench_bigcopy, has the figures).
constexpr off_t writeBehindStep = off_t(8) << 20;

bool refusedHere(int error)
{
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EBADF ||
           error == EPERM;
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

} // namespace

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
int TreeCopier::copyTree(int srcDir, const char *srcName, const struct stat &st, int dstDir, const char *dstName,
                         bool *made)
{
    m_rootDir = dstDir;
    m_at = dstName;
    return copy(srcDir, srcName, st, dstDir, dstName, made);
}

int TreeCopier::copy(int srcDir, const char *srcName, const struct stat &st, int dstDir, const char *dstName,
                     bool *made)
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
bool TreeCopier::linkToCopy(const char *srcName, const struct stat &st, int dstDir, const char *dstName, bool *made,
                            int *error)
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

void TreeCopier::remember(const struct stat &st)
{
    copied[keyOf(st)] = Copied{st.st_mode & S_IFMT, st.st_size, st.st_mtim, st.st_ctim};
}

int TreeCopier::copyItem(int srcDir, const char *srcName, const struct stat &st, int dstDir, const char *dstName,
                         bool *made)
{
    if (S_ISREG(st.st_mode))
        return copyFile(srcDir, srcName, st, dstDir, dstName, made);
    if (S_ISDIR(st.st_mode))
        return copyFolder(srcDir, srcName, st, dstDir, dstName, made);
    if (S_ISLNK(st.st_mode))
        return copyLink(srcDir, srcName, st, dstDir, dstName, made);
    return copySpecial(st, dstDir, dstName, made);
}

bool TreeCopier::advance(qint64 bytes)
{
    m_done += bytes;
    if (!m_owner || m_done - m_reported < progressStep)
        return true;
    m_reported = m_done;
    return m_owner->copyProgress(m_done, m_total);
}

int TreeCopier::copyFile(int srcDir, const char *srcName, const struct stat &st, int dstDir, const char *dstName,
                         bool *made)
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
    m_sent = 0;
    m_waited = 0;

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
int TreeCopier::copyWhole(const char *srcName, int in, int out, off_t *at)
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
int TreeCopier::finishFile(const char *srcName, const struct stat &st, FileDescriptor &in, FileDescriptor &out,
                           off_t at)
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
// where it can: copy_file_range (between file systems of one kind it may copy on the server, or share
// the blocks), else sendfile (the pages go from one file system to the other without a trip through a
// buffer here, one copy of the data instead of two), else through memory. *at goes on by what was
// copied; it stops short at the end of the file.
int TreeCopier::copySegment(const char *srcName, int in, int out, off_t length, off_t *at)
{
    while (length > 0) {
        ssize_t n = -1;
        if (m_way == Way::CopyRange) {
            n = ::copy_file_range(in, nullptr, out, nullptr, size_t(std::min<off_t>(length, kernelChunk)), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && refusedHere(errno)) {
                m_way = Way::SendFile; // not between these file systems
                continue;
            }
            if (n < 0)
                return fail(srcName, errno);
        } else if (m_way == Way::SendFile) {
            n = ::sendfile(out, in, nullptr, size_t(std::min<off_t>(length, sendChunk)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && refusedHere(errno)) {
                m_way = Way::Buffer; // a source that cannot hand over its pages: copy through memory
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
        if (const int error = writeBehind(srcName, out, *at))
            return error;
        if (!advance(n))
            return ECANCELED;
    }
    return 0;
}

// Once a step's worth has been copied since the last call that did, starts writing [sent, at) to the
// disk and waits for what was started before. An error here fails the copy: the kernel reports a
// write-back error once to each open file, so the fsync at the end would not see it again.
int TreeCopier::writeBehind(const char *srcName, int out, off_t at)
{
    if (!m_writeBehind || at - m_sent < writeBehindStep)
        return 0;
    int result = ::sync_file_range(out, m_sent, at - m_sent, SYNC_FILE_RANGE_WRITE);
    if (result == 0 && m_sent > m_waited)
        result = ::sync_file_range(out, m_waited, m_sent - m_waited,
                                   SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    if (result != 0) {
        if (errno == ESPIPE || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
            m_writeBehind = false; // not on this file system: the sync at the end writes it all
            return 0;
        }
        return fail(srcName, errno);
    }
    m_waited = m_sent;
    m_sent = at;
    return 0;
}

int TreeCopier::copyFolder(int srcDir, const char *srcName, const struct stat &st, int dstDir, const char *dstName,
                           bool *made)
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

int TreeCopier::copyLink(int srcDir, const char *srcName, const struct stat &st, int dstDir, const char *dstName,
                         bool *made)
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

int TreeCopier::copySpecial(const struct stat &st, int dstDir, const char *dstName, bool *made)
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

int TreeCopier::fail(const char *name, int error)
{
    if (failedAt.isEmpty())
        failedAt = QByteArray(name);
    return error;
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
