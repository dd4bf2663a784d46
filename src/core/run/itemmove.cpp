#include "core/run/itemmove.h"

#include "core/posixio.h"
#include "core/run/conflictpolicy.h"
#include "core/run/movegroup.h"
#include "core/textbytes.h"

#include <QRandomGenerator>
#include <QScopeGuard>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>

namespace {

constexpr size_t nameMax = 255;


QString shown(const QByteArray &path)
{
    return bytesToText(path);
}

QString copyErrorText(int error)
{
    if (error == TreeCopier::otherFileSystem)
        return QCoreApplication::translate("Varno", "it holds another file system (a mount point)");
    if (error == TreeCopier::changedMeanwhile)
        return QCoreApplication::translate("Varno", "it changed while it was being copied");
    return systemErrorText(error);
}

QByteArray partialName(const QByteArray &name)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray suffix(partialMarker);
    for (int i = 0; i < 6; ++i)
        suffix += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return name.left(qsizetype(nameMax) - suffix.size()) + suffix;
}

// Whether the folder open at dirFd is `tree` or lies anywhere below it. Judged by device and inode up
// the ".." chain, since one folder can be reached under many paths (links, bind mounts).
bool isWithin(int dirFd, const struct stat &tree)
{
    struct stat at;
    if (::fstat(dirFd, &at) != 0)
        return false;
    FileDescriptor current;
    for (int depth = 0; depth < 4096; ++depth) {
        if (sameInode(at, tree))
            return true;
        FileDescriptor parent(
            ::openat(current.isValid() ? current.get() : dirFd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat up;
        if (!parent.isValid() || ::fstat(parent.get(), &up) != 0 || sameInode(up, at))
            return false; // the root, or as far as we may look
        at = up;
        current = std::move(parent);
    }
    return false;
}

} // namespace

std::shared_ptr<ItemMove::Folder> openFolderAt(const QByteArray &path, int *error)
{
    auto folder = std::make_shared<ItemMove::Folder>();
    folder->fd = FileDescriptor(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder->fd.isValid() || ::fstat(folder->fd.get(), &folder->st) != 0) {
        *error = errno;
        return nullptr;
    }
    return folder;
}

MoveOutcome ItemMove::run()
{
    if (validate())
        steps(Step::RenameFast);
    return m_outcome;
}

ItemMove::Stage ItemMove::start()
{
    if (!validate())
        return m_stage = Stage::Done;
    const Step step = steps(Step::RenameFast);
    m_stage = step == Step::Copied ? Stage::Copied : step == Step::Paused ? Stage::Usual : Stage::Done;
    return m_stage;
}

void ItemMove::syncOwnCopy()
{
    if (S_ISREG(m_sourceStat.st_mode)) {
        FileDescriptor copy(::openat(m_dir->fd.get(), m_partial.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!copy.isValid() || ::fsync(copy.get()) != 0) {
            cannot(systemErrorText(errno));
            m_stage = Stage::Done;
            return;
        }
    }
    m_needsSync = false;
}

void ItemMove::putInPlace()
{
    m_triedPlace = true;
    const Step step = putIntoPlace();
    if (step == Step::MakeDurable)
        m_placed = true;
    else if (step == Step::ResolveConflict)
        m_resume = Step::ResolveConflict; // taken meanwhile: asked about when the move is finished
    else
        m_stage = Stage::Done;
}

void ItemMove::placeNotDurable(int error)
{
    m_placed = false;
    notDurable(error);
    m_stage = Stage::Done;
}

MoveOutcome ItemMove::finish()
{
    m_group = nullptr;
    if (m_stage == Stage::Copied && m_needsSync)
        syncOwnCopy();
    if (m_stage == Stage::Copied)
        steps(m_placed ? Step::RemoveSource : m_resume);
    else if (m_stage == Stage::Usual)
        steps(m_resume);
    m_finished = true;
    return m_outcome;
}

ItemMove::Step ItemMove::steps(Step step)
{
    for (int round = 0;; ++round) {
        if (round > maxRounds) {
            cannot(systemErrorText(EEXIST)); // the target name keeps being taken and freed under us
            return Step::Finished;
        }
        switch (step) {
        case Step::RenameFast:
            step = renameFast();
            break;
        case Step::OpenFolder:
            step = openFolder();
            break;
        case Step::ResolveConflict:
            step = resolveConflict();
            break;
        case Step::RenameWithin:
            step = renameWithin();
            break;
        case Step::CopyAcross:
            step = copyAcross();
            break;
        case Step::PutIntoPlace:
            step = putIntoPlace();
            break;
        case Step::MakeDurable:
            step = makeDurable();
            break;
        case Step::RemoveSource:
            step = removeSource();
            break;
        case Step::Finished:
        case Step::Paused:
        case Step::Copied:
            return step;
        }
    }
}

ItemMove::Step ItemMove::cannot(const QString &why)
{
    bringBackSetAside(); // the item did not take its place
    m_outcome.error =
        m_copyOnly ? cannotCopyText(m_sourcePath, m_folder, why) : cannotMoveText(m_sourcePath, m_folder, why);
    return Step::Finished;
}

// Nothing done yet but the try of a rename: the rest goes the usual way, from `step`, once the
// moves before it are finished.
ItemMove::Step ItemMove::pause(Step step)
{
    m_resume = step;
    m_sourceLooked = false;
    return Step::Paused;
}

// A failure before anything was done. While copies wait in the group it may be theirs to cause (a
// source that one of them is about to put there): the move is tried again after them.
ItemMove::Step ItemMove::failHere(int error, Step step)
{
    if (m_group && m_group->waiting())
        return pause(step);
    return cannot(systemErrorText(error));
}

ItemMove::Step ItemMove::failedAfterCopy(const QString &message)
{
    m_outcome.target = m_target;
    m_outcome.error = message;
    return Step::Finished;
}

ItemMove::Step ItemMove::succeed(const QByteArray &target)
{
    if (m_numbered && m_owner && m_owner->freeNames())
        m_owner->freeNames()->took(m_dir->st, m_name, isFolder(), m_number);
    m_outcome.ok = true;
    m_outcome.replaced = m_setAside.ok;
    m_outcome.target = target;
    return Step::Finished;
}

bool ItemMove::validate()
{
    m_outcome.error = moveRefusal(m_sourcePath, m_folder, m_name);
    return m_outcome.error.isEmpty();
}

// Whether this move may go on beside the copies waiting in the group as if they were finished: its
// source is none of theirs and exists now, its target name is none of theirs, and it is no folder or
// link (which might lead to one of them).
bool ItemMove::mayJoin()
{
    if (::lstat(m_source.constData(), &m_sourceStat) != 0 || S_ISDIR(m_sourceStat.st_mode) ||
        S_ISLNK(m_sourceStat.st_mode))
        return false;
    int error = 0;
    m_dir = m_group->folder(m_folder, &error);
    if (!m_dir)
        return false;
    m_sourceLooked = true;
    return !m_group->holds(m_sourceStat, *m_dir, m_name);
}

// The common case costs one call: a rename that cannot replace. Anything else takes the long way,
// which looks before it leaps.
ItemMove::Step ItemMove::renameFast()
{
    if (m_copyOnly)
        return Step::OpenFolder; // a copy is never a rename
    if (m_group) {
        if (m_group->waiting() && !mayJoin())
            return pause(Step::RenameFast);
        if (!m_group->m_crossings.empty() && m_group->m_crossings.count({parentOf(m_source), m_folder})) {
            m_fastError = EXDEV; // as the rename between these folders gave a moment ago
            return Step::OpenFolder;
        }
    }
    const QByteArray target = joined(m_folder, m_name);
    if (m_owner)
        m_owner->aboutToPlace(m_source, target, false);
    if (::renameat2(AT_FDCWD, m_source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return succeed(target);
    m_fastError = errno;
    if (m_fastError == EXDEV && m_group)
        m_group->m_crossings.insert({parentOf(m_source), m_folder});
    return Step::OpenFolder;
}

// From here on, the folder is this descriptor: whatever its path comes to lead to meanwhile, every
// step works in the folder first opened. A folder given as a link to one is followed, as mv does.
ItemMove::Step ItemMove::openFolder()
{
    if (!m_sourceLooked && ::lstat(m_source.constData(), &m_sourceStat) != 0)
        return failHere(errno, Step::OpenFolder);
    m_sourceLooked = false;
    if (m_group) {
        int error = 0;
        if (!m_dir && !(m_dir = m_group->folder(m_folder, &error)))
            return failHere(error, Step::OpenFolder);
    } else {
        int error = 0;
        if (!(m_dir = openFolderAt(m_folder, &error)))
            return cannot(systemErrorText(error));
    }
    if (m_name == nameOf(m_source)) {
        const QByteArray parent = parentOf(m_source);
        const auto inFolder = [&](const Parent &p) { return p.statError == 0 && sameInode(p.st, m_dir->st); };
        if (m_group ? inFolder(m_group->parent(parent)) : inFolder(Parent(parent))) {
            if (m_group && m_group->waiting())
                return pause(Step::OpenFolder);
            return cannot(tr("it is already in that folder"));
        }
    }
    m_targetName = m_name;
    return Step::ResolveConflict;
}

// The source and what stands at the target are one file: a hard link of it, a bind mount of one onto
// the other, or the source a link to it. Replacing one by the other would lose it.
bool ItemMove::isSameFile(const struct stat &target) const
{
    if (sameInode(target, m_sourceStat))
        return true;
    struct stat followed;
    return S_ISLNK(m_sourceStat.st_mode) && ::stat(m_source.constData(), &followed) == 0 && sameInode(followed, target);
}

// Looks at the target name and asks the owner about what stands there, unless the owner has already
// answered Replace for that very item. A group asks nothing: the move waits for the usual way.
ItemMove::Step ItemMove::resolveConflict()
{
    const Step next = m_partial.isEmpty() ? Step::RenameWithin : Step::PutIntoPlace;
    struct stat targetStat;
    if (::fstatat(dirFd(), m_targetName.constData(), &targetStat, AT_SYMLINK_NOFOLLOW) != 0) {
        m_replace = false; // free: a rename that cannot replace finds out if it is taken after all
        return next;
    }
    if (m_numbered)
        return keepBoth(next); // Keep both was answered for this item: its number was taken meanwhile
    if (m_group)
        return pause(Step::OpenFolder);
    if (m_replace && sameInode(targetStat, m_replacing))
        return next;
    m_replace = false;
    const QByteArray target = joined(m_folder, m_targetName);
    if (isSameFile(targetStat))
        return cannot(tr("\"%1\" and \"%2\" are the same file").arg(shown(m_sourcePath), shown(target)));

    const Conflict conflict = ConflictPolicy::forMove(m_source, target, m_sourceStat.st_mode, targetStat.st_mode);
    const ConflictAnswer answer =
        ConflictPolicy::answerTaken(conflict, m_owner ? m_owner->resolveConflict(conflict) : ConflictAnswer::Skip);
    switch (answer) {
    case ConflictAnswer::Skip:
        m_outcome.skipped = true;
        return cannot(tr("\"%1\" already exists").arg(shown(m_targetName)));
    case ConflictAnswer::KeepBoth:
        return keepBoth(next);
    case ConflictAnswer::Replace:
        m_replace = true; // what stands there goes right before the item takes its place
        m_replacing = targetStat;
        return next;
    }
    return Step::Finished;
}

// The item takes the lowest-numbered name free beside its own: the run's memory of the folder knows
// which numbers are taken (one lookup of the one it gives), a move on its own probes from 2. Looked at
// just now, so the next step is the rename that cannot replace; should it lose, the next number is taken.
ItemMove::Step ItemMove::keepBoth(Step next)
{
    FreeNames *const names = m_owner ? m_owner->freeNames() : nullptr;
    const FreeName free =
        names ? names->pick(dirFd(), m_dir->st, m_name, isFolder()) : probeFreeName(dirFd(), m_name, isFolder());
    if (free.name.isEmpty()) {
        m_numbered = false;
        if (free.error == ENAMETOOLONG)
            return cannot(tr("no free name for it: with a number its name would be longer than %1 bytes").arg(nameMax));
        if (free.error == EOVERFLOW)
            return cannot(tr("no free name for it"));
        return cannot(tr("no free name for it: %1").arg(systemErrorText(free.error)));
    }
    m_targetName = free.name;
    m_numbered = true;
    m_number = free.number;
    return next;
}

// Within one file system: one rename.
ItemMove::Step ItemMove::renameWithin()
{
    if (m_copyOnly)
        return Step::CopyAcross;
    // The very rename the fast way tried a moment ago, which crossed file systems.
    if (m_fastError == EXDEV && m_targetName == m_name)
        return Step::CopyAcross;
    if (m_group)
        return pause(Step::OpenFolder);
    if (const std::optional<Step> step = setAsideReplaced())
        return *step;
    if (m_owner)
        m_owner->aboutToPlace(m_source, joined(m_folder, m_targetName), false);
    const int error = renameNoReplace(AT_FDCWD, m_source.constData(), dirFd(), m_targetName.constData(), isFolder());
    if (error == 0)
        return succeed(whereTargetIs());
    if (error == EEXIST || error == ENOTEMPTY)
        return Step::ResolveConflict; // something arrived since we looked: ask about it
    if (error != EXDEV)
        return cannot(systemErrorText(error));
    return Step::CopyAcross;
}

// Across file systems: a complete, synced copy under a temporary name first (in a group, synced with
// the others before it is put into place). Refuses early what could not finish.
ItemMove::Step ItemMove::copyAcross()
{
    if (m_group && (isFolder() || (S_ISREG(m_sourceStat.st_mode) && m_sourceStat.st_size > MoveGroup::maxFileBytes)))
        return pause(Step::OpenFolder);
    const QByteArray sourceParent = parentOf(m_source);
    std::optional<Parent> own;
    Parent &parent = m_group ? m_group->parent(sourceParent) : own.emplace(sourceParent);
    // A move must be able to take the source away afterwards; a copy leaves it, mount point or not.
    if (const int error = m_copyOnly ? 0 : parent.writeError())
        return failHere(error, Step::OpenFolder);
    if (isFolder() && isWithin(dirFd(), m_sourceStat))
        return cannot(systemErrorText(EINVAL));
    if (!m_copyOnly && !S_ISLNK(m_sourceStat.st_mode) && parent.statError == 0 &&
        parent.st.st_dev != m_sourceStat.st_dev)
        return cannot(tr("it is a mount point"));

    FileOperationOwner *const follower = m_silent ? nullptr : m_owner;
    const qint64 total = m_silent                        ? 0
                         : isFolder()                    ? treeBytes(AT_FDCWD, m_source.constData())
                         : S_ISREG(m_sourceStat.st_mode) ? qint64(m_sourceStat.st_size)
                                                         : 0;
    if (follower)
        follower->copyStarted(m_source, total);
    const auto finished = qScopeGuard([follower] {
        if (follower)
            follower->copyFinished();
    });
    const bool deferSync = m_group && m_dir->syncfsWorks;
    TreeCopier copier(follower, total, m_sourceStat.st_dev, m_dir->st, !deferSync);
    const QByteArray temporary = partialName(m_name);
    if (m_owner)
        m_owner->aboutToCopy(m_source, joined(m_folder, temporary));
    bool made = false;
    const int error =
        copier.copyTree(AT_FDCWD, m_source.constData(), m_sourceStat, dirFd(), temporary.constData(), &made);
    if (made)
        m_partial = temporary;
    if (error == ECANCELED) {
        m_outcome.cancelled = true;
        return cannot(tr("cancelled"));
    }
    if (error)
        return cannot(copyErrorText(error));
    m_copied = std::move(copier.copied);
    if (m_group) {
        m_needsSync = deferSync;
        m_resume = Step::PutIntoPlace;
        m_group->copied(m_sourceStat, *m_dir, m_name);
        return Step::Copied;
    }
    return Step::ResolveConflict; // the target may have been taken during the copy
}

// The whole copy into place (what a Replace replaces is in the trash by now).
ItemMove::Step ItemMove::putIntoPlace()
{
    if (const std::optional<Step> step = setAsideReplaced())
        return *step;
    if (m_owner)
        m_owner->aboutToPlace(m_source, joined(m_folder, m_targetName), true);
    const int error = renameNoReplace(dirFd(), m_partial.constData(), dirFd(), m_targetName.constData(), isFolder());
    if (error == EEXIST || error == ENOTEMPTY)
        return Step::ResolveConflict; // taken meanwhile: ask about it
    if (error)
        return cannot(systemErrorText(error));
    m_partial.clear();
    m_target = whereTargetIs();
    return Step::MakeDurable;
}

ItemMove::Step ItemMove::makeDurable()
{
    if (::fsync(dirFd()) == 0)
        return Step::RemoveSource;
    return notDurable(errno);
}

ItemMove::Step ItemMove::notDurable(int error)
{
    if (takeBack())
        return cannot(systemErrorText(error));
    return failedAfterCopy(tr("\"%1\" was copied to \"%2\", which could not be made durable: %3")
                               .arg(shown(m_sourcePath), shown(m_target), systemErrorText(error)));
}

// The copy is whole, synced and in place: only now does the source go, and only what was copied.
ItemMove::Step ItemMove::removeSource()
{
    if (m_copyOnly)
        return succeed(m_target);
    bool leftSome = false;
    const int error = removeCopied(AT_FDCWD, m_source.constData(), m_copied, &leftSome);
    if (error || leftSome) {
        const QString why = error ? systemErrorText(error) : tr("it changed while it was being moved, and was left");
        // A file is still whole at its source: take the copy back. A folder may be partly gone.
        if (!isFolder() && takeBack())
            return cannot(why);
        return failedAfterCopy(tr("\"%1\" was copied to \"%2\", but could not be removed completely: %3")
                                   .arg(shown(m_sourcePath), shown(m_target), why));
    }
    return succeed(m_target);
}

// Takes the copy back out of place, so that nothing changed; false when that is impossible.
bool ItemMove::takeBack()
{
    removeItem(dirFd(), m_targetName.constData());
    ::fsync(dirFd());
    return true; // what a Replace sent to the trash comes back with cannot()
}

// Right before the item takes its place: what the owner answered Replace for goes to the trash, never
// unlinked, so that an undo (or the user) can have it back; should the item not get there after all,
// it comes back from there. Nothing when the name has to be looked at again (another item stands there
// now) or the trash cannot take it (then nothing is replaced); the step to go to.
std::optional<ItemMove::Step> ItemMove::setAsideReplaced()
{
    if (!m_replace)
        return std::nullopt;
    m_replace = false;
    struct stat now;
    if (::fstatat(dirFd(), m_targetName.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt; // gone meanwhile: the name is free
    if (!sameInode(now, m_replacing))
        return Step::ResolveConflict; // something else stands there now: ask about it
    const QByteArray target = joined(m_folder, m_targetName);
    TrashOutcome setAside = m_owner ? m_owner->setAsideReplaced(target) : moveToTrash(target);
    if (!setAside.ok)
        return cannot(tr("\"%1\" could not be replaced: it could not be sent to the trash: %2")
                          .arg(shown(target), setAside.error));
    m_setAside = std::move(setAside);
    return std::nullopt;
}

// What a Replace sent to the trash back in its place, as long as the item is not there: never over
// anything (should the name be taken by now, it stays in the trash, where an undo finds it too).
void ItemMove::bringBackSetAside()
{
    if (!m_setAside.ok)
        return;
    restoreFromTrash(m_setAside.trashedPath, m_setAside.infoPath);
    m_setAside = {};
}

// Where the item now is: in the folder under its path as given, unless that path has come to lead
// elsewhere (the folder moved, or swapped for a link, while we worked); then under the folder's own.
QByteArray ItemMove::whereTargetIs() const
{
    struct stat atPath;
    if (::stat(m_folder.constData(), &atPath) == 0 && sameInode(atPath, m_dir->st))
        return joined(m_folder, m_targetName);
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirFd());
    QByteArray path(PATH_MAX, '\0');
    const ssize_t n = ::readlink(link, path.data(), size_t(path.size()));
    if (n > 0 && n < path.size() && path.startsWith('/')) {
        path.truncate(n);
        if (::stat(path.constData(), &atPath) == 0 && sameInode(atPath, m_dir->st))
            return joined(path, m_targetName);
    }
    return joined(m_folder, m_targetName); // nothing better to tell
}
