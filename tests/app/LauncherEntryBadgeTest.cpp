// The launcher badge: a listener on the session bus receives the count of
// unconfirmed documents and its removal.
#include "app/LauncherEntryBadge.h"
#include "core/navigation/ApplicationBadge.h"
#include "support/Waiting.h"

#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// Listens, as a launcher does, to every LauncherEntry Update on the bus.
class LauncherListener : public QObject
{
    Q_OBJECT

public:
    struct Update
    {
        QString appUri;
        QVariantMap properties;
    };
    QList<Update> updates;

public Q_SLOTS:
    void update(const QString &appUri, const QVariantMap &properties) { updates.append({appUri, properties}); }
};

TEST(LauncherEntryBadge, ALauncherReceivesTheCountAndItsRemoval)
{
    LauncherListener listener;
    // A connection of its own, as a launcher in another process has: the
    // default session connection holds back delivery until the event loop
    // first runs, and a signal arriving as it resumes can overtake the ones
    // it held.
    const QString listenerName = u"launcher-badge-listener"_s;
    QDBusConnection listening = QDBusConnection::connectToBus(QDBusConnection::SessionBus, listenerName);
    ASSERT_TRUE(listening.isConnected());
    ASSERT_TRUE(listening.connect(QString(), QString(), LauncherEntryBadge::kInterface, u"Update"_s, &listener,
                                  SLOT(update(QString, QVariantMap))));
    const QString name = u"launcher-badge-test"_s;
    {
        LauncherEntryBadge badge(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name));
        ApplicationBadge::shared().setCount(3);
        ApplicationBadge::shared().setCount(3); // the same count sends nothing
        ApplicationBadge::shared().setCount(0);
        ASSERT_TRUE(test::processEventsUntil([&] { return listener.updates.size() >= 2; }));
    }
    QDBusConnection::disconnectFromBus(name);
    QDBusConnection::disconnectFromBus(listenerName);

    ASSERT_EQ(listener.updates.size(), 2);
    const struct {
        const char *name;
        qint64 count;
        bool visible;
    } expected[] = {{"the count", 3, true}, {"its removal", 0, false}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(listener.updates[i].appUri, u"application://de.morvane.Kelvara.desktop"_s);
        EXPECT_EQ(listener.updates[i].properties.value(u"count"_s).toLongLong(), expected[i].count);
        EXPECT_EQ(listener.updates[i].properties.value(u"count-visible"_s).toBool(), expected[i].visible);
    }
}

} // namespace
} // namespace kelvara

#include "LauncherEntryBadgeTest.moc"
