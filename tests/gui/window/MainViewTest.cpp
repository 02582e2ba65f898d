// The classic main view: what the destination shows for each node, the list
// controllers kept or replaced, the progress area, the observers across
// hide and show, badges that follow saves posted from other threads, and
// renderings of a filled and an empty library.
#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/MxLogHub.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/library/UserLogStore.h"
#include "core/model/LocalSchema.h"
#include "core/navigation/ApplicationBadge.h"
#include "core/navigation/MVTreeFactory.h"
#include "core/navigation/SidebarRefresh.h"
#include "gui/ui/MxView.h"
#include "gui/window/CommandRouter.h"
#include "gui/window/DestinationViewManager.h"
#include "gui/window/DocumentListViewController.h"
#include "gui/window/LibrarySettingsMakers.h"
#include "gui/window/MVKelvaraWindow.h"
#include "gui/window/MVMainViewController.h"
#include "gui/window/MVPlaceholderViewController.h"
#include "gui/window/MVSettingsPopoverView.h"
#include "gui/window/MVTreeController.h"
#include "support/library/RecordingImportModule.h"
#include "support/navigation/ManualScheduler.h"
#include "support/navigation/NavigationLibrary.h"
#include "support/TestImages.h"
#include "support/Waiting.h"

#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QScreen>
#include <QUrl>

#include <gtest/gtest.h>

#include <thread>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;
using test::ManualScheduler;
using test::NavigationLibrary;

// Notes the links the desktop is asked to open.
class LinkCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public Q_SLOTS:
    // Qt calls this by its name, the string "open" given to setUrlHandler, so it has to stay a
    // slot under that name and take a QUrl.
    void open(const QUrl &url) { opened.append(url); }
};

// The factories the library under test is built with. The user log handler writes to the library's
// own log, and the import module is a recording test double, so nothing here runs a real import.
LibraryServices services()
{
    LibraryServices services;
    services.makeUserLogHandler = [](Library &library) { return std::make_shared<UserLogHandler>(library.userLog()); };
    services.makeImportModule = [](Library &) { return std::make_unique<test::RecordingImportModule>(); };
    return services;
}

class MainViewTest : public ::testing::Test
{
protected:
    // The stored defaults outlive a single test, so the view mode and the outline's selection are
    // removed before a view is made; without a stored mode the tests start with the plain list.
    // The scheduler is set to run inline before any controller gets it.
    MainViewTest() : lib(services())
    {
        UserDefaults::standard().remove(u"ViewMode"_s);
        UserDefaults::standard().remove(u"MVOutlineSelection"_s);
        lib.modules->makeImportModule();
        scheduler->setRunsInline(true);
    }
    // The window goes first, then the controller, both while the library they use still exists,
    // since members are destroyed after this body. A test that never called show() leaves both
    // null, and deleting null does nothing.
    ~MainViewTest() override
    {
        delete window;
        // If the controller is already gone by now, the QPointer yields null and nothing is
        // deleted twice.
        delete controller.data();
        // The badge and the defaults are shared by the whole process; clearing them keeps one
        // test's count and view mode out of the next.
        ApplicationBadge::shared().clear();
        UserDefaults::standard().remove(u"ViewMode"_s);
    }

    // A fixture library with contacts, categories, tags and documents over
    // several years, some unconfirmed.
    void fillLibrary()
    {
        lib.contact(u"c1"_s, u"Amazon"_s);
        lib.contact(u"c2"_s, u"Bauhaus"_s);
        lib.contact(u"c3"_s, u"Café Müller"_s);
        lib.category(u"k1"_s, u"Office"_s);
        lib.category(u"k2"_s, u"Travel"_s);
        lib.tag(u"t1"_s, u"Tax 2024"_s);
        lib.tag(u"t2"_s, u"Reimbursable"_s);
        for (int i = 0; i < 30; ++i) {
            // With i from 0 to 29, each third document from d0 on is unconfirmed: d0, d3 up to
            // d27, ten in all. The same remainder picks the contact, so all ten belong to c1. The
            // badge tests rely on both facts.
            lib.document(u"d%1"_s.arg(i), [&](DocumentSchema &d) {
                d.setConfirmed(i % 3 != 0);
                d.setContact(u"c%1"_s.arg(1 + i % 3));
                d.setCategory(i % 2 ? u"k1"_s : u"k2"_s);
                // Of the multiples of four, those also divisible by eight (0, 8, 16, 24) get t2
                // and the others (4, 12, 20, 28) get t1; the rest stay untagged.
                if (i % 4 == 0)
                    d.setTagsJson(i % 8 ? u"{\"t1\":true}"_s : u"{\"t2\":true}"_s);
                // Dates are numbers in the form yyyymmdd. For i = 13 this gives 20230000 + 10000 +
                // 200 + 14 = 20240214. The day is at most 27, so it exists in February too, and
                // the years run from 2023 to 2025.
                d.setDate(20230000 + (i / 12) * 10000 + (1 + i % 12) * 100 + 1 + i % 27);
            });
        }
        // The documents are saved before the count is handled, and tests call this ahead of
        // show(), so that the view comes up over a filled library.
        lib.save();
        lib.library->handleDocumentsCount();
    }

    // The main view in a shown window.
    MVMainViewController &show(QSize size = QSize(1000, 640))
    {
        window = new MVKelvaraWindow;
        controller = makeController<MVMainViewController>(lib.library);
        // The scheduler is put in place before the view is asked for and the window shown, so
        // refreshes that showing sets off already go through it.
        controller->setRefreshScheduler(scheduler);
        window->setCentralWidget(controller->view());
        window->resize(size);
        window->show();
        return *controller;
    }

    // Looks the node up anew on each call, which matters once a rebuild has replaced the tree's
    // nodes. Needs show() to have run; the result is null when the tree has no such node.
    std::shared_ptr<MVTreeObject> node(const QString &uid) const
    {
        return controller->treeController()->nodeForUID(uid);
    }
    // Valid only while the window is visible: hiding it makes manager() null, as the test of
    // hiding and showing checks.
    MxViewControllerBase *shown() const { return controller->manager()->destinationViewController(); }
    template<typename T>
    bool shows() const
    {
        // Casting a null pointer gives null, so an empty destination counts as not showing T.
        return dynamic_cast<T *>(shown()) != nullptr;
    }

    // Declared first and therefore destroyed last of the members.
    NavigationLibrary lib;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    // Owned by the fixture and deleted in its destructor; null until show().
    MVKelvaraWindow *window = nullptr;
    QPointer<MVMainViewController> controller;
};

TEST_F(MainViewTest, TheDestinationFollowsTheNodeAndTheDocumentCount)
{
    fillLibrary();
    show();
    enum Shown { placeholder, list, settings };
    // Trash and recent keep their list even when the library is empty, and the settings don't
    // depend on the count at all. The other nodes swap the list for the placeholder at a count of
    // zero.
    const struct {
        const char *uid;
        Shown withDocuments;
        Shown withoutDocuments;
    } cases[] = {
        {"all", list, placeholder},          {"filter/inbox", list, placeholder},
        {"trash", list, list},               {"filter/recent", list, list},
        {"settings", settings, settings},    {"c1", list, placeholder},
        {"journal", list, placeholder},      {"tags/unassigned", list, placeholder},
    };
    for (const qint64 count : {qint64(30), qint64(0)}) {
        // Only the count is set; the documents and contacts stay stored. That is why the node of
        // c1 can still be found in the round with zero.
        lib.library->setDocumentCount(count);
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.uid) + (count ? " with documents" : " without documents"));
            const std::shared_ptr<MVTreeObject> target = node(QString::fromLatin1(c.uid));
            ASSERT_TRUE(target);
            controller->performCommand(Command::ShowViewControllerFor, QString::fromLatin1(c.uid));
            switch (count ? c.withDocuments : c.withoutDocuments) {
            case placeholder:
                EXPECT_TRUE(shows<MVPlaceholderViewController>());
                break;
            case list:
                ASSERT_TRUE(shows<DocumentListViewController>());
                // Neighbouring cases often show a list both times, so the type alone wouldn't
                // reveal a list still holding the previous node.
                EXPECT_EQ(controller->manager()->documentListViewController()->representedNode(), target);
                break;
            case settings:
                EXPECT_TRUE(shows<LibrarySettingsStandInController>());
                break;
            }
        }
    }
    // A null node is accepted and ends at the placeholder.
    controller->doShowViewControllerFor(nullptr);
    EXPECT_TRUE(shows<MVPlaceholderViewController>());
}

TEST_F(MainViewTest, TheSameViewModeKeepsItsListAndAnotherMakesANewOne)
{
    fillLibrary();
    show();
    DestinationViewManager &manager = *controller->manager();
    manager.showViewControllerFor(node(u"all"_s));
    // A QPointer, so that the test can later see the controller being deleted without touching
    // freed memory.
    QPointer<DocumentListViewController> list = manager.documentListViewController();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->kind(), DocumentListKind::list);
    manager.showViewControllerFor(node(u"c1"_s));
    EXPECT_EQ(manager.documentListViewController(), list); // reused, with the new node
    EXPECT_EQ(list->representedNode(), node(u"c1"_s));

    // Writing the default alone changes nothing on screen; the mode is read when a node is next
    // shown. The node stays c1, so the mode is the only difference that can call for a new
    // controller.
    UserDefaults::standard().setValue(u"ViewMode"_s, 1);
    manager.showViewControllerFor(node(u"c1"_s));
    QPointer<DocumentListViewController> table = manager.documentListViewController();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->kind(), DocumentListKind::table);
    // Has to be checked before the deferred deletion below runs, after which the pointer is null.
    EXPECT_EQ(list->viewState(), MxViewState::invalidated); // the list was ended
    // Deferred deletions wait for an event loop, which a test body doesn't return to, so they are
    // delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(list); // and deleted
    manager.showViewControllerFor(node(u"all"_s));
    EXPECT_EQ(manager.documentListViewController(), table);

    // Installing what is installed changes nothing and ends nothing.
    manager.setDestinationViewController(table, true);
    // Had the manager ended the old controller without comparing it to the new one, the table
    // would be invalidated here.
    EXPECT_EQ(table->viewState(), MxViewState::visible);

    // The settings end the list: the next node gets a new one.
    manager.showViewControllerFor(node(u"settings"_s));
    EXPECT_EQ(manager.documentListViewController(), nullptr);
    manager.showViewControllerFor(node(u"all"_s));
    EXPECT_NE(manager.documentListViewController(), nullptr);
    EXPECT_NE(manager.documentListViewController(), table.data());
}

// A document asked for while the library settings show (picked in the
// desktop's search, made by New Entry) leaves them for the list of all
// documents, which is asked once more to show it; a request while a list
// shows is left to that list, and one for a document of another library
// leaves the settings as they are.
TEST_F(MainViewTest, ADocumentAskedForFromTheSettingsIsShownInTheListOfAll)
{
    fillLibrary();
    show();
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.post(QString(mx_shouldSelectTreeNode), nullptr, {{u"node"_s, u"settings"_s}});
    ASSERT_TRUE(shows<LibrarySettingsStandInController>());

    // What each request found when it reached this observer, the last one:
    // the node of the list shown.
    QStringList seen;
    // An observer that ran while the settings were still up would note "no list". Finding "all" on
    // the first delivery therefore shows that the switch happened before the request got this far.
    const NotificationToken token = center.addObserver(
        QString(mx_shouldSelectDocumentByUID), nullptr, NotificationCenter::Delivery::Main, [&](const Notification &) {
            DocumentListViewController *list = controller->manager()->documentListViewController();
            seen.append(shows<DocumentListViewController>() && list->representedNode()
                            ? list->representedNode()->uid()
                            : u"no list"_s);
        });
    // Asked for without a sender (another window's list asks so) and not
    // held by this library: the settings stay.
    center.post(QString(mx_shouldSelectDocumentByUID), nullptr, {{u"uid"_s, u"elsewhere"_s}});
    // Gives a delayed reaction the chance to happen before the settings are checked.
    test::processPostedEvents();
    EXPECT_TRUE(shows<LibrarySettingsStandInController>());
    // The foreign request was noted as well and would spoil the count of two below.
    seen.clear();

    center.post(QString(mx_shouldSelectDocumentByUID), lib.library.get(), {{u"uid"_s, u"d3"_s}});
    // One request gives two entries: the original, and the repeat made once the list is there to
    // answer it.
    EXPECT_TRUE(test::processEventsUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (QStringList{u"all"_s, u"all"_s}));
    // The sidebar's selection has moved along with the destination.
    EXPECT_EQ(controller->treeController()->selectedNode(), node(u"all"_s));

    center.post(QString(mx_shouldSelectDocumentByUID), lib.library.get(), {{u"uid"_s, u"d4"_s}});
    test::processPostedEvents();
    // Only one entry is added this time, because the list already shown takes the request and no
    // repeat is needed.
    EXPECT_EQ(seen, (QStringList{u"all"_s, u"all"_s, u"all"_s}));
    // The observer holds references to this test's locals, so it must be gone before they are.
    center.removeObserver(token);
}

TEST_F(MainViewTest, ThePlaceholderIsRecheckedOnlyWhenTheLibraryEmptiesOrFills)
{
    show();
    controller->treeController()->selectNodeWithUID(u"all"_s);
    ASSERT_TRUE(shows<MVPlaceholderViewController>());
    QPointer<MVPlaceholderViewController> placeholder = controller->manager()->placeholderViewController();

    lib.document(u"d1"_s);
    lib.save();
    // Going from 0 to 1 crosses the border between empty and filled and replaces the placeholder;
    // going from 1 to 2 doesn't, so the list object must stay the same.
    lib.library->setDocumentCount(1); // posts mx_didChangeDocumentCount
    ASSERT_TRUE(shows<DocumentListViewController>());
    QPointer<DocumentListViewController> list = controller->manager()->documentListViewController();
    lib.library->setDocumentCount(2);
    EXPECT_EQ(controller->manager()->documentListViewController(), list); // not rebuilt
    lib.library->setDocumentCount(0);
    EXPECT_EQ(shown(), placeholder.data()); // the one placeholder of this set-up

    LinkCatcher catcher;
    // Keeps the click from opening a real browser. The handler is removed before the catcher goes
    // out of scope, as Qt would otherwise keep a pointer to it.
    QDesktopServices::setUrlHandler(u"https"_s, &catcher, "open");
    placeholder->helpButton()->click();
    QDesktopServices::unsetUrlHandler(u"https"_s);
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_TRUE(catcher.opened.first().toString().endsWith(u"?ref=app#import"_s))
        << catcher.opened.first().toString().toStdString();
}

TEST_F(MainViewTest, TheProgressAreaFollowsTheProgressAndTheStop)
{
    show();
    auto post = [](const QVariantMap &info) {
        NotificationCenter::defaultCenter().post(QString(mx_shouldUpdateProgressUI), nullptr, info);
    };
    // The bar and the archive button take turns: one is visible exactly when the other isn't. A
    // value equal to the maximum means done, a maximum of 1 is shown as indeterminate, and a
    // missing "cancellable" leaves the stop button available.
    const struct {
        const char *name;
        QVariantMap info;
        bool barShown, indeterminate, stopShown, archiveShown;
    } cases[] = {
        {"importing", {{u"max"_s, 10}, {u"value"_s, 3}}, true, false, true, false},
        {"done", {{u"max"_s, 10}, {u"value"_s, 10}}, false, false, false, true},
        {"one operation", {{u"max"_s, 1}, {u"value"_s, 0.5}}, true, true, true, false},
        {"loading", {{u"max"_s, 5}, {u"value"_s, 2}, {u"cancellable"_s, false}}, true, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        post(c.info);
        EXPECT_EQ(controller->progressIndicator()->isVisible(), c.barShown);
        if (c.barShown) {
            // A maximum of 0 is how a Qt progress bar is told to show activity without a fraction.
            EXPECT_EQ(controller->progressIndicator()->maximum() == 0, c.indeterminate);
        }
        EXPECT_EQ(controller->progressStop()->isVisible(), c.stopShown);
        EXPECT_EQ(controller->archivedButton()->isVisible(), c.archiveShown);
    }

    post({{u"max"_s, 10}, {u"value"_s, 3}});
    controller->progressStop()->click();
    EXPECT_TRUE(controller->cancelled());
    // Without the pending stop, 4 of 10 would bring back a bar with a fraction and the stop
    // button. A late report must not undo the user's stop.
    post({{u"max"_s, 10}, {u"value"_s, 4}});
    EXPECT_TRUE(controller->progressIndicator()->isVisible());
    EXPECT_EQ(controller->progressIndicator()->maximum(), 0); // indeterminate, dimmed
    EXPECT_NE(controller->progressIndicator()->graphicsEffect(), nullptr);
    EXPECT_FALSE(controller->progressStop()->isVisible());
    // The import queue is empty: the stop completes on a later turn.
    ASSERT_TRUE(test::processEventsUntil([&] { return !controller->cancelled(); }));
    EXPECT_FALSE(controller->progressIndicator()->isVisible());
    EXPECT_TRUE(controller->archivedButton()->isVisible());
    EXPECT_EQ(controller->progressIndicator()->graphicsEffect(), nullptr);
}

TEST_F(MainViewTest, HidingAndShowingRegistersEverythingOnce)
{
    fillLibrary();
    show();
    // Two rounds, because a registration left behind at hiding shows up as a duplicate at the next
    // showing.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        window->hide();
        EXPECT_TRUE(controller->treeController()->content().isEmpty());
        EXPECT_FALSE(window->supplementalTargets().contains(controller.data()));
        // The manager exists only while the view is shown, so code reached while hidden can't
        // count on it.
        EXPECT_EQ(controller->manager(), nullptr);
        window->show();
        EXPECT_EQ(window->supplementalTargets().count(controller.data()), 1);
        EXPECT_FALSE(controller->treeController()->content().isEmpty());
    }
    const int rebuilds = controller->refresh().rebuildsStarted();
    NotificationCenter::defaultCenter().post(QString(mx_shouldUpdateView));
    // The view has been shown three times by now. Observers left over from the earlier showings
    // would start up to three rebuilds for this one post.
    EXPECT_EQ(controller->refresh().rebuildsStarted(), rebuilds + 1);
    EXPECT_EQ(window->supplementalTargetForCommand(Command::StopImport), controller.data());
}

TEST_F(MainViewTest, TheArchiveToggleMirrorsAndFlipsTheDeviceSetting)
{
    fillLibrary();
    // Set before show(), so the button has to pick up the stored value as the view appears, not
    // through a later change.
    lib.library->settingsLocal()->setLShowArchived(true);
    lib.save();
    show();
    EXPECT_TRUE(controller->archivedButton()->isChecked());
    controller->archivedButton()->click();
    EXPECT_FALSE(lib.library->settingsLocal()->lShowArchived());
    EXPECT_FALSE(controller->archivedButton()->isChecked());
    CommandState state;
    // The menu's state is asked for separately from the button and must agree with it after the
    // flip.
    controller->validateCommand(Command::ToggleArchiveVisibility, state);
    EXPECT_EQ(state.checked, false);
}

// The popover of a record's node opens beside the request's button, or
// near the view's right edge without one; a request without node closes it.
TEST_F(MainViewTest, TreeItemPopoversOpenForRecordsOnlyAndCloseOnScrolling)
{
    fillLibrary();
    show();
    // An empty uid posts the request without a node, which is the way to close the popover.
    const auto request = [&](const QString &uid) {
        QVariantMap info;
        if (!uid.isEmpty())
            info.insert(u"node"_s, QVariant::fromValue(node(uid)));
        NotificationCenter::defaultCenter().post(QString(mx_showTreeItemPopover), nullptr, info);
    };
    request(u"contacts/unassigned"_s);
    EXPECT_FALSE(MVMainViewController::sharedPopover()) << "no record behind it";
    request(u"c2"_s);
    QPointer<MVSettingsPopoverView> popover = MVMainViewController::sharedPopover();
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->isVisible());
    const QPoint viewRight = controller->view()->mapToGlobal(QPoint(controller->view()->width() - 100, 0));
    const QRect screen = popover->screen()->availableGeometry();
    // With a view 1000 wide the square starts at 900 and the popover is expected 50 further, at
    // 950 from the view's left edge. Where that would run past the screen, it moves left until it
    // fits. Three pixels of tolerance are allowed.
    EXPECT_NEAR(popover->x(), std::min(viewRight.x() + 50, screen.right() - popover->width()), 3)
        << "beside the square near the right edge, on the screen";
    request(QString());
    // The popover is deleted later, not within the request, so the deletion has to be delivered
    // before the pointer can be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(popover);
    EXPECT_FALSE(MVMainViewController::sharedPopover());

    // The sidebar's commands reach the main view's tree actions.
    EXPECT_TRUE(controller->answersCommand(Command::AddSender));
    controller->performCommand(Command::ShowByPaymentDate, {});
    EXPECT_TRUE(lib.settings().sPaymentDateSignificant());
}

TEST_F(MainViewTest, SavesPostedFromOtherThreadsChangeTheBadgesOnScreen)
{
    fillLibrary();
    show();
    // This test waits on the real event loop, so the manual scheduler is replaced, and the
    // intervals are cut to 5 ms to keep the waits short.
    controller->refresh().setScheduler(RefreshScheduler::standard());
    controller->refresh().setIntervals({std::chrono::milliseconds(5), std::chrono::milliseconds(5)});
    // The node is fetched on each poll because the tree may be rebuilt in between; while it is
    // missing the badge counts as unset and the wait goes on.
    const auto inboxBadge = [&] {
        const std::shared_ptr<MVTreeObject> inbox = node(u"filter/inbox"_s);
        return inbox ? inbox->badge() : std::nullopt;
    };
    NotificationCenter::defaultCenter().post(QString(mx_shouldUpdateBadge));
    // The ten unconfirmed documents of fillLibrary().
    ASSERT_TRUE(test::processEventsUntil([&] { return inboxBadge() == u"10"_s; })) << inboxBadge()->toStdString();
    EXPECT_EQ(ApplicationBadge::shared().label(), u"10"_s);

    // A background save: its notifications come from its own thread.
    for (int i = 100; i < 105; ++i)
        lib.document(u"d%1"_s.arg(i), [](DocumentSchema &d) { d.setConfirmed(false); });
    // The data is saved and the warning logged on the main thread before the other thread starts;
    // only the two notifications are posted from there.
    lib.save();
    lib.library->userLog()->warn(u"A file could not be read"_s);
    std::thread saver([] {
        NotificationCenter::defaultCenter().post(QString(mx_shouldUpdateTree));
        NotificationCenter::defaultCenter().post(QString(mx_shouldUpdateBadge));
    });
    // The main thread is blocked until both posts have returned, so posting must not wait for it.
    // The badges change only as events are processed afterwards.
    saver.join();
    // The ten from before and the five just added.
    EXPECT_TRUE(test::processEventsUntil([&] { return inboxBadge() == u"15"_s; }));
    EXPECT_TRUE(test::processEventsUntil([&] { return node(u"settings"_s)->badge() == u"\u26A0\uFE0F"_s; }));
    // The application's badge follows the recount in a turn of its own.
    EXPECT_TRUE(test::processEventsUntil([] { return ApplicationBadge::shared().label() == u"15"_s; }))
        << ApplicationBadge::shared().label().value_or(QString()).toStdString();
}

TEST_F(MainViewTest, RenderingOfAFilledLibrary)
{
    lib.library->userLog()->warn(u"A file could not be read"_s);
    lib.library->userLog()->error(u"A page could not be stored"_s);
    // Has to be set before the view is shown and stay until the recount has run; it is removed
    // right after, so later tests don't inherit it.
    UserDefaults::standard().setValue(u"ShowUnconfirmed"_s, true);
    fillLibrary();
    show(QSize(1100, 760));
    scheduler->advance(500); // the first recount
    UserDefaults::standard().remove(u"ShowUnconfirmed"_s);
    controller->treeController()->selectNodeWithUID(u"filter/inbox"_s); // the outline announces it
    ASSERT_TRUE(shows<DocumentListViewController>());
    EXPECT_EQ(controller->manager()->documentListViewController()->representedNode(), node(u"filter/inbox"_s));
    EXPECT_EQ(node(u"settings"_s)->badge(), u"\u26A0\uFE0F"_s);
    // All the unconfirmed documents of the fixture belong to c1, so its node has something to
    // count.
    EXPECT_TRUE(node(u"c1"_s)->badge().has_value());
    EXPECT_TRUE(test::writeTestImage(*window, u"main-view-library"_s));
}

TEST_F(MainViewTest, AMenusViewModeItemsMarkTheModeShownAndSwitchIt)
{
    fillLibrary();
    show();
    controller->treeController()->selectNodeWithUID(u"all"_s);
    ASSERT_TRUE(shows<DocumentListViewController>());
    // Two items of one command, told apart by their tags, as View has them.
    QMenu menu(window);
    QAction *asList = menu.addAction(u"As List"_s);
    QAction *asTable = menu.addAction(u"As Table"_s);
    for (QAction *item : {asList, asTable}) {
        item->setObjectName(selectorOf(Command::UpdateViewMode));
        // The tag is the value that ends up in the ViewMode default: 0 for the list and 1 for the
        // table.
        item->setData(item == asList ? 0 : 1);
    }
    // The check marks are brought up to date only by validating, so each reading validates the
    // menu first.
    const auto marks = [&] {
        CommandRouter::validateMenu(&menu, window);
        return std::make_pair(asList->isChecked(), asTable->isChecked());
    };
    EXPECT_EQ(marks(), std::make_pair(true, false));
    // Sending passes the item's tag along, which is all that says which mode is wanted, as both
    // items carry the same command.
    ASSERT_TRUE(CommandRouter::send(Command::UpdateViewMode, asTable->data(), window));
    EXPECT_EQ(UserDefaults::standard().value(u"ViewMode"_s).toInt(), 1);
    ASSERT_TRUE(shows<DocumentListViewController>());
    EXPECT_EQ(controller->manager()->documentListViewController()->kind(), DocumentListKind::table);
    EXPECT_EQ(marks(), std::make_pair(false, true));
}

TEST_F(MainViewTest, RenderingOfAnEmptyLibrary)
{
    show(QSize(1000, 640));
    // The library was not filled, so the selection that gives a list in the other tests gives the
    // placeholder here.
    controller->treeController()->selectNodeWithUID(u"all"_s);
    ASSERT_TRUE(shows<MVPlaceholderViewController>());
    EXPECT_TRUE(test::writeTestImage(*window, u"main-view-empty-library"_s));
}

} // namespace
} // namespace kelvara

#include "MainViewTest.moc"
