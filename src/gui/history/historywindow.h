#pragma once
// The History window (Edit > History...): the kept runs newest first, the selected run's items below,
// a search that finds a file by its name or path across all runs, and Undo Run for the selected run.
// The window only reads the history; an undo is asked of the main window (undoRequested), which does
// it as it does every undo, with its questions and its report, and tells when it is over (refresh()).
// One instance, kept by the main window; its size is kept in the session file.

#include <QDialog>
#include <QString>

class HistoryModel;
class RunItemsModel;
class WhereFoundModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTreeView;
struct HistoryEntry;

class HistoryWindow final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryWindow)

public:
    // `sessionFile`: where its size is kept (none when empty).
    explicit HistoryWindow(const QString &sessionFile, QWidget *parent = nullptr);
    ~HistoryWindow() override;

    // The history read again; the selected run stays selected while it is kept, and a search that is
    // shown is made again.
    void refresh();
    // Finds the files of that name or path in all runs and lists them in the place of the runs; an
    // empty text shows the runs again.
    void search(const QString &text);
    // Selects the run (in the runs, or in what the search found when that is shown).
    void selectRun(const QString &id);
    QString selectedRun() const { return m_selectedRun; }
    // False while a run or an undo goes on: Undo Run is off then.
    void setUndoAllowed(bool allowed);
    // Asks for the undo of the selected run, when it can be undone.
    void undoSelectedRun();

    HistoryModel *runs() const { return m_runs; }
    RunItemsModel *items() const { return m_items; }
    WhereFoundModel *found() const { return m_found; }
    // Whether the search's findings are shown in the place of the runs.
    bool showsFound() const;

Q_SIGNALS:
    void undoRequested(const QString &runId);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showRuns();
    void runSelected(const QString &id);
    void showItems();
    void updateUndoButton();
    const HistoryEntry *selectedEntry() const;
    void restoreSize();
    void saveSize() const;

    QString m_sessionFile;
    HistoryModel *m_runs = nullptr;
    RunItemsModel *m_items = nullptr;
    WhereFoundModel *m_found = nullptr;
    QStackedWidget *m_lists = nullptr;
    QTreeView *m_runList = nullptr;
    QTreeView *m_foundList = nullptr;
    QTreeView *m_itemList = nullptr;
    QLineEdit *m_search = nullptr;
    QLabel *m_note = nullptr;
    QPushButton *m_undo = nullptr;
    QPushButton *m_refresh = nullptr;
    QPushButton *m_close = nullptr;
    QString m_selectedRun;
    QString m_listingNote; // what the last reading of the history had to say
    bool m_undoAllowed = true;
    bool m_sizeRestored = false;
};
