/*
 * Runs the rules over a list of paths without a window, and reads such a list from a file or
 * standard input. The run loads the rules first, then lets a move run drive one front end that
 * prints a line per item to the output stream, while reasons, notices and the closing summary go
 * to the error stream. Unless it is a dry run, a journal goes along with it, and its state counts
 * towards the exit status. Paths stay raw bytes throughout, so names that are not valid UTF-8
 * survive.
 */
#include "cli/batchmode.h"

#include "cli/batchfrontend.h"
#include "cli/printing.h"
#include "core/errors.h"
#include "core/run/history.h"
#include "core/run/journal.h"
#include "core/run/moverun.h"
#include "core/rules/rules.h"
#include "core/textbytes.h"

#include <QCoreApplication>
#include <QFile>

#include <optional>

int runBatch(const BatchOptions &options, const QList<QByteArray> &paths, std::FILE *out, std::FILE *err)
{
    QList<Rules> rules;
    QStringList ignored;
    try {
        const QString rulesFile = rulesFilePath();
        if (!readRulesFile(rulesFile, [&](const Rules &rule) { rules.append(rule); }, &ignored))
            // Every path would stay where it is, with no word of why: say where the rules belong.
            printError(err, QCoreApplication::translate("CommandLine",
                                                        "there is no rules file \"%1\", so no path has a rule. Make "
                                                        "rules in the window (start varno, press R), or write them "
                                                        "into that file, one a line: number;mask;folder;F; (see "
                                                        "man varno)")
                                .arg(rulesFile));
    } catch (const VarnoError &e) {
        // Nothing has been moved yet and no journal exists, so leaving here needs no cleanup.
        printError(err, e.message());
        return 1;
    }
    for (const QString &line : std::as_const(ignored))
        printError(err, line);

    // A batch run is a move run: the window's Undo Last Move Run and `varno --undo` put it back.
    std::optional<RunJournal> journal;
    // In a dry run the optional stays empty and the run gets a null journal, so no undo record is
    // made.
    if (!options.dryRun)
        journal.emplace(RunFrontEnd::Batch);
    BatchFrontEnd frontEnd(paths, rules, options.onConflict, out, err);
    MoveRunOptions runOptions;
    runOptions.dryRun = options.dryRun;
    runOptions.stopOnError = false; // an invalid mask or rule number fails its path; the others go on
    MoveRun run(rules, &frontEnd, &frontEnd, journal ? &*journal : nullptr, runOptions);
    const RunSummary summary = run.run(int(paths.size()));
    // Flushed before the summary is written, so that on a shared terminal the item lines come
    // first.
    std::fflush(out);
    // Missing paths are taken out of a copy only: with 5 paths without a rule, 2 of them missing,
    // it tells of 3 and 2. The exit status below still uses the untouched counts.
    RunSummary told = summary;
    told.noRule -= frontEnd.missingWithoutRule;
    told.failed -= frontEnd.missingFailed;
    QString summaryLine = summaryText(told, frontEnd.missingWithoutRule + frontEnd.missingFailed);
    if (options.dryRun)
        summaryLine = QCoreApplication::translate("CommandLine", "%1 (a dry run: nothing was touched)").arg(summaryLine);
    std::fprintf(err, "varno: %s\n", textToBytes(summaryLine).constData());
    if (journal)
        journal->finish();
    if (journal) {
        for (const QString &notice : journal->notices())
            printError(err, notice);
    }
    // A run that cannot be undone has not done all it was asked.
    const bool undoable = !journal || journal->error().isEmpty();
    if (!undoable)
        printError(err, QCoreApplication::translate("CommandLine", "the run could not be written down for undo: %1")
                            .arg(journal->error()));
    return summary.allMoved() && undoable ? 0 : 1;
}

bool readPathList(const QByteArray &path, char separator, QList<QByteArray> *paths, QString *error)
{
    QFile file;
    const bool opened = path == "-" ? file.open(stdin, QIODevice::ReadOnly) : (file.setFileName(QFile::decodeName(path)),
                                                                             file.open(QIODevice::ReadOnly));
    if (!opened) {
        *error = QCoreApplication::translate("CommandLine", "cannot read \"%1\": %2").arg(QFile::decodeName(path), file.errorString());
        return false;
    }
    QByteArray pending;
    char buffer[64 * 1024];
    for (;;) {
        const qint64 got = file.read(buffer, sizeof buffer);
        // Entries appended before the failure stay in the list, so callers must go by the return
        // value.
        if (got < 0) {
            *error = QCoreApplication::translate("CommandLine", "cannot read \"%1\": %2").arg(QFile::decodeName(path), file.errorString());
            return false;
        }
        if (got == 0)
            break;
        pending.append(buffer, got);
        // With a newline as separator, "a\n\nbc" appends "a", skips the empty entry and leaves
        // "bc" pending; a next chunk "d\n" completes it as "bcd".
        qsizetype start = 0;
        for (qsizetype end; (end = pending.indexOf(separator, start)) >= 0; start = end + 1) {
            if (end > start)
                paths->append(pending.mid(start, end - start));
        }
        pending.remove(0, start);
    }
    if (!pending.isEmpty())
        paths->append(pending);
    return true;
}
