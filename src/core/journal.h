#pragma once
// The journal of the last move run, "lastrun.journal" in the configuration directory: one line per
// operation (a move, a file sent to the trash), written as each operation completes, so that it is
// whole even when the program dies in the middle. Undo reads it newest first and puts each item back,
// never over a changed or missing one.

#include "fileops.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct JournalRecord
{
    enum Kind { Moved, Trashed } kind = Moved;
    QByteArray origin; // where the item was before the run
    QByteArray now;    // where the run put it (the destination, or its place in the trash)
    QByteArray info;   // a trashed item's .trashinfo
    // How the item looked right after the operation: an undo leaves it alone if it has changed since.
    quint32 type = 0;
    qint64 size = 0;
    qint64 mtimeSec = 0;
    qint64 mtimeNsec = 0;
};

// Writes the journal of one run. The file is started afresh at the run's first operation, so that a
// run that does nothing keeps the journal of the run before.
class RunJournal final
{
public:
    explicit RunJournal(const QString &path);
    ~RunJournal();
    RunJournal(const RunJournal &) = delete;
    RunJournal &operator=(const RunJournal &) = delete;

    void recordMove(const QByteArray &origin, const QByteArray &target);
    void recordTrash(const QByteArray &origin, const QByteArray &trashed, const QByteArray &info);
    // Why a record could not be written (the run goes on regardless); empty when all went well.
    const QString &error() const { return m_error; }

private:
    void append(JournalRecord record);

    QString m_path;
    int m_fd = -1;
    QString m_error;
};

QString journalPath();
bool journalExists();
// The records, oldest first; a damaged line ends the list there. Nothing when there is no journal.
QList<JournalRecord> readJournal(const QString &path);
// How the item at `path` looks now (type, size, modification time) into the record's identity.
bool journalIdentity(const QByteArray &path, JournalRecord *record);
// Replaces the journal with these records (whole or not at all).
void writeJournal(const QString &path, const QList<JournalRecord> &records);
