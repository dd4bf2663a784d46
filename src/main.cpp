// Program entry: the command line first (the batch mode, undo, the watch, help, version), else the
// window (gui/windowmain), from a module loaded only then. Both ways speak the user's language
// (Translations).

#include "cli/commandline.h"
#include "core/translations.h"
#include "gui/windowmain.h"

#include <QCoreApplication>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <dlfcn.h>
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

using WindowMain = decltype(&varnoWindowMain);

// The windows' module, where this copy of the program keeps it: installed, lib/varno beside the
// program's folder; in a build folder, the program's own folder. Null, with dlerror's account in
// `problem`, when it cannot be loaded.
WindowMain loadWindowModule(QByteArray *problem)
{
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        *problem = "cannot find the program's own file: " + QByteArray(std::strerror(errno));
        return nullptr;
    }
    QByteArray folder(self, length);
    folder.truncate(folder.lastIndexOf('/') + 1);
    QByteArray path = folder + VARNO_WINDOW_MODULE_FROM_BINDIR;
    const QByteArray beside = folder + VARNO_WINDOW_MODULE;
    // Missing from both, the installed place is the one to name.
    if (::access(path.constData(), F_OK) != 0 && ::access(beside.constData(), F_OK) == 0)
        path = beside;
    // Bound at once, so that a module from another build fails here with its reason, not at its first
    // call of a function this program lacks.
    void *module = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        *problem = ::dlerror();
        return nullptr;
    }
    auto *windowMain = reinterpret_cast<WindowMain>(::dlsym(module, "varnoWindowMain"));
    if (!windowMain)
        *problem = ::dlerror();
    return windowMain;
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
    const bool noDisplay = qEnvironmentVariableIsEmpty("DISPLAY") &&
                           qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
                           qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    QByteArray problem;
    const WindowMain windowMain = noDisplay ? nullptr : loadWindowModule(&problem);
    if (!windowMain) {
        QCoreApplication app(argc, argv);
        const Translations translations(QLocale::system());
        if (noDisplay)
            printCommandLineError(QCoreApplication::translate(
                "CommandLine", "no display found (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                               "start it from a desktop session, or use 'varno --batch PATH...' "
                               "without a window (see 'varno --help')."));
        else
            printCommandLineError(
                QCoreApplication::translate("CommandLine",
                                            "the window cannot be opened, as its part of the program "
                                            "does not load (%1); the commands without a window still "
                                            "work (see 'varno --help').")
                    .arg(QString::fromLocal8Bit(problem)));
        return EXIT_FAILURE;
    }

    // A leading "--" ends the (absent) options; everything after it is a file.
    QList<QByteArray> files = parseCommandLine(std::exchange(arguments, {})).paths;
    return windowMain(argc, argv, &files);
}
