#include "usettings.h"

#include "errorreport.h"
#include "inifile.h"
#include "ui_usettings.h"
#include "umain.h"
#include "windowstyle.h"

#include <QStyle>

TfSettings *fSettings = nullptr;

namespace {
constexpr char general[] = "General";
}

TfSettings::TfSettings(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TfSettings>())
{
    m_ui->setupUi(this);
    setFixedSize(size());
    m_ui->BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    m_ui->BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));

    // Connected before loading: loading a value runs the handler as a user's change would.
    connect(m_ui->CheckBoxAlpha, &QCheckBox::toggled, this,
            [this] { ErrorReport::guard([this] { CheckBoxAlphaChange(); }); });
    connect(m_ui->TrackBarAlpha, &QSlider::valueChanged, this,
            [this] { ErrorReport::guard([this] { TrackBarAlphaChange(); }); });
    connect(m_ui->BitBtn1, &QPushButton::clicked, this, [this] { ErrorReport::guard([this] { BitBtn1Click(); }); });
    connect(m_ui->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    // Not guarded: a settings file that cannot be read abandons the opening.
    FormCreate();
}

TfSettings::~TfSettings()
{
    if (fSettings == this)
        fSettings = nullptr;
}

void TfSettings::FormCreate()
{
    takeMainWindowStyle(this);
    const IniFile ini(settingsFilePath());
    m_ui->CheckBoxAlpha->setChecked(ini.readBool(general, "AlphaBlend", false));
    m_ui->TrackBarAlpha->setValue(ini.readInteger(general, "AlphaValue", 255)); // the bar keeps it in 100..255
    m_ui->CheckBoxTop->setChecked(ini.readBool(general, "Top", false));
    m_ui->CheckBoxUpdates->setChecked(ini.readBool(general, "update", true));
}

void TfSettings::CheckBoxAlphaChange()
{
    const bool on = m_ui->CheckBoxAlpha->isChecked();
    m_ui->TrackBarAlpha->setEnabled(on);
    m_ui->Label2->setEnabled(on);
    if (fMain)
        fMain->setAlphaBlend(on);
}

void TfSettings::TrackBarAlphaChange()
{
    if (fMain)
        fMain->setAlphaBlendValue(quint8(m_ui->TrackBarAlpha->value()));
}

void TfSettings::BitBtn1Click()
{
    IniFile ini(settingsFilePath());
    ini.writeBool(general, "AlphaBlend", m_ui->CheckBoxAlpha->isChecked());
    ini.writeInteger(general, "AlphaValue", m_ui->TrackBarAlpha->value());
    ini.writeBool(general, "Top", m_ui->CheckBoxTop->isChecked());
    ini.writeBool(general, "update", m_ui->CheckBoxUpdates->isChecked());
    ini.save();
    accept();
}
