#pragma once
// The settings dialog: always on top, translucency with a live preview on the main window, and the
// update check. Made anew for each opening; only OK writes the settings file.

#include <QDialog>
#include <QString>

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

    // The live preview, as the controls change (loading included).
    void previewAlphaBlend();
    void previewOpacity();
    // OK: writes the four settings and closes.
    void storeSettings();

private:
    void loadSettings();

    std::unique_ptr<Ui::TfSettings> m_ui;
    QString m_settingsPath;
    WindowTranslucency *m_preview;
};

// The dialog while it is open.
extern TfSettings *fSettings;
