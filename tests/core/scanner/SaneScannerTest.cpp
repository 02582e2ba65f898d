/*
 * Runs ScanDeviceSession and SaneBackend against the SANE library's own test device, so real
 * option setting, page reading, cancelling and file clean-up are exercised without a scanner. The
 * fixture opens a session on the device before a test body starts; a test then selects a source,
 * scans and checks the decoded pages. SANE work is posted to the backend, and answers come back to
 * the test as callbacks it waits for by processing events. Tests that need finer control over
 * timing or options go to the backend the session shares. The last test needs no device and checks
 * only how SANE status codes become errors.
 */
#include "core/scanner/SaneBackend.h"
#include "core/scanner/ScanDeviceSession.h"

#include "support/Gate.h"
#include "support/Waiting.h"
#include "support/scanner/SaneTestDevice.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QImageReader>
#include <QTemporaryDir>

#include <sane/sane.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include <unistd.h>

namespace kelvara {
namespace {

using test::processEventsUntil;

// SANE's own "test" device: a flatbed and a feeder of ten sheets, a bed of
// 200 by 200 mm, resolutions 1 to 1200 dpi.
class SaneScannerTest : public ::testing::Test
{
protected:
    // A skip or a failed assertion here keeps the test body from running, so test bodies can rely
    // on a session that is open. TearDown still runs in both cases.
    void SetUp() override
    {
#ifdef KELVARA_THREAD_SANITIZER
        // SANE's test backend leaves a reader thread unjoined when a cancel
        // crosses the end of a read, which ThreadSanitizer reports as a
        // leak; the session's threads are checked with the scripted backend.
        GTEST_SKIP() << "SANE's test backend is not run under ThreadSanitizer";
#endif
        if (!test::useSaneTestDevice())
            GTEST_SKIP() << "no SANE test backend configuration on this system";
        session = std::make_unique<ScanDeviceSession>(backend, QStringLiteral("test:0"), root.path());
        // ScanStatus is itself an optional error, so there are two levels: the outer one says
        // whether the open has answered, the inner one holds the error and is empty on success.
        std::optional<ScanStatus> opened;
        session->open([&](ScanStatus status) { opened = status; });
        ASSERT_TRUE(processEventsUntil([&] { return opened.has_value(); }));
        ASSERT_FALSE(opened->has_value()) << opened->value().description().toStdString();
    }
    void TearDown() override
    {
        // The session is null when SetUp skipped before creating it.
        if (session)
            session->close();
    }

    // Turns the asynchronous select into a blocking call. It uses EXPECT because the ASSERT macros
    // return without a value and so cannot be used in a function that returns one; after a failure
    // the caller gets empty capabilities and goes on.
    ScanCapabilities select(ScanSourceKind kind)
    {
        std::optional<ScanOutcome<ScanCapabilities>> result;
        session->select(kind, [&](ScanOutcome<ScanCapabilities> r) { result = r; });
        EXPECT_TRUE(processEventsUntil([&] { return result.has_value(); }));
        EXPECT_TRUE(result && result->ok());
        return result && result->ok() ? result->value() : ScanCapabilities{};
    }
    // Blocks like select(), but hands a failed outcome back to the caller, since several tests
    // expect a cancelled scan. If no answer comes in time, the wait is recorded as a failure and
    // noData() stands in for the result.
    ScanOutcome<QList<ScannedPage>> scan(const ScanSettings &settings)
    {
        std::optional<ScanOutcome<QList<ScannedPage>>> result;
        session->scan(settings, [&](ScanOutcome<QList<ScannedPage>> r) { result = r; });
        EXPECT_TRUE(processEventsUntil([&] { return result.has_value(); }));
        return result ? *result : ScanOutcome<QList<ScannedPage>>(ScanError::noData());
    }
    // Sets an option of the device on the library's thread.
    void setOption(const char *name, const char *value)
    {
        std::optional<bool> set;
        backend->post([&, name, value] {
            const bool ok = backend->setOption(QString::fromLatin1(name), QString::fromLatin1(value));
            // The result is handed to the application's thread, where the waiting loop reads it,
            // so the flag is written and read on one thread.
            QMetaObject::invokeMethod(qApp, [&set, ok] { set = ok; }, Qt::QueuedConnection);
        });
        // A failed ASSERT here leaves only this helper: the failure is recorded, but the calling
        // test runs on.
        ASSERT_TRUE(processEventsUntil([&] { return set.has_value(); }));
        ASSERT_TRUE(*set) << name;
    }

    // Declared first and therefore destroyed last, so the folder that holds the session's output
    // outlives the session.
    QTemporaryDir root;
    // Shared with the session, so an option set or a run started directly on the backend reaches
    // the same device the session has opened.
    std::shared_ptr<SaneBackend> backend = std::make_shared<SaneBackend>(QStringLiteral("test:0"));
    std::unique_ptr<ScanDeviceSession> session;
};

TEST_F(SaneScannerTest, ListsTheTestDevice)
{
    SaneDeviceSource source;
    // An optional list tells "no answer yet" from an answer with no devices in it.
    std::optional<QList<ScanDeviceInfo>> devices;
    source.post([&] {
        const QList<ScanDeviceInfo> found = source.devices();
        QMetaObject::invokeMethod(qApp, [&devices, found] { devices = found; }, Qt::QueuedConnection);
    });
    ASSERT_TRUE(processEventsUntil([&] { return devices.has_value(); }));
    ASSERT_EQ(devices->size(), 1);
    EXPECT_EQ(devices->first().name, QStringLiteral("test:0"));
    EXPECT_EQ(devices->first().persistentID(), QStringLiteral("test:0"));
}

TEST_F(SaneScannerTest, FlatbedAndFeederReportWhatTheyCanDo)
{
    EXPECT_EQ(session->availableSources(), (QList<ScanSourceKind>{ScanSourceKind::flatbed, ScanSourceKind::documentFeeder}));

    const ScanCapabilities flatbed = select(ScanSourceKind::flatbed);
    // The device accepts a whole range of resolutions, so this is the fixed choice offered from
    // within that range, not a list the device reports.
    EXPECT_EQ(flatbed.resolutions, (QList<int>{50, 75, 100, 150, 200, 300, 400, 600, 1200}));
    EXPECT_TRUE(flatbed.supportsOverview);
    EXPECT_FALSE(flatbed.supportsDuplex);
    EXPECT_EQ(flatbed.physicalSizeMM, QSizeF(200, 200));

    const ScanCapabilities feeder = select(ScanSourceKind::documentFeeder);
    EXPECT_FALSE(feeder.supportsOverview);
    // Selecting a source changes the capabilities but not the list of sources to choose from.
    EXPECT_EQ(feeder.sources, flatbed.sources);
    std::optional<ScanError> overviewError;
    session->overviewScan([&](ScanOutcome<QImage> r) { overviewError = r.error(); });
    // Checked without processing events: with the feeder selected, the refusal has to arrive
    // before overviewScan() returns.
    EXPECT_EQ(overviewError, ScanError::notReady());
}

TEST_F(SaneScannerTest, OverviewShowsTheWholeBedInColour)
{
    select(ScanSourceKind::flatbed);
    std::optional<ScanOutcome<QImage>> overview;
    session->overviewScan([&](ScanOutcome<QImage> r) { overview = r; });
    ASSERT_TRUE(processEventsUntil([&] { return overview.has_value(); }));
    ASSERT_TRUE(overview->ok());
    // 200 mm at 75 dpi.
    EXPECT_NEAR(overview->value().width(), 590, 2);
    EXPECT_NEAR(overview->value().height(), 590, 2);
    EXPECT_NE(overview->value().format(), QImage::Format_Grayscale8);
}

TEST_F(SaneScannerTest, FlatbedScanKeepsTheAreaResolutionAndMode)
{
    select(ScanSourceKind::flatbed);
    // The picture needs coloured areas, or allGray() would be true for the colour case as well and
    // the check would tell nothing.
    setOption("test-picture", "Color pattern");
    struct Case
    {
        const char *name;
        ScanColorMode mode;
        std::optional<QRectF> area;
        int width; // pixels at 100 dpi
        bool gray;
    };
    // The bed is 200 mm, or 7.874 inches, wide, which gives 787 pixels at 100 dpi and 393 for the
    // left half. The last rectangle has a width of 0, so it counts as no area and the full 787
    // pixels are expected. Black and white is expected to decode as 8-bit gray too, hence gray is
    // true there.
    const Case cases[] = {
        {"whole bed in gray", ScanColorMode::grayscale, std::nullopt, 787, true},
        {"left half in colour", ScanColorMode::color, QRectF(0, 0, 0.5, 1), 393, false},
        {"an empty area scans the bed", ScanColorMode::blackAndWhite, QRectF(0.2, 0.2, 0, 0.5), 787, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScanSettings settings;
        settings.resolution = 100;
        settings.colorMode = c.mode;
        settings.area = c.area;
        const ScanOutcome<QList<ScannedPage>> pages = scan(settings);
        ASSERT_TRUE(pages.ok()) << pages.error().description().toStdString();
        ASSERT_EQ(pages.value().size(), 1);
        EXPECT_EQ(pages.value().first().dpi, 100);
        const QImage image = QImage::fromData(pages.value().first().data, "PNG");
        // Two pixels of tolerance leave room for rounding between millimetres, the device's own
        // steps and whole pixels.
        EXPECT_NEAR(image.width(), c.width, 2);
        EXPECT_EQ(image.format() == QImage::Format_Grayscale8, c.gray);
        EXPECT_EQ(image.allGray(), c.gray);
        // PNG stores its resolution per metre: 100 / 0.0254 is 3937 when rounded.
        EXPECT_EQ(image.dotsPerMeterX(), 3937); // 100 dpi
    }
}

TEST_F(SaneScannerTest, FeederScansUntilItRunsOut)
{
    select(ScanSourceKind::documentFeeder);
    QList<int> counts;
    // Set before the scan starts, so the report for the first page is not missed.
    session->onProgress = [&](const ScanProgress &progress) {
        if (progress.kind == ScanProgress::Kind::pageCompleted)
            counts.append(progress.pages);
    };
    ScanSettings settings;
    settings.source = ScanSourceKind::documentFeeder;
    settings.resolution = 50;
    settings.colorMode = ScanColorMode::grayscale;
    const ScanOutcome<QList<ScannedPage>> pages = scan(settings);
    ASSERT_TRUE(pages.ok()) << pages.error().description().toStdString();
    // The feeder running empty after its tenth sheet is the normal end of a run, so the outcome is
    // a success with all the pages and not an error.
    ASSERT_EQ(pages.value().size(), 10);
    EXPECT_EQ(counts, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    for (const ScannedPage &page : pages.value()) {
        EXPECT_EQ(page.dpi, 50);
        EXPECT_FALSE(QImage::fromData(page.data, "PNG").isNull());
    }
    // The pages are handed over as data in the result, so their files must be gone by the time the
    // scan has answered.
    EXPECT_TRUE(QDir(session->outputDirectory()).entryList(QDir::Files).isEmpty());
}

TEST_F(SaneScannerTest, CancelEndsAFeederRunAndTheFolderGoesAtClose)
{
    select(ScanSourceKind::documentFeeder);
    session->onProgress = [&](const ScanProgress &progress) {
        // Cancels from inside the progress report, while the run still has sheets to feed.
        if (progress == ScanProgress::pageCompleted(2))
            session->cancel();
    };
    ScanSettings settings;
    settings.resolution = 50;
    const ScanOutcome<QList<ScannedPage>> pages = scan(settings);
    ASSERT_FALSE(pages.ok());
    EXPECT_EQ(pages.error(), ScanError::cancelled());

    // The path is read before the close, and the removal is waited for because it need not be
    // finished when close() returns.
    const QString folder = session->outputDirectory();
    session->close();
    ASSERT_TRUE(processEventsUntil([&] { return !QDir(folder).exists(); }));
}

TEST_F(SaneScannerTest, ACancelBetweenTwoSheetsStopsTheFeeder)
{
    select(ScanSourceKind::documentFeeder);
    ScanSettings settings;
    settings.resolution = 50;
    const QString folder = session->outputDirectory();
    std::optional<ScanOutcome<ScanRun>> run;
    // The run is announced with prepareRun() before it is posted, so a later cancel() counts for
    // it even if the posted work has not started.
    backend->prepareRun();
    backend->post([&] {
        ScanOutcome<ScanRun> result = backend->scan(settings, folder, [&](const ScanProgress &progress) {
            // Called from the backend's own report that sheet two is complete, so the cancel falls
            // after one sheet and before the next is read.
            if (progress == ScanProgress::pageCompleted(2))
                backend->cancel();
        });
        QMetaObject::invokeMethod(qApp, [&run, result] { run = result; }, Qt::QueuedConnection);
    });
    ASSERT_TRUE(processEventsUntil([&] { return run.has_value(); }));
    ASSERT_FALSE(run->ok());
    EXPECT_EQ(run->error(), ScanError::cancelled());
    // The backend leaves the two finished pages where they are and starts no third. Clearing them
    // away is not its task in this direct call; the next test checks that through the session.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);
}

// The pages of a cancelled run stayed in the session's folder under the
// names the next run writes, which refused them: every later scan failed
// with SANE's "Error during device I/O" until the window closed.
TEST_F(SaneScannerTest, AScanAfterACancelGivesItsPagesAndLeavesNoFile)
{
    select(ScanSourceKind::documentFeeder);
    session->onProgress = [&](const ScanProgress &progress) {
        if (progress == ScanProgress::pageCompleted(2))
            session->cancel();
    };
    ScanSettings settings;
    settings.source = ScanSourceKind::documentFeeder;
    settings.resolution = 50;
    const ScanOutcome<QList<ScannedPage>> cancelled = scan(settings);
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(cancelled.error(), ScanError::cancelled());

    // Without this the second run would cancel itself at its second page too.
    session->onProgress = nullptr;
    const ScanOutcome<QList<ScannedPage>> again = scan(settings);
    ASSERT_TRUE(again.ok()) << again.error().description().toStdString();
    EXPECT_FALSE(again.value().isEmpty());
    // Nothing of either run stays behind once it has ended.
    ASSERT_TRUE(processEventsUntil([&] {
        // Looks into subfolders as well, so a page left below the session's folder is noticed. The
        // wait allows for files that are removed shortly after the answer.
        return !QDirIterator(session->outputDirectory(), QDir::Files, QDirIterator::Subdirectories).hasNext();
    }));
}

// A cancel ends the runs asked for before it, never one asked for after it:
// a scan asked for right after a cancel once cleared it for the cancelled
// run too, which then went on feeding sheets.
TEST_F(SaneScannerTest, ACancelEndsTheRunsAskedForBeforeItOnly)
{
    select(ScanSourceKind::documentFeeder);
    ScanSettings settings;
    settings.resolution = 50;
    // Holds up the backend's queue until both runs and the cancel between them have been asked
    // for. Otherwise the first run could start, or even finish, before the cancel, and the order
    // under test would be left to chance.
    test::Gate held;
    backend->post([&held] { held.pass(); });
    QTemporaryDir first, second;
    std::optional<ScanOutcome<ScanRun>> cancelled, asked;
    const auto askForRun = [&](const QString &folder, std::optional<ScanOutcome<ScanRun>> &result) {
        backend->prepareRun();
        // The folder is captured by value because the string passed in is a temporary that is gone
        // before the posted work runs. The settings and results live in the test body, which waits
        // for both answers.
        backend->post([&, folder] {
            ScanOutcome<ScanRun> run = backend->scan(settings, folder, {});
            QMetaObject::invokeMethod(qApp, [&result, run] { result = run; }, Qt::QueuedConnection);
        });
    };
    askForRun(first.path(), cancelled);
    backend->cancel();
    askForRun(second.path(), asked);
    // By now the order is fixed: first run, cancel, second run. Only here may the queue move on.
    held.open();
    ASSERT_TRUE(processEventsUntil([&] { return cancelled && asked; }));
    ASSERT_FALSE(cancelled->ok());
    EXPECT_EQ(cancelled->error(), ScanError::cancelled());
    // The cancelled run must end before its first sheet, so not even one file was written.
    EXPECT_TRUE(QDir(first.path()).isEmpty());
    ASSERT_TRUE(asked->ok()) << asked->error().description().toStdString();
    EXPECT_FALSE(asked->value().files.isEmpty());
}

TEST_F(SaneScannerTest, AThreePassScanGivesTheSameColoursAsOnePass)
{
    select(ScanSourceKind::flatbed);
    setOption("test-picture", "Color pattern");
    ScanSettings settings;
    settings.resolution = 50;
    settings.area = QRectF(0, 0, 0.5, 0.5);
    const ScanOutcome<QList<ScannedPage>> onePass = scan(settings);
    ASSERT_TRUE(onePass.ok());
    // The mode comes first because the test device offers its three-pass option only in colour.
    setOption("mode", "Color");
    setOption("three-pass", "yes");
    const ScanOutcome<QList<ScannedPage>> threePasses = scan(settings);
    ASSERT_TRUE(threePasses.ok()) << threePasses.error().description().toStdString();
    // Both images are brought to one pixel format, so the comparison is about colours and not
    // about how each PNG was decoded.
    const QImage one = QImage::fromData(onePass.value().first().data, "PNG").convertToFormat(QImage::Format_RGB32);
    const QImage three = QImage::fromData(threePasses.value().first().data, "PNG").convertToFormat(QImage::Format_RGB32);
    // A gray picture has equal channels and would hide passes put together in the wrong order.
    EXPECT_FALSE(one.allGray());
    EXPECT_EQ(one, three);
}

// Does nothing; its address is what the next test looks for to recognise its own handler.
void ignoreSignal(int) {}

TEST_F(SaneScannerTest, TheProgramsQuitSignalHandlersSurviveAScan)
{
    struct sigaction own{};
    own.sa_handler = &ignoreSignal;
    sigemptyset(&own.sa_mask);
    // Keeps the handler that was installed before, to be put back below so that later tests in
    // this process are not affected.
    struct sigaction previous{};
    ASSERT_EQ(::sigaction(SIGTERM, &own, &previous), 0);
    select(ScanSourceKind::documentFeeder);
    ScanSettings settings;
    settings.resolution = 50;
    EXPECT_TRUE(scan(settings).ok());
    struct sigaction now{};
    ::sigaction(SIGTERM, nullptr, &now);
    // Still finding the test's own handler shows that the scan either left SIGTERM alone or
    // restored it.
    EXPECT_EQ(now.sa_handler, &ignoreSignal);
    ::sigaction(SIGTERM, &previous, nullptr);

    // SANE puts SIGPIPE back to its default after each read, which ended
    // the process at the next write into a closed pipe: now that write fails.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    // Cleared so that an EPIPE left from an earlier call cannot pass for the result of this write.
    errno = 0;
    EXPECT_EQ(::write(ends[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(ends[1]);
}

// A read error is not driven through the test device: it fails its reads
// before its reader thread has settled, and cancelling that thread
// asynchronously can leave the allocator's lock taken, so the process
// hangs later.
TEST(SaneDeviceErrorTest, ReadErrorsBecomeDeviceErrorsWithSanesDescription)
{
    struct Case
    {
        int status;
        // Either text or key is null, and the null one is not checked: an error carries SANE's own
        // wording or, for a busy device, a key for a message of the program.
        const char *text;
        const char *key;
    };
    const Case cases[] = {
        {SANE_STATUS_IO_ERROR, "Error during device I/O", nullptr},
        {SANE_STATUS_JAMMED, "Document feeder jammed", nullptr},
        {SANE_STATUS_DEVICE_BUSY, nullptr, "scanner.v2.error.inUse"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        const ScanError error = saneDeviceError(c.status);
        EXPECT_EQ(error.kind(), ScanError::Kind::deviceError);
        if (c.text) {
            EXPECT_EQ(error.description(), QString::fromLatin1(c.text));
        }
        if (c.key) {
            EXPECT_EQ(error.descriptionKey(), QString::fromLatin1(c.key));
        }
    }
}

} // namespace
} // namespace kelvara
