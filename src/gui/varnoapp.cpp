#include "gui/varnoapp.h"

#include "gui/about/checkupthread.h"
#include "gui/widgets/errorreport.h"

#include <cstring>

namespace {
// QApplication keeps a reference to argc for its whole life, and may edit argv: give it the program
// name only.
int g_qtArgc = 1;
} // namespace

VarnoApplication::VarnoApplication(int argc, char **argv)
    : QApplication(g_qtArgc, argv)
    , m_argc(argc)
    , m_argv(argv)
{}

QList<QByteArray> VarnoApplication::fileArguments() const
{
    // Made when asked, over argv's memory: a start with 100,000 files keeps no second list of them.
    QList<QByteArray> arguments;
    arguments.reserve(m_argc);
    for (int i = 1; i < m_argc; ++i)
        arguments.append(QByteArray::fromRawData(m_argv[i], qsizetype(std::strlen(m_argv[i]))));
    return arguments;
}

VarnoApplication::~VarnoApplication()
{
    // An update check still under way ends with the application, never after it.
    TCheckUpThread::stopAll();
}

bool VarnoApplication::notify(QObject *receiver, QEvent *event)
{
    // Handlers guard themselves; this is the last line for anything that slipped through.
    bool result = false;
    ErrorReport::guard([&] { result = QApplication::notify(receiver, event); });
    return result;
}
