#include "urules.h"

#include "ui_urules.h"

#include <QHeaderView>
#include <QIcon>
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

    QHeaderView *header = m_ui->ListRules->header();
    header->setSectionsMovable(false);
    header->setSectionsClickable(false);
    m_ui->ListRules->setColumnWidth(ColumnNumber, 40);
    m_ui->ListRules->setColumnWidth(ColumnMask, 350);
    m_ui->ListRules->setColumnWidth(ColumnMoveTo, 460);
    m_ui->ListRules->setColumnHidden(ColumnDeleteDest, true);
    m_ui->ListRules->headerItem()->setTextAlignment(ColumnNumber, Qt::AlignCenter);

    connect(m_ui->SpeedButtonSave, &QToolButton::clicked, this, &TfRules::SpeedButtonSaveClick);
    connect(m_ui->ToolButtonAbort, &QToolButton::clicked, this, &TfRules::ToolButtonAbortClick);
}

TfRules::~TfRules() = default;

QTreeWidget *TfRules::listRules() const
{
    return m_ui->ListRules;
}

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

void TfRules::appendRow(const QStringList &cells)
{
    auto *item = new QTreeWidgetItem(m_ui->ListRules, cells);
    item->setTextAlignment(ColumnNumber, Qt::AlignCenter);
}

void TfRules::SpeedButtonSaveClick()
{
    accept();
}

void TfRules::ToolButtonAbortClick()
{
    reject();
}
