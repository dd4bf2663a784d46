#pragma once
// The rule dialog: the one place where the fields of a rule are typed in. One instance lives for the
// whole run and keeps what an opening leaves in its controls.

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

private:
    std::unique_ptr<Ui::TfAddRule> m_ui;
};

extern TfAddRule *fAddRule;
