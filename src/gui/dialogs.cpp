/*
 * Shows a message box, or answers it from a queue without showing it. The queue and the record of
 * the last question are function statics, shared by all callers and held without a lock, so calls
 * belong on the GUI thread.
 */
#include "dialogs.h"

#include <QQueue>

namespace Dialogs {
namespace {
QQueue<QMessageBox::StandardButton> &answers()
{
    static QQueue<QMessageBox::StandardButton> queue;
    return queue;
}
Asked &asked()
{
    static Asked last;
    return last;
}
} // namespace

QMessageBox::StandardButton message(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    Asked &last = asked();
    last.icon = icon;
    last.title = title;
    last.text = text;
    ++last.count;
    // The question is recorded above in either case. A queued answer is returned as it is, even
    // when it is not among `buttons`.
    if (!answers().isEmpty())
        return answers().dequeue();

    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText); // masks and paths are shown as they are, never as markup
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void setNextAnswer(QMessageBox::StandardButton answer)
{
    answers().enqueue(answer);
}

bool hasPendingAnswers()
{
    return !answers().isEmpty();
}

void clearPendingAnswers()
{
    answers().clear();
    asked() = Asked();
}

const Asked &lastAsked()
{
    return asked();
}

} // namespace Dialogs
