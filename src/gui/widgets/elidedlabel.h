#pragma once
// A one-line label that never widens its window: a text too long for it loses its middle on screen
// (the start and the end, where a status says how it went, stay), while text() keeps it whole.

#include <QLabel>

class ElidedLabel final : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ElidedLabel)

public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
