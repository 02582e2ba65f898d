/*
 * Checks that the login manager's PrepareForSleep signal turns into willSleep and didWake, using a
 * message bus started for the test. PrivateBus runs the daemon and hands out named connections to
 * it; one plays the login manager, the other belongs to the notifier. The signals cross the real
 * bus, so the test processes events until both have arrived. A second test gives the notifier a
 * connection that was never opened.
 */
#include "core/library/SleepWakeNotifier.h"

#include "support/Printers.h"
#include "support/Waiting.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// A message bus of the test's own (dbus-daemon with the session
// configuration), stopped when the test ends.
class PrivateBus
{
public:
    // On failure the address stays empty, which the test takes as the reason to skip.
    PrivateBus()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            return;
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        // The daemon prints its address once it runs, so the line can be read only after output
        // has arrived.
        if (!m_daemon.waitForStarted() || !m_daemon.waitForReadyRead())
            return;
        address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        // Qt keeps named connections in a process-wide table, so they outlive the QDBusConnection
        // copies. The names must match those passed to connect(), and they are closed before the
        // daemon is killed.
        QDBusConnection::disconnectFromBus(QStringLiteral("kelvara-test-listener"));
        QDBusConnection::disconnectFromBus(QStringLiteral("kelvara-test-login"));
        m_daemon.kill();
        m_daemon.waitForFinished();
    }

    QDBusConnection connect(const QString &name) const { return QDBusConnection::connectToBus(address, name); }

    QString address;

private:
    QProcess m_daemon;
};

TEST(SleepWakeNotifier, LogindsPrepareForSleepBecomesSleepAndWake)
{
    // Declared first and therefore destroyed last, after the notifier that uses its connection.
    PrivateBus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "no dbus-daemon to run a bus";
    // The login manager's side: it owns its name and sends the signal.
    QDBusConnection login = bus.connect(QStringLiteral("kelvara-test-login"));
    ASSERT_TRUE(login.isConnected());
    ASSERT_TRUE(login.registerService(QStringLiteral("org.freedesktop.login1")));
    SleepWakeNotifier notifier(bus.connect(QStringLiteral("kelvara-test-listener")));
    ASSERT_TRUE(notifier.isListening());
    QStringList heard;
    QObject::connect(&notifier, &SleepWakeNotifier::willSleep, [&heard] { heard.append(QStringLiteral("sleep")); });
    QObject::connect(&notifier, &SleepWakeNotifier::didWake, [&heard] { heard.append(QStringLiteral("wake")); });

    // The signal's argument is true before the sleep and false after the wake, so this sends one
    // full cycle.
    for (const bool start : {true, false}) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << start;
        ASSERT_TRUE(login.send(signal));
    }
    ASSERT_TRUE(test::processEventsUntil([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard, (QStringList{QStringLiteral("sleep"), QStringLiteral("wake")}));
}

TEST(SleepWakeNotifier, WithoutABusNothingIsObserved)
{
    // The name was never connected, so Qt returns a disconnected connection here.
    const SleepWakeNotifier notifier(QDBusConnection(QStringLiteral("kelvara-test-no-bus")));
    EXPECT_FALSE(notifier.isListening());
}

} // namespace
} // namespace kelvara
