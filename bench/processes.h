#pragma once
// What the end-to-end benchmarks share: failing loudly, writing a file, and running a whole process
// (its output to /dev/null or a file) with or without a clock.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

// The benchmark's name, for its messages (set by its main()).
inline const char *benchName = "bench";

[[noreturn]] inline void fail(const std::string &what)
{
    std::fprintf(stderr, "%s: %s\n", benchName, what.c_str());
    std::exit(2);
}

inline void writeFile(const QByteArray &path, const QByteArray &data)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, data.constData(), size_t(data.size())) != data.size())
        fail("cannot write " + path.toStdString());
    ::close(fd);
}

// Runs a program with its output to /dev/null (or `out`), waits, and returns its exit status.
inline int run(const std::vector<QByteArray> &args, const char *out = "/dev/null")
{
    std::vector<char *> argv;
    for (const QByteArray &a : args)
        argv.push_back(const_cast<char *>(a.constData()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        fail("cannot start " + args[0].toStdString());
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// The same, timed from before the start to the end, in milliseconds (after a sync, so that writing back
// what came before does not count).
inline double timed(const std::vector<QByteArray> &args, int *status = nullptr, const char *out = "/dev/null")
{
    ::sync();
    QElapsedTimer timer;
    timer.start();
    const int rc = run(args, out);
    if (status)
        *status = rc;
    return double(timer.nsecsElapsed()) / 1e6;
}

// The rules file of a configuration folder ($XDG_CONFIG_HOME) made with these lines.
inline void writeRules(const QString &configHome, const QByteArray &rules)
{
    QDir().mkpath(configHome + QStringLiteral("/Varno"));
    writeFile(QFile::encodeName(configHome + QStringLiteral("/Varno/app.rules")), rules);
}
