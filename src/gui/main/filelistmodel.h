#pragma once
// The rows of the main window's file list: the path as given, the assigned destination (resolved for
// the file), rule number and new name, or why it can have none, and the row's state. Built to hold
// 100,000 rows: plain structs of 88 bytes (what few rows have, a new name, a problem, a reason, lives apart;
// a folder and a rule number are shared by the rows of one rule), icons looked up only for the rows that
// are painted. Also the list's columns, whose number the session file may change: as in
// a report list, column 0 shows the path, column 1 the destination and column 2 the rule number; any
// further column stays empty.

#include "core/store/propstorage.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>

#include <memory>
#include <span>
#include <vector>

class FileIcons;
class RuleMatcher;

class FileListModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileListModel)

public:
    // The design's columns; ColumnCount is their number.
    enum ColumnIndex { ColumnOrigin, ColumnMoveTo, ColumnRule, ColumnCount };
    // Skipped: left where it is because its name was taken in the folder (Skip); Cancelled: its copy
    // was cancelled. Neither is an error.
    enum State { Pending = -1, Moved = 0, Failed = 1, Skipped = 2, Cancelled = 3 };

    struct Row
    {
        QByteArray path; // exactly as given; what matching and moving use
        QString moveTo;  // the folder resolved for this file
        QString ruleNumber;
        int state = Pending;
        mutable int iconType = -1; // looked up when the row is first painted

        // The name the rule gives the item; empty: its own.
        const QString &newName() const;
        // Why the rules can give it no folder (the run fails it so); empty: none.
        const QString &problem() const;
        // Why a failed or skipped row was not done, in words.
        const QString &reason() const;
        // How a done row was done when it was not moved ("copied"), in words.
        const QString &doneAs() const;

        // The path as text, for display (made when asked: only visible rows need it).
        QString caption() const;
        // Not done by the run that reached it (failed, skipped or cancelled): Retry Failed takes it.
        bool isRetryable() const { return state == Failed || state == Skipped || state == Cancelled; }

    private:
        friend class FileListModel;
        struct Details
        {
            QString newName, problem, reason, doneAs;
        };
        // Made for a row that has any of them, dropped again when it has none.
        Details &details();
        void dropEmptyDetails();
        std::unique_ptr<Details> m_details;
    };

    // One column, as the session file keeps it. The model shows the caption and aligns the header and
    // the cells; the rest is for the view, which keeps the live width and visibility.
    using Column = SessionColumn;

    explicit FileListModel(QObject *parent = nullptr);
    ~FileListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

    // Appends a pending row. Between beginBatch() and endBatch() rows are gathered and inserted at
    // once, so that a drop of many files costs one insertion; `expected` rows make room for them at once.
    void appendPath(const QByteArray &path);
    void beginBatch(qsizetype expected = 0);
    void endBatch();

    // Pending rows for these paths, made apart from any model (on any thread), for appendRows().
    static std::vector<Row> rowsFor(const QList<QByteArray> &paths);
    // Takes from such rows what rules gave them (rules that no longer hold): pending rows again.
    static void clearRules(std::span<Row> rows);
    // Appends such rows, as they are (assigned or not), as one insertion.
    void appendRows(std::vector<Row> rows);
    // Gives every row its rule's folder, number and new name by the matcher (the first rule that takes
    // the file wins), or the problem that gives it none. A broken mask raises VarnoError at the first
    // path that reaches it, as the run would, and the rows from there on keep what they had; `done`
    // says how many rows were assigned. `problemsChanged` is set when a row's problem changed.
    static void assignRules(std::span<Row> rows, const RuleMatcher &matcher, int &done, bool &problemsChanged);
    // The same for the model's rows, announced with rowsChanged() also when it raises.
    void assignRules(const RuleMatcher &matcher);

    const Row &row(int i) const { return m_rows[size_t(i)]; }
    // The rows inserted so far (a batch's rows count from its end).
    int size() const { return m_inserted; }

    // Rule assignment, written in place; announce the rows changed with rowsChanged().
    void assign(int i, const QString &moveTo, const QString &ruleNumber, const QString &newName = QString());
    // No assignment, for a reason the run will fail the row with (an invalid rule, a folder or name
    // this file cannot be given).
    void assignProblem(int i, const QString &problem);
    // A failed, skipped or cancelled row keeps its reason (its hint and what a screen reader tells of it);
    // other states drop it.
    void setState(int i, State state, const QString &reason = QString());
    // How a done row was done when it was not simply moved ("copied", "sent to the trash", the name it got
    // beside a file of its own name); setState clears it.
    void setDoneAs(int i, const QString &how);
    void rowsChanged(int first, int last);

    // While held (a run), the changes of setState() and setDoneAs() are gathered and told as one range by
    // tellHeldChanges(), when the view is about to look (events handled, a question shown): the view
    // and what follows the rows then see the same states without a notification, a repaint request and
    // a layout check for every row. Releasing tells what is left.
    void holdChanges();
    void tellHeldChanges();
    void releaseChanges();

    // The design's columns at first (DefaultSession::fileListColumns()).
    const QList<Column> &columns() const { return m_columns; }
    // A different number of columns removes all columns and inserts the new ones.
    void setColumns(const QList<Column> &columns);

    // The rows' text colour: blue, or a blue that reads on the list's background (readableColour()).
    QColor textColour() const { return m_textColour; }
    void setTextColour(const QColor &colour);

    // While held, a pending row's picture is an empty one of the same room, and the theme is not asked:
    // the window's first paint does not wait for the icon theme. Letting go announces the pictures.
    void holdFileIcons(bool held);

    // The state pictures (moved, failed, skipped, cancelled), 32 x 32.
    static QIcon stateIcon(int state);
    // The row's state in words, as the first cell's accessible description tells it.
    static QString stateText(const Row &row);

private:
    // Return whether the row's problem changed.
    static bool setAssignment(Row &r, const QString &moveTo, const QString &ruleNumber, const QString &newName);
    static bool setProblem(Row &r, const QString &problem);
    void tellStateChanged(int first, int last);
    void holdChange(int i);

    std::vector<Row> m_rows; // those of an open batch at the end, not inserted yet
    int m_inserted = 0;
    QList<Column> m_columns;
    QColor m_textColour = Qt::blue;
    int m_batchDepth = 0;
    bool m_problemsChanged = false; // since the last rowsChanged(): the first column's picture changed too
    bool m_holding = false;
    int m_heldFirst = -1; // the rows changed while held, not told yet; -1: none
    int m_heldLast = -1;
    std::unique_ptr<FileIcons> m_icons;
    bool m_iconsHeld = false;
    QIcon m_iconRoom; // what a held picture shows
};
