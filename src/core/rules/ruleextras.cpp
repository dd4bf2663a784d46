#include "core/rules/ruleextras.h"

#include <algorithm>
#include <array>

namespace {

struct KnownOption
{
    const char *key;
    char op;
};

// The fixed order the options are written in.
constexpr std::array<KnownOption, 9> knownOptions{{
    {"size", '>'},
    {"size", '<'},
    {"age", '>'},
    {"age", '<'},
    {"type", '='},
    {"not", '='},
    {"name", '='},
    {"action", '='},
    {"identical", '='},
}};

bool isWordChar(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

bool isOperator(QChar c)
{
    return c == u'=' || c == u'<' || c == u'>';
}

// Where the option's operator stands in the field, or -1 when it has none.
qsizetype operatorAt(QStringView field)
{
    qsizetype at = 0;
    while (at < field.size() && isWordChar(field[at]))
        ++at;
    return at > 0 && at < field.size() && isOperator(field[at]) ? at : -1;
}

// Where an option goes in a list kept in the fixed order; one Varno does not know goes last.
int rankForOrder(const RuleOption &option)
{
    const int rank = ruleOptionRank(option.key, option.op);
    return rank < 0 ? int(knownOptions.size()) : rank;
}

} // namespace

int ruleOptionRank(QStringView key, QChar op)
{
    for (size_t i = 0; i < knownOptions.size(); ++i) {
        if (op == QLatin1Char(knownOptions[i].op) && key == QLatin1String(knownOptions[i].key))
            return int(i);
    }
    return -1;
}

bool looksLikeRuleOption(QStringView field)
{
    return operatorAt(field) >= 0;
}

RuleExtras RuleExtras::fromFields(const QList<QStringView> &fields)
{
    RuleExtras extras;
    for (QStringView field : fields) {
        const qsizetype at = operatorAt(field);
        if (at < 0)
            continue;
        extras.m_options.append({field.first(at).toString(), field[at], field.sliced(at + 1).toString()});
    }
    // Stable, so that a key given twice keeps the order it was written in (and stays invalid).
    std::stable_sort(extras.m_options.begin(), extras.m_options.end(),
                     [](const RuleOption &a, const RuleOption &b) { return rankForOrder(a) < rankForOrder(b); });
    return extras;
}

QString RuleExtras::value(QStringView key, QChar op) const
{
    for (const RuleOption &option : m_options) {
        if (option.op == op && option.key == key)
            return option.value;
    }
    return {};
}

void RuleExtras::set(const QString &key, QChar op, const QString &value)
{
    m_options.removeIf([&](const RuleOption &option) { return option.op == op && option.key == key; });
    if (value.isEmpty())
        return;
    const RuleOption option{key, op, value};
    const int rank = rankForOrder(option);
    const auto at = std::find_if(m_options.begin(), m_options.end(),
                                 [&](const RuleOption &other) { return rankForOrder(other) > rank; });
    m_options.insert(at, option);
}

QString RuleExtras::fieldsText() const
{
    QString text;
    for (const RuleOption &option : m_options)
        text += option.text() + u';';
    return text;
}
