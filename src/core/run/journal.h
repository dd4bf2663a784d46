#pragma once
// The journal of a move run: one line per operation (a move, a copy, a file sent to the trash, a folder
// made), so that Undo can put back what the run did even when the program died in the middle. Before an
// operation makes its change it writes what it is about to do and how the item looks (an intent): a
// rename keeps all of that, so nothing more is written when it succeeds. A copy to another file system
// (and every copy a rule asks for) adds how the copy looks once it is in place, and names its temporary
// before making it (so that what a killed run leaves half copied can be found and removed); an
// operation that did not happen is struck out. Each run writes a journal of its own, kept in the history
// (core/run/history.h), locked while it runs, so that two runs at once never mix their lines. A run that
// died leaves its own, unlocked, and is in the history all the same.
//
// Each line starts with a tag: m/M a move (intent/in place), t/T the trash, p a temporary, x a strike-out,
// c/C a rule's copy, d a folder made. A reader stops at a tag it does not know and keeps the rest of
// the journal as it stands, so that an older version never acts on half of an operation it cannot read.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <vector>

enum class RunFrontEnd;

struct JournalRecord
{
    // Moved: the item went from origin to now. Trashed: it went into the trash. Copied: a copy of the item
    // at origin (which stays) was put at now. MadeFolder: the run made the folder at now (= origin), which
    // did not exist; an undo takes it away again once it is empty.
    enum Kind { Moved, Trashed, Copied, MadeFolder } kind = Moved;
    QByteArray origin; // where the item was before the run
    QByteArray now;    // where the run put it (the destination, its copy, or its place in the trash)
    QByteArray info;   // a trashed item's .trashinfo
    // How the item looked right after the operation: an undo leaves it alone if it has changed since.
    quint32 type = 0;
    qint64 size = 0;
    qint64 mtimeSec = 0;
    qint64 mtimeNsec = 0;
    quint64 device = 0; // 0 with inode 0: not known (a journal of an older version)
    quint64 inode = 0;
    // False when the identity is the item's before the operation (its intent): exact after a rename,
    // but a copy that reached another file system has another device and inode.
    bool completed = true;
};

// Writes the journal of one run (the file is made at the run's first line, so that a run that does
// nothing leaves nothing in the history).
class RunJournal final
{
public:
    // A run of `frontEnd`: its journal is history/<id>.journal (see core/run/history.h), made at its
    // first line.
    explicit RunJournal(RunFrontEnd frontEnd);
    // The run's id once its journal is made (at its first line); empty before, or when it could not be.
    const QString &id() const { return m_id; }
    ~RunJournal(); // finish()es
    RunJournal(const RunJournal &) = delete;
    RunJournal &operator=(const RunJournal &) = delete;

    // Before the operation: the item at `origin` is about to go to `target`. `before`: how it looks now
    // (lstat of `origin`), when the caller has just looked; else the journal looks itself.
    void intendMove(const QByteArray &origin, const QByteArray &target, const struct stat *before = nullptr);
    // Before a stretch of moves, none of them begun: the intent of each, as intendMove writes it, all in
    // one write. An intent whose move then does not happen is struck out as ever, or (the run killed)
    // dropped by the undo, which finds the item still at its origin and nothing of it at the target.
    struct MoveIntent
    {
        QByteArray origin;
        QByteArray target;
        struct stat before; // how the origin looks now (its lstat)
    };
    void intendMoves(const std::vector<MoveIntent> &intents);
    void intendTrash(const QByteArray &origin, const QByteArray &trashed, const QByteArray &info);
    // After a copy across file systems: the item at `target` is the one that was at `origin`.
    void recordMove(const QByteArray &origin, const QByteArray &target);
    // Before a copy across file systems: the item at `origin` is about to be copied to `temporary`.
    void intendCopy(const QByteArray &origin, const QByteArray &temporary);
    // A rule's copy (the source stays): right before the copy of `origin` is put at `target` (how the
    // original looks now, as the copy will), and once it is there (how the copy looks).
    void intendCopyInPlace(const QByteArray &origin, const QByteArray &target, const struct stat *before = nullptr);
    void recordCopy(const QByteArray &origin, const QByteArray &target);
    // The run has just made the folder, which did not exist.
    void recordMadeFolder(const QByteArray &folder);
    // The operation intended last for `origin` did not happen.
    void strikeOut(const QByteArray &origin);
    // The run is over: its journal stays in the history, unless nothing in it stands (a run that did
    // nothing is no run to keep); the runs beyond the history's limits go. Idempotent.
    void finish();
    // Why the journal could not be written (the run goes on regardless); empty when all went well.
    const QString &error() const { return m_error; }
    // What the run tidied up when it began: the partial copies that interrupted runs left.
    const QStringList &notices() const { return m_notices; }

private:
    void append(char tag, const QByteArray &origin, const QByteArray &now, const QByteArray &info,
                const struct stat *known = nullptr);
    void addLine(char tag, const QByteArray &origin, const QByteArray &now, const QByteArray &info,
                 const struct stat *known);
    void writeLines();
    bool open();
    bool makeRunFile();

    RunFrontEnd m_frontEnd;
    qint64 m_started; // seconds since the epoch, when the run began
    QString m_id;
    QByteArray m_runPath; // this run's own file under history/, once made
    QByteArray m_cwd;     // the current folder, for relative paths (looked up once)
    qint64 m_standing = 0; // operations written down and not struck out
    bool m_onlyRenames = true; // every line so far a move's intent, a strike-out or a folder made
    int m_fd = -1;
    bool m_finished = false;
    QByteArray m_line; // the lines being written, their room kept from write to write
    QString m_error;
    QStringList m_notices;
};

// Locks a journal for an undo (exclusively), waiting a little for those who look at it for a moment.
// False when another undo holds it.
bool lockJournal(int fd);

// "lastrun.journal" in the configuration directory: where an older version kept the last run's journal
// (taken into the history when it is first looked at).
QString journalPath();

// A copy under a temporary name that a run or an undo set out to make.
struct JournalTemporary
{
    QByteArray origin; // what was being copied
    QByteArray path;   // the temporary
    bool placed = false; // the journal goes on to put an item from `origin` into place after it
};

// What a journal holds.
struct JournalContents
{
    QList<JournalRecord> records;     // oldest first, up to the first damaged line; the folders made apart:
    QList<JournalRecord> madeFolders; // MadeFolder records, oldest (so parents) first
    QList<JournalTemporary> temporaries;
    // The first whole line that could not be read (1: the header), 0 when every line could; a line cut
    // short at the end (a run killed while writing it) is no damage.
    qsizetype damagedLine = 0;
    QByteArray damagedPart; // the journal from that line on, as it stands
    int version = 0;         // of its header (1 to 3), 0 when it has none this program can read
    QByteArray frontEnd;     // version 3: the front end's name as written
    qint64 started = 0;      // version 3: the run's start, seconds since the epoch
};

// What the journal at `path` holds. Nothing when there is no journal, or when what stands there is not
// a regular file; one that is too large to read is damaged at its first line. A link is never followed.
JournalContents readJournalContents(const QString &path);
// Its records alone.
QList<JournalRecord> readJournal(const QString &path);
// How the item at `path` looks now (type, size, modification time, device, inode) into the record.
bool journalIdentity(const QByteArray &path, JournalRecord *record);
// The same from what lstat() said of it.
void journalIdentity(const struct stat &st, JournalRecord *record);
// Replaces the journal with these records (whole or not at all), the folders made first, and after them
// `unread`: a damaged part that is kept as it stood.
void writeJournal(const QString &path, const QList<JournalRecord> &records, const QByteArray &unread = {},
                  const QList<JournalRecord> &madeFolders = {});
// A path as a journal line holds it: the blanks, the escape and the control characters as %XX.
QByteArray journalField(QByteArrayView path);
// The header of a version 3 journal, its line end included.
QByteArray journalHeader(const char *frontEnd, qint64 started);

// The temporaries an undo copies to, named in a file of its own under "runs/" while it works (held
// locked), so that an undo killed in the middle of a copy leaves nothing the next run or undo cannot
// find. The file is made at the first temporary and removed when the undo is over.
class UndoTemporaries final
{
public:
    UndoTemporaries();
    ~UndoTemporaries();
    UndoTemporaries(const UndoTemporaries &) = delete;
    UndoTemporaries &operator=(const UndoTemporaries &) = delete;

    void note(const QByteArray &origin, const QByteArray &temporary);

private:
    QByteArray m_path;
    int m_fd = -1;
    bool m_failed = false;
};

// The undos' files of temporaries: "runs/" in the configuration directory.
QByteArray undoTemporariesFolder();
// The undos' files of temporaries that nobody holds locked: what undos that were killed left.
QList<QByteArray> abandonedUndoFiles();

// Removes the partial copies the temporaries name (of a journal read by the caller, whose run or undo
// is no longer going on): only a temporary of this program's naming, only while what it copied still
// stands where it was, and, once the journal went on to put an item into place from it (after which it
// may hold what a Replace took the place of), only when it is the same as what it copied. Returns a
// line for each removed (and each that could not be removed).
QStringList removeTemporaries(const QList<JournalTemporary> &temporaries);

// The largest journal read: a run of a million files writes about 300 MB.
inline constexpr qint64 maxJournalSize = qint64(1) << 30;
