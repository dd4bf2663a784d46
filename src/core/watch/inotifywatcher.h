#pragma once
// A thin owner of one inotify instance: adds and removes watches, reads the events when the kernel has
// some and reports them. It knows nothing of what the events mean; FolderWatcher decides that.

#include <QByteArray>
#include <QList>
#include <QObject>

#include <cstdint>
#include <memory>

class QSocketNotifier;

class InotifyWatcher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InotifyWatcher)

public:
    struct Event
    {
        int wd = -1;
        std::uint32_t mask = 0;
        QByteArray name;      // empty for an event of the watched folder itself
        std::int64_t readNs = 0; // steady clock, taken right before the read that returned the event
    };

    explicit InotifyWatcher(QObject *parent = nullptr);
    ~InotifyWatcher() override;

    // A new instance, closing the one before: 0, or the errno.
    int open();
    void close();
    bool isOpen() const { return m_fd >= 0; }

    // A watch descriptor (the same one again for a path already watched by another name), or -errno.
    int addWatch(const QByteArray &path, std::uint32_t mask);
    void removeWatch(int wd);

Q_SIGNALS:
    // The events of one wake-up, in the kernel's order; `overflowed` when the kernel's queue overflowed
    // and events were lost. At most 64 reads go into one report, so that a flood cannot keep the event
    // loop from the rest; what is left wakes it again.
    void eventsRead(const QList<InotifyWatcher::Event> &events, bool overflowed);

private:
    void readEvents();

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
