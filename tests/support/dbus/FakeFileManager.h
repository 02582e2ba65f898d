#pragma once

// The desktop's file manager interface (org.freedesktop.FileManager1) for
// the tests of what the program shows in it: it runs on the test's own
// session bus (dbus-run-session), on a connection of its own.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace kelvara::test {

// Notes the URIs of every ShowItems call and answers it.
class FakeFileManager : public QDBusVirtualObject
{
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.FileManager1");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");

    FakeFileManager()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-file-manager")))
    {
        registered = m_bus.isConnected() && m_bus.registerVirtualObject(kPath, this)
                     && m_bus.registerService(kService);
    }
    ~FakeFileManager() override
    {
        m_bus.unregisterService(kService);
        m_bus.unregisterObject(kPath);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
    }
    FakeFileManager(const FakeFileManager &) = delete;
    FakeFileManager &operator=(const FakeFileManager &) = delete;

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() != QLatin1String("ShowItems") || message.arguments().size() != 2)
            return false;
        shown.append(message.arguments().at(0).toStringList());
        connection.send(message.createReply());
        return true;
    }

    bool registered = false;
    QList<QStringList> shown; // the URIs of each call
private:
    QDBusConnection m_bus;
};

} // namespace kelvara::test
