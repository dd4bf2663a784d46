/*
 * Lets the user edit an ordered list of rules in a dialog. The rows of the tree widget are the
 * working data: clearRows and appendRow fill them, the handlers change them in place, and rows
 * reads them back as text. Button clicks arrive through signals, while keys, double clicks and
 * drags arrive through eventFilter, and both routes share handlers where they do the same job.
 * Reordering by button or by drag ends in moveRow, and the number column is rewritten from the row
 * positions afterwards. Saving and aborting only close the dialog with different results.
 */
#include "urules.h"

#include "errorreport.h"
#include "keypreview.h"
#include "uaddrule.h"
#include "ui_urules.h"
#include "windowstyle.h"

#include <QApplication>
#include <QDropEvent>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QTreeWidgetItem>

TfRules *fRules = nullptr;

TfRules::TfRules(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TfRules>())
{
    m_ui->setupUi(this);
    const QSize button(30, 30);
    const QSize icon(22, 22);
    const struct
    {
        QToolButton *button;
        const char *icon;
    } buttons[] = {
        {m_ui->ToolButtonAdd, "list-add"},       {m_ui->ToolButton1, "document-properties"},
        {m_ui->ToolButtonRemove, "list-remove"}, {m_ui->ToolButtonUp, "go-up"},
        {m_ui->ToolButtonDown, "go-down"},       {m_ui->SpeedButtonSave, "document-save"},
        {m_ui->ToolButtonAbort, "process-stop"},
    };
    for (const auto &b : buttons) {
        b.button->setIcon(QIcon::fromTheme(QLatin1String(b.icon)));
        b.button->setIconSize(icon);
        b.button->setFixedSize(b.button == m_ui->SpeedButtonSave ? QSize(81, 30) : button);
    }

    QTreeWidget *list = m_ui->ListRules;
    QHeaderView *header = list->header();
    header->setSectionsMovable(false);
    header->setSectionsClickable(false);
    list->setColumnWidth(ColumnNumber, 40);
    list->setColumnWidth(ColumnMask, 350);
    list->setColumnWidth(ColumnMoveTo, 460);
    // The flag is kept in the row itself but out of sight, so it travels with the row when moveRow
    // clones it.
    list->setColumnHidden(ColumnDeleteDest, true);
    list->headerItem()->setTextAlignment(ColumnNumber, Qt::AlignCenter);
    // The selection stays visible when the list loses the focus.
    QPalette palette = list->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    list->setPalette(palette);
    // A row is dragged by pressing and moving on it; the drop is handled here, never by the view.
    list->setDragEnabled(true);
    list->setAcceptDrops(true);
    list->viewport()->setAcceptDrops(true);
    list->setDragDropMode(QAbstractItemView::DragDrop);
    list->setDefaultDropAction(Qt::CopyAction);
    list->setDropIndicatorShown(false);
    // Mouse and drag events of an item view go to its viewport, not to the view, so the filter has
    // to sit there.
    list->viewport()->installEventFilter(this);

    // Wraps a handler so that it runs inside ErrorReport::guard. The inner lambda copies the
    // member pointer because it outlives this call.
    const auto guarded = [this](void (TfRules::*handler)()) {
        return [this, handler] { ErrorReport::guard([&] { (this->*handler)(); }); };
    };
    connect(m_ui->ToolButtonAdd, &QToolButton::clicked, this, guarded(&TfRules::ToolButtonAddClick));
    connect(m_ui->ToolButton1, &QToolButton::clicked, this, guarded(&TfRules::ToolButton1Click));
    connect(m_ui->ToolButtonRemove, &QToolButton::clicked, this, guarded(&TfRules::ToolButtonRemoveClick));
    connect(m_ui->ToolButtonUp, &QToolButton::clicked, this, guarded(&TfRules::ToolButtonUpClick));
    connect(m_ui->ToolButtonDown, &QToolButton::clicked, this, guarded(&TfRules::ToolButtonDownClick));
    connect(m_ui->SpeedButtonSave, &QToolButton::clicked, this, guarded(&TfRules::SpeedButtonSaveClick));
    connect(m_ui->ToolButtonAbort, &QToolButton::clicked, this, guarded(&TfRules::ToolButtonAbortClick));

    // Key preview: the window sees every key before its controls do.
    qApp->installEventFilter(this);
}

// Defined here because destroying m_ui needs the complete Ui::TfRules, which ui_urules.h provides.
TfRules::~TfRules() = default;

QTreeWidget *TfRules::listRules() const
{
    return m_ui->ListRules;
}

// Gives one list per row, top to bottom, in the order number, mask, target, flag. The hidden flag
// is included.
QList<QStringList> TfRules::rows() const
{
    QList<QStringList> result;
    const int n = m_ui->ListRules->topLevelItemCount();
    result.reserve(n);
    for (int i = 0; i < n; ++i) {
        const QTreeWidgetItem *item = m_ui->ListRules->topLevelItem(i);
        result.append(
            {item->text(ColumnNumber), item->text(ColumnMask), item->text(ColumnMoveTo), item->text(ColumnDeleteDest)});
    }
    return result;
}

void TfRules::clearRows()
{
    m_ui->ListRules->clear();
}

// The tree owns the new item and puts it last. The cells go in by position, and the number is
// taken as given, not worked out here.
void TfRules::appendRow(const QStringList &cells)
{
    auto *item = new QTreeWidgetItem(m_ui->ListRules, cells);
    item->setTextAlignment(ColumnNumber, Qt::AlignCenter);
}

// Leaves the number alone. A row outside the list yields a null item and changes nothing.
void TfRules::setRowFields(int row, const QString &mask, const QString &moveTo, const QString &flag)
{
    QTreeWidgetItem *item = m_ui->ListRules->topLevelItem(row);
    if (!item)
        return;
    item->setText(ColumnMask, mask);
    item->setText(ColumnMoveTo, moveTo);
    item->setText(ColumnDeleteDest, flag);
}

// Numbers count from 1 while row indexes count from 0. Call it after anything that adds, removes
// or reorders rows, since the number is plain text that does not follow the row.
void TfRules::RenumberRules()
{
    QTreeWidget *list = m_ui->ListRules;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        list->topLevelItem(i)->setText(ColumnNumber, QString::number(i + 1));
}

// Returns -1 when nothing is selected, which the handlers take as nothing to do. It goes by the
// selection, not by the current item.
int TfRules::selectedRow() const
{
    const QList<QTreeWidgetItem *> selected = m_ui->ListRules->selectedItems();
    return selected.isEmpty() ? -1 : m_ui->ListRules->indexOfTopLevelItem(selected.first());
}

// Moves a row to just before the row now at index to, or to the end when to equals the row count.
// With rows A B C D, moving B (1) to 3 first gives A B C B D, then A C B D, so the row ends at
// index 2.
void TfRules::moveRow(int from, int to, bool select)
{
    QTreeWidget *list = m_ui->ListRules;
    QTreeWidgetItem *item = list->topLevelItem(from);
    if (!item)
        return;
    // A copy goes in at the target, then the original goes: what the target means is counted with
    // the original still in place.
    auto *copy = item->clone();
    list->insertTopLevelItem(to, copy);
    delete item;
    // Removing the original can make the view pick a neighbour as current or selected. Both are
    // cleared so that only the moved row, or none at all, ends up selected.
    list->clearSelection();
    list->setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
    if (select) {
        list->setCurrentItem(copy);
        copy->setSelected(true);
        list->scrollToItem(copy);
    }
    RenumberRules();
}

// --- handlers -------------------------------------------------------------------------------------------

void TfRules::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example on restoring a minimised
    // window; they must not centre the dialog again.
    if (!event->spontaneous())
        ErrorReport::guard([this] { FormShow(); });
}

void TfRules::FormShow()
{
    takeMainWindowStyle(this);
    if (parentWidget())
        move(parentWidget()->window()->frameGeometry().center() - rect().center());
}

bool TfRules::FormKeyDown(int key)
{
    if (key != Qt::Key_Escape)
        return false;
    ToolButtonAbortClick();
    return true;
}

// Only renumbers after acceptance, so the new row has to be in the list by the time exec returns.
void TfRules::ToolButtonAddClick()
{
    if (fAddRule->exec() == QDialog::Accepted)
        RenumberRules();
}

void TfRules::ToolButton1Click()
{
    const int p = selectedRow();
    if (p < 0)
        return;
    const QTreeWidgetItem *item = m_ui->ListRules->topLevelItem(p);
    // Only the exact text "T" counts as a set flag; an empty cell or any other text is passed as
    // false.
    fAddRule->openForEdit(p, item->text(ColumnMask), item->text(ColumnMoveTo),
                          item->text(ColumnDeleteDest) == QLatin1String("T"));
    if (fAddRule->exec() == QDialog::Accepted)
        RenumberRules();
}

void TfRules::ToolButtonRemoveClick()
{
    const int p = selectedRow();
    if (p < 0)
        return;
    delete m_ui->ListRules->topLevelItem(p);
    // Leaves no row selected, so pressing Delete again does nothing until the user picks another
    // row.
    m_ui->ListRules->clearSelection();
    m_ui->ListRules->setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
    RenumberRules();
}

void TfRules::ToolButtonUpClick()
{
    const int p = selectedRow();
    if (p < 0)
        return;
    const int n = m_ui->ListRules->topLevelItemCount();
    // The first row wraps round to the bottom: with 4 rows, row 0 goes to 4, behind the last, and
    // ends at index 3 once the original is gone.
    moveRow(p, p == 0 ? n : p - 1, true);
}

void TfRules::ToolButtonDownClick()
{
    const int p = selectedRow();
    if (p < 0)
        return;
    const int n = m_ui->ListRules->topLevelItemCount();
    // The target is p + 2 because the original still counts: p + 1 would put the copy straight
    // back in the same place. The last row wraps to the top.
    moveRow(p, p + 1 < n ? p + 2 : 0, true);
}

void TfRules::SpeedButtonSaveClick()
{
    accept();
}

// Closes with the rejected result but does not undo the edits; the rows stay in the list as they
// are.
void TfRules::ToolButtonAbortClick()
{
    reject();
}

bool TfRules::ListRulesKeyDown(int key)
{
    if (key != Qt::Key_Delete)
        return false;
    ToolButtonRemoveClick();
    return true;
}

// Accepts a drag from any source while it hovers; ListRulesDragDrop is what ignores drops from
// outside the list.
bool TfRules::ListRulesDragOver(QObject *) const
{
    return true;
}

void TfRules::ListRulesDragDrop(QObject *source, const QPoint &viewportPos)
{
    if (source != m_ui->ListRules)
        return;
    // The dragged row is the selected one: pressing on a row to drag it selects it.
    const int dragged = selectedRow();
    if (dragged < 0)
        return;
    QTreeWidgetItem *target = m_ui->ListRules->itemAt(viewportPos);
    // The row lands before the one under the pointer, or at the end when dropped on empty space.
    // Dragging row 0 onto row 2 leaves it at index 1, and dropping a row on itself or on the next
    // one keeps the order.
    const int to = target ? m_ui->ListRules->indexOfTopLevelItem(target) : m_ui->ListRules->topLevelItemCount();
    moveRow(dragged, to, false);
}

// Serves both the application-wide filter and the one on the viewport, so a viewport event that is
// not consumed passes through twice. Returning true ends the event here.
bool TfRules::eventFilter(QObject *watched, QEvent *event)
{
    QTreeWidget *list = m_ui ? m_ui->ListRules : nullptr;
    if (!list)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
        return previewKey(
            this, watched, event, [this](int key) { return FormKeyDown(key); }, list,
            [this](int key) { return ListRulesKeyDown(key); });
    case QEvent::MouseButtonDblClick:
        if (watched == list->viewport()) {
            ErrorReport::guard([this] { ToolButton1Click(); });
            return true;
        }
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
        if (watched == list->viewport()) {
            // One cast serves both cases, since QDragEnterEvent derives from QDragMoveEvent.
            auto *drag = static_cast<QDragMoveEvent *>(event);
            if (ListRulesDragOver(drag->source())) {
                drag->setDropAction(Qt::CopyAction);
                drag->accept();
            } else {
                drag->ignore();
            }
            return true;
        }
        break;
    case QEvent::Drop:
        if (watched == list->viewport()) {
            auto *drop = static_cast<QDropEvent *>(event);
            ErrorReport::guard([&] { ListRulesDragDrop(drop->source(), drop->position().toPoint()); });
            // Taken as a copy: the view must not remove the dragged row itself afterwards.
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}
