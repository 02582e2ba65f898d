/*
 * Tests that run requests through AppRESTHandler and check what reaches the transport's responder.
 * A request is turned into a route key, its route runs and responds through the operation, and the
 * answer lands in an Answers object that the test thread waits on. Missing routes and thrown
 * exceptions must arrive as failed answers, while stopped requests must deliver nothing. Routes
 * may run on pool threads, so what they share with the test is ordered by a lock, an atomic
 * counter or a gate.
 */
#include "core/webbridge/AppRESTHandler.h"

#include "support/Gate.h"
#include "support/LogRecorder.h"
#include "support/Waiting.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>

namespace kelvara {
namespace {

// The answers of requests, as the transport receives them (on any thread).
class Answers
{
public:
    // The returned function keeps a pointer to this object, so an Answers must live until its
    // requests have answered or can no longer do so.
    AppRESTOperation::Responder responder()
    {
        return [this](const AppRESTAnswer &answer) {
            const std::lock_guard guard(m_lock);
            m_answers.push_back(answer);
        };
    }
    // Waits for at least count answers, then hands over everything received and leaves the list
    // empty. With a count of 0 the condition holds at once, so take(0) shows what has arrived so
    // far without waiting.
    std::vector<AppRESTAnswer> take(size_t count)
    {
        EXPECT_TRUE(test::waitUntil([&] {
            // Locked afresh for each check and released in between, because a responder needs the
            // same lock to add its answer.
            const std::lock_guard guard(m_lock);
            return m_answers.size() >= count;
        }));
        const std::lock_guard guard(m_lock);
        return std::exchange(m_answers, {});
    }

private:
    // Guards m_answers, which responders fill on the handler's threads while the test thread reads
    // it.
    std::mutex m_lock;
    std::vector<AppRESTAnswer> m_answers;
};

AppRESTRequest request(const QByteArray &method, const QString &url, std::optional<QByteArray> body = {})
{
    return AppRESTRequest{method, QUrl(url), std::move(body)};
}

TEST(AppRESTHandler, RoutesAreFoundByMethodAndDecodedPath)
{
    struct Case
    {
        QByteArray method;
        QString url;
        QString key;
    };
    // The key is the method, an underscore and the decoded path. An empty method counts as GET,
    // %20 becomes a space, and host, port and query are dropped, so other:99/ws/write?x=1 gives
    // POST_/ws/write.
    const Case cases[] = {
        {"GET", QStringLiteral("app-rest://localhost/env?a=1&b"), QStringLiteral("GET_/env")},
        {"", QStringLiteral("app-rest://localhost/env"), QStringLiteral("GET_/env")},
        {"POST", QStringLiteral("app-rest://other:99/ws/write?x=1"), QStringLiteral("POST_/ws/write")},
        {"GET", QStringLiteral("app-rest://localhost/ws/a%20b"), QStringLiteral("GET_/ws/a b")},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.url.toStdString());
        EXPECT_EQ(AppRESTHandler::routeKey(row.method, QUrl(row.url)), row.key);
    }
}

TEST(AppRESTHandler, ARouteAnswersWithTheEightHeadersAndSeesItsQueryAndBody)
{
    AppRESTHandler handler;
    QMap<QString, QString> seenQuery;
    std::optional<QByteArray> seenBody;
    handler.setRoute(QStringLiteral("POST_/echo"), [&](const std::shared_ptr<AppRESTOperation> &operation) {
        // Stored before respond() is called. The test reads both variables only after take(1) has
        // seen the answer, so they need no lock of their own.
        seenQuery = operation->query();
        seenBody = operation->body();
        operation->respond({}, QStringLiteral("application/json"));
    });
    Answers answers;
    handler.start(request("POST", QStringLiteral("app-rest://localhost/echo?a=1&b"), QByteArray("{\"x\":1}")), answers.responder());

    const auto received = answers.take(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_FALSE(received[0].failed);
    EXPECT_EQ(received[0].status, 200);
    const QList<QPair<QByteArray, QByteArray>> headers{
        {"Access-Control-Allow-Origin", "*"},
        {"Access-Control-Allow-Methods", "GET, POST, OPTIONS"},
        {"Access-Control-Allow-Headers", "Content-Type, x-app-filename, x-app-checksum"},
        {"Access-Control-Expose-Headers", "Content-Type, x-app-filename, x-app-checksum"},
        {"Content-Type", "application/json"},
        {"Content-Length", "0"},
        {"Cache-Control", "nocache, max-age=0"},
        {"x-app-filename", ""},
    };
    // Compares lists, so the order of the headers counts as well as their values.
    EXPECT_EQ(received[0].headers, headers);
    // The query was a=1&b: a name without a value is left out of the map.
    EXPECT_EQ(seenQuery, (QMap<QString, QString>{{QStringLiteral("a"), QStringLiteral("1")}}));
    EXPECT_EQ(seenBody, QByteArray("{\"x\":1}"));
}

TEST(AppRESTHandler, FailuresBecomeFailedLoadsWithTheirStatus)
{
    test::LogRecorder recorder;
    AppRESTHandler handler;
    handler.setRoute(QStringLiteral("GET_/throws"), [](const std::shared_ptr<AppRESTOperation> &) {
        throw std::runtime_error("No data found");
    });
    // Answers first and throws afterwards. The answer already given must stand, so the row expects
    // status 200 and no failure.
    handler.setRoute(QStringLiteral("GET_/twice"), [](const std::shared_ptr<AppRESTOperation> &operation) {
        operation->respond("1", QStringLiteral("application/json"));
        throw std::runtime_error("late");
    });
    struct Case
    {
        QByteArray method;
        QString path;
        bool failed;
        int status;
        QString message;
    };
    // The OPTIONS row uses a path that has a GET route. Its message is "Fail" and not the
    // exception's "No data found", which shows that the method is part of the lookup and the route
    // didn't run.
    const Case cases[] = {
        {"GET", QStringLiteral("/missing"), true, 404, QStringLiteral("Fail")},
        {"OPTIONS", QStringLiteral("/throws"), true, 404, QStringLiteral("Fail")},
        {"GET", QStringLiteral("/throws"), true, 404, QStringLiteral("No data found")},
        {"GET", QStringLiteral("/twice"), false, 200, QString()},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.path.toStdString());
        Answers answers;
        handler.start(request(row.method, QStringLiteral("app-rest://localhost") + row.path), answers.responder());
        const auto received = answers.take(1);
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].failed, row.failed);
        EXPECT_EQ(received[0].status, row.status);
        EXPECT_EQ(received[0].message, row.message);
    }
    EXPECT_TRUE(recorder.warnings().contains(QStringLiteral("Unknown handler: GET_/missing")));
    EXPECT_TRUE(recorder.warnings().contains(QStringLiteral("Failed while executing work for GET_/throws")));
}

TEST(AppRESTHandler, AStoppedRequestRunsNoRouteOrSendsNothing)
{
    QThreadPool pool;
    // With a single thread, the first request occupies the pool and the second has to stay queued
    // until the gate opens.
    pool.setMaxThreadCount(1);
    AppRESTHandler handler(&pool);
    test::Gate gate;
    std::atomic_int runs = 0;
    handler.setRoute(QStringLiteral("GET_/hold"), [&](const std::shared_ptr<AppRESTOperation> &operation) {
        ++runs;
        gate.pass();
        operation->respond("late", QStringLiteral("text/plain"));
    });
    Answers answers;
    const auto running = handler.start(request("GET", QStringLiteral("app-rest://localhost/hold")), answers.responder());
    // Makes sure the first request is inside its route before anything is stopped; otherwise both
    // could still be queued and the running case would go untested.
    ASSERT_TRUE(test::waitUntil([&] { return runs == 1; }));
    const auto waiting = handler.start(request("GET", QStringLiteral("app-rest://localhost/hold")), answers.responder());
    // Both stops come before the gate opens. The queued request must never enter its route, while
    // the running one finishes its route but has its respond() dropped.
    handler.stop(waiting);
    handler.stop(running);
    gate.open();
    // Once the pool is idle no answer can still be on its way, so the check with take(0) is final.
    pool.waitForDone();

    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(answers.take(0).empty());
}

} // namespace
} // namespace kelvara
