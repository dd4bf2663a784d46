/*
 * Builds the main window at once and the two rule dialogs either right after it or later, then
 * wires them together and publishes all three through the global pointers. In the later mode both
 * the maker given to the main window and its first-paint signal lead to makeDialogs(), where
 * whichever comes second finds the rules window and does nothing.
 */
#include "gui/varnowindows.h"

#include "gui/rules/ruledialog.h"
#include "gui/main/mainwindow.h"
#include "gui/rules/ruleswindow.h"
#include "gui/widgets/errorreport.h"

VarnoWindows::VarnoWindows(Dialogs dialogs)
{
    m_main = std::make_unique<TfMain>();
    fMain = m_main.get();
    if (dialogs == Dialogs::AtOnce) {
        makeDialogs();
        return;
    }
    m_main->setRuleWindowsMaker([this] { makeDialogs(); });
    QObject::connect(m_main.get(), &TfMain::listFirstPainted, m_main.get(),
                     [this] { ErrorReport::guard([this] { makeDialogs(); }); });
}

void VarnoWindows::makeDialogs()
{
    if (m_rules)
        return;
    m_rules = std::make_unique<TfRules>(m_main->editedRules(), m_main.get());
    fRules = m_rules.get();
    m_addRule = std::make_unique<TfAddRule>(m_main.get());
    fAddRule = m_addRule.get();
    // Each window is handed the others it opens.
    m_rules->setRuleDialog(m_addRule.get());
    m_main->setRuleWindows(m_rules.get(), m_addRule.get());
}

VarnoWindows::~VarnoWindows()
{
    // The dialogs are children of the main window: they go first.
    if (fAddRule == m_addRule.get())
        fAddRule = nullptr;
    // Were the main window deleted first, Qt would delete its children and these pointers would
    // delete them again.
    m_addRule.reset();
    if (fRules == m_rules.get())
        fRules = nullptr;
    m_rules.reset();
    if (fMain == m_main.get())
        fMain = nullptr;
    m_main.reset();
}
