/*
 * Wraps one non-blocking inotify descriptor and turns its raw bytes into a list of events. open()
 * ties the descriptor to a socket notifier, so the event loop calls readEvents() when the kernel
 * has something queued, and each such call ends in one eventsRead. addWatch() needs a successful
 * open() first; close() drops the descriptor and its watches.
 */
#include "core/watch/inotifywatcher.h"

#include <QSocketNotifier>

#include <cerrno>
#include <chrono>
#include <sys/inotify.h>
#include <unistd.h>

InotifyWatcher::InotifyWatcher(QObject *parent)
    : QObject(parent)
{}

InotifyWatcher::~InotifyWatcher()
{
    close();
}

int InotifyWatcher::open()
{
    close();
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return errno;
    m_fd = fd;
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &InotifyWatcher::readEvents);
    return 0;
}

void InotifyWatcher::close()
{
    // The notifier goes while its descriptor is still open, else the event loop could poll a
    // closed or reused number.
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

int InotifyWatcher::addWatch(const QByteArray &path, std::uint32_t mask)
{
    if (m_fd < 0)
        return -EBADF;
    const int wd = ::inotify_add_watch(m_fd, path.constData(), mask);
    return wd >= 0 ? wd : -errno;
}

void InotifyWatcher::removeWatch(int wd)
{
    if (m_fd >= 0)
        ::inotify_rm_watch(m_fd, wd);
}

void InotifyWatcher::readEvents()
{
    // Large enough for a few thousand events per read; the events are aligned for their header.
    alignas(inotify_event) static thread_local char buffer[64 * 1024];
    QList<Event> events;
    bool overflowed = false;
    for (int reads = 0; reads < 64 && m_fd >= 0; ++reads) {
        // No later than any event this read returns.
        const std::int64_t now =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // A drained queue ends the loop here with EAGAIN, as the descriptor does not block.
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            // len includes the name's padding: a 16-byte header with len 16 moves on 32 bytes.
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                overflowed = true;
                continue;
            }
            // The name is NUL padded.
            events.append({event->wd, event->mask, event->len ? QByteArray(event->name) : QByteArray(), now});
        }
    }
    // The names are copies by now, so a later read into the shared buffer cannot change them.
    Q_EMIT eventsRead(events, overflowed);
}
