// Program entry: the command line first (the batch mode, undo, the watch, help, version), else the
// title, the hand-over to a window already open, the three windows in their order and the event loop.
// Both ways speak the user's language (Translations).

#include "cli/commandline.h"
#include "core/store/configdir.h"
#include "core/translations.h"
#include "gui/main/commandlinerows.h"
#include "gui/main/mainwindow.h"
#include "gui/main/singleinstance.h"
#include "gui/varnoapp.h"
#include "gui/varnowindows.h"
#include "gui/widgets/dialogs.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A standard stream closed by whoever started us would hand its number to the next file opened (the
// journal, say), and error lines would land in it: each closed one is /dev/null instead.
void openClosedStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != fd) {
                ::dup2(opened, fd);
                ::close(opened);
            }
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    openClosedStandardStreams();
    // The arguments are not copied: argv lives as long as the program, and 100,000 files would cost
    // 100,000 allocations.
    QList<QByteArray> arguments;
    arguments.reserve(argc);
    for (int i = 1; i < argc; ++i)
        arguments.append(QByteArray::fromRawData(argv[i], qsizetype(std::strlen(argv[i]))));
    if (isCommandLineMode(arguments))
        return commandLineMain(argc, argv);

    // Without a display Qt would abort with a long message; say it in one line instead.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        QCoreApplication app(argc, argv);
        const Translations translations(QLocale::system());
        printCommandLineError(QCoreApplication::translate(
            "CommandLine", "no display found (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                           "start it from a desktop session, or use 'varno --batch PATH...' "
                           "without a window (see 'varno --help')."));
        return EXIT_FAILURE;
    }

    VarnoApplication app(argc, argv);
    const Translations translations(QLocale::system());
    const QString title = QStringLiteral("Varno");
    setApplicationTitle(title);
    QCoreApplication::setApplicationName(title);
    QCoreApplication::setApplicationVersion(QLatin1String(VARNO_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("varno"));

    // A leading "--" ends the (absent) options; everything after it is a file.
    // The files share the arguments' list, which goes with the rows made from it.
    QList<QByteArray> files = parseCommandLine(std::exchange(arguments, {})).paths;
    // A window already open takes the files and comes to the front. One that is open but does not
    // take them gets no second window beside it: the user is told, on standard error for a terminal and
    // in a box for a start from a file manager.
    SingleInstance instance;
    switch (instance.handOver(files)) {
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
    auto rows = std::make_unique<CommandLineRows>(std::move(files));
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
