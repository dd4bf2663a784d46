#include "core/run/history.h"

#include "core/run/undo.h"
#include "core/store/configdir.h"

// Placeholder bodies: the history is not kept yet.

const char *frontEndName(RunFrontEnd frontEnd)
{
    switch (frontEnd) {
    case RunFrontEnd::Window:
        return "window";
    case RunFrontEnd::Batch:
        return "batch";
    case RunFrontEnd::Watch:
        return "watch";
    case RunFrontEnd::Unknown:
        break;
    }
    return "unknown";
}

QByteArray countsText(const RunCounts &counts)
{
    QByteArrayList parts;
    if (counts.moved)
        parts.append(QByteArray::number(counts.moved) + " moved");
    if (counts.copied)
        parts.append(QByteArray::number(counts.copied) + " copied");
    if (counts.trashed)
        parts.append(QByteArray::number(counts.trashed) + " trashed");
    return parts.isEmpty() ? QByteArray("nothing") : parts.join(", ");
}

QString historyFolder()
{
    return configDirectory() + QStringLiteral("history/");
}

HistoryListing listHistory()
{
    return {};
}

std::optional<HistoryEntry> findRun(const QString &)
{
    return std::nullopt;
}

QString runJournalPath(const QString &id)
{
    return historyFolder() + id + QStringLiteral(".journal");
}

QString newestUndoableRun()
{
    return {};
}

RunItems readRunItems(const QString &)
{
    return {};
}

HistoryLimits historyLimits()
{
    return {};
}

void pruneHistory(const HistoryLimits &, const QString &) {}

QList<WhereFound> whereIs(const QByteArray &)
{
    return {};
}

std::optional<MovedOn> movedOnAfter(const QString &, const QByteArray &)
{
    return std::nullopt;
}

UndoSummary undoRun(const QString &runId, UndoFrontEnd *frontEnd, FileOperationOwner *owner, UndoOptions options)
{
    UndoSummary summary = undoLastRun(lastRunJournal(), frontEnd, owner, options);
    summary.runId = runId;
    return summary;
}
