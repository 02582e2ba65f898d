/*
 * Runs DesktopNotificationClient against a fake notification server on the session bus. One test
 * follows a notification from the call to its reply, a click, its closing and the capability
 * query; the other checks that a call nobody can answer still reports a failure. Replies and
 * signals arrive through the event loop, so each step waits for its result before checking it. The
 * full exchange is skipped without a session bus.
 */
#include "core/support/DesktopNotifications.h"

#include "support/Waiting.h"
#include "support/dbus/FakeNotificationServer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <gtest/gtest.h>

#include <optional>

namespace kelvara {
namespace {

using test::FakeNotificationServer;

bool haveSessionBus() { return FakeNotificationServer::sessionBusAvailable(); }

TEST(DesktopNotifications, TheCallCarriesTheNotificationAndAClickHandsBackItsUserInfo)
{
    if (!haveSessionBus())
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    FakeNotificationServer server;
    ASSERT_TRUE(server.registered);
    DesktopNotificationClient client(QDBusConnection::sessionBus(), QStringLiteral("Kelvara"),
                                     QStringLiteral("de.morvane.kelvara"));

    DesktopNotification notification;
    notification.title = QStringLiteral("Kelvara");
    notification.body = QStringLiteral("Are there receipts to be filed?");
    // Key and label pairs; on the bus they travel as one flat list, key before label, which is
    // checked below.
    notification.actions = {{QStringLiteral("default"), QStringLiteral("Open")},
                            {QStringLiteral("BEGIN_ACTION"), QStringLiteral("Do Begin")}};
    notification.hints = {{QStringLiteral("category"), QStringLiteral("KELVARA_REMINDER")}};
    // User info is compared again when the action comes back, which shows that the client ties it
    // to the notification's id.
    notification.userInfo = {{QStringLiteral("uid"), QStringLiteral("doc26")}};
    std::optional<Result<quint32>> sent;
    client.notify(notification, [&sent](const Result<quint32> &id) { sent = id; });
    ASSERT_TRUE(test::processEventsUntil([&] { return sent.has_value(); }));
    ASSERT_TRUE(sent->ok()) << sent->error().message.toStdString();
    // The fake server's first id; the signals sent below rely on it being 1.
    EXPECT_EQ(sent->value(), 1u);

    ASSERT_EQ(server.calls.size(), 1);
    const FakeNotificationServer::Call &call = server.calls.first();
    EXPECT_EQ(call.appName, QStringLiteral("Kelvara"));
    EXPECT_EQ(call.replacesId, 0u);
    EXPECT_EQ(call.summary, QStringLiteral("Kelvara"));
    EXPECT_EQ(call.body, QStringLiteral("Are there receipts to be filed?"));
    EXPECT_EQ(call.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Open"),
                                         QStringLiteral("BEGIN_ACTION"), QStringLiteral("Do Begin")}));
    EXPECT_EQ(call.hints.value(QStringLiteral("category")).toString(), QStringLiteral("KELVARA_REMINDER"));
    // Not among the hints set above: the value equals the client's third constructor argument.
    EXPECT_EQ(call.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("de.morvane.kelvara"));
    // In the notification protocol, -1 leaves the time on screen to the server.
    EXPECT_EQ(call.timeout, -1);

    QList<std::pair<QString, QVariantMap>> invoked;
    QObject::connect(&client, &DesktopNotificationClient::actionInvoked,
                     [&invoked](quint32, const QString &action, const QVariantMap &userInfo) {
                         invoked.append({action, userInfo});
                     });
    QList<quint32> closed;
    QObject::connect(&client, &DesktopNotificationClient::notificationClosed,
                     [&closed](quint32 id, quint32) { closed.append(id); });
    // Another program's notification first: not ours.
    server.invokeAction(77);
    server.invokeAction(1);
    server.sendSignal(QStringLiteral("NotificationClosed"), {1u, 2u});
    // The closing signal is sent last, so once it has arrived the two actions before it have been
    // handled too, and a wrongly accepted id 77 would already be in the list.
    ASSERT_TRUE(test::processEventsUntil([&] { return !closed.isEmpty(); }));
    ASSERT_EQ(invoked.size(), 1);
    EXPECT_EQ(invoked.first().first, QStringLiteral("default"));
    EXPECT_EQ(invoked.first().second, (QVariantMap{{QStringLiteral("uid"), QStringLiteral("doc26")}}));
    EXPECT_EQ(closed, QList<quint32>{1});
    // Closing drops the stored user info, so it has to be handed out with the action before that.
    EXPECT_TRUE(client.userInfo(1).isEmpty());

    // The request goes out even though the server has already reported this id closed.
    client.close(1);
    ASSERT_TRUE(test::processEventsUntil([&] { return !server.closed.isEmpty(); }));
    EXPECT_EQ(server.closed, QList<uint>{1});

    std::optional<Result<QStringList>> capabilities;
    client.capabilities([&capabilities](const Result<QStringList> &answer) { capabilities = answer; });
    ASSERT_TRUE(test::processEventsUntil([&] { return capabilities.has_value(); }));
    ASSERT_TRUE(capabilities->ok());
    EXPECT_TRUE(capabilities->value().contains(QStringLiteral("actions")));
}

TEST(DesktopNotifications, WithoutAServiceOrABusTheCallFails)
{
    // A connection name that was never opened gives a disconnected QDBusConnection, so this case
    // runs on machines without a bus as well.
    QList<std::pair<const char *, QDBusConnection>> buses{
        {"no bus", QDBusConnection(QStringLiteral("kelvara-test-no-bus"))}};
    // No fake server is created in this test, so the case expects a bus on which nothing else
    // offers notifications.
    if (haveSessionBus())
        buses.append({"no service on the bus", QDBusConnection::sessionBus()});
    for (const auto &[name, bus] : buses) {
        SCOPED_TRACE(name);
        DesktopNotificationClient client(bus, QStringLiteral("Kelvara"), QStringLiteral("de.morvane.kelvara"));
        std::optional<Result<quint32>> sent;
        client.notify(DesktopNotification{}, [&sent](const Result<quint32> &id) { sent = id; });
        // The failure must come through the callback; a call that stayed silent would stop the
        // test here.
        ASSERT_TRUE(test::processEventsUntil([&] { return sent.has_value(); }));
        EXPECT_FALSE(sent->ok());
    }
}

} // namespace
} // namespace kelvara

