// Program entry: the title, the three windows in their order, the event loop.

#include "configdir.h"
#include "umain.h"
#include "varnoapp.h"
#include "windows.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    // Without a display Qt would abort with a long message; say it in one line instead.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "varno: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                             "start it from a desktop session.\n");
        return EXIT_FAILURE;
    }

    VarnoApplication app(argc, argv);
    const QString title = QStringLiteral("Varno");
    setApplicationTitle(title);
    QCoreApplication::setApplicationName(title);
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0.1"));
    QGuiApplication::setDesktopFileName(QStringLiteral("varno"));

    VarnoWindows windows;
    windows.main()->setCommandLineFiles(app.fileArguments());
    windows.main()->show();
    return QApplication::exec();
}
