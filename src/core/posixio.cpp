#include "posixio.h"

#include <QStringBuilder>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void FileDescriptor::reset()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

int FileDescriptor::close()
{
    const int fd = std::exchange(m_fd, -1);
    return fd >= 0 && ::close(fd) != 0 && errno != EINTR ? errno : 0;
}

QByteArray withoutTrailingSlashes(QByteArray path)
{
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

QByteArray nameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

QByteArray parentOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    QByteArray path = folder;
    if (!path.endsWith('/'))
        path += '/';
    return path + name;
}

int renameNoReplace(int fromDir, const char *from, int toDir, const char *to, bool isFolder)
{
    if (::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)
        return error;

    // The file system lacks the flag (or the rename is impossible: the fallbacks then fail the same way).
    if (!isFolder) {
        if (::linkat(fromDir, from, toDir, to, 0) == 0) {
            if (::unlinkat(fromDir, from, 0) == 0)
                return 0;
            const int unlinkError = errno;
            ::unlinkat(toDir, to, 0);
            return unlinkError;
        }
        const int linkError = errno;
        if (linkError != EPERM && linkError != EOPNOTSUPP && linkError != EMLINK)
            return linkError;
        // No hard links either (FAT and the like): hold the name with an empty file of our own, which
        // the rename then replaces.
        const int holder = ::openat(toDir, to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (holder < 0)
            return errno;
        ::close(holder);
        if (::renameat(fromDir, from, toDir, to) == 0)
            return 0;
        const int renameError = errno;
        ::unlinkat(toDir, to, 0);
        return renameError;
    }
    if (::mkdirat(toDir, to, 0700) != 0)
        return errno;
    if (::renameat(fromDir, from, toDir, to) == 0)
        return 0;
    const int renameError = errno;
    ::unlinkat(toDir, to, AT_REMOVEDIR);
    return renameError;
}

int writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return ENOSPC;
        data += written;
        size -= size_t(written);
    }
    return 0;
}

Writers writersOf(int dirFd, const char *name)
{
    const FileDescriptor fd(::openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!fd.isValid())
        return Writers::Unknown;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return Writers::Unknown;
    // Should a writer open the file in the instant the lease is held, the kernel signals the holder:
    // SIGURG, ignored unless someone asks for it, rather than SIGIO, which would end the program.
    ::fcntl(fd.get(), F_SETSIG, SIGURG);
    if (::fcntl(fd.get(), F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(fd.get(), F_SETLEASE, F_UNLCK);
        return Writers::None;
    }
    return errno == EAGAIN ? Writers::Some : Writers::Unknown;
}
