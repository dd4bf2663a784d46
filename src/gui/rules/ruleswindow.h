#pragma once
// The rules window: shows the editing copy of the rules (ListRules) and edits it with the rule dialog,
// the tool buttons, the Delete key and by dragging. Opened modally by the main window, which loads the
// list from the rules file and saves it back when the window closes with OK; the window itself never
// touches the file.

#include <QDialog>

#include <memory>

class RuleListModel;
class TfAddRule;
class QTreeView;
namespace Ui {
class TfRules;
}

class TfRules final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfRules)

public:
    // `rules`: the editing copy, which outlives the window. The window takes the style of its parent's
    // window and is centred over it when shown.
    explicit TfRules(RuleListModel *rules, QWidget *parent = nullptr);
    ~TfRules() override;

    // The dialog that Add and Edit open (made after this window).
    void setRuleDialog(TfAddRule *dialog) { m_ruleDialog = dialog; }

    QTreeView *listRules() const;
    RuleListModel *rules() const { return m_rules; }

    // The commands; Edit, Remove and the moves do nothing while no rule is selected.
    void addRule();
    void editRule();
    void removeRule();
    void moveRuleUp();
    void moveRuleDown();
    void saveAndClose();
    void cancel();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Delete removes the selected rule, Enter edits it.
    bool listKeyDown(int key);
    int selectedRow() const;
    void updateCommands();
    void selectRow(int row);
    // The row with the focus is selected when none is (a list reached by the keyboard).
    void selectFocusedRow();

    std::unique_ptr<Ui::TfRules> m_ui;
    RuleListModel *m_rules;
    TfAddRule *m_ruleDialog = nullptr;
};

extern TfRules *fRules;
