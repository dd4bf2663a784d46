#include "cli/watchmode.h"

#include "cli/batchfrontend.h"
#include "cli/printing.h"
#include "cli/servicenotify.h"
#include "core/errors.h"
#include "core/posixio.h"
#include "core/run/folderlistings.h"
#include "core/run/history.h"
#include "core/run/journal.h"
#include "core/run/moverun.h"
#include "core/rules/rules.h"
#include "core/store/inifile.h"
#include "core/textbytes.h"
#include "core/watch/folderwatcher.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t stopWatching = 0;
int wakeUp[2] = {-1, -1};

void askToStop(int)
{
    stopWatching = 1;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeUp[1], &byte, 1);
}

struct RulesFileState
{
    bool exists = false;
    struct stat st = {};
    bool operator==(const RulesFileState &o) const
    {
        return exists == o.exists && (!exists || (st.st_ino == o.st.st_ino && st.st_size == o.st.st_size &&
                                                   st.st_mtim.tv_sec == o.st.st_mtim.tv_sec &&
                                                   st.st_mtim.tv_nsec == o.st.st_mtim.tv_nsec));
    }
};

RulesFileState rulesFileState()
{
    RulesFileState state;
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
    // *reread tells whether the file was read again.
    bool refresh(FolderWatcher *watcher, bool *reread = nullptr)
    {
        const RulesFileState now = rulesFileState();
        if (m_read && now == m_state)
            return m_usable;
        if (reread)
            *reread = true;
        m_read = true;
        m_state = now;
        m_rules.clear();
        m_usable = false;
        try {
            readRulesFile(rulesFilePath(), [&](const Rules &rule) { m_rules.append(rule); });
            const QString loop = watchLoopProblem(m_folders, m_rules);
            if (!loop.isEmpty()) {
                printError(m_err, loop);
                return false;
            }
            if (watcher) {
                watcher->setIgnoredPaths(ruleFolderEntries(m_folders, m_rules));
                watcher->setRules(m_rules); // what waits to be old enough for a rule
            }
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

int runWatch(const WatchOptions &options, std::FILE *out, std::FILE *err)
{
    WatchSettings settings;
    try {
        settings = readWatchSettings(IniFile(settingsFilePath()));
    } catch (const VarnoError &e) {
        printError(err, e.message());
        return 1;
    }
    if (!options.folders.isEmpty())
        settings.folders = options.folders;
    if (options.settle)
        settings.settleTime = *options.settle;
    else if (!settings.settleProblem.isEmpty())
        printError(err, settings.settleProblem);
    settings.existing = settings.existing || options.existing;
    if (settings.folders.isEmpty()) {
        printError(err, QCoreApplication::translate("CommandLine", "no folders to watch: name them, or list them in the [Watch] section of %1")
                            .arg(settingsFilePath()));
        return 2;
    }

    FolderWatcher watcher;
    watcher.setSettleTime(settings.settleTime);
    WatchedRules rules(settings.folders, err);
    if (!rules.refresh(&watcher))
        return 2;

    // SIGTERM and SIGINT end the watch after the item at hand; the pipe wakes the event loop when idle.
    if (::pipe2(wakeUp, O_CLOEXEC | O_NONBLOCK) != 0) {
        printError(err, systemErrorText(errno));
        return 1;
    }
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
        std::set<qsizetype> all;
        for (qsizetype i = 0; i < rules.rules().size(); ++i)
            all.insert(i);
        purgedFolders.keep(foldersPurgesRead(rules.rules(), all));
    };
    keepPurgedFolders();
    std::optional<QSocketNotifier> purgedFolderChanges;
    if (purgedFolders.eventFd() >= 0) {
        purgedFolderChanges.emplace(purgedFolders.eventFd(), QSocketNotifier::Read);
        QObject::connect(&*purgedFolderChanges, &QSocketNotifier::activated, [&] { purgedFolders.follow(); });
    }

    int status = 0;
    // Every settled batch is one move run, with a journal of its own: Undo puts back the last one.
    QObject::connect(&watcher, &FolderWatcher::settled, [&](const QList<QByteArray> &paths) {
        bool reread = false;
        if (stopWatching || !rules.refresh(&watcher, &reread))
            return; // left where they are; a later change is taken again once the rules are sound
        if (reread && watcher.keepsForAge()) {
            // The watcher looked at them with the rules before: some may have to wait for their age now.
            watcher.lookAgain(paths);
            return;
        }
        keepPurgedFolders(); // the rules may have changed
        RunJournal journal(RunFrontEnd::Watch);
        BatchFrontEnd frontEnd(paths, rules.rules(), options.onConflict, out, err);
        frontEnd.stop = &stopWatching;
        MoveRunOptions runOptions;
        runOptions.listings = &purgedFolders;
        MoveRun run(rules.rules(), &frontEnd, &frontEnd, &journal, runOptions);
        run.run(int(paths.size()));
        journal.finish();
        for (const QString &notice : journal.notices())
            printError(err, notice);
        if (!journal.error().isEmpty())
            printError(err, QCoreApplication::translate("CommandLine", "the run could not be written down for undo: %1").arg(journal.error()));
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
        if (watcher.folders().isEmpty()) {
            status = 1;
            QCoreApplication::quit();
        }
    });
    try {
        watcher.start(settings.folders, settings.existing);
    } catch (const VarnoError &e) {
        printError(err, e.message());
        return 1;
    }
    // Ready: what arrives from now on is seen. Whoever waits for that reads it here, or, as a Type=notify
    // service, hears READY=1 at the same moment.
    QStringList watched;
    for (const QByteArray &folder : watcher.folders())
        watched.append(QLatin1Char('"') + bytesToText(folder) + QLatin1Char('"'));
    const QString list = watched.join(QLatin1String(", "));
    const QString seconds = settleTimeText(settings.settleTime);
    printError(err, watched.size() == 1
                        ? QCoreApplication::translate("CommandLine", "watching 1 folder: %1; an item is taken once it "
                                                                     "has stood still for %2 seconds")
                              .arg(list, seconds)
                        : QCoreApplication::translate("CommandLine", "watching %1 folders: %2; an item is taken once "
                                                                     "it has stood still for %3 seconds")
                              .arg(QString::number(watched.size()), list, seconds));
    std::fflush(err);
    if (const QString problem = notifyServiceManager("READY=1"); !problem.isEmpty()) {
        printError(err, QCoreApplication::translate("CommandLine", "cannot tell systemd that the watch is ready: %1")
                            .arg(problem));
        std::fflush(err);
    }
    if (!stopWatching)
        QCoreApplication::exec();
    watcher.stop();
    ::close(wakeUp[0]);
    ::close(wakeUp[1]);
    std::fflush(out);
    return status;
}
