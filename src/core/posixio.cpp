/*
 * Wraps the system calls for moving, comparing, writing and removing files so that callers get one
 * plain answer. Renaming and writing hand back 0 or an errno, removeTree gives a message instead,
 * and the comparisons answer false both for a difference and for a file they could not read. No
 * state is kept between calls. isPartOf walks the folders and leaves the bytes of regular files to
 * sameBytes.
 */
#include "core/posixio.h"

#include <QStringBuilder>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

void FileDescriptor::reset()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

int FileDescriptor::close()
{
    // The member is cleared before the close, so the destructor cannot close the same number again
    // once another open has been given it.
    const int fd = std::exchange(m_fd, -1);
    // On Linux the descriptor is gone even when close() is interrupted, so EINTR counts as success
    // and is not tried again.
    return fd >= 0 && ::close(fd) != 0 && errno != EINTR ? errno : 0;
}

int renameNoReplace(int fromDir, const char *from, int toDir, const char *to, bool isFolder)
{
    if (::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    // Any other error is the real answer and goes back as it is, EEXIST for a taken name among
    // them.
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)
        return error;

    // The file system lacks the flag (or the rename is impossible: the fallbacks then fail the same way).
    if (!isFolder) {
        // linkat fails with EEXIST when the name is taken, so checking the name and claiming it
        // are one step.
        if (::linkat(fromDir, from, toDir, to, 0) == 0) {
            if (::unlinkat(fromDir, from, 0) == 0)
                return 0;
            // Saved before the clean-up can change errno; the new name is then taken back so the
            // file does not keep two.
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
        // The holder was opened with O_EXCL, so a name already in use has ended in EEXIST before
        // this replacing rename.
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
    // The clean-up removes only an empty folder, so anything put into it meanwhile stays.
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
        // Without this a write that takes nothing and reports no error would loop for ever.
        if (written == 0)
            return ENOSPC;
        data += written;
        size -= size_t(written);
    }
    return 0;
}

bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    FileDescriptor fa(::open(a.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    FileDescriptor fb(::open(b.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fa.isValid() || !fb.isValid())
        return false;
    static constexpr size_t chunk = 64 * 1024;
    std::vector<char> ba(chunk), bb(chunk);
    for (;;) {
        const ssize_t na = ::read(fa.get(), ba.data(), chunk);
        if (na < 0)
            return false;
        size_t got = 0;
        // A read may return less than asked, so the second file is read until it has as many bytes
        // as the first gave.
        while (got < size_t(na)) {
            const ssize_t nb = ::read(fb.get(), bb.data() + got, size_t(na) - got);
            if (nb <= 0)
                return false;
            got += size_t(nb);
        }
        // The first file has ended; the second must end here too, or a longer file with the same
        // beginning would pass.
        if (na == 0) {
            char extra;
            return ::read(fb.get(), &extra, 1) == 0;
        }
        if (std::memcmp(ba.data(), bb.data(), size_t(na)) != 0)
            return false;
    }
}

bool isPartOf(const QByteArray &part, const QByteArray &whole, int depth)
{
    struct stat a;
    struct stat b;
    // lstat keeps links as links, and the types must agree before anything else is compared.
    if (depth > 256 || ::lstat(part.constData(), &a) != 0 || ::lstat(whole.constData(), &b) != 0 ||
        (a.st_mode & S_IFMT) != (b.st_mode & S_IFMT))
        return false;
    // Size and time come first, so the bytes are read only when both agree.
    if (S_ISREG(a.st_mode))
        return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
               a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && sameBytes(part, whole);
    if (S_ISLNK(a.st_mode)) {
        char ta[4096];
        char tb[4096];
        const ssize_t na = ::readlink(part.constData(), ta, sizeof ta);
        const ssize_t nb = ::readlink(whole.constData(), tb, sizeof tb);
        // readlink adds no closing zero, so the lengths are compared before the bytes.
        return na >= 0 && na == nb && std::memcmp(ta, tb, size_t(na)) == 0;
    }
    if (!S_ISDIR(a.st_mode))
        return a.st_rdev == b.st_rdev;
    DIR *dir = ::opendir(part.constData());
    if (!dir)
        return false;
    bool contained = true;
    // A mismatch ends the loop rather than the function, so the folder is still closed. Extra
    // entries in `whole` are not noticed.
    while (const dirent *entry = contained ? ::readdir(dir) : nullptr) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            contained = isPartOf(joined(part, name), joined(whole, name), depth + 1);
    }
    ::closedir(dir);
    return contained;
}

bool removeTree(const QByteArray &path, QString *error)
{
    std::error_code failed;
    // With an error code given, remove_all reports failure through it; a path that does not exist
    // is no failure.
    std::filesystem::remove_all(std::filesystem::path(path.toStdString()), failed);
    if (failed && error)
        *error = QString::fromLocal8Bit(failed.message().c_str());
    return !failed;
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
    // The lease is asked for on a read-only descriptor, as a read lease requires.
    if (::fcntl(fd.get(), F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(fd.get(), F_SETLEASE, F_UNLCK);
        return Writers::None;
    }
    // EAGAIN is the kernel's answer when the file is open for writing; other errors say nothing
    // about writers.
    return errno == EAGAIN ? Writers::Some : Writers::Unknown;
}
