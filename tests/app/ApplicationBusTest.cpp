// The program's object on the session bus, in this process: who owns the
// name, the hand-over of a second start, and the script commands' replies
// and errors as a caller on another connection sees them.
#include "app/inbound/ApplicationBus.h"

#include "support/dbus/FakeNotificationServer.h"
#include "support/Waiting.h"

#include <QDate>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFile>

#include <gtest/gtest.h>

#include <future>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// A second connection to the session bus, as another process would have.
class OtherConnection
{
public:
    // QtDBus keeps connections by name: asking again for a name in use gives back the same
    // connection. So only one OtherConnection may live at a time, as in each test here. The name
    // of its own keeps it apart from sessionBus(), and calls between the two go through the bus.
    OtherConnection() : bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kName)) {}
    // Gives the name up, so that the next test's object opens a new connection under it.
    ~OtherConnection() { QDBusConnection::disconnectFromBus(kName); }

    // Calls a method of the object and runs this thread's events until the
    // answer is there (the object answers on this thread).
    QDBusMessage call(const QString &interface, const QString &method, const QVariantList &arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(ApplicationBus::kServiceName),
                                                              QString::fromLatin1(ApplicationBus::kObjectPath), interface, method);
        message.setArguments(arguments);
        // A blocking call would stop the event loop that has to deliver the request to the object,
        // and would end in a timeout.
        QDBusPendingCall pending = bus.asyncCall(message);
        EXPECT_TRUE(test::processEventsUntil([&] { return pending.isFinished(); }));
        // An unfinished call gives a message of the invalid type, so after a missed deadline the
        // caller's check of the type fails too.
        return pending.reply();
    }
    QDBusMessage script(const QString &method, const QVariantList &arguments)
    {
        return call(QString::fromLatin1(ApplicationBus::kScriptingInterface), method, arguments);
    }

    static inline const QString kName = QStringLiteral("other-process");
    QDBusConnection bus;
};

QString ownProcessName()
{
    QFile comm(QStringLiteral("/proc/self/comm"));
    // The kernel ends the name with a line break, which trimmed() takes off. A file that does not
    // open gives an empty name.
    return comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed() : QString();
}

TEST(ApplicationBus, TheFirstInstanceOwnsTheNameAndASecondStartHandsItsItemsOver)
{
    if (!test::FakeNotificationServer::sessionBusAvailable())
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    // One inner list for each call of the hook, so the comparison below also shows that items
    // handed over together arrive together.
    QList<QList<QUrl>> opened;
    int activations = 0;
    ApplicationBus::Hooks hooks;
    hooks.open = [&](const QList<QUrl> &items) { opened.append(items); };
    hooks.activate = [&] { ++activations; };
    ApplicationBus first(QDBusConnection::sessionBus());
    first.setHooks(hooks);
    // The claims must come in this order: the first to ask for the name becomes primary, and the
    // claim below finds it taken.
    ASSERT_EQ(first.claim(), ApplicationBus::Role::primary);

    OtherConnection other;
    {
        // This object ends with the block. The name must still belong to the first one afterwards,
        // because the hand-overs below are answered by its hooks.
        ApplicationBus second(other.bus);
        EXPECT_EQ(second.claim(), ApplicationBus::Role::secondary);
    }
    // The second start waits for the answer; the first answers on this thread.
    const QList<QUrl> items{QUrl(u"kelvara://import?content=JVBERi0"_s), QUrl::fromLocalFile(u"/tmp/a b.pdf"_s)};
    // Two rounds: the two items must reach the open hook as one list, and the empty list must
    // reach the activate hook instead. That is why one entry and one activation are expected after
    // the loop.
    for (const QList<QUrl> &handed : {items, QList<QUrl>{}}) {
        // The launch policy is needed: with the default one the call could be deferred, the future
        // would never become ready by polling, and the wait below would run out.
        std::future<bool> forwarded = std::async(std::launch::async, [&] { return ApplicationBus::forward(other.bus, handed); });
        ASSERT_TRUE(test::processEventsUntil([&] { return forwarded.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        EXPECT_TRUE(forwarded.get());
    }
    // The link with a query and the path with a blank must come out equal to what went in, so
    // nothing is lost in their encoding on the way.
    EXPECT_EQ(opened, QList<QList<QUrl>>{items});
    EXPECT_EQ(activations, 1);

    // Without a bus the program runs on its own, and has no one to hand over to.
    ApplicationBus alone(QDBusConnection(u"not connected"_s));
    // A QDBusConnection made from a name that was never opened is simply not connected.
    EXPECT_EQ(alone.claim(), ApplicationBus::Role::standalone);
    EXPECT_FALSE(ApplicationBus::forward(QDBusConnection(u"not connected"_s), items));
}

// The hooks stand in for the application: they keep the arguments the object hands them and give
// back each kind of reply, a text, an error and none. The checks then look at the D-Bus message
// that the caller receives.
TEST(ApplicationBus, ScriptCommandsAnswerTheirValueOrAScriptError)
{
    if (!test::FakeNotificationServer::sessionBusAvailable())
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    QVariantMap exported;
    QString exportSender;
    std::function<void(const ScriptReply &)> pendingReplacement;
    QVariantMap replaceArguments;
    ApplicationBus::Hooks hooks;
    hooks.exportRecords = [&](const QVariantMap &arguments, const QString &sender,
                              std::function<void(const ScriptReply &)> done) {
        exported = arguments;
        exportSender = sender;
        // Answers before the hook returns, unlike replaceFile below, which keeps its callback for
        // later. The key dateType chooses the error.
        done(arguments.contains(u"dateType"_s) ? ScriptReply::error(u"Use: export"_s) : ScriptReply::text(u"{}"_s));
    };
    hooks.importValue = [](const QVariantMap &, const QString &) { return ScriptReply::none(); };
    hooks.replaceFile = [&](const QVariantMap &arguments, const QString &, std::function<void(const ScriptReply &)> done) {
        replaceArguments = arguments;
        pendingReplacement = std::move(done);
    };
    hooks.workspaceId = [] { return std::optional<QString>(u"ws1"_s); };
    ApplicationBus bus(QDBusConnection::sessionBus());
    bus.setHooks(hooks);
    ASSERT_EQ(bus.claim(), ApplicationBus::Role::primary);
    OtherConnection other;

    // Dates travel as ISO 8601 texts; one that does not read is of the wrong type.
    const QDBusMessage answered = other.script(
        u"Export"_s, {QVariantMap{{u"from"_s, u"2024-05-01T10:00:00"_s}, {u"to"_s, u"end of May"_s}, {u"tag"_s, u"tax"_s}}});
    ASSERT_EQ(answered.type(), QDBusMessage::ReplyMessage) << answered.errorMessage().toStdString();
    EXPECT_EQ(answered.arguments().value(0), u"{}"_s);
    // The text has no offset, so it is read as local time, which is also what this QDateTime
    // constructor makes.
    EXPECT_EQ(exported.value(u"from"_s), QVariant(QDateTime(QDate(2024, 5, 1), QTime(10, 0))));
    // "end of May" keeps its key but comes as a byte array, so the hook can tell a date it cannot
    // use from one that was not given. The tag is no date and stays a text.
    EXPECT_EQ(exported.value(u"to"_s).typeId(), QMetaType::QByteArray);
    EXPECT_EQ(exported.value(u"tag"_s), u"tax"_s);
    // The sender is the name of the calling process. Both connections belong to this process, so
    // its own name is expected.
    EXPECT_EQ(exportSender, ownProcessName());

    const QDBusMessage refused = other.script(u"Export"_s, {QVariantMap{{u"dateType"_s, u"uid"_s}}});
    EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(refused.errorName(), QString::fromLatin1(ApplicationBus::kScriptErrorName));
    EXPECT_EQ(refused.errorMessage(), u"Use: export"_s);

    // An import that waits for a library answers the empty text.
    const QDBusMessage queued = other.script(u"Import"_s, {QVariantMap{{u"direct"_s, u"https://a.example"_s}}});
    ASSERT_EQ(queued.type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(queued.arguments().value(0), QString());

    // The replacement answers when the document service is done, not before.
    for (const ScriptReply &outcome : {ScriptReply::text(u"doc1"_s), ScriptReply::error(u"The document was not found."_s)}) {
        SCOPED_TRACE(outcome.value.value_or(outcome.errorText).toStdString());
        // Cleared in each round, or the wait below would be satisfied by the callback of the round
        // before.
        pendingReplacement = nullptr;
        QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(ApplicationBus::kServiceName),
                                                              QString::fromLatin1(ApplicationBus::kObjectPath),
                                                              QString::fromLatin1(ApplicationBus::kScriptingInterface), u"ReplaceFile"_s);
        message << u"/tmp/new.pdf"_s << u"doc1"_s;
        // Not sent with call(), which would wait for an answer that comes only once the test runs
        // the callback.
        QDBusPendingCall pending = other.bus.asyncCall(message);
        ASSERT_TRUE(test::processEventsUntil([&] { return bool(pendingReplacement); }));
        // The method takes its arguments by position, path first and then id; the hook gets them
        // under the keys direct and uid.
        EXPECT_EQ(replaceArguments, (QVariantMap{{u"uid"_s, u"doc1"_s}, {u"direct"_s, u"/tmp/new.pdf"_s}}));
        // Lets an answer sent too early come in; without this the call could look unfinished only
        // because no events had run.
        test::processPostedEvents();
        EXPECT_FALSE(pending.isFinished());
        // The hook returned long ago, so the callback itself must still know which call it
        // answers.
        pendingReplacement(outcome);
        ASSERT_TRUE(test::processEventsUntil([&] { return pending.isFinished(); }));
        if (outcome.isError()) {
            EXPECT_EQ(pending.reply().errorName(), QString::fromLatin1(ApplicationBus::kScriptErrorName));
            EXPECT_EQ(pending.reply().errorMessage(), outcome.errorText);
        } else {
            EXPECT_EQ(pending.reply().arguments().value(0), u"doc1"_s);
        }
    }

    // The workspace id is a property, read through the standard properties interface. Get wraps
    // its value in a variant, which the last check unwraps.
    const QDBusMessage workspace =
        other.call(u"org.freedesktop.DBus.Properties"_s, u"Get"_s, {QString::fromLatin1(ApplicationBus::kScriptingInterface), u"WorkspaceId"_s});
    ASSERT_EQ(workspace.type(), QDBusMessage::ReplyMessage) << workspace.errorMessage().toStdString();
    EXPECT_EQ(workspace.arguments().value(0).value<QDBusVariant>().variant(), u"ws1"_s);
}

} // namespace
} // namespace kelvara
