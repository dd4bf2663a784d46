#pragma once
// What a rule may hold beyond its four fields: conditions, a new name, an action and what to do with an
// identical file. Each is a field after the fourth, "KEY OP VALUE;" (size>10M, age>2w, type=image/*,
// not=*/tmp/*, name={year}-{name}.{ext}, action=copy, identical=skip), written only when set and in a
// fixed order, so that a rule without them is written as a plain rule always was. A field without an
// operator is no option at all (ignored and not written back); one with an operator and a key Varno
// does not know is kept as it stands and makes the rule invalid.

#include <QChar>
#include <QList>
#include <QString>
#include <QStringView>

struct RuleOption
{
    QString key;   // "size", "age", "type", "not", "name", "action", "identical", or one Varno does not know
    QChar op;      // '=', '<' or '>'
    QString value; // never holds ';'

    QString text() const { return key + op + value; }
    bool operator==(const RuleOption &) const = default;
};

class RuleExtras final
{
public:
    // The options in the fields after the fourth of a rules-file line (already cut at ';'), put in the
    // fixed order; fields that are no option are dropped.
    static RuleExtras fromFields(const QList<QStringView> &fields);

    bool isEmpty() const { return m_options.isEmpty(); }
    const QList<RuleOption> &options() const { return m_options; }

    // The value of the option `key` + `op`; empty when it is not set.
    QString value(QStringView key, QChar op) const;
    // Sets the option, in its place in the fixed order; an empty value removes it.
    void set(const QString &key, QChar op, const QString &value);

    // The fields as the rules file writes them, each with its ';' ("size>10M;action=copy;"); empty
    // for none.
    QString fieldsText() const;

    bool operator==(const RuleExtras &) const = default;

private:
    QList<RuleOption> m_options; // in the fixed order, those Varno does not know last as read
};

// The options Varno knows, in the order they are written: size>, size<, age>, age<, type=, not=,
// name=, action=, identical=. -1 for one it does not know.
int ruleOptionRank(QStringView key, QChar op);

// True when the field has the shape of an option: a word of ASCII letters, digits or '_', then '=',
// '<' or '>'.
bool looksLikeRuleOption(QStringView field);
