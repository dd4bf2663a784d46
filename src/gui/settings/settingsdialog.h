#pragma once
// The settings dialog: always on top, translucency with a live preview on the main window, the update
// check, and the watched folders with their "Move automatically". Made anew for each opening; only OK
// writes the settings file, and it refuses a folder list whose rules would move files round in circles.

#include "core/rules/rules.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class WindowTranslucency;
namespace Ui {
class TfSettings;
}

class TfSettings final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfSettings)

public:
    // Loads the settings file at `settingsPath`; an unreadable file raises VarnoError. `preview` is the
    // main window's translucency, which follows the controls while the dialog is open. The dialog takes
    // the style of its parent's window.
    TfSettings(const QString &settingsPath, WindowTranslucency *preview, QWidget *parent = nullptr);
    ~TfSettings() override;

    // The rules the watched folders are checked against when OK is pressed.
    void setRules(const QList<Rules> &rules) { m_rules = rules; }

    // The live preview, as the controls change (loading included).
    void previewAlphaBlend();
    void previewOpacity();
    // The watched folders: a folder picked is added (once), the selected ones removed.
    void addWatchedFolder();
    void removeWatchedFolders();
    // OK: writes the settings and closes; a folder list that would loop is refused, the dialog open.
    void storeSettings();

    // Tests: what the folder picker answers (an empty text: cancelled); null restores the real picker.
    static void setFolderPicker(std::function<QString(QWidget *parent)> picker);

private:
    void loadSettings();
    QStringList watchedFolders() const;

    std::unique_ptr<Ui::TfSettings> m_ui;
    QString m_settingsPath;
    WindowTranslucency *m_preview;
    QList<Rules> m_rules;
};

// The dialog while it is open.
extern TfSettings *fSettings;
