#include "gui/main/windowwatch.h"

#include "core/store/configdir.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/errorreport.h"
#include "core/errors.h"
#include "gui/main/filelistmodel.h"
#include "core/store/inifile.h"
#include "core/run/history.h"
#include "core/run/moverun.h"
#include "gui/main/mainwindow.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <optional>

WindowWatch::WindowWatch(TfMain *window)
    : QObject(window)
    , m_window(window)
{
    connect(&m_watcher, &FolderWatcher::settled, this,
            [this](const QList<QByteArray> &paths) { ErrorReport::guard([&] { takeSettled(paths); }); });
    connect(&m_watcher, &FolderWatcher::folderLost, this, [this](const QByteArray &folder) {
        warn(tr("\"%1\" is no longer there to watch.").arg(QFile::decodeName(folder)));
    });
    connect(window, &TfMain::moveRunEnded, this, &WindowWatch::scheduleRun);
    connect(&m_notifier, &DesktopNotifier::actionInvoked, this, [this](const QString &action) {
        if (action == QLatin1String("undo"))
            ErrorReport::guard([this] { undoAutomaticRun(); });
    });

    FileListModel *files = window->fileList();
    connect(files, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int last) { rowsRemoved(first, last); });
    connect(files, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { rowsInserted(first, last); });
    connect(files, &QAbstractItemModel::modelReset, this, [this] { m_waiting.clear(); });
}

WindowWatch::~WindowWatch() = default;

void WindowWatch::warn(const QString &text)
{
    Dialogs::message(m_window, QMessageBox::Warning, applicationTitle(), text, QMessageBox::Ok);
}

// --- the watch ----------------------------------------------------------------------------------------

void WindowWatch::applySettings()
{
    const WatchSettings settings = readWatchSettings(IniFile(settingsFilePath()));
    // The window has no place for a settings file's faults: they go to the log, once each.
    if (!settings.settleProblem.isEmpty() && settings.settleProblem != m_settings.settleProblem)
        qWarning("%s", qPrintable(settings.settleProblem));
    WatchSettings sameWatch = m_settings;
    sameWatch.moveAutomatically = settings.moveAutomatically;
    m_settings = settings;
    if (!settings.moveAutomatically)
        m_waiting.clear();
    // A list that stays is not started afresh: what is settling now would be taken as there at the start.
    if (sameWatch == settings && (m_watcher.isWatching() || settings.folders.isEmpty()))
        return;
    start();
}

void WindowWatch::start()
{
    m_watcher.stop();
    m_stoppedByLoop = false;
    if (m_settings.folders.isEmpty())
        return;
    if (const QString problem = loopProblem(); !problem.isEmpty()) {
        m_stoppedByLoop = true;
        warn(tr("The watched folders are not watched: %1").arg(problem));
        return;
    }
    m_watcher.setSettleTime(m_settings.settleTime);
    m_watcher.setIgnoredPaths(ruleFolderEntries(m_settings.folders, m_window->ruleList()));
    m_watcher.setRules(m_window->ruleList()); // what waits to be old enough for a rule
    try {
        m_watcher.start(m_settings.folders, m_settings.existing);
    } catch (const VarnoError &error) {
        warn(tr("The watched folders are not watched: %1").arg(error.message()));
    }
}

QString WindowWatch::loopProblem() const
{
    try {
        return watchLoopProblem(m_settings.folders, m_window->ruleList());
    } catch (const VarnoError &error) {
        return error.message(); // an invalid mask: no run could use these rules either
    }
}

void WindowWatch::rulesChanged()
{
    if (m_settings.folders.isEmpty())
        return;
    if (!m_watcher.isWatching()) {
        // A loop mended starts the watch; a folder that could not be watched waits for the settings.
        if (m_stoppedByLoop)
            start();
        return;
    }
    if (const QString problem = loopProblem(); !problem.isEmpty()) {
        m_watcher.stop();
        m_stoppedByLoop = true;
        warn(tr("Watching stopped: %1").arg(problem));
        return;
    }
    m_watcher.setIgnoredPaths(ruleFolderEntries(m_settings.folders, m_window->ruleList()));
    m_watcher.setRules(m_window->ruleList());
}

// --- the rows -----------------------------------------------------------------------------------------

void WindowWatch::takeSettled(const QList<QByteArray> &paths)
{
    FileListModel *files = m_window->fileList();
    // An item already waiting in the list (changed since it was listed) is not listed twice, nor moved
    // by itself again. What an undo puts back the watcher itself does not hand over again.
    QSet<QByteArray> listed;
    for (int i = 0; i < files->size(); ++i) {
        if (files->row(i).state == FileListModel::Pending)
            listed.insert(files->row(i).path);
    }
    QList<QByteArray> fresh;
    for (const QByteArray &path : paths) {
        if (!listed.contains(path)) {
            listed.insert(path);
            fresh.append(path);
        }
    }
    if (fresh.isEmpty())
        return;
    const int first = files->size();
    m_window->addDroppedFiles(fresh);
    if (!m_settings.moveAutomatically)
        return;
    QList<int> batch;
    for (int i = 0; i < fresh.size(); ++i)
        batch.append(first + i);
    m_waiting.append(batch);
    scheduleRun();
}

void WindowWatch::rowsRemoved(int first, int last)
{
    const int count = last - first + 1;
    for (QList<int> &batch : m_waiting) {
        QList<int> kept;
        for (const int row : std::as_const(batch)) {
            if (row < first)
                kept.append(row);
            else if (row > last)
                kept.append(row - count);
        }
        batch = kept;
    }
}

void WindowWatch::rowsInserted(int first, int last)
{
    const int count = last - first + 1;
    for (QList<int> &batch : m_waiting) {
        for (int &row : batch) {
            if (row >= first)
                row += count;
        }
    }
}

// --- the automatic runs -------------------------------------------------------------------------------

void WindowWatch::scheduleRun()
{
    if (m_runScheduled || m_waiting.isEmpty())
        return;
    m_runScheduled = true;
    // From the event loop, never inside the watcher's signal or a run's end.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_runScheduled = false;
            ErrorReport::guard([this] { runWaitingBatch(); });
        },
        Qt::QueuedConnection);
}

void WindowWatch::runWaitingBatch()
{
    // A run under way goes first: its end schedules this again.
    if (MoveInProgress || m_waiting.isEmpty() || !m_settings.moveAutomatically)
        return;
    const QList<int> batch = m_waiting.takeFirst();
    scheduleRun(); // the next batch, after this one
    // Rows without a rule wait for the move command, as do rows that are no longer pending.
    FileListModel *files = m_window->fileList();
    QList<int> rows;
    for (const int row : batch) {
        if (row < files->size() && files->row(row).state == FileListModel::Pending &&
            !files->row(row).ruleNumber.isEmpty())
            rows.append(row);
    }
    if (rows.isEmpty())
        return;

    const std::optional<RunSummary> summary = m_window->moveRows(rows);
    if (!summary)
        return;
    // A run that wrote nothing has no id: then there is nothing of it to undo.
    m_autoRunId = m_window->lastRunId();
    m_notifier.show(runNotification(*summary, !m_autoRunId.isEmpty()));
}

void WindowWatch::undoAutomaticRun()
{
    if (m_autoRunId.isEmpty())
        return;
    if (MoveInProgress) {
        warn(tr("Nothing was undone: a move run is under way. Try again once it is over."));
        return;
    }
    const std::optional<HistoryEntry> run = findRun(m_autoRunId);
    if (!run) {
        warn(tr("Nothing was undone: run %1 is no longer kept.").arg(m_autoRunId));
        return;
    }
    if (run->state() == HistoryEntry::Undone) {
        warn(tr("Nothing was undone: run %1 is undone already.").arg(m_autoRunId));
        return;
    }
    m_window->undoRun(m_autoRunId);
}
