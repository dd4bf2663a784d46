#pragma once
// The general error report: an error that no operation caught abandons its event handler and is shown
// here; OK goes on with the event loop, Cancel ends the program at once.

#include <QString>

#include <exception>
#include <functional>

namespace ErrorReport {

// The text of the box: the error with a full stop, an empty line, then the two choices.
QString reportText(const QString &error);

// Shows the report (modal, titled with the application title). Returns when OK was chosen.
void show(const QString &error);

// Shows the report for an exception caught by guard().
void showException(std::exception_ptr error);

// Tests replace what Cancel does (by default the process ends at once with exit status 1).
void setTerminateHook(std::function<void()> hook);

// Runs an event handler; an exception it raises ends the handler and goes to the report.
// Returns false when the handler was abandoned.
template <typename Handler> bool guard(Handler &&handler)
{
    try {
        handler();
        return true;
    } catch (...) {
        showException(std::current_exception());
        return false;
    }
}

} // namespace ErrorReport
