/*
 * Tests a pool that lends script contexts out through leases and takes each back when its lease
 * ends. Both tests first store a small script whose counter lives in the context, so the number a
 * call returns shows whether a context was reused or freshly made. One test follows reuse and
 * capacity on a single thread, the other concurrent borrowing and a lease that outlasts its pool.
 */
#include "core/analysis/JavascriptApiPool.h"

#include "core/analysis/JavascriptApi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

namespace kelvara {
namespace {

const QString kPoolScript = QStringLiteral("test-pool");

// The script counts its calls, so an answer tells which context ran it.
void storeCounterScript()
{
    JavascriptApi::storeScript(kPoolScript, QStringLiteral("var calls = 0; function count() { calls += 1; return {calls: calls}; }"));
}

std::unique_ptr<JavascriptApi> makeCounter()
{
    return std::make_unique<JavascriptApi>(kPoolScript, std::nullopt);
}

int callCount(JavascriptApi &api)
{
    const std::optional<QVariantMap> answer = api.call(QStringLiteral("count"), {});
    // -1 marks a call without an answer; a successful call gives at least 1.
    return answer ? answer->value(QStringLiteral("calls")).toInt() : -1;
}

} // namespace

TEST(JavascriptApiPool, ReturnedObjectsAreLentAgainUpToTheCapacity)
{
    storeCounterScript();
    std::atomic<int> made{0};
    std::atomic<int> recycled{0};
    JavascriptApiPool<JavascriptApi> pool(
        2, [&made] { ++made; return makeCounter(); }, [&recycled](JavascriptApi &) { ++recycled; });

    // The temporary lease ends with this statement, so the context is idle again before the next
    // acquire.
    EXPECT_EQ(callCount(*pool.acquire()), 1);
    EXPECT_EQ(callCount(*pool.acquire()), 2) << "the same context, not a new one";
    EXPECT_EQ(made.load(), 1);
    EXPECT_EQ(recycled.load(), 2);

    {
        std::vector<JavascriptApiPool<JavascriptApi>::Lease> held;
        for (int i = 0; i < 3; ++i)
            held.push_back(pool.acquire());
        // One idle context is reused and two are made: 1 + 2 = 3.
        EXPECT_EQ(made.load(), 3) << "an object is never lent twice at once";
        EXPECT_EQ(pool.idleCount(), 0U);
    }
    EXPECT_EQ(pool.idleCount(), 2U) << "the third one was let go";
}

TEST(JavascriptApiPool, ThreadsCallSideBySideAndLeasesMayOutliveThePool)
{
    storeCounterScript();
    auto pool = std::make_unique<JavascriptApiPool<JavascriptApi>>(4, makeCounter);
    std::vector<std::future<int>> calls;
    for (int i = 0; i < 8; ++i)
        calls.push_back(std::async(std::launch::async, [&pool] {
            int total = 0;
            // Which context a round gets depends on timing, so only a positive count is checked,
            // not its value.
            for (int round = 0; round < 5; ++round)
                total += callCount(*pool->acquire()) > 0 ? 1 : 0;
            return total;
        }));
    // The tasks hold the pool by reference, so all must finish before it is reset below.
    for (std::future<int> &call : calls)
        EXPECT_EQ(call.get(), 5);
    EXPECT_LE(pool->idleCount(), 4U);

    auto lease = std::make_unique<JavascriptApiPool<JavascriptApi>::Lease>(pool->acquire());
    pool.reset();
    EXPECT_GT(callCount(**lease), 0);
    lease.reset();
}

} // namespace kelvara
