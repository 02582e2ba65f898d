/*
 * Exercises three ways of running a block that may throw: mxCatchException reports through a bool
 * and an out parameter, mxTryCatchingException returns the value or throws a BridgedError, and
 * mxTryOrLog returns an optional and logs a warning. What was thrown ends up as a domain, a code
 * and a map of details, and the tests follow those three through each route. The fixture records
 * the log, so a test can also show that a route stays silent.
 */
#include "core/foundation/types/ExceptionBridge.h"
#include "support/LogRecorder.h"
#include "support/Printers.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace kelvara {
namespace {

// GoogleTest builds a new fixture object for each test, so the recorder starts anew and is in
// place before the test body runs.
class ExceptionBridgeTest : public ::testing::Test
{
protected:
    // Returns the entries by value: a list fetched earlier does not grow with later messages and
    // has to be fetched again.
    QList<test::LogEntry> logged() const { return m_log.entries(); }

private:
    test::LogRecorder m_log;
};

TEST_F(ExceptionBridgeTest, CatcherLeavesTheErrorAloneWhenTheBlockReturns)
{
    bool ran = false;
    std::optional<BridgedError> error;
    EXPECT_TRUE(MxExceptionCatcher::mxCatchException([&] { ran = true; }, error));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(error.has_value());
}

TEST_F(ExceptionBridgeTest, CatcherTurnsWhateverIsThrownIntoAnError)
{
    const QVariantMap details{{QStringLiteral("a"), 1}};
    const struct {
        const char *name;
        // std::function gives the rows one common type although their lambdas throw unrelated
        // types, among them a plain int.
        std::function<void()> thrower;
        const char *domain;
        int code;
        QVariantMap userInfo;
    } rows[] = {
        {"named with details", [&] { throw NamedException(QStringLiteral("N"), QStringLiteral("secret reason"), details); },
         "N", 0, details},
        {"named without details", [] { throw NamedException(QStringLiteral("N"), QStringLiteral("secret reason")); },
         "N", 0, {}},
        {"standard exception", [] { throw std::out_of_range("secret reason"); }, "std::out_of_range", 0, {}},
        {"not an exception class", [] { throw 42; }, "int", 0, {}},
        {"an earlier bridge's error", [&] { throw BridgedError(QStringLiteral("inner"), 5, details); }, "inner", 5, details},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<BridgedError> error;
        EXPECT_FALSE(MxExceptionCatcher::mxCatchException(row.thrower, error));
        ASSERT_TRUE(error.has_value());
        // The domain is the name given to a NamedException, the readable C++ type name for other
        // types, or the domain already held by a BridgedError.
        EXPECT_EQ(error->domain(), QString::fromUtf8(row.domain));
        EXPECT_EQ(error->code(), row.code);
        EXPECT_EQ(error->userInfo(), row.userInfo);
        // The reason text must stay out of the description, because descriptions end up in the
        // log. Domain, code and details are what remains.
        EXPECT_FALSE(error->description().contains(QLatin1String("secret reason")));
    }
}

TEST_F(ExceptionBridgeTest, ErrorDescriptionNamesDomainCodeAndDetails)
{
    const BridgedError plain(QStringLiteral("std::bad_alloc"), 0);
    // Without details the UserInfo part is left out altogether.
    EXPECT_EQ(plain.description(), QStringLiteral("Error Domain=std::bad_alloc Code=0"));
    EXPECT_EQ(plain.toError(), (Error{QStringLiteral("std::bad_alloc"), 0, plain.description()}));

    // The keys are given as b, a but printed as a, b, because QVariantMap keeps its entries sorted
    // by key. That makes the text predictable.
    const BridgedError detailed(QStringLiteral("N"), 0, {{QStringLiteral("b"), QStringLiteral("x")}, {QStringLiteral("a"), 1}});
    EXPECT_EQ(detailed.description(), QStringLiteral("Error Domain=N Code=0 UserInfo={a=1, b=x}"));
    EXPECT_STREQ(detailed.what(), "Error Domain=N Code=0 UserInfo={a=1, b=x}");
}

TEST_F(ExceptionBridgeTest, TryCatchingReturnsTheValueOrThrowsTheError)
{
    // Move-only values pass through.
    const std::unique_ptr<int> value = mxTryCatchingException([] { return std::make_unique<int>(42); });
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, 42);

    int workDone = 0;
    try {
        mxTryCatchingException([&] {
            ++workDone;
            throw std::invalid_argument("bad");
        });
        // Reached only if nothing was thrown; without it the test would pass when the bridge
        // swallows the exception.
        FAIL() << "no error thrown";
    } catch (const BridgedError &error) {
        EXPECT_EQ(error.domain(), QStringLiteral("std::invalid_argument"));
        EXPECT_EQ(error.code(), 0);
    }
    EXPECT_EQ(workDone, 1); // the work before the exception is not undone

    // A nested bridge's error reaches the caller unchanged, not wrapped again.
    try {
        mxTryCatchingException([] {
            // The lambda only throws, so its return type has to be spelled out for the bridge to
            // have a value type. The inner call produces the BridgedError and the outer one must
            // hand it on with its domain still "Inner".
            return mxTryCatchingException([]() -> int { throw NamedException(QStringLiteral("Inner"), {}); });
        });
        FAIL() << "no error thrown";
    } catch (const BridgedError &error) {
        EXPECT_EQ(error.domain(), QStringLiteral("Inner"));
    }
    // The throwing route leaves reporting to its caller and logs nothing itself.
    EXPECT_TRUE(logged().isEmpty());
}

TEST_F(ExceptionBridgeTest, TryOrLogGivesNothingAndOneWarningOnFailure)
{
    EXPECT_EQ(mxTryOrLog([] { return 7; }), std::optional<int>(7));
    // A body that returns void still yields something that tests as true on success.
    EXPECT_TRUE(mxTryOrLog([] {}));
    // A body whose value is an empty optional still succeeded.
    const std::optional<std::optional<int>> empty = mxTryOrLog([] { return std::optional<int>(); });
    // The outer optional tells whether the body finished, the inner one is the body's own result.
    // Flattening the two would make this success look like a failure.
    ASSERT_TRUE(empty.has_value());
    EXPECT_FALSE(empty->has_value());
    EXPECT_TRUE(logged().isEmpty());

    const std::optional<int> failed = mxTryOrLog([]() -> int { throw std::out_of_range("index 9"); });
    EXPECT_FALSE(failed.has_value());
    QList<test::LogEntry> entries = logged();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].level, MxLogLevel_warning);
    // The exception's own text, "index 9", does not appear in the message.
    EXPECT_EQ(entries[0].message, QStringLiteral("Caught platform exception: Error Domain=std::out_of_range Code=0"));
    // The entry names the file of the caller, not that of the bridge. Only the end is compared, as
    // the folder in front depends on the build.
    EXPECT_TRUE(entries[0].file.endsWith(QLatin1String("ExceptionBridgeTest.cpp"))) << entries[0].file.toStdString();

    EXPECT_FALSE(mxTryOrLog([] { throw NamedException(QStringLiteral("N"), QStringLiteral("r"), {{QStringLiteral("a"), 1}}); }));
    entries = logged();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[1].message, QStringLiteral("Caught platform exception: Error Domain=N Code=0 UserInfo={a=1}"));
}

} // namespace
} // namespace kelvara
