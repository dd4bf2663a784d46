// Start-up of the real window: `varno FILE...` with 1, 30,000 and 100,000 existing files on the command
// line and a rules file of 50 rules, timed from the exec to the main window mapped (its MapNotify) and
// to its first paint that shows rows (a Damage report on the window whose picture holds the rows' blue
// text), with the child's peak resident memory (VmHWM) and its threads' time on a CPU taken right then. The peer is `varno --version`,
// the floor of starting the program and its Qt libraries. Whole processes, alternating, the page cache
// synced before each clock, medians and ranges over the repetitions.
//
//   Xvfb :72 -screen 0 1600x1000x24 & DISPLAY=:72 openbox &
//   DISPLAY=:72 taskset -c 0,1 build/bench/bench/bench_startup [--reps=7] [--dir=/var/tmp/vstart]
//       [--counts=1,30000,100000] [--rules=50] [--varno=BINARY,BINARY...]
//
// --varno= sets other builds side by side (a before and an after), each case alternating between them.
// The peers: `varno --version`, the floor of starting the program and its Qt libraries, and /bin/true
// with the same arguments, the kernel's own cost of handing over that many (about 55 ms for 100,000).
//
// 100,000 paths of about 42 bytes (with their pointers) are 5 MB of arguments, more than the 2 MiB that the default stack
// limit of 8 MiB allows (a quarter of it): the benchmark raises the stack limit to 64 MiB, which gives
// the kernel's ceiling of 6 MiB, as `ulimit -s 65536` does in a shell.

#include "figures.h"
#include "processes.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QString>

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <utility>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>

namespace {

// The window being timed, ended when the benchmark gives up.
pid_t g_child = 0;

[[noreturn]] void giveUp(const std::string &what)
{
    if (g_child > 0)
        ::kill(g_child, SIGKILL);
    fail(what);
}

struct Options
{
    int reps = 7;
    QByteArray dir = "/var/tmp/vstart";
    QList<int> counts = {1, 30000, 100000};
    int rules = 50;
    QList<QByteArray> binaries; // empty: the one built here
};

Options parseOptions(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a.startsWith("--reps="))
            o.reps = a.mid(7).toInt();
        else if (a.startsWith("--dir="))
            o.dir = a.mid(6);
        else if (a.startsWith("--varno="))
            o.binaries = a.mid(8).split(',');
        else if (a.startsWith("--rules="))
            o.rules = a.mid(8).toInt();
        else if (a.startsWith("--counts=")) {
            o.counts.clear();
            for (const QByteArray &c : a.mid(9).split(','))
                o.counts.append(c.toInt());
        } else
            fail("unknown option " + a.toStdString());
    }
    if (o.reps < 1 || o.counts.isEmpty() || o.rules < 1)
        fail("nothing to measure");
    return o;
}

double nowMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The files: names of 30-50 bytes in a few folders, extensions that give the list a dozen icon types.
QList<QByteArray> makeFiles(const QByteArray &root, int count)
{
    static const char *const folders[] = {"Downloads", "Documents", "DCIM/100CANON", "Desktop", "scans"};
    static const char *const stems[] = {"report-", "IMG_", "invoice-", "Screenshot-", "notes-", "track-"};
    static const char *const exts[] = {".pdf", ".JPG", ".png", ".docx", ".txt", ".zip", ".mp3", ".tar.gz",
                                       ".iso", ".odt", ".xlsx", ".mkv", ".c", ""};
    QList<QByteArray> paths;
    paths.reserve(count);
    for (const char *folder : folders)
        QDir().mkpath(QFile::decodeName(root + '/' + folder));
    for (int i = 0; i < count; ++i) {
        const QByteArray path = root + '/' + folders[i % 5] + '/' + stems[i % 6] + QByteArray::number(i) +
                                exts[(i / 7) % 14];
        paths.append(path);
        struct stat st;
        if (::stat(path.constData(), &st) != 0)
            writeFile(path, QByteArray());
    }
    return paths;
}

// Masks as users write them: mostly by extension or folder, some that match nothing here.
QByteArray makeRules(int count, const QByteArray &sorted)
{
    static const char *const masks[] = {"*.iso",      "*/Downloads/*.[jp][pn]g", "*report-??.doc*", "*.deb",
                                        "*/scans/*.tif", "*invoice-1?.pdf",      "*.tar.xz",        "*/Music/*.flac",
                                        "*backup[0-9][0-9].7z", "*.epub",        "*.pdf",           "*.mp3",
                                        "*/DCIM/*",   "*.zip",                   "*.odt"};
    QByteArray file;
    for (int i = 0; i < count; ++i) {
        QByteArray mask = masks[i % 15];
        if (i >= 15)
            mask.replace("*.", "*" + QByteArray::number(i) + ".");
        file += QByteArray::number(i + 1) + ';' + mask + ';' + sorted + '/' + QByteArray::number(i) + ";F;\r\n";
    }
    return file;
}

long statusKiB(pid_t pid, const char *field)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// The time a thread has spent on a CPU so far (the first field of its schedstat), in ms: unlike the
// clock, it does not count the waits for a CPU that other work on the machine makes.
double cpuMs(const QString &schedstat)
{
    QFile f(schedstat);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return f.readAll().split(' ').value(0).toDouble() / 1e6;
}

// The main thread's (the window's) time on a CPU, and that of all its threads still alive (those that
// ended are not listed).
std::pair<double, double> cpuTimesMs(pid_t pid)
{
    const QString task = QStringLiteral("/proc/%1/task").arg(pid);
    double all = 0;
    for (const QString &thread : QDir(task).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        all += std::max(0.0, cpuMs(task + QLatin1Char('/') + thread + QStringLiteral("/schedstat")));
    return {cpuMs(QStringLiteral("/proc/%1/schedstat").arg(pid)), all};
}

// Watches the X server for a new top-level window, its map and the paints into it.
class Display
{
public:
    Display()
    {
        m_c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_c))
            fail("cannot connect to the X server (set DISPLAY; see the head of bench_startup.cpp)");
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        const xcb_query_extension_reply_t *damage = xcb_get_extension_data(m_c, &xcb_damage_id);
        if (!damage || !damage->present)
            fail("the X server has no Damage extension");
        m_damageEvent = damage->first_event;
        free(xcb_damage_query_version_reply(m_c, xcb_damage_query_version(m_c, 1, 1), nullptr));
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, m_screen->root, XCB_CW_EVENT_MASK, &mask);
        // A window of our own whose property changes give the server's clock.
        m_clockWindow = xcb_generate_id(m_c);
        const uint32_t propertyMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_clockWindow, m_screen->root, -10, -10, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &propertyMask);
        xcb_flush(m_c);
    }
    ~Display() { xcb_disconnect(m_c); }

    // The server's time in ms now, by a property change on our own window.
    uint32_t serverTime()
    {
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_clockWindow, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                            nullptr);
        xcb_flush(m_c);
        for (;;) {
            xcb_generic_event_t *e = xcb_wait_for_event(m_c);
            if (!e)
                giveUp("the X connection broke");
            if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const auto *p = reinterpret_cast<xcb_property_notify_event_t *>(e);
                if (p->window == m_clockWindow) {
                    const uint32_t t = p->time;
                    free(e);
                    return t;
                }
            }
            free(e);
        }
    }

    // Drops what came before a start.
    void drain()
    {
        while (xcb_generic_event_t *e = xcb_poll_for_event(m_c))
            free(e);
        for (const Watched &w : m_watched)
            xcb_damage_destroy(m_c, w.damage);
        m_watched.clear();
        xcb_flush(m_c);
    }

    struct Result
    {
        double mappedMs = -1;  // local clock, from `start`
        double paintedMs = -1; // server clock, from `serverStart`
        long peakKiB = -1;
        double mainCpuMs = -1; // the main thread's time on a CPU at the paint
        double allCpuMs = -1;  // all threads'
    };

    // Waits until a new top-level window of at least 200 x 200 is mapped and a paint into it shows at
    // least `blueWanted` pixels of the rows' blue; the child's VmHWM is read then.
    Result waitForWindow(pid_t pid, double start, uint32_t serverStart, int blueWanted, double timeoutMs)
    {
        Result result;
        xcb_window_t mapped = XCB_NONE;
        const int fd = xcb_get_file_descriptor(m_c);
        for (;;) {
            xcb_generic_event_t *e = xcb_poll_for_event(m_c);
            if (!e) {
                if (xcb_connection_has_error(m_c))
                    giveUp("the X connection broke");
                if (nowMs() - start > timeoutMs)
                    giveUp("no window painted with rows in time");
                pollfd p{fd, POLLIN, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            const double at = nowMs();
            const uint8_t type = e->response_type & 0x7f;
            if (m_debug)
                std::fprintf(stderr, "%8.1f ms: event %d\n", at - start, type);
            if (type == XCB_CREATE_NOTIFY) {
                const auto *c = reinterpret_cast<xcb_create_notify_event_t *>(e);
                if (c->parent == m_screen->root && !c->override_redirect)
                    watch(c->window);
            } else if (type == XCB_MAP_NOTIFY) {
                const auto *m = reinterpret_cast<xcb_map_notify_event_t *>(e);
                if (mapped == XCB_NONE && m->event == m->window && isWatched(m->window) && bigEnough(m->window)) {
                    mapped = m->window;
                    result.mappedMs = at - start;
                }
            } else if (type == m_damageEvent + XCB_DAMAGE_NOTIFY) {
                const auto *d = reinterpret_cast<xcb_damage_notify_event_t *>(e);
                if (mapped != XCB_NONE && d->drawable == mapped) {
                    const uint32_t paintedAt = d->timestamp;
                    const long peak = statusKiB(pid, "VmHWM:");
                    const auto [mainCpu, allCpu] = cpuTimesMs(pid);
                    const int blue = bluePixels(mapped);
                    if (m_debug)
                        std::fprintf(stderr, "  paint at %u: %d blue pixels\n", paintedAt, blue);
                    if (blue >= blueWanted) {
                        result.paintedMs = double(int32_t(paintedAt - serverStart));
                        result.peakKiB = peak;
                        result.mainCpuMs = mainCpu;
                        result.allCpuMs = allCpu;
                        free(e);
                        return result;
                    }
                }
            }
            free(e);
        }
    }

private:
    struct Watched
    {
        xcb_window_t window;
        xcb_damage_damage_t damage;
    };

    void watch(xcb_window_t window)
    {
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, window, XCB_CW_EVENT_MASK, &mask);
        const xcb_damage_damage_t damage = xcb_generate_id(m_c);
        xcb_damage_create(m_c, damage, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        m_watched.push_back({window, damage});
        xcb_flush(m_c);
    }
    bool isWatched(xcb_window_t window) const
    {
        return std::any_of(m_watched.begin(), m_watched.end(), [&](const Watched &w) { return w.window == window; });
    }
    bool bigEnough(xcb_window_t window)
    {
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> g(
            xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, window), nullptr), &free);
        return g && g->width >= 200 && g->height >= 200;
    }
    // The pixels of the rows' text colour (pure blue) in the window's picture.
    int bluePixels(xcb_window_t window)
    {
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> g(
            xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, window), nullptr), &free);
        if (!g)
            return 0;
        std::unique_ptr<xcb_get_image_reply_t, decltype(&free)> image(
            xcb_get_image_reply(m_c,
                                xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, g->width, g->height,
                                              ~0u),
                                nullptr),
            &free);
        if (!image || image->depth != 24)
            return 0;
        const auto *pixels = reinterpret_cast<const uint32_t *>(xcb_get_image_data(image.get()));
        const int n = xcb_get_image_data_length(image.get()) / 4;
        int blue = 0;
        for (int i = 0; i < n; ++i)
            blue += (pixels[i] & 0xFFFFFF) == 0x0000FF;
        return blue;
    }

    xcb_connection_t *m_c = nullptr;
    xcb_screen_t *m_screen = nullptr;
    xcb_window_t m_clockWindow = XCB_NONE;
    uint8_t m_damageEvent = 0;
    bool m_debug = qEnvironmentVariableIsSet("BENCH_DEBUG");
    std::vector<Watched> m_watched;
};

std::vector<QByteArray> childEnvironment(const QByteArray &home)
{
    std::vector<QByteArray> env = {"HOME=" + home,
                                   "XDG_CONFIG_HOME=" + home + "/.config",
                                   "XDG_DATA_HOME=" + home + "/.local/share",
                                   "XDG_CACHE_HOME=" + home + "/.cache",
                                   "XDG_STATE_HOME=" + home + "/.local/state",
                                   "DISPLAY=" + qgetenv("DISPLAY"),
                                   "PATH=/usr/bin:/bin",
                                   "LANG=C.UTF-8"};
    return env;
}

pid_t spawn(const std::vector<QByteArray> &args, const std::vector<QByteArray> &env)
{
    std::vector<char *> argv;
    argv.reserve(args.size() + 1);
    for (const QByteArray &a : args)
        argv.push_back(const_cast<char *>(a.constData()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const QByteArray &e : env)
        envp.push_back(const_cast<char *>(e.constData()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        fail(std::string("cannot start ") + argv[0] + ": " + std::strerror(rc));
    return pid;
}

} // namespace

int main(int argc, char **argv)
{
    benchName = "bench_startup";
    const Options o = parseOptions(argc, argv);

    // Room for 6 MiB of arguments (the kernel allows a quarter of the stack limit, at most 6 MiB).
    rlimit stack{64 << 20, 64 << 20};
    rlimit old{};
    ::getrlimit(RLIMIT_STACK, &old);
    if (old.rlim_max != RLIM_INFINITY && old.rlim_max < stack.rlim_max)
        stack.rlim_max = stack.rlim_cur = old.rlim_max;
    if (::setrlimit(RLIMIT_STACK, &stack) != 0)
        fail("cannot raise the stack limit for the arguments");

    QDir().mkpath(QFile::decodeName(o.dir));
    const QByteArray home = o.dir + "/home";
    QDir(QFile::decodeName(home)).removeRecursively();
    QDir().mkpath(QFile::decodeName(home + "/.config/Varno"));
    writeFile(home + "/.config/Varno/app.rules", makeRules(o.rules, o.dir + "/sorted"));
    // No update check: it would reach for the network at every start.
    writeFile(home + "/.config/Varno/varno.ini", "[General]\r\nupdate=0\r\n");
    const std::vector<QByteArray> env = childEnvironment(home);

    const int most = *std::max_element(o.counts.begin(), o.counts.end());
    std::printf("making %d files in %s ...\n", most, o.dir.constData());
    std::fflush(stdout);
    const QList<QByteArray> files = makeFiles(o.dir, most);

    Display display;
    // Each binary in turn (the one built here, and any given with --varno= to set beside it).
    QList<QByteArray> binaries = o.binaries;
    if (binaries.isEmpty())
        binaries.append(VARNO_BINARY);
    // The window's socket and lock go where a desktop session keeps them, on a tmpfs.
    const QByteArray runtime = "/dev/shm/varno-bench-startup-" + QByteArray::number(::getpid());

    struct Case
    {
        Figures mapped, painted, mainCpu, allCpu;
        std::vector<double> peaks;
    };
    Figures version;
    long versionPeak = -1;
    std::vector<Figures> exec(size_t(o.counts.size()));
    std::vector<std::vector<Case>> cases(size_t(binaries.size()), std::vector<Case>(size_t(o.counts.size())));
    const auto timeToExit = [&](const std::vector<QByteArray> &args, long *peak) {
        ::sync();
        const double t = nowMs();
        const pid_t pid = spawn(args, env);
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        const double ms = nowMs() - t;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            fail("failed: " + args[0].toStdString());
        if (peak)
            *peak = usage.ru_maxrss;
        return ms;
    };
    for (int rep = 0; rep < o.reps; ++rep) {
        version.ms.push_back(timeToExit({binaries.first(), "--version"}, &versionPeak));
        for (int c = 0; c < o.counts.size(); ++c) {
            const int count = o.counts[c];
            std::vector<QByteArray> args = {"/bin/true"};
            args.reserve(size_t(count) + 1);
            for (int i = 0; i < count; ++i)
                args.push_back(files[i]);
            // What the kernel's hand-over of these arguments costs on its own.
            exec[size_t(c)].ms.push_back(timeToExit(args, nullptr));
            for (int b = 0; b < binaries.size(); ++b) {
                args[0] = binaries[b];
                // A fresh runtime folder: no socket of an earlier window is there to try.
                QDir(QFile::decodeName(runtime)).removeRecursively();
                ::mkdir(runtime.constData(), 0700);
                std::vector<QByteArray> childEnv = env;
                childEnv.push_back("XDG_RUNTIME_DIR=" + runtime);
                display.drain();
                ::sync();
                const uint32_t serverStart = display.serverTime();
                const double start = nowMs();
                const pid_t pid = spawn(args, childEnv);
                g_child = pid;
                const Display::Result r = display.waitForWindow(pid, start, serverStart, 20, 60000);
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                g_child = 0;
                Case &k = cases[size_t(b)][size_t(c)];
                k.mapped.ms.push_back(r.mappedMs);
                k.painted.ms.push_back(r.paintedMs);
                k.peaks.push_back(double(r.peakKiB) / 1024);
                k.mainCpu.ms.push_back(r.mainCpuMs);
                k.allCpu.ms.push_back(r.allCpuMs);
            }
        }
    }
    QDir(QFile::decodeName(runtime)).removeRecursively();

    std::printf("start-up, %d repetitions, %d rules (exec to MapNotify / to the first paint with rows):\n", o.reps,
                o.rules);
    print("peer: varno --version (exec to exit)", version);
    std::printf("    its peak resident memory: %.1f MiB\n", double(versionPeak) / 1024);
    for (int c = 0; c < o.counts.size(); ++c) {
        char what[160];
        std::printf("%d files:\n", o.counts[c]);
        std::snprintf(what, sizeof what, "peer: /bin/true with the same arguments");
        print(what, exec[size_t(c)]);
        for (int b = 0; b < binaries.size(); ++b) {
            const Case &k = cases[size_t(b)][size_t(c)];
            const QByteArray name = binaries.size() > 1 ? binaries[b] : QByteArray("varno");
            std::snprintf(what, sizeof what, "%s: mapped", name.right(36).constData());
            print(what, k.mapped);
            std::snprintf(what, sizeof what, "%s: painted with rows", name.right(36).constData());
            print(what, k.painted);
            std::snprintf(what, sizeof what, "%s: main thread on a CPU by then", name.right(36).constData());
            print(what, k.mainCpu);
            std::snprintf(what, sizeof what, "%s: all threads on a CPU by then", name.right(36).constData());
            print(what, k.allCpu);
            Figures mem;
            mem.ms = k.peaks;
            std::printf("    peak resident memory at the paint: %.1f MiB (%.1f-%.1f)\n", mem.median(), mem.low(),
                        mem.high());
            std::printf("    painted / (--version + /bin/true with the arguments) %.2f; target: under 150 ms and "
                        "60 MiB at 100,000\n",
                        k.painted.median() / (version.median() + exec[size_t(c)].median()));
        }
    }
    std::fflush(stdout);
    return 0;
}
