/*
 * Sends the state as one datagram to the Unix socket named by NOTIFY_SOCKET. An empty result means
 * it was sent or that no socket is named; otherwise it holds the error text.
 */
#include "cli/servicenotify.h"

#include "core/posixio.h"

#include <QByteArray>
#include <QtGlobal>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

QString notifyServiceManager(QByteArrayView state)
{
    const QByteArray name = qgetenv("NOTIFY_SOCKET");
    if (name.isEmpty())
        return {};

    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // A path needs room for its NUL; an abstract name is all its bytes, the "@" standing for a NUL.
    const bool abstract = name.startsWith('@');
    if (!abstract && !name.startsWith('/'))
        return systemErrorText(EAFNOSUPPORT);
    if (name.size() + (abstract ? 0 : 1) > qsizetype(sizeof address.sun_path))
        return systemErrorText(ENAMETOOLONG);
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    if (abstract)
        address.sun_path[0] = '\0';
    // The length must be exact, since every byte counts in an abstract name: "@ab" adds 3, while
    // "/ab" adds 4 with its NUL.
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(name.size()) + (abstract ? 0 : 1));

    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return systemErrorText(errno);
    ssize_t sent;
    do {
        // MSG_NOSIGNAL turns a broken connection into an error instead of SIGPIPE.
        sent = ::sendto(fd, state.data(), size_t(state.size()), MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr *>(&address), length);
    } while (sent < 0 && errno == EINTR);
    // Saved before close, which may change errno.
    const int error = errno;
    ::close(fd);
    return sent < 0 ? systemErrorText(error) : QString();
}
