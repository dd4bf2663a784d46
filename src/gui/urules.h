#pragma once
// The rules window: the editing copy of the rules (ListRules), opened modally by the main window,
// which loads the list from the rules file and saves it back when the window closes with OK.

#include <QDialog>
#include <QList>
#include <QStringList>

#include <memory>

class QTreeWidget;
namespace Ui {
class TfRules;
}

class TfRules final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfRules)

public:
    explicit TfRules(QWidget *parent = nullptr);
    ~TfRules() override;

    enum Column { ColumnNumber, ColumnMask, ColumnMoveTo, ColumnDeleteDest };

    QTreeWidget *listRules() const;

    // The rows as text: number, mask, destination, "T" or "F".
    QList<QStringList> rows() const;
    void clearRows();
    void appendRow(const QStringList &cells);

    void SpeedButtonSaveClick();
    void ToolButtonAbortClick();

private:
    std::unique_ptr<Ui::TfRules> m_ui;
};

extern TfRules *fRules;
