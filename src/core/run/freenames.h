#pragma once
// The names Keep both gives: "report.pdf" -> "report (2).pdf", "report (3).pdf" ..., the lowest number
// free in the folder from 2. Folders, and names whose only dot leads, take the number at the end
// ("Photos (2)", ".profile (2)"); a name too long for its number gives up the end of its stem (never
// inside a UTF-8 sequence), and one whose extension and number alone leave no room gets none.
//
// A lone move probes " (2)", " (3)" ... one lookup each (freeName). A run remembers (FreeNames): the
// first conflict in a folder reads the folder's numbered names once, and from then on each name costs
// one lookup of the number it hands out, the numbers its moves took and the ones found taken known.

#include <QByteArray>
#include <QHash>

#include <cstdint>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>

// A numbered name free at the moment it was looked at, or why there is none.
struct FreeName
{
    QByteArray name; // empty: none
    std::uint64_t number = 0;
    // When none: ENAMETOOLONG (with its number the name would not fit), EOVERFLOW (every number is
    // taken), or the errno of the lookup.
    int error = 0;
};

// The parts a numbered name is made of: "archive.tar.gz" -> "archive.tar" and ".gz".
struct NumberedParts
{
    NumberedParts(const QByteArray &name, bool isFolder);
    // stem + " (n)" + extension, the stem cut to fit; empty when even an empty stem would not fit.
    QByteArray withNumber(std::uint64_t number) const;

    QByteArray stem;
    QByteArray extension;
};

// The first numbered name free in the folder open at dirFd, probed from 2 one lookup at a time.
FreeName probeFreeName(int dirFd, const QByteArray &name, bool isFolder);

// The same, the name alone: empty when there is none.
QByteArray freeName(int dirFd, const QByteArray &name, bool isFolder);

// What one run knows of the numbered names in the folders it keeps both in, by device and inode. What it
// hands out was free when it looked; a name taken since is found taken by the rename that cannot replace,
// and the next pick goes on from there. A number freed while the run goes on is not given again by it,
// unless the run forgets the folder (its purge sent files from there to the trash).
class FreeNames final
{
public:
    // The lowest-numbered name free now for `name` in the folder open at dirFd (`folder` its look).
    FreeName pick(int dirFd, const struct stat &folder, const QByteArray &name, bool isFolder);
    // A move took the name pick() handed out for `name` there.
    void took(const struct stat &folder, const QByteArray &name, bool isFolder, std::uint64_t number);
    // Forgets what is known of the folder at `path` (its numbers may be free again).
    void forget(const QByteArray &path);

private:
    // The numbers known taken for one stem and extension: all below `lowest`, and those in `ahead`.
    struct Taken
    {
        std::uint64_t lowest = 2;
        std::set<std::uint64_t> ahead;
        void add(std::uint64_t number);
    };
    struct Folder
    {
        // The numbers in the folder's names as it was read, by extension and what stands before " (n)".
        QHash<QByteArray, std::set<std::uint64_t>> listed;
        QHash<QByteArray, Taken> names; // by extension and stem
    };
    Folder &folderFor(int dirFd, const struct stat &folder);
    Taken &takenFor(Folder &folder, const NumberedParts &parts);

    std::map<std::pair<dev_t, ino_t>, Folder> m_folders;
};
