/*
 * Checks the loading overlay from its parts up to the window it covers. The percent text and the
 * view are driven directly, the view through a status object whose changes it has to follow by
 * itself. The last test uses a library with a window from the fixture and posts startup
 * notifications, which must remove the overlay and install the main view a single time.
 */
#include "gui/library/MxLoadingIndicator.h"
#include "gui/library/MxOverlayViewController.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/library/MxLoadingStatus.h"
#include "gui/ui/ProgressSpinner.h"
#include "LibraryWindowFixture.h"
#include "support/LogRecorder.h"
#include "support/TestImages.h"
#include "support/Waiting.h"

#include <QLabel>
#include <QProgressBar>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(LoadingOverlay, PercentInTheLocalesForm)
{
    const struct {
        const char *locale;
        double fraction;
        QString expected;
    } cases[] = {
        {"en_US", 0.5, QStringLiteral("50%")},
        {"de_DE", 0.5, QStringLiteral("50\u00a0%")},
        {"en_US", 1.0, QStringLiteral("100%")},
        {"en_US", 0.004, QStringLiteral("0%")},
    };
    // The fraction is scaled to whole percent in the locale's form: 0.5 gives 50% in en_US, and
    // the same digits with a no-break space before the sign in de_DE. 0.004 is 0.4 percent and
    // shows as 0%.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(percentText(c.fraction, QLocale(QString::fromLatin1(c.locale))), c.expected);
    }
}

TEST(LoadingOverlay, ShowsASpinnerUntilThereIsProgressThenABarAndPercent)
{
    MxLoadingStatus status;
    status.reset(QStringLiteral("Loading the library"));
    MxOverlayView view(status, QUrl(QStringLiteral("https://example.org/help")));
    view.resize(640, 480);
    view.show();
    MxLoadingIndicator *indicator = view.indicator();
    EXPECT_TRUE(indicator->spinner()->isVisible());
    EXPECT_FALSE(indicator->bar()->isVisible());
    EXPECT_EQ(view.messageLabel()->text(), status.message()); // the initial message
    test::processPostedEvents(); // lays out what changed
    test::writeTestImage(view, QStringLiteral("loading-overlay-spinner"));

    // From here the test changes the status alone. The view gets no call, so a label or bar that
    // shows the new values proves that it follows the status.
    status.setMessage(QStringLiteral("Applying changes of other devices"));
    status.setProgress(0.5);
    EXPECT_FALSE(indicator->spinner()->isVisible());
    EXPECT_TRUE(indicator->bar()->isVisible());
    EXPECT_EQ(indicator->bar()->width(), 280);
    // Compared with half of the bar's own maximum, so the test does not depend on the range the
    // bar counts in.
    EXPECT_EQ(indicator->bar()->value(), indicator->bar()->maximum() / 2);
    EXPECT_EQ(indicator->percentLabel()->text(), percentText(0.5));
    EXPECT_EQ(view.messageLabel()->text(), QStringLiteral("Applying changes of other devices"));
    test::processPostedEvents(); // lays out what changed
    test::writeTestImage(view, QStringLiteral("loading-overlay-progress"));
}

TEST(LoadingOverlay, LinksToTheHelpPageOrItsDraftInABetaBuild)
{
    for (const bool beta : {false, true}) {
        SCOPED_TRACE(beta ? "beta" : "release");
        if (beta)
            UserDefaults::standard().setValue(QStringLiteral("Beta"), true);
        // Built after the setting is written, because the address is expected in the view as soon
        // as the controller has made it.
        MxOverlayViewController controller;
        const auto *view = static_cast<MxOverlayView *>(controller.view());
        EXPECT_TRUE(view->faqLoadUrl().toString().endsWith(beta ? QStringLiteral("/help-draft?ref=app#faqload")
                                                                : QStringLiteral("/help?ref=app#faqload")));
        EXPECT_TRUE(view->linkLabel()->text().contains(view->faqLoadUrl().toString(QUrl::FullyEncoded)));
    }
    // The setting is shared by the whole process and would turn later tests into beta runs. The
    // loop uses EXPECT checks, so a failed one still reaches this line.
    UserDefaults::standard().remove(QStringLiteral("Beta"));
}

TEST(LoadingOverlay, CoversTheWindowUntilTheLibrarysStartupEndsOnce)
{
    const auto [library, windows] = test::makeLibraryWithWindow({});
    test::TestWindowController *windowController = test::windowControllerOf(*library);
    ASSERT_NE(windowController, nullptr);
    QWidget *window = windowController->window();
    window->show();
    MxView *overlay = windowController->loadingOverlay();
    EXPECT_EQ(overlay->parentWidget(), window);
    EXPECT_EQ(overlay->geometry(), window->rect());
    EXPECT_NE(qobject_cast<MxOverlayViewController *>(overlay->viewController()), nullptr);
    window->resize(800, 600);
    EXPECT_EQ(overlay->geometry(), window->rect());
    MxViewControllerBase *shown = overlay->viewController();
    overlay->setViewController(shown); // the one it shows: nothing changes
    EXPECT_EQ(overlay->viewController(), shown);
    EXPECT_TRUE(shown->view()->isVisible());

    test::LogRecorder logs;
    const std::shared_ptr<Library> other = Library::create();
    // The events are processed afterwards to give a wrong reaction time to happen. Without that,
    // the check that nothing was loaded would prove little.
    NotificationCenter::defaultCenter().post(QString(mx_didFinishStartupSync), other.get()); // not ours
    test::processPostedEvents();
    EXPECT_FALSE(windowController->isLoaded());

    // Posted without a sender, so it belongs to no particular library and has to count for this
    // one too.
    NotificationCenter::defaultCenter().post(QString(mx_didFinishStartupSync)); // the sync engine's
    ASSERT_TRUE(test::processEventsUntil([&] { return windowController->isLoaded(); }));
    EXPECT_EQ(overlay->parentWidget(), nullptr);
    EXPECT_EQ(windowController->mainViewInstalls, 1);
    EXPECT_EQ(logs.messages(MxLogLevel_info).filter(QStringLiteral("#startup")),
              (QStringList{QStringLiteral("#startup #win Finished loading"), QStringLiteral("#startup Remove overlay")}));
    // Finishing again is allowed and is logged, but the install count has to stay at 1.
    windowController->finishLoading();
    EXPECT_EQ(windowController->mainViewInstalls, 1);
    EXPECT_TRUE(logs.contains(QStringLiteral("#win finish loading (already loaded: true)")));
}

} // namespace
} // namespace kelvara
