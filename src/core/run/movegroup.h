#pragma once
// Moves made durable together. A copy to another file system must be durable before its final name
// appears, and that name must be durable before the source goes: one by one, that is an fsync of the
// file and one of its folder for every file. A group copies its files under their temporary names,
// makes all of them durable at once (one syncfs of each file system where syncfs writes everything back
// and reports errors, else an fsync of each file as it is copied), renames each into place, makes the
// folders durable (one fsync each), and only then removes the sources. The same rules hold for every
// file; only the waits are shared.
//
// The move run feeds it one item after another (start). A move that needs what a group does not do (a
// question about a taken name, a folder, a large copy), or whose outcome could depend on the moves
// still waiting (the same source twice, one target name twice), stops before doing anything and takes
// the usual way (finish) once the moves before it are finished. Moves within one file system are
// renamed at once, as outside a group. The steps are those of a move on its own (ItemMove), which
// pauses where a group does not go on.

#include "core/run/fileops.h"
#include "core/run/itemmove.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <sys/types.h>
#include <tuple>
#include <vector>

class MoveGroup final
{
public:
    using Move = ItemMove; // one move in named steps
    using Folder = ItemMove::Folder;
    using Parent = ItemMove::Parent;
    using Stage = ItemMove::Stage; // where a move stands after start()

    // A group ends (the run calls place()) at this many files or bytes copied, or this long after the
    // first, so that progress shows and a stop is heard. A file larger than the last takes the usual way.
    static constexpr int maxFiles = 1000;
    static constexpr qint64 maxBytes = qint64(256) << 20;
    static constexpr qint64 maxMilliseconds = 2000;
    static constexpr qint64 maxFileBytes = qint64(16) << 20;

    MoveGroup();
    ~MoveGroup(); // what was not finished keeps its source; a copy not in place is removed
    MoveGroup(const MoveGroup &) = delete;
    MoveGroup &operator=(const MoveGroup &) = delete;

    // Begins moving `source` into the existing folder `folder` as `name` (empty: its own name), as far as
    // it goes without a question and without waiting for the disk. `owner` answers for this one move (its
    // intents come through aboutToPlace). The move belongs to the group until clear().
    Move *start(const QByteArray &source, const QByteArray &folder, FileOperationOwner *owner,
                const QByteArray &name = {});
    static Stage stage(const Move &move);

    bool waiting() const { return m_copied > 0; } // copies wait for place()
    bool full() const;

    // The copies waiting: their data made durable, each renamed into place (its owner hears of it first),
    // their folders made durable. A copy whose name was taken meanwhile stays under its temporary name.
    void place();
    // A Done move's outcome; a Copied one's, after place(): its source removed (or, when its name was
    // taken, the usual way on from its copy, asking about the name); a Usual one's, the usual way.
    MoveOutcome finish(Move &move);
    // Forgets the finished moves.
    void clear();

private:
    friend class ItemMove; // its steps look up the group's folders and tell it of their copies

    // The folder at `path`, opened once for the group (and again when the path has come to lead to
    // another folder); null with *error when it cannot be opened.
    std::shared_ptr<Folder> folder(const QByteArray &path, int *error);
    Parent &parent(const QByteArray &path);
    // A copy is made and waits: what it took and where it will go.
    void copied(const struct stat &source, const Folder &folder, const QByteArray &name);
    // Whether a copy waiting took this source or goes to this name.
    bool holds(const struct stat &source, const Folder &folder, const QByteArray &name) const;

    std::vector<std::unique_ptr<Move>> m_moves;
    std::map<QByteArray, std::shared_ptr<Folder>> m_folders;
    std::map<QByteArray, std::unique_ptr<Parent>> m_parents;
    // Pairs of a source's folder and a destination folder between which a rename gave EXDEV: the next
    // file between them is copied without trying.
    std::set<std::pair<QByteArray, QByteArray>> m_crossings;
    std::set<std::pair<dev_t, ino_t>> m_sources;               // of the copies waiting
    std::set<std::tuple<dev_t, ino_t, std::string>> m_targets; // folder and name, of the copies waiting
    int m_copied = 0;
    qint64 m_bytes = 0;
    int m_opened = 0; // folders opened
    QElapsedTimer m_since;
};
