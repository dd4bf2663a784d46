#pragma once
// Undo of a kept run (core/run/history.h): its journal read newest first, each item put back where it
// was before the run, never over something that stands there now and never when it has changed since;
// what is put back is marked in the run (the marks written a moment later, in groups: an undo killed
// before leaves its items back at their origins, which the next undo finds and marks), and what cannot
// come back stays for another try. The window and `varno --undo` are its front ends.

#include "core/run/fileops.h"
#include "core/run/journal.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// What became of one record.
struct UndoResult
{
    // AlreadyRestored: an earlier undo put it back (reported when listing a run's items).
    enum Outcome { Restored, NotRestored, WouldRestore, AlreadyRestored } outcome = NotRestored;
    QByteArray restoredTo; // where the item lies now, when restored
    QString error;         // why not (also when restored but its trash entry stayed)
    QString movedOnBy;     // not restored because this later run moved it on ("moved on by run ID")
};

struct UndoSummary
{
    QString runId;          // the run undone
    bool noSuchRun = false; // no kept run has the id asked for ("no run ID")
    bool hadJournal = false;
    int restored = 0;
    QStringList problems; // why, for each item that could not be put back
    QStringList warnings; // items that are back, with something left undone (a trash entry that stayed)
    QStringList notices;  // what was tidied up first: partial copies that an interrupted run or undo left
    QString damage;       // why (part of) the journal could not be read, or another undo holds it
    bool allRestored() const { return hadJournal && problems.isEmpty() && damage.isEmpty(); }
};

struct UndoOptions
{
    bool dryRun = false; // tell what would come back, touch nothing
    bool listUndone = false; // also report the items an earlier undo put back (AlreadyRestored)
};

class UndoFrontEnd
{
public:
    virtual ~UndoFrontEnd() = default;
    virtual void recordStarted(const JournalRecord &record);
    virtual void recordFinished(const JournalRecord &record, const UndoResult &result) = 0;

protected:
    // Writes the marks the undo has gathered so far: for a front end about to let other work in (its
    // event loop, where a watch may look at what came back).
    void writeMarks()
    {
        if (m_writeMarks)
            m_writeMarks();
    }

private:
    friend UndoSummary undoRun(const QString &, UndoFrontEnd *, FileOperationOwner *, UndoOptions);
    std::function<void()> m_writeMarks;
};

// Undoes the kept run with that id alone, newest item first, also when later runs came after it: an
// item a later run moved on, or that changed since, is left where it is and said why; what is put back
// is marked in the run, never put back twice. An empty id: the newest run not yet undone. `owner` is
// asked when a name is taken (never offered Replace: an undo only moves items back); null skips such
// items.
UndoSummary undoRun(const QString &runId, UndoFrontEnd *frontEnd, FileOperationOwner *owner, UndoOptions options = {});

// Whether the item still stands where the record says, as it was.
bool stillAsRecorded(const JournalRecord &record);

// Puts the item of one record back where it was before the run (asking the owner, as a move does,
// when something stands there now). A changed or missing item is left alone and the outcome says why.
MoveOutcome undoRecord(const JournalRecord &record, FileOperationOwner *owner);
