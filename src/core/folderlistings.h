#pragma once
// The listings of a few folders, kept from one move run to the next: each is read once, ahead of need,
// on a worker thread, and then followed through inotify. A purge into a folder of a hundred thousand
// files then costs no reading of it when the run comes: the listing is brought up to date with the
// changes the kernel queued (it queues them before the call that made the change returns) and handed
// over. What it hands over is what forEachFolderFile would give at that moment: every entry but "." and
// "..", folders and links to folders. Names that came in after the reading are marked, since their place
// in the folder's own order is not known; an overflowing queue, a folder removed or a path that now names
// another folder make the caller read the folder itself.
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

    // Keeps exactly these folders (absolute paths): those not kept yet are watched and read ahead, the
    // rest are let go. A folder that cannot be opened or watched is not kept.
    void keep(const std::set<QByteArray> &folders);

    // Takes in the changes queued so far. Cheap; a front end with an event loop calls it when eventFd()
    // is readable, so that the queue does not overflow between runs.
    void follow();
    int eventFd() const;

    using Found = std::function<void(const char *name, size_t length, bool arrived)>;
    // Hands over the folder's entries as they are now, in the order of the reading and then as they came
    // in (`arrived`). `fresh` reads the folder again first, which gives every entry its place. False,
    // handing over nothing, when the folder is not kept or is not known exactly now.
    bool current(const QByteArray &folder, bool fresh, const Found &found);

private:
    struct Kept;
    void apply(Kept &kept);
    void forget(Kept &kept);

    int m_fd = -1;                                          // the inotify instance
    std::map<QByteArray, std::shared_ptr<Kept>> m_byPath;   // the kept folders, by the path asked for
    std::map<int, std::shared_ptr<Kept>> m_byWatch;         // and by watch (one per folder, however named)
};
