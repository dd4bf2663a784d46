#include "core/run/freenames.h"

#include "core/posixio.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace {

constexpr qsizetype nameMax = 255;
constexpr std::uint64_t lastNumber = std::numeric_limits<std::uint64_t>::max();
constexpr int widest = std::numeric_limits<std::uint64_t>::digits10 + 1; // digits of lastNumber

// What room a number of `digits` digits leaves the stem beside `extensionSize` bytes.
qsizetype roomFor(int digits, qsizetype extensionSize)
{
    return nameMax - (digits + 3) - extensionSize; // " (" digits ")"
}

// The stem cut to `room` bytes at most, never inside a UTF-8 sequence.
QByteArray fitted(const QByteArray &stem, qsizetype room)
{
    QByteArray cut = stem;
    if (cut.size() > room) {
        cut.truncate(room);
        while (!cut.isEmpty() && (uchar(cut.back()) & 0xC0) == 0x80)
            cut.chop(1);
        if (!cut.isEmpty() && uchar(cut.back()) >= 0xC0)
            cut.chop(1);
    }
    return cut;
}

QByteArray keyOf(const QByteArray &extension, const QByteArray &stem)
{
    return extension + '/' + stem; // no name holds a slash
}

// "<prefix> (<n>)", n in decimal without a leading zero and 2 or more: n, and the
// prefix's length; 0 when `text` is no such name.
std::uint64_t numberAtEnd(const QByteArray &text, qsizetype *prefixLength)
{
    if (!text.endsWith(')'))
        return 0;
    qsizetype first = text.size() - 1;
    while (first > 0 && text[first - 1] >= '0' && text[first - 1] <= '9')
        --first;
    const qsizetype digits = text.size() - 1 - first;
    if (digits == 0 || digits > widest || text[first] == '0' || first < 2 || text[first - 1] != '(' ||
        text[first - 2] != ' ')
        return 0;
    std::uint64_t number = 0;
    for (qsizetype i = first; i < text.size() - 1; ++i) {
        const std::uint64_t digit = std::uint64_t(text[i] - '0');
        if (number > (lastNumber - digit) / 10)
            return 0; // past any number a pick reaches
        number = number * 10 + digit;
    }
    if (number < 2)
        return 0;
    *prefixLength = first - 2;
    return number;
}

// The smallest number of `digits` digits.
std::uint64_t smallestOf(int digits)
{
    std::uint64_t number = 1;
    for (int i = 1; i < digits; ++i)
        number *= 10;
    return digits == 1 ? 0 : number;
}

} // namespace

NumberedParts::NumberedParts(const QByteArray &name, bool isFolder)
    : stem(name)
{
    const qsizetype dot = name.lastIndexOf('.');
    if (!isFolder && dot > 0) {
        stem = name.left(dot);
        extension = name.mid(dot);
    }
}

QByteArray NumberedParts::withNumber(std::uint64_t number) const
{
    const QByteArray digits = QByteArray::number(quint64(number));
    const qsizetype room = roomFor(int(digits.size()), extension.size());
    if (room <= 0)
        return {};
    return fitted(stem, room) + " (" + digits + ')' + extension;
}

FreeName probeFreeName(int dirFd, const QByteArray &name, bool isFolder)
{
    const NumberedParts parts(name, isFolder);
    for (std::uint64_t n = 2; n < lastNumber; ++n) {
        const QByteArray candidate = parts.withNumber(n);
        if (candidate.isEmpty())
            return {{}, 0, ENAMETOOLONG};
        struct stat st;
        if (::fstatat(dirFd, candidate.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        if (errno != ENOENT)
            return {{}, 0, errno};
        return {candidate, n, 0};
    }
    return {{}, 0, EOVERFLOW};
}

QByteArray freeName(int dirFd, const QByteArray &name, bool isFolder)
{
    return probeFreeName(dirFd, name, isFolder).name;
}

void FreeNames::Taken::add(std::uint64_t number)
{
    if (number > lowest) {
        ahead.insert(number);
        return;
    }
    if (number < lowest)
        return;
    ++lowest;
    while (!ahead.empty() && *ahead.begin() <= lowest) {
        if (*ahead.begin() == lowest)
            ++lowest;
        ahead.erase(ahead.begin());
    }
}

FreeName FreeNames::pick(int dirFd, const struct stat &folder, const QByteArray &name, bool isFolder)
{
    const NumberedParts parts(name, isFolder);
    Taken &taken = takenFor(folderFor(dirFd, folder), parts);
    for (;;) {
        if (taken.lowest == lastNumber)
            return {{}, 0, EOVERFLOW};
        const QByteArray candidate = parts.withNumber(taken.lowest);
        if (candidate.isEmpty())
            return {{}, 0, ENAMETOOLONG};
        struct stat st;
        if (::fstatat(dirFd, candidate.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? FreeName{candidate, taken.lowest, 0} : FreeName{{}, 0, errno};
        taken.add(taken.lowest); // taken since the folder was read
    }
}

void FreeNames::took(const struct stat &folder, const QByteArray &name, bool isFolder, std::uint64_t number)
{
    const auto known = m_folders.find({folder.st_dev, folder.st_ino});
    if (known == m_folders.end())
        return;
    const NumberedParts parts(name, isFolder);
    const auto taken = known->second.names.find(keyOf(parts.extension, parts.stem));
    if (taken != known->second.names.end())
        taken->add(number);
}

void FreeNames::forget(const QByteArray &path)
{
    struct stat st;
    if (!m_folders.empty() && ::stat(path.constData(), &st) == 0)
        m_folders.erase({st.st_dev, st.st_ino});
}

// The folder as first met in this run: its numbered names read once. A folder that cannot be listed
// knows none, and its picks find out by looking.
FreeNames::Folder &FreeNames::folderFor(int dirFd, const struct stat &folder)
{
    const auto [at, isNew] = m_folders.try_emplace({folder.st_dev, folder.st_ino});
    if (!isNew)
        return at->second;
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *listing = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!listing) {
        if (listFd >= 0)
            ::close(listFd);
        return at->second;
    }
    // Each name stands for a number after its stem, and, where it has a dot, after the stem of a name
    // with that extension: "a (2).b (3)" is "a (2).b" with 3 and "a.b (3)" with 2.
    const auto note = [&at](const QByteArray &extension, const QByteArray &rest) {
        qsizetype prefix = 0;
        if (const std::uint64_t number = numberAtEnd(rest, &prefix))
            at->second.listed[keyOf(extension, rest.left(prefix))].insert(number);
    };
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArray name = QByteArray::fromRawData(entry->d_name, qsizetype(std::strlen(entry->d_name)));
        if (!name.contains(')'))
            continue; // no number in it
        note({}, name);
        if (const qsizetype dot = name.lastIndexOf('.'); dot > 0)
            note(name.mid(dot), name.left(dot));
    }
    ::closedir(listing);
    return at->second;
}

// What the folder's reading says of the numbers of `parts`: for each width of number, those after the
// stem as cut for that width.
FreeNames::Taken &FreeNames::takenFor(Folder &folder, const NumberedParts &parts)
{
    const QByteArray key = keyOf(parts.extension, parts.stem);
    if (const auto known = folder.names.find(key); known != folder.names.end())
        return *known;
    Taken &taken = *folder.names.insert(key, Taken());
    for (int digits = 1; digits <= widest && !folder.listed.isEmpty(); ++digits) {
        const qsizetype room = roomFor(digits, parts.extension.size());
        if (room <= 0)
            break;
        const auto listed = folder.listed.constFind(keyOf(parts.extension, fitted(parts.stem, room)));
        if (listed == folder.listed.cend())
            continue;
        const std::uint64_t past = digits == widest ? 0 : smallestOf(digits + 1);
        for (auto number = listed->lower_bound(smallestOf(digits));
             number != listed->end() && (past == 0 || *number < past); ++number)
            taken.add(*number);
    }
    return taken;
}
