/*
 * Answers the callbacks of a file operation with modal dialogs on one window. A name conflict
 * becomes a question whose buttons depend on what ConflictPolicy allows, and a ticked answer is
 * kept in m_forAll for later conflicts. For a copy, copyStarted() decides whether a dialog exists,
 * copyProgress() updates it and reports cancellation, and copyFinished() destroys it. A null
 * m_progress means that the current copy shows nothing and cannot be cancelled here.
 */
#include "gui/main/runprompts.h"

#include "gui/widgets/dialogs.h"
#include "core/run/conflictpolicy.h"
#include "core/textbytes.h"

#include <QCoreApplication>
#include <QLocale>
#include <QProgressBar>
#include <QProgressDialog>

namespace {
// Trailing slashes go first, or the part after the last slash would be empty: "/a/b/" gives "b". A
// path without a slash comes back whole, since lastIndexOf() is then -1.
QString displayName(const QByteArray &path)
{
    QByteArray trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith('/'))
        trimmed.chop(1);
    return bytesToText(trimmed.mid(trimmed.lastIndexOf('/') + 1));
}

QString displayFolder(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return bytesToText(slash <= 0 ? QByteArrayLiteral("/") : path.left(slash));
}
} // namespace

RunPrompts::RunPrompts(QWidget *window)
    : m_window(window)
{}

// Defined here because unique_ptr needs the complete QProgressDialog to delete it, and the header
// only declares that class.
RunPrompts::~RunPrompts() = default;

ConflictAnswer RunPrompts::resolveConflict(const Conflict &conflict)
{
    // A remembered answer counts only where this conflict allows it: after "Replace" for all, a
    // conflict that forbids replacing is still asked about.
    if (m_forAll && ConflictPolicy::allows(conflict, *m_forAll))
        return *m_forAll;

    // Both values go into one arg() call, so a "%2" inside a file name is not taken for a
    // placeholder.
    const QString exists = QCoreApplication::translate("RunPrompts", "\"%1\" already exists in \"%2\".")
                               .arg(displayName(conflict.target), displayFolder(conflict.target));
    const QString forAll = QCoreApplication::translate("RunPrompts", "Do this for all remaining conflicts");
    QStringList buttons;
    // Runs parallel to `buttons`: the index of the pressed button picks the answer, so both lists
    // must keep the same order.
    QList<ConflictAnswer> meaning;
    QString text;
    if (ConflictPolicy::allows(conflict, ConflictAnswer::Replace)) {
        text = exists + QStringLiteral("\n\n") +
               QCoreApplication::translate("RunPrompts",
                                           "Replace it with the file being moved, keep both files, or skip this file?");
        buttons = {QCoreApplication::translate("RunPrompts", "Replace"),
                   QCoreApplication::translate("RunPrompts", "Keep both"),
                   QCoreApplication::translate("RunPrompts", "Skip")};
        meaning = {ConflictAnswer::Replace, ConflictAnswer::KeepBoth, ConflictAnswer::Skip};
    } else {
        text = exists + QStringLiteral("\n\n") +
               (conflict.restoring
                    ? QCoreApplication::translate(
                          "RunPrompts", "Putting things back never replaces anything: keep both, or skip this one?")
                : conflict.madeByThisRun
                    ? QCoreApplication::translate("RunPrompts",
                                                  "It was put there by this run, which never replaces what it "
                                                  "moved itself: keep both, or skip this one?")
                    : QCoreApplication::translate(
                          "RunPrompts", "Folders are never merged or replaced: keep both, or skip this one?"));
        buttons = {QCoreApplication::translate("RunPrompts", "Keep both"),
                   QCoreApplication::translate("RunPrompts", "Skip")};
        meaning = {ConflictAnswer::KeepBoth, ConflictAnswer::Skip};
    }
    // Skip must stay last in both lists for this index to hold: 2 with three buttons, 1 with two.
    const int skip = int(meaning.size()) - 1;
    const Dialogs::Choice choice =
        Dialogs::choose(m_window, QMessageBox::Question, QCoreApplication::translate("RunPrompts", "Name Taken"),
                        text, buttons, int(meaning.indexOf(ConflictAnswer::KeepBoth)), skip, forAll);
    // An index outside the list, such as -1, counts as Skip, which leaves both files alone.
    const ConflictAnswer answer =
        choice.button >= 0 && choice.button < meaning.size() ? meaning[choice.button] : ConflictAnswer::Skip;
    if (choice.checked)
        m_forAll = answer;
    return answer;
}

void RunPrompts::copyStarted(const QByteArray &source, qint64 total)
{
    m_progress.reset();
    if (total <= progressThreshold)
        return;
    m_copyName = displayName(source);
    m_progress = std::make_unique<QProgressDialog>(m_window);
    m_progress->setObjectName(QStringLiteral("MoveProgress"));
    m_progress->setWindowTitle(QCoreApplication::translate("RunPrompts", "Moving"));
    m_progress->setWindowModality(Qt::WindowModal);
    // Otherwise the dialog would reset and hide itself on reaching its maximum, before
    // copyFinished().
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    m_progress->setMinimumDuration(0);
    // Thousandths rather than bytes, because the bar takes int and a large copy's byte count may
    // not fit.
    m_progress->setRange(0, 1000);
    m_progress->setMinimumWidth(420);
    if (auto *bar = m_progress->findChild<QProgressBar *>())
        bar->setAccessibleName(QCoreApplication::translate("RunPrompts", "Copy progress"));
    m_progress->show();
    copyProgress(0, total);
}

bool RunPrompts::copyProgress(qint64 done, qint64 total)
{
    if (!m_progress)
        return true;
    // Painting every chunk would slow the copy: a few times a second is enough to see it move.
    if (!m_sinceUpdate.isValid() || m_sinceUpdate.elapsed() >= 40 || done == total) {
        const QLocale locale;
        m_progress->setLabelText(QCoreApplication::translate("RunPrompts", "Moving \"%1\"\n%2 of %3")
                                     .arg(m_copyName, locale.formattedDataSize(done), locale.formattedDataSize(total)));
        // Multiplied before dividing, as integer division would otherwise give 0 until the end: 25
        // MB of 100 MB gives 250.
        m_progress->setValue(total > 0 ? int(done * 1000 / total) : 1000);
        m_sinceUpdate.start();
    }
    // Runs on every call, even when the repaint is skipped, so that a click on Cancel is seen by
    // the check below.
    QCoreApplication::processEvents();
    return !m_progress->wasCanceled();
}

void RunPrompts::copyFinished()
{
    m_progress.reset();
}
