#pragma once
// The main window: the file list in which files are collected, their assigned rules, and the
// commands. Holds RuleList, the copy of the rules that matching and moving read, and the editing copy
// that the rules window shows and the rule commands of the file list change.

#include "core/run/moverun.h"
#include "core/rules/rules.h"
#include "gui/settings/windowtranslucency.h"

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class FolderListings;

class CompiledMask;
struct RunSummary;
class FileListModel;
class HistoryWindow;
enum class RunFrontEnd;
class MainWindowSession;
class RuleListModel;
class RunJournal;
class StatusBar;
class TfAddRule;
class TfRules;
class WindowWatch;
class QLabel;
class QMenu;
class QPushButton;
class QTableView;
class QToolButton;
namespace Ui {
class TfMain;
}

// True while a move run executes; the move and rules commands do nothing then.
extern bool MoveInProgress;

class CommandLineRows;
class TfMain final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfMain)

public:
    explicit TfMain(QWidget *parent = nullptr);
    ~TfMain() override;

    // The files named on the command line, added when the window is first shown. Their rows are made
    // and matched from here on, on a worker thread (see CommandLineRows); the program's start hands over
    // that work begun before the windows were made.
    void setCommandLineFiles(QList<QByteArray> files);
    void setCommandLineRows(std::unique_ptr<CommandLineRows> rows);
    // The rows' file icons come right after the list's first paint, which then does not wait for the
    // icon theme's first use. For the program's start; without it they are looked up as rows paint.
    void holdFileIconsUntilPainted();
    // The rules window and the rule dialog, made after this window, which its commands open.
    void setRuleWindows(TfRules *rulesWindow, TfAddRule *ruleDialog);
    // Or how to make them, when they are made later: a command that opens one first has it made.
    void setRuleWindowsMaker(std::function<void()> make) { m_makeRuleWindows = std::move(make); }

    void AddFile(const QByteArray &path);
    // RuleList and the editing copy from the rules file (a missing file changes neither).
    // `ignored` gets what of the file no rule takes up.
    void LoadRules(QStringList *ignored = nullptr);
    // The editing copy into the rules file.
    void SaveRules();
    void RefreshAssignments();
    bool RuleMatches(const CompiledMask &mask, const QByteArray &fileName) const;

    const QList<Rules> &ruleList() const { return RuleList; }
    // The editing copy of the rules, which the rules window shows.
    RuleListModel *editedRules() const { return m_editedRules; }
    FileListModel *fileList() const { return m_files; }
    QTableView *listFiles() const;
    QString statusText() const;
    void setStatusText(const QString &text);
    QString sessionFilePath() const { return m_sessionFile; }

    // Translucency: the opacity shows only while alpha blending is on (255 is opaque).
    WindowTranslucency *translucency() { return &m_translucency; }
    const WindowTranslucency *translucency() const { return &m_translucency; }
    // Always on top of the windows of every application, or normal.
    void setStayOnTop(bool onTop);
    void ApplySettings();

    // Commands.
    void addDroppedFiles(const QList<QByteArray> &paths);
    // The rules window, modally; OK saves its list. Both ways the rules are loaded and matched again.
    void openRules();
    void moveFiles();
    // A move run over these rows only, in this order (the new files of a watched folder, so the history
    // keeps it as the watch's run); nothing while a run is under way.
    std::optional<RunSummary> moveRows(const QList<int> &rows);
    // Puts back what the newest run not yet undone moved and trashed, newest first; its rows become
    // pending again.
    void undoLastRun();
    // The same for the kept run with that id, also when later runs came after it (an empty id: the newest
    // run not yet undone). Every undo of the window goes through here: the questions, the report.
    void undoRun(const QString &runId);
    // The History window, made at its first opening and raised when it is open already.
    void openHistory();
    HistoryWindow *historyWindow() const { return m_history; }
    // The id of the window's last move run (the menu's or an automatic one), empty when it wrote
    // nothing (it moved nothing, or its journal could not be made).
    QString lastRunId() const { return m_lastRunId; }
    void openSettings();
    void openDonatePage();
    void openAbout();
    // Files, or a folder, picked in the desktop's chooser: added as a drop adds them.
    void addFiles();
    void addFolder();
    // Every selected row leaves the list, or every row; the files themselves stay where they are.
    void removeSelectedRows();
    void clearList();
    // Failed rows become pending again and are matched anew, for the next run.
    void retryFailed();
    // The list's current row in words, as the status bar shows it beside the status ("a.pdf: failed,
    // Permission denied"); empty without a current row.
    QString rowDetails() const;
    // What the last run did, in the status bar's second field ("3 moved, 1 failed"); empty before one.
    QString runSummary() const;

    // Enables Edit Rule in the file list's menu for a single row that has a rule.
    void updateFileMenu();
    // The rule dialog for the one selected row's rule, or pre-filled for the one selected file (empty
    // when several or none are selected); OK saves, loads and matches at once.
    void editRuleOfFile();
    void addRuleForFile();

    // The hint for the list at a point of its viewport, as the pointer handler works it out.
    void updateListHint(const QPoint &viewportPos);

    // The watched folders, while the window is open.
    WindowWatch *watch() const { return m_watch; }

Q_SIGNALS:
    // A move run or an undo is over (MoveInProgress is false again).
    void moveRunEnded();
    // The file list's first paint is on the screen (told once, from the event loop after it).
    void listFirstPainted();

protected:
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The purged folders of the pending rows' rules kept read (FolderListings), the others let go.
    void keepPurgedFolders();

    void setUpToolBar();
    // What the window does when it is made, and when it is first shown.
    void prepare();
    void startUp();
    bool removeRowOnDelete(int key);
    void updateHintAtPointer();
    void updateTextColour();
    void applyRuleChange();
    void updateUndoCommand();
    void updateRowDetails();
    // The rule windows, made now if they were left for later; false when there are none.
    bool ruleWindowsReady();
    // The menus' commands enabled for what the list holds, and none that changes it during a run.
    void updateCommands();
    // A run or an undo starts (busy) or ends: the move and the commands that change the list off, or on
    // again, the end told and a close asked for meanwhile done.
    void setBusy(bool busy);
    // The journal's notices and its failure to be written, in boxes once the run is over.
    void tellJournalOutcome(const RunJournal &journal);
    void addChosenPaths(const QStringList &paths);
    QString chooserFolder() const;
    // The row that has the focus is selected when none is, so that the commands have a file.
    void selectFocusedRow();
    void openFileMenuAtCurrentRow();
    // The move run over the given rows, or over all rows there are when null.
    RunSummary runMove(const QList<int> *rows, RunFrontEnd ranBy);

    std::unique_ptr<Ui::TfMain> m_ui;
    FileListModel *m_files = nullptr;
    QList<Rules> RuleList;
    RuleListModel *m_editedRules = nullptr;
    TfRules *m_rulesWindow = nullptr;
    TfAddRule *m_ruleDialog = nullptr;
    std::function<void()> m_makeRuleWindows;
    std::unique_ptr<CommandLineRows> m_commandLineRows;
    QString m_sessionFile;
    bool m_shown = false;
    bool m_iconsWaitForPaint = false;
    bool m_listPainted = false;
    std::unique_ptr<MainWindowSession> m_session; // the window's geometry and columns in the session file
    WindowTranslucency m_translucency{this};
    bool m_closeAfterRun = false;             // closing was asked for while a run was under way
    WindowWatch *m_watch = nullptr;
    HistoryWindow *m_history = nullptr; // a child of the window, once opened
    QString m_lastRunId;
    // The folders the pending rows' purges read, kept read between runs.
    std::unique_ptr<FolderListings> m_purgedFolders;

    QToolButton *ToolButtonSettings = nullptr;
    QToolButton *ButtonRules = nullptr;
    QToolButton *ButtonMove = nullptr;
    QToolButton *ButtonQuit = nullptr;
    QPushButton *SpeedButtonDonate = nullptr;
    StatusBar *m_statusBar = nullptr;
    QString m_chooserFolder;          // where the file choosers open
    QString m_listHint;               // the list's hint where the pointer was last (the Rule column's)
    QMenu *PopupMenuFiles = nullptr;
};

extern TfMain *fMain;
