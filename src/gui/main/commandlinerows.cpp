#include "gui/main/commandlinerows.h"

#include "core/errors.h"
#include "core/rules/rulelist.h"
#include "core/rules/rulematcher.h"

#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <functional>
#include <span>
#include <utility>

namespace {
// Below this many files a second thread costs more than it saves.
constexpr size_t splitAbove = 20000;
// The threads take the rows in stretches of this many; a cancel is seen between them.
constexpr size_t stretch = 4096;
} // namespace

CommandLineRows::CommandLineRows(QList<QByteArray> paths)
{
    // Qt takes the first thread that asks for its thread data for its main thread, and the work reads
    // the rules file (a QFile) at once, from before the application object is made: the caller's thread
    // asks first, or the application would belong to the worker and the window would take no input.
    QThread::currentThread();
    m_result = std::async(std::launch::async, &CommandLineRows::make, std::move(paths), std::cref(m_cancelled));
}

CommandLineRows::~CommandLineRows()
{
    if (m_result.valid())
        m_result.wait();
}

CommandLineRows::Result CommandLineRows::take()
{
    Result result = m_result.get();
    // However far the matching got, a cancelled result is never taken for matched.
    if (m_cancelled.load(std::memory_order_relaxed))
        result.matched = false;
    return result;
}

CommandLineRows::Result CommandLineRows::make(QList<QByteArray> paths, const std::atomic<bool> &cancelled)
{
    Result result;
    result.rows = FileListModel::rowsFor(paths);
    paths = {}; // the rows hold the paths from here on

    try {
        // A missing rules file gives no rules, as the window's own reading leaves it with none.
        OrderedRules loaded;
        loaded.load(rulesFilePath());
        result.rules = loaded.rules();
        // Many files are matched by two threads at once: the window's thread is busy making the windows
        // meanwhile, and every machine it runs on has a second core. Each takes the next stretch of rows
        // as it is done with one (the files of one folder can cost more than another's), with a matcher
        // of its own; the first to fail stops the other.
        const std::span<FileListModel::Row> rows(result.rows);
        std::atomic<size_t> next{0};
        std::atomic<bool> failed{false};
        const auto match = [&rules = std::as_const(result.rules), &cancelled, &next, &failed, rows] {
            const RuleMatcher matcher(rules);
            int done = 0;
            bool problemsChanged = false;
            auto stop = qScopeGuard([&failed] { failed.store(true, std::memory_order_relaxed); });
            for (size_t at = 0; !cancelled.load(std::memory_order_relaxed) && !failed.load(std::memory_order_relaxed) &&
                                (at = next.fetch_add(stretch, std::memory_order_relaxed)) < rows.size();)
                FileListModel::assignRules(rows.subspan(at, std::min(stretch, rows.size() - at)), matcher, done,
                                           problemsChanged);
            stop.dismiss();
        };
        // Its future waits for it on every way out, a broken mask's included.
        std::future<void> second;
        if (rows.size() >= splitAbove)
            second = std::async(std::launch::async, match);
        match();
        if (second.valid())
            second.get(); // raises what the second thread raised
        result.matched = true;
    } catch (const VarnoError &) {
        // An unreadable rules file or a broken mask: the window's own reading and refresh report it.
        FileListModel::clearRules(result.rows);
    } catch (const std::exception &) {
        FileListModel::clearRules(result.rows);
    }
    return result;
}
