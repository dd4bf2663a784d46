#pragma once
// The listings of a few folders, kept from one move run to the next for the purges of the rules that
// send files there: each folder is read once, ahead of need, on a worker thread, its names matched there
// against the masks asked for, and then it is followed through inotify. A purge into a folder of a
// hundred thousand files then costs no reading and no matching when the run comes: the listing is
// brought up to date with the changes the kernel queued (it queues them before the call that made the
// change returns) and the names that match are handed over. They are what reading the folder would give
// at that moment (forEachFolderFile: every entry but "." and "..", folders and links to folders), in the
// reading's order; names that came in after the reading are marked, since their place in that order is
// not known. An overflowing queue, a removed or unreadable folder or a path that names another folder by
// now make the caller read the folder itself. Only folders on local file systems are kept (elsewhere
// inotify misses what the server changes), and no descriptor is held open on them (a kept folder's file
// system can be unmounted).
//
// Not thread-safe: one thread calls it (the reading ahead runs on workers of its own).

#include <QByteArray>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <set>

class FolderListings final
{
public:
    FolderListings();
    ~FolderListings();
    FolderListings(const FolderListings &) = delete;
    FolderListings &operator=(const FolderListings &) = delete;

    // Keeps exactly these folders (absolute paths), each for these masks (matched against the folder,
    // a slash and the name, without regard to case; invalid ones are left out): those not kept so yet are
    // watched and read ahead, the rest are let go. A folder that cannot be opened or watched, that is
    // not followable, or that another path already keeps, is not kept.
    void keep(const std::map<QByteArray, std::set<QByteArray>> &folders);

    // Takes in the changes queued so far. Cheap; a front end with an event loop calls it when eventFd()
    // is readable, so that the queue does not overflow between runs.
    void follow();
    int eventFd() const;

    // Whether a folder can be kept: on a local file system (where inotify sees every change) that
    // compares names byte for byte. Others are read by the run as ever.
    static bool followable(const QByteArray &folder);

    using Found = std::function<void(const char *name, size_t length, bool arrived)>;
    // Hands over the names in the folder that match the mask, as they are now, in the order of the
    // reading and then as they came in (`arrived`). `fresh` reads the folder again first, which gives
    // every name its place. False, handing over nothing, when the folder is not kept for this mask or is
    // not known exactly now.
    bool current(const QByteArray &folder, const QByteArray &mask, bool fresh, const Found &found);

private:
    struct Kept;
    static bool followable(int folderFd);
    void forget(Kept &kept);

    int m_fd = -1;                                        // the inotify instance
    std::map<QByteArray, std::shared_ptr<Kept>> m_byPath; // the kept folders, by path
    std::map<int, std::shared_ptr<Kept>> m_byWatch;       // and by watch
};
