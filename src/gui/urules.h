#pragma once
// The rules window: the editing copy of the rules (ListRules), opened modally by the main window,
// which loads the list from the rules file and saves it back when the window closes with OK.

#include <QDialog>
#include <QList>
#include <QStringList>

#include <memory>

class QTreeWidget;
class QTreeWidgetItem;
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
    // Writes the mask, destination and flag of an existing row; its number stays.
    void setRowFields(int row, const QString &mask, const QString &moveTo, const QString &flag);

    // Sets every row's "#" to its 1-based position.
    void RenumberRules();

    // Event handlers.
    void FormShow();
    bool FormKeyDown(int key);
    void ToolButtonAddClick();
    void ToolButton1Click();
    void ToolButtonRemoveClick();
    void ToolButtonUpClick();
    void ToolButtonDownClick();
    void SpeedButtonSaveClick();
    void ToolButtonAbortClick();
    bool ListRulesKeyDown(int key);
    bool ListRulesDragOver(QObject *source) const;
    // A row dragged from the list itself dropped at a point of the list's viewport.
    void ListRulesDragDrop(QObject *source, const QPoint &viewportPos);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int selectedRow() const;
    // Moves the row at `from` to `to` (a position counted before the row is taken out), selected or not.
    void moveRow(int from, int to, bool select);

    std::unique_ptr<Ui::TfRules> m_ui;
};

extern TfRules *fRules;
