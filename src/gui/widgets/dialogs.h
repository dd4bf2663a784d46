#pragma once
// Every message box and question of the program goes through here, so that tests can answer them
// ahead ("next answer") instead of chasing modal windows.

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

namespace Dialogs {

QMessageBox::StandardButton message(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// A question with buttons of its own and a check box below them ("Do this for all ..."). Returns the
// index of the button chosen, or `escapeIndex` when the box is closed; *checked tells the box's state.
struct Choice
{
    int button = -1;
    bool checked = false;
};
Choice choose(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
              const QStringList &buttons, int defaultIndex, int escapeIndex, const QString &checkText);

// File choosers, the desktop's own where it has one: files (several at once), or one folder; empty when
// cancelled. `folder` is where they open.
QStringList chooseFiles(QWidget *parent, const QString &title, const QString &folder);
QString chooseFolder(QWidget *parent, const QString &title, const QString &folder);

// Tests: the next file chooser is not shown; it answers these paths at once (none: cancelled).
// Paths queue up apart from answers and choices.
void setNextPaths(const QStringList &paths);

// Tests: the next choice is not shown; it is answered at once. Choices queue up apart from answers.
void setNextChoice(int button, bool checked = false);

// Tests: the next box is not shown; it is answered with this button at once. Answers queue up.
void setNextAnswer(QMessageBox::StandardButton answer);
bool hasPendingAnswers(); // answers, choices or paths
void clearPendingAnswers();

// Tests: the last box asked, answered or shown.
struct Asked
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;  // a file chooser's is its title
    int count = 0; // boxes and choosers asked since the last clearPendingAnswers()
};
const Asked &lastAsked();

// Tests: while a hook is set, a box with no answer queued is not shown either: the hook is told of it,
// and the box counts as closed without a choice (NoButton; a choice's escape button; no paths).
void setUnansweredHook(std::function<void(const Asked &)> hook);

} // namespace Dialogs
