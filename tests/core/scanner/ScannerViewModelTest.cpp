/*
 * Drives the scanner view model through whole runs against a fake device source and backend:
 * attaching, choosing, connecting, scanning, cancelling, unplugging and timing out. The fixture
 * records what the model hands out, namely alerts, status texts and delivered pages with their
 * destinations. A test usually sets the backend's behaviour, activates the model, attaches
 * scanners and waits until it is ready before it acts. Results arrive through the event loop, so
 * waits pump events, while timeouts depend on a scheduler that the test moves by hand.
 */
#include "core/scanner/ScannerViewModel.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/text/Localization.h"
#include "core/scanner/ScannerDevicePrefs.h"
#include "core/scanner/ScannerManager.h"

#include "support/Waiting.h"
#include "support/scanner/FakeScanBackend.h"
#include "support/scanner/ManualScanScheduler.h"

#include <QDir>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace kelvara {
namespace {

using test::FakeScanBackend;
using test::FakeScanDeviceSource;
using test::fakeDevice;
using test::processEventsUntil;

class ScannerViewModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Runs for a backend as the source prepares it. The member "prepare" is looked up at that
        // moment, so a test can set it before attaching and clear it before a retry. It comes last
        // and can therefore override the values set here.
        source->prepareBackend = [this](FakeScanBackend &backend, const ScanDeviceInfo &device) {
            // 300 is offered so that the default settles on it; 600 is left out on purpose for the
            // test of stored settings.
            backend.capabilities.resolutions = {150, 300, 1200};
            if (device.name == QLatin1String("feeder"))
                backend.sources = backend.capabilities.sources = {ScanSourceKind::documentFeeder};
            if (prepare)
                prepare(backend, device);
        };
        model.usbDevicesRoot = folder.path(); // no ScanSnap
        model.showAlert = [this](const QString &title, const QString &text) { alerts.append(title + QLatin1Char('|') + text); };
        model.onScanPages = [this](const QList<QByteArray> &pages, ScanDestination destination) {
            delivered.append(pages);
            destinations.append(destination);
        };
        // The signal may come several times with the same text. Recording just the changes lets
        // tests compare the whole sequence exactly.
        QObject::connect(&model, &ScannerViewModel::changed, [this] {
            if (statuses.isEmpty() || statuses.last() != model.statusMessage())
                statuses.append(model.statusMessage());
        });
    }

    // The scanners attached from now on, as the window sees them.
    void attach(const QStringList &names)
    {
        source->attached.clear();
        for (const QString &name : names)
            source->attached.append(fakeDevice(name));
        // The spy must exist before the refresh starts, or a quick signal would be missed. The
        // second wait is for the model, which must have taken over the new list before a test
        // looks at the selection.
        QSignalSpy refreshed(&manager, &ScannerManager::refreshed);
        manager.refresh();
        ASSERT_TRUE(processEventsUntil([&] { return !refreshed.isEmpty(); }));
        ASSERT_TRUE(processEventsUntil([&] { return model.devices().size() == names.size(); }));
    }
    // Both conditions are needed: capabilities show that the connection succeeded, and not being
    // busy that no run is under way. It returns false when the wait runs out, so callers assert
    // it.
    bool ready() { return processEventsUntil([&] { return model.capabilities().has_value() && !model.isBusy(); }); }

    QTemporaryDir folder;
    UserDefaults defaults{QDir(folder.path()).filePath(QStringLiteral("kelvara.conf"))};
    std::shared_ptr<FakeScanDeviceSource> source = std::make_shared<FakeScanDeviceSource>();
    ScannerManager manager{source};
    std::shared_ptr<test::ManualScanScheduler> scheduler = std::make_shared<test::ManualScanScheduler>();
    // Must stay below the manager, defaults, folder and scheduler, which are handed to its
    // constructor and so have to be built first.
    ScannerViewModel model{manager, defaults, folder.path(), scheduler};
    std::function<void(FakeScanBackend &, const ScanDeviceInfo &)> prepare;
    QStringList alerts;
    QStringList statuses;
    QList<QByteArray> delivered;
    QList<ScanDestination> destinations;
};

TEST_F(ScannerViewModelTest, OneScannerConnectsByItselfTwoWaitForAChoice)
{
    model.activate();
    attach({QStringLiteral("two-a"), QStringLiteral("two-b")});
    EXPECT_EQ(model.selectedDeviceID(), std::nullopt);
    EXPECT_EQ(model.current(), nullptr);

    // This replaces the two scanners instead of adding a third, which leaves one and so no choice
    // to wait for.
    attach({QStringLiteral("only")});
    EXPECT_EQ(model.selectedDeviceID(), QStringLiteral("only"));
    ASSERT_TRUE(ready());
    EXPECT_EQ(model.settings().resolution, 300);
    // The connecting text was shown on the way and is gone by the end, when the status is empty
    // again.
    EXPECT_TRUE(statuses.contains(lc(QStringLiteral("scanner.v2.status.connecting"))));
    EXPECT_EQ(model.statusMessage(), QString());
}

TEST_F(ScannerViewModelTest, StoredSettingsApplyOnlyWhereOffered)
{
    ScannerDevicePrefs stored;
    stored.resolution = 600; // not offered: 150, 300, 1200
    stored.colorMode = ScanColorMode::grayscale;
    stored.duplex = true; // no duplex
    stored.area = QRectF(0.1, 0.1, 0.5, 0.5);
    // Saved before the scanner is attached, because the stored settings are applied on connecting.
    // Fields are judged one by one: 600 falls back to the default 300 and duplex to off, while
    // grayscale and the area are kept.
    stored.save(defaults, QStringLiteral("only"));
    model.activate();
    attach({QStringLiteral("only")});
    ASSERT_TRUE(ready());
    EXPECT_EQ(model.settings().resolution, 300);
    EXPECT_EQ(model.settings().colorMode, ScanColorMode::grayscale);
    EXPECT_FALSE(model.settings().duplex);
    EXPECT_EQ(model.selectionRect(), stored.area);
}

TEST_F(ScannerViewModelTest, FeederScanCountsPagesAndDeliversThemAsANewDocument)
{
    prepare = [](FakeScanBackend &backend, const ScanDeviceInfo &) {
        backend.scanSteps = {{FakeScanBackend::Step::Kind::page}, {FakeScanBackend::Step::Kind::page}, {FakeScanBackend::Step::Kind::page}};
    };
    model.activate();
    attach({QStringLiteral("feeder")});
    ASSERT_TRUE(ready());
    EXPECT_EQ(model.settings().source, ScanSourceKind::documentFeeder);
    // Drops the texts from connecting, so that the sequence below belongs to the scan alone.
    statuses.clear();
    model.startScan();
    ASSERT_TRUE(processEventsUntil([&] { return !model.isBusy(); }));
    EXPECT_EQ(delivered.size(), 3);
    // One destination for three pages: they are handed over together in a single call, not page by
    // page.
    EXPECT_EQ(destinations, QList<ScanDestination>{ScanDestination::newDocument});
    const QStringList expected{lc(QStringLiteral("scanner.v2.status.scanning")),
                               lcc(QStringLiteral("scanner.v2.status.pageCount"), {1}),
                               lcc(QStringLiteral("scanner.v2.status.pageCount"), {2}),
                               lcc(QStringLiteral("scanner.v2.status.pageCount"), {3}), QString()};
    EXPECT_EQ(statuses, expected);
    EXPECT_TRUE(alerts.isEmpty());
    // The settings were remembered for the scanner when the scan started.
    EXPECT_EQ(ScannerDevicePrefs::load(defaults, QStringLiteral("feeder")).value().resolution, 300);
}

TEST_F(ScannerViewModelTest, PagesArePreparedAwayFromTheWindowAndHandedOnAfterwards)
{
    std::vector<std::function<void()>> held;
    // Keeps the job instead of running it, which freezes the run between the end of the scan and
    // the preparation of its pages.
    model.runInBackground = [&held](std::function<void()> job) { held.push_back(std::move(job)); };
    model.activate();
    attach({QStringLiteral("scanner")});
    ASSERT_TRUE(ready());
    model.startScan();
    // The scan is done and its pages wait for their preparation: the main
    // thread runs its loop meanwhile, the run still busy.
    ASSERT_TRUE(processEventsUntil([&] { return !held.empty(); }));
    EXPECT_TRUE(model.isBusy());
    EXPECT_TRUE(delivered.isEmpty());
    // The job runs on a real second thread, as it would in use. The run ends once the main thread
    // has processed events, so the result has to find its way back there. The thread gets a copy
    // of the job, hence the list still holds one entry at the end.
    std::thread worker(held.front());
    worker.join();
    ASSERT_TRUE(processEventsUntil([&] { return !model.isBusy(); }));
    EXPECT_EQ(delivered.size(), 1);
    EXPECT_EQ(held.size(), 1u);
}

TEST_F(ScannerViewModelTest, FlatbedShowsNoPageCountAndATinyAreaScansTheBed)
{
    model.activate();
    attach({QStringLiteral("only")});
    ASSERT_TRUE(ready());
    // The selection is in fractions of the bed. A width of 0.005 is half a percent, too narrow to
    // be meant as an area, so the backend is asked for no area although the height is 0.5.
    model.setSelectionRect(QRectF(0.2, 0.2, 0.005, 0.5));
    statuses.clear();
    model.startScan();
    ASSERT_TRUE(processEventsUntil([&] { return !model.isBusy(); }));
    EXPECT_EQ(statuses, (QStringList{lc(QStringLiteral("scanner.v2.status.scanning")), QString()}));
    const std::shared_ptr<FakeScanBackend> backend = source->latest(QStringLiteral("only"));
    ASSERT_EQ(backend->scans.size(), 1);
    EXPECT_EQ(backend->scans.first().area, std::nullopt);
}

TEST_F(ScannerViewModelTest, CancelEndsSilentlyAndOtherFailuresAlert)
{
    prepare = [](FakeScanBackend &backend, const ScanDeviceInfo &) {
        backend.scanSteps = {{FakeScanBackend::Step::Kind::fail,
                              ScanError::device(Error{QStringLiteral("sane"), 6, QStringLiteral("Document feeder jammed")})}};
    };
    model.activate();
    attach({QStringLiteral("only")});
    ASSERT_TRUE(ready());

    model.startScan();
    // Cancelled before any event is processed. The checks that follow don't wait, so cancel itself
    // must clear the busy state and the status text.
    model.cancel();
    EXPECT_FALSE(model.isBusy());
    EXPECT_EQ(model.statusMessage(), QString());
    EXPECT_TRUE(alerts.isEmpty());

    // The same connection has to serve another scan after a cancelled one. Exactly one alert is
    // expected in the end, which also shows that nothing from the cancelled run turned up late.
    model.startScan();
    ASSERT_TRUE(processEventsUntil([&] { return !model.isBusy(); }));
    EXPECT_EQ(alerts, QStringList{lc(QStringLiteral("scanner.v2.error.title")) + QStringLiteral("|Document feeder jammed")});
    // A failed scan is not a failed connection: the scanner stays usable.
    EXPECT_EQ(model.connectionError(), std::nullopt);
}

TEST_F(ScannerViewModelTest, AResultOfAnEarlierScannerIsDropped)
{
    prepare = [](FakeScanBackend &backend, const ScanDeviceInfo &device) {
        if (device.name == QLatin1String("slow"))
            backend.holdsJobs = true;
    };
    model.activate();
    attach({QStringLiteral("slow"), QStringLiteral("quick")});
    model.selectDevice(QStringLiteral("slow"));
    // Fetched before the other scanner is chosen, so that the test can still make this one answer
    // afterwards.
    const std::shared_ptr<FakeScanBackend> slow = source->latest(QStringLiteral("slow"));
    model.selectDevice(QStringLiteral("quick"));
    ASSERT_TRUE(ready());
    const ScanCapabilities quick = *model.capabilities();

    // The first scanner answers only now.
    slow->holdsJobs = false;
    for (auto &job : slow->heldJobs)
        job();
    bool drained = false;
    // The flag is set two posts deep, so that answers queued by the released jobs, and a follow-up
    // posted by one of them, get their turn first. Checking at once would pass without the late
    // result ever having arrived.
    slow->post([&] { slow->post([&] { drained = true; }); });
    ASSERT_TRUE(processEventsUntil([&] { return drained; }));
    EXPECT_EQ(model.currentDeviceID(), QStringLiteral("quick"));
    EXPECT_EQ(*model.capabilities(), quick);
    EXPECT_EQ(model.connectionError(), std::nullopt);
}

TEST_F(ScannerViewModelTest, AnUnpluggedScannerOpensAgainWhenItComesBack)
{
    model.activate();
    attach({QStringLiteral("only")});
    ASSERT_TRUE(ready());
    // A QPointer doesn't keep the session alive and turns null when it is deleted, which is how
    // the test sees that unplugging really disposes of it.
    QPointer<ScanDeviceSession> first = model.current();

    attach({});
    EXPECT_EQ(model.selectedDeviceID(), std::nullopt);
    EXPECT_EQ(model.capabilities(), std::nullopt);
    EXPECT_EQ(model.currentDeviceID(), std::nullopt);
    ASSERT_TRUE(processEventsUntil([&] { return first.isNull(); }));

    attach({QStringLiteral("only")});
    ASSERT_TRUE(ready());
    // Two backends were made for this name: coming back opens the scanner anew and doesn't revive
    // the old session.
    EXPECT_EQ(source->backends.count(QStringLiteral("only")), 2);
}

TEST_F(ScannerViewModelTest, AnOpenThatHangsEndsInAFailedConnectionWithRetry)
{
    // The backend holds its jobs back, so opening gets no answer and the timeout alone can end it.
    prepare = [](FakeScanBackend &backend, const ScanDeviceInfo &) { backend.holdsJobs = true; };
    model.activate();
    attach({QStringLiteral("only")});
    ASSERT_NE(model.current(), nullptr);
    // One millisecond short of the limit nothing has happened yet; the next one brings the
    // timeout.
    scheduler->advance(ScannerViewModel::kOpenTimeoutMs - 1);
    EXPECT_EQ(model.connectionError(), std::nullopt);
    scheduler->advance(1);
    EXPECT_EQ(model.connectionError(), lc(QStringLiteral("scanner.v2.error.timeout")));
    EXPECT_EQ(model.current(), nullptr);
    EXPECT_EQ(model.statusMessage(), QString());

    // An empty function is skipped by the fixture's hook, so the backend made for the retry
    // answers normally.
    prepare = nullptr;
    model.retryConnection();
    ASSERT_TRUE(ready());
    EXPECT_EQ(model.connectionError(), std::nullopt);
}

TEST_F(ScannerViewModelTest, AWarmUpWithoutEndReturnsToTheRunsTextAfterTwoSeconds)
{
    model.activate();
    attach({QStringLiteral("only")});
    ASSERT_TRUE(ready());
    // The scan stays under way while the session reports a warm-up.
    source->latest(QStringLiteral("only"))->holdsJobs = true;
    model.startScan();
    ASSERT_TRUE(model.isBusy());
    const QString warming = lc(QStringLiteral("scanner.v2.status.warmingUp"));
    const QString scanning = lc(QStringLiteral("scanner.v2.status.scanning"));

    // Reported straight through the session's callback, since the held backend sends nothing
    // itself.
    model.current()->onProgress(ScanProgress::warmingUp());
    EXPECT_EQ(model.statusMessage(), warming);
    scheduler->advance(ScannerViewModel::kWarmUpResetMs - 1);
    EXPECT_EQ(model.statusMessage(), warming);
    scheduler->advance(1);
    EXPECT_EQ(model.statusMessage(), scanning);

    // A reported end returns at once, and the pending return does nothing more.
    model.current()->onProgress(ScanProgress::warmingUp());
    model.current()->onProgress(ScanProgress::warmingUpDone());
    EXPECT_EQ(model.statusMessage(), scanning);
    model.current()->onProgress(ScanProgress::pageCompleted(1)); // flatbed: no count
    EXPECT_EQ(model.statusMessage(), scanning);
}

TEST_F(ScannerViewModelTest, TheAreaInMillimetresAndInches)
{
    prepare = [](FakeScanBackend &backend, const ScanDeviceInfo &) {
        // With a bed of 216 by 297 mm, a fraction of 1 is 216 mm across and 297 mm down.
        backend.capabilities.physicalSizeMM = backend.capabilities.physicalSize = QSizeF(216, 297);
    };
    model.activate();
    attach({QStringLiteral("only")});
    ASSERT_TRUE(ready());
    using Field = ScannerViewModel::SelectionField;

    model.setSelectionRect(std::nullopt);
    // Without a selection the edit starts from the whole bed. A width of 0 is raised to the
    // minimum of 1 mm, and x = 500 is then pulled back until the right edge meets 216, which puts
    // the left edge at 215.
    model.setAreaValue(Field::width, 0);
    EXPECT_NEAR(model.selectionMM().width(), 1, 1e-9);
    model.setAreaValue(Field::x, 500);
    EXPECT_NEAR(model.selectionMM().right(), 216, 1e-9);

    model.setSelectionRect(QRectF(0, 0, 210.0 / 216, 1));
    EXPECT_EQ(model.matchingPaperSize().value().id, QStringLiteral("a4"));
    // Paper matching allows for small differences, but 2 mm over the width of A4 is too much.
    model.setSelectionRect(QRectF(0, 0, 212.0 / 216, 1));
    EXPECT_EQ(model.matchingPaperSize(), std::nullopt);

    model.setSelectionRect(QRectF(0, 0, 210.0 / 216, 1));
    const QLocale before;
    // The unit follows the default locale: inches for en_US, where 210 mm / 25.4 is about 8.27 and
    // 10 inches are 254 mm, and millimetres for de_DE.
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    EXPECT_NEAR(model.areaValue(Field::width), 8.27, 0.005);
    model.setAreaValue(Field::height, 10);
    EXPECT_NEAR(model.selectionMM().height(), 254, 1e-9);
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    EXPECT_NEAR(model.areaValue(Field::width), 210, 1e-9);
    // The default locale belongs to the whole process and would otherwise change the units in
    // later tests.
    QLocale::setDefault(before);
}

TEST_F(ScannerViewModelTest, ABedOfAMillimetreHasNoArea)
{
    prepare = [](FakeScanBackend &backend, const ScanDeviceInfo &) { backend.capabilities.physicalSizeMM = QSizeF(1, 297); };
    model.activate();
    attach({QStringLiteral("only")});
    ASSERT_TRUE(ready());
    // A bed as narrow as the smallest selection, 1 mm, leaves nothing to choose. The model then
    // reports no size, reads values as 0 and ignores edits.
    EXPECT_EQ(model.bedSizeMM(), std::nullopt);
    EXPECT_EQ(model.areaValue(ScannerViewModel::SelectionField::width), 0);
    model.setAreaValue(ScannerViewModel::SelectionField::width, 50);
    EXPECT_EQ(model.selectionRect(), std::nullopt);
}

} // namespace
} // namespace kelvara
