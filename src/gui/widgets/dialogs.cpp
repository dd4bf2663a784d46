/*
 * Shows message boxes, questions with custom buttons and file choosers. Each of them first records
 * what it asks, then takes a queued answer if there is one, then turns to the hook, and only after
 * that opens a modal window. The queues, the record and the hook are shared by the whole process,
 * so what one test leaves behind is met by the next.
 */
#include "gui/widgets/dialogs.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QPushButton>
#include <QQueue>

namespace Dialogs {
namespace {
// A static inside a function is made on first use, so it is ready even for a caller that runs
// during static initialization.
QQueue<QMessageBox::StandardButton> &answers()
{
    static QQueue<QMessageBox::StandardButton> queue;
    return queue;
}
QQueue<Choice> &choices()
{
    static QQueue<Choice> queue;
    return queue;
}
QQueue<QStringList> &paths()
{
    static QQueue<QStringList> queue;
    return queue;
}
Asked &asked()
{
    static Asked last;
    return last;
}
std::function<void(const Asked &)> &unansweredHook()
{
    static std::function<void(const Asked &)> hook;
    return hook;
}
// The count rises even when title and text repeat, which tells a second identical box from the
// first.
void remember(QMessageBox::Icon icon, const QString &title, const QString &text)
{
    Asked &last = asked();
    last.icon = icon;
    last.title = title;
    last.text = text;
    ++last.count;
}
} // namespace

QMessageBox::StandardButton message(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    remember(icon, title, text);
    // A queued answer wins over the hook and is not compared with `buttons`: a queued Yes comes
    // back even from a box offering only Ok.
    if (!answers().isEmpty())
        return answers().dequeue();
    if (unansweredHook()) {
        // The hook receives a reference to the shared record, so a box asked from inside the hook
        // changes what it is reading.
        unansweredHook()(asked());
        return QMessageBox::NoButton;
    }

    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText); // masks and paths are shown as they are, never as markup
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

Choice choose(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
              const QStringList &buttons, int defaultIndex, int escapeIndex, const QString &checkText)
{
    remember(icon, title, text);
    if (!choices().isEmpty())
        return choices().dequeue();
    if (unansweredHook()) {
        unansweredHook()(asked());
        return Choice{escapeIndex, false};
    }

    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    QList<QAbstractButton *> made;
    for (const QString &caption : buttons)
        made.append(box.addButton(caption, QMessageBox::ActionRole));
    // An index outside the list, such as -1, leaves the choice of default to Qt.
    if (defaultIndex >= 0 && defaultIndex < made.size())
        box.setDefaultButton(qobject_cast<QPushButton *>(made[defaultIndex]));
    if (escapeIndex >= 0 && escapeIndex < made.size())
        box.setEscapeButton(made[escapeIndex]);
    // The box owns the check box, so it still exists when its state is read after exec().
    auto *check = new QCheckBox(checkText, &box);
    if (!checkText.isEmpty())
        box.setCheckBox(check);
    box.exec();
    Choice choice;
    // With three buttons, a click on the second gives 1; if no known button was clicked, indexOf()
    // gives -1 and `escapeIndex` takes its place.
    choice.button = int(made.indexOf(box.clickedButton()));
    if (choice.button < 0)
        choice.button = escapeIndex;
    choice.checked = !checkText.isEmpty() && check->isChecked();
    return choice;
}

// Answered ahead, refused by the tests' hook, or asked; `ask` shows the chooser.
static QStringList choosePaths(const QString &title, const std::function<QStringList()> &ask)
{
    remember(QMessageBox::NoIcon, title, title);
    if (!paths().isEmpty())
        return paths().dequeue();
    if (unansweredHook()) {
        unansweredHook()(asked());
        return {};
    }
    return ask();
}

QStringList chooseFiles(QWidget *parent, const QString &title, const QString &folder)
{
    return choosePaths(title, [&] { return QFileDialog::getOpenFileNames(parent, title, folder); });
}

QString chooseFolder(QWidget *parent, const QString &title, const QString &folder)
{
    // The single folder travels as a list so that both choosers share one path; an empty pick
    // becomes an empty list, and of several queued paths only the first is used.
    const QStringList chosen = choosePaths(title, [&] {
        const QString picked = QFileDialog::getExistingDirectory(parent, title, folder);
        return picked.isEmpty() ? QStringList() : QStringList{picked};
    });
    return chosen.isEmpty() ? QString() : chosen.constFirst();
}

void setNextPaths(const QStringList &chosen)
{
    // An empty list is still an entry: it makes the next chooser return nothing instead of
    // opening.
    paths().enqueue(chosen);
}

void setNextChoice(int button, bool checked)
{
    choices().enqueue(Choice{button, checked});
}

void setNextAnswer(QMessageBox::StandardButton answer)
{
    answers().enqueue(answer);
}

bool hasPendingAnswers()
{
    return !answers().isEmpty() || !choices().isEmpty() || !paths().isEmpty();
}

void clearPendingAnswers()
{
    answers().clear();
    choices().clear();
    paths().clear();
    // This also sets the count back to 0; the hook stays set.
    asked() = Asked();
}

const Asked &lastAsked()
{
    return asked();
}

void setUnansweredHook(std::function<void(const Asked &)> hook)
{
    // An empty function removes the hook, since it tests as false.
    unansweredHook() = std::move(hook);
}

} // namespace Dialogs
