/*
 * Edits the settings kept in an ini file, among them the window's translucency and the list of
 * watched folders. The constructor connects the handlers and then loads the file into the
 * controls, which hold the values from there on. Changes of translucency are shown at once through
 * the preview object; the rest waits for OK. storeSettings() then writes the controls into the ini
 * object, checks the folders against the rules for a loop, and saves and closes only if there is
 * none.
 */
#include "gui/settings/settingsdialog.h"

#include "core/store/configdir.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/errorreport.h"
#include "core/errors.h"
#include "core/store/inifile.h"
#include "gui/widgets/buttonfit.h"
#include "ui_settingsdialog.h"
#include "core/watch/loopcheck.h"
#include "core/watch/watchsettings.h"
#include "gui/settings/windowstyle.h"
#include "gui/settings/windowtranslucency.h"

#include <QDir>
#include <QFileDialog>
#include <QStyle>

TfSettings *fSettings = nullptr;

namespace {
// Loading and storing use the same section; a key stored under another would come back as its
// default.
constexpr char general[] = "General";

std::function<QString(QWidget *)> &folderPicker()
{
    // Made on first use, so setFolderPicker() may be called at any time. While it is empty, the
    // usual folder dialog is used.
    static std::function<QString(QWidget *)> picker;
    return picker;
}
} // namespace

void TfSettings::setFolderPicker(std::function<QString(QWidget *parent)> picker)
{
    // Held for the whole process, not per dialog; an empty function brings the usual folder dialog
    // back.
    folderPicker() = std::move(picker);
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
    makeRoomForTexts({m_ui->ButtonAddFolder, m_ui->ButtonRemoveFolder}, Qt::LeftEdge);

    // Connected before loading: loading a value runs the handler as a user's change would.
    connect(m_ui->CheckBoxAlpha, &QCheckBox::toggled, this,
            [this] { ErrorReport::guard([this] { previewAlphaBlend(); }); });
    connect(m_ui->TrackBarAlpha, &QSlider::valueChanged, this,
            [this] { ErrorReport::guard([this] { previewOpacity(); }); });
    connect(m_ui->ButtonAddFolder, &QPushButton::clicked, this,
            [this] { ErrorReport::guard([this] { addWatchedFolder(); }); });
    connect(m_ui->ButtonRemoveFolder, &QPushButton::clicked, this,
            [this] { ErrorReport::guard([this] { removeWatchedFolders(); }); });
    // Remove is enabled only while a folder is selected.
    connect(m_ui->ListWatchFolders, &QListWidget::itemSelectionChanged, this,
            [this] { m_ui->ButtonRemoveFolder->setEnabled(!m_ui->ListWatchFolders->selectedItems().isEmpty()); });
    // OK does not close the window by itself: storeSettings() calls accept() once everything is
    // saved. Cancel rejects directly.
    connect(m_ui->BitBtn1, &QPushButton::clicked, this, [this] { ErrorReport::guard([this] { storeSettings(); }); });
    connect(m_ui->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    // Not guarded: a settings file that cannot be read abandons the opening.
    loadSettings();
}

TfSettings::~TfSettings()
{
    // Cleared only if it points to this dialog, so that a pointer to another one survives.
    if (fSettings == this)
        fSettings = nullptr;
}

void TfSettings::loadSettings()
{
    takeParentWindowStyle(this);
    const IniFile ini(m_settingsPath);
    // The last argument is the value used when the file does not have the key.
    m_ui->CheckBoxAlpha->setChecked(ini.readBool(general, "AlphaBlend", false));
    m_ui->TrackBarAlpha->setValue(ini.readInteger(general, "AlphaValue", 255)); // the bar keeps it in 100..255
    m_ui->CheckBoxTop->setChecked(ini.readBool(general, "Top", false));
    m_ui->CheckBoxUpdates->setChecked(ini.readBool(general, "update", true));
    // The folders as written ("~/" kept), each with its full name as hint.
    for (const QString &folder : watchFolderEntries(ini)) {
        m_ui->ListWatchFolders->addItem(folder);
        // addItem() returns nothing, so the new item is fetched as the last in the list.
        m_ui->ListWatchFolders->item(m_ui->ListWatchFolders->count() - 1)->setToolTip(folder);
    }
    m_ui->CheckBoxAutoMove->setChecked(readWatchSettings(ini).moveAutomatically);
}

QStringList TfSettings::watchedFolders() const
{
    // The list widget is the only place the folders are kept while the dialog is open; each item's
    // text is what gets stored.
    QStringList folders;
    for (int i = 0; i < m_ui->ListWatchFolders->count(); ++i)
        folders.append(m_ui->ListWatchFolders->item(i)->text());
    return folders;
}

void TfSettings::addWatchedFolder()
{
    QString folder;
    if (folderPicker()) {
        folder = folderPicker()(this);
    } else {
        folder = QFileDialog::getExistingDirectory(this, tr("Watch Folder"), QDir::homePath());
    }
    // Nothing was chosen: the dialog was cancelled.
    if (folder.isEmpty())
        return;
    // A folder cannot end in a blank in the settings file (values are trimmed), nor hold a line break.
    if (folder != folder.trimmed() || folder.contains(QLatin1Char('\n')) || folder.contains(QLatin1Char('\r'))) {
        Dialogs::message(
            this, QMessageBox::Warning, applicationTitle(),
            tr("\"%1\" cannot be watched: its name begins or ends with a blank or holds a line break.").arg(folder),
            QMessageBox::Ok);
        return;
    }
    // Compared as written, so "~/in" and the full path of the same folder count as two entries.
    const QList<QListWidgetItem *> same = m_ui->ListWatchFolders->findItems(folder, Qt::MatchExactly);
    QListWidgetItem *item = same.isEmpty() ? nullptr : same.first();
    if (!item) {
        m_ui->ListWatchFolders->addItem(folder);
        item = m_ui->ListWatchFolders->item(m_ui->ListWatchFolders->count() - 1);
        item->setToolTip(folder);
    }
    // A folder already listed is not added twice; its entry is selected instead, which shows the
    // user where it is.
    m_ui->ListWatchFolders->setCurrentItem(item);
}

void TfSettings::removeWatchedFolders()
{
    // Deleting an item takes it out of its list widget. selectedItems() returns a list of its own,
    // so it does not change during the loop.
    qDeleteAll(m_ui->ListWatchFolders->selectedItems());
}

void TfSettings::previewAlphaBlend()
{
    const bool on = m_ui->CheckBoxAlpha->isChecked();
    m_ui->TrackBarAlpha->setEnabled(on);
    m_ui->Label2->setEnabled(on);
    // Without a preview object only the controls change.
    if (m_preview)
        m_preview->setAlphaBlend(on);
}

void TfSettings::previewOpacity()
{
    // The bar's range, 100 to 255, fits a quint8; a greater value would wrap round.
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
    // Must come before the check below, which reads the folders back from `ini`.
    writeWatchList(ini, watchedFolders(), m_ui->CheckBoxAutoMove->isChecked());
    // The check sees the folders as the watch will read them.
    QString problem;
    try {
        // Other kinds of exception are not caught here and go on to the guard around the OK
        // handler.
        problem = watchLoopProblem(readWatchSettings(ini).folders, m_rules);
    } catch (const VarnoError &error) {
        problem = error.message(); // an invalid mask: the watch could not run these rules either
    }
    if (!problem.isEmpty()) {
        Dialogs::message(this, QMessageBox::Warning, applicationTitle(), problem, QMessageBox::Ok);
        // Returns before save() and accept(): the dialog stays open with its entries, so that the
        // folders can be changed.
        return;
    }
    // Saved before closing: if this throws, accept() is not reached and the dialog stays open.
    ini.save();
    accept();
}
