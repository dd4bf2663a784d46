#pragma once
// One move of one item, in named steps: the way moveIntoFolder and moveAs take (fileops.cpp), and the
// way a move group runs its moves (movegroup.cpp), pausing them where a group does not go on. Internal
// to the file operations; the rest of the program moves through fileops.h and movegroup.h.

#include "core/posixio.h"
#include "core/run/fileops.h"
#include "core/run/freenames.h"
#include "core/run/treecopy.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

class MoveGroup;

// One move of one item, in named steps. Each step either ends the move, with the outcome set, or names
// the step that comes next; a step goes back to resolveConflict whenever the target name may have been
// taken since it was looked at. In a group, a step that needs what a group does not do pauses the move
// (nothing done but the try of a rename) and a finished copy waits, to be taken up again later.
class ItemMove final
{
    // Its texts are in the core's translation context.
    Q_DECLARE_TR_FUNCTIONS(Varno)

public:
    enum class Stage {
        Done,   // finished at start: renamed within one file system, or failed
        Copied, // copied under a temporary name in its folder: waits for place(), then finish()
        Usual,  // nothing done yet: finish() takes the usual way, once the moves before it are finished
    };

    // A destination folder as the steps of a move work in it (shared by the moves of a group): whatever its
    // path comes to lead to meanwhile, every step works in the folder first opened.
    struct Folder
    {
        FileDescriptor fd;
        struct stat st = {};
        bool syncfsWorks = false; // a syncfs here writes back everything and reports what failed
        int order = 0;            // in the group: the folders opened earlier have lower numbers
    };

    // The folder a source lies in, as the checks of a move see it (remembered for a group's duration).
    struct Parent
    {
        explicit Parent(const QByteArray &at)
            : path(at)
        {
            if (::stat(path.constData(), &st) != 0)
                statError = errno;
        }
        // 0 when the folder may be written (a source can be removed from it), else the errno.
        int writeError()
        {
            if (accessError < 0)
                accessError = ::access(path.constData(), W_OK) == 0 ? 0 : errno;
            return accessError;
        }

        QByteArray path;
        int statError = 0; // of stat(); 0 when st holds
        struct stat st = {};
        int accessError = -1; // of access(W_OK), once asked
    };

    // What becomes of the source: a move takes it away; a copy leaves it, and its copy is made the way a
    // move to another file system makes one (on the usual way only, never in a group).
    enum class Mode { Move, Copy };

    ItemMove(const QByteArray &sourcePath, const QByteArray &folder, const QByteArray &name, FileOperationOwner *owner,
             bool silent, MoveGroup *group, Mode mode = Mode::Move)
        : m_sourcePath(sourcePath)
        , m_source(withoutTrailingSlashes(sourcePath))
        , m_folder(folder)
        , m_name(name)
        , m_owner(owner)
        , m_silent(silent)
        , m_copyOnly(mode == Mode::Copy)
        , m_group(mode == Mode::Copy ? nullptr : group)
    {}
    ~ItemMove()
    {
        // A copy that did not get into place, or what a replacing copy swapped out and kept till the end.
        if (!m_partial.isEmpty() && m_dir)
            removeItem(m_dir->fd.get(), m_partial.constData());
    }
    ItemMove(const ItemMove &) = delete;
    ItemMove &operator=(const ItemMove &) = delete;

    // The whole move, the usual way.
    MoveOutcome run();

    // In a group: as far as the move goes without a question and without waiting for the disk.
    Stage start();

    Stage stage() const { return m_stage; }
    bool finished() const { return m_finished; }
    bool waitingToPlace() const { return m_stage == Stage::Copied && !m_triedPlace; }
    bool needsSync() const { return m_needsSync; }
    bool placed() const { return m_placed; }
    Folder &folder() const { return *m_dir; }

    // The group's syncfs made the copy durable.
    void synced() { m_needsSync = false; }
    // The group's syncfs failed, which does not say for which file: this copy's own fsync tells.
    void syncOwnCopy();
    // The group puts the copy, durable by now, into place; its folder is synced for all at once.
    void putInPlace();
    // The group's fsync of the folder failed.
    void placeNotDurable(int error);

    // The rest, once the moves before this one are finished: the source of a copy in place removed, or
    // the usual way from where the move stopped (a question, its own fsyncs).
    MoveOutcome finish();

private:
    enum class Step {
        RenameFast,
        OpenFolder,
        ResolveConflict,
        RenameWithin,
        CopyAcross,
        PutIntoPlace,
        MakeDurable,
        RemoveSource,
        Finished,
        Paused, // in a group: to be taken up the usual way at m_resume
        Copied, // in a group: the copy waits for the group to put it into place
    };
    static constexpr int maxRounds = 1000;

    Step steps(Step step);

    bool isFolder() const { return S_ISDIR(m_sourceStat.st_mode); }
    int dirFd() const { return m_dir->fd.get(); }

    Step cannot(const QString &why);
    Step pause(Step step);
    Step failHere(int error, Step step);
    Step failedAfterCopy(const QString &message);
    Step succeed(const QByteArray &target);
    bool validate();
    bool mayJoin();
    Step renameFast();
    Step openFolder();

    bool isSameFile(const struct stat &target) const;

    Step resolveConflict();
    Step keepBoth(Step next);
    Step renameWithin();
    Step copyAcross();
    Step putIntoPlace();
    Step makeDurable();
    Step notDurable(int error);
    Step removeSource();
    bool takeBack();
    std::optional<Step> setAsideReplaced();
    void bringBackSetAside();

    QByteArray whereTargetIs() const;

    const QByteArray m_sourcePath; // as given, for messages
    const QByteArray m_source;
    const QByteArray m_folder;
    const QByteArray m_name;
    FileOperationOwner *const m_owner;
    const bool m_silent;
    const bool m_copyOnly; // Mode::Copy: the source stays
    MoveGroup *m_group; // while in a group's hands; null on the usual way
    MoveOutcome m_outcome;

    Stage m_stage = Stage::Done;
    Step m_resume = Step::RenameFast; // where the usual way goes on
    bool m_finished = false;
    int m_fastError = 0;         // what the fast rename met
    bool m_sourceLooked = false; // m_sourceStat was just filled (to join a group)
    struct stat m_sourceStat = {};
    std::shared_ptr<Folder> m_dir; // the destination folder
    QByteArray m_targetName;
    bool m_numbered = false;    // m_targetName is the numbered name Keep both gave it ...
    std::uint64_t m_number = 0; // ... with this number
    bool m_replace = false;       // the owner answered Replace ...
    struct stat m_replacing = {}; // ... for this item at the target name
    TrashOutcome m_setAside;      // what the Replace sent to the trash, while the item is not in its place
    QByteArray m_partial;         // the copy's temporary name in the folder, while it exists
    CopiedItems m_copied;         // what the copy took, as it was then
    QByteArray m_target;       // where a copy stands once in place
    bool m_needsSync = false;  // in a group: the copy's data is not durable yet
    bool m_triedPlace = false; // in a group: put into place (or tried)
    bool m_placed = false;     // in a group: in place, the folder's fsync to come
};

// The destination folder at `path`, opened for the steps of a move; null with *error when it cannot be.
std::shared_ptr<ItemMove::Folder> openFolderAt(const QByteArray &path, int *error);

