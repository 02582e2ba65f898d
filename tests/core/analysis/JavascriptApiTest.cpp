/*
 * Checks the ways to call into a stored script: a synchronous call, a promise-style call with a
 * completion handler, and a blocking wait for such a promise. The script has to be stored before
 * the first call, because that call looks it up. It counts the calls of answer in a global, so a
 * test can tell a surviving context from a fresh one. settle turns the handler form into a plain
 * return value, and onWorker moves a call off the test's own thread, where the blocking form is
 * refused. Failures come back as an empty result or a JavascriptError, and their wording is read
 * from the log recorder.
 */
#include "core/analysis/JavascriptApi.h"
#include "support/LogRecorder.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace kelvara {
namespace {

using namespace std::chrono_literals;
using test::LogRecorder;

// Scripts of this suite, stored under names no bundle resource has.
const QString kScript = QStringLiteral("test-runtime");

void storeTestScript()
{
    // calls is a global of the script, so it grows with each answer in one context and starts at 0
    // again when the script is evaluated anew. Functions for promise-style calls take resolve and
    // reject first, ahead of the caller's arguments. never returns at once but leaves its promise
    // open, while spin and spinAsync do not return, which gives the time limit two different
    // situations to end.
    JavascriptApi::storeScript(kScript, QStringLiteral(R"(
        var calls = 0;
        function answer(a, b) { calls += 1; return {sum: a + b, text: 'x', list: [1, 2], calls: calls}; }
        function number() { return 42; }
        function nothing() { return null; }
        function throws() { throw new Error('broken'); }
        function settleTwice(resolve, reject, v) { resolve({first: v}); resolve({second: v}); reject('late'); }
        function rejectUndefined(resolve, reject) { reject(undefined); }
        function later(resolve, reject) { Promise.resolve(7).then(function (v) { resolve({value: v}); }); }
        function never(resolve, reject) {}
        function spin() { for (;;) {} }
        function spinAsync(resolve, reject) { for (;;) {} }
        function log(level) { nativeLogInfo(level, 'tag', 'message ' + level); return {}; }
    )"));
}

// A settled call as plain values (engine values stay on the engine's thread).
using Settled = std::variant<QVariant, JavascriptError>;

// Starts a promise-style call and hands back its first outcome.
Settled settle(JavascriptApi &api, const QString &method, const QVariantList &arguments = {})
{
    // Shared ownership keeps both objects alive for a handler that is called again after this
    // function has returned; references to locals would dangle then.
    auto outcome = std::make_shared<std::promise<Settled>>();
    auto count = std::make_shared<std::atomic<int>>(0);
    api.callAsyncWithCompletionHandler(method, arguments, [outcome, count](const JavascriptOutcome &o) {
        // fetch_add returns the old count, so exactly one caller sees 0, even if outcomes arrive
        // on different threads. A second set_value on the same std::promise would throw.
        if (count->fetch_add(1) == 0) {
            if (const auto *value = std::get_if<QJSValue>(&o))
                outcome->set_value(value->toVariant());
            else
                outcome->set_value(std::get<JavascriptError>(o));
        }
    });
    // The wait has no limit of its own, so a handler that is not called at all would hang the test
    // here.
    return outcome->get_future().get();
}

template<typename F>
auto onWorker(F work)
{
    // std::launch::async forces another thread. The default policy may defer the work and run it
    // inside get(), on the calling thread.
    return std::async(std::launch::async, std::move(work)).get();
}

TEST(JavascriptApi, SynchronousCallsAnswerObjectsOnly)
{
    storeTestScript();
    LogRecorder recorder;
    JavascriptApi api(kScript, QStringLiteral("js-test"));
    const std::optional<QVariantMap> answer = api.call(QStringLiteral("answer"), {2, 3});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value(QStringLiteral("sum")).toInt(), 5);
    EXPECT_EQ(answer->value(QStringLiteral("list")).toList().size(), 2);

    // A null warning means that just the empty result is checked: number returns 42, which is a
    // value but not an object.
    const struct {
        const char *method;
        const char *warning;
    } failures[] = {
        {"number", nullptr},
        {"nothing", "#js Method with name nothing did not return a result"},
        {"missing", "#js Method with name missing not found"},
        {"throws", "#js Error calling method throws: Error: broken"},
    };
    for (const auto &failure : failures) {
        SCOPED_TRACE(failure.method);
        EXPECT_FALSE(api.call(QString::fromLatin1(failure.method), {}));
        if (failure.warning) {
            EXPECT_TRUE(recorder.warnings().contains(QString::fromLatin1(failure.warning)));
        }
    }
}

TEST(JavascriptApi, PromiseStyleCallsCompleteOnce)
{
    storeTestScript();
    JavascriptApi api(kScript, std::nullopt);
    // The script resolves with first, then with second, then rejects, so the answer must be the
    // map {first: v}.
    const Settled twice = settle(api, QStringLiteral("settleTwice"), {QStringLiteral("v")});
    ASSERT_TRUE(std::holds_alternative<QVariant>(twice));
    EXPECT_EQ(std::get<QVariant>(twice).toMap().value(QStringLiteral("first")).toString(), QStringLiteral("v"));

    // An undefined reason arrives as the text "undefined" under kind reject, which sets it apart
    // from the kind error of a missing or throwing method.
    const Settled rejected = settle(api, QStringLiteral("rejectUndefined"));
    EXPECT_EQ(std::get<JavascriptError>(rejected), (JavascriptError{JavascriptError::Kind::reject, QStringLiteral("undefined")}));

    const Settled missing = settle(api, QStringLiteral("missing"));
    EXPECT_EQ(std::get<JavascriptError>(missing),
              (JavascriptError{JavascriptError::Kind::error, QStringLiteral("JavaScript method 'missing' not found")}));

    // This function throws before anything is settled, and that counts as an error, not as a
    // rejection.
    const Settled thrown = settle(api, QStringLiteral("throws"));
    EXPECT_EQ(std::get<JavascriptError>(thrown).kind, JavascriptError::Kind::error);

    // Promise reactions run on the context's own loop.
    const std::optional<QVariantMap> later
        = onWorker([&] { return api.callBlockingReturningObject(QStringLiteral("later"), {}); });
    // The 7 passes through a then reaction, so it arrives after the method itself has returned.
    ASSERT_TRUE(later);
    EXPECT_EQ(later->value(QStringLiteral("value")).toInt(), 7);
}

TEST(JavascriptApi, BlockingCallRefusesTheMainThread)
{
    storeTestScript();
    LogRecorder recorder;
    JavascriptApi api(kScript, std::nullopt);
    // The same method answers 7 when called from a worker; only the calling thread differs here.
    EXPECT_FALSE(api.callBlockingReturningObject(QStringLiteral("later"), {}));
    EXPECT_TRUE(recorder.warnings().contains(
        QStringLiteral("#js callBlockingReturningObject should not be called on the main thread!")));
}

TEST(JavascriptApi, AScriptPastItsLimitIsInterruptedAndTheNextCallRunsInAFreshContext)
{
    storeTestScript();
    LogRecorder recorder;
    JavascriptApi api(kScript, std::nullopt, 300ms);
    // This leaves calls at 1. If the old context survived a time-out, the next answer would report
    // 2.
    EXPECT_EQ(api.call(QStringLiteral("answer"), {1, 1})->value(QStringLiteral("calls")).toInt(), 1);

    const struct {
        const char *method;
        bool blocking;
    } cases[] = {{"never", true}, {"spinAsync", true}, {"spin", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.method);
        const QString method = QString::fromLatin1(c.method);
        const std::optional<QVariantMap> answer = onWorker([&] {
            return c.blocking ? api.callBlockingReturningObject(method, {}) : api.call(method, {});
        });
        EXPECT_FALSE(answer);
        // The fresh context has evaluated the script anew: its counter restarts.
        const std::optional<QVariantMap> next = api.call(QStringLiteral("answer"), {1, 1});
        ASSERT_TRUE(next);
        EXPECT_EQ(next->value(QStringLiteral("calls")).toInt(), 1);
    }
    // One message for each of the three interrupted calls; the answers in between must not add
    // another.
    EXPECT_EQ(recorder.count(MxLogLevel_warning, QStringLiteral("#js Reinitializing JavaScript context")), 3);
}

TEST(JavascriptApi, AMissingScriptAnswersNothing)
{
    LogRecorder recorder;
    JavascriptApi api(QStringLiteral("no-such-script"), std::nullopt);
    // The script is looked for by the first call, not before: an object the
    // work never calls (an e-invoice reader of a PDF without XML) costs
    // neither a thread nor an evaluated script.
    EXPECT_TRUE(recorder.messages(MxLogLevel_error).isEmpty());
    // A missing script is logged as an error, whereas a missing method of an existing script is a
    // warning.
    EXPECT_FALSE(api.call(QStringLiteral("answer"), {}));
    EXPECT_TRUE(recorder.messages(MxLogLevel_error).contains(QStringLiteral("#js No script found for no-such-script")));
}

TEST(JavascriptApi, NativeLogInfoPassesLevelsBelowFour)
{
    storeTestScript();
    LogRecorder recorder;
    JavascriptApi api(kScript, QStringLiteral("js-test"));
    // 3 is the last level passed on and 4 the first one dropped, so the two values pin down the
    // border.
    for (int level : {0, 3, 4, 200})
        api.call(QStringLiteral("log"), {level});
    EXPECT_EQ(recorder.countExactly(0, QStringLiteral("message 0")), 1);
    EXPECT_EQ(recorder.countExactly(MxLogLevel_warning, QStringLiteral("message 3")), 1);
    EXPECT_FALSE(recorder.contains(QStringLiteral("message 4")));
    EXPECT_FALSE(recorder.contains(QStringLiteral("message 200")));
}

} // namespace
} // namespace kelvara
