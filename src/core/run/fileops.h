#pragma once
// Moving a file or folder into a folder, on raw path bytes. A move never replaces anything without an
// answer from its owner, and at no instant is the item missing from both places: within one file system
// it is a rename that cannot replace; across file systems a copy under a temporary name, synced, renamed
// into place, and only then is the source removed (a failed copy removes only its own temporary). A
// source and target that are one file (a link to it, a hard link, a bind mount) fail as "the same file"
// and are left alone. A copy keeps holes, and names of one file inside a folder stay linked.

#include "core/run/trash.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <functional>

class FreeNames;

enum class ConflictAnswer { Replace, KeepBoth, Skip };

// A name taken at a move's target, as its owner is asked about it. ConflictPolicy (conflictpolicy.h) makes
// it and says which answers are taken.
struct Conflict
{
    QByteArray source;
    QByteArray target;       // what already stands in the way
    bool canReplace = false; // false when either side is a folder: folders are never merged or replaced
    // Why Replace is not offered besides folders: an undo never replaces, and a run never replaces
    // what it put there itself (two files of one name sent to one folder).
    bool restoring = false;
    bool madeByThisRun = false;
};

// Whoever runs a move: answers conflicts and follows (and may cancel) long copies. The default answers
// skip every conflict and never cancel.
class FileOperationOwner
{
public:
    virtual ~FileOperationOwner() = default;
    virtual ConflictAnswer resolveConflict(const Conflict &conflict);
    // A copy across file systems of `total` bytes begins, goes on, ends. copyProgress returns false to cancel.
    virtual void copyStarted(const QByteArray &source, qint64 total);
    virtual bool copyProgress(qint64 done, qint64 total);
    virtual void copyFinished();
    // Right before the step that puts the item at `target` (a rename; after a copy to another file
    // system, the rename of the whole copy into place): a journal writes its intent here. `copied`:
    // the item at the target will be a copy, with a device and inode of its own.
    virtual void aboutToPlace(const QByteArray &source, const QByteArray &target, bool copied);
    // Right before a copy across file systems makes `temporary`, the name it copies `source` to first:
    // a journal names it here, so that what a kill leaves half copied can be found again.
    virtual void aboutToCopy(const QByteArray &source, const QByteArray &temporary);
    // The owner answered Replace: what stands at `target` goes to the trash before the item takes its
    // place, so that it can be had back (a journal writes its intent here, for an undo). Nothing is
    // replaced when this fails.
    virtual TrashOutcome setAsideReplaced(const QByteArray &target);
    // What the owner's moves know of the numbered names in their folders, when it keeps that across
    // them (a run does): Keep both then looks up one name, not every number from 2. Null by default.
    virtual FreeNames *freeNames();
};

// An owner that stands between the file operations and another owner (null: the defaults), handing
// every question and report on; a subclass changes what it must.
class ForwardingOwner : public FileOperationOwner
{
public:
    explicit ForwardingOwner(FileOperationOwner *outer)
        : m_outer(outer)
    {}
    ConflictAnswer resolveConflict(const Conflict &conflict) override
    {
        return m_outer ? m_outer->resolveConflict(conflict) : ConflictAnswer::Skip;
    }
    void copyStarted(const QByteArray &source, qint64 total) override
    {
        if (m_outer)
            m_outer->copyStarted(source, total);
    }
    bool copyProgress(qint64 done, qint64 total) override { return !m_outer || m_outer->copyProgress(done, total); }
    void copyFinished() override
    {
        if (m_outer)
            m_outer->copyFinished();
    }
    TrashOutcome setAsideReplaced(const QByteArray &target) override
    {
        return m_outer ? m_outer->setAsideReplaced(target) : FileOperationOwner::setAsideReplaced(target);
    }
    FreeNames *freeNames() override { return m_outer ? m_outer->freeNames() : nullptr; }

private:
    FileOperationOwner *m_outer;
};

struct MoveOutcome
{
    bool ok = false;
    bool skipped = false;   // the owner chose Skip
    bool cancelled = false; // the owner cancelled the copy
    bool replaced = false;  // ok, in the place of what stood there (the owner answered Replace; it is in the trash)
    QByteArray target;      // where the item now lies, when ok (or when a copy stayed after a failure)
    QString error;          // why not, when !ok
};

// Moves `source` into the existing folder `folder` under its own name (or the next free name when the
// owner answers Keep both). Silent: no progress reports.
MoveOutcome moveIntoFolder(const QByteArray &source, const QByteArray &folder, FileOperationOwner *owner,
                           bool silent = false);

// The same under another name in the folder (an undo puts a file back under the name it had).
MoveOutcome moveAs(const QByteArray &source, const QByteArray &folder, const QByteArray &name,
                   FileOperationOwner *owner, bool silent = false);

// Copies `source` into the existing folder `folder` as `name`, leaving the source where it is: the way
// a move to another file system copies (a complete, synced copy under a temporary name, then renamed
// into place, the owner asked about a taken name), for a folder the whole tree. The outcome's target is
// the copy.
MoveOutcome copyAs(const QByteArray &source, const QByteArray &folder, const QByteArray &name,
                   FileOperationOwner *owner, bool silent = false);

// The words of every move that fails: "Unable to move "source" to "folder": why".
QString cannotMoveText(const QByteArray &sourcePath, const QByteArray &folder, const QString &why);
// And of every copy: "Unable to copy "source" to "folder": why".
QString cannotCopyText(const QByteArray &sourcePath, const QByteArray &folder, const QString &why);

// Why a move of `sourcePath` into `folder` under `name` is not even tried (no file name, or a NUL byte,
// which would cut the path short to another one), in those words; empty when it may be tried. The move
// asks it first, and a dry run forecasts with it.
QString moveRefusal(const QByteArray &sourcePath, const QByteArray &folder, const QByteArray &name);

// Creates a folder with its missing parents. True when the folder exists afterwards. `made`, when
// given, hears of each folder this call created, parents first (a journal writes them down, so that
// an undo can take them away again).
bool ForceDirectories(const QByteArray &path, const std::function<void(const QByteArray &folder)> &made = {});

// The names of the entries directly inside `folder` that are not folders (a link to a folder counts as
// a folder), hidden ones included, in the order the listing yields them. Empty when it cannot be read.
QList<QByteArray> listFolderFiles(const QByteArray &folder);
// The same, one name at a time (without a string for each): `found` gets each name and its length.
void forEachFolderFile(const QByteArray &folder, const std::function<void(const char *name, size_t length)> &found);

// "report.pdf" -> "report (2).pdf", "report (3).pdf" ...: the first such name free in `folder`.
// Folders, and names whose only dot leads, get the number at the end: "Photos (2)", ".profile (2)".
QByteArray nextFreeName(const QByteArray &folder, const QByteArray &name, bool isFolder);

// The temporary names a copy across file systems writes under carry this marker, so that debris left
// by a crash says what it is: "<name>.varno-partial-XXXXXX".
inline constexpr char partialMarker[] = ".varno-partial-";
