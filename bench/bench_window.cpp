// The window's move run as a user times it: the real program under a real X server, from the M key to the
// last file's arrival in its folder, against coreutils mv, side by side in one run.
//
// The benchmark starts Xvfb (one screen of 1600 x 1000) and openbox on DISPLAY, then, for each
// repetition and alternating which goes first, from freshly made files with the page cache synced:
//   varno  `varno -- FILES...` (Release, an isolated HOME and configuration with 10 rules into 10
//          folders); once its window is mapped (its list is filled before the window is shown) and has
//          the focus, the M key is sent by XTest (`xdotool key m`) and the clock runs until inotify has
//          seen every file arrive (IN_MOVED_TO in the 10 folders; after a queue overflow the folders are
//          counted instead);
//   mv     one `mv -t FOLDER -- FILES...` per folder, the 10 processes timed together.
// Run it pinned (`taskset -c A,B`): the X server, the window manager, varno and mv inherit the pinning.
//
//   bench_window [--reps=N] [--files=N] [--disk=FOLDER] [--display=:N] [--profile=PERF.DATA] [--varno=BINARY]
//                [--before=BINARY]
//
// --varno runs another build of the program in place of this one; --before runs another build as a third
// side of each repetition (an older one, for a before and after in one run).
// --profile records the varno process and the X server with `perf record -g` (the CPU's samples and the
// switches away, for the waits) during the first varno run (the clock's span: the key to the last arrival).

#include "figures.h"
#include "processes.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <time.h>

namespace {

constexpr int folders = 10;

struct Options
{
    int reps = 7;
    int files = 30000;
    QByteArray disk = "/var/tmp";
    QByteArray display = ":71";
    QByteArray profile;
    QByteArray varno = VARNO_BINARY;
    QByteArray before; // another build, run beside the two
};

Options parse(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        const QByteArray value = arg.mid(arg.indexOf('=') + 1);
        if (arg.startsWith("--reps="))
            o.reps = std::max(1, value.toInt());
        else if (arg.startsWith("--files="))
            o.files = std::max(folders, value.toInt());
        else if (arg.startsWith("--disk="))
            o.disk = value;
        else if (arg.startsWith("--display="))
            o.display = value;
        else if (arg.startsWith("--profile="))
            o.profile = value;
        else if (arg.startsWith("--varno="))
            o.varno = value;
        else if (arg.startsWith("--before="))
            o.before = value;
        else
            fail("unknown argument " + arg.toStdString() +
                 " (--reps=N --files=N --disk=FOLDER --display=:N --profile=PERF.DATA --varno=BINARY --before=BINARY)");
    }
    return o;
}

void reset(const QByteArray &folder)
{
    std::error_code ignored;
    std::filesystem::remove_all(folder.constData(), ignored);
    std::filesystem::create_directories(folder.constData(), ignored);
}

QByteArray folderName(const QByteArray &dst, int f)
{
    return dst + "/d" + QByteArray::number(f);
}

// A process started with its own environment (null: ours), its output to `out`.
pid_t start(const std::vector<QByteArray> &args, const std::vector<QByteArray> *env = nullptr,
            const char *out = "/dev/null")
{
    std::vector<char *> argv;
    for (const QByteArray &a : args)
        argv.push_back(const_cast<char *>(a.constData()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    if (env) {
        for (const QByteArray &e : *env)
            envp.push_back(const_cast<char *>(e.constData()));
        envp.push_back(nullptr);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env ? envp.data() : environ) != 0)
        fail("cannot start " + args[0].toStdString());
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int waitFor(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Runs a program to its end and returns what it printed.
QByteArray output(const std::vector<QByteArray> &args, const std::vector<QByteArray> *env, const QByteArray &scratch)
{
    const QByteArray file = scratch + "/output";
    if (const int rc = waitFor(start(args, env, file.constData())); rc != 0)
        fail(args[0].toStdString() + " " + args[1].toStdString() + " failed (" + std::to_string(rc) + ")");
    QFile f(QString::fromLocal8Bit(file));
    if (!f.open(QIODevice::ReadOnly))
        fail("cannot read " + file.toStdString());
    return f.readAll().trimmed();
}

// Waits on `fd` for up to `ms`; false when nothing came.
bool readable(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    int n;
    while ((n = ::poll(&p, 1, ms)) < 0 && errno == EINTR) {
    }
    return n > 0;
}

// The X server and the window manager while they run, ended also when the benchmark fails (exit()).
pid_t startedServer = -1;
pid_t startedWm = -1;

void endDisplay()
{
    for (pid_t *pid : {&startedWm, &startedServer}) {
        if (*pid > 0) {
            ::kill(*pid, SIGTERM);
            waitFor(*pid);
            *pid = -1;
        }
    }
}

// The X server and its window manager, for the whole benchmark.
class Display
{
public:
    Display(const QByteArray &display, const QByteArray &scratch)
        : m_display(display)
    {
        // -displayfd: the server writes its number there once it accepts connections.
        int ready[2];
        if (::pipe(ready) != 0)
            fail("pipe");
        m_server = start({"Xvfb", display, "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-displayfd",
                          QByteArray::number(ready[1])},
                         nullptr, (scratch + "/xvfb.log").constData());
        startedServer = m_server;
        std::atexit(endDisplay);
        ::close(ready[1]);
        char number[16] = {};
        if (!readable(ready[0], 20000) || ::read(ready[0], number, sizeof number - 1) <= 0)
            fail("Xvfb did not start on " + display.toStdString() + " (see " + scratch.toStdString() + "/xvfb.log)");
        ::close(ready[0]);

        // openbox runs its --startup command once it manages the screen.
        const QByteArray fifo = scratch + "/wm-ready";
        ::mkfifo(fifo.constData(), 0600);
        const int wmReady = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        std::vector<QByteArray> env = environment();
        m_wm = start({"openbox", "--startup", "sh -c 'echo ready > " + fifo + "'"}, &env,
                     (scratch + "/openbox.log").constData());
        startedWm = m_wm;
        char line[8];
        if (wmReady < 0 || !readable(wmReady, 20000) || ::read(wmReady, line, sizeof line) <= 0)
            fail("openbox did not start");
        ::close(wmReady);
    }
    ~Display() { endDisplay(); }
    Display(const Display &) = delete;
    Display &operator=(const Display &) = delete;

    pid_t server() const { return m_server; }
    // Ours with DISPLAY set.
    std::vector<QByteArray> environment(const std::vector<QByteArray> &more = {}) const
    {
        std::vector<QByteArray> env;
        for (char **e = environ; *e; ++e) {
            const QByteArray var(*e);
            if (!var.startsWith("DISPLAY=") && !var.startsWith("WAYLAND_DISPLAY="))
                env.push_back(var);
        }
        env.push_back("DISPLAY=" + m_display);
        for (const QByteArray &m : more) {
            const QByteArray name = m.left(m.indexOf('=') + 1);
            env.erase(std::remove_if(env.begin(), env.end(), [&](const QByteArray &v) { return v.startsWith(name); }),
                      env.end());
            env.push_back(m);
        }
        return env;
    }

private:
    QByteArray m_display;
    pid_t m_server = -1;
    pid_t m_wm = -1;
};

// `files` files of 1 KB in `src`, file i for folder i % 10, and the 10 empty folders below `dst`.
QList<QByteArray> makeFiles(const QByteArray &src, const QByteArray &dst, int files)
{
    reset(src);
    reset(dst);
    for (int f = 0; f < folders; ++f)
        reset(folderName(dst, f));
    const QByteArray kilobyte(1024, 'v');
    QList<QByteArray> paths;
    paths.reserve(files);
    for (int i = 0; i < files; ++i) {
        paths.append(src + "/file" + QByteArray::number(i) + ".e" + QByteArray::number(i % folders));
        writeFile(paths.back(), kilobyte);
    }
    ::sync();
    return paths;
}

int countEntries(const QByteArray &folder)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return 0;
    int n = 0;
    while (const dirent *e = ::readdir(dir))
        n += std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0;
    ::closedir(dir);
    return n;
}

// The arrivals in the 10 folders, from inotify.
class Arrivals
{
public:
    explicit Arrivals(const QByteArray &dst)
        : m_dst(dst)
        , m_fd(::inotify_init1(IN_CLOEXEC))
    {
        if (m_fd < 0)
            fail("inotify_init1");
        for (int f = 0; f < folders; ++f) {
            if (::inotify_add_watch(m_fd, folderName(dst, f).constData(), IN_MOVED_TO | IN_CREATE) < 0)
                fail("inotify_add_watch");
        }
    }
    ~Arrivals() { ::close(m_fd); }
    Arrivals(const Arrivals &) = delete;
    Arrivals &operator=(const Arrivals &) = delete;

    // Returns once `expected` items are in the folders; false when none came for `idleMs`.
    bool waitForAll(int expected, int idleMs)
    {
        alignas(inotify_event) char buffer[1 << 16];
        while (m_seen < expected) {
            if (!readable(m_fd, idleMs))
                return false;
            // A pause after each wake-up, so that the reader takes the events in hundreds, not one a
            // wake-up: on the run's two CPUs each wake-up preempts the run. The last arrival is seen at
            // most 5 ms late (well within the queue: a run makes about 30 events a millisecond).
            const timespec pause{0, 5000000};
            ::nanosleep(&pause, nullptr);
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
                if (e->mask & IN_Q_OVERFLOW)
                    m_overflowed = true;
                else if (e->mask & (IN_MOVED_TO | IN_CREATE))
                    ++m_seen;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
            // Events were lost: what is there is the count.
            if (m_overflowed) {
                m_seen = 0;
                for (int f = 0; f < folders; ++f)
                    m_seen += countEntries(folderName(m_dst, f));
            }
        }
        return true;
    }
    bool overflowed() const { return m_overflowed; }

private:
    QByteArray m_dst;
    int m_fd;
    int m_seen = 0;
    bool m_overflowed = false;
};

int countMoved(const QByteArray &dst)
{
    int n = 0;
    for (int f = 0; f < folders; ++f)
        n += countEntries(folderName(dst, f));
    return n;
}

// perf record of the given processes, counting only between enable() and its end.
class Profile
{
public:
    Profile(const QByteArray &out, const QList<pid_t> &pids, const QByteArray &scratch)
    {
        const QByteArray control = scratch + "/perf-control";
        const QByteArray ack = scratch + "/perf-ack";
        ::mkfifo(control.constData(), 0600);
        ::mkfifo(ack.constData(), 0600);
        QByteArray list;
        for (pid_t p : pids)
            list += (list.isEmpty() ? "" : ",") + QByteArray::number(p);
        m_pid = start({"perf", "record", "-g", "-e", "cpu-clock", "-F", "2000", "-e", "sched:sched_switch", "--delay=-1", "--control=fifo:" + control + "," + ack,
                       "-o", out, "-p", list},
                      nullptr, (scratch + "/perf.log").constData());
        m_control = ::open(control.constData(), O_WRONLY | O_CLOEXEC);
        m_ack = ::open(ack.constData(), O_RDONLY | O_CLOEXEC);
    }
    ~Profile()
    {
        ::close(m_control);
        ::close(m_ack);
        ::kill(m_pid, SIGINT);
        waitFor(m_pid);
    }
    Profile(const Profile &) = delete;
    Profile &operator=(const Profile &) = delete;

    void enable() { command("enable\n"); }
    void disable() { command("disable\n"); }

private:
    void command(const char *what)
    {
        char reply[8];
        if (::write(m_control, what, std::strlen(what)) <= 0 || ::read(m_ack, reply, sizeof reply) <= 0)
            fail("perf control");
    }
    pid_t m_pid = -1;
    int m_control = -1;
    int m_ack = -1;
};

// The window's run: from the M key to the last arrival.
double windowRun(const Options &o, const QByteArray &binary, const Display &display, const QByteArray &work,
                 bool profile)
{
    const QByteArray src = work + "/s";
    const QByteArray dst = work + "/d";
    const QByteArray home = work + "/home";
    reset(home);
    const QList<QByteArray> paths = makeFiles(src, dst, o.files);
    QByteArray rules;
    for (int f = 0; f < folders; ++f)
        rules += QByteArray::number(f + 1) + ";*.e" + QByteArray::number(f) + ';' + folderName(dst, f) + ";F;\r\n";
    const QString config = QString::fromLocal8Bit(home + "/.config");
    writeRules(config, rules);
    writeFile(home + "/.config/Varno/varno.ini", "[General]\nupdate=0\n"); // no update check
    const QByteArray runtime = home + "/run";
    ::mkdir(runtime.constData(), 0700);
    const std::vector<QByteArray> env = display.environment(
        {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config", "XDG_DATA_HOME=" + home + "/.local/share",
         "XDG_CACHE_HOME=" + home + "/.cache", "XDG_RUNTIME_DIR=" + runtime, "QT_QPA_PLATFORM=xcb",
         "DBUS_SESSION_BUS_ADDRESS=disabled:"});

    std::vector<QByteArray> args{binary, "--"};
    for (const QByteArray &p : paths)
        args.push_back(p);
    const pid_t varno = start(args, &env, (work + "/varno.log").constData());
    // Its list is filled when the window is shown; the window manager gives the mapped window the focus.
    const QByteArray window = output({"xdotool", "search", "--sync", "--onlyvisible", "--pid", QByteArray::number(varno),
                                      "--name", "^Varno$"},
                                     &env, work)
                                  .split('\n')
                                  .first();
    output({"xdotool", "windowactivate", "--sync", window}, &env, work);

    Arrivals arrivals(dst);
    std::unique_ptr<Profile> perf;
    if (profile)
        perf = std::make_unique<Profile>(o.profile, QList<pid_t>{varno, display.server()}, work);
    ::sync();
    if (perf)
        perf->enable();
    QElapsedTimer timer;
    timer.start();
    const pid_t key = start({"xdotool", "key", "m"}, &env);
    const bool all = arrivals.waitForAll(o.files, 30000);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (perf)
        perf->disable();
    waitFor(key);
    perf.reset();
    ::kill(varno, SIGTERM);
    waitFor(varno);
    if (const int moved = countMoved(dst); !all || moved != o.files)
        fail("varno moved " + std::to_string(moved) + " of " + std::to_string(o.files) + " (see " +
             work.toStdString() + "/varno.log)");
    if (arrivals.overflowed())
        std::printf("  (inotify's queue overflowed: the folders were counted)\n");
    return ms;
}

double mvRun(const Options &o, const QByteArray &work)
{
    const QByteArray src = work + "/s";
    const QByteArray dst = work + "/d";
    const QList<QByteArray> paths = makeFiles(src, dst, o.files);
    std::vector<std::vector<QByteArray>> calls(folders);
    for (int f = 0; f < folders; ++f)
        calls[size_t(f)] = {"mv", "-t", folderName(dst, f), "--"};
    for (qsizetype i = 0; i < paths.size(); ++i)
        calls[size_t(i % folders)].push_back(paths[i]);
    // The same watch on the folders as for varno: both pay its cost, and both end at the last arrival.
    // The watch is read while mv runs, as while varno does.
    Arrivals arrivals(dst);
    ::sync();
    QElapsedTimer timer;
    timer.start();
    bool all = false;
    std::thread reader([&] { all = arrivals.waitForAll(o.files, 30000); });
    bool moved = true;
    for (const auto &call : calls)
        moved = run(call) == 0 && moved;
    reader.join();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (!moved || !all)
        fail("mv failed");
    if (const int moved = countMoved(dst); moved != o.files)
        fail("mv moved " + std::to_string(moved) + " of " + std::to_string(o.files));
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    benchName = "bench_window";
    const Options o = parse(argc, argv);
    const QByteArray work = o.disk + "/varno-bench-window-" + QByteArray::number(::getpid());
    reset(work);
    Figures varno;
    Figures mv;
    Figures before;
    {
        const Display display(o.display, work);
        std::printf("%d files of 1 KB into 10 folders by 10 rules, the window under Xvfb %s, %d pairs:\n", o.files,
                    o.display.constData(), o.reps);
        std::fflush(stdout);
        const int sides = o.before.isEmpty() ? 2 : 3;
        for (int rep = 0; rep < o.reps; ++rep) {
            // Each side first in turn.
            for (int i = 0; i < sides; ++i) {
                const int side = (i + rep) % sides;
                if (side == 0)
                    varno.ms.push_back(windowRun(o, o.varno, display, work, rep == 0 && !o.profile.isEmpty()));
                else if (side == 1)
                    mv.ms.push_back(mvRun(o, work));
                else
                    before.ms.push_back(windowRun(o, o.before, display, work, false));
            }
            std::printf("  pair %d: varno %.1f ms, mv %.1f ms", rep + 1, varno.ms.back(), mv.ms.back());
            if (!before.ms.empty())
                std::printf(", before %.1f ms", before.ms.back());
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    print("varno, M key to the last arrival", varno, o.files);
    print("mv -t per folder", mv, o.files);
    ratio(varno, mv, 1.2);
    if (!before.ms.empty()) {
        print("the build before, M key to the last arrival", before, o.files);
        ratio(before, mv, 1.2);
    }
    std::error_code ignored;
    std::filesystem::remove_all(work.constData(), ignored);
    return 0;
}
