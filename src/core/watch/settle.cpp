/*
 * Tells whether a directory entry still looks unfinished, by its name, by what stands beside it
 * and by a hash over a folder's tree. The name checks and the look for neighbours share one table
 * of suffixes and one lock prefix. Nothing is kept between calls, so a caller detects change by
 * holding an earlier signature and comparing it with a new one.
 */
#include "core/watch/settle.h"

#include "core/posixio.h"

#include <QList>

#include <algorithm>
#include <array>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The suffixes of partial downloads, as the programs that make them spell them.
constexpr std::array<QByteArrayView, 5> partialSuffixes = {".part", ".crdownload", ".download", ".tmp", ".!qB"};
constexpr QByteArrayView lockPrefix = ".~lock.";

// Uses lstat, so a dangling link counts as present; any failure counts as absent.
bool exists(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// Each step is reversible, so different inputs never give the same result; it spreads a small
// difference over all 64 bits before values are summed.
std::uint64_t mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

std::uint64_t hashBytes(QByteArrayView bytes, std::uint64_t seed)
{
    std::uint64_t h = 0xCBF29CE484222325ULL ^ seed;
    // The cast keeps bytes above 127 from being sign-extended into the upper bits where char is
    // signed.
    for (char c : bytes)
        h = (h ^ std::uint8_t(c)) * 0x100000001B3ULL;
    return h;
}

} // namespace

bool isPartialName(QByteArrayView name)
{
    if (name.startsWith(lockPrefix) && name.endsWith('#'))
        return true;
    return std::any_of(partialSuffixes.begin(), partialSuffixes.end(), [&](QByteArrayView suffix) {
        // The length test must come first, as sliced() needs a position that is not negative. A
        // bare ".part" passes here, but baseOfPartial finds no base in it.
        return name.size() >= suffix.size() &&
               name.sliced(name.size() - suffix.size()).compare(suffix, Qt::CaseInsensitive) == 0;
    });
}

QByteArray baseOfPartial(QByteArrayView name)
{
    // The 1 is the closing '#': ".~lock.a.pdf#" has 13 bytes, less 7 and 1 leaves the 5 of
    // "a.pdf".
    if (name.size() > lockPrefix.size() + 1 && name.startsWith(lockPrefix) && name.endsWith('#'))
        return name.sliced(lockPrefix.size(), name.size() - lockPrefix.size() - 1).toByteArray();
    for (QByteArrayView suffix : partialSuffixes) {
        // Only one suffix comes off: "a.part.tmp" gives "a.part".
        if (name.size() > suffix.size() &&
            name.sliced(name.size() - suffix.size()).compare(suffix, Qt::CaseInsensitive) == 0)
            return name.first(name.size() - suffix.size()).toByteArray();
    }
    return {};
}

bool partialBeside(const QByteArray &folder, const QByteArray &name)
{
    const QByteArray base = joined(folder, name);
    for (QByteArrayView suffix : partialSuffixes) {
        if (exists(base + suffix))
            return true;
    }
    return exists(joined(folder, lockPrefix.toByteArray() + name + '#'));
}

std::int64_t mtimeNs(const struct stat &st)
{
    return std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::uint64_t treeSignature(const QByteArray &root, bool *partialInside, bool *writing)
{
    *partialInside = false;
    if (writing)
        *writing = false;
    // Addition makes the result independent of the order in which readdir lists entries.
    std::uint64_t sum = 0;
    std::uint64_t count = 0;
    // Paths are relative to the root, the empty one being the root itself; this stack replaces
    // recursion, so one directory is open at a time.
    QList<QByteArray> folders{QByteArray()};
    while (!folders.isEmpty()) {
        const QByteArray relative = folders.takeLast();
        const QByteArray path = relative.isEmpty() ? root : root + '/' + relative;
        DIR *dir = ::opendir(path.constData());
        if (!dir) {
            sum += mix(hashBytes(relative, 1)); // unreadable: still part of the picture
            continue;
        }
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArrayView name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            if (isPartialName(name))
                *partialInside = true;
            const QByteArray entryRelative = relative.isEmpty() ? name.toByteArray() : relative + '/' + name;
            struct stat st;
            // Links are hashed as themselves and never entered, so a link cycle cannot trap the
            // walk.
            if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // gone meanwhile; the next look will differ if it mattered
            std::uint64_t h = hashBytes(entryRelative, 0);
            h = mix(h ^ std::uint64_t(st.st_ino));
            h = mix(h ^ std::uint64_t(st.st_size));
            h = mix(h ^ std::uint64_t(mtimeNs(st)));
            h = mix(h ^ std::uint64_t(st.st_mode));
            sum += h;
            ++count;
            // Once one writer is found no more files are asked about, but the walk goes on to
            // complete the signature.
            if (S_ISDIR(st.st_mode))
                folders.append(entryRelative);
            else if (writing && !*writing && S_ISREG(st.st_mode))
                *writing = writersOf(::dirfd(dir), entry->d_name) == Writers::Some;
        }
        ::closedir(dir);
    }
    return mix(sum ^ mix(count));
}
