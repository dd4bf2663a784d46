#include "gui/main/commandlinerows.h"

#include "core/errors.h"
#include "core/rules/rulelist.h"
#include "core/rules/rulematcher.h"

#include <utility>

CommandLineRows::CommandLineRows(QList<QByteArray> paths)
    : m_result(std::async(std::launch::async, &CommandLineRows::make, std::move(paths)))
{}

CommandLineRows::~CommandLineRows()
{
    if (m_result.valid())
        m_result.wait();
}

CommandLineRows::Result CommandLineRows::take()
{
    return m_result.get();
}

CommandLineRows::Result CommandLineRows::make(QList<QByteArray> paths)
{
    Result result;
    result.rows = FileListModel::rowsFor(paths);
    result.paths = std::move(paths);
    try {
        // A missing rules file gives no rules, as the window's own reading leaves it with none.
        OrderedRules loaded;
        loaded.load(rulesFilePath());
        result.rules = loaded.rules();
        int done = 0;
        bool problemsChanged = false;
        FileListModel::assignRules(result.rows, RuleMatcher(result.rules), done, problemsChanged);
        result.matched = true;
    } catch (const VarnoError &) {
        // An unreadable rules file or a broken mask: the window's own reading and refresh report it.
        result.rows = FileListModel::rowsFor(result.paths);
    } catch (const std::exception &) {
        result.rows = FileListModel::rowsFor(result.paths);
    }
    return result;
}
