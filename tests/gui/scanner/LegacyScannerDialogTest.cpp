/*
 * Drives the older scanner dialog through its real window and checks what the user sees, what
 * reaches the device and which pages come out. LegacyDialog builds the window over a chosen device
 * source and replaces its surroundings: settings, temporary folder, timer, alerts and the closing
 * question. One fixture runs it on SANE's test device, the other on scripted scanners and, in one
 * test, a camera. Devices answer asynchronously, so a test selects a row, waits until the session
 * is open or the device reports the new value, and only then goes on. Finished pages arrive as
 * encoded bytes in PageRecorder.
 */
#include "gui/scanner/mxScannerWindowController.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/image/ImageHelpers.h"
#include "core/scanner/CameraSession.h"
#include "core/scanner/LegacyScannerSession.h"
#include "core/scanner/SaneBackend.h"
#include "core/scanner/ScannerManager.h"
#include "core/scanner/mxScannerDelegate.h"
#include "gui/scanner/ScanOptionPanel.h"

#include "support/Files.h"
#include "support/LogRecorder.h"
#include "support/TestImages.h"
#include "support/Waiting.h"
#include "support/scanner/FakeCameraBackend.h"
#include "support/scanner/FakeScanBackend.h"
#include "support/scanner/ManualScanScheduler.h"
#include "support/scanner/SaneTestDevice.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sane/sane.h>

namespace kelvara {
namespace {

using test::FakeScanBackend;
using test::processEventsUntil;
using Alert = LegacyScannerRecovery::Alert;

// Stands in for the receiver of finished pages. It keeps the bytes as they come, in order, so a
// test can decode them and check size, format and resolution.
struct PageRecorder : mxScannerDelegate
{
    QList<QByteArray> pages;
    void handleScanData(const QByteArray &data) override { pages.append(data); }
};

// The older dialog's window over a device source the test chooses.
class LegacyDialog
{
public:
    explicit LegacyDialog(std::shared_ptr<ScanDeviceSource> source, std::shared_ptr<CameraDeviceSource> cameras = {})
        : manager(std::move(source), std::move(cameras))
    {
        mxScannerWindowController::Environment environment;
        environment.view.manager = &manager;
        environment.view.defaults = &defaults;
        environment.view.temporaryRoot = folder.path();
        environment.view.scheduler = scheduler;
        // Each alert is noted and counts as dismissed at once, so whatever the dialog does after a
        // dismissal happens inside this call and no test has to click. The lambdas hold `this`, so
        // a LegacyDialog must stay where it was built; the fixtures keep it in a unique_ptr.
        environment.view.showAlert = [this](Alert alert, std::function<void()> dismissed) {
            alerts.append(alert);
            if (dismissed)
                dismissed();
        };
        // The answer is read when the question comes, so a test can change `confirmClosing`
        // between two attempts to close.
        environment.confirmClosingWhileBusy = [this] {
            ++closeQuestions;
            return confirmClosing;
        };
        window = std::make_unique<mxScannerWindowController>(environment);
        window->setScannerDelegate(&recorder);
    }

    mxScannerViewController &view() { return window->scanViewController(); }
    // Shows the window and waits for the device list.
    bool show(qsizetype devices)
    {
        window->showWindow();
        // Waits for exactly this many entries; a device too many fails like one too few.
        return processEventsUntil([&] { return view().entryNames().size() == devices; });
    }
    bool openAndListed()
    {
        // An open session is not enough: the options can come later, and the tests look up editors
        // by option name.
        const bool listed = processEventsUntil([&] {
            return view().session() && view().session()->isOpen() && !view().optionPanel().options().isEmpty();
        });
        QCoreApplication::processEvents(); // new rows show at the next turn
        return listed;
    }
    // The value the device reports for an option.
    QVariant value(const char *name)
    {
        // Reads the option list behind the panel, not the editor widget, so a test can tell that
        // an edit was taken up and not merely typed. An unknown name gives an invalid QVariant.
        for (const ScanOption &option : view().optionPanel().options())
            if (option.name == QLatin1String(name))
                return option.value;
        return {};
    }
    template<typename T>
    T *editor(const char *name)
    {
        // Null both when the option has no row and when its editor is of another widget class, so
        // a null check on the result covers the kind of the editor too.
        return qobject_cast<T *>(view().optionPanel().editor(QString::fromLatin1(name)));
    }

    // The order of the members matters. The folder comes first because the settings file and the
    // scans live in it; the window comes last, so it is destroyed first, while the manager, the
    // defaults and the recorder it was given still exist.
    QTemporaryDir folder;
    UserDefaults defaults{QDir(folder.path()).filePath(QStringLiteral("kelvara.conf"))};
    ScannerManager manager;
    std::shared_ptr<test::ManualScanScheduler> scheduler = std::make_shared<test::ManualScanScheduler>();
    PageRecorder recorder;
    QList<Alert> alerts;
    int closeQuestions = 0;
    bool confirmClosing = false;
    std::unique_ptr<mxScannerWindowController> window;
};

// SANE's own test device: its options as its driver describes them.
class LegacyScannerOnSaneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
#ifdef KELVARA_THREAD_SANITIZER
        GTEST_SKIP() << "SANE's test backend is not run under ThreadSanitizer";
#endif
        // Skipping returns from SetUp() before the dialog is built; the test body is then not run,
        // but TearDown() is.
        if (!test::useSaneTestDevice())
            GTEST_SKIP() << "no SANE test backend configuration on this system";
        dialog = std::make_unique<LegacyDialog>(std::make_shared<SaneDeviceSource>());
        // The test configuration is expected to offer exactly one device, which row 0 below then
        // selects.
        ASSERT_TRUE(dialog->show(1));
        EXPECT_TRUE(dialog->view().defaultView()->isVisible());
        EXPECT_FALSE(dialog->view().scannerView()->isVisible());
        dialog->view().selectRow(0);
        ASSERT_TRUE(dialog->openAndListed());
    }
    void TearDown() override
    {
        // Null when SetUp() skipped the test.
        if (dialog)
            dialog->window->close();
    }

    std::unique_ptr<LegacyDialog> dialog;
};

TEST_F(LegacyScannerOnSaneTest, ThePanelShowsEachOptionByItsKindAndValues)
{
    LegacyDialog &d = *dialog;
    EXPECT_TRUE(d.view().scannerView()->isVisible());
    EXPECT_FALSE(d.view().defaultView()->isVisible());
    EXPECT_FALSE(d.view().scanSnapView()->isVisible());

    // Choices: their values in the driver's order, the current one chosen.
    const struct
    {
        const char *name;
        QStringList values;
        QString current;
    } menus[] = {
        {"mode", {QStringLiteral("Gray"), QStringLiteral("Color")}, QStringLiteral("Gray")},
        {"depth", {QStringLiteral("1"), QStringLiteral("8"), QStringLiteral("16")}, QStringLiteral("8")},
        {"source", {QStringLiteral("Flatbed"), QStringLiteral("Automatic Document Feeder")}, QStringLiteral("Flatbed")},
    };
    for (const auto &row : menus) {
        SCOPED_TRACE(row.name);
        auto *menu = d.editor<QComboBox>(row.name);
        ASSERT_NE(menu, nullptr);
        QStringList values;
        // Compares the items' data, which carries the driver's own values, and not the texts on
        // display.
        for (int i = 0; i < menu->count(); ++i)
            values.append(menu->itemData(i).toString());
        EXPECT_EQ(values, row.values);
        EXPECT_EQ(menu->currentData().toString(), row.current);
    }
    // Numbers in a range: the range, the unit, the value; the resolution
    // starts at the dialog's stored 300 dpi, not the driver's own 50.
    const struct
    {
        const char *name;
        double maximum;
        const char *suffix;
        double value;
    } ranges[] = {
        {"resolution", 1200, " dpi", 300},
        {"br-x", 200, " mm", 80},
        {"br-y", 200, " mm", 100},
        {"ppl-loss", 128, " px", 0},
    };
    for (const auto &row : ranges) {
        SCOPED_TRACE(row.name);
        QWidget *editor = d.view().optionPanel().editor(QString::fromLatin1(row.name));
        ASSERT_NE(editor, nullptr);
        // The panel may edit a number as a whole or as a real one. Either is accepted, as long as
        // range, unit and value agree.
        if (auto *real = qobject_cast<QDoubleSpinBox *>(editor)) {
            EXPECT_EQ(real->maximum(), row.maximum);
            EXPECT_EQ(real->suffix(), QString::fromLatin1(row.suffix));
            EXPECT_EQ(real->value(), row.value);
        } else {
            auto *whole = qobject_cast<QSpinBox *>(editor);
            ASSERT_NE(whole, nullptr);
            EXPECT_EQ(whole->maximum(), row.maximum);
            EXPECT_EQ(whole->suffix(), QString::fromLatin1(row.suffix));
            EXPECT_EQ(whole->value(), row.value);
        }
    }
    ASSERT_NE(d.editor<QCheckBox>("hand-scanner"), nullptr);
    EXPECT_FALSE(d.editor<QCheckBox>("hand-scanner")->isChecked());
    EXPECT_NE(d.editor<QPushButton>("print-options"), nullptr);
    EXPECT_TRUE(test::writeTestImage(*d.window, QStringLiteral("legacy-scanner-options")));
    // Inactive in gray: not shown.
    EXPECT_EQ(d.view().optionPanel().editor(QStringLiteral("three-pass")), nullptr);
    // Advanced options wait for their switch. The device's test options
    // (some of them advanced) come with one of its own.
    EXPECT_TRUE(d.editor<QComboBox>("mode")->isVisible());
    ASSERT_NE(d.editor<QCheckBox>("enable-test-options"), nullptr);
    // Setting the check box goes to the device, which then offers more options. The wait is for
    // one of these new rows, and editors are looked up again by name afterwards, since the rows
    // may have been rebuilt.
    d.editor<QCheckBox>("enable-test-options")->setChecked(true);
    ASSERT_TRUE(processEventsUntil([&] { return d.editor<QCheckBox>("bool-soft-select-soft-detect") != nullptr; }));
    QCoreApplication::processEvents();
    // Names are collected, not widgets, so the second loop can ask the panel for the same rows
    // after the switch. Advanced options without an editor, such as inactive ones, are left out.
    QStringList advanced;
    for (const ScanOption &option : d.view().optionPanel().options())
        if (QWidget *editor = d.view().optionPanel().editor(option.name); editor && option.advanced) {
            advanced.append(option.name);
            EXPECT_FALSE(editor->isVisible()) << option.name.toStdString();
        }
    // With no advanced option, both visibility checks would pass without having checked anything.
    ASSERT_FALSE(advanced.isEmpty());
    d.view().optionPanel().findChild<QCheckBox *>(QStringLiteral("showAdvanced"))->setChecked(true);
    for (const QString &name : advanced)
        EXPECT_TRUE(d.view().optionPanel().editor(name)->isVisible()) << name.toStdString();
    QCoreApplication::processEvents(); // the rows' new layout
    EXPECT_TRUE(test::writeTestImage(*d.window, QStringLiteral("legacy-scanner-advanced-options")));
}

TEST_F(LegacyScannerOnSaneTest, EditsReachTheDeviceAndAScanGivesItsPage)
{
    LegacyDialog &d = *dialog;
    // Colour switches the three-pass option on: its row appears.
    auto *mode = d.editor<QComboBox>("mode");
    ASSERT_NE(mode, nullptr);
    mode->setCurrentIndex(1);
    // QComboBox emits activated() only when a user picks an item, not for setCurrentIndex(), so
    // the test emits it itself.
    Q_EMIT mode->activated(1);
    // First the value the device reports, then the row that depends on it; the two need not come
    // in the same turn.
    ASSERT_TRUE(processEventsUntil([&] { return d.value("mode") == QStringLiteral("Color"); }));
    ASSERT_TRUE(processEventsUntil([&] { return d.editor<QCheckBox>("three-pass") != nullptr; }));
    // Looked up again and not read through `mode`, because the panel may have replaced its editors
    // when the options changed.
    EXPECT_EQ(d.editor<QComboBox>("mode")->currentData().toString(), QStringLiteral("Color"));

    QWidget *resolution = d.view().optionPanel().editor(QStringLiteral("resolution"));
    if (auto *real = qobject_cast<QDoubleSpinBox *>(resolution))
        real->setValue(75);
    else
        qobject_cast<QSpinBox *>(resolution)->setValue(75);
    ASSERT_TRUE(processEventsUntil([&] { return d.value("resolution").toDouble() == 75; }));

    auto *scan = d.view().findChild<QPushButton *>(QStringLiteral("scan"));
    ASSERT_TRUE(scan->isEnabled());
    scan->click();
    // Both conditions count: a page can arrive while the scan is still finishing.
    ASSERT_TRUE(processEventsUntil([&] { return !d.recorder.pages.isEmpty() && !d.view().busy(); }));
    ASSERT_EQ(d.recorder.pages.size(), 1);
    const QImage page = QImage::fromData(d.recorder.pages.first());
    ASSERT_FALSE(page.isNull());
    // A page that is not gray shows that the mode chosen above reached the device and not just the
    // panel.
    EXPECT_NE(page.format(), QImage::Format_Grayscale8);
    EXPECT_NE(page.format(), QImage::Format_Grayscale16);
    // The resolution is read from the encoded page itself, so it has to survive the way into the
    // file format.
    EXPECT_EQ(smartDPI(page), 75);
    // The default area, 80 × 100 mm, at 75 dpi.
    EXPECT_NEAR(page.width(), 80 / 25.4 * 75, 1);
    // 80 mm gives 236.2 pixels and 100 mm gives 295.3, so one pixel either way is left for
    // rounding.
    EXPECT_NEAR(page.height(), 100 / 25.4 * 75, 1);
    EXPECT_TRUE(d.alerts.isEmpty());
}

// The cancelled scan's pages stayed under the names the next scan writes,
// which refused them: every later scan failed until the window closed.
TEST_F(LegacyScannerOnSaneTest, AScanAfterACancelGivesItsPages)
{
    LegacyDialog &d = *dialog;
    auto *source = d.editor<QComboBox>("source");
    ASSERT_NE(source, nullptr);
    source->setCurrentIndex(1); // the feeder
    Q_EMIT source->activated(1);
    ASSERT_TRUE(processEventsUntil([&] { return d.value("source") == QStringLiteral("Automatic Document Feeder"); }));
    // Slow sheets: the cancel lands after the first one is written.
    d.editor<QCheckBox>("read-delay")->setChecked(true);
    // Each edit is awaited before the next one, so the duration is set on a device that already
    // has the delay switched on.
    ASSERT_TRUE(processEventsUntil([&] { return d.value("read-delay") == true; }));
    QWidget *duration = d.view().optionPanel().editor(QStringLiteral("read-delay-duration"));
    ASSERT_NE(duration, nullptr);
    qobject_cast<QSpinBox *>(duration)->setValue(20000);
    ASSERT_TRUE(processEventsUntil([&] { return d.value("read-delay-duration").toInt() == 20000; }));

    auto *scan = d.view().findChild<QPushButton *>(QStringLiteral("scan"));
    scan->click();
    // Looks for the first page's file below the temporary folder. Cancelling before it exists
    // would leave no page behind, and the second scan would prove nothing.
    ASSERT_TRUE(processEventsUntil([&] {
        return QDirIterator(d.folder.path(), {QStringLiteral("scan-1.png")}, QDir::Files, QDirIterator::Subdirectories).hasNext();
    }));
    d.view().cancelScan();
    ASSERT_TRUE(processEventsUntil([&] { return !d.view().busy(); }));
    // The page was written but not handed on: a cancelled scan gives nothing, not even its
    // finished sheets.
    EXPECT_TRUE(d.recorder.pages.isEmpty());

    d.editor<QCheckBox>("read-delay")->setChecked(false);
    ASSERT_TRUE(processEventsUntil([&] { return d.value("read-delay") == false; }));
    scan->click();
    // The number of pages is left open, since the feeder can give several; that some arrive is
    // what counts here.
    ASSERT_TRUE(processEventsUntil([&] { return !d.recorder.pages.isEmpty() && !d.view().busy(); }));
    // A scan that failed would show in the status line or as an alert, so both have to be empty.
    EXPECT_TRUE(d.view().findChild<QLabel *>(QStringLiteral("scannerStatus"))->text().isEmpty());
    EXPECT_TRUE(d.alerts.isEmpty());
}

// A scripted device for what SANE's test device cannot do.
class LegacyScannerDialogTest : public ::testing::Test
{
protected:
    std::shared_ptr<test::FakeScanDeviceSource> source = std::make_shared<test::FakeScanDeviceSource>();
    // Uses `source`, which is declared above and so initialised first. The two devices are
    // attached before the dialog is built, so its first listing can already find them.
    std::unique_ptr<LegacyDialog> dialog = [this] {
        source->attached = {test::fakeDevice(QStringLiteral("a")), test::fakeDevice(QStringLiteral("b"))};
        return std::make_unique<LegacyDialog>(source);
    }();
};

TEST_F(LegacyScannerDialogTest, ShowingAgainKeepsOneEntryPerDevice)
{
    LegacyDialog &d = *dialog;
    ASSERT_TRUE(d.show(2));
    // It opens centred on the screen, whole.
    const QRect screen = d.window->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(d.window->frameGeometry()));
    EXPECT_LE((d.window->frameGeometry().center() - screen.center()).manhattanLength(), 10); // give or take its frame
    d.window->close();
    // The second showing lists the same devices again; entries added to the old ones instead of
    // replacing them would make four.
    ASSERT_TRUE(d.show(2));
    EXPECT_EQ(d.view().entryNames(), (QStringList{QStringLiteral("Fake a"), QStringLiteral("Fake b")}));
    EXPECT_TRUE(d.view().defaultView()->isVisible());
}

TEST_F(LegacyScannerDialogTest, ClosingDuringAScanAsksAndOkCancelsIt)
{
    LegacyDialog &d = *dialog;
    ASSERT_TRUE(d.show(2));
    d.view().selectRow(0);
    ASSERT_TRUE(processEventsUntil([&] { return d.view().session() && d.view().session()->isOpen(); }));
    // The backend behind the session just opened; the test steers the scan through it and counts
    // the cancels on it.
    std::shared_ptr<FakeScanBackend> backend = source->latest(QStringLiteral("a"));
    backend->holdsJobs = true; // the scan never ends by itself
    d.view().findChild<QPushButton *>(QStringLiteral("scan"))->click();
    ASSERT_TRUE(d.view().busy());

    d.confirmClosing = false;
    // QWidget::close() returns false when the window refuses. The scan must go on untouched, hence
    // no cancel yet.
    EXPECT_FALSE(d.window->close());
    EXPECT_TRUE(d.window->isVisible());
    EXPECT_EQ(backend->cancels, 0);

    d.confirmClosing = true;
    EXPECT_TRUE(d.window->close());
    EXPECT_FALSE(d.window->isVisible());
    EXPECT_EQ(backend->cancels, 1);
    // One question for each attempt: the refused one and the confirmed one.
    EXPECT_EQ(d.closeQuestions, 2);
    EXPECT_EQ(d.view().session(), nullptr);
}

TEST_F(LegacyScannerDialogTest, AFailingConnectionIsResetTwiceThenGivenUp)
{
    LegacyDialog &d = *dialog;
    // Applied to each backend the source makes, so every new connection fails on opening, not only
    // the first.
    source->prepareBackend = [](FakeScanBackend &backend, const ScanDeviceInfo &) {
        backend.openResults = {test::openError(SANE_STATUS_IO_ERROR)};
    };
    ASSERT_TRUE(d.show(2));
    d.view().selectRow(0);
    // Each connection makes a new backend, so the number kept for "a" is the number of attempts.
    const auto connections = [&] { return source->backends.count(QStringLiteral("a")); };
    for (int reset = 1; reset <= 2; ++reset) {
        SCOPED_TRACE(reset);
        ASSERT_TRUE(processEventsUntil([&] { return d.view().recovery().sessionOpenRetryCount() == reset; }));
        // The pause before detaching grows with each reset: 1000 × 0 = 0 ms the first time, 1000 ×
        // 1 = 1000 ms the second. The manual scheduler moves only by advance(), so no real time
        // passes.
        d.scheduler->advance(1000 * (reset - 1));
        EXPECT_EQ(d.view().session(), nullptr); // detached
        d.scheduler->advance(LegacyScannerRecovery::kReattachDelayMs);
        // The first attempt plus one for each reset: 2 after the first pass, 3 after the second.
        EXPECT_EQ(connections(), reset + 1);
        EXPECT_TRUE(d.view().scannerView()->isVisible());
    }
    ASSERT_TRUE(processEventsUntil([&] { return d.view().recovery().state() == LegacyScannerRecovery::State::givenUp; }));
    // Giving up schedules its last step too; advancing by 0 runs what is due now, and only then
    // are the alert and the default panel there.
    d.scheduler->advance(0);
    EXPECT_EQ(d.alerts, QList<Alert>{Alert::connectionFailed});
    EXPECT_TRUE(d.view().defaultView()->isVisible());
    EXPECT_FALSE(d.view().scannerView()->isVisible());
    EXPECT_EQ(d.view().session(), nullptr);

    // Selecting it again starts afresh, and a device that opens stays.
    source->prepareBackend = nullptr;
    // By way of the other row, so that row 0 is a fresh selection and not the one already current.
    d.view().selectRow(1);
    d.view().selectRow(0);
    ASSERT_TRUE(processEventsUntil([&] { return d.view().session() && d.view().session()->isOpen(); }));
    EXPECT_EQ(d.view().recovery().sessionOpenRetryCount(), 0);
}

TEST_F(LegacyScannerDialogTest, PagesThatAreNoImagesAreDropped)
{
    LegacyDialog &d = *dialog;
    // Called directly with no device selected: the check on the bytes belongs to the view itself.
    // Empty data and undecodable data are tried separately.
    d.view().handleScanData({});
    d.view().handleScanData(QByteArrayLiteral("not an image"));
    EXPECT_TRUE(d.recorder.pages.isEmpty());
    QImage page(30, 20, QImage::Format_Grayscale8);
    page.fill(128);
    // QImage keeps the resolution in dots per metre: 200 / 0.0254 is 7874 rounded, which comes
    // back as 200 dpi at the end.
    page.setDotsPerMeterX(qRound(200 / 0.0254));
    page.setDotsPerMeterY(qRound(200 / 0.0254));
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && page.save(&buffer, "PNG"));
    d.view().handleScanData(png);
    // Exactly one page after three calls: the two bad ones left nothing behind, and the good one
    // still gets through after them.
    ASSERT_EQ(d.recorder.pages.size(), 1);
    EXPECT_EQ(smartDPI(QImage::fromData(d.recorder.pages.first())), 200);
}

// File mode: each page goes through a file in the chosen folder, which is
// read, deleted and imported.
TEST_F(LegacyScannerDialogTest, FileModeImportsEachPageThroughTheChosenFolder)
{
    LegacyDialog &d = *dialog;
    QTemporaryDir scans;
    // Set before show(), because the window takes the mode over when it is shown, as the end of
    // this test relies on.
    d.defaults.setValue(QStringLiteral("ScannerShowFileType"), true);
    d.defaults.setValue(QString::fromLatin1(mxScannerViewController::kDownloadsFolderKey), scans.path());
    // A file of the user's of the name the first page would have had once.
    test::writeFile(QDir(scans.path()).filePath(QStringLiteral("scan-1.png")), "the user's");
    source->prepareBackend = [](FakeScanBackend &backend, const ScanDeviceInfo &) {
        // Two pages, so that two files in a row have to find free names in the same folder.
        backend.scanSteps = {{FakeScanBackend::Step::Kind::page}, {FakeScanBackend::Step::Kind::page}};
    };
    ASSERT_TRUE(d.show(2));
    d.view().selectRow(0);
    ASSERT_TRUE(processEventsUntil([&] { return d.view().session() && d.view().session()->isOpen(); }));
    EXPECT_TRUE(d.view().fileMode());
    EXPECT_TRUE(d.view().findChild<QWidget *>(QStringLiteral("downloadsFolderRow"))->isVisible());

    test::LogRecorder log;
    d.view().findChild<QPushButton *>(QStringLiteral("scan"))->click();
    ASSERT_TRUE(processEventsUntil([&] { return d.recorder.pages.size() == 2 && !d.view().busy(); }));
    for (const QByteArray &page : d.recorder.pages)
        EXPECT_FALSE(QImage::fromData(page).isNull());
    // Only the user's file is left: the pages took other names and their own files were deleted
    // after reading.
    EXPECT_EQ(QDir(scans.path()).entryList(QDir::Files), QStringList{QStringLiteral("scan-1.png")});
    // One log entry for each page, naming the chosen folder. It shows that the pages did pass
    // through files there, which the folder's final state can no longer tell.
    EXPECT_EQ(log.messages().filter(QStringLiteral("didScanToURL ") + scans.path()).size(), 2);

    // A folder that went away: nothing is scanned, the panel says why.
    d.defaults.setValue(QString::fromLatin1(mxScannerViewController::kDownloadsFolderKey), scans.filePath(QStringLiteral("gone")));
    d.view().findChild<QPushButton *>(QStringLiteral("scan"))->click();
    // Checked without waiting, since the refusal happens within the click. The folder "gone" was
    // never created.
    EXPECT_FALSE(d.view().busy());
    EXPECT_TRUE(d.view().findChild<QLabel *>(QStringLiteral("scannerStatus"))->text().contains(QStringLiteral("gone")));

    // Showing the window in the other mode hides the folder.
    d.window->close();
    // Changed while the window is closed, so the next showing is what picks the new mode up.
    d.defaults.setValue(QStringLiteral("ScannerShowFileType"), false);
    ASSERT_TRUE(d.show(2));
    EXPECT_FALSE(d.view().fileMode());
}

TEST_F(LegacyScannerDialogTest, AScannedPageIsItsBytesElseItsFileWhichGoes)
{
    LegacyDialog &d = *dialog;
    QTemporaryDir scans;
    QImage page(30, 20, QImage::Format_Grayscale8);
    page.fill(90);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && page.save(&buffer, "PNG"));
    const QString pageFile = scans.filePath(QStringLiteral("page.png"));
    const QString emptyFile = scans.filePath(QStringLiteral("empty.png"));
    // `data` is what the device handed over in memory, `file` where it says it wrote the page. A
    // row with bytes has no file, so each source of a page is tried alone, and then neither.
    const struct
    {
        const char *name;
        std::optional<QString> file;
        QByteArray fileBytes;
        QByteArray data;
        int imported;
        bool warned;
    } cases[] = {
        {"bytes", std::nullopt, {}, png, 1, false},
        {"a file", pageFile, png, {}, 1, false},
        {"an empty file", emptyFile, QByteArray(""), {}, 0, true},
        {"nothing", std::nullopt, {}, {}, 0, true},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        if (row.file)
            test::writeFile(*row.file, row.fileBytes);
        d.recorder.pages.clear();
        // A new recorder for each row, so a warning from one case is not counted in the next.
        test::LogRecorder log;
        // Called as the device view would call it, without a session or a scan.
        d.view().scannerDeviceViewDidScanToURL(row.file, row.data);
        EXPECT_EQ(d.recorder.pages.size(), row.imported);
        EXPECT_EQ(log.messages(MxLogLevel_warning).contains(QStringLiteral("Did not receive any data from scanner")), row.warned);
        if (row.file) {
            // The file goes even when it was empty and nothing was imported, so a failed page
            // leaves no remains in the folder.
            EXPECT_FALSE(QFileInfo::exists(*row.file));
        }
    }
}

// A camera beside the scanners: its photos, the chosen ones read into
// memory and handed on; unplugged while it shows, the dialog goes back to
// its default panel and says so.
TEST_F(LegacyScannerDialogTest, ACameraShowsItsPhotosImportsTheChosenOnesAndGoesWhenUnplugged)
{
    auto cameras = std::make_shared<test::FakeCameraSource>();
    cameras->attached = {test::fakeCamera(QStringLiteral("usb:001,005"))};
    cameras->prepareBackend = [](test::FakeCameraBackend &camera) {
        camera.files = {{QStringLiteral("IMG_0001.JPG"), test::fakePhoto(Qt::red)},
                        {QStringLiteral("IMG_0002.JPG"), test::fakePhoto(Qt::green)},
                        {QStringLiteral("IMG_0003.JPG"), test::fakePhoto(Qt::blue)}};
    };
    // Replaces the dialog the fixture built, which has no camera source.
    dialog = std::make_unique<LegacyDialog>(source, cameras);
    LegacyDialog &d = *dialog;
    // Two scanners and one camera. Cameras are listed after the scanners, so row 2 below is the
    // camera.
    ASSERT_TRUE(d.show(3));
    EXPECT_EQ(d.view().entryNames(), (QStringList{QStringLiteral("Fake a"), QStringLiteral("Fake b"), QStringLiteral("Fake Camera")}));

    d.view().selectRow(2);
    EXPECT_TRUE(d.view().cameraView()->isVisible());
    EXPECT_FALSE(d.view().scannerView()->isVisible());
    // Selecting a camera must not open a scanner session; it has a session of its own,
    // cameraSession().
    EXPECT_EQ(d.view().session(), nullptr);
    auto *photos = d.view().findChild<QListWidget *>(QStringLiteral("photoList"));
    ASSERT_TRUE(processEventsUntil([&] { return photos->count() == 3; }));
    // One button, for the chosen photos; none that imports them all.
    EXPECT_EQ(d.view().cameraView()->findChildren<QPushButton *>().size(), 1);
    auto *import = d.view().findChild<QPushButton *>(QStringLiteral("importPhotos"));
    EXPECT_FALSE(import->isEnabled());
    photos->item(0)->setSelected(true);
    // The first and the third, not neighbours, so taking a range or simply the first two would
    // pick another set.
    photos->item(2)->setSelected(true);
    ASSERT_TRUE(import->isEnabled());
    import->click();
    ASSERT_TRUE(processEventsUntil([&] { return d.recorder.pages.size() == 2; }));
    for (const QByteArray &page : d.recorder.pages)
        EXPECT_EQ(QImage::fromData(page).size(), QSize(64, 48));
    // Two downloads for two chosen photos: the third was not fetched, and listing the photos does
    // not count as a download.
    EXPECT_EQ(cameras->latest(QStringLiteral("usb:001,005"))->downloads, 2);
    QCoreApplication::processEvents(); // the thumbnails
    EXPECT_TRUE(test::writeTestImage(*d.window, QStringLiteral("legacy-scanner-camera")));

    // Unplugging is played by emptying the source and asking the manager to look again; the view
    // then has to drop the session by itself.
    cameras->attached.clear();
    d.manager.refresh();
    ASSERT_TRUE(processEventsUntil([&] { return d.view().cameraSession() == nullptr; }));
    EXPECT_TRUE(d.view().defaultView()->isVisible());
    EXPECT_FALSE(d.view().cameraView()->isVisible());
    // Exactly one alert, so neither the import nor the unplugging raised another.
    EXPECT_EQ(d.alerts, QList<Alert>{Alert::cameraDisconnected});
    EXPECT_EQ(d.view().entryNames(), (QStringList{QStringLiteral("Fake a"), QStringLiteral("Fake b")}));
    // The connection closes on the camera's thread, after the panel went.
    EXPECT_TRUE(processEventsUntil([&] { return cameras->latest(QStringLiteral("usb:001,005"))->closed; }));
}

} // namespace
} // namespace kelvara
