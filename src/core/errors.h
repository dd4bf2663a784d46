#pragma once
// The one exception type every failure of the program is raised as. It carries the user-facing text;
// the general error report (gui) shows it and decides whether the program goes on.

#include <QString>

#include <stdexcept>

// One line on standard error, after the program's name: how the command-line modes and the window's
// start tell of what stops them.
void printCommandLineError(const QString &message);

class VarnoError : public std::runtime_error
{
public:
    explicit VarnoError(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {}

    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};
