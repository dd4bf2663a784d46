#pragma once
// Desktop notifications (org.freedesktop.Notifications on the session bus) with action buttons: what an
// automatic move run did, with Undo. Where there is no session bus or no notification service nothing
// shows and nothing is said: a notification is news, never the only place a result is told.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

struct RunSummary;

struct DesktopNotification
{
    QString summary;
    QString body;
    QStringList actions; // key, label, key, label ...
    bool operator==(const DesktopNotification &) const = default;
};

// Hands notifications to the desktop and tells of their actions; the session bus's, or a test's.
class NotificationSender : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    // Shows `notification` in the place of the one with the id `replaces` (0: none). `shown` gets the
    // id it has, once the service answers; it is never called when nothing was shown.
    virtual void send(const DesktopNotification &notification, quint32 replaces,
                      std::function<void(quint32 id)> shown) = 0;

Q_SIGNALS:
    // Any notification's, of any program: the receiver checks the id.
    void actionInvoked(quint32 id, const QString &action);
    void closed(quint32 id);
};

// The notification that tells what an automatic run did ("Varno moved 3 files"), with the parts that
// were not moved in its body; with an "undo" action when the run can be undone.
DesktopNotification runNotification(const RunSummary &summary, bool undoable);

// Shows one notification at a time (the next takes the place of the last) and reports its actions.
class DesktopNotifier final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopNotifier)

public:
    explicit DesktopNotifier(QObject *parent = nullptr);
    ~DesktopNotifier() override;

    void show(const DesktopNotification &notification);

    // Tests: notifiers send through this sender (not owned) from their next notification on; null puts
    // the session bus back.
    static void setSenderForTests(NotificationSender *sender);

Q_SIGNALS:
    // An action of the notification shown last was chosen ("undo").
    void actionInvoked(const QString &action);

private:
    NotificationSender *sender();

    std::unique_ptr<NotificationSender> m_bus; // made at the first notification
    QPointer<NotificationSender> m_connected;
    quint32 m_shownId = 0;
};
