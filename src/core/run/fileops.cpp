/*
 * Moves or copies an item into a folder by handing it to ItemMove, words the refusals, and helps
 * with folders: making a path, listing files, finding a free name. The owner's default methods let
 * a caller override just what it needs: conflicts are skipped, copying goes on and a replaced item
 * is sent to the trash. Paths stay raw bytes and become text only for messages.
 */
#include "core/run/fileops.h"

#include "core/posixio.h"
#include "core/run/freenames.h"
#include "core/run/itemmove.h"
#include "core/textbytes.h"

#include <QCoreApplication>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ConflictAnswer FileOperationOwner::resolveConflict(const Conflict &)
{
    return ConflictAnswer::Skip;
}

void FileOperationOwner::copyStarted(const QByteArray &, qint64) {}

bool FileOperationOwner::copyProgress(qint64, qint64)
{
    return true;
}

void FileOperationOwner::copyFinished() {}

void FileOperationOwner::aboutToPlace(const QByteArray &, const QByteArray &, bool) {}
void FileOperationOwner::aboutToCopy(const QByteArray &, const QByteArray &) {}

TrashOutcome FileOperationOwner::setAsideReplaced(const QByteArray &target)
{
    return moveToTrash(target);
}

FreeNames *FileOperationOwner::freeNames()
{
    return nullptr;
}

QString cannotMoveText(const QByteArray &sourcePath, const QByteArray &folder, const QString &why)
{
    return QCoreApplication::translate("Varno", "Unable to move \"%1\" to \"%2\": %3")
        .arg(bytesToText(sourcePath), bytesToText(folder), why);
}

QString moveRefusal(const QByteArray &sourcePath, const QByteArray &folder, const QByteArray &name)
{
    // Looked at in place: every move of a run asks.
    const auto holds = [](QByteArrayView bytes, char c) {
        // An empty view may have a null data pointer, which memchr must not be given.
        return !bytes.isEmpty() && std::memchr(bytes.data(), c, size_t(bytes.size())) != nullptr;
    };
    QByteArrayView source(sourcePath);
    // Stops at one character, so "/a/b//" becomes "/a/b" while "/" stays and is refused below by
    // its ending.
    while (source.size() > 1 && source.endsWith('/'))
        source.chop(1);
    if (!name.isEmpty() && name != "." && name != ".." && !holds(name, '/') && !holds(name, '\0') &&
        !source.isEmpty() && !source.endsWith('/') && !holds(source, '\0') && !holds(folder, '\0'))
        return {};
    return cannotMoveText(sourcePath, folder, QCoreApplication::translate("Varno", "not a file name"));
}

QString cannotCopyText(const QByteArray &sourcePath, const QByteArray &folder, const QString &why)
{
    return QCoreApplication::translate("Varno", "Unable to copy \"%1\" to \"%2\": %3")
        .arg(bytesToText(sourcePath), bytesToText(folder), why);
}

MoveOutcome moveIntoFolder(const QByteArray &sourcePath, const QByteArray &folder, FileOperationOwner *owner,
                           bool silent)
{
    return moveAs(sourcePath, folder, nameOf(withoutTrailingSlashes(sourcePath)), owner, silent);
}

MoveOutcome moveAs(const QByteArray &sourcePath, const QByteArray &folder, const QByteArray &name,
                   FileOperationOwner *owner, bool silent)
{
    return ItemMove(sourcePath, folder, name, owner, silent, nullptr).run();
}

MoveOutcome copyAs(const QByteArray &sourcePath, const QByteArray &folder, const QByteArray &name,
                   FileOperationOwner *owner, bool silent)
{
    return ItemMove(sourcePath, folder, name, owner, silent, nullptr, ItemMove::Mode::Copy).run();
}

bool ForceDirectories(const QByteArray &path, const std::function<void(const QByteArray &folder)> &made)
{
    // The system calls would stop at a NUL and make a folder of a shorter name.
    if (path.isEmpty() || path.contains('\0'))
        return false;
    struct stat st;
    if (::stat(path.constData(), &st) == 0)
        return S_ISDIR(st.st_mode);
    // A failed mkdir is passed over, as the folder may simply be there already; the stat at the
    // end decides. Only folders really created here are reported.
    const auto makeOne = [&made](const QByteArray &folder) {
        if (::mkdir(folder.constData(), 0777) == 0 && made)
            made(withoutTrailingSlashes(folder));
    };
    // Makes the parents from the top down, starting past a leading '/'. For "/a//b/c" it makes
    // "/a", skips the second of the doubled slashes, then makes "/a//b"; the full path follows
    // after the loop.
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1)) {
        if (path[slash - 1] != '/')
            makeOne(path.left(slash));
    }
    makeOne(path);
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QList<QByteArray> listFolderFiles(const QByteArray &folder)
{
    QList<QByteArray> files;
    forEachFolderFile(folder,
                      [&files](const char *name, size_t length) { files.append(QByteArray(name, qsizetype(length))); });
    return files;
}

void forEachFolderFile(const QByteArray &folder, const std::function<void(const char *name, size_t length)> &found)
{
    if (folder.contains('\0'))
        return;
    FileDescriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.isValid())
        return;
    // closedir() also closes the descriptor the listing was opened on, so it gets a duplicate and
    // `dir` stays usable for fstatat().
    const int listFd = ::dup(dir.get());
    DIR *listing = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!listing) {
        if (listFd >= 0)
            ::close(listFd);
        return;
    }
    while (const dirent *entry = ::readdir(listing)) {
        const char *name = entry->d_name;
        if ((name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) || entry->d_type == DT_DIR)
            continue;
        // Not every file system fills in the type, and a link has to be followed to know. A link
        // to a folder is left out; a broken one fails the stat and is listed as a file.
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(dir.get(), name, &st, 0) == 0 && S_ISDIR(st.st_mode))
                continue;
        }
        // The name lies in readdir's own buffer and may be overwritten by the next call, so
        // `found` must copy what it keeps.
        found(name, std::strlen(name));
    }
    ::closedir(listing);
}

QByteArray nextFreeName(const QByteArray &folder, const QByteArray &name, bool isFolder)
{
    FileDescriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return freeName(dir.get(), name, isFolder);
}
