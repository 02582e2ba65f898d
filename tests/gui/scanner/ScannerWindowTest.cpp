/*
 * Drives the real scanner window and its view model against fake scanners, and checks what the
 * window shows, how it reacts to keys and clicks, and what it hands to its owner. The fixture puts
 * a fake device source behind a ScannerManager and gives the window a scheduler that is advanced
 * by hand, so a timeout needs no real waiting. A test usually shows the window, attaches devices
 * by name, waits until the model is ready and then acts on widgets found by object name. Setting
 * holdsJobs on a backend keeps its work pending, which is how the connecting and busy states are
 * held still long enough to be examined.
 */
#include "gui/scanner/mxScannerV2WindowController.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/text/Localization.h"
#include "core/scanner/ScannerDevicePrefs.h"
#include "core/scanner/ScannerManager.h"
#include "core/scanner/ScannerViewModel.h"
#include "core/scanner/mxScannerDelegate.h"
#include "gui/scanner/ScannerRootView.h"
#include "gui/scanner/ScannerSettingsPanel.h"

#include "support/TestImages.h"
#include "support/Waiting.h"
#include "support/scanner/FakeScanBackend.h"
#include "support/scanner/ManualScanScheduler.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::FakeScanBackend;
using test::processEventsUntil;
using State = ScannerRootView::State;

// Overrides only the operation for a single page, so the number of entries equals the number of
// pages handed over one by one.
struct RecordingDelegate : mxScannerDelegate
{
    QList<QByteArray> single;
    void handleScanData(const QByteArray &data) override { single.append(data); }
};

class ScannerWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Gives the device named "feeder" a document feeder as its only source, plus duplex; other
        // names keep the fake's defaults. The test's own hook runs last and can override this. It
        // is looked up at each call, so a test may set or clear `prepare` after SetUp().
        source->prepareBackend = [this](FakeScanBackend &backend, const ScanDeviceInfo &device) {
            if (device.name == QLatin1String("feeder")) {
                backend.sources = backend.capabilities.sources = {ScanSourceKind::documentFeeder};
                backend.capabilities.supportsDuplex = true;
            }
            if (prepare)
                prepare(backend, device);
        };
        mxScannerV2WindowController::Environment environment;
        environment.manager = &manager;
        environment.defaults = &defaults;
        environment.temporaryRoot = folder.path();
        environment.scheduler = scheduler;
        // Reads the flag when the window asks, so a test can change the answer between two
        // attempts to close.
        environment.confirmClosingWhileBusy = [this] { return confirmClosing; };
        window = std::make_unique<mxScannerV2WindowController>(environment);
        window->model().usbDevicesRoot = folder.path();
        window->delegate = &delegate;
    }

    // Replaces the attached devices with `names` and waits until both the manager and the model
    // have caught up; an empty list unplugs everything. A failed assertion in here leaves only
    // this helper, not the calling test.
    void attach(const QStringList &names)
    {
        source->attached.clear();
        for (const QString &name : names)
            source->attached.append(test::fakeDevice(name));
        // The spy has to exist before refresh(), or a signal sent during that call would be
        // missed.
        QSignalSpy refreshed(&manager, &ScannerManager::refreshed);
        manager.refresh();
        ASSERT_TRUE(processEventsUntil([&] { return !refreshed.isEmpty(); }));
        ASSERT_TRUE(processEventsUntil([&] { return model().devices().size() == names.size(); }));
    }
    ScannerViewModel &model() { return window->model(); }
    // Capabilities alone are not enough: the model must also be idle, or a following scan would
    // meet work still in progress.
    bool ready() { return processEventsUntil([&] { return model().capabilities().has_value() && !model().isBusy(); }); }
    // Returns null when no child has that object name, which lets a test tell a missing row from a
    // hidden one.
    template<typename T>
    T *find(const char *name) { return window->findChild<T *>(QString::fromLatin1(name)); }

    // Declared first because `defaults` takes its file path from this folder while it is being
    // constructed.
    QTemporaryDir folder;
    UserDefaults defaults{QDir(folder.path()).filePath(QStringLiteral("kelvara.conf"))};
    std::shared_ptr<test::FakeScanDeviceSource> source = std::make_shared<test::FakeScanDeviceSource>();
    ScannerManager manager{source};
    std::shared_ptr<test::ManualScanScheduler> scheduler = std::make_shared<test::ManualScanScheduler>();
    std::function<void(FakeScanBackend &, const ScanDeviceInfo &)> prepare;
    RecordingDelegate delegate;
    bool confirmClosing = false;
    // Declared last, so it is destroyed first, while the manager, the defaults and the delegate it
    // points to still exist.
    std::unique_ptr<mxScannerV2WindowController> window;
};

TEST_F(ScannerWindowTest, ThePaneFollowsTheStateInItsOrder)
{
    // Held jobs keep the connection from completing, so the pane stays at connecting until the
    // timeout.
    prepare = [](FakeScanBackend &backend, const ScanDeviceInfo &) { backend.holdsJobs = true; };
    window->showWindow();
    EXPECT_EQ(window->rootView().shownState(), State::noScanner);
    EXPECT_FALSE(find<QComboBox>("devicePicker")->isVisible());

    // Two scanners leave the choice open. A single one is taken without a selection, which the
    // tests attaching only one rely on.
    attach({QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_EQ(window->rootView().shownState(), State::noSelection);
    auto *picker = find<QComboBox>("devicePicker");
    EXPECT_EQ(picker->itemText(0), lc(QStringLiteral("scanner.v2.select.title")));
    // The placeholder and the two scanners.
    EXPECT_EQ(picker->count(), 3);

    model().selectDevice(QStringLiteral("a"));
    EXPECT_EQ(window->rootView().shownState(), State::connecting);
    EXPECT_EQ(picker->count(), 2); // the placeholder leaves once a scanner is chosen
    EXPECT_FALSE(find<QWidget>("details")->isVisible());

    scheduler->advance(ScannerViewModel::kOpenTimeoutMs);
    EXPECT_EQ(window->rootView().shownState(), State::connectionFailed);
    EXPECT_FALSE(find<QPushButton>("scan")->isVisible());

    // Cleared before the retry so that the connection can finish this time.
    prepare = nullptr;
    find<QPushButton>("retry")->click();
    ASSERT_TRUE(ready());
    // Either mode is accepted here, since it comes from the model's starting value; the next step
    // sets a known one.
    EXPECT_EQ(window->rootView().shownState(), model().detailsExpanded() ? State::expanded : State::compact);
    model().setDetailsExpanded(false);
    EXPECT_EQ(window->rootView().shownState(), State::compact);
    find<QPushButton>("summary")->click();
    EXPECT_EQ(window->rootView().shownState(), State::expanded);
}

TEST_F(ScannerWindowTest, CancelTakesScansPlaceWhileBusyAndEscapeCancels)
{
    window->showWindow();
    attach({QStringLiteral("only")});
    ASSERT_TRUE(ready());
    // Keyboard focus depends on the window being active, so the key presses wait for that.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_TRUE(find<QPushButton>("scan")->isVisible());
    // Set only after the scanner is ready: the connection must complete, while the scan started
    // below must stay pending.
    source->latest(QStringLiteral("only"))->holdsJobs = true;
    // The source picker has the keyboard: its Return is its own while its
    // list is open, and goes to the window once it is closed.
    auto *picker = find<QComboBox>("source");
    ASSERT_NE(picker, nullptr);
    picker->setFocus();
    QTest::keyClick(picker, Qt::Key_Return);
    ASSERT_TRUE(model().isBusy());
    EXPECT_FALSE(find<QPushButton>("scan")->isVisible());
    EXPECT_TRUE(find<QPushButton>("cancel")->isVisible());
    EXPECT_TRUE(find<QWidget>("busyOverlay")->isVisible());
    test::writeTestImage(*window, QStringLiteral("scanner/busy"));

    // Starting the scan hides the button and may leave no widget with the focus; the key then goes
    // to the window itself.
    QTest::keyClick(window->focusWidget() ? window->focusWidget() : window.get(), Qt::Key_Escape);
    EXPECT_FALSE(model().isBusy());
    EXPECT_TRUE(find<QPushButton>("scan")->isVisible());
}

TEST_F(ScannerWindowTest, SettingsRowsFollowTheCapabilities)
{
    struct Case
    {
        const char *device;
        bool sourceRow;
        bool duplexRow;
        bool areaRow;
        QString summary;
    };
    const QString color = lc(QStringLiteral("scanner.v2.color.color"));
    // The feeder has one source and no area to choose, so those rows are missing and its summary
    // stops after the colour.
    const Case cases[] = {
        {"flatbed", true, false, true,
         QStringLiteral("300 dpi / ") + color + QStringLiteral(" / ") + lc(QStringLiteral("scanner.v2.source.flatbed"))
             + QStringLiteral(" / ") + lc(QStringLiteral("scanner.v2.paper.full"))},
        {"feeder", false, true, false, QStringLiteral("300 dpi / ") + color},
    };
    window->showWindow();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.device);
        attach({QString::fromLatin1(c.device)});
        ASSERT_TRUE(ready());
        model().setDetailsExpanded(true);
        EXPECT_EQ(find<QComboBox>("source") != nullptr, c.sourceRow);
        EXPECT_EQ(find<QCheckBox>("duplex") != nullptr, c.duplexRow);
        EXPECT_EQ(find<QWidget>("area") != nullptr, c.areaRow);
        EXPECT_EQ(ScannerSettingsPanel::settingsSummary(model()), c.summary);
        test::writeTestImage(*window, QStringLiteral("scanner/expanded-") + QLatin1String(c.device));
        // Unplugging the device makes the next case start from a new connection.
        attach({});
    }
}

TEST_F(ScannerWindowTest, AreaFieldsShowMillimetresOrInches)
{
    window->showWindow();
    attach({QStringLiteral("only")});
    ASSERT_TRUE(ready());
    model().setDetailsExpanded(true);
    // A default-constructed QLocale copies the current default, which is put back at the end
    // because it applies to the whole process.
    const QLocale before;
    struct Case
    {
        const char *locale;
        int decimals;
        const char *unitKey;
        double width;
    };
    const Case cases[] = {{"de_DE", 0, "scanner.v2.unit.mm", 210}, {"en_US", 2, "scanner.v2.unit.inch", 8.27}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale);
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        // The full width stands for 216 mm, so this selects 210 mm. In inches that is 210 / 25.4 =
        // 8.268, shown as 8.27 with two decimals; the tolerance of 0.006 allows for the rounding.
        model().setSelectionRect(QRectF(0, 0, 210.0 / 216, 0.5));
        const QList<QDoubleSpinBox *> fields = window->findChildren<QDoubleSpinBox *>();
        ASSERT_EQ(fields.size(), 4);
        QDoubleSpinBox *width = nullptr;
        // The four boxes are told apart by their "field" property, so their order does not matter.
        for (QDoubleSpinBox *field : fields)
            if (field->property("field").toInt() == int(ScannerViewModel::SelectionField::width))
                width = field;
        ASSERT_NE(width, nullptr);
        EXPECT_EQ(width->decimals(), c.decimals);
        EXPECT_NEAR(width->value(), c.width, 0.006);
        bool unitShown = false;
        for (QLabel *label : window->findChildren<QLabel *>())
            unitShown = unitShown || (label->isVisible() && label->text() == lc(QString::fromLatin1(c.unitKey)));
        EXPECT_TRUE(unitShown);
        // Leave the unit: the rows are made again for the next locale.
        model().setSelectionRect(std::nullopt);
    }
    QLocale::setDefault(before);
}

TEST_F(ScannerWindowTest, EachModeKeepsItsFrame)
{
    window->showWindow();
    attach({QStringLiteral("only")});
    ASSERT_TRUE(ready());
    model().setDetailsExpanded(false);
    EXPECT_EQ(window->size(), QSize(500, 310));
    window->resize(800, 800);
    EXPECT_EQ(window->size(), QSize(500, 310)); // compact is fixed
    window->move(40, 50);
    const QRect compact = window->frameGeometry();

    model().setDetailsExpanded(true);
    // Leaving compact mode writes its frame to the defaults, position included.
    EXPECT_EQ(storedRect(defaults, QString::fromLatin1(kScannerV2CompactFrameKey)), QRectF(compact));
    EXPECT_EQ(window->size(), QSize(900, 640));
    // Below the minimum of the expanded mode, so the window has to stay at least 760 by 520.
    window->resize(700, 400);
    EXPECT_GE(window->width(), 760);
    EXPECT_GE(window->height(), 520);

    // Differs from the initial 900 by 640, so the last check can only pass if this size was
    // remembered.
    window->resize(1000, 700);
    model().setDetailsExpanded(false);
    EXPECT_EQ(window->frameGeometry(), compact);
    model().setDetailsExpanded(true);
    EXPECT_EQ(window->size(), QSize(1000, 700));
}

TEST_F(ScannerWindowTest, ClosingWhileBusyAsksAndPagesGoToTheOwner)
{
    window->showWindow();
    attach({QStringLiteral("only")});
    ASSERT_TRUE(ready());
    model().startScan();
    ASSERT_TRUE(processEventsUntil([&] { return !model().isBusy(); }));
    EXPECT_EQ(delegate.single.size(), 1); // an owner without the batch operation gets each page

    // Held only now: the first scan had to finish to deliver its page, the second has to be
    // running when the window is closed.
    source->latest(QStringLiteral("only"))->holdsJobs = true;
    model().startScan();
    confirmClosing = false;
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(model().isBusy());
    confirmClosing = true;
    // Consent ends the running scan and also lets go of the scanner.
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(model().isBusy());
    EXPECT_EQ(model().current(), nullptr);
}

} // namespace
} // namespace kelvara
