#include "gui/rules/ruleswindow.h"

#include "gui/widgets/errorreport.h"
#include "gui/widgets/keypreview.h"
#include "gui/rules/rulelistmodel.h"
#include "gui/widgets/buttonfit.h"
#include "gui/rules/ruledialog.h"
#include "ui_ruleswindow.h"
#include "gui/settings/windowstyle.h"
#include "gui/widgets/tooltiphint.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QShowEvent>
#include <QTreeView>

TfRules *fRules = nullptr;

TfRules::TfRules(RuleListModel *rules, QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TfRules>())
    , m_rules(rules)
{
    m_ui->setupUi(this);
    const QSize button(30, 30);
    const QSize icon(22, 22);
    // The theme's pictures, but for Edit and the moves: the icon themes draw those grey, which reads as
    // disabled. Ours are in colour, and the style greys them out only when they are.
    const struct
    {
        QToolButton *button;
        const char *icon;
        QSize size;
    } buttons[] = {
        {m_ui->ToolButtonAdd, "list-add", button},
        {m_ui->ToolButton1, ":/images/rule-edit.svg", button},
        {m_ui->ToolButtonRemove, "list-remove", button},
        {m_ui->ToolButtonUp, ":/images/rule-up.svg", button},
        {m_ui->ToolButtonDown, ":/images/rule-down.svg", button},
        {m_ui->SpeedButtonSave, "document-save", QSize(81, 30)}, // wider: it has a caption
        {m_ui->ToolButtonAbort, "process-stop", button},
    };
    for (const auto &b : buttons) {
        const QString picture = QLatin1String(b.icon);
        b.button->setIcon(picture.startsWith(QLatin1Char(':')) ? QIcon(picture) : QIcon::fromTheme(picture));
        b.button->setIconSize(icon);
        b.button->setFixedSize(b.size);
    }
    makeRoomForTexts({m_ui->SpeedButtonSave}, Qt::LeftEdge);
    for (const auto &b : buttons)
        keepHintOffDescription(b.button);

    QTreeView *list = m_ui->ListRules;
    list->setModel(m_rules);
    QHeaderView *header = list->header();
    header->setSectionsMovable(false);
    header->setSectionsClickable(false);
    list->setColumnWidth(RuleListModel::ColumnNumber, 40);
    list->setColumnWidth(RuleListModel::ColumnMask, 350);
    list->setColumnWidth(RuleListModel::ColumnMoveTo, 460);
    // The options' words show while some rule holds options: a list of plain rules looks as it always has.
    // With them, the mask and the folder give up some width, so that all is in sight in the window.
    const auto showOptions = [this] {
        QTreeView *list = m_ui->ListRules;
        const bool shown = m_rules->anyOptions();
        if (shown == !list->isColumnHidden(RuleListModel::ColumnOptions))
            return;
        list->setColumnHidden(RuleListModel::ColumnOptions, !shown);
        list->setColumnWidth(RuleListModel::ColumnMask, shown ? 250 : 350);
        list->setColumnWidth(RuleListModel::ColumnMoveTo, shown ? 300 : 460);
        if (shown)
            list->setColumnWidth(RuleListModel::ColumnOptions, 270);
    };
    list->setColumnHidden(RuleListModel::ColumnOptions, true);
    showOptions();
    connect(m_rules, &QAbstractItemModel::modelReset, this, showOptions);
    connect(m_rules, &QAbstractItemModel::rowsInserted, this, showOptions);
    connect(m_rules, &QAbstractItemModel::rowsRemoved, this, showOptions);
    connect(m_rules, &QAbstractItemModel::dataChanged, this, showOptions);
    // The selection stays visible when the list loses the focus.
    QPalette palette = list->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    list->setPalette(palette);
    // A row is dragged by pressing and moving on it. Dropped on a row it goes before that row, whatever
    // part of the row it lands on; the model moves it and the numbers follow.
    list->setDragEnabled(true);
    list->setAcceptDrops(true);
    list->viewport()->setAcceptDrops(true);
    list->setDragDropMode(QAbstractItemView::DragDrop);
    list->setDragDropOverwriteMode(true);
    list->setDefaultDropAction(Qt::CopyAction);
    list->setDropIndicatorShown(false);
    list->viewport()->installEventFilter(this);
    connect(m_rules, &RuleListModel::ruleDropped, this, [this] { selectRow(-1); });
    // The commands on the selected rule are enabled while there is one.
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TfRules::updateCommands);
    connect(m_rules, &QAbstractItemModel::modelReset, this, &TfRules::updateCommands);
    connect(m_rules, &QAbstractItemModel::rowsRemoved, this, &TfRules::updateCommands);
    updateCommands();

    const auto guarded = [this](void (TfRules::*command)()) {
        return [this, command] { ErrorReport::guard([&] { (this->*command)(); }); };
    };
    connect(m_ui->ToolButtonAdd, &QToolButton::clicked, this, guarded(&TfRules::addRule));
    connect(m_ui->ToolButton1, &QToolButton::clicked, this, guarded(&TfRules::editRule));
    connect(m_ui->ToolButtonRemove, &QToolButton::clicked, this, guarded(&TfRules::removeRule));
    connect(m_ui->ToolButtonUp, &QToolButton::clicked, this, guarded(&TfRules::moveRuleUp));
    connect(m_ui->ToolButtonDown, &QToolButton::clicked, this, guarded(&TfRules::moveRuleDown));
    connect(m_ui->SpeedButtonSave, &QToolButton::clicked, this, guarded(&TfRules::saveAndClose));
    connect(m_ui->ToolButtonAbort, &QToolButton::clicked, this, guarded(&TfRules::cancel));

    // Key preview: the window sees every key before its controls do.
    qApp->installEventFilter(this);
}

TfRules::~TfRules() = default;

QTreeView *TfRules::listRules() const
{
    return m_ui->ListRules;
}

int TfRules::selectedRow() const
{
    const QModelIndexList selected = m_ui->ListRules->selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : selected.first().row();
}

// Selects the row (-1: none) without a current row left behind to select on its own.
void TfRules::selectRow(int row)
{
    QTreeView *list = m_ui->ListRules;
    list->clearSelection();
    list->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    if (row < 0)
        return;
    const QModelIndex index = m_rules->index(row, 0);
    list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list->scrollTo(index);
}

void TfRules::selectFocusedRow()
{
    QTreeView *list = m_ui->ListRules;
    if (m_rules->rowCount() == 0 || list->selectionModel()->hasSelection())
        return;
    const QModelIndex current = list->selectionModel()->currentIndex();
    selectRow(current.isValid() ? current.row() : 0);
}

void TfRules::updateCommands()
{
    const bool selected = selectedRow() >= 0;
    for (QToolButton *button : {m_ui->ToolButton1, m_ui->ToolButtonRemove, m_ui->ToolButtonUp, m_ui->ToolButtonDown})
        button->setEnabled(selected);
}

// --- commands -----------------------------------------------------------------------------------------

void TfRules::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    ErrorReport::guard([this] {
        takeParentWindowStyleAndPlace(this);
        // A rule that stops matching is in sight, marked, to be mended.
        if (const int invalid = m_rules->firstInvalidRule(); invalid >= 0)
            m_ui->ListRules->scrollTo(m_rules->index(invalid, RuleListModel::ColumnMask));
    });
}

void TfRules::addRule()
{
    if (m_ruleDialog && m_ruleDialog->exec() == QDialog::Accepted) {
        m_rules->apply(m_ruleDialog->madeRule());
        m_rules->renumber();
    }
}

void TfRules::editRule()
{
    const int p = selectedRow();
    if (p < 0 || !m_ruleDialog)
        return;
    m_ruleDialog->openForEdit(p, m_rules->rules().at(p));
    if (m_ruleDialog->exec() == QDialog::Accepted) {
        m_rules->apply(m_ruleDialog->madeRule());
        m_rules->renumber();
    }
}

void TfRules::removeRule()
{
    const int p = selectedRow();
    if (p < 0)
        return;
    m_rules->remove(p);
    selectRow(-1);
    m_rules->renumber();
}

void TfRules::moveRuleUp()
{
    const int p = selectedRow();
    if (p < 0)
        return;
    selectRow(m_rules->moveUp(p));
    m_rules->renumber();
}

void TfRules::moveRuleDown()
{
    const int p = selectedRow();
    if (p < 0)
        return;
    selectRow(m_rules->moveDown(p));
    m_rules->renumber();
}

void TfRules::saveAndClose()
{
    accept();
}

void TfRules::cancel()
{
    reject();
}

bool TfRules::listKeyDown(int key)
{
    switch (key) {
    case Qt::Key_Delete:
        removeRule();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter on a rule edits it, as a double click does.
        editRule();
        return true;
    default:
        return false;
    }
}

bool TfRules::eventFilter(QObject *watched, QEvent *event)
{
    QTreeView *list = m_ui ? m_ui->ListRules : nullptr;
    if (!list)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
        return enterPressesToolButton(this, watched, event) ||
               previewKey(this, watched, event, closeOnEscape([this] { cancel(); }), list,
                          [this](int key) { return listKeyDown(key); });
    case QEvent::FocusIn: {
        // Reached by the keyboard, the list selects the row it shows as focused, so that the commands
        // have the rule the focus is on.
        if (watched == list && static_cast<QFocusEvent *>(event)->reason() != Qt::MouseFocusReason)
            ErrorReport::guard([this] { selectFocusedRow(); });
        break;
    }
    case QEvent::MouseButtonDblClick:
        // Anywhere on the list, on a row or below the rows.
        if (watched == list->viewport()) {
            ErrorReport::guard([this] { editRule(); });
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}
