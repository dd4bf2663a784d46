#include "core/run/trash.h"

#include "core/paths.h"
#include "core/posixio.h"
#include "core/textbytes.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kInfoSuffix[] = ".trashinfo";
constexpr qsizetype kInfoSuffixLength = sizeof(kInfoSuffix) - 1;
// How many numbered names ("name.2", "name.3", ...) are tried before giving up.
constexpr int kMaxNameAttempts = 100000;
// A .trashinfo is a few lines; anything far larger is not one.
constexpr qsizetype kMaxInfoSize = 1 << 20;

// The texts for people, in the core's translation context.
struct Text
{
    Q_DECLARE_TR_FUNCTIONS(Varno)
};


QString quoted(const QByteArray &path)
{
    return QLatin1Char('"') + bytesToText(path) + QLatin1Char('"');
}

// The text with errno's wording for %1; read first, before anything else can change errno.
QString errnoText(const char *text)
{
    const int err = errno;
    return Text::tr(text).arg(systemErrorText(err));
}

// The text with `subject` for %1 and errno's wording for %2.
QString errnoText(const char *text, const QByteArray &subject)
{
    const int err = errno;
    return Text::tr(text).arg(quoted(subject), systemErrorText(err));
}

// Resolves every symbolic link, "." and ".." in the path; empty (and errno in *err) on failure.
QByteArray realPath(const QByteArray &path, int *err)
{
    char *resolved = ::realpath(path.constData(), nullptr);
    if (!resolved) {
        *err = errno;
        return {};
    }
    QByteArray result(resolved);
    std::free(resolved);
    return result;
}

// $XDG_DATA_HOME when it is absolute, else $HOME/.local/share (the password database's home when $HOME
// is not usable either). Empty when there is no home at all.
QByteArray dataHome()
{
    const QByteArray xdg = qgetenv("XDG_DATA_HOME");
    if (xdg.startsWith('/'))
        return withoutTrailingSlashes(xdg);
    const QByteArray home = homeFolder();
    if (home.isEmpty())
        return {};
    return joined(home, QByteArrayLiteral(".local/share"));
}

// The device of the path or, while it does not exist yet, of its nearest existing ancestor: the file
// system the folder will be made on.
bool deviceOfNearest(QByteArray path, dev_t *device)
{
    for (;;) {
        struct stat st = {};
        if (::stat(path.constData(), &st) == 0) {
            *device = st.st_dev;
            return true;
        }
        if ((errno != ENOENT && errno != ENOTDIR) || path == "/")
            return false;
        path = parentOf(withoutTrailingSlashes(path));
    }
}

// Creates the folder and its missing parents, each 0700. Returns 0 or the errno.
int makePath(const QByteArray &path)
{
    struct stat st = {};
    if (::stat(path.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT)
        return errno;
    const QByteArray parent = parentOf(withoutTrailingSlashes(path));
    if (parent != path && parent != ".") {
        if (const int err = makePath(parent))
            return err;
    }
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

// Opens the folder `name` inside dirFd, creating it 0700 when missing, never through a symbolic link.
FileDescriptor openSubfolder(int dirFd, const char *name, int *err)
{
    if (::mkdirat(dirFd, name, 0700) != 0 && errno != EEXIST) {
        *err = errno;
        return {};
    }
    FileDescriptor fd(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.isValid())
        *err = errno;
    return fd;
}

// The mount point of the file system `dev` that holds `dir` (a resolved path on that file system).
QByteArray topDirOf(const QByteArray &dir, dev_t dev)
{
    QByteArray current = dir;
    while (current != "/") {
        const QByteArray parent = parentOf(current);
        struct stat st = {};
        if (::stat(parent.constData(), &st) != 0 || st.st_dev != dev)
            break;
        current = parent;
    }
    return current;
}

struct TrashFolder
{
    QByteArray path;   // the trash folder, which holds files/ and info/
    QByteArray topDir; // the mount point it serves; empty for the home trash, whose paths are absolute
    FileDescriptor fd;
};

bool openHomeTrash(const QByteArray &path, TrashFolder *trash, QString *why)
{
    if (const int err = makePath(path)) {
        *why = Text::tr("the trash folder %1 cannot be created: %2").arg(quoted(path), systemErrorText(err));
        return false;
    }
    trash->fd = FileDescriptor(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!trash->fd.isValid()) {
        *why = errnoText(QT_TRANSLATE_NOOP("Varno", "the trash folder %1 cannot be opened: %2"), path);
        return false;
    }
    trash->path = path;
    return true;
}

// $topdir/.Trash/$uid when an administrator made $topdir/.Trash a sticky folder (a real one, not a link),
// else $topdir/.Trash-$uid, which must be our own real folder.
bool openTopDirTrash(const QByteArray &topDir, TrashFolder *trash, QString *why)
{
    const uid_t uid = ::getuid();
    const QByteArray uidText = QByteArray::number(uid);
    FileDescriptor top(::open(topDir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top.isValid()) {
        *why = errnoText(QT_TRANSLATE_NOOP("Varno", "its file system's top folder %1 cannot be opened: %2"), topDir);
        return false;
    }

    struct stat st = {};
    if (::fstatat(top.get(), ".Trash", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
        (st.st_mode & S_ISVTX)) {
        FileDescriptor shared(::openat(top.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        int err = 0;
        FileDescriptor mine =
            shared.isValid() ? openSubfolder(shared.get(), uidText.constData(), &err) : FileDescriptor();
        // Anyone may write to the shared folder: a $uid folder someone else made is not ours to fill.
        struct stat own = {};
        if (mine.isValid() && ::fstat(mine.get(), &own) == 0 && own.st_uid == uid) {
            trash->path = joined(topDir, QByteArrayLiteral(".Trash/") + uidText);
            trash->topDir = topDir;
            trash->fd = std::move(mine);
            return true;
        }
    }

    const QByteArray name = QByteArrayLiteral(".Trash-") + uidText;
    const QByteArray path = joined(topDir, name);
    auto unusable = [&](const QString &reason) {
        *why = Text::tr("no trash folder can be used on its file system: %1 %2").arg(quoted(path), reason);
        return false;
    };
    if (::mkdirat(top.get(), name.constData(), 0700) != 0 && errno != EEXIST)
        return unusable(errnoText(QT_TRANSLATE_NOOP("Varno", "cannot be created: %1")));
    if (::fstatat(top.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return unusable(errnoText(QT_TRANSLATE_NOOP("Varno", "cannot be examined: %1")));
    if (S_ISLNK(st.st_mode))
        return unusable(Text::tr("is a symbolic link"));
    if (!S_ISDIR(st.st_mode))
        return unusable(Text::tr("is not a folder"));
    FileDescriptor fd(::openat(top.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.isValid())
        return unusable(errnoText(QT_TRANSLATE_NOOP("Varno", "cannot be opened: %1")));
    // Checked on what was opened, so a folder swapped in meanwhile is caught too.
    if (::fstat(fd.get(), &st) != 0)
        return unusable(errnoText(QT_TRANSLATE_NOOP("Varno", "cannot be examined: %1")));
    if (st.st_uid != uid)
        return unusable(Text::tr("belongs to another user"));
    trash->path = path;
    trash->topDir = topDir;
    trash->fd = std::move(fd);
    return true;
}

QByteArray deletionDate()
{
    const time_t now = ::time(nullptr);
    struct tm local = {};
    char text[32];
    if (!::localtime_r(&now, &local) || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local) == 0)
        return {};
    return QByteArray(text);
}

// The n-th name tried for an item: its own name, then "name.2", "name.3"... shortened where needed so
// that "<name>.trashinfo" still fits in a file name (and not in the middle of a UTF-8 sequence).
QByteArray candidateName(const QByteArray &base, int n)
{
    const QByteArray suffix = n == 1 ? QByteArray() : QByteArray('.' + QByteArray::number(n));
    const qsizetype room = NAME_MAX - kInfoSuffixLength - suffix.size();
    QByteArray stem = base;
    if (stem.size() > room) {
        qsizetype cut = room;
        while (cut > room - 3 && (uchar(stem.at(cut)) & 0xC0) == 0x80)
            --cut;
        stem.truncate(cut);
    }
    return stem + suffix;
}

bool isInside(const QByteArray &path, const QByteArray &folder)
{
    return path.size() > folder.size() && path.startsWith(folder) &&
           (folder.endsWith('/') || path.at(folder.size()) == '/');
}

// The .trashinfo's Path= value (still percent-encoded), from its [Trash Info] group.
bool infoPathValue(const QByteArray &info, QByteArray *value)
{
    bool inGroup = false;
    for (QByteArray line : info.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith('[')) {
            inGroup = line.trimmed() == "[Trash Info]";
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (!inGroup || eq < 0 || line.left(eq).trimmed() != "Path")
            continue;
        QByteArray v = line.mid(eq + 1);
        while (v.startsWith(' ') || v.startsWith('\t'))
            v.remove(0, 1);
        *value = v;
        return true;
    }
    return false;
}

// The folder a trash's relative Path= values start from: $topdir for $topdir/.Trash/$uid and
// $topdir/.Trash-$uid, in general the folder that holds the trash folder.
QByteArray baseOfRelativePaths(const QByteArray &trashFolder)
{
    const QByteArray holder = parentOf(trashFolder);
    const QByteArray name = nameOf(trashFolder);
    const bool isUid =
        !name.isEmpty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (nameOf(holder) == ".Trash" && isUid)
        return parentOf(holder);
    return holder;
}

} // namespace

TrashOutcome moveToTrash(const QByteArray &path,
                         const std::function<void(const QByteArray &trashed, const QByteArray &info)> &beforeMove)
{
    TrashOutcome outcome;
    auto fail = [&](const QString &why) {
        outcome.ok = false;
        outcome.error = Text::tr("Unable to move %1 to the trash: %2").arg(quoted(path), why);
        return outcome;
    };

    if (path.contains('\0'))
        return fail(Text::tr("the path holds a NUL byte"));
    const QByteArray trimmed = withoutTrailingSlashes(path);
    const QByteArray base = nameOf(trimmed);
    if (base.isEmpty() || base == "." || base == "..")
        return fail(Text::tr("it names no file or folder"));

    int err = 0;
    const QByteArray parent = realPath(parentOf(trimmed), &err);
    if (parent.isEmpty())
        return fail(systemErrorText(err));
    FileDescriptor parentFd(::open(parent.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat item = {};
    struct stat parentStat = {};
    if (!parentFd.isValid() || ::fstat(parentFd.get(), &parentStat) != 0 ||
        ::fstatat(parentFd.get(), base.constData(), &item, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(systemErrorText(errno));
    if (item.st_dev != parentStat.st_dev)
        return fail(Text::tr("it is a mount point"));
    // The item itself is never resolved: a symbolic link is trashed as the link.
    const QByteArray itemPath = joined(parent, base);

    TrashFolder trash;
    QString why;
    const QByteArray home = dataHome();
    const QByteArray homeTrash = home.isEmpty() ? QByteArray() : joined(home, QByteArrayLiteral("Trash"));
    dev_t homeDevice = 0;
    if (!homeTrash.isEmpty() && deviceOfNearest(homeTrash, &homeDevice) && homeDevice == item.st_dev) {
        if (!openHomeTrash(homeTrash, &trash, &why))
            return fail(why);
    } else if (!openTopDirTrash(topDirOf(parent, item.st_dev), &trash, &why)) {
        return fail(why);
    }

    const QByteArray trashReal = realPath(trash.path, &err);
    if (trashReal.isEmpty())
        return fail(Text::tr("the trash folder %1 cannot be resolved: %2").arg(quoted(trash.path), systemErrorText(err)));
    if (itemPath == trashReal || isInside(itemPath, trashReal))
        return fail(Text::tr("it is the trash or lies in it"));
    if (isInside(trashReal, itemPath))
        return fail(Text::tr("the trash lies in it"));

    FileDescriptor filesFd = openSubfolder(trash.fd.get(), "files", &err);
    if (!filesFd.isValid())
        return fail(Text::tr("%1 cannot be used: %2").arg(quoted(joined(trash.path, "files")), systemErrorText(err)));
    FileDescriptor infoFd = openSubfolder(trash.fd.get(), "info", &err);
    if (!infoFd.isValid())
        return fail(Text::tr("%1 cannot be used: %2").arg(quoted(joined(trash.path, "info")), systemErrorText(err)));

    const QByteArray original = trash.topDir.isEmpty() ? itemPath
                                : trash.topDir == "/"  ? itemPath.mid(1)
                                                       : itemPath.mid(trash.topDir.size() + 1);
    const QByteArray date = deletionDate();
    if (date.isEmpty())
        return fail(Text::tr("the local time is not known"));
    const QByteArray info = QByteArrayLiteral("[Trash Info]\nPath=") + original.toPercentEncoding("/") +
                            QByteArrayLiteral("\nDeletionDate=") + date + '\n';
    const bool isFolder = S_ISDIR(item.st_mode);

    for (int n = 1; n <= kMaxNameAttempts; ++n) {
        // The .trashinfo, made with O_EXCL, reserves the name; only then does the item move.
        const QByteArray name = candidateName(base, n);
        const QByteArray infoName = name + kInfoSuffix;
        const QByteArray infoPath = joined(trash.path, QByteArrayLiteral("info/") + infoName);
        FileDescriptor file(
            ::openat(infoFd.get(), infoName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.isValid()) {
            if (errno == EEXIST)
                continue;
            return fail(errnoText(QT_TRANSLATE_NOOP("Varno", "%1 cannot be created: %2"), infoPath));
        }
        int writeErr = writeAll(file.get(), info.constData(), size_t(info.size()));
        if (writeErr == 0 && ::fsync(file.get()) != 0)
            writeErr = errno;
        if (const int closeErr = file.close(); writeErr == 0)
            writeErr = closeErr;
        if (writeErr != 0) {
            ::unlinkat(infoFd.get(), infoName.constData(), 0);
            return fail(Text::tr("%1 cannot be written: %2").arg(quoted(infoPath), systemErrorText(writeErr)));
        }

        if (beforeMove)
            beforeMove(joined(trash.path, QByteArrayLiteral("files/") + name), infoPath);
        const int moveErr =
            renameNoReplace(parentFd.get(), base.constData(), filesFd.get(), name.constData(), isFolder);
        if (moveErr == 0) {
            outcome.ok = true;
            outcome.trashedPath = joined(trash.path, QByteArrayLiteral("files/") + name);
            outcome.infoPath = infoPath;
            return outcome;
        }
        ::unlinkat(infoFd.get(), infoName.constData(), 0);
        if (moveErr != EEXIST) // EEXIST: a file without its .trashinfo holds the name; try the next
            return fail(systemErrorText(moveErr));
    }
    return fail(Text::tr("every name for it in %1 is taken").arg(quoted(trash.path)));
}

bool restoreFromTrash(const QByteArray &trashedPath, const QByteArray &infoPath, QString *error)
{
    auto fail = [&](const QByteArray &what, const QString &why) {
        if (error)
            *error = Text::tr("Unable to restore %1 from the trash: %2").arg(quoted(what), why);
        return false;
    };

    const QByteArray trashed = withoutTrailingSlashes(trashedPath);
    if (trashed.contains('\0') || infoPath.contains('\0'))
        return fail(trashedPath, Text::tr("the path holds a NUL byte"));
    if (nameOf(infoPath) != nameOf(trashed) + kInfoSuffix)
        return fail(trashedPath, Text::tr("%1 is not its trash entry").arg(quoted(infoPath)));

    FileDescriptor infoFile(::open(infoPath.constData(), O_RDONLY | O_CLOEXEC));
    struct stat st = {};
    if (!infoFile.isValid() || ::fstat(infoFile.get(), &st) != 0)
        return fail(trashedPath, errnoText(QT_TRANSLATE_NOOP("Varno", "%1 cannot be read: %2"), infoPath));
    if (!S_ISREG(st.st_mode) || st.st_size > kMaxInfoSize)
        return fail(trashedPath, Text::tr("%1 is not a trash entry").arg(quoted(infoPath)));
    QByteArray info(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    qsizetype length = 0;
    for (;;) {
        const ssize_t got = ::read(infoFile.get(), info.data() + length, size_t(info.size() - length));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(trashedPath, errnoText(QT_TRANSLATE_NOOP("Varno", "%1 cannot be read: %2"), infoPath));
        if (got == 0 || (length += got) == info.size())
            break;
    }
    info.truncate(length);

    QByteArray encoded;
    if (!infoPathValue(info, &encoded))
        return fail(trashedPath, Text::tr("%1 names no original location").arg(quoted(infoPath)));
    QByteArray original = QByteArray::fromPercentEncoding(encoded);
    if (!original.startsWith('/')) {
        // Relative to the trash's own file system, and never out of it.
        const bool escapes = original.split('/').contains(QByteArrayLiteral(".."));
        if (original.isEmpty() || escapes || original.contains('\0'))
            return fail(trashedPath, Text::tr("%1 names no usable original location").arg(quoted(infoPath)));
        int err = 0;
        const QByteArray infoFolder = realPath(parentOf(withoutTrailingSlashes(infoPath)), &err);
        if (infoFolder.isEmpty())
            return fail(trashedPath, systemErrorText(err));
        original = joined(baseOfRelativePaths(parentOf(infoFolder)), original);
    }
    original = withoutTrailingSlashes(original);
    const QByteArray base = nameOf(original);
    if (original.contains('\0') || base.isEmpty() || base == "." || base == "..")
        return fail(trashedPath, Text::tr("%1 names no usable original location").arg(quoted(infoPath)));

    const QByteArray parent = parentOf(original);
    FileDescriptor parentFd(::open(parent.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd.isValid()) {
        if (errno == ENOENT)
            return fail(original, Text::tr("the folder %1 no longer exists").arg(quoted(parent)));
        return fail(original, errnoText(QT_TRANSLATE_NOOP("Varno", "the folder %1 cannot be opened: %2"), parent));
    }
    struct stat item = {};
    if (::lstat(trashed.constData(), &item) != 0)
        return fail(original, errnoText(QT_TRANSLATE_NOOP("Varno", "%1 cannot be found: %2"), trashedPath));
    const int moveErr =
        renameNoReplace(AT_FDCWD, trashed.constData(), parentFd.get(), base.constData(), S_ISDIR(item.st_mode));
    if (moveErr != 0)
        return fail(original, systemErrorText(moveErr));
    if (::unlink(infoPath.constData()) != 0) {
        const int err = errno;
        if (error)
            *error = Text::tr("%1 is back from the trash, but its trash entry %2 cannot be removed: %3")
                         .arg(quoted(original), quoted(infoPath), systemErrorText(err));
        return false;
    }
    return true;
}
