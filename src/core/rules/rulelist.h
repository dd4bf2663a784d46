#pragma once
// The ordered rule list as the user edits it: loaded from and saved to the rules file, renumbered,
// grown, shrunk and reordered (moves wrap around the ends, as the rules window's buttons do). Order is
// match priority. Nothing here renumbers by itself: numbers read from a file stay until renumber().

#include "core/rules/rules.h"

#include <QList>
#include <QString>

// What the rule dialog made: a new rule (index -1, with an empty number) or new fields for the rule at
// `index` (its number stays). A new rule goes last, or before the rule at `before` when that is one of
// the list's (the user asked for it to come before an earlier rule that would take its file first).
struct RuleEdit
{
    int index = -1;
    Rules rule;
    qsizetype before = -1;
};

class OrderedRules final
{
public:
    OrderedRules() = default;
    explicit OrderedRules(QList<Rules> rules)
        : m_rules(std::move(rules))
    {}

    const QList<Rules> &rules() const { return m_rules; }
    qsizetype size() const { return m_rules.size(); }
    bool isEmpty() const { return m_rules.isEmpty(); }
    const Rules &at(qsizetype index) const { return m_rules.at(index); }

    // Replaces the list with the rules file at path. Returns false, touching nothing, when no regular
    // file stands there. Raises VarnoError when the file cannot be read; the list then holds the rules
    // read before the failure. `ignored` gets what of the file no rule takes up (see readRulesFile).
    bool load(const QString &path, QStringList *ignored = nullptr);
    // Writes the list to path, whole or not at all; raises VarnoError.
    void save(const QString &path) const;

    // Every rule's number becomes its 1-based position.
    void renumber();

    // `position` is clamped to 0..size().
    void insert(qsizetype position, const Rules &rule);
    void append(const Rules &rule) { m_rules.append(rule); }
    // An index outside the list does nothing.
    void remove(qsizetype index);
    // Puts in the new rule (last, or at its `before`) or sets the fields of the edited one; an edit of
    // a rule the list does not hold does nothing. Returns the index of the rule written, or -1.
    qsizetype apply(const RuleEdit &edit);

    // Moves the rule at `from` so that it stands before the rule now at `before` (size(): last), as a
    // copy put in at `before` with the original taken out after. Returns where it ends up; -1 when
    // `from` is outside the list.
    qsizetype move(qsizetype from, qsizetype before);
    // One place up, the first rule going last; one place down, the last going first. Return the new
    // index, or -1 when `index` is outside the list.
    qsizetype moveUp(qsizetype index) { return move(index, beforeForUp(index)); }
    qsizetype moveDown(qsizetype index) { return move(index, beforeForDown(index)); }
    // The `before` of move() that moveUp() and moveDown() use.
    qsizetype beforeForUp(qsizetype index) const { return index == 0 ? size() : index - 1; }
    qsizetype beforeForDown(qsizetype index) const { return index + 1 < size() ? index + 2 : 0; }

    bool operator==(const OrderedRules &) const = default;

private:
    QList<Rules> m_rules;
};
