/*
 * Runs the command-line modes that need no window: one batch of moves, a watch that moves what
 * settles in its folders, and the undo of the last run. The batch and the watch both read the
 * rules, open a journal and hand a MoveRun a BatchFrontEnd, which picks each path's rule, answers
 * conflicts and prints a line per item; the undo does its printing through UndoLines. Result lines
 * go to out and messages to err, with the paths, rule fields and texts in them escaped by
 * printable(). The watch runs on Qt's event loop and reads changed rules again before a batch. Its
 * signal handler reaches it only through a flag and a pipe kept at file level.
 */
#include "cli/batch.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include "core/errors.h"
#include "core/run/folderlistings.h"
#include "core/run/journal.h"
#include "core/rules/mask.h"
#include "core/run/moverun.h"
#include "core/posixio.h"
#include "core/rules/rules.h"
#include "core/textbytes.h"
#include "core/run/trash.h"
#include "core/run/undo.h"
#include "core/watch/folderwatcher.h"
#include "core/store/inifile.h"

#include <QCoreApplication>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <vector>

namespace {

// The whole message goes through printable(), so a line feed in a path it quotes cannot split it:
// one message stays one line on err.
void printError(std::FILE *err, const QString &text)
{
    const QByteArray line = "varno: " + printable(textToBytes(text)) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), err);
}

// The batch mode's side of a run: every conflict answered the same way, as the options say, and one
// line per item and per purged file.
class BatchFrontEnd final : public MoveRunFrontEnd, public FileOperationOwner
{
public:
    // Keeps a reference to paths, not a copy, so the list must outlive this object. The index
    // given to itemAt() and itemFinished() is a position in that list.
    BatchFrontEnd(const QList<QByteArray> &paths, const QList<Rules> &rules, ConflictAnswer answer, std::FILE *out,
                  std::FILE *err)
        : m_paths(paths)
        , m_matcher(rules)
        , m_answer(answer)
        , m_out(out)
        , m_err(err)
    {}

    // Replace falls back to Skip for a conflict that does not allow replacing; the other answers
    // go through as they are.
    ConflictAnswer resolveConflict(const Conflict &conflict) override
    {
        return m_answer == ConflictAnswer::Replace && !conflict.canReplace ? ConflictAnswer::Skip : m_answer;
    }

    // A watch ends after the item at hand when it is told to stop.
    const volatile std::sig_atomic_t *stop = nullptr;
    // With stop left null, as runBatch leaves it, this never asks for a stop. The watch points it
    // at the flag its signal handler sets, hence the volatile sig_atomic_t.
    bool stopRequested() override { return stop && *stop; }

    std::optional<MoveItem> itemAt(int index) override
    {
        // The first rule whose mask matches the path decides, as in the window.
        return m_matcher.itemFor(m_paths[index]);
    }

    void purgeEntry(const Rules &rule, const PurgeEntry &entry) override
    {
        // Indexed by the outcome's value, so the order here must follow PurgeEntry's enumerators.
        static const char *const outcomes[] = {"trashed", "not-trashed", "would-trash"};
        printLine(outcomes[entry.outcome], ruleFields(&rule), entry.path);
        if (entry.outcome == PurgeEntry::NotTrashed)
            printError(m_err, entry.error);
    }

    void itemFinished(int index, const MoveItem &, const ItemResult &result) override
    {
        // Indexed by the outcome's value: the order must follow ItemResult's enumerators, and two
        // of them share the word "failed". A new enumerator needs its word at the same place.
        static const char *const outcomes[] = {"moved",          "no-rule",       "skipped",    "failed",
                                               "failed",         "would-move",    "would-keep-both",
                                               "would-replace",  "would-skip",    "would-fail"};
        const QByteArray &path = m_paths[index];
        const char *outcome = outcomes[result.outcome];
        QByteArray extra;
        if (result.outcome == ItemResult::Moved)
            extra = "-> " + printable(result.target);
        else if (result.outcome == ItemResult::Skipped || result.outcome == ItemResult::WouldSkip)
            extra = printable(textToBytes(result.error));
        // A path that names nothing is told apart from one that failed (looked at only then).
        struct stat st;
        const bool failedOrNoRule = result.outcome == ItemResult::NoRule || result.outcome == ItemResult::Failed ||
                                    result.outcome == ItemResult::WouldFail;
        // lstat() does not follow links, so a dangling link still counts as there. Only ENOENT
        // makes a path "missing"; one that cannot be looked at for another reason keeps its
        // outcome. The two counters are kept apart because runBatch takes each from a different
        // total.
        if (failedOrNoRule && ::lstat(path.constData(), &st) != 0 && errno == ENOENT) {
            outcome = "missing";
            ++(result.outcome == ItemResult::NoRule ? missingWithoutRule : missingFailed);
        }
        printLine(outcome, fieldsOf(result), path, extra);
        // A skipped item's reason goes both on its line and to err; a would-skip one has it on its
        // line only.
        if (!result.error.isEmpty() && result.outcome != ItemResult::WouldSkip && result.outcome != ItemResult::WouldFail)
            printError(m_err, result.error);
    }

    int missingWithoutRule = 0;
    int missingFailed = 0;

private:
    // A rule's number, mask and folder as a line shows them, each after a tab ("-" for none).
    static QByteArray ruleFields(const Rules *rule)
    {
        // Three dashes keep the number of columns the same for a line without a rule, so the path
        // is always the fifth field.
        if (!rule)
            return QByteArrayLiteral("\t-\t-\t-");
        return '\t' + printable(textToBytes(rule->Number)) + '\t' + printable(textToBytes(rule->Mask)) + '\t' +
               printable(textToBytes(rule->MoveTo));
    }
    // The same for an item's rule, made once for each rule.
    const QByteArray &fieldsOf(const ItemResult &result)
    {
        static const QByteArray none = ruleFields(nullptr);
        if (!result.rule || result.ruleIndex < 0)
            return none;
        // Grown on demand: rule index 4 on an empty cache makes five entries, of which 0 to 3 stay
        // unset until their rules turn up.
        if (size_t(result.ruleIndex) >= m_fields.size())
            m_fields.resize(size_t(result.ruleIndex) + 1);
        std::optional<QByteArray> &fields = m_fields[size_t(result.ruleIndex)];
        if (!fields)
            fields = ruleFields(&*result.rule);
        // The reference lasts only until the next call, since a resize may move the entries. The
        // cache also relies on an index meaning the same rule for as long as this object lives;
        // the watch makes a new front end for each batch, as its rules may change in between.
        return *fields;
    }

    // The unlocked stdio calls skip taking the stream's lock each time, so no other thread may use
    // m_out while a run prints.
    void put(QByteArrayView bytes) { fwrite_unlocked(bytes.data(), 1, size_t(bytes.size()), m_out); }

    void printLine(const char *outcome, const QByteArray &fields, const QByteArray &path, const QByteArray &extra = {})
    {
        // The fields bring their own leading tab, so none is written between them and the outcome.
        // Because printable() turns a tab inside a value into an escape, a real tab on the line
        // always separates columns.
        fputs_unlocked(outcome, m_out);
        put(fields);
        fputc_unlocked('\t', m_out);
        put(printable(path));
        if (!extra.isEmpty()) {
            fputc_unlocked('\t', m_out);
            put(extra); // already printable
        }
        fputc_unlocked('\n', m_out);
    }

    const QList<QByteArray> &m_paths;
    RuleMatcher m_matcher;
    ConflictAnswer m_answer;
    std::FILE *m_out;
    std::FILE *m_err;
    std::vector<std::optional<QByteArray>> m_fields; // ruleFields by rule index
};

// `varno --undo`: a line per record, no questions (a name taken is skipped, or kept both as asked).
class UndoLines final : public UndoFrontEnd, public FileOperationOwner
{
public:
    UndoLines(ConflictAnswer answer, std::FILE *out, std::FILE *err)
        : m_answer(answer)
        , m_out(out)
        , m_err(err)
    {}

    ConflictAnswer resolveConflict(const Conflict &) override
    {
        // Replace is turned into Skip here, so no conflict in an undo is answered by overwriting
        // what has taken the name.
        return m_answer == ConflictAnswer::KeepBoth ? ConflictAnswer::KeepBoth : ConflictAnswer::Skip;
    }

    void recordFinished(const JournalRecord &record, const UndoResult &result) override
    {
        // Indexed by the outcome's value, so the order must follow UndoResult's enumerators.
        static const char *const outcomes[] = {"restored", "not-restored", "would-restore"};
        QByteArray line = outcomes[result.outcome];
        line += '\t' + printable(record.now);
        if (!result.restoredTo.isEmpty())
            line += "\t-> " + printable(result.restoredTo);
        line += '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), m_out);
        // A dry run's reason is not sent to err; for the other outcomes an error is printed after
        // the record's line.
        if (!result.error.isEmpty() && result.outcome != UndoResult::WouldRestore)
            printError(m_err, result.error);
    }

private:
    ConflictAnswer m_answer;
    std::FILE *m_out;
    std::FILE *m_err;
};

} // namespace

// Makes bytes fit for one line of a terminal or a tab-separated list. Plain ASCII without a
// backslash comes back unchanged; the rest is decoded, escaped where needed and encoded as UTF-8
// again. Backslashes are doubled, so an escape cannot be confused with a name that holds the same
// characters: a real tab gives \t, a backslash followed by a t gives \\t.
QByteArray printable(const QByteArray &bytes)
{
    static const char hex[] = "0123456789abcdef";
    // Most paths are plain ASCII: nothing to escape.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != '\\'; }))
        return bytes;
    QByteArray out;
    out.reserve(bytes.size() + 8);
    const QString text = bytesToText(bytes);
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t u = text[i].unicode();
        // A surrogate pair is joined first and its low half stepped over. Otherwise U+1F480, held
        // as D83D DC80, would have its second half taken by the next branch for the stray byte
        // 0x80.
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            u = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        } else if (u >= 0xDC80 && u <= 0xDCFF) { // a byte that is not UTF-8
            // bytesToText() keeps such a byte as 0xDC00 plus its value, so 0xDCFF gives 0xFF and
            // prints as \xff.
            const int b = int(u - 0xDC00);
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 15];
            continue;
        }
        if (u == '\\') {
            out += "\\\\";
        } else if (u == '\n') {
            out += "\\n";
        } else if (u == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7F) {
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else if (QChar::category(u) == QChar::Other_Control) { // C1 controls steer terminals too
            out += "\\u" + QByteArray::number(uint(u), 16).rightJustified(4, '0');
        } else if (u < 0x80) {
            out += char(u);
        } else if (u < 0x800) {
            // UTF-8 written by hand, six bits to each continuation byte: U+00E9 becomes 0xC3 (0xC0
            // | 3) and 0xA9 (0x80 | 0x29).
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        } else {
            out += char(0xF0 | (u >> 18));
            out += char(0x80 | ((u >> 12) & 0x3F));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
    return out;
}

// Returns 0 only when the summary says all was moved and the journal, if there is one, has no
// error; otherwise 1. The rules are read before the journal is made, so rules that cannot be read
// end the call without reaching the last run's journal.
int runBatch(const BatchOptions &options, const QList<QByteArray> &paths, std::FILE *out, std::FILE *err)
{
    QList<Rules> rules;
    try {
        readRulesFile(rulesFilePath(), [&](const Rules &rule) { rules.append(rule); });
    } catch (const VarnoError &e) {
        printError(err, e.message());
        return 1;
    }

    // A batch run is a move run: the window's Undo Last Move Run and `varno --undo` put it back.
    std::optional<RunJournal> journal;
    // A dry run has no journal: MoveRun gets a null pointer, and the undo check below counts as
    // passed.
    if (!options.dryRun)
        journal.emplace(journalPath());
    BatchFrontEnd frontEnd(paths, rules, options.onConflict, out, err);
    MoveRunOptions runOptions;
    runOptions.dryRun = options.dryRun;
    runOptions.stopOnError = false; // an invalid mask or rule number fails its path; the others go on
    MoveRun run(rules, &frontEnd, &frontEnd, journal ? &*journal : nullptr, runOptions);
    const RunSummary summary = run.run(int(paths.size()));
    // Flushed before the summary goes to err, so that the item lines come first when both streams
    // end in the same place.
    std::fflush(out);
    // Only the copy used for the text is changed. With five paths without a rule, two of them
    // missing, it tells three without a rule and two missing; the exit status still comes from the
    // untouched summary.
    RunSummary told = summary;
    told.noRule -= frontEnd.missingWithoutRule;
    told.failed -= frontEnd.missingFailed;
    const QByteArray said = textToBytes(summaryText(told, frontEnd.missingWithoutRule + frontEnd.missingFailed));
    std::fprintf(err, "varno: %s%s\n", said.constData(), options.dryRun ? " (a dry run: nothing was touched)" : "");
    // finish() comes before notices() and error() are read, so the journal's state at its end is
    // what gets reported and decides the exit status.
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

// Appends to *paths the entries of a file, or of standard input for "-", cut at the separator;
// empty entries are dropped. On failure it returns false with *error set, and paths read before
// the failure stay in the list.
bool readPathList(const QByteArray &path, char separator, QList<QByteArray> *paths, QString *error)
{
    QFile file;
    // The comma expression sets the name and then opens, so both ways of opening fit one
    // conditional; its value is that of open().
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
        if (got < 0) {
            *error = QCoreApplication::translate("CommandLine", "cannot read \"%1\": %2").arg(QFile::decodeName(path), file.errorString());
            return false;
        }
        if (got == 0)
            break;
        pending.append(buffer, got);
        // With a line feed as separator, "a\n\nb" gives "a", skips the empty entry and stops with
        // start at 3. The "b" stays in pending, as the next read may bring the rest of it.
        qsizetype start = 0;
        for (qsizetype end; (end = pending.indexOf(separator, start)) >= 0; start = end + 1) {
            if (end > start)
                paths->append(pending.mid(start, end - start));
        }
        pending.remove(0, start);
    }
    // The last entry needs no separator after it.
    if (!pending.isEmpty())
        paths->append(pending);
    return true;
}

namespace {

// Shared between askToStop() and runWatch(), at file level because a signal handler is passed no
// context. Nothing sets the flag back to 0, so these serve one watch per process.
volatile std::sig_atomic_t stopWatching = 0;
int wakeUp[2] = {-1, -1};

void askToStop(int)
{
    // The flag is set before the byte is written, so whoever the pipe wakes finds it set. Only a
    // store and write() are done here, both allowed in a signal handler. The pipe does not block:
    // if it is full the write fails, which does no harm, since the bytes already in it wake the
    // loop.
    stopWatching = 1;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeUp[1], &byte, 1);
}

// What tells one state of the rules file from another without reading it.
struct RulesFileState
{
    bool exists = false;
    struct stat st = {};
    bool operator==(const RulesFileState &o) const
    {
        // Two missing files are equal whatever st holds. The inode catches a file replaced by
        // another of the same size and time, and the nanoseconds catch a second write within one
        // second.
        return exists == o.exists && (!exists || (st.st_ino == o.st.st_ino && st.st_size == o.st.st_size &&
                                                   st.st_mtim.tv_sec == o.st.st_mtim.tv_sec &&
                                                   st.st_mtim.tv_nsec == o.st.st_mtim.tv_nsec));
    }
};

RulesFileState rulesFileState()
{
    RulesFileState state;
    // stat() follows links, so a change to the file behind a linked rules file is seen.
    state.exists = ::stat(QFile::encodeName(rulesFilePath()).constData(), &state.st) == 0;
    return state;
}

// The rules, read again whenever their file changed since the last look; the loop check with them.
class WatchedRules
{
public:
    WatchedRules(const QList<QByteArray> &folders, std::FILE *err)
        : m_folders(folders)
        , m_err(err)
    {}

    // False, with the message printed, when the rules cannot be read or would move files in circles.
    bool refresh(FolderWatcher *watcher)
    {
        // Taken before the file is read: a change made during the reading leaves an older state
        // here, and the next call reads again.
        const RulesFileState now = rulesFileState();
        // An unchanged file gives the last verdict again without repeating its message. m_read
        // forces the first reading, since the initial state would equal that of a missing file.
        if (m_read && now == m_state)
            return m_usable;
        m_read = true;
        m_state = now;
        // Cleared and marked unusable first, so leaving early by the loop check or an exception
        // cannot keep an old verdict. rules() is therefore meant to be used only after refresh()
        // has returned true.
        m_rules.clear();
        m_usable = false;
        try {
            readRulesFile(rulesFilePath(), [&](const Rules &rule) { m_rules.append(rule); });
            const QString loop = watchLoopProblem(m_folders, m_rules);
            if (!loop.isEmpty()) {
                printError(m_err, loop);
                return false;
            }
            // Reached only with rules that passed the loop check; a refresh that fails leaves the
            // watcher's ignored paths as they were.
            if (watcher)
                watcher->setIgnoredPaths(ruleFolderEntries(m_folders, m_rules));
        } catch (const VarnoError &e) {
            printError(m_err, e.message());
            return false;
        }
        m_usable = true;
        return true;
    }
    const QList<Rules> &rules() const { return m_rules; }

private:
    QList<QByteArray> m_folders;
    std::FILE *m_err;
    QList<Rules> m_rules;
    RulesFileState m_state;
    bool m_read = false;
    bool m_usable = false;
};

} // namespace

// Runs until a signal or the loss of the last folder. Returns 0 after a signal, 2 when there is no
// folder to watch or the rules are unusable at the start, and 1 when the setup fails otherwise or
// no watched folder is left.
int runWatch(const WatchOptions &options, std::FILE *out, std::FILE *err)
{
    WatchSettings settings;
    try {
        settings = readWatchSettings(IniFile(settingsFilePath()));
    } catch (const VarnoError &e) {
        printError(err, e.message());
        return 1;
    }
    // Folders named in the options replace those of the settings file, they are not added to them.
    // A settle time in the options wins too, and then a bad one in the file is not worth a
    // message.
    if (!options.folders.isEmpty())
        settings.folders = options.folders;
    if (options.settle)
        settings.settleTime = *options.settle;
    else if (!settings.settleProblem.isEmpty())
        printError(err, settings.settleProblem);
    // Either place can turn this on; the options cannot turn it off.
    settings.existing = settings.existing || options.existing;
    if (settings.folders.isEmpty()) {
        printError(err, QCoreApplication::translate("CommandLine", "no folders to watch: name them, or list them in the [Watch] section of %1")
                            .arg(settingsFilePath()));
        return 2;
    }

    FolderWatcher watcher;
    watcher.setSettleTime(settings.settleTime);
    WatchedRules rules(settings.folders, err);
    // Done before the watcher starts, so the paths it must ignore are set before the first item is
    // seen.
    if (!rules.refresh(&watcher))
        return 2;

    // SIGTERM and SIGINT end the watch after the item at hand; the pipe wakes the event loop when idle.
    if (::pipe2(wakeUp, O_CLOEXEC | O_NONBLOCK) != 0) {
        printError(err, QString::fromLocal8Bit(std::strerror(errno)));
        return 1;
    }
    // The handlers go in only once the pipe exists, so askToStop() has a real descriptor to write
    // to. Without SA_RESTART in the flags, a signal may end a blocking system call with EINTR.
    struct sigaction action = {};
    action.sa_handler = askToStop;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    QSocketNotifier woken(wakeUp[0], QSocketNotifier::Read);
    QObject::connect(&woken, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });

    // The folders the rules purge stay read between batches: a batch into a big folder does not read it
    // again.
    FolderListings purgedFolders;
    const auto keepPurgedFolders = [&] {
        // Every rule's index goes in, as any of them may match in a later batch.
        std::set<qsizetype> all;
        for (qsizetype i = 0; i < rules.rules().size(); ++i)
            all.insert(i);
        purgedFolders.keep(foldersPurgesRead(rules.rules(), all));
    };
    keepPurgedFolders();
    std::optional<QSocketNotifier> purgedFolderChanges;
    // A negative descriptor offers nothing to wait on, so no notifier is made for it.
    if (purgedFolders.eventFd() >= 0) {
        purgedFolderChanges.emplace(purgedFolders.eventFd(), QSocketNotifier::Read);
        QObject::connect(&*purgedFolderChanges, &QSocketNotifier::activated, [&] { purgedFolders.follow(); });
    }

    int status = 0;
    // Every settled batch is one move run, with a journal of its own: Undo puts back the last one.
    QObject::connect(&watcher, &FolderWatcher::settled, [&](const QList<QByteArray> &paths) {
        // The rules are looked at again before each batch, so an edit takes effect without a
        // restart. The flag is tested first: a batch that settles after the signal is not begun.
        if (stopWatching || !rules.refresh(&watcher))
            return; // left where they are; a later change is taken again once the rules are sound
        keepPurgedFolders(); // the rules may have changed
        RunJournal journal(journalPath());
        BatchFrontEnd frontEnd(paths, rules.rules(), options.onConflict, out, err);
        // Lets a signal end the batch between items instead of after the whole list.
        frontEnd.stop = &stopWatching;
        MoveRunOptions runOptions;
        // Shares the listings kept across batches, which is why purgedFolders is declared outside
        // this handler.
        runOptions.listings = &purgedFolders;
        MoveRun run(rules.rules(), &frontEnd, &frontEnd, &journal, runOptions);
        // The summary is not used: failures are told item by item and do not change the watch's
        // exit status.
        run.run(int(paths.size()));
        journal.finish();
        for (const QString &notice : journal.notices())
            printError(err, notice);
        if (!journal.error().isEmpty())
            printError(err, QCoreApplication::translate("CommandLine", "the run could not be written down for undo: %1").arg(journal.error()));
        // Output to a file or pipe is buffered in full, so without this a batch's lines could stay
        // unseen while the watch idles.
        std::fflush(out);
        if (stopWatching)
            QCoreApplication::quit();
    });
    // Never silent: an item the watch leaves where it is, said once, when it settles.
    QObject::connect(&watcher, &FolderWatcher::leftAlone, [&](const QByteArray &path, bool byUndo) {
        printError(err, byUndo ? QCoreApplication::translate("CommandLine", "left \"%1\" where it is: an undo put it back")
                                     .arg(bytesToText(path))
                               : QCoreApplication::translate("CommandLine", "left \"%1\" where it is: it came back as it left")
                                     .arg(bytesToText(path)));
        std::fflush(err);
    });
    QObject::connect(&watcher, &FolderWatcher::folderLost, [&](const QByteArray &folder) {
        printError(err, QCoreApplication::translate("CommandLine", "\"%1\" is no longer there to watch").arg(bytesToText(folder)));
        // Losing one folder of several is only reported; the watch goes on with the rest.
        if (watcher.folders().isEmpty()) {
            status = 1;
            QCoreApplication::quit();
        }
    });
    try {
        // Started after the handlers above are connected, since a Qt signal sent before its
        // connection is made is lost.
        watcher.start(settings.folders, settings.existing);
    } catch (const VarnoError &e) {
        printError(err, e.message());
        return 1;
    }
    // Ready: what arrives from now on is seen.
    QStringList watched;
    // Asks the watcher, not the settings, so the message names the folders it holds once started.
    for (const QByteArray &folder : watcher.folders())
        watched.append(QLatin1Char('"') + bytesToText(folder) + QLatin1Char('"'));
    // The settle time counts milliseconds: 2500 is shown as 2.5 seconds.
    printError(err, QCoreApplication::translate("CommandLine", "watching %1; an item is taken once it has stood "
                                                               "still for %2 seconds")
                        .arg(watched.join(QLatin1String(", ")),
                             QString::number(double(settings.settleTime.count()) / 1000)));
    std::fflush(err);
    // quit() has no effect before exec() runs, so a signal that came during the setup is caught by
    // the flag. One that falls between this test and the loop leaves its byte in the pipe, which
    // wakes the loop at once.
    if (!stopWatching)
        QCoreApplication::exec();
    watcher.stop();
    ::close(wakeUp[0]);
    ::close(wakeUp[1]);
    std::fflush(out);
    return status;
}

// Undoes the run of the last journal, or with dryRun only tells what would be put back. Returns 1
// when there is no journal or not everything was restored, otherwise 0.
int runUndo(const BatchOptions &options, std::FILE *out, std::FILE *err)
{
    UndoLines lines(options.onConflict, out, err);
    UndoOptions undoOptions;
    undoOptions.dryRun = options.dryRun;
    const UndoSummary summary = undoLastRun(lastRunJournal(), &lines, &lines, undoOptions);
    std::fflush(out);
    // Tested before the rest of the summary, so a missing journal gives its own message and not an
    // empty success.
    if (!summary.hadJournal) {
        printError(err, QCoreApplication::translate("CommandLine", "there is no run to undo"));
        return 1;
    }
    for (const QString &notice : summary.notices)
        printError(err, notice);
    for (const QString &warning : summary.warnings)
        printError(err, warning);
    if (!summary.damage.isEmpty())
        printError(err, summary.damage);
    return summary.allRestored() ? 0 : 1;
}
