/*
 * Calls the delegate's menu actions directly and watches what they do outside it. For the log file
 * action, a fake file manager on the session bus records which items it is asked to show, while
 * the copied share log is read back from disk. The test actions are judged by the entries a
 * LogRecorder catches. The first test needs a session bus and is skipped without one.
 */
#include "app/VavAppDelegate.h"

#include "core/foundation/logging/VarIvo.h"

#include "support/LogRecorder.h"
#include "support/Waiting.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

class Delegate : public VavAppDelegate
{
public:
    QString crashReporterDSN() const override { return QStringLiteral("https://key@reports.example/1"); }
    QString crashReporterURL() const override { return QStringLiteral("https://reports.example/issues"); }
};

// The desktop's file manager on the test's session bus: notes what it is
// asked to show.
class FakeFileManager : public QDBusVirtualObject
{
public:
    // Uses a named connection of its own, apart from the shared sessionBus(), so that the
    // destructor can close it by that name.
    FakeFileManager()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-file-manager")))
    {
        // The object is registered before the service name, so whoever finds the name also finds
        // the object. If either step fails, for instance because another program owns the name,
        // registered stays false.
        registered = m_bus.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), this)
                     && m_bus.registerService(QStringLiteral("org.freedesktop.FileManager1"));
    }
    ~FakeFileManager() override
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
    }
    QString introspect(const QString &) const override { return {}; }
    // False leaves a call unhandled, so that Qt answers it with an error. For ShowItems the first
    // argument holds the list of URIs; a virtual object has to send its reply itself.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() != QLatin1String("ShowItems"))
            return false;
        shown += message.arguments().value(0).toStringList();
        connection.send(message.createReply());
        return true;
    }

    bool registered = false;
    QStringList shown;

private:
    QDBusConnection m_bus;
};

TEST(VavAppDelegate, TheLogFileActionGathersTheShareProgramsLogsAndShowsTheLog)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    FakeFileManager fileManager;
    ASSERT_TRUE(fileManager.registered);
    const QString shareLogs = VarIvo::getSharedLogFolder();
    ASSERT_FALSE(shareLogs.isEmpty());
    QDir().mkpath(shareLogs);
    QFile shareLog(shareLogs + QStringLiteral("/share.log"));
    ASSERT_TRUE(shareLog.open(QIODevice::WriteOnly));
    shareLog.write("a line of the share program\n");
    // Closing writes the buffered line to disk, so it is there when the action copies the file.
    shareLog.close();

    Delegate delegate;
    delegate.doOpenLogFile();
    const QString logFile = VarIvo::sharedObject().pathOfCurrentLogFile();
    // The fake lives in this same process, so its handler runs only while events are processed; a
    // plain blocking wait would never see the call.
    ASSERT_TRUE(test::processEventsUntil([&] { return !fileManager.shown.isEmpty(); }));
    // Exactly one item is expected, the current log as a file URL; the gathered share log is not
    // shown as well.
    EXPECT_EQ(fileManager.shown, QStringList{QUrl::fromLocalFile(logFile).toString()});
    // The copy lies beside the current log file under its old name.
    QFile copied(QFileInfo(logFile).absolutePath() + QStringLiteral("/share.log"));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArray("a line of the share program\n"));
}

TEST(VavAppDelegate, TheTestActionsLogTheirLines)
{
    Delegate delegate;
    // Made after the delegate, so lines logged while that is constructed do not count among the
    // four.
    test::LogRecorder log;
    delegate.doCrash();
    delegate.doError();
    const QList<test::LogEntry> entries = log.entries();
    // An assertion that ends the test, because the indexes 0 to 3 below are valid only with four
    // entries. Both actions return normally, doCrash() included.
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries.at(0).message, QStringLiteral("Breadcrumb? Hope so!"));
    EXPECT_EQ(entries.at(1).level, MxLogLevel_warning);
    EXPECT_EQ(entries.at(2).message, QStringLiteral("ERROR MESSAGE"));
    EXPECT_EQ(entries.at(3).level, MxLogLevel_error);
    // Only the beginning is compared, which leaves the rest of the message open.
    EXPECT_TRUE(entries.at(3).message.startsWith(QStringLiteral("This is a test error: ")));
}

} // namespace
} // namespace kelvara
