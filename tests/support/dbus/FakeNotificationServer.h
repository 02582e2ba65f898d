#pragma once

// A desktop notification service (org.freedesktop.Notifications) for the
// tests of programs that send notifications: it runs on the test's own
// session bus (dbus-run-session), on a connection of its own.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace kelvara::test {

// Notes every call and answers the ids 1, 2, ...; the test makes it send the
// service's signals (ActionInvoked, NotificationClosed).
class FakeNotificationServer : public QDBusVirtualObject
{
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

    struct Call
    {
        QString appName;
        uint replacesId = 0;
        QString icon, summary, body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
    };

    FakeNotificationServer()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notifications")))
    {
        registered = m_bus.isConnected() && m_bus.registerVirtualObject(kPath, this)
                     && m_bus.registerService(kService);
    }
    ~FakeNotificationServer() override
    {
        m_bus.unregisterService(kService);
        m_bus.unregisterObject(kPath);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
    }
    FakeNotificationServer(const FakeNotificationServer &) = delete;
    FakeNotificationServer &operator=(const FakeNotificationServer &) = delete;

    // The test's session bus, where the service runs.
    static bool sessionBusAvailable() { return QDBusConnection::sessionBus().isConnected(); }

    void sendSignal(const QString &name, const QVariantList &arguments)
    {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, name);
        signal.setArguments(arguments);
        m_bus.send(signal);
    }
    // The user clicked notification `id` (the action "default") or chose an action.
    void invokeAction(uint id, const QString &action = QStringLiteral("default"))
    {
        sendSignal(QStringLiteral("ActionInvoked"), {id, action});
    }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QVariantList arguments = message.arguments();
        QVariantList reply;
        if (message.member() == QLatin1String("Notify") && arguments.size() == 8) {
            calls.append({arguments.at(0).toString(), arguments.at(1).toUInt(), arguments.at(2).toString(),
                          arguments.at(3).toString(), arguments.at(4).toString(), arguments.at(5).toStringList(),
                          qdbus_cast<QVariantMap>(arguments.at(6)), arguments.at(7).toInt()});
            reply.append(uint(calls.size()));
        } else if (message.member() == QLatin1String("CloseNotification") && arguments.size() == 1) {
            closed.append(arguments.at(0).toUInt());
        } else if (message.member() == QLatin1String("GetCapabilities")) {
            reply.append(QStringList{QStringLiteral("actions"), QStringLiteral("body")});
        } else {
            return false;
        }
        QDBusMessage answer = message.createReply(reply);
        connection.send(answer);
        return true;
    }

    bool registered = false;
    QList<Call> calls;
    QList<uint> closed;

private:
    QDBusConnection m_bus;
};

} // namespace kelvara::test
