// No file lost, whatever happens. The batch mode moves a small tree (files, a sparse file, a hard-linked
// pair, a symbolic link, a folder, across file systems a file large enough to be copied in steps and
// written to the disk behind the copy, and a purge that sends a folder's matching files to the trash; beside
// them a file and a folder that a rule copies into a folder the run makes, and a file a rule sends to the
// trash) within one file system and across two, and is killed right after its 1st, 2nd, ... Nth call that changes the
// file system or makes data durable (tests/crash/killshim.c, preloaded), for every N until the run ends
// on its own. After each kill every item must be whole (bytes, mode, modification time) at its source,
// its target or in the trash, beside at most one temporary that says what it is; `varno --undo=ID` (the
// run found by `varno --history`) must then put everything that moved back at its source, once. The undo
// itself is killed the same way, and the next undo of that run must finish its work. The complete run and
// its undo are checked too.
//
// The watch (`varno --watch`) is killed the same way while it moves a folder that arrived in its watched
// folder with a file still being written: it must not take the folder before the file is closed (the
// writer's last pieces must be in the file that survives), and its run is checked and undone as the
// batch's are. It never ends by itself: the complete run is told to stop once it has printed its line.
//
// Right after a kill an item may be whole at both its source and its target: across file systems there
// is no instant at which the copy takes the name and the original gives it up, so a kill in between
// leaves two; the undo must settle that. What is allowed but worth knowing (a duplicate after a kill,
// an orphan .trashinfo, a temporary left behind) is printed as "allowed".
//
// The same shim can make the Nth call fail instead (KILLSHIM_FAIL: EIO, ENOSPC), without doing it, the
// way a failing or full disk refuses a write, a sync, a close or a rename; the program goes on and must
// end on its own (status 0 or 1). Then every item must be whole at its source or its target, with no
// temporary left (a failed copy removes its own); each line it printed must be true (an item said
// "moved" is whole where the line says and gone from where it was; one that did not move is said
// "failed", with its reason on stderr); and `varno --undo` must then put back what moved. A run that
// says it could not write down what it did for undo is told apart: what it could not write down may
// stay where it went ("allowed"). `varno --undo` is made to fail the same way, its lines checked alike,
// and the next undo must finish its work.
//
// VARNO_CRASH_VERBOSE=1 prints, for every case that finds something, the call it was killed after, the
// files on disk and the journal, and the complete run's calls; by default only the first case of each
// kind of finding is shown.

#include "core/run/fileops.h"
#include "core/run/history.h"
#include "core/run/journal.h"
#include "core/posixio.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "testfiles.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// Every source item's modification time: a whole item keeps it to the nanosecond.
constexpr timespec itemTime{1234567890, 123456789};

struct Item
{
    QByteArray name;   // as reports show it
    QByteArray source; // where it is before the run
    QByteArray target; // where a complete run leaves it (in the trash, for a purged file)
    bool isLink = false;
    QByteArray data; // the content, or the link's target
    mode_t mode = 0644;
    bool moves = true;   // false: a bystander the run must leave where it is
    bool copies = false; // a rule copies it: it stays at its source, and a copy goes to its target
    bool later = false;  // a later run moved it: the undo of the run before leaves it at its target
};

// One case: a fresh copy of the tree in a folder of its own (with its own tmpfs across file systems).
struct Layout
{
    QByteArray folder; // the case's folder in the test's temporary folder
    // The case's own tmpfs, where it can be had: what a sync costs there does not depend on the disk.
    std::unique_ptr<TestFiles::SecondFileSystem> own;
    QByteArray root;                                    // where the tree is: the case's tmpfs, else its folder
    std::unique_ptr<TestFiles::SecondFileSystem> other; // the destinations' tmpfs, across file systems
    QList<Item> items;
    QList<QByteArray> paths;        // what --batch is given
    QList<QByteArray> trashFolders; // the trashes the run may use (each holds files/ and info/)
    QSet<QByteArray> madeByTheCase; // entries the case made itself after the run (a link)
};

// What was found, by kind. A case may find several kinds.
enum Kind {
    Unexpected,     // the process did not end as it should (no kill, another signal, a sanitizer report)
    Lost,           // an item whole at none of its places
    Damaged,        // something at an item's place that is not the item, whole
    Misreported,    // a line that says an item moved where it is not whole, or a failure without its reason
    Debris,         // more than one temporary, a file nobody made, a trashed file without its .trashinfo
    TakenWhileOpen, // the watch changed files while a file of the arriving folder was open for writing
    LostAfterUndo,
    NotRestored,   // after the undo, an item that moved is whole, but not at its source; or its copy stayed
    LeftAfterUndo, // after the undo, an item still (also) at its target or in the trash, or a stray file
    KindCount
};

const char *const kindText[KindCount] = {
    "the process did not end as expected",
    "an item whole nowhere (not at its source, its target or in the trash)",
    "an item's place holds something else than the whole item",
    "a printed line that is not true: an item said moved (or restored) that is not whole there, or a failure "
    "without its reason",
    "debris: more than one temporary, a file nobody made, or a trashed file without its .trashinfo",
    "the watch took a folder while a file in it was open for writing",
    "after the undo, an item whole nowhere",
    "after the undo, an item that moved is not back at its source (or a copy the run made is still there)",
    "after the undo, an item still (also) at its target or in the trash, or a stray file",
};

struct CaseResult
{
    int n = 0;            // killed after this call (or made to fail at it); 0 for the complete run
    bool failing = false; // call n failed rather than killed
    QByteArray setupError;
    int calls = 0;          // the calls the shim counted
    QByteArray killedAfter; // the shim's line for the last call made (for a failure: the failed one)
    QByteArray printed;     // what the run under test printed, when it ended on its own
    QList<QByteArray> log;
    QList<QByteArray> findings[KindCount];
    QList<QByteArray> notes; // what is allowed but worth knowing (an orphan .trashinfo, a temporary left)
    QByteArray onDisk;       // the tree after the kill, when something was found
    QByteArray journal;      // the journal after the kill, likewise
    bool found() const
    {
        for (const QList<QByteArray> &f : findings) {
            if (!f.isEmpty())
                return true;
        }
        return false;
    }
};

QByteArray relative(const Layout &layout, const QByteArray &path)
{
    return path.startsWith(layout.root + '/') ? path.mid(layout.root.size() + 1) : path;
}

bool writeFile(const QByteArray &path, const QByteArray &data, mode_t mode, QByteArray *error)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, data.constData(), size_t(data.size())) != data.size() || ::fchmod(fd, mode) != 0 ||
        ::futimens(fd, std::array<timespec, 2>{itemTime, itemTime}.data()) != 0) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

bool makeFolders(const QByteArray &path, QByteArray *error)
{
    std::error_code failed;
    std::filesystem::create_directories(path.constData(), failed);
    if (failed)
        *error = "cannot make " + path + ": " + QByteArray::fromStdString(failed.message());
    return !failed;
}

// The case's root (its own tmpfs where one can be had) with the program's configuration folder in it,
// and where the destinations go: the root itself, or across file systems a second tmpfs in it.
bool makeRoots(const QByteArray &folder, bool across, Layout *layout, QByteArray *destinations, QByteArray *error)
{
    layout->folder = folder;
    if (!makeFolders(folder, error))
        return false;
    layout->own = std::make_unique<TestFiles::SecondFileSystem>(folder, "size=64m");
    layout->root = layout->own->path().isEmpty() ? folder : layout->own->path();
    if (!makeFolders(layout->root + "/config/Varno", error))
        return false;
    *destinations = layout->root;
    if (across) {
        layout->other = std::make_unique<TestFiles::SecondFileSystem>(layout->root, "size=64m");
        if (!layout->other->isMounted()) {
            *error = "no tmpfs could be mounted";
            return false;
        }
        *destinations = layout->other->path();
    }
    return true;
}

// The tree of one case in `folder`, on a tmpfs of its own where one can be had. Across file systems the
// destinations (and the purged folder) lie on a second tmpfs, so a purge there uses that file system's
// trash ($topdir/.Trash-$uid); within one, the purge uses the home trash ($XDG_DATA_HOME/Trash).
bool makeTree(const QByteArray &folder, bool across, Layout *layout, QByteArray *error)
{
    QByteArray destinations;
    if (!makeRoots(folder, across, layout, &destinations, error))
        return false;
    const QByteArray root = layout->root;
    if (!makeFolders(root + "/src/docs", error))
        return false;
    // The items a rule sends to the trash lie beside the sources: in the home trash.
    if (across)
        layout->trashFolders = {destinations + "/.Trash-" + QByteArray::number(::getuid()), root + "/data/Trash"};
    else
        layout->trashFolders = {root + "/data/Trash"};
    const QByteArray txt = destinations + "/dst/txt";
    const QByteArray all = destinations + "/dst/all";
    if (!makeFolders(txt, error))
        return false;
    const QByteArray trashFiles = layout->trashFolders[0] + "/files";

    const QByteArray src = root + "/src";
    const auto file = [&](const QByteArray &name, const QByteArray &data, mode_t mode, const QByteArray &target) {
        layout->items.append({name, src + '/' + name, target + '/' + name, false, data, mode, true});
    };
    file("a.txt", "alpha\n", 0640, txt);
    QByteArray sparse(256 << 10, '\0');
    sparse.replace(0, 4, "head");
    sparse.replace(sparse.size() - 4, 4, "tail");
    file("sparse.img", sparse, 0600, all);
    if (across) {
        // Large enough to be copied in steps and written to the disk behind the copy, twice over.
        static const QByteArray disc = [] {
            QByteArray data(17 << 20, '\0');
            for (qsizetype i = 0; i < data.size(); ++i)
                data[i] = char(i * 31 + i / 4099);
            return data;
        }();
        file("disc.iso", disc, 0644, all);
    }
    file("pair1.dat", "one inode, two names\n", 0644, all);
    file("pair2.dat", "one inode, two names\n", 0644, all);
    layout->items.append({"link.lnk", src + "/link.lnk", all + "/link.lnk", true, "a.txt", 0777, true});
    file("docs/one.md", "first page\n", 0644, all);
    file("docs/two.md", "second page\n", 0444, all);
    file("run.sh", "#!/bin/sh\necho run\n", 0755, all);
    // The purge: the *.txt rule clears its folder's matching files into the trash; notes.md stays.
    layout->items.append({"old1.txt", txt + "/old1.txt", trashFiles + "/old1.txt", false, "old one\n", 0644, true});
    layout->items.append({"old2.txt", txt + "/old2.txt", trashFiles + "/old2.txt", false, "old two\n", 0600, true});
    layout->items.append({"notes.md", txt + "/notes.md", txt + "/notes.md", false, "not a match\n", 0644, false});
    // Rules that copy (a file, a folder, into a folder the run makes) and that trash, from a folder of
    // their own: what they leave there stays.
    if (!makeFolders(root + "/keep/shots.bak", error))
        return false;
    const QByteArray keep = root + "/keep";
    const QByteArray copies = destinations + "/dst/copies/new";
    layout->items.append({"book.bak", keep + "/book.bak", copies + "/book.bak", false, "a book\n", 0640, true, true});
    layout->items.append({"shots.bak/p1.jpg", keep + "/shots.bak/p1.jpg", copies + "/shots.bak/p1.jpg", false,
                          "picture one\n", 0644, true, true});
    layout->items.append(
        {"old.junk", keep + "/old.junk", layout->trashFolders.back() + "/files/old.junk", false, "junk\n", 0600, true});

    for (const Item &item : layout->items) {
        if (item.name == "pair2.dat") {
            if (::link((src + "/pair1.dat").constData(), item.source.constData()) != 0) {
                *error = "cannot link pair2.dat: " + QByteArray(std::strerror(errno));
                return false;
            }
        } else if (item.isLink) {
            const timespec times[2] = {itemTime, itemTime};
            if (::symlink(item.data.constData(), item.source.constData()) != 0 ||
                ::utimensat(AT_FDCWD, item.source.constData(), times, AT_SYMLINK_NOFOLLOW) != 0) {
                *error = "cannot make link.lnk: " + QByteArray(std::strerror(errno));
                return false;
            }
        } else if (item.name == "sparse.img") {
            // Two blocks of data and a hole between them.
            const int fd = ::open(item.source.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, item.mode);
            const bool made = fd >= 0 && ::pwrite(fd, "head", 4, 0) == 4 &&
                              ::pwrite(fd, "tail", 4, item.data.size() - 4) == 4 && ::fchmod(fd, item.mode) == 0 &&
                              ::futimens(fd, std::array<timespec, 2>{itemTime, itemTime}.data()) == 0;
            if (fd >= 0)
                ::close(fd);
            if (!made) {
                *error = "cannot make sparse.img: " + QByteArray(std::strerror(errno));
                return false;
            }
        } else if (!writeFile(item.source, item.data, item.mode, error)) {
            return false;
        }
    }
    // An extended attribute, so that copies carry one over (a file system without them is no error).
    ::setxattr((src + "/run.sh").constData(), "user.comment", "kept", 4, 0);

    const QByteArray rules = "1;*.txt;" + txt + ";T;\r\n2;*.bak;" + copies +
                             ";F;action=copy;\r\n3;*.junk;;F;action=trash;\r\n4;*;" + all + ";F;\r\n";
    if (!writeFile(root + "/config/Varno/app.rules", rules, 0644, error))
        return false;
    for (const char *name : {"a.txt", "sparse.img", "pair1.dat", "pair2.dat", "link.lnk", "docs", "run.sh"})
        layout->paths.append(src + '/' + name);
    if (across)
        layout->paths.append(src + "/disc.iso");
    for (const char *name : {"book.bak", "shots.bak", "old.junk"})
        layout->paths.append(keep + '/' + name);
    return true;
}

// The watch's case: a watched folder `in` holding a file from before the watch (which it leaves alone),
// and beside it, in `stage`, an album folder to be moved in while one of its files is still being
// written (the caller opens it). The one rule takes everything into dst/all.
bool makeWatchTree(const QByteArray &folder, bool across, Layout *layout, QByteArray *error)
{
    QByteArray destinations;
    if (!makeRoots(folder, across, layout, &destinations, error))
        return false;
    const QByteArray in = layout->root + "/in";
    const QByteArray all = destinations + "/dst/all";
    if (!makeFolders(in, error) || !makeFolders(layout->root + "/stage/album", error) || !makeFolders(all, error))
        return false;
    const auto file = [&](const QByteArray &name, const QByteArray &data, mode_t mode, bool moves) {
        layout->items.append({name, in + '/' + name, (moves ? all : in) + '/' + name, false, data, mode, moves});
    };
    file("album/cover.jpg", "a cover, whole from the start\n", 0644, true);
    // Written in three pieces of 16 KiB, each its own bytes, so that a copy of a part shows.
    QByteArray track;
    for (char piece : {'1', '2', '3'})
        track += QByteArray(16 << 10, piece);
    file("album/track.flac", track, 0640, true);
    file("old.txt", "here before the watch\n", 0644, false);
    if (!writeFile(layout->root + "/stage/album/cover.jpg", layout->items[0].data, layout->items[0].mode, error) ||
        !writeFile(layout->items[2].source, layout->items[2].data, layout->items[2].mode, error))
        return false;
    return writeFile(layout->root + "/config/Varno/app.rules", "1;*;" + all + ";F;\r\n", 0644, error);
}

// Where `path` leads, its folders' links followed (a case may put a link in a folder's place).
QByteArray placeOf(const QByteArray &path)
{
    char *real = ::realpath(parentOf(path).constData(), nullptr);
    if (!real)
        return path;
    const QByteArray place = QByteArray(real) + '/' + nameOf(path);
    std::free(real);
    return place;
}

enum class At { Absent, Whole, Differs };

// Whether `path` holds the item, whole: the same kind, bytes (or link target), mode and modification time.
At look(const QByteArray &path, const Item &item, QByteArray *why)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return At::Absent;
    const auto differs = [&](const QByteArray &what) {
        *why = what;
        return At::Differs;
    };
    if (item.isLink != S_ISLNK(st.st_mode) || (!item.isLink && !S_ISREG(st.st_mode)))
        return differs("another kind of file");
    if (item.isLink) {
        char target[4096];
        const ssize_t n = ::readlink(path.constData(), target, sizeof target);
        if (n < 0 || QByteArray(target, n) != item.data)
            return differs("a link to something else");
    } else {
        if (st.st_size != item.data.size())
            return differs(QByteArray::number(qint64(st.st_size)) + " bytes of " +
                           QByteArray::number(item.data.size()));
        if (TestFiles::readAll(QFile::decodeName(path)) != item.data)
            return differs("other bytes");
        if ((st.st_mode & 07777) != item.mode)
            return differs("mode " + QByteArray::number(st.st_mode & 07777, 8) + " instead of " +
                           QByteArray::number(item.mode, 8));
    }
    if (st.st_mtim.tv_sec != itemTime.tv_sec || st.st_mtim.tv_nsec != itemTime.tv_nsec)
        return differs("another modification time");
    return At::Whole;
}

// Every entry below `folder` that is not a folder, and every folder whose name marks a temporary (not
// entered), by full path. The configuration folder is the program's own and stays out.
void walk(const QByteArray &folder, const QByteArray &skip, QList<QByteArray> *out)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = folder + '/' + name;
        struct stat st;
        if (path == skip || ::lstat(path.constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode) && !name.contains(partialMarker))
            walk(path, skip, out);
        else
            out->append(path);
    }
    ::closedir(dir);
}

QByteArray listing(const Layout &layout)
{
    QList<QByteArray> entries;
    walk(layout.root, layout.root + "/config", &entries);
    std::sort(entries.begin(), entries.end());
    QByteArray text;
    for (const QByteArray &path : entries) {
        struct stat st;
        ::lstat(path.constData(), &st);
        text += "    " + relative(layout, path);
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(path.constData(), target, sizeof target);
            text += " -> " + QByteArray(target, n > 0 ? n : 0);
        } else if (S_ISDIR(st.st_mode)) {
            text += "/ (folder)";
        } else {
            text += " (" + QByteArray::number(qint64(st.st_size)) + " bytes, mode " +
                    QByteArray::number(st.st_mode & 07777, 8) + ')';
        }
        text += '\n';
    }
    return text;
}

QByteArray journalText(const Layout &layout)
{
    const QString history = QFile::decodeName(layout.root + "/config/Varno/history/");
    const QStringList journals = QDir(history).entryList({QStringLiteral("*.journal")}, QDir::Files, QDir::Name);
    if (journals.isEmpty())
        return "    (no journal)\n";
    QByteArray text;
    for (const QString &name : journals) {
        text += "    run " + QFile::encodeName(name).chopped(8) + ":\n";
        const QList<JournalRecord> records = readJournal(history + name);
        for (const JournalRecord &record : records) {
            text += QByteArray("      ") +
                    (record.kind == JournalRecord::Moved    ? "moved "
                     : record.kind == JournalRecord::Copied ? "copied "
                                                            : "trashed ") +
                    relative(layout, record.origin) + " -> " + relative(layout, record.now) + '\n';
        }
        if (records.isEmpty())
            text += "      (a journal without records)\n";
        const QByteArray marks = TestFiles::readAll(history + QString(name).replace(QStringLiteral(".journal"), QStringLiteral(".undone")));
        if (marks != "<unreadable>")
            text += "      put back: " + QByteArray(marks).replace('\n', ' ').replace(layout.root + '/', "") + '\n';
    }
    return text;
}

// The temporaries (by their own top entry) and the stray files: entries that are no item's place.
struct Others
{
    QList<QByteArray> temporaries;
    QList<QByteArray> strays;
};

Others othersIn(const Layout &layout, const QSet<QByteArray> &places, CaseResult *result, bool afterUndo)
{
    Others others;
    QList<QByteArray> entries;
    walk(layout.root, layout.root + "/config", &entries);
    for (const QByteArray &path : entries) {
        if (places.contains(placeOf(path)) || layout.madeByTheCase.contains(path))
            continue;
        const qsizetype marker = path.indexOf(partialMarker);
        if (marker >= 0) {
            const qsizetype end = path.indexOf('/', marker);
            const QByteArray top = end < 0 ? path : path.left(end);
            if (!others.temporaries.contains(top))
                others.temporaries.append(top);
            continue;
        }
        bool inInfo = false;
        for (const QByteArray &trash : layout.trashFolders) {
            if (path.startsWith(trash + "/info/") && path.endsWith(".trashinfo")) {
                inInfo = true;
                // An entry made before its file went: the trash standard's order, harmless to keep.
                const QByteArray name = path.mid(trash.size() + 6).chopped(10);
                struct stat st;
                if (::lstat((trash + "/files/" + name).constData(), &st) != 0)
                    result->notes.append((afterUndo ? "after the undo, " : "") + QByteArray("an orphan trash entry ") +
                                         relative(layout, path));
            }
        }
        if (!inInfo)
            others.strays.append(path);
    }
    // Each file in a trash needs its entry, or no tool can put it back.
    for (const QByteArray &trash : layout.trashFolders) {
        for (const QByteArray &name : TestFiles::namesIn(trash + "/files")) {
            struct stat st;
            if (::lstat((trash + "/info/" + name + ".trashinfo").constData(), &st) != 0)
                result->findings[Debris].append(relative(layout, trash + "/files/" + name) +
                                                " is in the trash without its .trashinfo");
        }
    }
    return others;
}

// Right after a kill (or the complete run, when `complete`): each item whole exactly once. A run that
// ended on its own after a failure (`endedOnItsOwn`) has had time to tidy up: no temporary may stay. (An
// item may be whole at both places there too: a copy in place whose source could not be removed.)
void checkAfterRun(const Layout &layout, bool complete, CaseResult *result, bool endedOnItsOwn = false)
{
    QSet<QByteArray> places;
    for (const Item &item : layout.items) {
        if (item.copies) {
            // The source never goes; its copy is whole or not there (a part of it only under a temporary name).
            places.insert(placeOf(item.source));
            places.insert(placeOf(item.target));
            QByteArray why;
            const At atSource = look(item.source, item, &why);
            if (atSource == At::Absent)
                result->findings[Lost].append(item.name + ", which is copied, is gone from its source");
            else if (atSource == At::Differs)
                result->findings[Damaged].append(item.name + " at its source: " + why);
            const At atTarget = look(item.target, item, &why);
            if (atTarget == At::Differs)
                result->findings[Damaged].append(item.name + "'s copy at " + relative(layout, item.target) + ": " +
                                                 why);
            else if (atTarget == At::Absent && complete)
                result->findings[Unexpected].append("the complete run left no copy of " + item.name);
            continue;
        }
        QList<QByteArray> whole;
        for (const QByteArray &place : {item.source, item.target}) {
            if (places.contains(placeOf(place)))
                continue;
            places.insert(placeOf(place));
            QByteArray why;
            switch (look(place, item, &why)) {
            case At::Whole:
                whole.append(relative(layout, place));
                break;
            case At::Differs:
                result->findings[Damaged].append(item.name + " at " + relative(layout, place) + ": " + why);
                break;
            case At::Absent:
                break;
            }
        }
        if (whole.isEmpty())
            result->findings[Lost].append(item.name);
        else if (whole.size() > 1 && endedOnItsOwn)
            result->notes.append(item.name + " whole at its source and its target after the run ended");
        else if (whole.size() > 1) // the copy in place, the source not yet removed: the undo must settle it
            result->notes.append(item.name + " whole at its source and its target");
        else if (complete && whole[0] != relative(layout, item.target))
            result->findings[Unexpected].append("the complete run left " + item.name + " at " + whole[0]);
    }
    const Others others = othersIn(layout, places, result, false);
    // Copies across file systems are made durable in groups: a kill may leave one temporary for each
    // item of the group at hand, never two for one item, and each saying whose it is.
    QHash<QByteArray, int> perItem;
    bool debris = (complete || endedOnItsOwn) && !others.temporaries.isEmpty();
    for (const QByteArray &t : others.temporaries) {
        const QByteArray name = nameOf(t).left(nameOf(t).indexOf(partialMarker));
        // An item's own name, or the folder it moves in.
        const bool known = std::any_of(layout.items.begin(), layout.items.end(), [&](const Item &item) {
            return nameOf(item.target) == name || item.target.contains('/' + name + '/');
        });
        debris = debris || !known || ++perItem[name] > 1;
    }
    if (debris) {
        QList<QByteArray> shown;
        for (const QByteArray &t : others.temporaries)
            shown.append(relative(layout, t));
        result->findings[Debris].append("temporaries " + shown.join(", "));
    }
    for (const QByteArray &stray : others.strays)
        result->findings[Debris].append("a file nobody made: " + relative(layout, stray));
}

// After `varno --undo`: everything that moved is back, whole, and nowhere else.
void checkAfterUndo(const Layout &layout, CaseResult *result)
{
    QSet<QByteArray> places;
    for (const Item &item : layout.items) {
        places.insert(placeOf(item.source));
        places.insert(placeOf(item.target));
        QByteArray why;
        const At atSource = look(item.source, item, &why);
        if (atSource == At::Differs)
            result->findings[LostAfterUndo].append(item.name + " at its source " + relative(layout, item.source) +
                                                   ": " + why);
        if (!item.moves)
            continue;
        if (item.later) {
            // Not the undone run's: where the later run put it.
            if (look(item.target, item, &why) != At::Whole)
                result->findings[LostAfterUndo].append(item.name + ", which a later run moved, is not whole at " +
                                                       relative(layout, item.target));
            continue;
        }
        if (item.copies) {
            if (atSource != At::Whole)
                result->findings[LostAfterUndo].append(item.name + ", which was copied, at its source");
            // What the run did and the undo did not take back, as for an item still at its target.
            if (look(item.target, item, &why) != At::Absent)
                result->findings[NotRestored].append(item.name + "'s copy still at " + relative(layout, item.target));
            continue;
        }
        const At atTarget = look(item.target, item, &why);
        if (atTarget == At::Differs)
            result->findings[LostAfterUndo].append(item.name + " at " + relative(layout, item.target) + ": " + why);
        if (atSource == At::Whole && atTarget == At::Whole)
            result->findings[LeftAfterUndo].append(item.name + " back at its source and still at " +
                                                   relative(layout, item.target));
        else if (atTarget == At::Whole)
            result->findings[NotRestored].append(item.name + " still at " + relative(layout, item.target));
        else if (atSource != At::Whole)
            result->findings[LostAfterUndo].append(item.name);
    }
    // The journal names each temporary before it is made: the undo removes what a kill left.
    const Others others = othersIn(layout, places, result, true);
    for (const QByteArray &t : others.temporaries)
        result->findings[LeftAfterUndo].append("the temporary " + relative(layout, t));
    for (const QByteArray &stray : others.strays)
        result->findings[LeftAfterUndo].append("a file nobody made: " + relative(layout, stray));
}

// After a run (or, `undo`, an undo) that ended on its own: each line it printed for an item is true. A
// line that says the item went ("moved", "trashed", "restored"; "removed": a copy taken away, its
// original whole) finds it whole where the line says and no longer where it was; one that says it did
// not ("failed", "not-trashed", "not-restored", "not-removed") has its
// reason on stderr (the item may be at either place: a copy in place whose source could not be removed
// says so). A line names the path given (a folder: its items below it); a batch prints one line for each
// path given. Returns how many lines said that an item given (a path, an undo's record) did not go.
int checkReports(const Layout &layout, const QByteArray &out, const QByteArray &err, bool undo, CaseResult *result)
{
    const QList<QByteArray> reasons = err.split('\n');
    const auto hasReason = [&](const QByteArray &path) {
        return std::any_of(reasons.begin(), reasons.end(),
                           [&](const QByteArray &line) { return line.startsWith("varno: ") && line.contains(path); });
    };
    QHash<QByteArray, int> linesFor;
    int stayedLines = 0;
    for (const QByteArray &line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> fields = line.split('\t');
        // A batch's line: outcome, rule number, mask, folder, path, and where it went; an undo's: outcome,
        // where the item was, and where it went back to.
        const QByteArray &outcome = fields[0];
        const QByteArray path = fields.value(undo ? 1 : 4);
        const QByteArray extra = fields.value(undo ? 2 : 5);
        const bool copied = !undo && outcome == "copied";
        const bool removed = undo && outcome == "removed"; // a rule's copy taken away, its original stays
        const bool went = outcome == "moved" || outcome == "trashed" || outcome == "restored" || copied || removed;
        const bool stayed = outcome == "failed" || outcome == "not-trashed" || outcome == "not-restored" ||
                            outcome == "not-removed";
        const auto wrong = [&](const QByteArray &why) {
            result->findings[Misreported].append(why + ": " +
                                                 QByteArray(line).replace(layout.root + '/', "").replace('\t', ' '));
        };
        if ((!went && !stayed) || (went && outcome != "trashed" && !copied && !removed && !extra.startsWith("-> "))) {
            wrong("a line of another kind");
            continue;
        }
        ++linesFor[path];
        stayedLines += outcome == "failed" || outcome == "not-restored" || outcome == "not-removed";
        bool named = false;
        for (const Item &item : layout.items) {
            // Where the line says the item was, the rest of its path below that, and where it is now.
            const QByteArray &from = undo ? item.target : item.source;
            if (from != path && !from.startsWith(path + '/'))
                continue;
            named = true;
            const QByteArray rest = from.mid(path.size());
            const QByteArray origin = undo ? item.source.chopped(rest.size()) : path;
            QByteArray why;
            if (stayed) {
                if (!hasReason(path) && !hasReason(origin))
                    wrong("no reason on stderr for " + item.name);
                continue;
            }
            const QByteArray place = outcome == "trashed" || copied ? item.target : removed ? item.source : extra.mid(3) + rest;
            if (look(place, item, &why) != At::Whole)
                wrong(item.name + " is not whole at " + relative(layout, place) + (why.isEmpty() ? "" : ": " + why));
            else if (copied != (look(from, item, &why) == At::Whole))
                wrong(item.name + (copied ? " is not whole at " : " is still whole at ") + relative(layout, from) +
                      (copied ? "" : " too"));
        }
        if (!named)
            wrong("a line for no item");
    }
    for (const QByteArray &path : undo ? QList<QByteArray>() : layout.paths) {
        if (linesFor.value(path) != 1)
            result->findings[Misreported].append(QByteArray::number(linesFor.value(path)) + " lines for " +
                                                 relative(layout, path));
    }
    return stayedLines;
}

// How a copy across file systems kept what a move within one keeps: the holes of a sparse file and the
// one inode of a hard-linked pair. Neither loses a byte, so these are notes.
void noteCopies(const Layout &layout, CaseResult *result)
{
    struct stat sparse;
    struct stat one;
    struct stat two;
    for (const Item &item : layout.items) {
        if (item.name == "sparse.img" && ::stat(item.target.constData(), &sparse) == 0 &&
            sparse.st_blocks * 512 >= sparse.st_size)
            result->notes.append(
                "the complete run's sparse.img is not sparse: " + QByteArray::number(qint64(sparse.st_blocks) / 2) +
                " KiB allocated for " + QByteArray::number(qint64(sparse.st_size) / 1024) + " KiB");
        if (item.name == "pair1.dat" && ::stat(item.target.constData(), &one) == 0 &&
            ::stat((parentOf(item.target) + "/pair2.dat").constData(), &two) == 0 && one.st_ino != two.st_ino)
            result->notes.append("the complete run's pair1.dat and pair2.dat are two files, no longer one linked pair");
    }
}

struct Ended
{
    bool started = false;
    int signal = 0; // the signal that ended it, or 0
    int code = -1;  // its exit status, when it exited
    QByteArray err; // what it printed on stderr
};

// Starts the program with `env` (NAME=value entries that replace the inherited ones; "NAME=" removes
// one) and the file actions given; -1, with the reason, when it cannot. posix_spawn, since the cases run
// on threads of their own.
pid_t startProgram(const QList<QByteArray> &args, const QList<QByteArray> &env,
                   const posix_spawn_file_actions_t *actions, QByteArray *error)
{
    QList<QByteArray> environment;
    for (char **e = environ; *e; ++e) {
        const QByteArray entry(*e);
        const QByteArray name = entry.left(entry.indexOf('=') + 1);
        bool replaced = false;
        for (const QByteArray &mine : env)
            replaced = replaced || mine.startsWith(name);
        if (!replaced)
            environment.append(entry);
    }
    for (const QByteArray &mine : env) {
        if (!mine.endsWith('='))
            environment.append(mine);
    }
    std::vector<char *> envp;
    for (QByteArray &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    QList<QByteArray> all{QByteArray(VARNO_BINARY)};
    all += args;
    std::vector<char *> argv;
    for (QByteArray &arg : all)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), envp.data());
    if (spawned != 0) {
        *error = "cannot start " + all[0] + ": " + std::strerror(spawned);
        return -1;
    }
    return pid;
}

void waitForEnd(pid_t pid, Ended *ended)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status))
        ended->signal = WTERMSIG(status);
    else if (WIFEXITED(status))
        ended->code = WEXITSTATUS(status);
}

// Runs the program to its end, its output into files beside `logBase`.
Ended runProgram(const QList<QByteArray> &args, const QList<QByteArray> &env, const QByteArray &logBase)
{
    Ended ended;
    const QByteArray errFile = logBase + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (logBase + ".out").constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = startProgram(args, env, &actions, &ended.err);
    posix_spawn_file_actions_destroy(&actions);
    if (pid < 0)
        return ended;
    ended.started = true;
    waitForEnd(pid, &ended);
    ended.err = TestFiles::readAll(QFile::decodeName(errFile));
    return ended;
}

// The runs the case's history holds, newest first: each id with its journal's records and which of
// them an undo marked as put back. Read here rather than through `varno --history`, which would cost a
// start of the program for every case.
struct KeptRun
{
    QByteArray id;
    QList<JournalRecord> records;
    QList<bool> undone;
};

QList<KeptRun> keptRuns(const Layout &layout)
{
    const QString history = QFile::decodeName(layout.root + "/config/Varno/history/");
    QList<KeptRun> runs;
    for (const QString &name : QDir(history).entryList({QStringLiteral("*.journal")}, QDir::Files)) {
        KeptRun run;
        run.id = QFile::encodeName(name).chopped(8);
        run.records = readJournal(history + name);
        run.undone = undoneRecordsIn(history + QFile::decodeName(run.id) + QStringLiteral(".undone"), run.records);
        runs.append(run);
    }
    // Ids sort as the runs began: "-2" after the plain one (no case makes ten in a second).
    std::sort(runs.begin(), runs.end(), [](const KeptRun &a, const KeptRun &b) { return a.id > b.id; });
    return runs;
}

// The undo of the case's newest run by its id, as `varno --history` lists it; a plain `--undo` when the
// history holds none (a run killed before its first line), whose check then tells what did not come back.
QList<QByteArray> undoOfTheRun(const Layout &layout)
{
    const QList<KeptRun> runs = keptRuns(layout);
    return {runs.isEmpty() ? QByteArray("--undo") : "--undo=" + runs[0].id};
}

// The program left running (the watch), what it prints on its standard output and error read through
// pipes as it comes, so that the test can wait for a line.
class Running
{
public:
    Running() = default;
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;
    ~Running()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            Ended ignored;
            waitForEnd(m_pid, &ignored);
        }
        for (int fd : m_fds) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    bool start(const QList<QByteArray> &args, const QList<QByteArray> &env, QByteArray *error)
    {
        int out[2];
        int err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            *error = "no pipe: " + QByteArray(std::strerror(errno));
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        m_pid = startProgram(args, env, &actions, error);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        m_fds = {out[0], err[0]};
        return m_pid > 0;
    }

    // Reads what the program prints until `done` holds (true), it has closed its outputs (it ended) or
    // `seconds` passed (false both). `alsoFd` readable wakes the wait too, for `done` to look at.
    bool waitUntil(const std::function<bool()> &done, int seconds, int alsoFd = -1)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            if (done())
                return true;
            if (m_fds[0] < 0 && m_fds[1] < 0)
                return false;
            const qint64 left = seconds * 1000 - timer.elapsed();
            if (left <= 0)
                return false;
            std::array<pollfd, 3> fds{{{m_fds[0], POLLIN, 0}, {m_fds[1], POLLIN, 0}, {alsoFd, POLLIN, 0}}};
            if (::poll(fds.data(), alsoFd >= 0 ? 3 : 2, int(left)) < 0 && errno != EINTR)
                return false;
            for (int i = 0; i < 2; ++i) {
                if (m_fds[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char buffer[4096];
                const ssize_t got = ::read(m_fds[i], buffer, sizeof buffer);
                if (got > 0) {
                    (i == 0 ? out : err).append(buffer, got);
                } else if (got == 0 || errno != EINTR) {
                    ::close(m_fds[i]);
                    m_fds[i] = -1;
                }
            }
        }
    }

    void signal(int number) const { ::kill(m_pid, number); }
    bool ended() const { return m_fds[0] < 0 && m_fds[1] < 0; } // it closed its outputs

    // Waits for the end; after `seconds` the program is killed, and the end tells that it did not come.
    Ended end(int seconds)
    {
        Ended finished;
        finished.started = true;
        waitUntil([] { return false; }, seconds);
        const bool closed = ended();
        if (!closed)
            ::kill(m_pid, SIGKILL);
        waitForEnd(m_pid, &finished);
        m_pid = -1;
        finished.err = err;
        if (!closed) {
            finished.started = false;
            finished.err = "did not end within " + QByteArray::number(seconds) + " s; it printed: " + err;
        }
        return finished;
    }

    QByteArray out;
    QByteArray err;

private:
    pid_t m_pid = -1;
    std::array<int, 2> m_fds{-1, -1};
};

// Whether a run ended as it should: killed right after call `n` (n > 0), else on its own with one of
// the `statuses`, and without a sanitizer's report.
void checkEnd(const QByteArray &what, const Ended &ended, int n, int calls, std::initializer_list<int> statuses,
              CaseResult *result)
{
    QByteArray wrong;
    if (!ended.started)
        wrong = ended.err;
    else if (ended.err.contains("Sanitizer") || ended.err.contains("runtime error:"))
        wrong = "reported: " + ended.err.left(2000);
    else if (n > 0 && ended.signal != SIGKILL)
        wrong = "was not killed after call " + QByteArray::number(n);
    else if (n > 0 && calls != n)
        wrong = "was killed after " + QByteArray::number(calls) + " calls, not " + QByteArray::number(n);
    else if (n == 0 && (ended.signal != 0 || std::find(statuses.begin(), statuses.end(), ended.code) == statuses.end()))
        wrong = "ended with status " + QByteArray::number(ended.code);
    if (!wrong.isEmpty())
        result->findings[Unexpected].append(what + ' ' + wrong + " (signal " + QByteArray::number(ended.signal) +
                                            "): " + ended.err.left(500));
}

// How the program runs in a case: plain, or with the shim killing it after call `n` (0: only counting),
// or making call `n` fail with the error `fail` (EIO, ENOSPC).
// Only the run under test has the shim. No display: the command-line modes need none.
struct Environments
{
    QList<QByteArray> plain;
    QList<QByteArray> shim;
};

Environments environmentsFor(const Layout &layout, const QByteArray &callLog, int n, const QByteArray &fail = {})
{
    Environments env;
    env.plain = {"XDG_CONFIG_HOME=" + layout.root + "/config",
                 "XDG_DATA_HOME=" + layout.root + "/data",
                 "DISPLAY=",
                 "WAYLAND_DISPLAY=",
                 "QT_QPA_PLATFORM=",
                 "LD_PRELOAD="};
    // The shim is no ASan build; into the ASan-built program it goes ahead of the ASan runtime.
    const QByteArray asan = qgetenv("ASAN_OPTIONS");
    env.shim = env.plain;
    env.shim.removeLast();
    env.shim += {"LD_PRELOAD=" KILLSHIM,
                 "KILLSHIM_LOG=" + callLog,
                 "KILLSHIM_ROOT=" + layout.root,
                 "KILLSHIM_AFTER=" + QByteArray::number(n),
                 "KILLSHIM_FAIL=" + fail,
                 "ASAN_OPTIONS=" + asan + (asan.isEmpty() ? "" : ":") + "verify_asan_link_order=0"};
    return env;
}

// The calls the shim counted, with the paths below the tree as the listings show them.
void readCallLog(const Layout &layout, const QByteArray &callLog, CaseResult *result)
{
    result->log = TestFiles::readAll(QFile::decodeName(callLog)).replace(layout.root + '/', "").split('\n');
    if (!result->log.isEmpty() && result->log.last().isEmpty())
        result->log.removeLast();
    result->calls = int(result->log.size());
    result->killedAfter = result->log.isEmpty() ? QByteArray("(no call)") : result->log.last();
}

// What the disk and the journal held after the kill (and the disk after the undo), for a case that
// found something or the complete run.
void keepForTheReport(const Layout &layout, const QByteArray &onDisk, const QByteArray &journal, CaseResult *result)
{
    if (result->found() || result->n == 0) {
        result->onDisk = onDisk;
        result->journal = journal;
    }
    if (result->found())
        result->onDisk += "  after the undo:\n" + listing(layout);
}

void removeCase(Layout *layout)
{
    layout->other.reset();
    layout->own.reset();
    std::error_code ignored;
    std::filesystem::remove_all(layout->folder.constData(), ignored);
}

enum class Killed { Batch, Undo, UndoOverALink, UndoOfAnOlderRun, Watch };

CaseResult runWatchCase(const QByteArray &base, int n, bool across);

// One case: the tree made afresh, then `varno --batch` killed after call `n` (0: run to the end, its calls
// counted), checked, undone and checked again; or, for Killed::Undo, a complete batch run whose
// `varno --undo` is killed after call `n`, checked, undone once more and checked again. With `fail`
// (an errno's name) call `n` fails instead and the program ends on its own; what it printed is checked
// too. For Killed::UndoOverALink the sources' folder is replaced by a link to the destinations' after
// the run, so that most items' two places are one file: the undo must leave those alone (exit 1) and
// lose nothing, however it is killed. For Killed::UndoOfAnOlderRun a later run moves a file of its own
// after the complete run, and the undo killed is that of the older run, by its id (`--undo=ID`): the
// next undo of it must finish its work, leave the later run's file where it went, and the history must
// then list the older run as undone. Killed::Watch has runWatchCase's own course.
CaseResult runCase(const QByteArray &base, int n, bool across, Killed killed, const QByteArray &fail = {})
{
    if (killed == Killed::Watch)
        return runWatchCase(base, n, across);
    CaseResult result;
    result.n = n;
    result.failing = n > 0 && !fail.isEmpty();
    const QByteArray name = "n" + QByteArray::number(n);
    Layout layout;
    if (!makeTree(base + '/' + name, across, &layout, &result.setupError))
        return result;
    const QByteArray logBase = base + "/logs/" + name;
    const QByteArray callLog = logBase + ".calls";
    const Environments env = environmentsFor(layout, callLog, n, fail);
    const QList<QByteArray> &plain = env.plain;
    const QList<QByteArray> &shim = env.shim;
    const auto readLog = [&] { readCallLog(layout, callLog, &result); };
    // After a failure: the program ended on its own, the failure was made, and what it says is true.
    const auto checkFailure = [&](const QByteArray &what, const Ended &ended, const QByteArray &outFile, bool undo) {
        checkEnd(what, ended, 0, 0, {0, 1}, &result);
        const QByteArray number = QByteArray::number(n) + ' ';
        const auto failed = std::find_if(result.log.cbegin(), result.log.cend(), [&](const QByteArray &line) {
            return line.startsWith(number) && line.endsWith(" FAIL");
        });
        if (failed == result.log.cend())
            result.findings[Unexpected].append(what + " made no call " + QByteArray::number(n) + " to fail");
        else
            result.killedAfter = *failed;
        const QByteArray out = TestFiles::readAll(QFile::decodeName(outFile));
        result.printed = QByteArray(out + ended.err).replace(layout.root + '/', "");
        checkAfterRun(layout, false, &result, true);
        // Status 0 says everything went.
        if (checkReports(layout, out, ended.err, undo, &result) > 0 && ended.code == 0)
            result.findings[Misreported].append(what + " ended with status 0 after a failure it printed");
    };
    QList<QByteArray> batchArgs{"--batch"};
    batchArgs += layout.paths;
    // A run that says it could not write down what it did cannot be undone in full.
    bool undoable = true;
    // The run undone by its id, and the one after it, for Killed::UndoOfAnOlderRun.
    QByteArray olderRun;
    QByteArray laterRun;
    const auto undoArgs = [&]() -> QList<QByteArray> {
        return {olderRun.isEmpty() ? QByteArray("--undo") : "--undo=" + olderRun};
    };

    if (killed == Killed::Batch) {
        const Ended batch = runProgram(batchArgs, shim, logBase + ".batch");
        readLog();
        if (result.failing) {
            checkFailure("the run", batch, logBase + ".batch.out", false);
            undoable = !batch.err.contains("could not be written down for undo");
        } else {
            checkEnd("the run", batch, n, result.calls, {0}, &result);
            checkAfterRun(layout, n == 0, &result);
        }
        if (n == 0)
            noteCopies(layout, &result);
    } else {
        checkEnd("the run", runProgram(batchArgs, plain, logBase + ".batch"), 0, 0, {0}, &result);
        if (killed == Killed::UndoOfAnOlderRun) {
            const QList<KeptRun> runs = keptRuns(layout);
            olderRun = runs.isEmpty() ? QByteArray() : runs[0].id;
            const Item &sample = layout.items[0];
            const QByteArray source = parentOf(sample.source) + "/later.dat";
            const QByteArray target = parentOf(layout.items[1].target) + "/later.dat";
            Item later{"later.dat", source, target, false, "moved by the run after\n", 0644, true};
            later.later = true;
            if (!writeFile(source, later.data, later.mode, &result.setupError))
                return result;
            layout.items.append(later);
            checkEnd("the later run", runProgram({"--batch", source}, plain, logBase + ".later"), 0, 0, {0}, &result);
            const QList<KeptRun> both = keptRuns(layout);
            if (olderRun.isEmpty() || both.size() != 2)
                result.findings[Unexpected].append("the history does not hold the two runs");
            else
                laterRun = both[0].id;
        }
        const bool overALink = killed == Killed::UndoOverALink;
        if (overALink) {
            const QByteArray all = parentOf(layout.items[1].target);
            const QByteArray src = parentOf(layout.items[0].source);
            if (::rmdir(src.constData()) != 0 || ::symlink(all.constData(), src.constData()) != 0)
                result.setupError = "cannot put a link in the place of src: " + QByteArray(std::strerror(errno));
            layout.madeByTheCase.insert(src);
        }
        const Ended undo = runProgram(undoArgs(), shim, logBase + ".undo");
        readLog();
        if (result.failing) {
            checkFailure("the undo", undo, logBase + ".undo.out", true);
        } else {
            checkEnd("the undo", undo, n, result.calls, {overALink ? 1 : 0}, &result);
            if (n > 0 || overALink)
                checkAfterRun(layout, false, &result);
        }
    }
    const QByteArray onDisk = listing(layout);
    const QByteArray journal = journalText(layout);

    if (killed == Killed::Batch || n > 0)
        checkEnd("the undo",
                 runProgram(olderRun.isEmpty() ? undoOfTheRun(layout) : undoArgs(), plain, logBase + ".undo2"),
                 0, 0, {0, 1}, &result);
    if (!result.failing && killed != Killed::UndoOverALink) {
        // What the undos put back is marked in the run: all of it (a run killed before it did anything
        // has nothing to mark), and nothing of the later run.
        for (const KeptRun &run : keptRuns(layout)) {
            const qsizetype marked = run.undone.count(true);
            if (run.id == laterRun ? marked > 0 : marked < run.records.size())
                result.findings[Unexpected].append("after the undos, run " + run.id + " has " +
                                                   QByteArray::number(marked) + " of its " +
                                                   QByteArray::number(run.records.size()) + " items marked put back");
        }
    }
    if (killed == Killed::UndoOverALink)
        checkAfterRun(layout, false, &result); // nothing can come back; nothing may be lost
    else
        checkAfterUndo(layout, &result);
    if (!undoable) {
        for (const QByteArray &item : std::exchange(result.findings[NotRestored], {}))
            result.notes.append("after a run that said it could not be written down for undo, " + item);
    }
    keepForTheReport(layout, onDisk, journal, &result);

    removeCase(&layout);
    return result;
}

// One case of the watch: `varno --watch` (settle time 0.2 s) under the shim, killed after call `n` (0: run
// until the album has moved, then told to stop, its calls counted). While it watches, the album folder
// arrives with track.flac open for writing; the rest of the file follows in pieces, each once the
// watcher has looked at it (it opens the file to ask whether anyone writes it, which our inotify watch
// sees), and the file is closed only after two looks at a tree that stood still. All that time the
// watcher must change nothing. Once closed, the album settles and moves as one run; after the kill it
// is checked, undone and checked again as the batch's cases are.
CaseResult runWatchCase(const QByteArray &base, int n, bool across)
{
    CaseResult result;
    result.n = n;
    const QByteArray name = "w" + QByteArray::number(n);
    Layout layout;
    if (!makeWatchTree(base + '/' + name, across, &layout, &result.setupError))
        return result;
    const QByteArray logBase = base + "/logs/" + name;
    const QByteArray callLog = logBase + ".calls";
    const Environments env = environmentsFor(layout, callLog, n);
    const Item &track = layout.items[1];
    const QByteArray album = parentOf(track.source);
    const QByteArray staged = layout.root + "/stage/album";
    constexpr int patience = 60; // seconds for each thing awaited, ample on a loaded machine

    Running watch;
    if (!watch.start({"--watch", "--settle=0.2", parentOf(album)}, env.shim, &result.setupError))
        return result;
    const auto unexpected = [&](const QByteArray &what) {
        result.findings[Unexpected].append(what + "; it printed: " + watch.out + watch.err);
    };
    // The writer's side, until track.flac is closed. False when the watch did not do its part.
    const auto writeAlbum = [&] {
        if (!watch.waitUntil([&] { return watch.err.contains("varno: watching 1 folder: "); }, patience)) {
            unexpected("the watch did not start");
            return false;
        }
        const FileDescriptor writer(
            ::open((staged + "/track.flac").constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        // The watcher's looks at the file since the last piece: its read-only opens, closed again.
        TestFiles::FileLooks looks(staged, "track.flac");
        if (!writer.isValid() || !looks.isValid()) {
            result.setupError = "cannot open track.flac or watch it: " + QByteArray(std::strerror(errno));
            return false;
        }
        const qsizetype pieceSize = track.data.size() / 3;
        // Whether the watch has touched the album: a counted call, or a line for it.
        const auto taken = [&] {
            readCallLog(layout, callLog, &result);
            return result.calls > 0 || !watch.out.isEmpty();
        };
        const auto writePiece = [&](int piece) {
            const QByteArray bytes = track.data.mid(piece * pieceSize, pieceSize);
            if (::write(writer.get(), bytes.constData(), size_t(bytes.size())) != bytes.size()) {
                result.setupError = "cannot write track.flac: " + QByteArray(std::strerror(errno));
                return false;
            }
            looks.reset();
            // The album arrives with its first piece written, the file still open.
            if (piece == 0 && ::rename(staged.constData(), album.constData()) != 0) {
                result.setupError = "cannot move the album in: " + QByteArray(std::strerror(errno));
                return false;
            }
            return true;
        };
        // A look that began before the piece may end after it: of `times` looks counted, times - 1 saw
        // it. The wait ends early when the watch prints (or ends).
        const auto awaitLooks = [&](int times) {
            return watch.waitUntil(
                [&] { return looks.count() >= times || !watch.out.isEmpty(); }, patience, looks.fd());
        };
        // After the last piece the first look sees the tree changed, the next ones see it stand still
        // with a writer, where only the writers check keeps the album. Had it been taken there, the copy
        // would open the file (a fourth look, after the calls that prepare it) or the rename would print
        // its line before the wait ends.
        bool looking = true;
        for (int piece = 0; piece < 3; ++piece) {
            if (!writePiece(piece))
                return false;
            looking = looking && awaitLooks(piece == 2 ? 4 : 1);
        }
        // Taken too early, the file is finished all the same: what became of its last pieces shows.
        if (taken()) {
            result.findings[TakenWhileOpen].append(
                "with track.flac open for writing, the watch made " + QByteArray::number(result.calls) +
                " calls (the first: " + (result.log.isEmpty() ? QByteArray("none") : result.log.first()) +
                ") and printed: " + watch.out);
        } else if (!looking) {
            if (result.setupError.isEmpty())
                unexpected("the watch did not look at track.flac while it was written");
            return false;
        }
        const timespec times[2] = {itemTime, itemTime};
        if (::fchmod(writer.get(), track.mode) != 0 || ::futimens(writer.get(), times) != 0) {
            result.setupError = "cannot finish track.flac: " + QByteArray(std::strerror(errno));
            return false;
        }
        return true; // closed here
    };

    const bool written = writeAlbum();
    // The album settles and moves: its line, then the request to stop; or killed on the way.
    if (written && watch.waitUntil([&] { return watch.out.contains('\n'); }, patience)) {
        watch.signal(SIGTERM);
    } else if (!watch.ended()) {
        if (written)
            unexpected("the watch moved nothing within " + QByteArray::number(patience) + " s");
        watch.signal(SIGKILL);
    }
    const Ended ended = watch.end(patience);
    readCallLog(layout, callLog, &result);
    checkEnd("the watch", ended, n, result.calls, {0}, &result);
    checkAfterRun(layout, n == 0, &result);
    const QByteArray movedLine =
        "moved\t1\t*\t" + parentOf(parentOf(track.target)) + '\t' + album + "\t-> " + parentOf(track.target) + '\n';
    if (n == 0 && watch.out != movedLine)
        unexpected("the complete watch did not say it moved the album, alone");
    const QByteArray onDisk = listing(layout);
    const QByteArray journal = journalText(layout);

    const Ended undo = runProgram(undoOfTheRun(layout), env.plain, logBase + ".undo");
    if (n == 0)
        checkEnd("the undo", undo, 0, 0, {0}, &result);
    else
        checkEnd("the undo", undo, 0, 0, {0, 1}, &result);
    checkAfterUndo(layout, &result);
    keepForTheReport(layout, onDisk, journal, &result);
    removeCase(&layout);
    return result;
}

QByteArray numbers(const QList<int> &ns)
{
    QByteArray text;
    for (int n : ns)
        text += (text.isEmpty() ? "" : ", ") + QByteArray::number(n);
    return text;
}

QByteArray summary(const CaseResult &r)
{
    QByteArray text;
    for (int k = 0; k < KindCount; ++k) {
        if (!r.findings[k].isEmpty())
            text += QByteArray("  ") + kindText[k] + ": " + r.findings[k].join("; ") + '\n';
    }
    return text;
}

QByteArray report(const CaseResult &r)
{
    if (!r.failing)
        return "  N=" + QByteArray::number(r.n) + ", killed after: " + r.killedAfter + "\n  on disk after the kill:\n" +
               r.onDisk + "  the journal after the kill:\n" + r.journal;
    // The calls around the failed one, and what the program made of it.
    QByteArray around;
    for (int i = std::max(0, r.n - 6); i < std::min(int(r.log.size()), r.n + 5); ++i)
        around += "    " + r.log[i] + '\n';
    QByteArray printed;
    for (const QByteArray &line : r.printed.split('\n')) {
        if (!line.isEmpty())
            printed += "    " + line + '\n';
    }
    return "  N=" + QByteArray::number(r.n) + ", failed: " + r.killedAfter + "\n  the calls around it:\n" + around +
           "  it printed:\n" + printed + "  on disk when it ended:\n" + r.onDisk + "  the journal then:\n" + r.journal;
}

// What today's code is known to fail, by row: each line goes once its cause is mended, which the test
// then tells by an XPASS.
struct KnownFailure
{
    const char *row;
    Kind kind;
    const char *why;
};

// Faults known and not fixed yet, marked so that a fix shows as a pass (none now).
const std::vector<KnownFailure> knownFailures;

} // namespace

class TestCrash : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void killedAfterEveryCall_data();
    void killedAfterEveryCall();
    void failedAtEveryCall_data();
    void failedAtEveryCall();

private:
    // The complete run counted, then a case for each of its calls: killed after it, or, with `fail`, that
    // call failed with this error.
    void everyCall(Killed killed, bool across, const QByteArray &fail);
};

void TestCrash::killedAfterEveryCall_data()
{
    QTest::addColumn<int>("killedAs"); // Killed: what is killed, and where
    QTest::addColumn<bool>("across");
    QTest::newRow("batch, one file system") << int(Killed::Batch) << false;
    QTest::newRow("batch, two file systems") << int(Killed::Batch) << true;
    QTest::newRow("undo, one file system") << int(Killed::Undo) << false;
    QTest::newRow("undo, two file systems") << int(Killed::Undo) << true;
    QTest::newRow("undo over a link, one file system") << int(Killed::UndoOverALink) << false;
    QTest::newRow("undo over a link, two file systems") << int(Killed::UndoOverALink) << true;
    QTest::newRow("undo of an older run, one file system") << int(Killed::UndoOfAnOlderRun) << false;
    QTest::newRow("undo of an older run, two file systems") << int(Killed::UndoOfAnOlderRun) << true;
    QTest::newRow("watch, one file system") << int(Killed::Watch) << false;
    QTest::newRow("watch, two file systems") << int(Killed::Watch) << true;
}

void TestCrash::killedAfterEveryCall()
{
    QFETCH(int, killedAs);
    QFETCH(bool, across);
    everyCall(Killed(killedAs), across, {});
}

void TestCrash::failedAtEveryCall_data()
{
    QTest::addColumn<int>("killedAs"); // Killed: what is made to fail (Batch or Undo)
    QTest::addColumn<bool>("across");
    QTest::addColumn<QByteArray>("error");
    QTest::newRow("batch, one file system, EIO") << int(Killed::Batch) << false << QByteArray("EIO");
    QTest::newRow("batch, two file systems, EIO") << int(Killed::Batch) << true << QByteArray("EIO");
    QTest::newRow("batch, two file systems, ENOSPC") << int(Killed::Batch) << true << QByteArray("ENOSPC");
    QTest::newRow("undo, one file system, EIO") << int(Killed::Undo) << false << QByteArray("EIO");
    QTest::newRow("undo, two file systems, EIO") << int(Killed::Undo) << true << QByteArray("EIO");
}

void TestCrash::failedAtEveryCall()
{
    QFETCH(int, killedAs);
    QFETCH(bool, across);
    QFETCH(QByteArray, error);
    everyCall(Killed(killedAs), across, error);
}

void TestCrash::everyCall(Killed killed, bool across, const QByteArray &fail)
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray base = QFile::encodeName(dir.path());
    QVERIFY(QDir().mkpath(dir.path() + QStringLiteral("/logs")));
    if (across) {
        // A tmpfs of the case's own holds its destinations and its trash: mounting needs root.
        TestFiles::SecondFileSystem probe(base);
        if (!probe.isMounted())
            QSKIP("No tmpfs can be mounted (it needs root), so there is no second file system of the test's own");
    }
    QElapsedTimer timer;
    timer.start();

    // The complete run, counted: its calls are the places to kill (or fail) at.
    const CaseResult complete = runCase(base, 0, across, killed, fail);
    QVERIFY2(complete.setupError.isEmpty(), complete.setupError.constData());
    const QByteArray calls = complete.log.join('\n');
    QVERIFY2(complete.calls > 0 && calls.contains("renameat2"), "The shim counted no move: is it preloaded? " + calls);
    QVERIFY2(!complete.found(), "The complete run or its undo went wrong:\n" + summary(complete) + report(complete));

    // Then every kill, on two threads (each case is two or three runs of the program); the watch's cases
    // spend most of their time waiting for it to look and settle, so they run four at a time.
    // The undo of an older run takes the same steps as the undo of the last: every third call of it is
    // enough (and the last), to keep the test's time.
    const int stride = killed == Killed::UndoOfAnOlderRun ? 3 : 1;
    std::vector<CaseResult> results;
    for (int n = 1; n <= complete.calls; n += stride)
        results.emplace_back().n = n;
    if (results.back().n != complete.calls)
        results.emplace_back().n = complete.calls;
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t i = next++; i < results.size(); i = next++)
            results[i] = runCase(base, results[i].n, across, killed, fail);
    };
    std::vector<std::thread> helpers(killed == Killed::Watch ? 3 : 1);
    for (std::thread &helper : helpers)
        helper = std::thread(work);
    work();
    for (std::thread &helper : helpers)
        helper.join();

    const bool verbose = qEnvironmentVariableIntValue("VARNO_CRASH_VERBOSE") != 0;
    QList<int> byKind[KindCount];
    QMap<QByteArray, QList<int>> notes;
    for (const QByteArray &note : complete.notes)
        notes[note].append(0);
    for (const CaseResult &r : results) {
        QVERIFY2(r.setupError.isEmpty(), r.setupError.constData());
        for (int k = 0; k < KindCount; ++k) {
            if (r.findings[k].isEmpty())
                continue;
            if (verbose || byKind[k].isEmpty())
                qInfo("%s, N=%d: %s\n%s", kindText[k], r.n, r.findings[k].join("; ").constData(),
                      report(r).constData());
            byKind[k].append(r.n);
        }
        for (QByteArray note : r.notes) {
            // Temporaries by their item, not by their random part.
            const qsizetype marker = note.indexOf(partialMarker);
            if (marker >= 0)
                note.replace(marker + qsizetype(sizeof partialMarker - 1), 6, "XXXXXX");
            notes[note].append(r.n);
        }
    }
    if (verbose)
        qInfo("The complete run's calls:\n%s", calls.constData());
    for (auto it = notes.cbegin(); it != notes.cend(); ++it)
        qInfo("allowed: %s (N=%s)", it.key().constData(), numbers(it.value()).constData());
    const QByteArray at = fail.isEmpty() ? "killed after calls N=" : "call failed with " + fail + ": N=";
    qInfo("%d calls to %s, each case checked and undone, in %lld ms", complete.calls,
          fail.isEmpty() ? "kill at" : "fail", timer.elapsed());
    for (int k = 0; k < KindCount; ++k) {
        if (!byKind[k].isEmpty())
            qInfo("found: %s, %s%s", kindText[k], at.constData(), numbers(byKind[k]).constData());
    }

    for (int k = 0; k < KindCount; ++k) {
        for (const KnownFailure &known : knownFailures) {
            if (known.kind == k)
                QEXPECT_FAIL(known.row, known.why, Continue);
        }
        QVERIFY2(byKind[k].isEmpty(), QByteArray(kindText[k]) + ", " + at + numbers(byKind[k]));
    }
}

QTEST_GUILESS_MAIN(TestCrash)
#include "tst_crash.moc"
