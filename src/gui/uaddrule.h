#pragma once
// The rule dialog: the one place where the fields of a rule are typed in. One instance lives for the
// whole run and keeps what an opening leaves in its controls; on OK it writes into the rules window's
// list, never into the rules file.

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

    // -1: add mode; otherwise the position in the rules window's list of the rule being edited.
    int EditIndex = -1;

    // What the openers set before showing the dialog.
    // Edit mode for the rule at `index` of the rules window's list, with its fields.
    void openForEdit(int index, const QString &mask, const QString &moveTo, bool deleteDest);
    // The file the rule is made for, then the mask (whose change works out the feedback for that file).
    void openForFile(const QString &path, const QString &mask);

    // Event handlers.
    void FormCreate();
    void FormShow();
    bool FormKeyDown(int key);
    void EditMaskChange();
    void BitBtnOKClick();
    void BitBtnCancelClick();

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setMatch(const QString &text, const QColor &colour);
    void browseForFolder();

    std::unique_ptr<Ui::TfAddRule> m_ui;
};

extern TfAddRule *fAddRule;
