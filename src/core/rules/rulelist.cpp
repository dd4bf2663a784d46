/*
 * Keeps rules in match order and edits them by index: the list is filled from a rules file,
 * changed one rule at a time and written back whole. The editing methods check or clamp their
 * indexes before QList sees them. They leave the Number texts alone, so a caller that wants these
 * to follow the positions calls renumber() before save().
 */
#include "core/rules/rulelist.h"

#include <QFileInfo>

#include <algorithm>

bool OrderedRules::load(const QString &path, QStringList *ignored)
{
    if (!QFileInfo(path).isFile())
        return false;
    m_rules.clear();
    readRulesFile(path, [this](const Rules &rule) { m_rules.append(rule); }, ignored);
    return true;
}

void OrderedRules::save(const QString &path) const
{
    writeRulesFile(path, m_rules);
}

void OrderedRules::renumber()
{
    for (qsizetype i = 0; i < m_rules.size(); ++i)
        m_rules[i].Number = QString::number(i + 1);
}

void OrderedRules::insert(qsizetype position, const Rules &rule)
{
    m_rules.insert(std::clamp<qsizetype>(position, 0, m_rules.size()), rule);
}

void OrderedRules::remove(qsizetype index)
{
    if (index >= 0 && index < m_rules.size())
        m_rules.removeAt(index);
}

qsizetype OrderedRules::apply(const RuleEdit &edit)
{
    if (edit.index < 0) {
        Rules added = edit.rule;
        added.Number.clear();
        const qsizetype at = edit.before >= 0 && edit.before < m_rules.size() ? edit.before : m_rules.size();
        m_rules.insert(at, added);
        return at;
    }
    if (edit.index >= m_rules.size())
        return -1;
    Rules &rule = m_rules[edit.index];
    rule.Mask = edit.rule.Mask;
    rule.MoveTo = edit.rule.MoveTo;
    rule.DeleteDest = edit.rule.DeleteDest;
    rule.Extras = edit.rule.Extras;
    return edit.index;
}

qsizetype OrderedRules::move(qsizetype from, qsizetype before)
{
    if (from < 0 || from >= m_rules.size())
        return -1;
    before = std::clamp<qsizetype>(before, 0, m_rules.size());
    // Counted with the original still in place: past it, one place less once it is taken out.
    const qsizetype to = before > from ? before - 1 : before;
    // QList::move() takes the final index. With four rules, moving 0 before 3 gives `to` 2, and
    // moving 0 before 4 gives 3, the last place.
    m_rules.move(from, to);
    return to;
}
