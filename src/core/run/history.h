#pragma once
// The history of runs: every move run (the window's, the batch mode's and each of the watcher's) keeps
// its journal under "history/" in the configuration folder, as <id>.journal, for [History] Keep= days
// (30) and at most MaxRuns= runs (1000); the oldest go at the end of a run. An id is the run's local
// start time, "20261219-104233", with "-2", "-3"... when that second is taken: short, unique, stable,
// and sorting as the runs began. An undo is not a run: it marks what it put back in the run it undid
// (<id>.undone beside the journal), so that the run shows as undone or partly undone and its items are
// never put back twice. A journal of an older version ("lastrun.journal", or one under "runs/" that a
// killed run left) is taken into the history as one run, its id from its modification time.
//
// Listing the history reads a small index ("history/index"), each entry checked against its journal's
// size and time, so that a run killed, a journal damaged or an index lost is read again from the
// journal itself and never hides the others.

#include "core/posixio.h"
#include "core/run/journal.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Which front end ran a run. Its name (frontEndName) is written in the journal and printed as it is.
enum class RunFrontEnd { Window, Batch, Watch, Unknown };
const char *frontEndName(RunFrontEnd frontEnd); // "window", "batch", "watch", "unknown"

// What a run did: the items its journal holds (a record struck out or never carried out is not counted).
struct RunCounts
{
    int moved = 0;
    int copied = 0;
    int trashed = 0;
    int total() const { return moved + copied + trashed; }
};
// "12 moved, 1 trashed" (the zero counts left out; "nothing" when all are zero). Untranslated: the
// batch output's words.
QByteArray countsText(const RunCounts &counts);

struct HistoryEntry
{
    QString id;
    QDateTime started; // local time
    RunFrontEnd frontEnd = RunFrontEnd::Unknown;
    RunCounts counts;
    int undoneItems = 0; // of counts.total(), put back (or, for a copy, taken away) by an undo
    bool running = false; // its run is still going on (its journal is locked)
    // Part of the journal could not be read (the readable part before it is listed and can be undone);
    // `damage` says why. A file that is not a journal at all is never an entry (see HistoryListing).
    bool damaged = false;
    QString damage;
    enum State { Standing, PartlyUndone, Undone };
    State state() const
    {
        return undoneItems == 0 ? Standing : undoneItems >= counts.total() ? Undone : PartlyUndone;
    }
};

struct HistoryListing
{
    QList<HistoryEntry> runs; // newest first
    // A line for each file among the kept runs that is not a journal this program can read (damaged,
    // cut short at its header, another program's): named and skipped.
    QStringList skipped;
    // Why the history folder could not be read, or empty.
    QString error;
};

// "history/" in the configuration folder, with its slash.
QString historyFolder();
// Every kept run, newest first. Takes an older version's journal into the history first.
HistoryListing listHistory();
// One run, or nothing when no kept run has that id.
std::optional<HistoryEntry> findRun(const QString &id);
// The journal of the run with that id (whether or not it exists).
QString runJournalPath(const QString &id);
// The id of the newest run that is not undone, not running and can be undone; empty when there is none.
QString newestUndoableRun();

// The records of a run, oldest first, each with whether an undo has put it back already.
struct HistoryItem
{
    JournalRecord record;
    bool undone = false;
};
struct RunItems
{
    bool found = false; // false: no run has that id
    QList<HistoryItem> items;
    QList<JournalRecord> madeFolders;
    QString damage; // why part of the journal could not be read, or empty
};
RunItems readRunItems(const QString &id);

// How long runs are kept: [History] Keep= (days) and MaxRuns= in the settings.
struct HistoryLimits
{
    int keepDays = 30;
    int maxRuns = 1000;
};
HistoryLimits historyLimits(); // from varno.ini; a missing or unusable value gives the default
// Removes the runs beyond the limits, oldest first (never one still running, never `keep`), and
// brings the index up to date. Called at the end of each run; cheap when there is nothing to remove.
void pruneHistory(const HistoryLimits &limits, const QString &keep = {});

// Where a file that a run moved, copied or trashed is now, followed through the runs after it.
struct WhereFound
{
    QString runId;            // the run that first moved it (by this path or name)
    JournalRecord::Kind kind; // what that run did with it
    QByteArray origin;        // where it was before that run
    QByteArray now;           // where it is now, as far as the history knows
    QStringList laterRuns;    // the runs that moved it on since, oldest first
    bool undone = false;      // an undo put it back at `origin` (then `now` == origin)
};
// By its old path (absolute, or relative to the current folder: anything with a "/") or by its name
// alone (every run that took an item of that name, from that name or to it), newest first.
QList<WhereFound> whereIs(const QByteArray &pathOrName);

// The run (after `afterId`) that moved on the item that lies at `path`, with the record that did it:
// what "moved on by run ID" names. Nothing when no later run took it.
struct MovedOn
{
    QString runId;
    JournalRecord record;
};
std::optional<MovedOn> movedOnAfter(const QString &afterId, const QByteArray &path);

// For the journal and the undo.

// Takes the journals an older version left ("lastrun.journal", and those under "runs/" that killed runs
// left) into the history, each as one run. Cheap when there are none.
void takeInOldJournals();
// What a run's writer knows its journal to hold, as a reader would find it: no need to read it again.
struct WrittenRun
{
    RunFrontEnd frontEnd = RunFrontEnd::Unknown;
    qint64 started = 0; // seconds since the epoch
    RunCounts counts;
};
// The run `id` is over: the runs beyond the limits go (pruneHistory) and, when its journal is `kept`,
// its entry is written into the index (so that no later look reads its journal), in one update. Its
// entry is `written` when given; else it is read from the journal.
void endRun(const QString &id, bool kept, const HistoryLimits &limits, const WrittenRun *written = nullptr);
// Removes the partial copies that interrupted runs and undos left, as their journals (and the undos'
// files) name them, never those of a run or undo still going on; only journals that the index does not
// know as ended are read. Returns a line for each removed (and each that could not be removed).
QStringList removeLeftTemporaries();

// The marks of what the undos put back of run `id` ("<id>.undone"): one line per record, its number
// in the journal (from 0, oldest first) and its place after the run, appended as each is put back.
QString runMarksPath(const QString &id);
// Which of the records (as the run's journal holds them) are marked.
QList<bool> undoneRecords(const QString &id, const QList<JournalRecord> &records);
// The same from the marks file at that path.
QList<bool> undoneRecordsIn(const QString &marksFile, const QList<JournalRecord> &records);
// The marks one undo of run `id` appends as it puts records back: the file opened at the first mark
// and held for the rest, the marks gathered and written together (one write for many records) a moment
// after the first of them (before the undo waits for anything: flush(), and at its end). An undo killed
// before they are written leaves those records' items back at their origins, unmarked, as a kill between
// a rename and its mark always could: the next undo of the run finds them there and marks them.
class UndoneMarks final
{
public:
    explicit UndoneMarks(const QString &id);
    ~UndoneMarks() { flush(); }
    UndoneMarks(const UndoneMarks &) = delete;
    UndoneMarks &operator=(const UndoneMarks &) = delete;
    // Marks record `index` put back; `atOnce`: written now (a record whose item the next undo could not
    // tell back at its origin).
    void mark(qsizetype index, const JournalRecord &record, bool atOnce = false);
    // Writes what was gathered. False when it could not be written.
    bool flush();
    // The same once the first of it has waited its moment (between items that take long).
    void flushIfDue();

private:
    bool open();

    QString m_id;
    FileDescriptor m_fd;
    bool m_failed = false;   // the file could not be opened: no mark is written
    bool m_checkEnd = true;  // whether the file's last line may be torn (before the first write, after a failed one)
    QByteArray m_pending;    // the gathered lines, their room kept from write to write
    qint64 m_firstNs = 0;    // when the first of them was gathered (monotonic)
};
// Whether `id` can name a run (no path, no hidden name).
bool isRunId(const QString &id);

// Looks through the kept runs, reading each journal once at most: for movedOnAfter() and whereIs() over
// many items.
class HistorySearch final
{
public:
    HistorySearch();
    ~HistorySearch();
    HistorySearch(const HistorySearch &) = delete;
    HistorySearch &operator=(const HistorySearch &) = delete;
    std::optional<MovedOn> movedOnAfter(const QString &afterId, const QByteArray &path);
    QList<WhereFound> whereIs(const QByteArray &pathOrName);

private:
    struct Data;
    Data *m_data;
};
