#pragma once
// The main window's watched folders: what settles in them joins the file list as dropped files do, and
// with "Move automatically" it is moved at once, one move run per settled batch (after a run that is
// under way), and a desktop notification tells what the run did and offers to undo it.

#include "gui/main/notifications.h"
#include "core/watch/folderwatcher.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>


class TfMain;

class WindowWatch final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowWatch)

public:
    explicit WindowWatch(TfMain *window);
    ~WindowWatch() override;

    // Reads the [Watch] settings and watches their folders, started afresh when the folders or their
    // timing changed. A watch that cannot start or would loop is reported and stays off.
    void applySettings();
    // The rules changed: the loop check again (a loop stops the watch, with a message; a loop mended
    // starts it), and the rule folders the watcher must not take.
    void rulesChanged();

    bool isWatching() const { return m_watcher.isWatching(); }
    const WatchSettings &settings() const { return m_settings; }
    DesktopNotifier *notifier() { return &m_notifier; }

    // The notification's Undo: the undo of the automatic run it tells of, by its id, also after later
    // runs; while that run is not undone.
    void undoAutomaticRun();

private:
    void start();
    // The watched folders with the rules: empty when they may be watched, else why not.
    QString loopProblem() const;
    void warn(const QString &text);
    void takeSettled(const QList<QByteArray> &paths);
    void scheduleRun();
    void runWaitingBatch();
    // The batches' row numbers follow the rows as others come and go.
    void rowsRemoved(int first, int last);
    void rowsInserted(int first, int last);

    TfMain *m_window;
    FolderWatcher m_watcher;
    WatchSettings m_settings;
    bool m_stoppedByLoop = false;
    QList<QList<int>> m_waiting; // the rows of each settled batch not yet run
    bool m_runScheduled = false;
    DesktopNotifier m_notifier;
    QString m_autoRunId; // the run the notification tells of (empty: it did nothing to undo)
};
