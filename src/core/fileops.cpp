#include "fileops.h"

#include "posixio.h"
#include "textbytes.h"
#include "trash.h"

#include <QRandomGenerator>
#include <QScopeGuard>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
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
using CopiedItems = std::map<std::pair<dev_t, ino_t>, Copied>;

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

// Removes the source items that were copied and have not changed since. *leftSome tells whether
// anything was left. 0, or the errno of a removal that failed.
int removeCopied(int dirFd, const char *name, const CopiedItems &copied, bool *leftSome)
{
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    const auto seen = copied.find({st.st_dev, st.st_ino});
    if (seen == copied.end() || !looksAsCopied(st, seen->second)) {
        *leftSome = true;
        return 0;
    }
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(dirFd, name, 0) == 0 ? 0 : errno;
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
// must not exist. Every write is checked and every file and folder synced. On failure the caller removes
// what was made.
class TreeCopier
{
public:
    TreeCopier(FileOperationOwner *owner, qint64 total, dev_t device)
        : m_owner(owner)
        , m_total(total)
        , m_device(device)
    {}

    // Errors of its own, besides the system's.
    static constexpr int otherFileSystem = -1;  // the tree holds a mount point
    static constexpr int changedMeanwhile = -2; // a file changed while it was being copied

    // 0, or the errno (or one of the codes above); ECANCELED when the owner cancelled. `made` tells
    // whether dstName was created.
    int copy(int srcDir, const char *srcName, const struct stat &st, int dstDir, const char *dstName, bool *made)
    {
        // A mount point inside is another file system, which a move must not empty.
        if (st.st_dev != m_device)
            return fail(srcName, otherFileSystem);
        const int error = copyItem(srcDir, srcName, st, dstDir, dstName, made);
        if (error == 0 && !S_ISREG(st.st_mode))
            remember(st);
        return error;
    }

    QByteArray failedAt; // the source name a failure came from, for the message
    CopiedItems copied;

private:
    void remember(const struct stat &st)
    {
        copied[{st.st_dev, st.st_ino}] = Copied{st.st_mode & S_IFMT, st.st_size, st.st_mtim, st.st_ctim};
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
        ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

        bool inKernel = true;
        std::unique_ptr<char[]> buffer;
        qint64 bytes = 0;
        for (;;) {
            ssize_t n = -1;
            if (inKernel) {
                n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, kernelChunk, 0);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                              errno == EBADF || errno == EPERM)) {
                    inKernel = false; // not between these file systems: copy through memory
                    continue;
                }
                if (n < 0)
                    return fail(srcName, errno);
            } else {
                if (!buffer)
                    buffer.reset(new char[bufferChunk]);
                n = ::read(in.get(), buffer.get(), bufferChunk);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    return fail(srcName, errno);
                if (const int error = writeAll(out.get(), buffer.get(), size_t(n)))
                    return fail(srcName, error);
            }
            if (n == 0)
                break;
            bytes += n;
            if (!advance(n))
                return ECANCELED;
        }
        // Whatever changed the file while it was read makes the copy worthless.
        struct stat after;
        if (::fstat(in.get(), &after) != 0)
            return fail(srcName, errno);
        if (bytes != after.st_size || after.st_size != st.st_size || !sameTime(after.st_mtim, st.st_mtim) ||
            !sameTime(after.st_ctim, st.st_ctim))
            return fail(srcName, changedMeanwhile);

        copyExtendedAttributes(in.get(), out.get());
        if (const int error = keepAttributes(out.get(), st))
            return fail(srcName, error);
        if (::fsync(out.get()) != 0)
            return fail(srcName, errno);
        if (const int error = out.close())
            return fail(srcName, error);
        remember(after);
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
            bool childMade = false;
            if (const int error =
                    copy(in.get(), child.constData(), childStat, out.get(), child.constData(), &childMade))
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
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(dstDir, dstName, times, AT_SYMLINK_NOFOLLOW);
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
    qint64 m_done = 0;
    qint64 m_reported = 0;
};

QString copyErrorText(int error)
{
    if (error == TreeCopier::otherFileSystem)
        return QStringLiteral("it holds another file system (a mount point)");
    if (error == TreeCopier::changedMeanwhile)
        return QStringLiteral("it changed while it was being copied");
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

bool isInside(const QByteArray &folder, const QByteArray &tree)
{
    char *resolvedFolder = ::realpath(folder.constData(), nullptr);
    char *resolvedTree = ::realpath(tree.constData(), nullptr);
    const auto release = qScopeGuard([&] {
        std::free(resolvedFolder);
        std::free(resolvedTree);
    });
    if (!resolvedFolder || !resolvedTree)
        return false;
    const QByteArray f(resolvedFolder);
    const QByteArray t(resolvedTree);
    return f == t || t == "/" || f.startsWith(QByteArray(t + '/'));
}

} // namespace

MoveOutcome moveIntoFolder(const QByteArray &sourcePath, const QByteArray &folder, FileOperationOwner *owner,
                           bool silent)
{
    return moveAs(sourcePath, folder, nameOf(withoutTrailingSlashes(sourcePath)), owner, silent);
}

MoveOutcome moveAs(const QByteArray &sourcePath, const QByteArray &folder, const QByteArray &name,
                   FileOperationOwner *owner, bool silent)
{
    MoveOutcome outcome;
    const auto failWith = [&outcome](const QString &why) {
        outcome.error = why;
        return outcome;
    };
    const QByteArray source = withoutTrailingSlashes(sourcePath);
    const QString cannot = QStringLiteral("Unable to move \"%1\" to \"%2\": %3").arg(shown(sourcePath), shown(folder));
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/') || nameOf(source).isEmpty() ||
        source.contains('\0') || folder.contains('\0'))
        return failWith(cannot.arg(QStringLiteral("not a file name")));

    // The common case costs one call: a rename that cannot replace. Anything else takes the long way,
    // which looks before it leaps.
    const QByteArray directTarget = joined(folder, name);
    if (owner)
        owner->aboutToPlace(source, directTarget, false);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, directTarget.constData(), RENAME_NOREPLACE) == 0) {
        outcome.ok = true;
        outcome.target = directTarget;
        return outcome;
    }

    struct stat sourceStat;
    if (::lstat(source.constData(), &sourceStat) != 0)
        return failWith(cannot.arg(systemText(errno)));
    const bool isFolder = S_ISDIR(sourceStat.st_mode);

    FileDescriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.isValid())
        return failWith(cannot.arg(systemText(errno)));
    struct stat folderStat;
    struct stat parentStat;
    if (::fstat(dir.get(), &folderStat) != 0)
        return failWith(cannot.arg(systemText(errno)));
    if (name == nameOf(source) && ::stat(parentOf(source).constData(), &parentStat) == 0 &&
        sameInode(parentStat, folderStat))
        return failWith(cannot.arg(QStringLiteral("it is already in that folder")));

    QByteArray targetName = name;
    bool replace = false;
    QByteArray partial; // the copy's temporary name in the folder, while it exists
    CopiedItems copied; // what the copy took, as it was then
    const auto dropPartial = qScopeGuard([&] {
        if (!partial.isEmpty())
            removeItem(dir.get(), partial.constData());
    });

    for (;;) {
        struct stat targetStat;
        const bool taken = ::fstatat(dir.get(), targetName.constData(), &targetStat, AT_SYMLINK_NOFOLLOW) == 0;
        if (taken && !replace) {
            Conflict conflict;
            conflict.source = source;
            conflict.target = joined(folder, targetName);
            conflict.canReplace = !isFolder && !S_ISDIR(targetStat.st_mode);
            ConflictAnswer answer = owner ? owner->resolveConflict(conflict) : ConflictAnswer::Skip;
            if (answer == ConflictAnswer::Replace && !conflict.canReplace)
                answer = ConflictAnswer::Skip;
            if (answer == ConflictAnswer::Skip) {
                outcome.skipped = true;
                return failWith(cannot.arg(QStringLiteral("\"%1\" already exists").arg(shown(targetName))));
            }
            if (answer == ConflictAnswer::KeepBoth) {
                targetName = freeName(dir.get(), name, isFolder);
                if (targetName.isEmpty())
                    return failWith(cannot.arg(QStringLiteral("no free name for it")));
                continue;
            }
            replace = true;
        }

        if (partial.isEmpty()) {
            // Within one file system: one rename.
            if (owner)
                owner->aboutToPlace(source, joined(folder, targetName), false);
            int error = 0;
            if (replace && taken && sameInode(targetStat, sourceStat)) {
                // Two names of one file: the one in the folder already holds it.
                error = ::unlink(source.constData()) == 0 ? 0 : errno;
            } else if (replace) {
                error = ::renameat(AT_FDCWD, source.constData(), dir.get(), targetName.constData()) == 0 ? 0 : errno;
            } else {
                error = renameNoReplace(AT_FDCWD, source.constData(), dir.get(), targetName.constData(), isFolder);
            }
            if (error == 0) {
                outcome.ok = true;
                outcome.target = joined(folder, targetName);
                return outcome;
            }
            if (error == EEXIST || error == ENOTEMPTY) {
                replace = false; // something arrived since we looked: ask about it
                continue;
            }
            if (error != EXDEV)
                return failWith(cannot.arg(systemText(error)));

            // Across file systems: a complete, synced copy first. Refuse early what could not finish.
            if (::access(parentOf(source).constData(), W_OK) != 0)
                return failWith(cannot.arg(systemText(errno)));
            if (isFolder && isInside(folder, source))
                return failWith(cannot.arg(systemText(EINVAL)));
            struct stat parentNow;
            if (!S_ISLNK(sourceStat.st_mode) && ::stat(parentOf(source).constData(), &parentNow) == 0 &&
                parentNow.st_dev != sourceStat.st_dev)
                return failWith(cannot.arg(QStringLiteral("it is a mount point")));
            const qint64 total = silent ? 0 : treeBytes(AT_FDCWD, source.constData());
            if (owner && !silent)
                owner->copyStarted(source, total);
            const auto finished = qScopeGuard([&] {
                if (owner && !silent)
                    owner->copyFinished();
            });
            TreeCopier copier(silent ? nullptr : owner, total, sourceStat.st_dev);
            const QByteArray temporary = partialName(name);
            bool made = false;
            const int copyError =
                copier.copy(AT_FDCWD, source.constData(), sourceStat, dir.get(), temporary.constData(), &made);
            if (made)
                partial = temporary;
            if (copyError == ECANCELED) {
                outcome.cancelled = true;
                return failWith(cannot.arg(QStringLiteral("cancelled")));
            }
            if (copyError)
                return failWith(cannot.arg(copyErrorText(copyError)));
            copied = std::move(copier.copied);
            continue; // the target may have been taken during the copy
        }

        // The copy is whole: into place. A replacement swaps places with what it replaces, which stays
        // under the temporary name until the source is gone, so that a failure can put it back.
        bool swapped = false;
        int error = 0;
        if (owner)
            owner->aboutToPlace(source, joined(folder, targetName), true);
        if (replace) {
            if (::renameat2(dir.get(), partial.constData(), dir.get(), targetName.constData(), RENAME_EXCHANGE) == 0)
                swapped = true;
            else if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
                error = ::renameat(dir.get(), partial.constData(), dir.get(), targetName.constData()) == 0 ? 0 : errno;
            else
                error = errno == ENOENT ? EEXIST : errno; // gone meanwhile: look again
            if (error == EEXIST) {
                replace = false;
                continue;
            }
        } else {
            error = renameNoReplace(dir.get(), partial.constData(), dir.get(), targetName.constData(), isFolder);
            if (error == EEXIST || error == ENOTEMPTY)
                continue; // taken meanwhile: ask about it
        }
        if (error)
            return failWith(cannot.arg(systemText(error)));
        const bool replacedForGood = replace && !swapped; // no way back to what stood there
        if (!swapped)
            partial.clear();
        const QByteArray target = joined(folder, targetName);

        // Takes the copy back out of place, so that nothing changed; false when that is impossible.
        const auto undo = [&] {
            if (swapped) {
                // The old one back into place; the copy, under the temporary name again, goes with the guard.
                ::renameat2(dir.get(), partial.constData(), dir.get(), targetName.constData(), RENAME_EXCHANGE);
            } else if (!replacedForGood) {
                removeItem(dir.get(), targetName.constData());
            } else {
                return false;
            }
            ::fsync(dir.get());
            return true;
        };

        if (::fsync(dir.get()) != 0) {
            const int syncError = errno;
            if (undo())
                return failWith(cannot.arg(systemText(syncError)));
            outcome.target = target;
            return failWith(QStringLiteral("\"%1\" was copied to \"%2\", which could not be made durable: %3")
                                .arg(shown(sourcePath), shown(target), systemText(syncError)));
        }

        // The copy is whole, synced and in place: only now does the source go, and only what was copied.
        bool leftSome = false;
        const int removeError = removeCopied(AT_FDCWD, source.constData(), copied, &leftSome);
        if (removeError || leftSome) {
            const QString why = removeError ? systemText(removeError)
                                            : QStringLiteral("it changed while it was being moved, and was left");
            // A file is still whole at its source: take the copy back. A folder may be partly gone.
            if (!isFolder && undo())
                return failWith(cannot.arg(why));
            outcome.target = target;
            return failWith(QStringLiteral("\"%1\" was copied to \"%2\", but could not be removed completely: %3")
                                .arg(shown(sourcePath), shown(target), why));
        }
        if (swapped) {
            // What the copy replaced, as asked.
            removeItem(dir.get(), partial.constData());
            partial.clear();
        }
        outcome.ok = true;
        outcome.target = target;
        return outcome;
    }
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
    if (folder.contains('\0'))
        return files;
    FileDescriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.isValid())
        return files;
    DIR *listing = ::fdopendir(::dup(dir.get()));
    if (!listing)
        return files;
    while (const dirent *entry = ::readdir(listing)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || entry->d_type == DT_DIR)
            continue;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(dir.get(), name, &st, 0) == 0 && S_ISDIR(st.st_mode))
                continue;
        }
        files.append(QByteArray(name));
    }
    ::closedir(listing);
    return files;
}

QByteArray nextFreeName(const QByteArray &folder, const QByteArray &name, bool isFolder)
{
    FileDescriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return freeName(dir.get(), name, isFolder);
}
