/*
 * Drives a bridge between native code and a web page without any page: commands go in through
 * postMessage, events through _emit, and the scripts handed to the runner are compared as exact
 * text. Events wait in a queue until the first message the gate admits, whatever that message
 * holds. Scripts run from the event loop, so a test has to settle before it compares them. The
 * last test covers the plugin manager, which keeps one plugin per name.
 */
#include "core/webbridge/WebViewBridge.h"

#include "core/webbridge/BridgeRecords.h"
#include "core/webbridge/BridgeValue.h"
#include "core/webbridge/MxPluginManager.h"
#include "support/LogRecorder.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// A bridge whose page notes every script it is given.
struct RecordingBridge
{
    // The runner captures this, so the object must stay where it was built; a copy or move would
    // leave the runner writing to the old scripts list.
    RecordingBridge()
    {
        bridge.setScriptRunner([this](const QString &script) { scripts << script; });
    }

    void settle() { test::processPostedEvents(); }

    static QVariantMap command(const QString &name, const QVariant &value = {})
    {
        QVariantMap message{{QStringLiteral("name"), name}};
        // An invalid QVariant leaves the "value" key out altogether, which is how a command
        // without a value is built.
        if (value.isValid())
            message.insert(QStringLiteral("value"), value);
        return message;
    }

    WebViewBridge bridge;
    QStringList scripts;
};

TEST(WebViewBridge, EventsBeforeTheFirstMessageGoOutAfterItInOrderWhateverItHolds)
{
    struct Case
    {
        const char *name;
        // A plain QVariant rather than a map, so that a row can also send something that is no
        // object at all.
        QVariant firstMessage;
    };
    const Case cases[] = {
        {"handled", RecordingBridge::command(QStringLiteral("ready"), QStringLiteral("{}"))},
        {"no handler", RecordingBridge::command(QStringLiteral("unknown"))},
        {"malformed", QVariant(QStringLiteral("not an object"))},
        {"name no text", QVariantMap{{QStringLiteral("name"), 3}}},
        {"failing handler", RecordingBridge::command(QStringLiteral("fails"))},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        RecordingBridge page;
        QStringList handled;
        // Emits while the first message is still being handled, to pin where such an event lands
        // relative to those already queued.
        page.bridge._on(QStringLiteral("ready"), [&](const std::optional<QString> &) {
            handled << QStringLiteral("ready");
            page.bridge._emit(QStringLiteral("fromHandler"));
        });
        // The exception must stay inside postMessage; if it escaped, this row would fail before
        // the queue is compared.
        page.bridge._on(QStringLiteral("fails"), [](const std::optional<QString> &) { throw BridgError(QStringLiteral("no")); });

        page.bridge._emit(QStringLiteral("first"), QStringLiteral("{}"));
        // The same event twice: equal events are not merged, so three are queued.
        page.bridge._emit(QStringLiteral("second"));
        page.bridge._emit(QStringLiteral("second"));
        page.settle();
        EXPECT_EQ(page.scripts, QStringList());
        EXPECT_EQ(page.bridge.queuedEvents(), 3);

        page.bridge.postMessage(row.firstMessage);
        page.settle();
        QStringList expected;
        // The handler runs before the queue is flushed, so its event comes ahead of 'first'. The
        // "handled" row therefore expects four scripts, the other rows three.
        if (!handled.isEmpty())
            expected << QStringLiteral("window.mxAppInterface('fromHandler', null)");
        // The value's text goes into the script unquoted, as a JavaScript expression, and a
        // missing value becomes null.
        expected << QStringLiteral("window.mxAppInterface('first', {})") << QStringLiteral("window.mxAppInterface('second', null)")
                 << QStringLiteral("window.mxAppInterface('second', null)");
        EXPECT_EQ(page.scripts, expected);
        EXPECT_TRUE(page.bridge.bridgeReady());
        EXPECT_EQ(page.bridge.queuedEvents(), 0);

        page.scripts.clear();
        page.bridge._emit(QStringLiteral("later"), QStringLiteral("[1]"));
        EXPECT_EQ(page.scripts, QStringList()) << "evaluated from the event loop, never inside _emit";
        page.settle();
        EXPECT_EQ(page.scripts, QStringList{QStringLiteral("window.mxAppInterface('later', [1])")});
    }
}

TEST(WebViewBridge, HandlersGetTextValuesOnlyAndTheLastRegistrationWins)
{
    RecordingBridge page;
    std::vector<std::optional<QString>> seen;
    // Had this handler survived the second registration, "replaced" would turn up in seen.
    page.bridge._on(QStringLiteral("go"), [&](const std::optional<QString> &) { seen.push_back(QStringLiteral("replaced")); });
    page.bridge._on(QStringLiteral("go"), [&](const std::optional<QString> &value) { seen.push_back(value); });

    page.bridge.postMessage(RecordingBridge::command(QStringLiteral("go"), QStringLiteral("{\"a\":1}")));
    // A number is not turned into the text "5"; the handler still runs, but with no value, as it
    // does for the map and the missing value below.
    page.bridge.postMessage(RecordingBridge::command(QStringLiteral("go"), 5));
    page.bridge.postMessage(RecordingBridge::command(QStringLiteral("go"), QVariantMap{{QStringLiteral("a"), 1}}));
    page.bridge.postMessage(RecordingBridge::command(QStringLiteral("go")));

    const std::vector<std::optional<QString>> expected{QStringLiteral("{\"a\":1}"), std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(seen, expected);
}

TEST(WebViewBridge, FailuresAreLoggedAndTheBridgeGoesOn)
{
    test::LogRecorder recorder;
    RecordingBridge page;
    int ready = 0;
    page.bridge._on(QStringLiteral("ready"), [&](const std::optional<QString> &value) {
        // Throws on a bad value before the counter moves, so ready counts only messages that
        // decoded.
        decodeBridgeValue<BridgeOnReadyInfo>(value);
        ++ready;
    });

    page.bridge.postMessage(RecordingBridge::command(QStringLiteral("ready")));
    // Here version is text and decoding fails; the last message gives it as the number 2 and is
    // the one that counts.
    page.bridge.postMessage(RecordingBridge::command(QStringLiteral("ready"), QStringLiteral("{\"version\":\"2\",\"app\":\"x\"}")));
    page.bridge.postMessage(RecordingBridge::command(QStringLiteral("nobody")));
    page.bridge.postMessage(RecordingBridge::command(QStringLiteral("ready"), QStringLiteral("{\"version\":2,\"app\":\"x\"}")));

    EXPECT_EQ(ready, 1);
    const QStringList warnings = recorder.warnings();
    // An assertion that ends the test, because the lines below index into the list.
    ASSERT_EQ(warnings.size(), 3);
    EXPECT_EQ(warnings[0], QStringLiteral("#bridge #server Some problem inside task 'ready': Invalid JSON string"));
    // Only the start is compared, since the rest is the decoder's own wording.
    EXPECT_TRUE(warnings[1].startsWith(QStringLiteral("#bridge #server Some problem inside task 'ready': Decoding error: ")));
    EXPECT_EQ(warnings[2], QStringLiteral("#bridge #server No server-side handler for command 'nobody'"));
}

TEST(WebViewBridge, APageTheGateRefusesIsNeitherHeardNorMakesTheBridgeReady)
{
    RecordingBridge page;
    bool allowed = false;
    int calls = 0;
    // Captures the flag by reference, and the bridge asks again for each message, so setting
    // allowed later opens the same gate.
    page.bridge.setGate([&] { return allowed; });
    page.bridge._on(QStringLiteral("ready"), [&](const std::optional<QString> &) { ++calls; });
    page.bridge._emit(QStringLiteral("env"), QStringLiteral("{}"));

    page.bridge.postMessage(RecordingBridge::command(QStringLiteral("ready")));
    page.settle();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(page.bridge.bridgeReady());
    EXPECT_EQ(page.scripts, QStringList());

    allowed = true;
    page.bridge.postMessage(RecordingBridge::command(QStringLiteral("ready")));
    page.settle();
    EXPECT_EQ(calls, 1);
    // The refused message neither flushed nor discarded the queued event; it goes out once a
    // message is admitted.
    EXPECT_EQ(page.scripts, QStringList{QStringLiteral("window.mxAppInterface('env', {})")});
}

TEST(WebViewBridge, ScriptsForAPageThatWentAwayAreDropped)
{
    RecordingBridge page;
    // Makes the bridge ready first, so the events below are not held back in the queue.
    page.bridge.postMessage(RecordingBridge::command(QStringLiteral("ready")));
    page.bridge._emit(QStringLiteral("gone"));
    page.bridge.setScriptRunner({});
    page.bridge._emit(QStringLiteral("after"));
    page.settle();
    // 'gone' was emitted while the runner was set and still reaches it, although the loop runs
    // only after its removal; 'after' found no runner and is lost.
    EXPECT_EQ(page.scripts, QStringList{QStringLiteral("window.mxAppInterface('gone', null)")});
}

// A plugin that counts its set-ups.
class CountingPlugin : public MxPlugin<QObject>
{
public:
    // The counter belongs to the test and is shared by both plugins, so a set-up of the refused
    // one would show as well.
    CountingPlugin(QObject *context, int &setups) : MxPlugin(QStringLiteral("CountingPlugin"), context), m_setups(setups) {}
    void setupPlugin() override { ++m_setups; }

private:
    int &m_setups;
};

TEST(MxPluginManager, ASecondPluginOfTheSameNameIsRefusedAndNeverSetUp)
{
    test::LogRecorder recorder;
    // Declared before the manager, as is the counter, so both outlive the plugins that refer to
    // them.
    QObject controller;
    int setups = 0;
    MxPluginManager manager;
    EXPECT_TRUE(manager.setupPlugin(std::make_unique<CountingPlugin>(&controller, setups)));
    EXPECT_FALSE(manager.setupPlugin(std::make_unique<CountingPlugin>(&controller, setups)));
    EXPECT_EQ(setups, 1);
    EXPECT_EQ(manager.plugins().size(), 1u);
    EXPECT_EQ(recorder.warnings(), QStringList{QStringLiteral("Plugin CountingPlugin is already registered.")});

    // The cast holds because only a CountingPlugin was added. The pointer is borrowed from the
    // manager and must not be used after teardownPlugins, which empties the list.
    auto *plugin = static_cast<CountingPlugin *>(manager.plugins().front().get());
    EXPECT_EQ(plugin->context(), &controller);
    manager.teardownPlugins();
    EXPECT_TRUE(manager.plugins().empty());
}

} // namespace
} // namespace kelvara
