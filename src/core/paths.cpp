/*
 * Handles paths as raw bytes: finds the home folder and puts it in place of a leading "~", splits
 * and joins paths, and makes them absolute. One way to do that works on the text alone; the other
 * starts from that result and asks the file system to follow links. Nothing is kept between calls,
 * yet results can vary with HOME, the current folder and what is on disk.
 */
#include "core/paths.h"

#include <QList>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {
QByteArray passwordDatabaseHome()
{
    const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit, hence the fallback size.
    std::vector<char> buffer(hint > 0 ? size_t(hint) : 16384);
    passwd entry = {};
    passwd *found = nullptr;
    // A user without an entry also returns 0, with `found` left null. pw_dir points into `buffer`,
    // so it is copied before that goes.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return QByteArray(found->pw_dir);
    return {};
}
} // namespace

QByteArray homeFolder()
{
    // A relative HOME would make "~" depend on where the program was started.
    QByteArray home = qgetenv("HOME");
    if (!home.startsWith('/'))
        home = passwordDatabaseHome();
    if (!home.startsWith('/'))
        return {};
    return withoutTrailingSlashes(home);
}

std::optional<QByteArray> expandHome(const QByteArray &path)
{
    // "~name" is not expanded: it comes back as it is.
    if (path != "~" && !path.startsWith("~/"))
        return path;
    const QByteArray home = homeFolder();
    if (home.isEmpty())
        return std::nullopt;
    if (path == "~")
        return home;
    // With "/" as home, "~/a" becomes "/a", not "//a".
    return (home == "/" ? QByteArray() : home) + path.mid(1);
}

QByteArray withoutTrailingSlashes(QByteArray path)
{
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

QByteArray nameOf(const QByteArray &path)
{
    // Without a slash, lastIndexOf gives -1 and the whole path is the name; "a/b/" gives an empty
    // one.
    return path.mid(path.lastIndexOf('/') + 1);
}

QByteArray parentOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    qsizetype from = 0;
    // An absolute `name` still lands below the folder: "/a" and "/b" give "/a/b".
    while (from < name.size() && name[from] == '/')
        ++from;
    const bool slash = !folder.endsWith('/');
    // Made in one go: a run joins a path or two per item.
    QByteArray path(folder.size() + slash + name.size() - from, Qt::Uninitialized);
    char *out = path.data();
    if (!folder.isEmpty())
        std::memcpy(out, folder.constData(), size_t(folder.size()));
    out += folder.size();
    if (slash)
        *out++ = '/';
    if (name.size() > from)
        std::memcpy(out, name.constData() + from, size_t(name.size() - from));
    return path;
}

QByteArray absoluteClean(const QByteArray &path)
{
    QByteArray full = path;
    if (!full.startsWith('/')) {
        char buffer[PATH_MAX];
        full = (::getcwd(buffer, sizeof buffer) ? QByteArray(buffer) : QByteArray("/")) + '/' + path;
    }
    QList<QByteArray> parts;
    for (const QByteArray &part : full.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            // At the root ".." has nothing to remove: "/../a" gives "/a".
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    return '/' + parts.join('/');
}

QByteArray resolvedPath(const QByteArray &path)
{
    QByteArray existing = absoluteClean(path);
    QByteArray rest;
    for (;;) {
        if (char *real = ::realpath(existing.constData(), nullptr)) {
            QByteArray result(real);
            std::free(real);
            return rest.isEmpty() ? result : absoluteClean(result + '/' + rest);
        }
        if (existing == "/")
            return absoluteClean(path);
        const qsizetype slash = existing.lastIndexOf('/');
        // The part that did not resolve moves to the front of `rest`. If only "/a" exists,
        // "/a/b/c" sets aside "c", then "b/c", which is added to the real path of "/a".
        rest = rest.isEmpty() ? existing.mid(slash + 1) : existing.mid(slash + 1) + '/' + rest;
        existing = slash == 0 ? QByteArray("/") : existing.left(slash);
    }
}

QByteArray topEntryBelow(const QByteArray &folder, const QByteArray &path)
{
    // The closing slash keeps "/ab" from counting as below "/a".
    const QByteArray prefix = folder.endsWith('/') ? folder : folder + '/';
    if (!path.startsWith(prefix) || path.size() == prefix.size())
        return {};
    const QByteArray below = path.mid(prefix.size());
    const qsizetype slash = below.indexOf('/');
    return slash < 0 ? below : below.left(slash);
}
