/*
 * Turns a caught exception into a message and asks the user whether to go on or end the process.
 * Control runs from showException() to show(), which asks through Dialogs, so queued test answers
 * work here too.
 */
#include "gui/widgets/errorreport.h"

#include "core/store/configdir.h"
#include "gui/widgets/dialogs.h"
#include "core/errors.h"

#include <QApplication>

#include <cstdio>
#include <unistd.h>

namespace ErrorReport {
namespace {
std::function<void()> &terminateHook()
{
    static std::function<void()> hook;
    return hook;
}
} // namespace

QString reportText(const QString &error)
{
    QString text = error;
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text + QStringLiteral("\n\n") +
           QApplication::translate("Varno", "Press OK to ignore and risk data corruption.") + QLatin1Char('\n') +
           QApplication::translate("Varno", "Press Cancel to kill the program.");
}

void show(const QString &error)
{
    const auto answer = Dialogs::message(QApplication::activeWindow(), QMessageBox::Critical, applicationTitle(),
                                         reportText(error), QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
    // Anything but OK ends the program, including the NoButton that comes back when a test hook
    // turns the box away.
    if (answer == QMessageBox::Ok)
        return;
    if (terminateHook()) {
        terminateHook()();
        return;
    }
    // _exit() runs no destructors or exit handlers and flushes no C streams, so they are flushed
    // here first.
    std::fflush(nullptr);
    ::_exit(EXIT_FAILURE);
}

void setTerminateHook(std::function<void()> hook)
{
    terminateHook() = std::move(hook);
}

void showException(std::exception_ptr error)
{
    // An exception_ptr does not reveal its type; rethrowing lets the handlers sort it out, the
    // first match winning.
    try {
        std::rethrow_exception(error);
    } catch (const VarnoError &e) {
        show(e.message());
    } catch (const std::exception &e) {
        show(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        show(QApplication::translate("Varno", "Unknown error"));
    }
}

} // namespace ErrorReport
