/* A crash in a bottle, loaded with LD_PRELOAD: counts the program's calls that change the file system or
 * make data durable, and kills the process with SIGKILL right after the Nth of them returns, the way a
 * power cut or an OOM kill would stop it; or, asked to, makes the Nth fail with an error instead, the
 * way a failing disk or a full one would. Environment:
 *   KILLSHIM_AFTER=N   kill after the Nth counted call (unset or 0: never, only count)
 *   KILLSHIM_FAIL=ERR  do not kill: the Nth counted call fails with ERR (EIO, ENOSPC, EDQUOT, EROFS,
 *                      EACCES, EPERM, or a number) without being made; it returns -1 (NULL where it
 *                      returns a pointer) with errno set, and the program goes on. close is an
 *                      exception: the descriptor is released all the same, as Linux does. In this mode
 *                      the close of a regular file open for writing counts too (where NFS and FUSE
 *                      report what write-back could not write)
 *   KILLSHIM_LOG=FILE  append one line per counted call: "<n> <call> <arguments> = <result>", marked
 *                      " KILL" or " FAIL" for the Nth
 *   KILLSHIM_ROOT=DIR  count only from the first call whose path lies in DIR (so that what the
 *                      program's libraries do at start-up does not count); unset: from the start
 * Writes count only on regular files (not pipes or terminals); stdio's own writes are glibc's
 * internal calls, which no wrapper sees. A call's number is taken before it is made, its line written
 * once it returns. The shim's own bookkeeping goes through raw system calls, so it never counts itself.
 * Built without sanitizers: into an ASan binary it is preloaded ahead of the ASan runtime
 * (ASAN_OPTIONS=verify_asan_link_order=0) and passes every call on to it. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utime.h>

#define EXPORT __attribute__((visibility("default")))

static long g_after;    /* 0: never kill or fail */
static int g_failError; /* 0: kill after call N; else call N fails with this errno */
static long g_count;    /* counted calls so far */
static int g_armed = 1; /* counting has begun */
static int g_logFd = -1;
static char g_root[4096];
static size_t g_rootLength;
static __thread int t_inside; /* a call of ours made while handling one: not the program's */
/* The call at hand, once it counts: its number (0: it does not count), its name and paths for the log. */
static __thread long t_number;
static __thread const char *t_call;
static __thread char t_paths[2][8192];
static __thread int t_pathCount;

static void die(const char *text)
{
    syscall(SYS_write, 2, text, strlen(text));
    syscall(SYS_exit_group, 127);
}

static int errorNumber(const char *name)
{
    static const struct
    {
        const char *name;
        int number;
    } known[] = {{"EIO", EIO},     {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT},
                 {"EROFS", EROFS}, {"EACCES", EACCES}, {"EPERM", EPERM}};
    for (size_t i = 0; i < sizeof known / sizeof known[0]; ++i) {
        if (strcmp(name, known[i].name) == 0)
            return known[i].number;
    }
    char *end = NULL;
    const long number = strtol(name, &end, 10);
    if (!*name || *end || number <= 0)
        die("killshim: KILLSHIM_FAIL names no error it knows\n");
    return (int)number;
}

__attribute__((constructor)) static void killshimStart(void)
{
    const char *after = getenv("KILLSHIM_AFTER");
    if (after)
        g_after = strtol(after, NULL, 10);
    const char *fail = getenv("KILLSHIM_FAIL");
    if (fail && *fail)
        g_failError = errorNumber(fail);
    const char *log = getenv("KILLSHIM_LOG");
    if (log && *log)
        g_logFd = (int)syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const char *root = getenv("KILLSHIM_ROOT");
    if (root && *root && strlen(root) < sizeof g_root) {
        strcpy(g_root, root);
        g_rootLength = strlen(g_root);
        while (g_rootLength > 1 && g_root[g_rootLength - 1] == '/')
            g_root[--g_rootLength] = '\0';
        g_armed = 0;
    }
}

static void *realFunction(const char *name)
{
    void *f = dlsym(RTLD_NEXT, name);
    if (!f)
        die("killshim: a wrapped function cannot be found\n");
    return f;
}

#define REAL(type, name, params)                                                                                       \
    static type(*real_##name) params;                                                                                  \
    if (!real_##name)                                                                                                  \
    real_##name = (type(*) params)realFunction(#name)

/* ---- bookkeeping ------------------------------------------------------------------------------ */

struct Line
{
    char text[8192 * 2 + 256];
    size_t length;
};

static void add(struct Line *line, const char *text)
{
    while (*text && line->length < sizeof line->text - 2)
        line->text[line->length++] = *text++;
}

static void addNumber(struct Line *line, long long value)
{
    char digits[32];
    snprintf(digits, sizeof digits, "%lld", value);
    add(line, digits);
}

/* The path an fd stands for, from /proc. */
static void fdPath(int fd, char *out, size_t size)
{
    char proc[64];
    snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    const long n = syscall(SYS_readlinkat, AT_FDCWD, proc, out, size - 1);
    if (n < 0) {
        snprintf(out, size, "fd%d", fd);
        return;
    }
    out[n] = '\0';
}

/* A path argument as the kernel sees it: relative ones joined to their folder (fd or working folder). */
static void resolved(int dirFd, const char *path, char *out, size_t size)
{
    if (!path) {
        snprintf(out, size, "(null)");
        return;
    }
    if (path[0] == '/') {
        snprintf(out, size, "%s", path);
        return;
    }
    char base[4096];
    if (dirFd == AT_FDCWD) {
        if (syscall(SYS_getcwd, base, sizeof base) < 0)
            snprintf(base, sizeof base, ".");
    } else {
        fdPath(dirFd, base, sizeof base);
    }
    snprintf(out, size, "%s/%s", base, path);
}

static int inRoot(const char *path)
{
    return strncmp(path, g_root, g_rootLength) == 0 && (path[g_rootLength] == '/' || path[g_rootLength] == '\0');
}

/* Before a call that counts (its paths resolved into t_paths): arm, and take its number. */
static void counted(const char *call, int pathCount)
{
    t_number = 0;
    if (!g_armed) {
        for (int i = 0; i < pathCount && !g_armed; ++i) {
            if (inRoot(t_paths[i]))
                g_armed = 1;
        }
        if (!g_armed)
            return;
    }
    t_call = call;
    t_pathCount = pathCount;
    t_number = __atomic_add_fetch(&g_count, 1, __ATOMIC_SEQ_CST);
}

/* Whether the call at hand is the one to fail, not to be made. */
static int failing(void)
{
    return g_failError && g_after > 0 && t_number == g_after;
}

/* The call at hand has returned (or failed for us): its line, and the kill when it is the one. */
static void finished(long long result, int error)
{
    if (t_number == 0)
        return;
    const int kill = !g_failError && g_after > 0 && t_number == g_after;
    if (g_logFd >= 0) {
        struct Line line = {.length = 0};
        addNumber(&line, t_number);
        add(&line, " ");
        add(&line, t_call);
        for (int i = 0; i < t_pathCount; ++i) {
            add(&line, " ");
            add(&line, t_paths[i]);
        }
        add(&line, " = ");
        addNumber(&line, result);
        if (result < 0) {
            add(&line, " ");
            add(&line, strerrorname_np(error) ? strerrorname_np(error) : "?");
        }
        if (kill)
            add(&line, " KILL");
        if (failing())
            add(&line, " FAIL");
        line.text[line.length++] = '\n';
        syscall(SYS_write, g_logFd, line.text, line.length);
    }
    t_number = 0;
    if (kill) {
        syscall(SYS_kill, syscall(SYS_getpid), SIGKILL);
        syscall(SYS_exit_group, 137);
    }
}

static void countedPaths(const char *call, int dirFd1, const char *path1, int dirFd2, const char *path2)
{
    resolved(dirFd1, path1, t_paths[0], sizeof t_paths[0]);
    if (path2)
        resolved(dirFd2, path2, t_paths[1], sizeof t_paths[1]);
    counted(call, path2 ? 2 : 1);
}

static void countedFd(const char *call, int fd)
{
    fdPath(fd, t_paths[0], sizeof t_paths[0]);
    counted(call, 1);
}

static int isRegularFile(int fd)
{
    struct stat st;
    return syscall(SYS_fstat, fd, &st) == 0 && S_ISREG(st.st_mode);
}

/* A regular file open for writing. */
static int isWrittenFile(int fd)
{
    const long flags = syscall(SYS_fcntl, fd, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && isRegularFile(fd);
}

static int changesFiles(int flags)
{
    return (flags & (O_CREAT | O_TRUNC)) || (flags & O_ACCMODE) != O_RDONLY || (flags & __O_TMPFILE) == __O_TMPFILE;
}

static int opensForWriting(const char *mode)
{
    return mode && (strchr(mode, 'w') || strchr(mode, 'a') || strchr(mode, '+'));
}

/* What a failed call returns: NULL for those that return a pointer, else -1. */
#define FAILED(call) _Generic((call), FILE * : (FILE *)NULL, char * : (char *)NULL, default : -1)
/* A result as the log shows it: a pointer as 0 (made) or -1 (not). */
#define RESULT_NUMBER(r)                                                                                               \
    _Generic((r), FILE * : ((r) ? 0LL : -1LL), char * : ((r) ? 0LL : -1LL), default : (long long)(r))

/* Calls the real function with errno kept across our bookkeeping, unless it is the one to fail. Only
 * the program's own calls count: `bookkeeping` runs before the call and, when it counts, names it. */
#define PASS(call, bookkeeping)                                                                                        \
    do {                                                                                                               \
        if (t_inside)                                                                                                  \
            return call;                                                                                               \
        ++t_inside;                                                                                                    \
        t_number = 0;                                                                                                  \
        bookkeeping;                                                                                                   \
        const int fail_ = failing();                                                                                   \
        __typeof__(call) result_ = fail_ ? FAILED(call) : call;                                                        \
        const int error_ = fail_ ? g_failError : errno;                                                                \
        finished(RESULT_NUMBER(result_), error_);                                                                      \
        --t_inside;                                                                                                    \
        errno = error_;                                                                                                \
        return result_;                                                                                                \
    } while (0)

#define ONE_PATH(name, dirFd, path) countedPaths(name, dirFd, path, AT_FDCWD, NULL)
#define TWO_PATHS(name, fd1, p1, fd2, p2) countedPaths(name, fd1, p1, fd2, p2)
#define ON_FD(name, fd) countedFd(name, fd)
#define WRITE_ON_FD(name, fd)                                                                                          \
    do {                                                                                                               \
        if (isRegularFile(fd))                                                                                         \
            ON_FD(name, fd);                                                                                           \
    } while (0)

/* ---- opening for writing ---------------------------------------------------------------------- */

#define OPEN_MODE(flags, mode)                                                                                         \
    mode_t mode = 0;                                                                                                   \
    if ((flags & O_CREAT) || (flags & __O_TMPFILE) == __O_TMPFILE) {                                                   \
        va_list args;                                                                                                  \
        va_start(args, flags);                                                                                         \
        mode = va_arg(args, mode_t);                                                                                   \
        va_end(args);                                                                                                  \
    }

EXPORT int open(const char *path, int flags, ...)
{
    OPEN_MODE(flags, mode);
    REAL(int, open, (const char *, int, ...));
    PASS(real_open(path, flags, mode), if (changesFiles(flags)) ONE_PATH("open", AT_FDCWD, path));
}

EXPORT int open64(const char *path, int flags, ...)
{
    OPEN_MODE(flags, mode);
    REAL(int, open64, (const char *, int, ...));
    PASS(real_open64(path, flags, mode), if (changesFiles(flags)) ONE_PATH("open", AT_FDCWD, path));
}

EXPORT int openat(int dirFd, const char *path, int flags, ...)
{
    OPEN_MODE(flags, mode);
    REAL(int, openat, (int, const char *, int, ...));
    PASS(real_openat(dirFd, path, flags, mode), if (changesFiles(flags)) ONE_PATH("openat", dirFd, path));
}

EXPORT int openat64(int dirFd, const char *path, int flags, ...)
{
    OPEN_MODE(flags, mode);
    REAL(int, openat64, (int, const char *, int, ...));
    PASS(real_openat64(dirFd, path, flags, mode), if (changesFiles(flags)) ONE_PATH("openat", dirFd, path));
}

/* What _FORTIFY_SOURCE turns two-argument opens into (libraries built with it call these). */
EXPORT int __open_2(const char *path, int flags)
{
    REAL(int, __open_2, (const char *, int));
    PASS(real___open_2(path, flags), if (changesFiles(flags)) ONE_PATH("open", AT_FDCWD, path));
}

EXPORT int __open64_2(const char *path, int flags)
{
    REAL(int, __open64_2, (const char *, int));
    PASS(real___open64_2(path, flags), if (changesFiles(flags)) ONE_PATH("open", AT_FDCWD, path));
}

EXPORT int __openat_2(int dirFd, const char *path, int flags)
{
    REAL(int, __openat_2, (int, const char *, int));
    PASS(real___openat_2(dirFd, path, flags), if (changesFiles(flags)) ONE_PATH("openat", dirFd, path));
}

EXPORT int __openat64_2(int dirFd, const char *path, int flags)
{
    REAL(int, __openat64_2, (int, const char *, int));
    PASS(real___openat64_2(dirFd, path, flags), if (changesFiles(flags)) ONE_PATH("openat", dirFd, path));
}

EXPORT int creat(const char *path, mode_t mode)
{
    REAL(int, creat, (const char *, mode_t));
    PASS(real_creat(path, mode), ONE_PATH("creat", AT_FDCWD, path));
}

EXPORT int creat64(const char *path, mode_t mode)
{
    REAL(int, creat64, (const char *, mode_t));
    PASS(real_creat64(path, mode), ONE_PATH("creat", AT_FDCWD, path));
}

/* glibc's stdio opens through its own internal entry, which the wrappers above never see. */
EXPORT FILE *fopen(const char *path, const char *mode)
{
    REAL(FILE *, fopen, (const char *, const char *));
    PASS(real_fopen(path, mode), if (opensForWriting(mode)) ONE_PATH("fopen", AT_FDCWD, path));
}

EXPORT FILE *fopen64(const char *path, const char *mode)
{
    REAL(FILE *, fopen64, (const char *, const char *));
    PASS(real_fopen64(path, mode), if (opensForWriting(mode)) ONE_PATH("fopen", AT_FDCWD, path));
}

EXPORT int mkstemp(char *pattern)
{
    REAL(int, mkstemp, (char *));
    PASS(real_mkstemp(pattern), ONE_PATH("mkstemp", AT_FDCWD, pattern));
}

EXPORT int mkostemp(char *pattern, int flags)
{
    REAL(int, mkostemp, (char *, int));
    PASS(real_mkostemp(pattern, flags), ONE_PATH("mkostemp", AT_FDCWD, pattern));
}

EXPORT char *mkdtemp(char *pattern)
{
    REAL(char *, mkdtemp, (char *));
    PASS(real_mkdtemp(pattern), ONE_PATH("mkdtemp", AT_FDCWD, pattern));
}

/* ---- writing ---------------------------------------------------------------------------------- */

EXPORT ssize_t write(int fd, const void *data, size_t size)
{
    REAL(ssize_t, write, (int, const void *, size_t));
    PASS(real_write(fd, data, size), WRITE_ON_FD("write", fd));
}

EXPORT ssize_t pwrite(int fd, const void *data, size_t size, off_t offset)
{
    REAL(ssize_t, pwrite, (int, const void *, size_t, off_t));
    PASS(real_pwrite(fd, data, size, offset), WRITE_ON_FD("pwrite", fd));
}

EXPORT ssize_t pwrite64(int fd, const void *data, size_t size, off64_t offset)
{
    REAL(ssize_t, pwrite64, (int, const void *, size_t, off64_t));
    PASS(real_pwrite64(fd, data, size, offset), WRITE_ON_FD("pwrite", fd));
}

EXPORT ssize_t writev(int fd, const struct iovec *iov, int count)
{
    REAL(ssize_t, writev, (int, const struct iovec *, int));
    PASS(real_writev(fd, iov, count), WRITE_ON_FD("writev", fd));
}

EXPORT ssize_t pwritev(int fd, const struct iovec *iov, int count, off_t offset)
{
    REAL(ssize_t, pwritev, (int, const struct iovec *, int, off_t));
    PASS(real_pwritev(fd, iov, count, offset), WRITE_ON_FD("pwritev", fd));
}

EXPORT ssize_t pwritev64(int fd, const struct iovec *iov, int count, off64_t offset)
{
    REAL(ssize_t, pwritev64, (int, const struct iovec *, int, off64_t));
    PASS(real_pwritev64(fd, iov, count, offset), WRITE_ON_FD("pwritev", fd));
}

EXPORT ssize_t pwritev2(int fd, const struct iovec *iov, int count, off_t offset, int flags)
{
    REAL(ssize_t, pwritev2, (int, const struct iovec *, int, off_t, int));
    PASS(real_pwritev2(fd, iov, count, offset, flags), WRITE_ON_FD("pwritev2", fd));
}

EXPORT ssize_t copy_file_range(int in, off64_t *inOffset, int out, off64_t *outOffset, size_t size, unsigned int flags)
{
    REAL(ssize_t, copy_file_range, (int, off64_t *, int, off64_t *, size_t, unsigned int));
    PASS(real_copy_file_range(in, inOffset, out, outOffset, size, flags), ON_FD("copy_file_range", out));
}

EXPORT ssize_t sendfile(int out, int in, off_t *offset, size_t size)
{
    REAL(ssize_t, sendfile, (int, int, off_t *, size_t));
    PASS(real_sendfile(out, in, offset, size), WRITE_ON_FD("sendfile", out));
}

EXPORT ssize_t sendfile64(int out, int in, off64_t *offset, size_t size)
{
    REAL(ssize_t, sendfile64, (int, int, off64_t *, size_t));
    PASS(real_sendfile64(out, in, offset, size), WRITE_ON_FD("sendfile", out));
}

EXPORT int ftruncate(int fd, off_t length)
{
    REAL(int, ftruncate, (int, off_t));
    PASS(real_ftruncate(fd, length), ON_FD("ftruncate", fd));
}

EXPORT int ftruncate64(int fd, off64_t length)
{
    REAL(int, ftruncate64, (int, off64_t));
    PASS(real_ftruncate64(fd, length), ON_FD("ftruncate", fd));
}

EXPORT int truncate(const char *path, off_t length)
{
    REAL(int, truncate, (const char *, off_t));
    PASS(real_truncate(path, length), ONE_PATH("truncate", AT_FDCWD, path));
}

EXPORT int truncate64(const char *path, off64_t length)
{
    REAL(int, truncate64, (const char *, off64_t));
    PASS(real_truncate64(path, length), ONE_PATH("truncate", AT_FDCWD, path));
}

EXPORT int fallocate(int fd, int mode, off_t offset, off_t length)
{
    REAL(int, fallocate, (int, int, off_t, off_t));
    PASS(real_fallocate(fd, mode, offset, length), ON_FD("fallocate", fd));
}

EXPORT int fallocate64(int fd, int mode, off64_t offset, off64_t length)
{
    REAL(int, fallocate64, (int, int, off64_t, off64_t));
    PASS(real_fallocate64(fd, mode, offset, length), ON_FD("fallocate", fd));
}

EXPORT int posix_fallocate(int fd, off_t offset, off_t length)
{
    REAL(int, posix_fallocate, (int, off_t, off_t));
    PASS(real_posix_fallocate(fd, offset, length), ON_FD("posix_fallocate", fd));
}

EXPORT int posix_fallocate64(int fd, off64_t offset, off64_t length)
{
    REAL(int, posix_fallocate64, (int, off64_t, off64_t));
    PASS(real_posix_fallocate64(fd, offset, length), ON_FD("posix_fallocate", fd));
}

/* ---- durability ------------------------------------------------------------------------------- */

EXPORT int fsync(int fd)
{
    REAL(int, fsync, (int));
    PASS(real_fsync(fd), ON_FD("fsync", fd));
}

EXPORT int fdatasync(int fd)
{
    REAL(int, fdatasync, (int));
    PASS(real_fdatasync(fd), ON_FD("fdatasync", fd));
}

EXPORT int syncfs(int fd)
{
    REAL(int, syncfs, (int));
    PASS(real_syncfs(fd), ON_FD("syncfs", fd));
}

EXPORT int sync_file_range(int fd, off64_t offset, off64_t size, unsigned int flags)
{
    REAL(int, sync_file_range, (int, off64_t, off64_t, unsigned int));
    PASS(real_sync_file_range(fd, offset, size, flags), ON_FD("sync_file_range", fd));
}

EXPORT void sync(void)
{
    REAL(void, sync, (void));
    if (t_inside) {
        real_sync();
        return;
    }
    ++t_inside;
    strcpy(t_paths[0], "/");
    counted("sync", 1);
    /* It returns nothing: the one to fail is only not made. */
    if (!failing())
        real_sync();
    finished(0, 0);
    --t_inside;
}

/* Counted only where calls fail rather than kill (a kill after a close is one before the next call),
 * and only for a regular file open for writing. The descriptor goes whatever close returns: a caller
 * that tried again would close another file. */
EXPORT int close(int fd)
{
    REAL(int, close, (int));
    if (t_inside)
        return real_close(fd);
    ++t_inside;
    t_number = 0;
    if (g_failError && isWrittenFile(fd))
        countedFd("close", fd);
    const int fail = failing();
    const int result = real_close(fd);
    const int error = fail ? g_failError : errno;
    finished(fail ? -1 : result, error);
    --t_inside;
    errno = error;
    return fail ? -1 : result;
}

/* ---- names: rename, link, remove, make -------------------------------------------------------- */

EXPORT int rename(const char *from, const char *to)
{
    REAL(int, rename, (const char *, const char *));
    PASS(real_rename(from, to), TWO_PATHS("rename", AT_FDCWD, from, AT_FDCWD, to));
}

EXPORT int renameat(int fromDir, const char *from, int toDir, const char *to)
{
    REAL(int, renameat, (int, const char *, int, const char *));
    PASS(real_renameat(fromDir, from, toDir, to), TWO_PATHS("renameat", fromDir, from, toDir, to));
}

EXPORT int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags)
{
    REAL(int, renameat2, (int, const char *, int, const char *, unsigned int));
    PASS(real_renameat2(fromDir, from, toDir, to, flags), TWO_PATHS("renameat2", fromDir, from, toDir, to));
}

EXPORT int link(const char *from, const char *to)
{
    REAL(int, link, (const char *, const char *));
    PASS(real_link(from, to), TWO_PATHS("link", AT_FDCWD, from, AT_FDCWD, to));
}

EXPORT int linkat(int fromDir, const char *from, int toDir, const char *to, int flags)
{
    REAL(int, linkat, (int, const char *, int, const char *, int));
    PASS(real_linkat(fromDir, from, toDir, to, flags), TWO_PATHS("linkat", fromDir, from, toDir, to));
}

EXPORT int symlink(const char *target, const char *path)
{
    REAL(int, symlink, (const char *, const char *));
    PASS(real_symlink(target, path), ONE_PATH("symlink", AT_FDCWD, path));
}

EXPORT int symlinkat(const char *target, int dirFd, const char *path)
{
    REAL(int, symlinkat, (const char *, int, const char *));
    PASS(real_symlinkat(target, dirFd, path), ONE_PATH("symlinkat", dirFd, path));
}

EXPORT int unlink(const char *path)
{
    REAL(int, unlink, (const char *));
    PASS(real_unlink(path), ONE_PATH("unlink", AT_FDCWD, path));
}

EXPORT int unlinkat(int dirFd, const char *path, int flags)
{
    REAL(int, unlinkat, (int, const char *, int));
    PASS(real_unlinkat(dirFd, path, flags), ONE_PATH("unlinkat", dirFd, path));
}

EXPORT int rmdir(const char *path)
{
    REAL(int, rmdir, (const char *));
    PASS(real_rmdir(path), ONE_PATH("rmdir", AT_FDCWD, path));
}

EXPORT int remove(const char *path)
{
    REAL(int, remove, (const char *));
    PASS(real_remove(path), ONE_PATH("remove", AT_FDCWD, path));
}

EXPORT int mkdir(const char *path, mode_t mode)
{
    REAL(int, mkdir, (const char *, mode_t));
    PASS(real_mkdir(path, mode), ONE_PATH("mkdir", AT_FDCWD, path));
}

EXPORT int mkdirat(int dirFd, const char *path, mode_t mode)
{
    REAL(int, mkdirat, (int, const char *, mode_t));
    PASS(real_mkdirat(dirFd, path, mode), ONE_PATH("mkdirat", dirFd, path));
}

EXPORT int mknod(const char *path, mode_t mode, dev_t device)
{
    REAL(int, mknod, (const char *, mode_t, dev_t));
    PASS(real_mknod(path, mode, device), ONE_PATH("mknod", AT_FDCWD, path));
}

EXPORT int mknodat(int dirFd, const char *path, mode_t mode, dev_t device)
{
    REAL(int, mknodat, (int, const char *, mode_t, dev_t));
    PASS(real_mknodat(dirFd, path, mode, device), ONE_PATH("mknodat", dirFd, path));
}

EXPORT int mkfifo(const char *path, mode_t mode)
{
    REAL(int, mkfifo, (const char *, mode_t));
    PASS(real_mkfifo(path, mode), ONE_PATH("mkfifo", AT_FDCWD, path));
}

EXPORT int mkfifoat(int dirFd, const char *path, mode_t mode)
{
    REAL(int, mkfifoat, (int, const char *, mode_t));
    PASS(real_mkfifoat(dirFd, path, mode), ONE_PATH("mkfifoat", dirFd, path));
}

/* ---- attributes: mode, owner, times, extended attributes -------------------------------------- */

EXPORT int chmod(const char *path, mode_t mode)
{
    REAL(int, chmod, (const char *, mode_t));
    PASS(real_chmod(path, mode), ONE_PATH("chmod", AT_FDCWD, path));
}

EXPORT int fchmod(int fd, mode_t mode)
{
    REAL(int, fchmod, (int, mode_t));
    PASS(real_fchmod(fd, mode), ON_FD("fchmod", fd));
}

EXPORT int fchmodat(int dirFd, const char *path, mode_t mode, int flags)
{
    REAL(int, fchmodat, (int, const char *, mode_t, int));
    PASS(real_fchmodat(dirFd, path, mode, flags), ONE_PATH("fchmodat", dirFd, path));
}

EXPORT int chown(const char *path, uid_t owner, gid_t group)
{
    REAL(int, chown, (const char *, uid_t, gid_t));
    PASS(real_chown(path, owner, group), ONE_PATH("chown", AT_FDCWD, path));
}

EXPORT int lchown(const char *path, uid_t owner, gid_t group)
{
    REAL(int, lchown, (const char *, uid_t, gid_t));
    PASS(real_lchown(path, owner, group), ONE_PATH("lchown", AT_FDCWD, path));
}

EXPORT int fchown(int fd, uid_t owner, gid_t group)
{
    REAL(int, fchown, (int, uid_t, gid_t));
    PASS(real_fchown(fd, owner, group), ON_FD("fchown", fd));
}

EXPORT int fchownat(int dirFd, const char *path, uid_t owner, gid_t group, int flags)
{
    REAL(int, fchownat, (int, const char *, uid_t, gid_t, int));
    PASS(real_fchownat(dirFd, path, owner, group, flags), ONE_PATH("fchownat", dirFd, path));
}

EXPORT int utime(const char *path, const struct utimbuf *times)
{
    REAL(int, utime, (const char *, const struct utimbuf *));
    PASS(real_utime(path, times), ONE_PATH("utime", AT_FDCWD, path));
}

EXPORT int utimes(const char *path, const struct timeval times[2])
{
    REAL(int, utimes, (const char *, const struct timeval *));
    PASS(real_utimes(path, times), ONE_PATH("utimes", AT_FDCWD, path));
}

EXPORT int lutimes(const char *path, const struct timeval times[2])
{
    REAL(int, lutimes, (const char *, const struct timeval *));
    PASS(real_lutimes(path, times), ONE_PATH("lutimes", AT_FDCWD, path));
}

EXPORT int futimes(int fd, const struct timeval times[2])
{
    REAL(int, futimes, (int, const struct timeval *));
    PASS(real_futimes(fd, times), ON_FD("futimes", fd));
}

EXPORT int futimesat(int dirFd, const char *path, const struct timeval times[2])
{
    REAL(int, futimesat, (int, const char *, const struct timeval *));
    PASS(real_futimesat(dirFd, path, times), ONE_PATH("futimesat", dirFd, path));
}

EXPORT int utimensat(int dirFd, const char *path, const struct timespec times[2], int flags)
{
    REAL(int, utimensat, (int, const char *, const struct timespec *, int));
    PASS(real_utimensat(dirFd, path, times, flags), ONE_PATH("utimensat", dirFd, path));
}

EXPORT int futimens(int fd, const struct timespec times[2])
{
    REAL(int, futimens, (int, const struct timespec *));
    PASS(real_futimens(fd, times), ON_FD("futimens", fd));
}

EXPORT int setxattr(const char *path, const char *name, const void *value, size_t size, int flags)
{
    REAL(int, setxattr, (const char *, const char *, const void *, size_t, int));
    PASS(real_setxattr(path, name, value, size, flags), ONE_PATH("setxattr", AT_FDCWD, path));
}

EXPORT int lsetxattr(const char *path, const char *name, const void *value, size_t size, int flags)
{
    REAL(int, lsetxattr, (const char *, const char *, const void *, size_t, int));
    PASS(real_lsetxattr(path, name, value, size, flags), ONE_PATH("lsetxattr", AT_FDCWD, path));
}

EXPORT int fsetxattr(int fd, const char *name, const void *value, size_t size, int flags)
{
    REAL(int, fsetxattr, (int, const char *, const void *, size_t, int));
    PASS(real_fsetxattr(fd, name, value, size, flags), ON_FD("fsetxattr", fd));
}

EXPORT int removexattr(const char *path, const char *name)
{
    REAL(int, removexattr, (const char *, const char *));
    PASS(real_removexattr(path, name), ONE_PATH("removexattr", AT_FDCWD, path));
}

EXPORT int lremovexattr(const char *path, const char *name)
{
    REAL(int, lremovexattr, (const char *, const char *));
    PASS(real_lremovexattr(path, name), ONE_PATH("lremovexattr", AT_FDCWD, path));
}

EXPORT int fremovexattr(int fd, const char *name)
{
    REAL(int, fremovexattr, (int, const char *));
    PASS(real_fremovexattr(fd, name), ON_FD("fremovexattr", fd));
}
