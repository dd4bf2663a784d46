#pragma once
// The main window: the file list in which files are collected, their assigned rules, and the
// commands. Holds RuleList, the copy of the rules that matching and moving read.

#include "mainsession.h"
#include "rules.h"

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QString>

#include <memory>

class CompiledMask;
class FileListModel;
class QLabel;
class QMenu;
class QPushButton;
class QTableView;
class QToolButton;
namespace Ui {
class TfMain;
}

// True while a move run executes; the move and rules commands do nothing then.
extern bool MoveInProgress;

class TfMain final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfMain)

public:
    explicit TfMain(QWidget *parent = nullptr);
    ~TfMain() override;

    // The files named on the command line, added when the window is first shown.
    void setCommandLineFiles(const QList<QByteArray> &files) { m_commandLineFiles = files; }

    void AddFile(const QByteArray &path);
    void LoadRules();
    void SaveRules();
    void RefreshAssignments();
    bool RuleMatches(const CompiledMask &mask, const QByteArray &fileName) const;

    const QList<Rules> &ruleList() const { return RuleList; }
    FileListModel *fileList() const { return m_files; }
    QTableView *listFiles() const;
    QString statusText() const;
    void setStatusText(const QString &text);
    QString sessionFilePath() const { return m_sessionFile; }

    // Translucency: the opacity shows only while alpha blending is on (255 is opaque).
    void setAlphaBlend(bool on);
    void setAlphaBlendValue(quint8 value);
    bool alphaBlend() const { return m_alphaBlend; }
    quint8 alphaBlendValue() const { return m_alphaBlendValue; }
    // Always on top of the windows of every application, or normal.
    void setStayOnTop(bool onTop);
    void ApplySettings();

    // Event handlers.
    void FormCreate();
    void FormShow();
    void FormDropFiles(const QList<QByteArray> &paths);
    bool FormKeyDown(int key);
    bool ListFilesKeyDown(int key);
    void ListFilesMouseMove();
    void ButtonQuitClick();
    void ButtonRulesClick();
    void ButtonMoveClick();
    // Puts back what the last move run moved and trashed, newest first; its rows become pending again.
    void MenuItemUndoClick();
    void ToolButtonSettingsClick();
    void SpeedButtonDonateClick();
    void MenuItem8Click();
    void PopupMenuFilesPopup();
    void MenuItemEditRuleClick();
    void MenuItemAddRuleClick();

    // The hint for the list at a point of its viewport, as the pointer handler works it out.
    void updateListHint(const QPoint &viewportPos);

protected:
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class WindowRun;
    class WindowUndo;

    void setUpToolBar();
    void applyRuleChange();
    void updateUndo();

    std::unique_ptr<Ui::TfMain> m_ui;
    FileListModel *m_files = nullptr;
    QList<Rules> RuleList;
    QList<QByteArray> m_commandLineFiles;
    QString m_sessionFile;
    bool m_shown = false;
    MainWindowSession m_session; // the window's geometry and columns in the session file
    bool m_alphaBlend = false;
    quint8 m_alphaBlendValue = 255;
    bool m_closeAfterRun = false;             // closing was asked for while a run was under way

    QToolButton *ToolButtonSettings = nullptr;
    QToolButton *ButtonRules = nullptr;
    QToolButton *ButtonMove = nullptr;
    QToolButton *ButtonQuit = nullptr;
    QPushButton *SpeedButtonDonate = nullptr;
    QLabel *m_statusText = nullptr;
    QMenu *PopupMenuFiles = nullptr;
};

extern TfMain *fMain;
