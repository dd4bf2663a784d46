// Program entry: the title, the three windows in their order, the event loop.

#include "configdir.h"
#include "uaddrule.h"
#include "umain.h"
#include "urules.h"
#include "varnoapp.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char **argv)
{
    // Without a display Qt would abort with a long message; say it in one line instead.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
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

    auto main = std::make_unique<TfMain>();
    fMain = main.get();
    auto rules = std::make_unique<TfRules>(main.get());
    fRules = rules.get();
    auto addRule = std::make_unique<TfAddRule>(main.get());
    fAddRule = addRule.get();

    main->setCommandLineFiles(app.fileArguments());
    main->show();
    const int result = QApplication::exec();

    fAddRule = nullptr;
    fRules = nullptr;
    addRule.reset();
    rules.reset();
    main.reset();
    return result;
}
