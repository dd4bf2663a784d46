#include "gui/windowmain.h"

#include "core/errors.h"
#include "core/store/configdir.h"
#include "core/translations.h"
#include "gui/main/commandlinerows.h"
#include "gui/main/mainwindow.h"
#include "gui/main/singleinstance.h"
#include "gui/varnoapp.h"
#include "gui/varnowindows.h"
#include "gui/widgets/dialogs.h"

#include <cstdlib>
#include <dlfcn.h>
#include <memory>
#include <thread>
#include <utility>

namespace {
// Fontconfig's first use reads and parses its whole configuration (12-20 ms), and that first use is
// the font database's, in the middle of the window's making. Started here, beside the application
// object's making, it is ready by then. Fontconfig's start is thread-safe, but two starts at once
// would each do all of the work: the window's making waits for this one to end first.
// The program has fontconfig only through Qt: it is looked up among the libraries already loaded
// (never loaded here), and a Qt without it simply has none.
std::jthread startFontconfig()
{
    void *library = dlopen("libfontconfig.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (!library)
        return {};
    using Init = int (*)();
    const auto init = reinterpret_cast<Init>(dlsym(library, "FcInit"));
    if (!init)
        return {};
    return std::jthread(init);
}
} // namespace

int varnoWindowMain(int argc, char **argv, QList<QByteArray> *files)
{
    std::jthread fontconfig = startFontconfig();
    const auto fontconfigReady = [&fontconfig] {
        if (fontconfig.joinable())
            fontconfig.join();
    };
    const QString title = QStringLiteral("Varno");
    setApplicationTitle(title);
    // The files' rows are made and matched on worker threads from here, before the application object:
    // they need only the core and the rules file. The files share the arguments' list, which goes with
    // the rows made from it.
    auto rows = std::make_unique<CommandLineRows>(*files);

    VarnoApplication app(argc, argv);
    const Translations translations(QLocale::system());
    QCoreApplication::setApplicationName(title);
    QCoreApplication::setApplicationVersion(QLatin1String(VARNO_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("varno"));

    // A window already open takes the files and comes to the front. One that is open but does not
    // take them gets no second window beside it: the user is told, on standard error for a terminal and
    // in a box for a start from a file manager.
    SingleInstance instance;
    switch (instance.handOver(*files)) {
    case SingleInstance::Outcome::HandedOver:
        rows->cancel();
        fontconfigReady(); // ended before the application object, which may take fontconfig down
        return EXIT_SUCCESS;
    case SingleInstance::Outcome::NotHandedOver:
        rows->cancel();
        fontconfigReady();
        printCommandLineError(instance.errorString());
        Dialogs::message(nullptr, QMessageBox::Warning, title, instance.errorString(), QMessageBox::Ok);
        return EXIT_FAILURE;
    case SingleInstance::Outcome::OwnWindow:
        break;
    }

    *files = {}; // the rows hold them from here on
    fontconfigReady();
    VarnoWindows windows(VarnoWindows::Dialogs::Later);
    windows.main()->setCommandLineRows(std::move(rows));
    windows.main()->holdFileIconsUntilPainted();
    instance.listen([&windows](const QList<QByteArray> &paths) {
        SingleInstance::bringToFront(windows.main());
        windows.main()->addDroppedFiles(paths);
    });
    windows.main()->show();
    return QApplication::exec();
}
