/*
 * Makes every rule ready once in the constructor, then tries a path against them in list order
 * until one takes it. itemFor() builds on match() and turns the winning index into folder, number
 * and name. Both work on one FileFacts per path, and m_rules, m_compiled and m_tails run in
 * parallel, so one index serves all three.
 */
#include "core/rules/rulematcher.h"

#include "core/errors.h"

#include <QDateTime>

#include <algorithm>

RuleMatcher::RuleMatcher(const QList<Rules> &rules, std::optional<qint64> now)
    : m_rules(rules)
    , m_now(now ? *now : QDateTime::currentSecsSinceEpoch())
{
    m_compiled.reserve(size_t(rules.size()));
    m_tails.reserve(size_t(rules.size()));
    for (const Rules &rule : rules) {
        m_compiled.emplace_back(rule);
        m_tails.push_back(m_compiled.back().mask().tail());
        m_needsFacts = m_needsFacts || m_compiled.back().needsFacts();
    }
    m_firstInvalid = size_t(std::find_if(m_compiled.begin(), m_compiled.end(),
                                         [](const CompiledRule &rule) { return !rule.isValid(); }) -
                            m_compiled.begin());
}

qsizetype RuleMatcher::match(const QByteArray &path, std::optional<qint64> *dueAt) const
{
    FileFacts facts(path);
    return match(facts, dueAt);
}

qsizetype RuleMatcher::match(FileFacts &facts, std::optional<qint64> *dueAt) const
{
    const QByteArray &path = facts.path();
    for (size_t r = 0; r < m_firstInvalid; ++r) {
        // A refusal by the tail settles the rule without touching the larger CompiledRule.
        if (m_tails[r].refuses(path))
            continue;
        const CompiledRule &rule = m_compiled[r];
        if (rule.mask().matches(path) && (!rule.hasConditions() || rule.conditionsHold(facts, m_now, dueAt)))
            return qsizetype(r);
    }
    if (m_firstInvalid == m_compiled.size())
        return -1;
    // As an invalid mask: whatever the path. The mask's own error is raised by matches().
    const CompiledRule &rule = m_compiled[m_firstInvalid];
    // Called only for the exception it raises, hence the dropped result. A valid mask with
    // something else wrong in the rule goes straight to the throw below.
    if (!rule.mask().isValid())
        rule.mask().matches(path);
    throw VarnoError(rule.problem());
}

MoveItem RuleMatcher::itemFor(const QByteArray &path, std::optional<qint64> *dueAt) const
{
    FileFacts facts(path);
    return itemFor(facts, dueAt);
}

MoveItem RuleMatcher::itemFor(FileFacts &facts, std::optional<qint64> *dueAt) const
{
    const qsizetype hit = match(facts, dueAt);
    if (hit < 0)
        return {facts.path(), {}, {}, {}};
    const CompiledRule &rule = m_compiled[size_t(hit)];
    MoveItem item(facts.path(), rule.folderFor(facts), m_rules[hit].Number, rule.nameFor(facts));
    if (const struct stat *st = facts.status())
        item.looked = *st;
    return item;
}
