#pragma once
// Small file helpers shared by the tests.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

#include <QRandomGenerator>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TestFiles {

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Use inside a test function: a failure to write fails the test.
inline void writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(f.write(data), data.size());
}

// The names in a folder, sorted, as bytes (QDir loses names that are not UTF-8).
inline QList<QByteArray> namesIn(const QByteArray &folder)
{
    QList<QByteArray> names;
    if (DIR *dir = ::opendir(folder.constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.append(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// An environment variable as it was when made (set or not), put back when it goes out of scope: a test
// may change or unset it freely.
class SavedVariable
{
public:
    explicit SavedVariable(const char *name)
        : m_name(name)
        , m_wasSet(qEnvironmentVariableIsSet(name))
        , m_value(qgetenv(name))
    {}
    ~SavedVariable()
    {
        if (m_wasSet)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }
    SavedVariable(const SavedVariable &) = delete;
    SavedVariable &operator=(const SavedVariable &) = delete;

private:
    const char *m_name;
    bool m_wasSet;
    QByteArray m_value;
};

// While it lives, a write past this many bytes of any file fails (EFBIG), as on a full disk. Unlike
// permission bits or a read-only folder, this refuses root too.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_set = getrlimit(RLIMIT_FSIZE, &m_saved) == 0;
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = m_saved;
        small.rlim_cur = bytes;
        m_set = m_set && setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isSet() const { return m_set; }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = SIG_DFL;
    bool m_set = false;
};

// A folder on a file system other than `near`'s: a tmpfs mounted for the test (we run as root), else a
// folder in /dev/shm, which is a tmpfs of its own. path() is empty when neither can be had.
class SecondFileSystem
{
public:
    explicit SecondFileSystem(const QByteArray &near, const char *options = "size=128m")
    {
        const QByteArray point = near + "/other-fs";
        std::error_code ignored;
        std::filesystem::create_directories(point.constData(), ignored);
        if (::mount("tmpfs", point.constData(), "tmpfs", 0, options) == 0) {
            m_path = point;
            m_mounted = true;
            return;
        }
        struct stat shm;
        struct stat here;
        if (::stat("/dev/shm", &shm) == 0 && ::stat(near.constData(), &here) == 0 && shm.st_dev != here.st_dev &&
            ::access("/dev/shm", W_OK) == 0) {
            m_path = "/dev/shm/varno-test-" + QByteArray::number(QRandomGenerator::global()->generate());
            if (!std::filesystem::create_directory(m_path.constData(), ignored))
                m_path.clear();
        }
    }
    ~SecondFileSystem()
    {
        std::error_code ignored;
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
        else if (!m_path.isEmpty())
            std::filesystem::remove_all(m_path.constData(), ignored);
    }
    SecondFileSystem(const SecondFileSystem &) = delete;
    SecondFileSystem &operator=(const SecondFileSystem &) = delete;

    const QByteArray &path() const { return m_path; }
    bool isMounted() const { return m_mounted; } // a tmpfs of the test's own: its size and mode are ours

    static constexpr const char *skipReason =
        "No second file system: mounting a tmpfs was refused and /dev/shm is not usable";

private:
    QByteArray m_path;
    bool m_mounted = false;
};

// Counts the looks another process takes at the file `name` in `folder`: its opens for reading, closed
// again (the watcher's "is anyone writing?" check opens the file so). A test waits for looks rather than
// for time to pass.
class FileLooks
{
public:
    FileLooks(const QByteArray &folder, const QByteArray &name)
        : m_name(name)
        , m_fd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        if (m_fd >= 0 && ::inotify_add_watch(m_fd, folder.constData(), IN_CLOSE_NOWRITE) < 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~FileLooks()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileLooks(const FileLooks &) = delete;
    FileLooks &operator=(const FileLooks &) = delete;

    bool isValid() const { return m_fd >= 0; }
    int fd() const { return m_fd; } // readable when a look has come
    // The looks since the last reset.
    int count()
    {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t got; m_fd >= 0 && (got = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                m_count += event->len && std::strcmp(event->name, m_name.constData()) == 0;
            }
        }
        return m_count;
    }
    void reset()
    {
        count();
        m_count = 0;
    }

private:
    QByteArray m_name;
    int m_fd = -1;
    int m_count = 0;
};

} // namespace TestFiles
