#pragma once
// The first rule whose mask and conditions hold for a path decides. Each rule is made ready once
// (CompiledRule); an invalid one raises its reason (VarnoError) for every path that reaches it, as an
// invalid mask always has. A file's facts (size, time, type, date) are looked up only when a rule asks,
// once per path.

#include "core/rules/compiledrule.h"
#include "core/rules/filefacts.h"
#include "core/rules/rules.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <sys/stat.h>
#include <vector>

// One item of a run, as a file-list row holds it: the path exactly as given, the destination folder
// resolved for it, the number of the rule that matched (both empty when none did) and the name the
// rule gives it (empty: its own).
struct MoveItem
{
    MoveItem() = default;
    MoveItem(QByteArray path, QString moveTo, QString ruleNumber, QString newName = {})
        : path(std::move(path))
        , moveTo(std::move(moveTo))
        , ruleNumber(std::move(ruleNumber))
        , newName(std::move(newName))
    {}

    QByteArray path;
    QString moveTo;
    QString ruleNumber;
    QString newName;
    // How the matcher found the item (its lstat), when a rule had it looked at: a dry run's forecast
    // takes it instead of looking again.
    std::optional<struct stat> looked;
};

class RuleMatcher final
{
public:
    // `now`: the moment ages are measured from, seconds since the epoch (default: the current time).
    explicit RuleMatcher(const QList<Rules> &rules, std::optional<qint64> now = std::nullopt);

    qint64 now() const { return m_now; }
    void setNow(qint64 now) { m_now = now; }
    // True when some rule looks at more than the path.
    bool needsFacts() const { return m_needsFacts; }

    // The index of the first rule that takes the path, or -1. When none does now and some rule whose
    // mask matches waits only for the file to be older, `dueAt` (if given) gets the earliest such moment.
    qsizetype match(const QByteArray &path, std::optional<qint64> *dueAt = nullptr) const;
    qsizetype match(FileFacts &facts, std::optional<qint64> *dueAt = nullptr) const;
    // The path with the folder (resolved for it), number and new name of the rule that takes it, or
    // none. Raises VarnoError as match() does, and for a folder or name the file cannot be given.
    MoveItem itemFor(const QByteArray &path, std::optional<qint64> *dueAt = nullptr) const;
    MoveItem itemFor(FileFacts &facts, std::optional<qint64> *dueAt = nullptr) const;

    const QList<Rules> &rules() const { return m_rules; }
    const CompiledRule &compiled(qsizetype index) const { return m_compiled[size_t(index)]; }

private:
    QList<Rules> m_rules;
    std::vector<CompiledRule> m_compiled;
    // The ends the rules' masks ask for, side by side, so that trying a path against rule after rule
    // mostly reads one small record each; and the index of the first invalid rule (the size when none
    // is), where every path that gets that far fails.
    std::vector<MaskTail> m_tails;
    size_t m_firstInvalid = 0;
    qint64 m_now = 0;
    bool m_needsFacts = false;
};
