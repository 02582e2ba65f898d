/*
 * Checks the session's own logic with a scripted backend and a clock moved by hand: retries while
 * opening, the order of progress reports, and how waiting operations end on removal or close. A
 * test scripts the backend's answers first, then makes a session, opens it and processes events
 * until the callback has come. No scanner is used, and retry pauses pass only when the test
 * advances the scheduler.
 */
#include "core/scanner/ScanDeviceSession.h"

#include "support/LogRecorder.h"
#include "support/Waiting.h"
#include "support/scanner/FakeScanBackend.h"
#include "support/scanner/ManualScanScheduler.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sane/sane.h>

namespace kelvara {
namespace {

using test::FakeScanBackend;
using test::ManualScanScheduler;
using test::openError;
using test::processEventsUntil;

class ScanDeviceSessionTest : public ::testing::Test
{
protected:
    // Uses whatever backend and scheduler the fixture holds at the time of the call, so a test
    // that replaces them must do so before making its session.
    std::unique_ptr<ScanDeviceSession> makeSession()
    {
        return std::make_unique<ScanDeviceSession>(backend, QStringLiteral("Fake"), root.path(), scheduler);
    }

    // Runs the open to its end, moving the manual time on while it pauses.
    std::optional<ScanStatus> openToEnd(ScanDeviceSession &session)
    {
        std::optional<ScanStatus> outcome;
        session.open([&](ScanStatus status) { outcome = status; });
        // Ten rounds are more than the longest script needs, which is four attempts with three
        // pauses between them. An open that never answers thus ends the loop and comes back as an
        // empty outer optional.
        for (int step = 0; step < 10 && !outcome; ++step) {
            // Time may only move once a pause has begun; advancing earlier would be lost on a
            // timer that is not yet set. The 2000 ms below exceed the longest pause of 1800, so
            // one round ends one pause.
            processEventsUntil([&] { return outcome.has_value() || scheduler->waiting() > 0; });
            scheduler->advance(2000);
        }
        return outcome;
    }

    QTemporaryDir root;
    std::shared_ptr<FakeScanBackend> backend = std::make_shared<FakeScanBackend>();
    std::shared_ptr<ManualScanScheduler> scheduler = std::make_shared<ManualScanScheduler>();
};

TEST_F(ScanDeviceSessionTest, TransientOpenErrorsAreRetriedAfterGrowingPauses)
{
    struct Case
    {
        const char *name;
        // Answers to successive opens, in order; once they are used up, an open succeeds.
        std::deque<ScanStatus> answers;
        int opens;
        std::vector<qint64> pauses;
        bool opened;
    };
    const ScanError busy = openError(SANE_STATUS_IO_ERROR);
    const ScanError denied = openError(SANE_STATUS_ACCESS_DENIED, QStringLiteral("Access to resource has been denied"));
    // With three busy answers, attempts one to three fail and are followed by pauses of 400, 900
    // and 1800 ms, and attempt four succeeds. With four, the last attempt fails too and no further
    // pause follows. An access error is not worth repeating, so it gives one attempt and no pause.
    const Case cases[] = {
        {"opens on the fourth attempt", {busy, busy, busy}, 4, {400, 900, 1800}, true},
        {"a fourth failure ends it", {busy, busy, busy, busy}, 4, {400, 900, 1800}, false},
        {"a lasting error ends it at once", {denied}, 1, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Attempts and delays are counted in these objects, so each case needs new ones to start
        // from zero.
        backend = std::make_shared<FakeScanBackend>();
        scheduler = std::make_shared<ManualScanScheduler>();
        backend->openResults = c.answers;
        test::LogRecorder logs;
        auto session = makeSession();
        const std::optional<ScanStatus> outcome = openToEnd(*session);
        ASSERT_TRUE(outcome.has_value());
        // The inner optional holds the error, so an empty one means the device opened.
        EXPECT_EQ(!outcome->has_value(), c.opened);
        EXPECT_EQ(backend->opens, c.opens);
        EXPECT_EQ(scheduler->delays(), c.pauses);
        EXPECT_EQ(logs.count(MxLogLevel_info, QStringLiteral("ICAScanDevice: transient open error, retry ")),
                  int(c.pauses.size()));
        if (!c.pauses.empty()) {
            EXPECT_TRUE(logs.contains(QStringLiteral("ICAScanDevice: transient open error, retry 3/3")));
        }
        if (!c.opened)
            EXPECT_EQ(**outcome, c.answers.back());
        else
            EXPECT_EQ(session->availableSources(), backend->sources);
    }
}

TEST_F(ScanDeviceSessionTest, ClosingDuringAPauseEndsTheOpenWithoutAnotherAttempt)
{
    // A second failure is scripted so that a wrongly repeated attempt would not simply succeed.
    backend->openResults = {openError(SANE_STATUS_IO_ERROR), openError(SANE_STATUS_IO_ERROR)};
    auto session = makeSession();
    std::optional<ScanStatus> outcome;
    session->open([&](ScanStatus status) { outcome = status; });
    // The first attempt has failed and the session is now in its pause, the state in which the
    // close has to work.
    ASSERT_TRUE(processEventsUntil([&] { return scheduler->waiting() > 0; }));
    const QString folder = session->outputDirectory();
    EXPECT_TRUE(QDir(folder).exists());

    session->close();
    // No events are processed in between, so close() itself must deliver the cancelled answer.
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(**outcome, ScanError::cancelled());
    // Moves well past the first pause of 400 ms: a retry still pending would fire now and raise
    // the count checked at the end.
    scheduler->advance(5000);
    ASSERT_TRUE(processEventsUntil([&] { return !QDir(folder).exists(); }));
    EXPECT_EQ(backend->opens, 1);
}

TEST_F(ScanDeviceSessionTest, WarmUpAndPagesAreReportedInOrder)
{
    using Step = FakeScanBackend::Step;
    // One progress report is expected per step, and the page steps are numbered from 1 as they
    // complete.
    backend->scanSteps = {{Step::Kind::warmingUp}, {Step::Kind::warmingUpDone}, {Step::Kind::page}, {Step::Kind::page}};
    auto session = makeSession();
    ASSERT_FALSE(openToEnd(*session).value().has_value());
    QList<ScanProgress> reports;
    session->onProgress = [&](const ScanProgress &progress) { reports.append(progress); };
    std::optional<ScanOutcome<QList<ScannedPage>>> result;
    session->scan(ScanSettings{}, [&](ScanOutcome<QList<ScannedPage>> pages) { result = pages; });
    ASSERT_TRUE(processEventsUntil([&] { return result.has_value(); }));

    ASSERT_TRUE(result->ok());
    EXPECT_EQ(result->value().size(), 2);
    for (const ScannedPage &page : result->value())
        EXPECT_EQ(page.dpi, 300);
    const QList<ScanProgress> expected{ScanProgress::warmingUp(), ScanProgress::warmingUpDone(),
                                       ScanProgress::pageCompleted(1), ScanProgress::pageCompleted(2)};
    EXPECT_TRUE(reports == expected);
    EXPECT_TRUE(QDir(session->outputDirectory()).entryList(QDir::Files).isEmpty());
}

TEST_F(ScanDeviceSessionTest, RemovalAndCloseEndEveryWaitingOperationOnce)
{
    auto session = makeSession();
    ASSERT_FALSE(openToEnd(*session).value().has_value());
    int scanEnds = 0;
    int selectEnds = 0;
    std::optional<ScanError> scanError;
    // The select and the scan are requested without processing events, so neither has been
    // answered when the device goes away.
    session->select(ScanSourceKind::documentFeeder, [&](ScanOutcome<ScanCapabilities> r) {
        ++selectEnds;
        EXPECT_EQ(r.error(), ScanError::cancelled());
    });
    session->scan(ScanSettings{}, [&](ScanOutcome<QList<ScannedPage>> r) {
        ++scanEnds;
        scanError = r.error();
    });
    // Both callbacks run inside this call; the check after it does not wait.
    session->deviceRemoved();
    EXPECT_EQ(scanError, ScanError::cancelled());
    // The backend's late answers find nothing waiting.
    bool drained = false;
    // The inner post is queued only when the outer one runs, so the flag is set after the work
    // that was already queued has had its turn.
    backend->post([&] { backend->post([&] { drained = true; }); });
    ASSERT_TRUE(processEventsUntil([&] { return drained; }));
    // Closing after a removal must not answer the same operations again, which is why the ends are
    // counted and not just noted.
    session->close();
    EXPECT_EQ(scanEnds, 1);
    EXPECT_EQ(selectEnds, 1);
}

TEST_F(ScanDeviceSessionTest, OverviewNeedsTheFlatbed)
{
    auto session = makeSession();
    ASSERT_FALSE(openToEnd(*session).value().has_value());
    std::optional<ScanOutcome<ScanCapabilities>> selected;
    session->select(ScanSourceKind::documentFeeder, [&](ScanOutcome<ScanCapabilities> r) { selected = r; });
    // The feeder must be in place before the overview is asked for, or the refusal would not be
    // due to the selected source.
    ASSERT_TRUE(processEventsUntil([&] { return selected.has_value(); }));
    std::optional<ScanError> error;
    session->overviewScan([&](ScanOutcome<QImage> r) { error = r.error(); });
    EXPECT_EQ(error, ScanError::notReady());
}

} // namespace
} // namespace kelvara
