#pragma once
// Copying one item (file, link, folder tree, special file) to another file system, and afterwards
// removing from the source what was copied and has not changed since, or removing a copy that failed.
// A move across file systems is built from these (itemmove.cpp).

#include "core/posixio.h"

#include <QByteArray>

#include <map>
#include <memory>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>

class FileOperationOwner;

inline bool sameInode(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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

inline InodeKey keyOf(const struct stat &st)
{
    return {st.st_dev, st.st_ino};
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
    int copyTree(int srcDir, const char *srcName, const struct stat &st, int dstDir, const char *dstName, bool *made);

    QByteArray failedAt; // the source name a failure came from, for the message
    CopiedItems copied;

private:
    int copy(int srcDir, const char *srcName, const struct stat &st, int dstDir, const char *dstName, bool *made);
    bool linkToCopy(const char *srcName, const struct stat &st, int dstDir, const char *dstName, bool *made,
                    int *error);
    void remember(const struct stat &st);
    int copyItem(int srcDir, const char *srcName, const struct stat &st, int dstDir, const char *dstName, bool *made);
    bool advance(qint64 bytes);
    int copyFile(int srcDir, const char *srcName, const struct stat &st, int dstDir, const char *dstName, bool *made);
    int copyWhole(const char *srcName, int in, int out, off_t *at);
    int finishFile(const char *srcName, const struct stat &st, FileDescriptor &in, FileDescriptor &out, off_t at);
    int copySegment(const char *srcName, int in, int out, off_t length, off_t *at);
    int writeBehind(const char *srcName, int out, off_t at);
    int copyFolder(int srcDir, const char *srcName, const struct stat &st, int dstDir, const char *dstName, bool *made);
    int copyLink(int srcDir, const char *srcName, const struct stat &st, int dstDir, const char *dstName, bool *made);
    int copySpecial(const struct stat &st, int dstDir, const char *dstName, bool *made);
    int fail(const char *name, int error);

    FileOperationOwner *m_owner;
    qint64 m_total;
    dev_t m_device;
    InodeKey m_destination;
    bool m_syncFiles;
    // How file data goes, from the first way down to the last; a way refused once is not tried again.
    enum class Way { CopyRange, SendFile, Buffer };
    Way m_way = Way::CopyRange;
    bool m_writeBehind = true;
    off_t m_sent = 0;   // the file's write-back has been started up to here
    off_t m_waited = 0; // ... and waited for up to here
    qint64 m_done = 0;
    qint64 m_reported = 0;
    std::unique_ptr<char[]> m_buffer;
    int m_rootDir = -1;
    QByteArray m_at;                              // the item being copied, relative to m_rootDir
    std::map<InodeKey, QByteArray> m_firstCopies; // files with more names: where the first one's copy is
};

// The bytes of the regular files in the tree at dirFd/name.
qint64 treeBytes(int dirFd, const char *name);

// Removes a file, link or whole folder tree below dirFd: our own partial copies. Folders are made
// writable first, since a copy takes the modes of its source as it goes. 0, or the first errno met
// (it goes on past it).
int removeItem(int dirFd, const char *name);

// Removes the source items that were copied and have not changed since. *leftSome tells whether
// anything was left. 0, or the errno of a removal that failed.
int removeCopied(int dirFd, const char *name, CopiedItems &copied, bool *leftSome);
