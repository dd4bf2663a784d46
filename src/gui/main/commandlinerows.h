#pragma once
// The rows for the files named on the command line, made and matched against the rules file on worker
// threads from before the application object is made: with 100,000 files that work would otherwise come
// after the windows and hold the window back. The main window takes them when it is first shown and
// keeps their rules only when its own reading of the rules file gives the same rules.

#include "core/rules/rules.h"
#include "gui/main/filelistmodel.h"

#include <QByteArray>
#include <QList>

#include <atomic>
#include <future>
#include <vector>

class CommandLineRows final
{
    Q_DISABLE_COPY_MOVE(CommandLineRows)

public:
    struct Result
    {
        std::vector<FileListModel::Row> rows; // in the order given
        QList<Rules> rules;                   // those the rows were matched with
        bool matched = false;                 // false: the rows are pending, without rules
    };

    // Starts the work at once.
    explicit CommandLineRows(QList<QByteArray> paths);
    // Waits for the work when it was not taken.
    ~CommandLineRows();

    // Stops the matching at its next stretch of rows (the files went to a window already open):
    // what is left is not needed, and the program's end would wait for it.
    void cancel() { m_cancelled.store(true, std::memory_order_relaxed); }

    // Waits for the work and hands over what it made; once.
    Result take();
    // Waits for the work without taking it (a test changes the rules file after it was read).
    void wait() const { m_result.wait(); }

private:
    static Result make(QList<QByteArray> paths, const std::atomic<bool> &cancelled);

    std::atomic<bool> m_cancelled{false};
    std::future<Result> m_result;
};
