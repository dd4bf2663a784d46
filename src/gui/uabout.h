#pragma once
// The About window: the program's name, version and licence, and links to the maker's site, forum and
// donate page. Made anew for each opening.

#include <QDialog>

#include <memory>

namespace Ui {
class TfAbout;
}

class TfAbout final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfAbout)

public:
    explicit TfAbout(QWidget *parent = nullptr);
    ~TfAbout() override;

    // Event handlers.
    void FormCreate();
    bool FormKeyDown(int key);
    void Label2Click();
    void Label4Click();
    void Label5Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<Ui::TfAbout> m_ui;
};

// The window while it is open.
extern TfAbout *fAbout;
