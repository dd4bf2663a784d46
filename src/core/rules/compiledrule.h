#pragma once
// A rule made ready to be tested against many files: its mask parsed, its options checked and turned
// into conditions, templates and an action. A rule with a problem (an invalid mask, an option Varno does
// not know, a bad number or unit, a bad placeholder) is remembered with its reason, in words that name
// the offending text; the rules window shows it, the rule dialog refuses it, and a run fails every item
// that reaches the rule with it.

#include "core/rules/filefacts.h"
#include "core/rules/mask.h"
#include "core/rules/nametemplate.h"
#include "core/rules/rules.h"

#include <QString>

#include <optional>

class CompiledRule final
{
public:
    enum class Action { Move, Copy, Trash };
    // What happens when the folder already holds a file of the item's name with the same bytes.
    enum class Identical { Conflict, Skip, Trash };

    CompiledRule() = default;
    explicit CompiledRule(const Rules &rule);

    // Empty when the rule is valid; else why not (the mask's fault first).
    const QString &problem() const { return m_problem; }
    bool isValid() const { return m_problem.isEmpty(); }

    const CompiledMask &mask() const { return m_mask; }
    Action action() const { return m_action; }
    Identical identical() const { return m_identical; }
    // True when it has conditions beside the mask.
    bool hasConditions() const;
    // True when a file's facts are needed to test or resolve it (conditions, placeholders).
    bool needsFacts() const { return hasConditions() || m_folder.hasPlaceholders() || m_name.hasPlaceholders(); }
    // True when the folder has placeholders, so each file may have another.
    bool folderVaries() const { return m_folder.hasPlaceholders(); }
    // True when the rule gives the item a new name.
    bool renames() const { return m_hasName; }
    // The age> condition in seconds, if any (the watcher waits for it).
    std::optional<qint64> minimumAge() const { return m_ageAbove; }

    // Whether the conditions beside the mask hold for the file at `now` (seconds since the epoch). The
    // mask is not tested here. When they fail only because the file is younger than an age> condition
    // asks, `dueAt` (if given) gets the moment it will be old enough (it is left alone otherwise).
    // For a valid rule only.
    bool conditionsHold(FileFacts &facts, qint64 now, std::optional<qint64> *dueAt = nullptr) const;
    // How many of the conditions hold, and how many there are (the rule dialog's feedback).
    std::pair<int, int> conditionsCount(FileFacts &facts, qint64 now) const;

    // The folder for the file: the rule's "Move to" with its placeholders filled in (as it stands when it
    // has none). Raises VarnoError when a placeholder would give a part "." or ".." or the file's date
    // cannot be read. For a valid rule only.
    QString folderFor(FileFacts &facts) const;
    // The name the rule gives the item; empty when it gives none. Raises VarnoError when the name
    // would be empty, "." or "..". For a valid rule only.
    QString nameFor(FileFacts &facts) const;

private:
    TemplateValues valuesFor(FileFacts &facts, bool date) const;

    CompiledMask m_mask;
    QString m_problem;
    std::optional<qint64> m_sizeAbove, m_sizeBelow, m_ageAbove, m_ageBelow;
    QString m_type;
    std::optional<CompiledMask> m_not;
    NameTemplate m_folder;
    QString m_fixedFolder; // the folder, when it has no placeholders
    NameTemplate m_name;
    bool m_hasName = false;
    Action m_action = Action::Move;
    Identical m_identical = Identical::Conflict;
};

// The rule's problem, as CompiledRule has it: empty when it is valid.
QString ruleProblem(const Rules &rule);

// A size as a rule writes it: bytes, or a number (a fraction too) with K, M or G (1024-based); none when
// it is not one.
std::optional<qint64> parseRuleSize(QStringView text);
// An age as a rule writes it, in seconds: a number with m, h, d or w (minutes, hours, days, weeks).
std::optional<qint64> parseRuleAge(QStringView text);
