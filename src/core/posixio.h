#pragma once
// Small POSIX helpers shared by the file operations, the trash and the watcher: an owned file descriptor,
// a rename that never replaces, a write that checks every byte, and whether a file is open for writing.
// The path pieces they work with come along from paths.h.

#include "core/paths.h"

#include <QByteArray>
#include <QString>

#include <utility>

class FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    FileDescriptor(FileDescriptor &&other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {}
    FileDescriptor &operator=(FileDescriptor &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    void reset();
    // Closes now and reports the error close() saw (a late write-back failure), 0 if none.
    int close();

private:
    int m_fd = -1;
};

// Renames without ever replacing what stands at the target: 0, or the errno (EEXIST when taken).
// Where the file system lacks the no-replace flag, a file goes by hard link and unlink (or, without hard
// links, over an empty file made to hold the name), a folder over an empty folder made to hold the name,
// which a rename replaces only while it is empty.
// The system's text for an errno value, in the user's language where the C library has one.
QString systemErrorText(int error);

int renameNoReplace(int fromDir, const char *from, int toDir, const char *to, bool isFolder);

// Writes all of `data`, going on after short writes and interruptions: 0, or the errno.
int writeAll(int fd, const char *data, size_t size);

// Whether the files at `a` and `b` hold the same bytes, read side by side up to the first difference
// (links not followed; only for regular files, which the caller has looked at).
bool sameBytes(const QByteArray &a, const QByteArray &b);
// Whether everything at `part` is also at `whole`, the same: a file byte for byte with the same size
// and modification time, a link with the same target, a folder entry by entry (an empty one counts).
bool isPartOf(const QByteArray &part, const QByteArray &whole, int depth = 0);
// Removes `path` with all below it (a link, not what it leads to). False with *error (when given) on failure.
bool removeTree(const QByteArray &path, QString *error = nullptr);

// Whether any process has the regular file `name` (below dirFd, or AT_FDCWD) open for writing. Asked
// through a read lease, which the kernel grants only when nobody writes, and dropped again at once.
// Unknown where a lease is not to be had (not the file's owner, a file system without leases) and for
// anything but a regular file.
enum class Writers { None, Some, Unknown };
Writers writersOf(int dirFd, const char *name);
