/*
 * Exercises the overlay that covers a library's window while a sync client still holds back part
 * of its folder. WaitingLibrary builds such a library on a fake drive and a manual clock. Each
 * library test then calls showICloudDownloadDialog, runs the event loop until the outcome arrives,
 * and checks it through the controller, the logs and the recorded notifications or states. The
 * outcomes covered are a load that goes on after the time limit, a close by the cancel button, and
 * a close with an error where there is no window. The last test drives the view alone from a
 * progress object.
 */
#include "gui/library/LibraryOverlays.h"
#include "gui/library/MxICloudDownloadViewController.h"

#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/library/ErrorPresentation.h"
#include "LibraryWindowFixture.h"
#include "support/LogRecorder.h"
#include "support/ManualClock.h"
#include "support/PackageFolder.h"
#include "support/TestImages.h"
#include "support/Waiting.h"
#include "support/storage/FakeUbiquityService.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using storagetest::FakeUbiquityService;

// Who heard that a library's first sync is done.
struct StartupSyncLog
{
    StartupSyncLog()
    {
        // The callback captures this, so the object has to stay where it was constructed until its
        // destructor removes the observer.
        token = NotificationCenter::defaultCenter().addObserver(
            QString(mx_didFinishStartupSync), nullptr, NotificationCenter::Delivery::Posting,
            [this](const Notification &notification) { senders.push_back(notification.sender); });
    }
    ~StartupSyncLog() { NotificationCenter::defaultCenter().removeObserver(token); }

    // Kept only to compare addresses with the library under test; the pointers are not
    // dereferenced.
    std::vector<const void *> senders;
    NotificationToken token;
};

// A library in a folder kept by a sync client that has not delivered
// everything yet, with its window.
struct WaitingLibrary
{
    // With classic set to false the library gets no window controller, which the error test relies
    // on.
    explicit WaitingLibrary(bool classic = true)
    {
        // Each file exists on disk with one byte, but the drive reports it as not downloaded. The
        // pending state therefore comes from the fake service, and all ten are marked before the
        // library is attached.
        for (int i = 0; i < 10; ++i) {
            const QString relative = QStringLiteral("transactions/a/%1.dat").arg(i);
            package.put(relative, QByteArrayLiteral("x"));
            files.append(package.filePath(relative));
            drive->setStatus(files.last(), UbiquityItemStatus::notDownloaded);
        }
        // Every reading moves the clock on by 60,000 ms, so the download's time limit passes after
        // a few readings instead of minutes of real waiting.
        clock.setStepPerReading(60'000);
        LibraryOverlaySettings settings;
        settings.download.pollInterval = std::chrono::milliseconds(1);
        settings.download.clockMs = clock.milliseconds();
        settings.download.service = drive;
        LibraryServices services;
        // The settings must be complete by now, and the services must be filled in before the
        // library is made from them.
        installLibraryOverlays(services, settings);
        test::LibraryWithWindow made = test::makeLibraryWithWindow(services, classic);
        library = std::move(made.library);
        windows = std::move(made.windows);
        library->attachPackage(package.url(), nullptr, nullptr);
        if (classic)
            test::windowControllerOf(*library)->window()->show();
    }

    // Call this only on a classic library after showICloudDownloadDialog, because the window
    // controller and its overlay are used unchecked. The cast gives null if the overlay shows some
    // other controller, so tests assert on the result first.
    MxICloudDownloadViewController *controller() const
    {
        return qobject_cast<MxICloudDownloadViewController *>(
            test::windowControllerOf(*library)->loadingOverlay()->viewController());
    }

    // Members are destroyed in reverse order, so the windows and the library go before the clock,
    // drive and folder they were set up with.
    test::PackageFolder package;
    std::shared_ptr<FakeUbiquityService> drive = std::make_shared<FakeUbiquityService>();
    test::ManualClock clock;
    QStringList files;
    std::shared_ptr<Library> library;
    std::shared_ptr<LibraryWindows> windows;
};

TEST(DownloadOverlay, ShowsArrivalsAndLetsTheLoadGoOnAfterTheTimeLimit)
{
    WaitingLibrary waiting;
    // Four of the ten files arrive and the other six never do, which gives the 4 of 10 in the
    // label and the 6 in the timeout message.
    for (int i = 0; i < 4; ++i)
        waiting.drive->deliverAtRead(waiting.files.at(i), 2); // in the first pass
    StartupSyncLog startup;
    test::LogRecorder logs;
    static_cast<MxSyncEnvironment &>(*waiting.library).showICloudDownloadDialog(); // as the first sync round calls it
    MxICloudDownloadViewController *controller = waiting.controller();
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->isDownloading());
    // The fixture puts files only under transactions, so this exclusion leaves the total at ten.
    EXPECT_EQ(controller->excludedDirectories(), QStringList{QStringLiteral("assets")});
    test::TestWindowController *windowController = test::windowControllerOf(*waiting.library);
    ASSERT_TRUE(test::processEventsUntil([&] { return windowController->isLoaded(); }));
    test::processPostedEvents();

    EXPECT_EQ(controller->progress().totalFiles(), 10);
    EXPECT_EQ(controller->progress().downloadedFiles(), 4);
    const auto *view = static_cast<MxICloudDownloadView *>(controller->view());
    EXPECT_EQ(view->progressLabel()->text(), lcc(QStringLiteral("icloud.download.progress"), {4, 10}));
    EXPECT_EQ(windowController->loadingOverlay()->parentWidget(), nullptr); // removed
    // Comparing the whole vector checks both that the notification came exactly once and that this
    // library sent it.
    EXPECT_EQ(startup.senders, std::vector<const void *>{waiting.library.get()});
    EXPECT_TRUE(logs.contains(QStringLiteral("#icloud Timeout: 6 files still pending")));
    EXPECT_TRUE(logs.contains(QStringLiteral("#lib Sync folder download complete, finishing library load")));
    // Running out of time ends the wait for files, not the startup itself, so the library is not
    // yet past initializing here.
    EXPECT_EQ(waiting.library->libraryState(), LibraryState::initializing);
}

TEST(DownloadOverlay, CancelClosesTheLibraryOnceAndNothingCompletes)
{
    WaitingLibrary waiting;
    test::StateLog states(waiting.library);
    StartupSyncLog startup;
    static_cast<MxSyncEnvironment &>(*waiting.library).showICloudDownloadDialog();
    // A QPointer turns null when its object is destroyed, which lets the test check below that the
    // controller is gone; a raw pointer would dangle.
    const QPointer<MxICloudDownloadViewController> controller = waiting.controller();
    ASSERT_NE(controller, nullptr);
    static_cast<MxICloudDownloadView *>(controller->view())->cancelButton()->click(); // at once, scanning or not
    // Read before any events run, since the close that follows destroys the controller.
    EXPECT_TRUE(controller->progress().isCancelled());
    ASSERT_TRUE(test::processEventsUntil([&] { return states.count(LibraryState::closed) == 1; }));
    EXPECT_TRUE(controller.isNull()); // gone with the library's window, its download cancelled
    test::processPostedEvents();
    // Counted again after the remaining events, so that a second close arriving late would show
    // up.
    EXPECT_EQ(states.count(LibraryState::closed), 1);
    EXPECT_TRUE(startup.senders.empty());
}

TEST(DownloadOverlay, WithoutAnOverlayTheLibraryClosesWithAnError)
{
    WaitingLibrary web(false);
    test::LogRecorder logs;
    static_cast<MxSyncEnvironment &>(*web.library).showICloudDownloadDialog();
    // The exact list means that this is the only error logged during the call, and it is there
    // before any events are processed.
    EXPECT_EQ(logs.messages(MxLogLevel_error),
              QStringList{QStringLiteral("#lib ") + web.library->logLabel()
                          + QStringLiteral(" no window controller for sync folder download")});
    ASSERT_TRUE(test::processEventsUntil([&] { return web.library->libraryState() == LibraryState::closed; }));
    EXPECT_EQ(logs.count(MxLogLevel_warning, QStringLiteral("#library Error: ")), 1);
    // No alert presenter here: the queued alert is dropped, not left for the next test.
    ASSERT_TRUE(test::processEventsUntil([] { return ErrorAlertQueue::shared().pendingCount() == 0; }));
}

TEST(DownloadOverlay, ScanningAndProgressAsTheUserSeesThem)
{
    MxICloudDownloadProgress progress;
    int cancels = 0;
    // The view works on the progress object declared above, which therefore has to outlive it.
    MxICloudDownloadView view(progress, [&cancels] { ++cancels; });
    view.resize(640, 480);
    view.show();
    EXPECT_TRUE(view.showsScanning());
    test::processPostedEvents(); // lays out what changed
    test::writeTestImage(view, QStringLiteral("download-overlay-scanning"));
    progress.setTotalFiles(10);
    progress.setDownloadedFiles(4);
    // Setting a total is enough to leave the scanning display, without a turn of the event loop.
    EXPECT_FALSE(view.showsScanning());
    // The bar counts files, not percent: 4 out of a maximum of 10.
    EXPECT_EQ(view.bar()->value(), 4);
    EXPECT_EQ(view.bar()->maximum(), 10);
    EXPECT_EQ(view.bar()->width(), 280);
    test::processPostedEvents(); // lays out what changed
    test::writeTestImage(view, QStringLiteral("download-overlay-progress"));
    view.cancelButton()->click();
    EXPECT_EQ(cancels, 1);
}

} // namespace
} // namespace kelvara
