#pragma once
// The rule dialog: the one place where the fields of a rule are typed in. One instance lives for the
// whole run and keeps what an opening leaves in its controls. OK hands the rule it made to the opener
// (madeRule()), which puts it into the rule list; the dialog touches no list and no file. What a rule
// holds beyond its four fields (conditions, a new name, an action, what to do with an identical file) is
// in a section under the folder that opens with "Options", closed for a new rule so that the dialog
// stays as small as a plain rule needs; options this version does not know are kept in a box of their
// own, shown only when the edited rule holds some.

#include "core/rules/rulelist.h"

#include <QDialog>

#include <memory>

namespace Ui {
class TfAddRule;
}

class TfAddRule final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfAddRule)

public:
    explicit TfAddRule(QWidget *parent = nullptr);
    ~TfAddRule() override;

    // -1: add mode; otherwise the position in the rule list of the rule being edited.
    int EditIndex = -1;

    // What the openers set before showing the dialog.
    // Edit mode for the rule at `index` of the rule list, with its fields.
    void openForEdit(int index, const Rules &rule);
    // The file the rule is made for, then the mask (whose change works out the feedback for that file).
    // `rules`: the list the new rule is to join. When one of them takes the file before the new rule
    // could, the feedback says so and a check box offers to put the new rule before that one.
    void openForFile(const QString &path, const QString &mask, const QList<Rules> &rules = {});

    // What the last OK made: a new rule (index -1) or the edited rule's new fields. The opener reads it
    // once exec() returned Accepted.
    const RuleEdit &madeRule() const { return m_made; }

    // The live "Match" / "NO Match" / "Invalid mask" for the file, as the fields change; for a rule with
    // conditions how many hold beside it, and where a rule that resolves its folder or name per file
    // would put it.
    void updateMatchFeedback();
    // Opens or closes the options' section.
    void showOptions(bool shown);
    // OK: checks the fields, keeps the rule for the opener, resets for the next one and closes.
    void acceptRule();
    // Every way of cancelling (the button, Esc, the close box) comes here: back to add mode.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The OK and Cancel icons come with the first show: the theme has none by their names, and reading
    // Qt's own pictures for them would hold up every start of the program, which makes this dialog.
    void giveButtonsTheirIcons();
    bool showDeleteDestOnF12(int key);
    // What the feedback says of the mask for the file, as its label shows it.
    enum class MatchFeedback { None, Match, NoMatch, InvalidMask, InvalidRule };
    void setMatch(MatchFeedback feedback, const QString &text, const QColor &colour);
    void clearMatch();
    void setSourcePath(const QString &path);
    void browseForFolder();
    // The options' fields from a rule's, and back: what the fields hold, with what they do not show kept.
    void setOptionFields(const RuleExtras &extras);
    RuleExtras optionsFromFields() const;
    // The field that holds the fault of a rule with a problem (the options' section opened for it).
    QWidget *fieldWithProblem(const Rules &rule);
    bool trashesItems() const;
    // The rule of the list that takes the file first, named on the outcome's line while the new rule
    // matches the file and is not put before it. Returns whether it is.
    bool showTakenFirst(bool match);
    void forgetTakenFirst();

    std::unique_ptr<Ui::TfAddRule> m_ui;
    RuleEdit m_made;
    QString m_sourcePath; // the file the rule is made for (empty: none), which the feedback tests
    MatchFeedback m_match = MatchFeedback::None;
    qsizetype m_takenBy = -1; // the index of the rule of the list that takes the file first, or -1
    QString m_takenByNumber;  // its number, as the file list shows it
    QString m_takenByMask;
    bool m_showsTakenFirst = false; // the outcome's line says so
    bool m_explicitMove = false;    // the edited rule says action=move, which the action box shows as Move
    int m_closedHeight = 0;         // the dialog's height with the options' section closed
};

extern TfAddRule *fAddRule;
