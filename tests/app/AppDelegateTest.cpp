#include "app/AppDelegate.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/files/PrivateTemporaryFolder.h"
#include "core/foundation/threading/Notifications.h"
#include "core/foundation/threading/MxAsyncOperation.h"
#include "core/foundation/threading/OperationQueue.h"
#include "core/foundation/types/ValueTransformerRegistry.h"
#include "app/inbound/InboundRequests.h"
#include "core/library/CurrentLibrarySlot.h"
#include "core/library/PendingScriptImports.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/pdf/ScannedPagesPdf.h"
#include "core/storage/AssetLoading.h"
#include "core/storage/DocumentAssetFiles.h"
#include "core/library/Library.h"
#include "core/library/LibraryController.h"
#include "core/library/RecentLibraries.h"
#include "core/library/UserLogStore.h"
#include "core/mcp/MxMcpServer.h"
#include "core/settings/MxDefaults.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/model/Context.h"
#include "core/model/SettingsSchema.h"
#include "core/support/DesktopNotifications.h"
#include "core/support/VavManager.h"
#include "core/pdf/web2pdf/mxWebToPDF.h"
#include "core/support/CrashReportTesting.h"
#include "core/foundation/text/Localization.h"
#include "gui/library/LibraryDialogsView.h"
#include "gui/ui/WebViews.h"

#include "AppTesting.h"
#include "support/library/LibraryWithModules.h"
#include "support/FreePort.h"
#include "support/LogRecorder.h"
#include "support/McpProbe.h"
#include "support/Waiting.h"
#include "support/library/RecordingDialogs.h"
#include "support/library/RecordingImportModule.h"
#include "support/library/RecordingWindowController.h"
#include "support/dbus/FakeNotificationServer.h"
#include "support/gui/AlertEnder.h"
#include "support/storage/Package.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>
#include <QMimeData>
#include <QScopeGuard>
#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <stdexcept>

namespace kelvara {
namespace {

// The defaults entry for the library to open at launch; its value is the URL as text.
const QString kLastOpenKey = QStringLiteral("MVPrefLastOpenDocumentURL");

// The library window of a window controller made by Harness::makeWindows().
QWidget &widgetOf(const test::RecordingWindowController &window)
{
    // The cast is unchecked. It holds for the QWidget that makeWindows() stores, and the window
    // must already have been made.
    return *static_cast<QWidget *>(window.window.get());
}

// An application delegate with the real document controller and libraries,
// a crash reporter of its own, fake dialogs and installers, and hooks that
// note what reaches them.
struct Harness
{
    Harness()
    {
        // Both entries decide which library a launch opens. They live in the shared defaults, so a
        // value left by an earlier test would open that test's package here.
        UserDefaults::standard().remove(kLastOpenKey);
        UserDefaults::standard().remove(QString::fromLatin1(RecentLibraries::kDefaultsKey));
        VavManager::Setup setup;
        // Reports land in the test's own folder, where outboxReports() can read them back and from
        // where they vanish with the folder.
        setup.clientOptions.outboxFolder = root.filePath(QStringLiteral("Reports/outbox"));
        // A signal handler would apply to the whole test process and outlast this one Harness, so
        // none is installed.
        setup.clientOptions.installSignalHandler = false;
        setup.addLogHandler = [](std::shared_ptr<VarIvoHandler>) {};
        setup.systemLog = [](const QString &) {};
        setup.applicationReportsExceptions = [] { return true; };
        crashReporter = std::make_unique<VavManager>(setup);

        // A plain pointer: the reporter stays owned by the Harness, and its member is declared
        // before the delegate so that it is destroyed after it.
        environment.crashReporter = crashReporter.get();
        environment.libraryServices.dialogs = dialogs;
        environment.libraryServices.makeImportModule = [this](Library &) {
            auto module = std::make_unique<test::RecordingImportModule>();
            // The module is handed to the caller, which owns it from then on. This pointer just
            // looks at it, moves on to the new module when another library opens, and must not be
            // used once its module is gone.
            importModule = module.get();
            return module;
        };
        environment.libraryServices.closeTimings.importStop = std::chrono::milliseconds(100);
        // Reads the member when asked, so a test can set the modifiers any time before the launch
        // looks at them. Like the other hooks it captures this, so a Harness must stay where it
        // was built.
        environment.keyboardModifiers = [this] { return modifiers; };
        environment.folders = TerminationCleanup::Folders{root.filePath(QStringLiteral("support")), &temporaryFolder};
        // Warming up text recognition has no part in these tests and would just cost time, so the
        // hook does nothing.
        environment.warmUpOCR = [](bool, bool) {};
    }
    ~Harness()
    {
        // No delegate means nothing was opened, or the test has already destroyed it itself; there
        // is then no controller to ask.
        if (!delegate)
            return;
        bool closed = false;
        // The libraries close here, while the hooks, the dialogs and the temporary folder still
        // exist. The close reports back through a callback, so events are processed until it has
        // come; the flag is a local that the callback writes to.
        delegate->libraryController().closeAllDocuments([&closed] { closed = true; });
        EXPECT_TRUE(test::processEventsUntil([&closed] { return closed; }));
    }

    AppDelegate &make()
    {
        // Hands the environment over as it stands now, so the tests fill in its hooks before this
        // call. Calling it a second time would replace the delegate without closing its libraries
        // first.
        delegate = std::make_unique<AppDelegate>(environment);
        return *delegate;
    }
    AppDelegate &launch(const QList<QUrl> &items = {})
    {
        // A test that needs the delegate before the launch, for example to queue a block with
        // runWhenLibraryReady(), calls make() itself; that delegate is then kept.
        if (!delegate)
            make();
        delegate->applicationWillFinishLaunching();
        // The items come between the two launch steps, so they are known before the launch
        // finishes. The test that gives a library at launch depends on this: that library opens
        // and the last one does not.
        delegate->openLaunchItems(items);
        delegate->applicationDidFinishLaunching();
        return *delegate;
    }
    // Libraries get a window of their own, a plain widget; the last one made.
    test::RecordingWindowController *&makeWindows()
    {
        environment.libraryServices.makeWindowController = [this](Library &, LibraryWindowKind) {
            auto made = std::make_unique<test::RecordingWindowController>();
            made->window = std::make_unique<QWidget>();
            // The library services get the controller itself; this pointer is a look at the newest
            // one and is not an owner.
            window = made.get();
            return made;
        };
        // Returned by reference, so a test can ask for it before the launch and still see the
        // window made later. It is null until a library has asked for its window.
        return window;
    }
    std::shared_ptr<Library> waitForReadyLibrary()
    {
        std::shared_ptr<Library> library;
        // The current library is fetched anew on each pass, as it can be missing at first or be
        // replaced meanwhile. When the wait fails, the expectation reports it and the last value
        // seen is returned, which may be null or a library that is not ready yet.
        EXPECT_TRUE(test::processEventsUntil([&] {
            library = delegate->libraryController().currentDocument();
            return library && library->isReady();
        }));
        return library;
    }
    // Launches on the library at `url` and keeps an import of it running
    // until `release` is set; the ready library, or none.
    std::shared_ptr<Library> launchWithImportRunning(const QUrl &url, std::promise<void> &release)
    {
        UserDefaults::standard().setValue(kLastOpenKey, url.toString());
        launch();
        const std::shared_ptr<Library> library = waitForReadyLibrary();
        // The operation waits on the future and so keeps the module's queue busy. The future is
        // made a shared one because a lambda holding a plain future cannot be copied. A promise
        // gives its future once, so each test brings a fresh one. If a test returns early,
        // destroying the promise also ends the wait, as it is declared after the Harness and goes
        // first.
        if (library)
            importModule->queue.addOperation(
                std::make_shared<BlockOperation>([done = release.get_future().share()] { done.wait(); }));
        return library;
    }

    // Members are destroyed from the last to the first, so their order matters: the delegate goes
    // first, then the environment and what its hooks point to, and the folder with the files goes
    // last.
    QTemporaryDir root;
    PrivateTemporaryFolder temporaryFolder{root.path()};
    std::unique_ptr<VavManager> crashReporter;
    std::shared_ptr<test::RecordingDialogs> dialogs = std::make_shared<test::RecordingDialogs>();
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    AppDelegateEnvironment environment;
    test::RecordingImportModule *importModule = nullptr; // the last one made
    test::RecordingWindowController *window = nullptr;
    std::unique_ptr<AppDelegate> delegate;
};

// Notes the notifications of one name posted on the default centre.
struct Posted
{
    // The callback captures this, so the object must not be moved or copied while it is
    // registered. What arrives is kept in order of posting.
    explicit Posted(const QString &name)
        : token(NotificationCenter::defaultCenter().addObserver(
              name, nullptr, NotificationCenter::Delivery::Posting,
              [this](const Notification &notification) { userInfos.append(notification.userInfo); }))
    {
    }
    // The centre outlives the test, so without this a later notification would be written into a
    // destroyed object.
    ~Posted() { NotificationCenter::defaultCenter().removeObserver(token); }
    NotificationToken token;
    QList<QVariantMap> userInfos;
};

// The HTML renderer's fallbacks become crash-reporter signals from launch on,
// each distinct message once, and none once the delegate is gone.
TEST(AppDelegateLaunch, RendererFallbacksBecomeCrashReporterSignals)
{
    Harness h;
    // Gives the reporter an address to send to. Without one there would be no running client, and
    // the assertion below makes sure the later count is not checked against an idle reporter.
    h.crashReporter->configure(QStringLiteral("https://key@reports.example/2"),
                               QStringLiteral("https://reports.example/organizations/o/issues/?project=2"), {});
    ASSERT_TRUE(h.crashReporter->client().isRunning());
    // Nothing is installed before the launch, which shows that the handler found afterwards comes
    // from it.
    EXPECT_FALSE(mxWebToPDF::fallbackHandler());
    h.launch();
    const mxWebToPDF::FallbackHandler handler = mxWebToPDF::fallbackHandler();
    ASSERT_TRUE(handler);
    mxWebToPDFFallbackReport report;
    report.source = QStringLiteral("data");
    report.reason = QStringLiteral("contentProcessCrashed");
    report.legacySucceeded = true;
    report.inputBytes = 20000;
    handler(report);
    // The same report a second time: its message is already known, so the outbox still holds one
    // report.
    handler(report);

    const QList<QJsonObject> reports = test::outboxReports(h.root.filePath(QStringLiteral("Reports/outbox")));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].value(QStringLiteral("message")).toString(),
              QStringLiteral("Web2PDF fallback: contentProcessCrashed, legacy ok"));
    // The expected tags are the signal's name plus each field the report itself gives, so a new
    // field in fields() is expected here without changing the test.
    QJsonObject tags{{QStringLiteral("signal"), QStringLiteral("web2pdf-fallback")}};
    const QMap<QString, QString> fields = report.fields();
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        tags.insert(it.key(), it.value());
    EXPECT_EQ(reports[0].value(QStringLiteral("tags")).toObject(), tags);

    // Destroyed by hand to look at what remains. The Harness's destructor then finds no delegate
    // and leaves the closing out, which is fine here as no library was opened.
    h.delegate.reset();
    EXPECT_FALSE(mxWebToPDF::fallbackHandler());
}

TEST(AppDelegateLaunch, WithoutALastLibraryTheFirstLaunchWindowShowsAndNoBlockRuns)
{
    // None of the three gives a library to open. The difference is the log: an entry that is there
    // but unusable is warned about with its text, while a missing one is the normal first launch
    // and stays silent.
    const struct {
        const char *name;
        std::optional<QString> stored;
        bool warned;
    } cases[] = {
        {"nothing stored", std::nullopt, false},
        {"not a URL", QStringLiteral("not a url"), true},
        {"a relative URL", QStringLiteral("Books.kelvara-space"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        if (c.stored)
            UserDefaults::standard().setValue(kLastOpenKey, *c.stored);
        QStringList installed;
        h.environment.installReminders = [&] { installed.append(QStringLiteral("reminders")); };
        // Notes its name before it throws, so the list below shows that it ran and that the mail
        // rule, which comes after it, ran as well.
        h.environment.installPrinterShortcut = [&]() {
            installed.append(QStringLiteral("printer"));
            throw std::runtime_error("no folder");
        };
        h.environment.installMailRule = [&] { installed.append(QStringLiteral("mail")); };
        test::LogRecorder log;
        AppDelegate &delegate = h.launch();
        bool blockRan = false;
        // The block is meant for an opened library. Since none opens, it must not run, neither at
        // once nor after the posted events.
        delegate.openDefaultDocumentAndDisplay(true, [&] { blockRan = true; });
        test::processPostedEvents();

        ASSERT_NE(delegate.fleWindow(), nullptr);
        EXPECT_TRUE(delegate.fleWindow()->isVisible());
        EXPECT_FALSE(blockRan);
        EXPECT_EQ(delegate.libraryController().currentlyOpening(), 0);
        // Compares two truth values, so the row that stores nothing also checks that no empty
        // "Last URL: " warning was written.
        EXPECT_EQ(log.warnings().contains(QStringLiteral("Last URL: ") + c.stored.value_or(QString())), c.warned);
        EXPECT_TRUE(delegate.setupDone());
        EXPECT_TRUE(
            ValueTransformerRegistry::shared().valueTransformerNames().contains(QStringLiteral("MxTagsTransformer")));
        EXPECT_EQ(installed, (QStringList{QStringLiteral("reminders"), QStringLiteral("printer"), QStringLiteral("mail")}));
        EXPECT_TRUE(UserDefaults::standard().boolValue(QStringLiteral("FirstLaunchCheck")));
        // Display was requested and no library window is visible, so both parts of the logged
        // decision are fixed here.
        EXPECT_TRUE(log.contains(QStringLiteral("#open effectiveDisplay=true (requested=true, hasVisible=false)")));
        // Closing the last window does not quit.
        EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
    }
}

TEST(AppDelegateMenu, EachLinkItemOpensItsPageOnTheDesktop)
{
    Harness h;
    // The menu's actions need the delegate alone, so there is no launch and no library.
    AppDelegate &delegate = h.make();
    QMenuBar bar;
    ApplicationMenu::fill(&bar, delegate.menuActions());
    // Items are found by their object name, which is the selector, and not by their title, which
    // depends on the language.
    QHash<QString, QAction *> items;
    for (QAction *menu : bar.actions()) {
        for (QAction *item : menu->menu()->actions())
            items.insert(item->objectName(), item);
    }
    const struct {
        const char *selector;
        const char *url;
    } cases[] = {
        {"doShowHelp:", "https://kelvara.morvane.de/help?ref=app"},
        {"doShowRevisionHelp:", "https://kelvara.morvane.de/help?ref=app"},
        {"doShowIOSApp:", "https://kelvara.morvane.de/ios?ref=menu"},
        {"doShowNewsletter:", "https://morvane.de/newsletter?ref=app"},
        {"doShowVideos:", "https://www.youtube.com/c/kelvara/videos"},
        {"doShowTwitter:", "https://bsky.app/profile/morvane.de"},
        {"doShowMastodon:", "https://mastodon.social/@morvane"},
        {"doShowFacebook:", "https://www.facebook.com/kelvara"},
        {"doWriteAppStoreReview:", "appstream://de.morvane.kelvara?action=write-review"},
        {"doShowBillvane:", "https://billvane.com/?ref=kelvara-space"},
        {"doShowFlatpage:", "https://flatpage.de/?ref=kelvara-space"},
    };
    // Collects the addresses the items open; it has to exist before the first item is triggered.
    test::LinkCatcher catcher;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.selector);
        QAction *item = items.value(QString::fromUtf8(c.selector));
        ASSERT_NE(item, nullptr);
        // Emptied for each row, so the comparison below also fails when an item opens more than
        // one page.
        catcher.opened.clear();
        item->trigger();
        EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl(QString::fromUtf8(c.url))});
    }
}

// Web views that make the web application's window alone: a plain main
// window, noted in `window`.
class WebAppWindowOnly : public WebViews
{
public:
    DashboardWebView *makeDashboard(const std::shared_ptr<Library> &, DashboardWebView::ListSource) override
    {
        return nullptr;
    }
    HistoryWebView *makeHistory(const std::shared_ptr<Library> &) override { return nullptr; }
    // The caller gets the controller and with it the main window. The member remembers the window
    // without owning it, and the cast is right because a QMainWindow was stored one line before.
    std::unique_ptr<LibraryWindowController> makeWebAppWindow(const std::shared_ptr<Library> &) override
    {
        auto made = std::make_unique<test::RecordingWindowController>();
        made->window = std::make_unique<QMainWindow>();
        window = static_cast<QMainWindow *>(made->window.get());
        return made;
    }
    // A QPointer turns null when the library closes and its window is destroyed, so it does not
    // dangle.
    QPointer<QMainWindow> window;
};

// The library window made of the web application has the program's menus
// and their shortcuts: Ctrl+, typed there opens the settings.
TEST(AppDelegateMenu, TheWebApplicationsWindowHasTheProgramsMenusAndShortcuts)
{
    test::Package package;
    Harness h;
    UserDefaults::standard().setValue(kLastOpenKey, package.url().toString());
    // With this setting on, the library's window is the one from makeWebAppWindow(); the assertion
    // on views.window further down depends on it.
    UserDefaults::standard().setValue(QStringLiteral("ReplaceClassic"), true);
    h.make();
    WebAppWindowOnly views;
    // Has to be in place before the launch, because the library asks for its window while it
    // opens.
    WebViews::setSource([&views] { return &views; });
    // The source refers to the local views. The guard is declared after it and therefore runs
    // first, so the program-wide source is cleared before views is gone, also when an assertion
    // ends the test early.
    const auto restore = qScopeGuard([] { WebViews::setSource({}); });
    h.launch();
    ASSERT_TRUE(h.waitForReadyLibrary());
    ASSERT_TRUE(views.window);

    // Collected by object name from the window's own menu bar, which shows that the menus were put
    // into this window and not just into the first-launch window.
    QHash<QString, QKeySequence> shortcuts;
    for (QAction *menu : views.window->menuBar()->actions()) {
        for (QAction *item : menu->menu()->actions())
            shortcuts.insert(item->objectName(), item->shortcut());
    }
    EXPECT_EQ(shortcuts.value(QStringLiteral("doQuit:")), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(shortcuts.value(QStringLiteral("doShowAppSettings:")), QKeySequence(Qt::CTRL | Qt::Key_Comma));

    // A text field has the focus on purpose: it takes key presses itself, and the shortcut must
    // still get through to the menu. The window owns the field.
    auto *field = new QLineEdit(views.window);
    views.window->setCentralWidget(field);
    views.window->show();
    views.window->activateWindow();
    // A widget gets the keyboard focus when its window is the active one. Setting it directly does
    // not depend on a window manager reacting to activateWindow().
    QApplication::setActiveWindow(views.window);
    field->setFocus();
    ASSERT_TRUE(test::processEventsUntil([&] { return field->hasFocus(); }));
    QTest::keyClick(field, Qt::Key_Comma, Qt::ControlModifier);
    // The settings window is looked up by its localized title among the visible top-level windows,
    // so the check holds in any language the tests run in.
    const auto settingsShown = [] {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::any_of(windows.cbegin(), windows.cend(), [](const QWidget *window) {
            return window->isVisible() && window->windowTitle() == localize(QStringLiteral("Settings"));
        });
    };
    EXPECT_TRUE(test::processEventsUntil(settingsShown));
}

// The settings window has no menus of its own; the Quit keys typed there
// quit as anywhere else.
TEST(AppDelegateMenu, TheQuitKeysQuitFromTheSettingsWindow)
{
    test::Package package;
    Harness h;
    UserDefaults::standard().setValue(kLastOpenKey, package.url().toString());
    h.launch();
    const std::shared_ptr<Library> library = h.waitForReadyLibrary();
    ASSERT_TRUE(library);
    // Recording starts once the library is ready, so the termination line awaited below can come
    // from the key press alone.
    test::LogRecorder log;

    h.delegate->doShowAppSettings();
    QWidget *settings = nullptr;
    // Looks for the window the user would see, rather than asking the delegate for it; without a
    // match the pointer stays null and the assertion ends the test.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowTitle() == localize(QStringLiteral("Settings")))
            settings = window;
    }
    ASSERT_NE(settings, nullptr);
    settings->activateWindow();
    QApplication::setActiveWindow(settings);
    // The key press is sent to the settings window, but a shortcut is matched against the active
    // window, so the activation has to have happened first.
    ASSERT_TRUE(test::processEventsUntil([&] { return QApplication::activeWindow() == settings; }));
    QTest::keyClick(settings, Qt::Key_Q, Qt::ControlModifier);
    // The start of the quit is enough here; closing the library has tests of its own, and the
    // Harness waits for the rest.
    EXPECT_TRUE(test::processEventsUntil([&] {
        return log.contains(QStringLiteral("handleApplicationShouldTerminate: Starting termination process"));
    }));
}

// An install helper that throws does not stop the launch nor the helpers
// after it, and what it threw is in the log.
TEST(AppDelegateLaunch, AThrowingInstallHelperIsLoggedAndTheNextOneRuns)
{
    // The second row throws an int, which has no message to quote, so the log must fall back to a
    // fixed text; catching std::exception alone would let it escape the launch.
    const struct {
        const char *name;
        std::function<void()> throwing;
        QString warning;
    } cases[] = {
        {"a standard exception", [] { throw std::runtime_error("no folder"); },
         QStringLiteral("#install printer shortcut failed: no folder")},
        {"anything else", [] { throw 42; }, QStringLiteral("#install printer shortcut failed: an unknown exception")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        QStringList installed;
        h.environment.installReminders = [&] { installed.append(QStringLiteral("reminders")); };
        // The throwing helper stands between the other two, so the list shows both that the launch
        // came this far and that it went on.
        h.environment.installPrinterShortcut = c.throwing;
        h.environment.installMailRule = [&] { installed.append(QStringLiteral("mail")); };
        test::LogRecorder log;
        h.launch();
        EXPECT_EQ(installed, (QStringList{QStringLiteral("reminders"), QStringLiteral("mail")}));
        // One warning in all: the two helpers that work must not leave one.
        EXPECT_EQ(log.count(MxLogLevel_warning, QStringLiteral("#install ")), 1);
        EXPECT_TRUE(log.warnings().contains(c.warning)) << log.warnings().join(u'\n').toStdString();
    }
}

// A program folder moved into an applications folder restarts from there,
// and a failed privileged move quits: nothing of this launch is set up; a
// declined, needless or failed move goes on once the offer ended, which the
// launch does not wait for.
TEST(AppDelegateLaunch, AMoveIntoAnApplicationsFolderEndsTheLaunchBeforeAnythingIsSetUp)
{
    const struct {
        const char *name;
        MoveOutcome outcome;
        bool goesOn;
    } rows[] = {
        {"restarts from the new place", MoveOutcome::relaunching, false},
        {"quits after a failed privileged move", MoveOutcome::terminated, false},
        {"declined", MoveOutcome::declined, true},
        {"nothing to move", MoveOutcome::nothingToDo, true},
        {"a running copy brought forward", MoveOutcome::broughtForward, true},
        {"the copy failed", MoveOutcome::failed, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Harness h;
        QStringList steps;
        // Keeps the delegate's continuation instead of calling it, so the offer stays open until
        // the test answers it. That leaves time to check what has happened while the user is still
        // deciding.
        std::function<void(MoveOutcome)> answer;
        // The updater is made before the move is offered, so it appears in the steps of each row,
        // even where the launch ends.
        h.environment.createUpdater = [&] { steps.append(QStringLiteral("updater")); };
        h.environment.moveToApplicationsFolder = [&](std::function<void(MoveOutcome)> then) {
            steps.append(QStringLiteral("move"));
            answer = std::move(then);
        };
        h.environment.installReminders = [&] { steps.append(QStringLiteral("reminders")); };
        AppDelegate &delegate = h.launch();
        test::processPostedEvents();
        EXPECT_FALSE(delegate.setupDone()) << "set up while the offer is open";
        // Makes sure the offer was made at all; calling an empty std::function would throw.
        ASSERT_TRUE(answer);
        answer(row.outcome);
        test::processPostedEvents();
        EXPECT_EQ(delegate.setupDone(), row.goesOn);
        // For declined the steps are updater, move, reminders; for relaunching they stop after
        // move, as the install helpers belong to the set-up that no longer happens.
        EXPECT_EQ(steps, row.goesOn ? (QStringList{QStringLiteral("updater"), QStringLiteral("move"), QStringLiteral("reminders")})
                                    : (QStringList{QStringLiteral("updater"), QStringLiteral("move")}));
    }
}

TEST(AppDelegateLaunch, TheLastLibraryOpensSavesWhenTheProgramLosesTheFocusAndClosesAtQuit)
{
    test::Package package;
    Harness h;
    UserDefaults::standard().setValue(kLastOpenKey, package.url().toString());
    // The delegate is made ahead of the launch so that a block can be queued while there is no
    // library at all.
    h.make();
    int readyBlocks = 0;
    // Asked before the library is ready: runs once it is.
    h.delegate->runWhenLibraryReady([&] { ++readyBlocks; });
    h.launch();
    const std::shared_ptr<Library> library = h.waitForReadyLibrary();
    ASSERT_TRUE(library);
    EXPECT_EQ(library->fileURL(), package.url());
    // The first-launch window exists here too, but stays hidden when a library opens.
    EXPECT_FALSE(h.delegate->fleWindow()->isVisible());
    // Waited for separately, because the block may run a little later than the moment the library
    // first counts as ready.
    ASSERT_TRUE(test::processEventsUntil([&] { return readyBlocks == 1; }));
    // Ready with its import module: at once.
    h.delegate->runWhenLibraryReady([&] { ++readyBlocks; });
    // Checked without processing events in between, which proves the second block ran inside the
    // call.
    EXPECT_EQ(readyBlocks, 2);

    // An unsaved change is saved when the program loses the focus.
    const auto changeCounter = [&](qint64 counter) {
        // The setting is changed through the context's own queue, and performAndWait returns once
        // that is done, so hasChanges() can be checked right after it. The two calls use different
        // numbers, 41 and 42, so the second is again a real change after the first was saved.
        library->moc()->performAndWait([&] { library->settingsShare()->setSReferenceCounter(counter); });
    };
    changeCounter(41);
    ASSERT_TRUE(library->moc()->hasChanges());
    h.delegate->applicationWillResignActive();
    EXPECT_FALSE(library->moc()->hasChanges());

    // Quit closes the library, saving it first.
    changeCounter(42);
    library->updateChangeCount(Library::kDocumentChangeDone);
    test::LogRecorder log;
    h.delegate->terminate();
    ASSERT_TRUE(test::processEventsUntil([&] {
        return log.contains(QStringLiteral("handleApplicationShouldTerminate: Termination process completed"));
    }));
    EXPECT_EQ(library->libraryState(), LibraryState::closed);
    EXPECT_EQ(h.delegate->libraryController().currentDocument(), nullptr);
    const QStringList lines = log.messages(MxLogLevel_info);
    const QStringList expected{
        QStringLiteral("handleApplicationShouldTerminate: Starting termination process"),
        QStringLiteral("closeAllDocumentsSynchronously: Closing 1 document(s)"),
        QStringLiteral("closeAllDocumentsSynchronously: Saving document with unsaved changes"),
        QStringLiteral("closeAllDocumentsSynchronously: All documents closed"),
        QStringLiteral("performTerminationCleanup: Starting cleanup"),
        QStringLiteral("performTerminationCleanup: Cleanup completed"),
        QStringLiteral("handleApplicationShouldTerminate: Termination process completed"),
    };
    qsizetype at = 0;
    for (const QString &line : expected) {
        SCOPED_TRACE(line.toStdString());
        // The search goes on from the last line found, so other lines may stand between the
        // expected ones but their order is fixed. A missing line gives -1 and fails its own step.
        at = lines.indexOf(line, at);
        EXPECT_GE(at, 0);
    }
    // A second quit request does nothing more.
    log.clear();
    // The log was emptied just before, so any line at all would show that a second request starts
    // the work again.
    h.delegate->terminate();
    EXPECT_TRUE(log.messages().isEmpty());
}

// The desktop's request to quit (a Quit event to the application) takes the
// quit road: the event loop may end only once the library has closed.
TEST(AppDelegateLaunch, AnOpenLibrarysActivityLogHearsTheProgramsUserMessages)
{
    test::Package package;
    Harness h;
    UserDefaults::standard().setValue(kLastOpenKey, package.url().toString());
    h.launch();
    const std::shared_ptr<Library> library = h.waitForReadyLibrary();
    ASSERT_TRUE(library);
    // Goes to the program's common logger and names no library; the open library has to hear of it
    // by itself.
    kelvara::log.userWarning(QStringLiteral("A dropped file could not be taken over"));
    // The entries are read anew on each pass, as the message reaches the library's log through the
    // event loop and not within the call above.
    const auto listed = [&library] {
        const QList<UserLogEntry> &entries = library->userLog()->entries();
        return std::any_of(entries.cbegin(), entries.cend(), [](const UserLogEntry &entry) {
            return entry.message == QStringLiteral("A dropped file could not be taken over");
        });
    };
    EXPECT_TRUE(test::processEventsUntil(listed));
    // At least one, since other problems noted while the library opened may count as well.
    EXPECT_GE(userLogProblemCount(*library), 1);
}

TEST(AppDelegateLaunch, AQuitRequestOfTheDesktopClosesTheLibraryFirst)
{
    test::Package package;
    Harness h;
    UserDefaults::standard().setValue(kLastOpenKey, package.url().toString());
    h.launch();
    const std::shared_ptr<Library> library = h.waitForReadyLibrary();
    ASSERT_TRUE(library);
    test::LogRecorder log;

    QEvent quit(QEvent::Quit);
    // sendEvent delivers at once, so the next two checks see the state before the event loop has
    // run again.
    EXPECT_TRUE(QCoreApplication::sendEvent(QCoreApplication::instance(), &quit));
    EXPECT_TRUE(log.contains(QStringLiteral("handleApplicationShouldTerminate: Starting termination process")));
    // Still closing and not closed: the rest needs the event loop, so a program that ended its
    // loop on this event would cut the close short.
    EXPECT_EQ(library->libraryState(), LibraryState::closing);
    ASSERT_TRUE(test::processEventsUntil([&] {
        return log.contains(QStringLiteral("handleApplicationShouldTerminate: Termination process completed"));
    }));
    EXPECT_EQ(library->libraryState(), LibraryState::closed);
}

// Quitting would cut a running import short: the Quit command asks first,
// and only a confirmed quit closes the library.
TEST(AppDelegateLaunch, TheQuitCommandAsksFirstWhileAnImportRuns)
{
    test::Package package;
    Harness h;
    std::promise<void> release;
    // The library comes back with a blocked operation in its import queue, which is what makes the
    // quit command ask.
    const std::shared_ptr<Library> library = h.launchWithImportRunning(package.url(), release);
    ASSERT_TRUE(library);
    test::LogRecorder log;

    // Answers the question with no. The library must then stay open, also after the posted events,
    // so the quit was dropped and not just put off.
    h.dialogs->confirm = false;
    h.delegate->doQuit();
    EXPECT_EQ(h.dialogs->asked, QStringList{QStringLiteral("confirmQuitWhileImporting")});
    test::processPostedEvents();
    EXPECT_FALSE(library->isClosing());
    EXPECT_FALSE(log.contains(QStringLiteral("handleApplicationShouldTerminate: Starting termination process")));

    h.dialogs->confirm = true;
    h.delegate->doQuit();
    // Asked a second time: the earlier refusal is not remembered, and neither is it taken as an
    // answer.
    EXPECT_EQ(h.dialogs->asked.size(), 2);
    EXPECT_TRUE(library->isClosing());
    // The close has begun but the import is still blocked; letting it go allows the termination to
    // finish.
    release.set_value();
    ASSERT_TRUE(test::processEventsUntil([&] {
        return log.contains(QStringLiteral("handleApplicationShouldTerminate: Termination process completed"));
    }));
}

// The question is answered on the program's own event loop: the program
// goes on while it is up, it is asked once at a time, and its buttons decide.
TEST(AppDelegateLaunch, TheQuitQuestionDuringAnImportRunsNoEventLoopOfItsOwn)
{
    test::Package package;
    Harness h;
    // Replaces the recording dialogs with the real ones before the launch, so a real alert appears
    // and h.dialogs notes nothing in this test.
    h.environment.libraryServices.dialogs = std::make_shared<LibraryDialogsView>();
    std::promise<void> release;
    const std::shared_ptr<Library> library = h.launchWithImportRunning(package.url(), release);
    ASSERT_TRUE(library);
    test::LogRecorder log;
    const QString quit = lc(QStringLiteral("l.quitButImport.quit"));
    const QString cancel = lc(QStringLiteral("Cancel"));

    // Cancel has to come first, because the round with the quit button closes the library.
    for (const QString &button : {cancel, quit}) {
        SCOPED_TRACE(button.toStdString());
        bool returned = false;
        bool answeredInside = false;
        test::NextAlertEnder ender([&](MVAlert &alert) {
            // If doQuit() ran an event loop of its own, the alert would be answered before the
            // call came back, and returned would still be false at this point.
            answeredInside = !returned;
            test::clickButton(button)(alert);
        });
        h.delegate->doQuit();
        returned = true;
        ASSERT_FALSE(answeredInside) << "answered in an event loop of its own";
        // The call has come back while the alert is still up, which shows that its answer arrives
        // later on the program's loop.
        ASSERT_TRUE(qobject_cast<MVAlert *>(QApplication::activeModalWidget()));
        // A second request while the question is open must not put up another. The log count after
        // the loop confirms it: four calls in two rounds, but two questions.
        h.delegate->doQuit();
        ASSERT_TRUE(test::processEventsUntil([&] { return ender.shown.has_value(); }));
        EXPECT_EQ(ender.shown->text, lc(QStringLiteral("l.quitButImport")));
        EXPECT_EQ(ender.shown->informativeText, lc(QStringLiteral("l.quitButImport.info")));
        EXPECT_EQ(ender.shown->buttonTitles, (QStringList{quit, cancel}));
        test::processPostedEvents();
        // True in the round with the quit button alone; after Cancel the library goes on as
        // before.
        EXPECT_EQ(library->isClosing(), button == quit);
    }
    EXPECT_EQ(log.countExactly(MxLogLevel_info, QStringLiteral("#quit Asking before quitting while documents are being imported")), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("#quit Quit cancelled while documents are being imported")));
    EXPECT_TRUE(log.contains(QStringLiteral("#quit Quit while documents are being imported")));
    release.set_value();
    ASSERT_TRUE(test::processEventsUntil([&] {
        return log.contains(QStringLiteral("handleApplicationShouldTerminate: Termination process completed"));
    }));
}

TEST(AppDelegateLaunch, OptionAtLaunchAsksForALibraryInsteadOfOpeningTheLastOne)
{
    test::Package package;
    Harness h;
    UserDefaults::standard().setValue(kLastOpenKey, package.url().toString());
    // The two keys are told apart: Alt makes the launch ask for a library, and Shift turns on the
    // mode read by shiftKeyMode().
    h.modifiers = Qt::AltModifier | Qt::ShiftModifier;
    AppDelegate &delegate = h.launch();
    test::processPostedEvents();
    EXPECT_EQ(h.dialogs->asked.filter(QStringLiteral("chooseLibrary")).size(), 1);
    EXPECT_TRUE(delegate.shiftKeyMode());
    // The stored last library is left alone although it could be opened; asking takes its place.
    EXPECT_EQ(delegate.libraryController().currentlyOpening(), 0);
    EXPECT_EQ(delegate.libraryController().currentDocument(), nullptr);

    // The first untitled request only clears the flag; a later one opens the library.
    EXPECT_FALSE(delegate.applicationShouldOpenUntitledFile());
    EXPECT_FALSE(delegate.optionKeyPressedAtStartup());
    EXPECT_EQ(delegate.libraryController().currentlyOpening(), 0);
    EXPECT_FALSE(delegate.applicationShouldOpenUntitledFile());
    // Opening has begun but not ended, so the controller counts one; the wait below sees it
    // through.
    EXPECT_EQ(delegate.libraryController().currentlyOpening(), 1);
    EXPECT_TRUE(h.waitForReadyLibrary());
}

TEST(AppDelegateLaunch, TheMostRecentLibraryOpensAndOpenRecentOpensAnotherThroughTheController)
{
    test::Package recentFirst(QStringLiteral("0workspace00000000000000a1"));
    test::Package recentLater(QStringLiteral("0workspace00000000000000b1"));
    test::Package last(QStringLiteral("0workspace00000000000000c1"));
    Harness h;
    // No such folder is ever created, so this stands for a recent library that has been deleted or
    // moved.
    const QUrl gone = QUrl::fromLocalFile(h.root.filePath(QStringLiteral("Gone.kelvara-space")));
    // The list runs from the most recent to the oldest, with the missing folder in the middle, so
    // dropping it must not disturb the order of the others.
    UserDefaults::standard().setValue(QString::fromLatin1(RecentLibraries::kDefaultsKey),
                                      QStringList{recentFirst.url().toString(), gone.toString(), recentLater.url().toString()});
    // A different library is stored as the last one, which shows that the first entry of the
    // recent list wins over it.
    UserDefaults::standard().setValue(kLastOpenKey, last.url().toString());
    h.launch();
    std::shared_ptr<Library> library = h.waitForReadyLibrary();
    ASSERT_TRUE(library);
    EXPECT_EQ(library->fileURL(), recentFirst.url());

    QMenu *recentMenu = nullptr;
    for (QAction *menu : h.delegate->fleWindow()->menuBar()->actions()) {
        for (QAction *item : menu->menu()->actions()) {
            // The submenu is found by its object name; the pointer stays null when no menu has it.
            if (item->objectName() == QLatin1String(ApplicationMenu::kOpenRecentMenu))
                recentMenu = item->menu();
        }
    }
    ASSERT_NE(recentMenu, nullptr);
    // The entries are filled in when the menu is about to show. The test never pops it up, so it
    // sends the signal itself.
    Q_EMIT recentMenu->aboutToShow();
    QList<QUrl> offered;
    for (QAction *entry : recentMenu->actions()) {
        // The submenu also holds other entries, such as the one that clears it, so the name
        // decides which count as libraries.
        if (entry->objectName() == QLatin1String("openRecentDocument:"))
            offered.append(entry->data().toUrl());
    }
    // The folder that is gone is not offered, and leaves the list.
    EXPECT_EQ(offered, (QList<QUrl>{recentFirst.url(), recentLater.url()}));
    EXPECT_EQ(RecentLibraries(UserDefaults::standard()).urls(), offered);

    // Position 1 is the second library offered, recentLater, because the missing one is no longer
    // in between.
    recentMenu->actions().at(1)->trigger();
    ASSERT_TRUE(test::processEventsUntil([&] {
        // The open goes through the controller, which closes one library and brings in the other,
        // so the URL is checked along with the ready state; otherwise the old library could
        // satisfy the wait.
        library = h.delegate->libraryController().currentDocument();
        return library && library->fileURL() == recentLater.url() && library->isReady();
    }));
    // The library just opened moves to the front, and the one before it stays as second.
    EXPECT_EQ(RecentLibraries(UserDefaults::standard()).urls(), (QList<QUrl>{recentLater.url(), recentFirst.url()}));

    Q_EMIT recentMenu->aboutToShow();
    recentMenu->actions().last()->trigger(); // Clear Menu
    EXPECT_TRUE(RecentLibraries(UserDefaults::standard()).urls().isEmpty());
}

TEST(AppDelegateLaunch, ALibraryGivenAtLaunchOpensInsteadOfTheLastOneAndOtherFilesAreImportedIntoIt)
{
    test::Package last(QStringLiteral("0workspace00000000000000a1"));
    test::Package given(QStringLiteral("0workspace00000000000000b1"));
    Harness h;
    UserDefaults::standard().setValue(kLastOpenKey, last.url().toString());
    test::LogRecorder log;
    const QUrl pdf = QUrl::fromLocalFile(h.root.filePath(QStringLiteral("scan.pdf")));
    // The PDF stands before the library on purpose: it has to wait until the library behind it in
    // the list is open. The file need not exist, as the recording module merely notes its path.
    h.launch({pdf, given.url()});
    const std::shared_ptr<Library> library = h.waitForReadyLibrary();
    ASSERT_TRUE(library);
    EXPECT_EQ(library->fileURL(), given.url());
    // Takes the module from the library itself, so the check is about the library that was given.
    // The cast gives null if a module of another type is in place.
    auto *module = dynamic_cast<test::RecordingImportModule *>(test::modulesOf(*library)->importModule().get());
    ASSERT_TRUE(module);
    ASSERT_TRUE(test::processEventsUntil([&] { return !module->calls.isEmpty(); }));
    EXPECT_EQ(module->calls, QStringList{QStringLiteral("files ") + pdf.toLocalFile()});
    EXPECT_TRUE(module->sessions.value(0)->isManualMode);
    // The last library must not even have been started, which the current document alone would not
    // show.
    EXPECT_FALSE(log.contains(QStringLiteral("#open Open document ") + last.url().toString()));
    // The PDF must not be tried as a library and refused; that would leave this warning.
    EXPECT_EQ(log.count(MxLogLevel_warning, QStringLiteral("#open Cannot open")), 0);
}

// A library folder handed over at launch that cannot be opened (an empty
// one) leaves the program with a window: its error, and the first-launch
// window.
TEST(AppDelegateLaunch, ALibraryGivenAtLaunchThatCannotBeOpenedShowsItsErrorAndTheFirstLaunchWindow)
{
    Harness h;
    const QString empty = h.root.filePath(QStringLiteral("Empty.kelvara-space"));
    // The folder has to exist, so that opening fails over its missing contents and not over a
    // missing path.
    ASSERT_TRUE(QDir().mkpath(empty));
    test::LogRecorder log;
    h.launch({QUrl::fromLocalFile(empty)});
    EXPECT_TRUE(test::processEventsUntil([&] { return h.delegate->fleWindow()->isVisible(); }));
    // Exactly one error: the failed open is reported once and not again when the program falls
    // back to the first-launch window.
    EXPECT_EQ(log.count(MxLogLevel_warning, QStringLiteral("#library Error: Domain: files, Code: 2")), 1);
    EXPECT_EQ(h.delegate->libraryController().currentDocument(), nullptr);
}

// The assistant endpoint follows its setting from the launch on, though
// the settings window was never made, and stops at the quit.
TEST(AppDelegateLaunch, TheAssistantEndpointFollowsItsSettingWithoutTheSettingsWindow)
{
    QTemporaryDir folder;
    MxMcpServer::Options options;
    // Keeps the token in a file of the temporary folder, so the test neither reads nor changes the
    // keychain of the user running it.
    options.tokenStore.useKeychain = false;
    options.tokenStore.fallbackFile = folder.filePath(QStringLiteral("token"));
    // Declared before the Harness, so the server outlives the delegate that holds a plain pointer
    // to it.
    MxMcpServer server(options);
    const auto running = [&server] {
        return test::processEventsUntil([&server] { return server.status().kind == MxMcpServer::Status::Kind::running; });
    };
    // A free port is asked for, so the test does not collide with another server on the machine,
    // and it is stored before the launch reads it.
    const int port = test::freePort();
    UserDefaults::standard().setValue(QStringLiteral("McpServerEnabled"), true);
    UserDefaults::standard().setValue(QStringLiteral("McpServerPort"), port);
    // The Harness does not clear these two entries. The guard does, also after a failed assertion;
    // otherwise later tests would start an endpoint at launch.
    const auto forget = qScopeGuard([] {
        UserDefaults::standard().remove(QStringLiteral("McpServerEnabled"));
        UserDefaults::standard().remove(QStringLiteral("McpServerPort"));
    });
    Harness h;
    h.environment.mcpServer = &server;
    AppDelegate &delegate = h.launch();
    ASSERT_TRUE(running());
    EXPECT_EQ(test::mcpInitializeStatus(port, server.token()), 200);
    // The settings window still does not exist, so the launch itself must have started the
    // endpoint.
    EXPECT_EQ(delegate.settingsWindow(), nullptr);

    MxDefaults settings;
    settings.setMcpServerEnabled(false);
    // Checked without processing events, so the change of the setting has to stop the server
    // within the call; starting takes longer and is waited for.
    EXPECT_EQ(server.status().kind, MxMcpServer::Status::Kind::stopped);
    // The probe gives -1 here instead of a status such as 200, as nothing answers on the port any
    // more.
    EXPECT_EQ(test::mcpInitializeStatus(port, server.token()), -1);
    settings.setMcpServerEnabled(true);
    ASSERT_TRUE(running());

    // Called directly, so the stop is tested without closing a library or ending the event loop.
    delegate.applicationWillTerminate();
    EXPECT_EQ(server.status().kind, MxMcpServer::Status::Kind::stopped);
}

TEST(AppDelegateServices, AClickedNotificationSelectsItsDocumentOrTheRecentImports)
{
    // The fake server needs a session bus to register on. Where there is none the test is skipped
    // rather than failed.
    if (!test::FakeNotificationServer::sessionBusAvailable())
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    test::FakeNotificationServer server;
    ASSERT_TRUE(server.registered);
    test::Package package;
    Harness h;
    UserDefaults::standard().setValue(kLastOpenKey, package.url().toString());
    AppDelegate &delegate = h.launch();
    ASSERT_TRUE(h.waitForReadyLibrary());
    // Both start listening once the library is ready, so selections made while it opened are not
    // counted.
    Posted documents{QString(mx_shouldSelectDocumentByUID)};
    Posted nodes{QString(mx_shouldSelectTreeNode)};

    // Sends a notification through the delegate and then acts as the user who clicks it. An
    // assertion that fails in here leaves just this lambda, and the waits after each call then
    // report the failure.
    const auto clickOn = [&](const QVariantMap &userInfo) {
        DesktopNotification notification;
        notification.title = QStringLiteral("Kelvara");
        notification.userInfo = userInfo;
        std::optional<quint32> id;
        // The id comes later through the callback. A failed send gives 0, which still ends the
        // wait, so the failure shows up in the checks that follow and not as a hang.
        delegate.notifications().notify(notification, [&id](const Result<quint32> &sent) { id = sent.valueOr(0); });
        ASSERT_TRUE(test::processEventsUntil([&] { return id.has_value(); }));
        server.invokeAction(*id);
    };
    clickOn({{QStringLiteral("uid"), QStringLiteral("doc00000000000000000000001")}});
    ASSERT_TRUE(test::processEventsUntil([&] { return !documents.userInfos.isEmpty(); }));
    EXPECT_EQ(documents.userInfos.first().value(QStringLiteral("uid")).toString(),
              QStringLiteral("doc00000000000000000000001"));
    // No uid in the user information, so there is no document to select and the tree goes to the
    // recent imports.
    clickOn({});
    ASSERT_TRUE(test::processEventsUntil([&] { return !nodes.userInfos.isEmpty(); }));
    EXPECT_EQ(nodes.userInfos.first().value(QStringLiteral("node")).toString(), QStringLiteral("filter/recent"));
    // Still one from the first click: the second must not select a document too.
    EXPECT_EQ(documents.userInfos.size(), 1);
}

TEST(AppDelegateServices, LibraryWindowsDecideWhatReopeningDoesAndWhichLibraryIsActive)
{
    test::Package package;
    Harness h;
    // A reference to the Harness's pointer, taken before the launch; it is filled in when the
    // library asks for its window.
    test::RecordingWindowController *&window = h.makeWindows();
    UserDefaults::standard().setValue(kLastOpenKey, package.url().toString());
    AppDelegate &delegate = h.launch();
    std::shared_ptr<Library> library = h.waitForReadyLibrary();
    ASSERT_TRUE(library && window);
    ASSERT_TRUE(widgetOf(*window).isVisible());
    test::LogRecorder log;

    // A visible library window: nothing to reopen, and a request that does
    // not ask for display leaves it where it is.
    EXPECT_TRUE(delegate.applicationShouldHandleReopen());
    // The log was started after the launch, so a line found here would mean that reopening had
    // opened the default library again.
    EXPECT_FALSE(log.contains(QStringLiteral("#open openDefaultDocumentAndDisplay")));
    delegate.openDefaultDocumentAndDisplay(false, nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("#open effectiveDisplay=false (requested=false, hasVisible=true)")));

    // Only a minimised one: reopening brings it back.
    widgetOf(*window).showMinimized();
    ASSERT_TRUE(widgetOf(*window).isMinimized());
    EXPECT_TRUE(delegate.applicationShouldHandleReopen());
    // A minimised window does not count as visible, which turns the decision around compared with
    // the case above.
    EXPECT_TRUE(log.contains(QStringLiteral("#open effectiveDisplay=true (requested=true, hasVisible=false)")));
    EXPECT_FALSE(widgetOf(*window).isMinimized());

    // The active library: the controller's, else the one whose window was active last.
    delegate.handleWindowDidBecomeKey(widgetOf(*window).windowHandle());
    EXPECT_EQ(delegate.activeLibrary(), library);
    delegate.libraryController().closeAllDocuments();
    // The controller no longer has a current library, so this answer comes from the window that
    // was active last. It works while the test's own pointer keeps the library alive.
    EXPECT_EQ(delegate.activeLibrary(), library);
    // Once the closed library is let go (its queued announcements too), none.
    library.reset();
    // The delegate does not keep a closed library alive, so its answer becomes null once the last
    // owner lets go; that can take a few turns of the event loop.
    EXPECT_TRUE(test::processEventsUntil([&] { return delegate.activeLibrary() == nullptr; }));
}

// Any window of the program coming to the front lets the open library sync
// (from its second time on, as the sync manager counts).
TEST(AppDelegateServices, AWindowComingToTheFrontLetsTheOpenLibrarySync)
{
    test::Package package;
    Harness h;
    test::RecordingWindowController *&window = h.makeWindows();
    UserDefaults::standard().setValue(kLastOpenKey, package.url().toString());
    AppDelegate &delegate = h.launch();
    const std::shared_ptr<Library> library = h.waitForReadyLibrary();
    ASSERT_TRUE(library && window);
    // A bare window that belongs to no library, to show that any window of the program counts.
    QWindow other;
    // The first activation does not sync yet. Two are used up before the log starts, so that each
    // one after it is expected to trigger.
    delegate.handleWindowDidBecomeKey(&other);
    delegate.handleWindowDidBecomeKey(&other);
    test::LogRecorder log;
    const auto syncTriggers = [&log] {
        return log.messages().filter(QStringLiteral(" sync trigger window active")).size();
    };
    delegate.handleWindowDidBecomeKey(nullptr); // the focus left the program
    EXPECT_EQ(syncTriggers(), 0);
    delegate.handleWindowDidBecomeKey(widgetOf(*window).windowHandle());
    delegate.handleWindowDidBecomeKey(&other);
    // One for the library's own window and one for the other; the null window before them added
    // nothing.
    EXPECT_EQ(syncTriggers(), 2);
}

TEST(AppDelegateServices, TheClipboardImportHandsACopyToTheLibraryOnceItIsReady)
{
    test::Package package;
    Harness h;
    // Empty until the hook has been called, so it also tells the wait below that the clipboard was
    // handed over.
    std::optional<QStringList> formats;
    QList<QUrl> urls;
    std::shared_ptr<Library> target;
    h.environment.readPasteboard = [&](const QMimeData &board, const std::shared_ptr<Library> &library) {
        formats = board.formats();
        urls = board.urls();
        target = library;
    };
    UserDefaults::standard().setValue(kLastOpenKey, package.url().toString());
    // The clipboard takes ownership of the data, so it is not deleted here.
    auto *copied = new QMimeData;
    copied->setUrls({QUrl::fromLocalFile(QStringLiteral("/home/u/invoice.pdf"))});
    QGuiApplication::clipboard()->setMimeData(copied);
    test::LogRecorder log;
    AppDelegate &delegate = h.launch();
    // Called right after the launch, while the library is still opening, so the import has to be
    // kept until the library can take it.
    delegate.openService(QStringLiteral("import"));
    // Copied before the library is ready: a later change of the clipboard does not count.
    QGuiApplication::clipboard()->setText(QStringLiteral("later"));

    const std::shared_ptr<Library> library = h.waitForReadyLibrary();
    ASSERT_TRUE(test::processEventsUntil([&] { return formats.has_value(); }));
    // The file address from before, not the text set later: the delegate has to take its copy at
    // the time of the call.
    EXPECT_EQ(urls, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/home/u/invoice.pdf"))});
    EXPECT_EQ(target, library);
    EXPECT_EQ(log.count(MxLogLevel_info, QStringLiteral("#openService serviceBoard=<")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("#openService serviceBoard=<text/uri-list> userData=import")));
}

TEST(AppDelegateServices, AScannedImageGoesToTheActiveLibraryOrOpensTheDefaultOne)
{
    test::Package package;
    Harness h;
    UserDefaults::standard().setValue(kLastOpenKey, package.url().toString());
    AppDelegate &delegate = h.make();
    // Just the first launch step is run, so the stored library does not open by itself and the
    // scan has to be what opens it.
    delegate.applicationWillFinishLaunching();
    // No library yet: the default one opens and takes the image; one that
    // comes while it loads, before it has an import, waits for it too.
    delegate.handleScanData("first scan");
    ASSERT_TRUE(test::processEventsUntil([&] { return delegate.activeLibrary() != nullptr; }));
    delegate.handleScanData("scan while loading");
    // The module is null until the library makes one, so that is checked first. Both scans have to
    // arrive, the one that opened the library and the one sent while it was loading.
    ASSERT_TRUE(test::processEventsUntil([&] { return h.importModule && h.importModule->importedData.size() == 2; }));
    ASSERT_TRUE(delegate.activeLibrary()->isReady());
    delegate.handleScanData("second scan");
    ASSERT_TRUE(test::processEventsUntil([&] { return h.importModule->importedData.size() == 3; }));
    // The list also fixes the order: scans that had to wait are delivered in the order they came,
    // ahead of the one sent when the library was ready. Each is handed over as a PNG.
    EXPECT_EQ(h.importModule->importedData, (QList<std::pair<QByteArray, QString>>{{"first scan", QStringLiteral("public.png")},
                                                                                   {"scan while loading", QStringLiteral("public.png")},
                                                                                   {"second scan", QStringLiteral("public.png")}}));

    EXPECT_EQ(AppDelegate::scanSnapHelpURL().toString(), QStringLiteral("https://kelvara.morvane.de/help?ref=app#scansnap"));
    EXPECT_EQ(AppDelegate::scannerCompanionAppURL().toString(), QStringLiteral("https://kelvara.morvane.de/ios?ref=scanner"));
    EXPECT_EQ(AppDelegate::ownURLSchemes(), (QSet<QString>{QStringLiteral("kelvara"), QStringLiteral("kelvara-space"),
                                                           QStringLiteral("kelvara2"), QStringLiteral("kelvara-sync")}));
}

// --- Links, script commands and scanned pages -----------------------------------------------------

TEST(AppDelegateInbound, ScriptImportsWaitForALibraryAndRunOnceItHasItsImportModule)
{
    test::Package package;
    Harness h;
    AppDelegate &delegate = h.launch(); // no last library: nothing opens
    // The hooks are taken once, before there is a library, and used again after one has opened;
    // they have to look up the active library at each call.
    const ApplicationBus::Hooks hooks = delegate.applicationBusHooks();
    test::LogRecorder log;
    for (int i = 1; i <= 3; ++i) {
        const ScriptReply reply = hooks.importValue({{QStringLiteral("direct"), QStringLiteral("https://a.example/%1").arg(i)}},
                                                    QStringLiteral("osascript"));
        // No value in the reply, as the import has not run yet; with a ready library the same hook
        // does give one.
        EXPECT_FALSE(reply.value);
    }
    EXPECT_EQ(PendingScriptImports::count(), 3);
    // Without a library there is no id to report, and the hook says so with an empty optional
    // instead of an empty text.
    EXPECT_EQ(hooks.workspaceId(), std::nullopt);

    delegate.openLibrary(package.url());
    const std::shared_ptr<Library> library = h.waitForReadyLibrary();
    ASSERT_TRUE(library);
    EXPECT_EQ(PendingScriptImports::count(), 0);
    // One line for all three: the waiting imports are worked off together, once.
    EXPECT_EQ(log.countExactly(MxLogLevel_info, QStringLiteral("Script commands: Processing 3 pending import(s)")), 1);
    auto *module = dynamic_cast<test::RecordingImportModule *>(test::modulesOf(*library)->importModule().get());
    ASSERT_TRUE(module);
    EXPECT_EQ(module->calls, (QStringList{QStringLiteral("url https://a.example/1"), QStringLiteral("url https://a.example/2"),
                                          QStringLiteral("url https://a.example/3")}));

    // With the library ready the value goes over at once.
    const QVariantMap arguments{{QStringLiteral("direct"), QStringLiteral("<p>")}, {QStringLiteral("type"), QStringLiteral("html")}};
    EXPECT_EQ(hooks.importValue(arguments, {}).value, describeScriptArguments(arguments));
    // The data is noted as hexadecimal: 3c 70 3e are the bytes of <p>. The type html given by the
    // script arrives as public.html.
    EXPECT_EQ(module->calls.last(), QStringLiteral("data public.html 3c703e"));
    EXPECT_EQ(hooks.workspaceId(), QStringLiteral("0workspace0000000000000001"));
}

// While a library closes (here: before the same package opens again), a
// script import and a scanned image reach neither it nor nothing: they wait
// for the next library.
TEST(AppDelegateInbound, InputDuringACloseWaitsForTheNextLibrary)
{
    test::Package package;
    Harness h;
    UserDefaults::standard().setValue(kLastOpenKey, package.url().toString());
    AppDelegate &delegate = h.launch();
    const std::shared_ptr<Library> closing = h.waitForReadyLibrary();
    ASSERT_TRUE(closing);
    const ApplicationBus::Hooks hooks = delegate.applicationBusHooks();

    // The same package again: the open library has to close before it can be opened anew, which
    // gives the test its time window.
    delegate.openLibrary(package.url());
    ASSERT_TRUE(test::processEventsUntil([&] { return closing->isClosing(); }));
    EXPECT_FALSE(hooks.importValue({{QStringLiteral("direct"), QStringLiteral("https://a.example/late")}}, {}).value);
    // The import went to the waiting list and was not handed to the library that is closing.
    EXPECT_EQ(PendingScriptImports::count(), 1);
    delegate.handleScanData("late scan");
    // The close may end meanwhile on a busy machine; it never reopens.
    EXPECT_NE(closing->libraryState(), LibraryState::ready);

    std::shared_ptr<Library> next;
    ASSERT_TRUE(test::processEventsUntil([&] {
        next = delegate.libraryController().currentDocument();
        // Ready alone would not do, as the old library could still be current; next has to be
        // another object. By then importModule points to the new library's module, and the scan
        // must have reached it.
        return next && next != closing && next->isReady() && !h.importModule->importedData.isEmpty();
    }));
    EXPECT_EQ(closing->libraryState(), LibraryState::closed);
    // Exactly one entry, so the scan was neither lost nor delivered twice.
    EXPECT_EQ(h.importModule->importedData, (QList<std::pair<QByteArray, QString>>{{"late scan", QStringLiteral("public.png")}}));
    EXPECT_EQ(PendingScriptImports::count(), 0);
    auto *module = dynamic_cast<test::RecordingImportModule *>(test::modulesOf(*next)->importModule().get());
    ASSERT_TRUE(module);
    EXPECT_EQ(module->calls, QStringList{QStringLiteral("url https://a.example/late")});
}

TEST(AppDelegateInbound, AnImportLinkAndASharePackageReachTheOpenLibrary)
{
    test::Package package;
    Harness h;
    UserDefaults::standard().setValue(kLastOpenKey, package.url().toString());
    AppDelegate &delegate = h.launch();
    const std::shared_ptr<Library> library = h.waitForReadyLibrary();
    ASSERT_TRUE(library);
    auto *module = dynamic_cast<test::RecordingImportModule *>(test::modulesOf(*library)->importModule().get());
    // "%PDF-" as URL-safe base64 without padding: 7 characters.
    delegate.inbound().openURLs({QUrl(QStringLiteral("kelvara://import?content=JVBERi0"))});
    ASSERT_TRUE(test::processEventsUntil([&] { return !module->calls.isEmpty(); }));
    // The five decoded bytes in hexadecimal: 25 50 44 46 2d is %PDF-. The content is recognised as
    // a PDF by them, as the link names no type.
    EXPECT_EQ(module->calls, QStringList{QStringLiteral("data com.adobe.pdf 255044462d")});

    // Builds a share package by hand: a folder with an Info.json and a Files folder. The PDF it
    // names is never written, because the recording module notes the address without reading it.
    const QString share = h.root.filePath(QStringLiteral("0S.kelvara-package"));
    QDir().mkpath(share + QStringLiteral("/Files"));
    QFile info(share + QStringLiteral("/Info.json"));
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    info.write(R"({"note":"trip","files":[{"filename":"a.pdf","title":"Taxi"}]})");
    // Closed before the package is opened, so the text is on disk and not still in the file's
    // buffer.
    info.close();
    delegate.inbound().openURLs({QUrl::fromLocalFile(share)});
    ASSERT_TRUE(test::processEventsUntil([&] { return module->calls.size() == 2; }));
    // The file name from Info.json is resolved inside the package's Files folder, and the title
    // travels with the item.
    EXPECT_EQ(module->calls.last(),
              QStringLiteral("item %1 source=- title=Taxi").arg(QUrl::fromLocalFile(share + QStringLiteral("/Files/a.pdf")).toString()));
    // The note belongs to the whole package, so it goes to the import session and not to the
    // single file.
    EXPECT_EQ(module->sessions.last()->notes, QStringLiteral("trip"));
}

// Gives a real PNG of 40 by 60 pixels in one colour, so that the code building PDF pages has an
// image it can read.
QByteArray pageImage(Qt::GlobalColor color)
{
    QImage image(40, 60, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QImage needs a device it can write to; the buffer puts what it gets straight into bytes.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Gives -1 both for missing data and for data that is no PDF, so neither can be mistaken for a
// document with a number of pages.
int pageCount(const std::optional<QByteArray> &pdf)
{
    const std::shared_ptr<SmartPDFDocument> document = pdf ? SmartPDFDocument::fromData(*pdf) : nullptr;
    return document ? document->pageCount() : -1;
}

TEST(AppDelegateInbound, ScannedPagesBecomeANewDocumentOrAreAppendedWithoutOverwritingABrokenFile)
{
    test::Package package;
    Harness h;
    test::RecordingWindowController *&window = h.makeWindows();
    UserDefaults::standard().setValue(kLastOpenKey, package.url().toString());
    AppDelegate &delegate = h.launch();
    const std::shared_ptr<Library> library = h.waitForReadyLibrary();
    ASSERT_TRUE(library && window);
    auto *module = dynamic_cast<test::RecordingImportModule *>(test::modulesOf(*library)->importModule().get());
    const QByteArray page = pageImage(Qt::darkBlue);

    // Nothing selected: the append becomes a new document of every readable page.
    EXPECT_FALSE(delegate.scannerCanAppendToCurrentDocument());
    // Five entries, of which the empty one and the text cannot be read as images; the other three
    // become the pages counted below.
    delegate.handleScannedPages({page, QByteArray(), "no image", page, page}, ScanDestination::currentDocument);
    ASSERT_EQ(module->calls.size(), 1);
    EXPECT_TRUE(module->calls[0].startsWith(QStringLiteral("data com.adobe.pdf ")));
    EXPECT_EQ(pageCount(module->lastData), 3);

    // Two documents: one with a PDF of four pages, one whose file is no PDF.
    std::shared_ptr<Context> moc = library->moc();
    // Built with the same code the delegate's scans go through, so the stored file is a real PDF
    // with four pages.
    const std::optional<QByteArray> fourPages = ScannedPagesPdf::build({page, page, page, page});
    DocumentSchema *good = DocumentSchema::mxCreateRecord(moc.get(), QStringLiteral("docGood"));
    DocumentSchema *broken = DocumentSchema::mxCreateRecord(moc.get(), QStringLiteral("docBroken"));
    ASSERT_TRUE(mxStoreAsset(*good, fourPages.value(), std::nullopt, QStringLiteral("application/pdf")).ok());
    ASSERT_TRUE(mxStoreAsset(*broken, "not a PDF", std::nullopt, QStringLiteral("application/pdf")).ok());
    // Saved before anything is appended, so both documents and their files are stored by the time
    // the append looks for them.
    ASSERT_TRUE(mxSaveAndHandleError(*moc));

    test::LogRecorder log;
    // The recording window reports this as its selected document, which is what turns the append
    // from a new document into a change of an existing one.
    window->selected = QStringLiteral("docGood");
    EXPECT_TRUE(delegate.scannerCanAppendToCurrentDocument());
    delegate.handleScannedPages({page, page}, ScanDestination::currentDocument);
    ASSERT_TRUE(test::processEventsUntil([&] { return log.count(MxLogLevel_info, QStringLiteral("scan.append.savedPDF")) == 1; }));
    // The old four pages plus the two new ones make six.
    EXPECT_TRUE(log.contains(QStringLiteral("scan.append.savedPDF pages=6 to=docGood")));
    // The 4 is the number of pages there were before, so the import can start its work at the
    // first new page. It follows the saving, so it is waited for separately.
    ASSERT_TRUE(test::processEventsUntil([&] { return module->callsNow().contains(QStringLiteral("reprocess docGood appended from 4")); }));
    // The record is fetched again and its file read back, so this checks what was stored and not
    // just what the log says.
    EXPECT_EQ(pageCount(mxAssetData(*DocumentSchema::mxGetRecord(moc.get(), QStringLiteral("docGood")))), 6);

    window->selected = QStringLiteral("docBroken");
    // The same call on a document whose file cannot be read as a PDF. There is nothing to append
    // to, so the user gets a warning.
    delegate.handleScannedPages({page}, ScanDestination::currentDocument);
    ASSERT_TRUE(test::processEventsUntil([&] { return log.count(MxLogLevel_userWarn, QStringLiteral("Cannot append")) == 1; }));
    const QList<test::LogEntry> entries = log.entries();
    const auto warning = std::find_if(entries.cbegin(), entries.cend(), [](const test::LogEntry &entry) {
        return entry.message == ScannedPagesImport::kCannotAppendMessage;
    });
    // The search gives the end of the list when nothing matches, and that must not be dereferenced
    // in the next line.
    ASSERT_NE(warning, entries.cend());
    EXPECT_TRUE(warning->userInfo.toString().endsWith(QStringLiteral("#errnotfound")));
    // The bytes are as they were: a file that cannot be read is kept, not replaced by one holding
    // just the new page.
    EXPECT_EQ(mxAssetData(*DocumentSchema::mxGetRecord(moc.get(), QStringLiteral("docBroken"))), QByteArray("not a PDF"));
}

} // namespace
} // namespace kelvara
