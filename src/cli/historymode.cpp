/*
 * Prints the kept runs, or where a moved file is now, as tab-separated lines. Both functions fetch
 * their whole result first, then build each line as bytes, with ids and paths passed through
 * printable so that a tab or line end inside them cannot break the columns. Errors follow on the
 * other stream only after the output is flushed, which keeps the order right when both go to one
 * terminal.
 */
#include "cli/historymode.h"

#include "cli/printing.h"
#include "core/run/history.h"
#include "core/textbytes.h"

#include <QCoreApplication>

namespace {

// Writes by length, so the line is not cut at a NUL byte.
void writeLine(std::FILE *out, const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), out);
}

// "2026-12-19T10:42:33+01:00": the local time with its offset, so that the line is exact in any zone
// (Qt writes "Z" for an offset of zero; the offset is always written out here, one format to read).
QByteArray isoTime(const QDateTime &time)
{
    // A placeholder keeps the later columns in their place.
    if (!time.isValid())
        return "-";
    const QDateTime local = time.toLocalTime();
    const int offset = local.offsetFromUtc() / 60;
    // The sign is taken off before dividing, so that hours and minutes both come out positive:
    // -12600 seconds is -210 minutes, written as "-03:30".
    const int minutes = offset < 0 ? -offset : offset;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() + (offset < 0 ? '-' : '+') +
           QByteArray::number(minutes / 60).rightJustified(2, '0') + ':' +
           QByteArray::number(minutes % 60).rightJustified(2, '0');
}

// The states that hold, most pressing first; empty for a run that stands as it was done.
QByteArray stateText(const HistoryEntry &entry)
{
    // Several states can hold at once, as in "damaged, partly undone".
    QByteArrayList states;
    if (entry.running)
        states.append("running");
    if (entry.damaged)
        states.append("damaged");
    if (entry.state() == HistoryEntry::Undone)
        states.append("undone");
    else if (entry.state() == HistoryEntry::PartlyUndone)
        states.append("partly undone");
    return states.join(", ");
}

QByteArray kindText(const WhereFound &found)
{
    // An undone item is reported as restored whatever had been done to it.
    if (found.undone)
        return "restored";
    switch (found.kind) {
    case JournalRecord::Copied:
        return "copied";
    case JournalRecord::Trashed:
        return "trashed";
    case JournalRecord::Moved:
    // A made folder has no word of its own and is reported as "moved".
    case JournalRecord::MadeFolder:
        break;
    }
    return "moved";
}

} // namespace

int printHistory(std::FILE *out, std::FILE *err)
{
    const HistoryListing listing = listHistory();
    for (const HistoryEntry &entry : listing.runs) {
        QByteArray line = printable(textToBytes(entry.id)) + '\t' + isoTime(entry.started) + '\t' +
                          frontEndName(entry.frontEnd) + '\t' + countsText(entry.counts);
        const QByteArray state = stateText(entry);
        // The column is left out rather than left empty, so a line has four or five fields.
        if (!state.isEmpty())
            line += '\t' + state;
        writeLine(out, line + '\n');
    }
    std::fflush(out);
    // A damaged or skipped run is reported but does not change the exit status; only listing.error
    // makes it 1.
    for (const HistoryEntry &entry : listing.runs) {
        if (entry.damaged)
            printError(err, QCoreApplication::translate("CommandLine",
                                                        "run %1 is damaged: %2; what could be read is listed")
                                .arg(entry.id, entry.damage));
    }
    for (const QString &skipped : listing.skipped)
        printError(err, skipped);
    if (!listing.error.isEmpty()) {
        printError(err, listing.error);
        return 1;
    }
    return 0;
}

int printWhereIs(const QByteArray &pathOrName, std::FILE *out, std::FILE *err)
{
    const QList<WhereFound> found = whereIs(pathOrName);
    for (const WhereFound &item : found) {
        QByteArray line = kindText(item) + '\t' + printable(item.origin) + '\t' + printable(item.now) + '\t' +
                          printable(textToBytes(item.runId));
        // An optional fifth field, with the ids of the later runs joined by commas.
        if (!item.laterRuns.isEmpty())
            line += '\t' + printable(textToBytes(item.laterRuns.join(QLatin1Char(','))));
        writeLine(out, line + '\n');
    }
    std::fflush(out);
    if (found.isEmpty()) {
        printError(err, QCoreApplication::translate("CommandLine", "no run moved %1").arg(bytesToText(pathOrName)));
        return 1;
    }
    return 0;
}
