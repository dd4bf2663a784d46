/*
 * Turns the result of a move run into a desktop notification and reports the button pressed on it.
 * Text and actions are built apart from delivery. To show one, the notifier picks its sender,
 * passes on the id of the notification still showing so that it is replaced, and stores the new id
 * when the reply arrives. Signals coming back from the sender are compared with that id, since the
 * bus also reports other programs' notifications.
 */
#include "gui/main/notifications.h"

#include "core/store/configdir.h"
#include "core/run/moverun.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");

// A QPointer, so a test's sender that is deleted reads as null here and notifiers go back to the
// bus.
QPointer<NotificationSender> &testSender()
{
    static QPointer<NotificationSender> sender;
    return sender;
}

// The desktop's notification service on the session bus. Calls are asynchronous: a service that is
// slow to start never holds up the window.
class BusSender final : public NotificationSender
{
    Q_OBJECT

public:
    explicit BusSender(QObject *parent = nullptr)
        : NotificationSender(parent)
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return;
        bus.connect(service, objectPath, interfaceName, QStringLiteral("ActionInvoked"), this,
                    SLOT(takeAction(uint, QString)));
        bus.connect(service, objectPath, interfaceName, QStringLiteral("NotificationClosed"), this,
                    SLOT(takeClosed(uint, uint)));
    }

    void send(const DesktopNotification &notification, quint32 replaces, std::function<void(quint32 id)> shown) override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return;
        QDBusMessage call =
            QDBusMessage::createMethodCall(service, objectPath, interfaceName, QStringLiteral("Notify"));
        const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("varno")}};
        // The argument types form the D-Bus signature the service expects, hence the explicit uint
        // and int. The final -1 leaves the display time to the service.
        call << applicationTitle() << uint(replaces) << QStringLiteral("varno") << notification.summary
             << notification.body << notification.actions << hints << int(-1);
        // The watcher is a child of this sender: if the sender goes before the reply, the watcher
        // goes too and the callback is never run.
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, shown = std::move(shown)] {
            const QDBusPendingReply<uint> reply = *watcher;
            // No service, or one that refused: nothing shows, and that is all.
            if (!reply.isError() && shown)
                shown(reply.value());
            watcher->deleteLater();
        });
    }

private Q_SLOTS:
    void takeAction(uint id, const QString &action) { Q_EMIT actionInvoked(id, action); }
    void takeClosed(uint id, uint) { Q_EMIT closed(id); }
};

} // namespace

DesktopNotification runNotification(const RunSummary &summary, bool undoable)
{
    DesktopNotification notification;
    // English has no plural forms to load: the one file is a text of its own.
    notification.summary = summary.moved == 1
                               ? QCoreApplication::translate("Notifications", "Varno moved 1 file")
                               : QCoreApplication::translate("Notifications", "Varno moved %n files", nullptr, summary.moved);
    if (!summary.allMoved())
        notification.body = summaryText(summary);
    // Actions are pairs of key and label. The key comes back when the button is pressed, so it
    // stays untranslated; only the label is translated.
    if (undoable)
        notification.actions = {QStringLiteral("undo"), QCoreApplication::translate("Notifications", "Undo")};
    return notification;
}

DesktopNotifier::DesktopNotifier(QObject *parent)
    : QObject(parent)
{}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::setSenderForTests(NotificationSender *sender)
{
    testSender() = sender;
}

NotificationSender *DesktopNotifier::sender()
{
    NotificationSender *sender = testSender();
    if (!sender) {
        if (!m_bus)
            m_bus = std::make_unique<BusSender>();
        sender = m_bus.get();
    }
    // Ids mean something only to the sender that gave them, so a change of sender drops the old
    // connections and starts again from 0.
    if (sender != m_connected.data()) {
        if (m_connected)
            disconnect(m_connected, nullptr, this, nullptr);
        m_connected = sender;
        m_shownId = 0;
        connect(sender, &NotificationSender::actionInvoked, this, [this](quint32 id, const QString &action) {
            if (id != 0 && id == m_shownId)
                Q_EMIT actionInvoked(action);
        });
        // After a close the next notification is sent as a new one. With 7 showing, closed(7)
        // resets the id to 0, while closed(8) changes nothing.
        connect(sender, &NotificationSender::closed, this, [this](quint32 id) {
            if (id == m_shownId)
                m_shownId = 0;
        });
    }
    return sender;
}

void DesktopNotifier::show(const DesktopNotification &notification)
{
    const QPointer<NotificationSender> to = sender();
    const QPointer<DesktopNotifier> self(this);
    // The answer may come after the notifier or the sender is gone, or after another sender took
    // over; the id is then discarded.
    to->send(notification, m_shownId, [self, to](quint32 id) {
        if (self && to && self->m_connected == to)
            self->m_shownId = id;
    });
}

#include "notifications.moc"
