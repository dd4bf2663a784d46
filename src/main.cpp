// Program entry: the command line first (the batch mode, undo, the watch, help, version), else the
// window (gui/windowmain). Both ways speak the user's language (Translations).

#include "cli/commandline.h"
#include "core/translations.h"
#include "gui/windowmain.h"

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

    // A leading "--" ends the (absent) options; everything after it is a file.
    QList<QByteArray> files = parseCommandLine(std::exchange(arguments, {})).paths;
    return varnoWindowMain(argc, argv, &files);
}
