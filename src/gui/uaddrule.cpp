/*
 * Builds the rule dialog, fixed at its form's size, and wires Cancel to reject().
 */
#include "uaddrule.h"

#include "ui_uaddrule.h"

#include <QStyle>

TfAddRule *fAddRule = nullptr;

TfAddRule::TfAddRule(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TfAddRule>())
{
    m_ui->setupUi(this);
    setFixedSize(size());
    m_ui->BitBtnOK->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    m_ui->BitBtnCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    connect(m_ui->BitBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Defaulted here because unique_ptr needs the complete Ui::TfAddRule to delete it.
TfAddRule::~TfAddRule() = default;
