// The desktop notifications on a real session bus (ctest runs this under dbus-run-session), against a
// notification service of the test's own on a second connection: the call as the service receives it,
// one notification replacing the last, the actions, and no service at all.

#include "core/store/configdir.h"
#include "core/run/moverun.h"
#include "gui/main/notifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>
#include <QVariantMap>

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");

// What a notification server is told, as it is told it.
class FakeNotificationService final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call
    {
        QString app;
        uint replaces = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
    };
    QList<Call> calls;

public Q_SLOTS:
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        calls.append({app, replaces, icon, summary, body, actions, hints, timeout});
        return replaces ? replaces : uint(100 + calls.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
};

} // namespace

class TestNotifications : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void withoutService();
    void throughTheService();

private:
    void emitSignal(const QString &name, const QVariantList &arguments);
    QDBusConnection m_serviceBus{QString()};
};

void TestNotifications::initTestCase()
{
    setApplicationTitle(QStringLiteral("Varno"));
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("no session bus (run under dbus-run-session)");
    m_serviceBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-service"));
    QVERIFY(m_serviceBus.isConnected());
}

void TestNotifications::emitSignal(const QString &name, const QVariantList &arguments)
{
    QDBusMessage signal = QDBusMessage::createSignal(objectPath, serviceName, name);
    signal.setArguments(arguments);
    QVERIFY(m_serviceBus.send(signal));
}

void TestNotifications::withoutService()
{
    QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(serviceName));
    DesktopNotifier notifier;
    QSignalSpy actions(&notifier, &DesktopNotifier::actionInvoked);
    RunSummary summary;
    summary.moved = 1;
    notifier.show(runNotification(summary, true));
    // The refusal comes back and is let be: nothing else happens.
    QTest::qWait(300);
    QCOMPARE(actions.count(), 0);
}

void TestNotifications::throughTheService()
{
    FakeNotificationService service;
    QVERIFY(m_serviceBus.registerObject(objectPath, &service, QDBusConnection::ExportAllSlots));
    QVERIFY(m_serviceBus.registerService(serviceName));

    DesktopNotifier notifier;
    QSignalSpy actions(&notifier, &DesktopNotifier::actionInvoked);
    RunSummary summary;
    summary.moved = 3;
    summary.failed = 1;
    notifier.show(runNotification(summary, true));
    QTRY_COMPARE(service.calls.size(), 1);
    const FakeNotificationService::Call &call = service.calls[0];
    QCOMPARE(call.app, QStringLiteral("Varno"));
    QCOMPARE(call.replaces, 0u);
    QCOMPARE(call.icon, QStringLiteral("varno"));
    QCOMPARE(call.summary, QStringLiteral("Varno moved 3 files"));
    QCOMPARE(call.body, QStringLiteral("3 moved, 1 failed"));
    QCOMPARE(call.actions, (QStringList{QStringLiteral("undo"), QStringLiteral("Undo")}));
    QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("varno"));
    QCOMPARE(call.timeout, -1);

    // The action of another notification is not ours; ours is.
    emitSignal(QStringLiteral("ActionInvoked"), {uint(7), QStringLiteral("undo")});
    emitSignal(QStringLiteral("ActionInvoked"), {uint(101), QStringLiteral("undo")});
    QTRY_COMPARE(actions.count(), 1);
    QCOMPARE(actions[0][0].toString(), QStringLiteral("undo"));

    // The next takes the place of the last.
    notifier.show(runNotification(summary, false));
    QTRY_COMPARE(service.calls.size(), 2);
    QCOMPARE(service.calls[1].replaces, 101u);
    QVERIFY(service.calls[1].actions.isEmpty());

    // Closed by the user: its id is no longer ours, and the next is a new one.
    emitSignal(QStringLiteral("NotificationClosed"), {uint(101), uint(2)});
    QTest::qWait(100);
    emitSignal(QStringLiteral("ActionInvoked"), {uint(101), QStringLiteral("undo")});
    notifier.show(runNotification(summary, false));
    QTRY_COMPARE(service.calls.size(), 3);
    QCOMPARE(service.calls[2].replaces, 0u);
    QCOMPARE(actions.count(), 1);

    m_serviceBus.unregisterService(serviceName);
    m_serviceBus.unregisterObject(objectPath);
}

QTEST_GUILESS_MAIN(TestNotifications)
#include "tst_notifications.moc"
