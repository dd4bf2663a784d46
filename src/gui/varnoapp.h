#pragma once
// The application object: keeps the command line whole (every argument is a file, so Qt's own options
// such as -style are not taken from it) and routes any exception that escapes an event handler to the
// general error report.

#include <QApplication>
#include <QByteArray>
#include <QList>

class VarnoApplication final : public QApplication
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VarnoApplication)

public:
    VarnoApplication(int argc, char **argv);
    ~VarnoApplication() override;

    // The arguments after the program name, byte for byte (over argv's own memory, which must stay).
    QList<QByteArray> fileArguments() const;

    bool notify(QObject *receiver, QEvent *event) override;

private:
    int m_argc;
    char **m_argv;
};
