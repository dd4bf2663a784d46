#pragma once
// The About window: the program's name, version and licence, and links to the maker's site, forum and
// donate page. Made anew for each opening.

#include <QDialog>
#include <QString>

#include <memory>

class QIcon;
class LinkLabel;
class QLabel;

namespace Ui {
class TfAbout;
}

class TfAbout final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfAbout)

public:
    // `server`: the maker's address the links lead to; `programIcon`: the picture of the main window's
    // move button, shown beside the name. The window takes the style of its parent's window.
    TfAbout(const QString &server, const QIcon &programIcon, QWidget *parent = nullptr);
    ~TfAbout() override;

    // The links (the logo leads home too); the window stays open.
    void openHomePage();
    void openForum();
    void openDonatePage();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<Ui::TfAbout> m_ui;
    QString m_server;
    // The labels that are links, by the page they open (the form names them by their place).
    QLabel *m_logoLink = nullptr;
    LinkLabel *m_homeLink = nullptr;
    LinkLabel *m_forumLink = nullptr;
    LinkLabel *m_donateLink = nullptr;
};

// The window while it is open.
extern TfAbout *fAbout;
