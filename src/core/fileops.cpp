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

// Removes a file, link or whole folder tree below dirFd. 0, or the first errno met (it goes on past it).
int removeItem(int dirFd, const char *name)
{
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(dirFd, name, 0) == 0 ? 0 : errno;
    int firstError = 0;
    {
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
    TreeCopier(FileOperationOwner *owner, qint64 total)
        : m_owner(owner)
        , m_total(total)
    {}

    // 0, or the errno; ECANCELED when the owner cancelled. `made` tells whether dstName was created.
    int copy(int srcDir, const char *srcName, const struct stat &st, int dstDir, const char *dstName, bool *made)
    {
        if (S_ISREG(st.st_mode))
            return copyFile(srcDir, srcName, st, dstDir, dstName, made);
        if (S_ISDIR(st.st_mode))
            return copyFolder(srcDir, srcName, st, dstDir, dstName, made);
        if (S_ISLNK(st.st_mode))
            return copyLink(srcDir, srcName, st, dstDir, dstName, made);
        return copySpecial(st, dstDir, dstName, made);
    }

    QByteArray failedAt; // the source name a failure came from, for the message

private:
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
            if (!advance(n))
                return ECANCELED;
        }

        copyExtendedAttributes(in.get(), out.get());
        if (const int error = keepAttributes(out.get(), st))
            return fail(srcName, error);
        if (::fsync(out.get()) != 0)
            return fail(srcName, errno);
        if (const int error = out.close())
            return fail(srcName, error);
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
    qint64 m_done = 0;
    qint64 m_reported = 0;
};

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

QByteArray freeName(int dirFd, const QByteArray &name, bool isFolder)
{
    QByteArray stem = name;
    QByteArray extension;
    const qsizetype dot = name.lastIndexOf('.');
    if (!isFolder && dot > 0) {
        stem = name.left(dot);
        extension = name.mid(dot);
    }
    for (int n = 2;; ++n) {
        const QByteArray candidate = stem + " (" + QByteArray::number(n) + ')' + extension;
        struct stat st;
        if (dirFd < 0 || (::fstatat(dirFd, candidate.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT))
            return candidate;
    }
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
    MoveOutcome outcome;
    const auto failWith = [&outcome](const QString &why) {
        outcome.error = why;
        return outcome;
    };
    const QByteArray source = withoutTrailingSlashes(sourcePath);
    const QByteArray name = nameOf(source);
    const QString cannot = QStringLiteral("Unable to move \"%1\" to \"%2\": %3").arg(shown(sourcePath), shown(folder));
    if (name.isEmpty() || name == "." || name == ".." || source.contains('\0') || folder.contains('\0'))
        return failWith(cannot.arg(QStringLiteral("not a file name")));

    // The common case costs one call: a rename that cannot replace. Anything else takes the long way,
    // which looks before it leaps.
    const QByteArray directTarget = joined(folder, name);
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
    if (::stat(parentOf(source).constData(), &parentStat) == 0 && sameInode(parentStat, folderStat))
        return failWith(cannot.arg(QStringLiteral("it is already in that folder")));

    QByteArray targetName = name;
    bool replace = false;
    QByteArray partial; // the copy's temporary name in the folder, while it exists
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
                continue;
            }
            replace = true;
        }

        if (partial.isEmpty()) {
            // Within one file system: one rename.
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
            const qint64 total = silent ? 0 : treeBytes(AT_FDCWD, source.constData());
            if (owner && !silent)
                owner->copyStarted(source, total);
            const auto finished = qScopeGuard([&] {
                if (owner && !silent)
                    owner->copyFinished();
            });
            TreeCopier copier(silent ? nullptr : owner, total);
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
                return failWith(cannot.arg(systemText(copyError)));
            continue; // the target may have been taken during the copy
        }

        int error =
            replace ? (::renameat(dir.get(), partial.constData(), dir.get(), targetName.constData()) == 0 ? 0 : errno)
                    : renameNoReplace(dir.get(), partial.constData(), dir.get(), targetName.constData(), isFolder);
        if (error == EEXIST || error == ENOTEMPTY) {
            replace = false;
            continue;
        }
        if (error)
            return failWith(cannot.arg(systemText(error)));
        partial.clear();
        ::fsync(dir.get());

        // The copy is whole and in place: only now does the source go.
        const int removeError =
            isFolder ? removeItem(AT_FDCWD, source.constData()) : (::unlink(source.constData()) == 0 ? 0 : errno);
        if (removeError && removeError != ENOENT) {
            if (!isFolder) {
                // The source is still whole: take the copy back, so that nothing changed.
                ::unlinkat(dir.get(), targetName.constData(), 0);
                ::fsync(dir.get());
                return failWith(cannot.arg(systemText(removeError)));
            }
            outcome.target = joined(folder, targetName);
            return failWith(QStringLiteral("\"%1\" was copied to \"%2\", but could not be removed completely: %3")
                                .arg(shown(sourcePath), shown(outcome.target), systemText(removeError)));
        }
        outcome.ok = true;
        outcome.target = joined(folder, targetName);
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
