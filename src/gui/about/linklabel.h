#pragma once
// A link in a window: a label that opens its page when clicked, or when it has the keyboard (Tab reaches
// it) and Enter or Space is pressed. It shows when it has the keyboard, and a screen reader reads it as
// a link that can be pressed.

#include <QLabel>

class LinkLabel final : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LinkLabel)

public:
    explicit LinkLabel(QWidget *parent = nullptr);

    // Opens the page, as a click does.
    void activate();

Q_SIGNALS:
    void activated();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
