#include "gui/main/commandlinerows.h"

#include "core/errors.h"
#include "core/rules/rulelist.h"
#include "core/rules/rulematcher.h"

#include <algorithm>
#include <functional>
#include <span>
#include <utility>

namespace {
// Below this many files a second thread costs more than it saves.
constexpr size_t splitAbove = 20000;
// A cancel is seen between stretches of this many rows.
constexpr size_t stretch = 4096;
} // namespace

CommandLineRows::CommandLineRows(QList<QByteArray> paths)
    : m_result(std::async(std::launch::async, &CommandLineRows::make, std::move(paths), std::cref(m_cancelled)))
{}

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
        // Many files are matched in two halves at once: the window's thread is busy making the windows
        // meanwhile, and every machine it runs on has a second core. Each half has a matcher of its own.
        const std::span<FileListModel::Row> rows(result.rows);
        const size_t half = rows.size() >= splitAbove ? rows.size() / 2 : rows.size();
        const auto match = [&rules = std::as_const(result.rules), &cancelled](std::span<FileListModel::Row> part) {
            const RuleMatcher matcher(rules);
            int done = 0;
            bool problemsChanged = false;
            for (size_t at = 0; at < part.size() && !cancelled.load(std::memory_order_relaxed); at += stretch)
                FileListModel::assignRules(part.subspan(at, std::min(stretch, part.size() - at)), matcher, done,
                                           problemsChanged);
        };
        // Its future waits for it on every way out, a broken mask's included.
        std::future<void> second;
        if (half < rows.size())
            second = std::async(std::launch::async, match, rows.subspan(half));
        match(rows.first(half));
        if (second.valid())
            second.get(); // raises what the second half raised
        result.matched = true;
    } catch (const VarnoError &) {
        // An unreadable rules file or a broken mask: the window's own reading and refresh report it.
        FileListModel::clearRules(result.rows);
    } catch (const std::exception &) {
        FileListModel::clearRules(result.rows);
    }
    return result;
}
