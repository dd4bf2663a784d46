#pragma once
// Every message box and question of the program goes through here, so that tests can answer them
// ahead ("next answer") instead of chasing modal windows.

#include <QMessageBox>
#include <QString>

namespace Dialogs {

QMessageBox::StandardButton message(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// Tests: the next box is not shown; it is answered with this button at once. Answers queue up.
void setNextAnswer(QMessageBox::StandardButton answer);
bool hasPendingAnswers();
void clearPendingAnswers();

// Tests: the last box asked, answered or shown.
struct Asked
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    int count = 0; // boxes asked since the last clearPendingAnswers()
};
const Asked &lastAsked();

} // namespace Dialogs
