#pragma once
// The settings dialog: always on top, translucency with a live preview on the main window, and the
// update check. Made anew for each opening; only OK writes the settings file.

#include <QDialog>

#include <memory>

namespace Ui {
class TfSettings;
}

class TfSettings final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfSettings)

public:
    // Loads the settings (FormCreate); an unreadable settings file raises VarnoError.
    explicit TfSettings(QWidget *parent = nullptr);
    ~TfSettings() override;

    // Event handlers.
    void FormCreate();
    void CheckBoxAlphaChange();
    void TrackBarAlphaChange();
    void BitBtn1Click();

private:
    std::unique_ptr<Ui::TfSettings> m_ui;
};

// The dialog while it is open.
extern TfSettings *fSettings;
