#pragma once
// The main window's side of a move run and of an undo: the status bar while they go on, the prompts
// over the window, and the rows' states as each item finishes. WindowRunScope holds what both share
// from their start to their end; WindowRun and WindowUndo are the front ends the engine reports to.

#include "core/run/moverun.h"
#include "core/run/undo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class FileListModel;
class RunPrompts;
class StatusBar;
class QWidget;

// The status bar while a run or an undo goes on: "Moving: " (or "Restoring: ") and the path, "...",
// and the outcome's word, for the item at hand. The window is only seen when it paints, so the text is
// put there when events are handled (a few times a second: paints, drops and the progress dialog's
// Cancel, rather than after each item, which would cost more than a move), before anything is shown
// or asked, and at the end: the same texts, without a label's text and layout for every item.
class RunStatus final
{
    Q_DISABLE_COPY_MOVE(RunStatus)

public:
    explicit RunStatus(StatusBar *bar);

    // The item at hand: `lead`, its path and "...".
    void begin(const QString &lead, const QByteArray &path) { m_pending = Pending{lead, path, QString(), true}; }
    // Its outcome's word, after the text.
    void end(const QString &word);
    // Another text at once (the purge's).
    void set(const QString &text);
    // Why the item failed, as the status text's hint.
    void setTip(const QString &tip) { m_tip = tip; }

    // What is pending, on the bar now.
    void show();
    // The end of the run: what is pending shown, and an item whose outcome never came (the run ended
    // before it) taken off the bar, so that the bar does not say it is still at it.
    void finish();
    // The end of a run that has a summary to tell: what it showed on the bar (its last item) is taken
    // off, so that the summary beside it is not followed by one item's part of it. A run that showed
    // nothing leaves the bar alone.
    void clear();
    // Shows and lets events be handled, if it is a while since the last time.
    void pump();
    // The rows the run changes: held from now on (their changes told whenever the bar is shown), and
    // let go, what is held told, when others or none (null) are followed.
    void followRows(FileListModel *rows);
    // Whether pump() lets events in now.
    bool pumpDue() const { return m_since.elapsed() >= pumpEveryMs; }

private:
    struct Pending
    {
        QString lead;
        QByteArray path;
        QString word;
        bool begun = true; // false: the word goes after the text the bar holds
    };
    StatusBar *m_bar;
    FileListModel *m_rows = nullptr;
    std::optional<Pending> m_pending;
    std::optional<QString> m_tip;
    bool m_open = false; // the bar shows an item without its outcome
    bool m_shown = false; // the run put a text on the bar
    QElapsedTimer m_since;
    static constexpr qint64 pumpEveryMs = 30;
};

// A run or an undo from the window, from its start to its end however it ends: the window busy, the
// status bar following the items, the questions and the progress dialog over the window; at the end
// the status bar as the run left it, the prompts gone and the window idle again.
class WindowRunScope final
{
    Q_DISABLE_COPY_MOVE(WindowRunScope)

public:
    // `setBusy`: the window's own part of both ends (its commands off, then on again and the end told).
    WindowRunScope(QWidget *window, StatusBar *statusBar, std::function<void(bool busy)> setBusy);
    ~WindowRunScope();

    RunStatus *status() { return &m_status; }
    // The owner of the file operations: the prompts, each after the status bar shows the item at hand.
    FileOperationOwner *owner();

private:
    class ShowingOwner;

    std::function<void(bool)> m_setBusy;
    std::unique_ptr<RunPrompts> m_prompts;
    RunStatus m_status;
    std::unique_ptr<ShowingOwner> m_owner;
};

// The window's side of a move run: the rows as they stand when the run reaches them, the status bar
// and the rows' states (each set as its row finishes, and told to the view whenever events are handled).
class WindowRun final : public MoveRunFrontEnd
{
    // The main window's texts, translated with the window's.
    Q_DECLARE_TR_FUNCTIONS(TfMain)

public:
    // `rows`: the rows the run's items are, in order; null: item i is row i. `stopRequested`: whether the
    // run is to end after the item at hand (the window is closing).
    WindowRun(FileListModel *files, const QList<int> *rows, RunStatus *status, std::function<bool()> stopRequested);
    ~WindowRun() override;

    std::optional<MoveItem> itemAt(int item) override;
    int readableAhead(int from, int most) override;
    bool stopRequested() override;
    void purgeStarted(const QByteArray &folder, const Rules &rule) override;
    void itemStarted(int item, const MoveItem &what) override;
    void itemFinished(int item, const MoveItem &what, const ItemResult &result) override;

    // The rows failed without the engine: those the rules could give no folder.
    int failedBeforeTheRun() const { return m_failedBeforeTheRun; }

    // Why an item was not moved, or how it was done when not simply moved, as its row tells it.
    static QString failureReason(const MoveItem &item, const ItemResult &result);

private:
    int rowOf(int item) const { return m_rows ? m_rows->at(item) : item; }

    FileListModel *m_files;
    const QList<int> *m_rows;
    RunStatus *m_status;
    std::function<bool()> m_stopRequested;
    const QString m_moving;
    const QString m_success;
    const QString m_noRule;
    const QString m_error;
    const QString m_skipped;
    const QString m_cancelled;
    int m_failedBeforeTheRun = 0;
};

// The window's side of an undo: "Restoring: ..." for each item, and the rows of what came back
// pending again.
class WindowUndo final : public UndoFrontEnd
{
    Q_DECLARE_TR_FUNCTIONS(TfMain)

public:
    WindowUndo(FileListModel *files, RunStatus *status);
    ~WindowUndo() override;

    void recordStarted(const JournalRecord &record) override;
    void recordFinished(const JournalRecord &record, const UndoResult &result) override;

private:
    FileListModel *m_files;
    RunStatus *m_status;
    const QString m_restoring;
    const QString m_restored;
    const QString m_error;
    QHash<QByteArray, QList<int>> m_movedRows; // by the path they hold, made absolute as the journal holds it
};
