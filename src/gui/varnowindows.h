#pragma once
// The program's three lasting windows, made in their order: the main window first (its creation
// handler runs while the other two do not exist yet), then the rules window and the rule dialog, and
// hands each the windows it opens. Sets and clears the global pointers fMain, fRules and fAddRule.
// The program's start makes the two dialogs later, after the main window's first paint (or when a
// command opens one first): that paint does not need them.

#include <memory>

class TfAddRule;
class TfMain;
class TfRules;

class VarnoWindows final
{
public:
    enum class Dialogs { AtOnce, Later };

    explicit VarnoWindows(Dialogs dialogs = Dialogs::AtOnce);
    ~VarnoWindows();
    VarnoWindows(const VarnoWindows &) = delete;
    VarnoWindows &operator=(const VarnoWindows &) = delete;

    TfMain *main() const { return m_main.get(); }
    // Makes the rules window and the rule dialog, once.
    void makeDialogs();

private:
    std::unique_ptr<TfMain> m_main;
    std::unique_ptr<TfRules> m_rules;
    std::unique_ptr<TfAddRule> m_addRule;
};
