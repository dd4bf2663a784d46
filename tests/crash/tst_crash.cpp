// No file lost, whatever happens. The batch mode moves a small tree (files, a sparse file, a hard-linked
// pair, a symbolic link, a folder, and a purge that sends a folder's matching files to the trash) within
// one file system and across two, and is killed right after its 1st, 2nd, ... Nth call that changes the
// file system or makes data durable (tests/crash/killshim.c, preloaded), for every N until the run ends
// on its own. After each kill every item must be whole (bytes, mode, modification time) at its source,
// its target or in the trash, beside at most one temporary that says what it is; `varno --undo` must then
// put everything that moved back at its source, once. The undo itself is killed the same way, and the
// next undo must finish its work. The complete run and its undo are checked too.
//
// Right after a kill an item may be whole at both its source and its target: across file systems there
// is no instant at which the copy takes the name and the original gives it up, so a kill in between
// leaves two; the undo must settle that. What is allowed but worth knowing (a duplicate after a kill,
// an orphan .trashinfo, a temporary left behind) is printed as "allowed".
//
// VARNO_CRASH_VERBOSE=1 prints, for every case that finds something, the call it was killed after, the
// files on disk and the journal, and the complete run's calls; by default only the first case of each
// kind of finding is shown.

#include "fileops.h"
#include "journal.h"
#include "posixio.h"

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
#include <memory>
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
    bool moves = true; // false: a bystander the run must leave where it is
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
    Unexpected, // the process did not end as it should (no kill, another signal, a sanitizer report)
    Lost,       // an item whole at none of its places
    Damaged,    // something at an item's place that is not the item, whole
    Debris,     // more than one temporary, a file nobody made, a trashed file without its .trashinfo
    LostAfterUndo,
    NotRestored,   // after the undo, an item that moved is whole, but not at its source
    LeftAfterUndo, // after the undo, an item still (also) at its target or in the trash, or a stray file
    KindCount
};

const char *const kindText[KindCount] = {
    "the process did not end as expected",
    "an item whole nowhere (not at its source, its target or in the trash)",
    "an item's place holds something else than the whole item",
    "debris: more than one temporary, a file nobody made, or a trashed file without its .trashinfo",
    "after the undo, an item whole nowhere",
    "after the undo, an item that moved is not back at its source",
    "after the undo, an item still (also) at its target or in the trash, or a stray file",
};

struct CaseResult
{
    int n = 0; // killed after this call; 0 for the complete run
    QByteArray setupError;
    int calls = 0;          // the calls the shim counted
    QByteArray killedAfter; // the shim's line for the last call made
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

// The tree of one case in `folder`, on a tmpfs of its own where one can be had. Across file systems the
// destinations (and the purged folder) lie on a second tmpfs, so a purge there uses that file system's
// trash ($topdir/.Trash-$uid); within one, the purge uses the home trash ($XDG_DATA_HOME/Trash).
bool makeTree(const QByteArray &folder, bool across, Layout *layout, QByteArray *error)
{
    layout->folder = folder;
    if (!makeFolders(folder, error))
        return false;
    layout->own = std::make_unique<TestFiles::SecondFileSystem>(folder, "size=16m");
    const QByteArray root = layout->own->path().isEmpty() ? folder : layout->own->path();
    layout->root = root;
    if (!makeFolders(root + "/config/Varno", error) || !makeFolders(root + "/src/docs", error))
        return false;
    QByteArray destinations = root;
    if (across) {
        layout->other = std::make_unique<TestFiles::SecondFileSystem>(root, "size=16m");
        if (!layout->other->isMounted()) {
            *error = "no tmpfs could be mounted";
            return false;
        }
        destinations = layout->other->path();
        layout->trashFolders = {destinations + "/.Trash-" + QByteArray::number(::getuid())};
    } else {
        layout->trashFolders = {root + "/data/Trash"};
    }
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

    const QByteArray rules = "1;*.txt;" + txt + ";T;\r\n2;*;" + all + ";F;\r\n";
    if (!writeFile(root + "/config/Varno/app.rules", rules, 0644, error))
        return false;
    for (const char *name : {"a.txt", "sparse.img", "pair1.dat", "pair2.dat", "link.lnk", "docs", "run.sh"})
        layout->paths.append(src + '/' + name);
    return true;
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
    const QString path = QFile::decodeName(layout.root + "/config/Varno/lastrun.journal");
    if (!QFile::exists(path))
        return "    (no journal)\n";
    QByteArray text;
    const QList<JournalRecord> records = readJournal(path);
    for (const JournalRecord &record : records) {
        text += QByteArray("    ") + (record.kind == JournalRecord::Moved ? "moved " : "trashed ") +
                relative(layout, record.origin) + " -> " + relative(layout, record.now) + '\n';
    }
    return text.isEmpty() ? "    (a journal without records)\n" : text;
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

// Right after a kill (or the complete run, when `complete`): each item whole exactly once.
void checkAfterRun(const Layout &layout, bool complete, CaseResult *result)
{
    QSet<QByteArray> places;
    for (const Item &item : layout.items) {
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
        else if (whole.size() > 1) // the copy in place, the source not yet removed: the undo must settle it
            result->notes.append(item.name + " whole at its source and its target");
        else if (complete && whole[0] != relative(layout, item.target))
            result->findings[Unexpected].append("the complete run left " + item.name + " at " + whole[0]);
    }
    const Others others = othersIn(layout, places, result, false);
    // Copies across file systems are made durable in groups: a kill may leave one temporary for each
    // item of the group at hand, never two for one item, and each saying whose it is.
    QHash<QByteArray, int> perItem;
    bool debris = complete && !others.temporaries.isEmpty();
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

// Runs the program with `env` (NAME=value entries that replace the inherited ones; "NAME=" removes one),
// its output into files beside `logBase`. posix_spawn, since the cases run on threads of their own.
Ended runProgram(const QList<QByteArray> &args, const QList<QByteArray> &env, const QByteArray &logBase)
{
    Ended ended;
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

    const QByteArray errFile = logBase + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (logBase + ".out").constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ended.err = "cannot start " + all[0] + ": " + std::strerror(spawned);
        return ended;
    }
    ended.started = true;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status))
        ended.signal = WTERMSIG(status);
    else if (WIFEXITED(status))
        ended.code = WEXITSTATUS(status);
    ended.err = TestFiles::readAll(QFile::decodeName(errFile));
    return ended;
}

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

enum class Killed { Batch, Undo, UndoOverALink };

// One case: the tree made afresh, then `varno --batch` killed after call `n` (0: run to the end, its calls
// counted), checked, undone and checked again; or, for Killed::Undo, a complete batch run whose
// `varno --undo` is killed after call `n`, checked, undone once more and checked again. For
// Killed::UndoOverALink the sources' folder is replaced by a link to the destinations' after the run, so
// that most items' two places are one file: the undo must leave those alone (exit 1) and lose nothing,
// however it is killed.
CaseResult runCase(const QByteArray &base, int n, bool across, Killed killed)
{
    CaseResult result;
    result.n = n;
    const QByteArray name = "n" + QByteArray::number(n);
    Layout layout;
    if (!makeTree(base + '/' + name, across, &layout, &result.setupError))
        return result;
    const QByteArray logBase = base + "/logs/" + name;
    const QByteArray callLog = logBase + ".calls";
    // No display: the command-line modes need none. Only the run under test has the shim.
    const QList<QByteArray> plain{"XDG_CONFIG_HOME=" + layout.root + "/config",
                                  "XDG_DATA_HOME=" + layout.root + "/data",
                                  "DISPLAY=",
                                  "WAYLAND_DISPLAY=",
                                  "QT_QPA_PLATFORM=",
                                  "LD_PRELOAD="};
    // The shim is no ASan build; into the ASan-built program it goes ahead of the ASan runtime.
    const QByteArray asan = qgetenv("ASAN_OPTIONS");
    QList<QByteArray> shim = plain;
    shim.removeLast();
    shim += {"LD_PRELOAD=" KILLSHIM, "KILLSHIM_LOG=" + callLog, "KILLSHIM_ROOT=" + layout.root,
             "KILLSHIM_AFTER=" + QByteArray::number(n),
             "ASAN_OPTIONS=" + asan + (asan.isEmpty() ? "" : ":") + "verify_asan_link_order=0"};
    const auto readLog = [&] {
        // Paths below the tree as the listings show them.
        result.log = TestFiles::readAll(QFile::decodeName(callLog)).replace(layout.root + '/', "").split('\n');
        if (!result.log.isEmpty() && result.log.last().isEmpty())
            result.log.removeLast();
        result.calls = int(result.log.size());
        result.killedAfter = result.log.isEmpty() ? QByteArray("(no call)") : result.log.last();
    };
    QList<QByteArray> batchArgs{"--batch"};
    batchArgs += layout.paths;

    if (killed == Killed::Batch) {
        const Ended batch = runProgram(batchArgs, shim, logBase + ".batch");
        readLog();
        checkEnd("the run", batch, n, result.calls, {0}, &result);
        checkAfterRun(layout, n == 0, &result);
        if (n == 0)
            noteCopies(layout, &result);
    } else {
        checkEnd("the run", runProgram(batchArgs, plain, logBase + ".batch"), 0, 0, {0}, &result);
        const bool overALink = killed == Killed::UndoOverALink;
        if (overALink) {
            const QByteArray all = parentOf(layout.items[1].target);
            const QByteArray src = parentOf(layout.items[0].source);
            if (::rmdir(src.constData()) != 0 || ::symlink(all.constData(), src.constData()) != 0)
                result.setupError = "cannot put a link in the place of src: " + QByteArray(std::strerror(errno));
            layout.madeByTheCase.insert(src);
        }
        const Ended undo = runProgram({"--undo"}, shim, logBase + ".undo");
        readLog();
        checkEnd("the undo", undo, n, result.calls, {overALink ? 1 : 0}, &result);
        if (n > 0 || overALink)
            checkAfterRun(layout, false, &result);
    }
    const QByteArray onDisk = listing(layout);
    const QByteArray journal = journalText(layout);

    if (killed == Killed::Batch || n > 0)
        checkEnd("the undo", runProgram({"--undo"}, plain, logBase + ".undo2"), 0, 0, {0, 1}, &result);
    if (killed == Killed::UndoOverALink)
        checkAfterRun(layout, false, &result); // nothing can come back; nothing may be lost
    else
        checkAfterUndo(layout, &result);
    if (result.found() || n == 0) {
        result.onDisk = onDisk;
        result.journal = journal;
    }
    if (result.found())
        result.onDisk += "  after the undo:\n" + listing(layout);

    layout.other.reset();
    layout.own.reset();
    std::error_code ignored;
    std::filesystem::remove_all(layout.folder.constData(), ignored);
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
    return "  N=" + QByteArray::number(r.n) + ", killed after: " + r.killedAfter + "\n  on disk after the kill:\n" +
           r.onDisk + "  the journal after the kill:\n" + r.journal;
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
}

void TestCrash::killedAfterEveryCall()
{
    QFETCH(int, killedAs);
    QFETCH(bool, across);
    const Killed killed = Killed(killedAs);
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

    // The complete run, counted: its calls are the places to kill at.
    const CaseResult complete = runCase(base, 0, across, killed);
    QVERIFY2(complete.setupError.isEmpty(), complete.setupError.constData());
    const QByteArray calls = complete.log.join('\n');
    QVERIFY2(complete.calls > 0 && calls.contains("renameat2"), "The shim counted no move: is it preloaded? " + calls);
    QVERIFY2(!complete.found(), "The complete run or its undo went wrong:\n" + summary(complete) + report(complete));

    // Then every kill, on two threads (each case is two or three runs of the program).
    std::vector<CaseResult> results(size_t(complete.calls));
    std::atomic<int> next{1};
    const auto work = [&] {
        for (int n = next++; n <= complete.calls; n = next++)
            results[size_t(n - 1)] = runCase(base, n, across, killed);
    };
    std::thread helper(work);
    work();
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
    qInfo("%d calls to kill at, each case checked and undone, in %lld ms", complete.calls, timer.elapsed());
    for (int k = 0; k < KindCount; ++k) {
        if (!byKind[k].isEmpty())
            qInfo("found: %s, killed after calls N=%s", kindText[k], numbers(byKind[k]).constData());
    }

    for (int k = 0; k < KindCount; ++k) {
        for (const KnownFailure &known : knownFailures) {
            if (known.kind == k)
                QEXPECT_FAIL(known.row, known.why, Continue);
        }
        QVERIFY2(byKind[k].isEmpty(), QByteArray(kindText[k]) + ", killed after calls N=" + numbers(byKind[k]));
    }
}

QTEST_GUILESS_MAIN(TestCrash)
#include "tst_crash.moc"
