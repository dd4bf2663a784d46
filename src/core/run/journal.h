#pragma once
// The journal of a move run: one line per operation (a move, a copy, a file sent to the trash, a folder
// made), so that Undo can put back what the run did even when the program died in the middle. Before an
// operation makes its change it writes what it is about to do and how the item looks (an intent): a
// rename keeps all of that, so nothing more is written when it succeeds. A copy to another file system
// (and every copy a rule asks for) adds how the copy looks once it is in place, and names its temporary
// before making it (so that what a killed run leaves half copied can be found and removed); an
// operation that did not happen is struck out. Each run writes a journal of its own under "runs/" in
// the configuration directory, locked while it runs; at its end it becomes "lastrun.journal". A run
// that died leaves its own, unlocked: Undo takes whichever of these is newest, so two runs at once never
// mix their lines and an undo never reaches past the last run.
//
// Each line starts with a tag: m/M a move (intent/in place), t/T the trash, p a temporary, x a strike-out,
// c/C a rule's copy, d a folder made. A reader stops at a tag it does not know and keeps the rest of
// the journal as it stands, so that an older version never acts on half of an operation it cannot read.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct stat;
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
// nothing leaves the journal of the run before alone).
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
    // The run is over: its journal becomes the last run's, unless nothing in it stands (a run that did
    // nothing leaves the last run's journal alone). Idempotent.
    void finish();
    // Why the journal could not be written (the run goes on regardless); empty when all went well.
    const QString &error() const { return m_error; }
    // What the run tidied up when it began: the partial copies that interrupted runs left.
    const QStringList &notices() const { return m_notices; }

private:
    void append(char tag, const QByteArray &origin, const QByteArray &now, const QByteArray &info,
                const struct stat *known = nullptr);
    bool open();
    bool makeRunFile();

    RunFrontEnd m_frontEnd;
    QString m_id;
    QString m_lastRunPath;
    QByteArray m_runPath; // this run's own file under runs/, once made
    QByteArray m_cwd;     // the current folder, for relative paths (looked up once)
    qint64 m_standing = 0; // operations written down and not struck out
    int m_fd = -1;
    bool m_finished = false;
    QByteArray m_line; // the line being written, its room kept from line to line
    QString m_error;
    QStringList m_notices;
};

// Locks a journal for an undo (exclusively), waiting a little for those who look at it for a moment.
// False when another undo holds it.
bool lockJournal(int fd);

// "lastrun.journal" in the configuration directory.
QString journalPath();
// The journal Undo takes: the newest of the last finished run's and those that runs which died left,
// never one a running run is writing. Empty when there is none.
QString lastRunJournal();
bool journalExists();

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
// The temporaries an undo copies to, named in a file of its own under "runs/" while it works (held
// locked), so that an undo killed in the middle of a copy leaves nothing the next run or undo cannot
// find. The file is made at the first temporary and removed when the undo is over.
class UndoTemporaries final
{
public:
    explicit UndoTemporaries(const QString &lastRunPath);
    ~UndoTemporaries();
    UndoTemporaries(const UndoTemporaries &) = delete;
    UndoTemporaries &operator=(const UndoTemporaries &) = delete;

    void note(const QByteArray &origin, const QByteArray &temporary);

private:
    QString m_lastRunPath;
    QByteArray m_path;
    int m_fd = -1;
    bool m_failed = false;
};

// Removes the partial copies that interrupted runs and undos left, as the files they left under "runs/"
// name them (never the journal of a run or undo still going on): only a temporary of this program's
// naming, only while what it copied still stands where it was, and, once the journal went on to put an
// item into place from it (after which it may hold what a Replace took the place of), only when it is
// the same as what it copied. An undo's file goes once it is read. Returns a line for each removed (and
// each that could not be removed).
QStringList removeLeftTemporaries(const QString &lastRunPath);
// The same for the temporaries one journal names (read by the caller).
QStringList removeTemporaries(const QList<JournalTemporary> &temporaries);

// The largest journal read: a run of a million files writes about 300 MB.
inline constexpr qint64 maxJournalSize = qint64(1) << 30;
