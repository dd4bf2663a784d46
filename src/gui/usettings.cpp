/*
 * Fills the dialog's four controls from the settings file, passes changes of the two translucency
 * controls on to the preview object, and writes all four values back on OK. The constructor
 * connects the handlers before it loads, so a stored value reaches the preview by the same path as
 * a user's click. Cancel writes nothing and does not touch the preview.
 */
#include "usettings.h"

#include "errorreport.h"
#include "inifile.h"
#include "textroom.h"
#include "ui_usettings.h"
#include "windowstyle.h"
#include "windowtranslucency.h"

#include <QStyle>

TfSettings *fSettings = nullptr;

namespace {
constexpr char general[] = "General";
}

TfSettings::TfSettings(const QString &settingsPath, WindowTranslucency *preview, QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TfSettings>())
    , m_settingsPath(settingsPath)
    , m_preview(preview)
{
    m_ui->setupUi(this);
    setFixedSize(size());
    m_ui->BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    m_ui->BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    makeRoomForTexts({m_ui->BitBtn2, m_ui->BitBtn1}, Qt::RightEdge);

    // Connected before loading: loading a value runs the handler as a user's change would.
    connect(m_ui->CheckBoxAlpha, &QCheckBox::toggled, this,
            [this] { ErrorReport::guard([this] { previewAlphaBlend(); }); });
    connect(m_ui->TrackBarAlpha, &QSlider::valueChanged, this,
            [this] { ErrorReport::guard([this] { previewOpacity(); }); });
    connect(m_ui->BitBtn1, &QPushButton::clicked, this, [this] { ErrorReport::guard([this] { storeSettings(); }); });
    connect(m_ui->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    // Not guarded: a settings file that cannot be read abandons the opening.
    loadSettings();
}

TfSettings::~TfSettings()
{
    // Cleared only while it still names this dialog, so another dialog registered in the meantime
    // keeps its entry.
    if (fSettings == this)
        fSettings = nullptr;
}

void TfSettings::loadSettings()
{
    takeParentWindowStyle(this);
    const IniFile ini(m_settingsPath);
    // Qt emits toggled and valueChanged only on a real change, so a stored value equal to the one
    // already in the control runs no handler.
    m_ui->CheckBoxAlpha->setChecked(ini.readBool(general, "AlphaBlend", false));
    m_ui->TrackBarAlpha->setValue(ini.readInteger(general, "AlphaValue", 255)); // the bar keeps it in 100..255
    m_ui->CheckBoxTop->setChecked(ini.readBool(general, "Top", false));
    m_ui->CheckBoxUpdates->setChecked(ini.readBool(general, "update", true));
}

void TfSettings::previewAlphaBlend()
{
    const bool on = m_ui->CheckBoxAlpha->isChecked();
    m_ui->TrackBarAlpha->setEnabled(on);
    m_ui->Label2->setEnabled(on);
    if (m_preview)
        m_preview->setAlphaBlend(on);
}

void TfSettings::previewOpacity()
{
    // The cast keeps the value whole up to 255; a bar reaching 256 would hand over 0.
    if (m_preview)
        m_preview->setAlphaBlendValue(quint8(m_ui->TrackBarAlpha->value()));
}

void TfSettings::storeSettings()
{
    IniFile ini(m_settingsPath);
    ini.writeBool(general, "AlphaBlend", m_ui->CheckBoxAlpha->isChecked());
    ini.writeInteger(general, "AlphaValue", m_ui->TrackBarAlpha->value());
    ini.writeBool(general, "Top", m_ui->CheckBoxTop->isChecked());
    ini.writeBool(general, "update", m_ui->CheckBoxUpdates->isChecked());
    // Saving comes before accept(): if it throws, the guard around the OK click reports the error
    // and the dialog stays open with its values.
    ini.save();
    accept();
}
