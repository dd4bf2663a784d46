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
{
    // Not copied: argv outlives the application.
    m_fileArguments.reserve(argc);
    for (int i = 1; i < argc; ++i)
        m_fileArguments.append(QByteArray::fromRawData(argv[i], qsizetype(std::strlen(argv[i]))));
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
