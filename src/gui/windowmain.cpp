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
#include <memory>
#include <utility>

int varnoWindowMain(int argc, char **argv, QList<QByteArray> *files)
{
    VarnoApplication app(argc, argv);
    const Translations translations(QLocale::system());
    const QString title = QStringLiteral("Varno");
    setApplicationTitle(title);
    QCoreApplication::setApplicationName(title);
    QCoreApplication::setApplicationVersion(QLatin1String(VARNO_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("varno"));

    // A window already open takes the files and comes to the front. One that is open but does not
    // take them gets no second window beside it: the user is told, on standard error for a terminal and
    // in a box for a start from a file manager.
    SingleInstance instance;
    switch (instance.handOver(*files)) {
    case SingleInstance::Outcome::HandedOver:
        return EXIT_SUCCESS;
    case SingleInstance::Outcome::NotHandedOver:
        printCommandLineError(instance.errorString());
        Dialogs::message(nullptr, QMessageBox::Warning, title, instance.errorString(), QMessageBox::Ok);
        return EXIT_FAILURE;
    case SingleInstance::Outcome::OwnWindow:
        break;
    }

    // The files' rows are made and matched on a worker thread while the windows are being made.
    // The files share the arguments' list, which goes with the rows made from it.
    auto rows = std::make_unique<CommandLineRows>(std::exchange(*files, {}));
    VarnoWindows windows;
    windows.main()->setCommandLineRows(std::move(rows));
    windows.main()->holdFileIconsUntilPainted();
    instance.listen([&windows](const QList<QByteArray> &paths) {
        SingleInstance::bringToFront(windows.main());
        windows.main()->addDroppedFiles(paths);
    });
    windows.main()->show();
    return QApplication::exec();
}
