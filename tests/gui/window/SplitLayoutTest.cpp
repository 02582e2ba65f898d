// The split layout: its three controllers and their panes, the commands it
// passes to the sidebar, the selection flowing from the sidebar to the
// content, registrations across hide and show, and a rendering.
#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/model/LocalSchema.h"
#include "core/model/TagSchema.h"
#include "core/navigation/ApplicationBadge.h"
#include "core/navigation/SidebarRefresh.h"
#include "gui/ui/MxView.h"
#include "gui/window/CommandRouter.h"
#include "gui/window/DestinationViewManager.h"
#include "gui/window/DocumentListViewController.h"
#include "gui/window/LibrarySettingsMakers.h"
#include "gui/window/MVContentViewController.h"
#include "gui/window/MVKelvaraWindow.h"
#include "gui/window/MVMainSplitViewController.h"
#include "gui/window/MVPlaceholderViewController.h"
#include "gui/window/MVSettingsPopoverView.h"
#include "gui/window/MVSidebarViewController.h"
#include "gui/window/MVTreeController.h"
#include "support/LogRecorder.h"
#include "support/TestImages.h"
#include "support/Waiting.h"
#include "support/navigation/ManualScheduler.h"
#include "support/navigation/NavigationLibrary.h"

#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;
using test::ManualScheduler;
using test::NavigationLibrary;

// Counts the notifications of one name while it lives.
struct PostedCount
{
    // The handler writes through this, so the object has to stay where it was made until the token
    // is removed. With no sender named, a post counts whoever sent it, such as the one that passes
    // the tree as its sender. Posting delivery raises the count within the post itself, so a test
    // can read it on the next line.
    explicit PostedCount(const QString &name)
        : token(NotificationCenter::defaultCenter().addObserver(name, nullptr, NotificationCenter::Delivery::Posting,
                                                                [this](const Notification &) { ++count; }))
    {
    }
    // Ends the registration before count goes away, since a later post would otherwise write into
    // a dead object.
    ~PostedCount() { NotificationCenter::defaultCenter().removeObserver(token); }
    int count = 0;
    // Declared after count, so count is already 0 when the constructor registers the observer.
    NotificationToken token;
};

// A list whose first selected document is fixed.
class SelectingList : public DocumentListViewController
{
public:
    // Only the selected document is replaced; the rest is the ordinary list. That gives the split
    // layout a known answer to pass on without a click on a row.
    SelectingList() : DocumentListViewController(DocumentListKind::list) {}
    std::optional<QString> firstSelectedDocumentUID() const override { return u"d3"_s; }
};

// Each test gets its own library and a scheduler it controls; window and split stay null until
// show() is called. The accessors for the panes go through split, so they are for use after show()
// only.
class SplitLayoutTest : public ::testing::Test
{
protected:
    SplitLayoutTest()
    {
        // These settings hold the view mode, the selected tree node and the splitter's place. They
        // outlive a window, so they are removed before and after each test; otherwise the first
        // destination or the pane widths would depend on the test that ran before.
        for (const QString &key : {u"ViewMode"_s, u"MVOutlineSelection"_s, u"MVMainViewController"_s})
            UserDefaults::standard().remove(key);
        // Scheduled work runs at once, which lets the tests select tree nodes straight after
        // show() without waiting.
        scheduler->setRunsInline(true);
    }
    ~SplitLayoutTest() override
    {
        // The window goes first, because the split view is its central widget. The QPointer turns
        // null if the controller goes along with it, and the second delete then does nothing; if
        // not, it deletes the controller here.
        delete window;
        delete split.data();
        ApplicationBadge::shared().clear();
        for (const QString &key : {u"ViewMode"_s, u"MVOutlineSelection"_s, u"MVMainViewController"_s})
            UserDefaults::standard().remove(key);
    }

    void fillLibrary()
    {
        lib.contact(u"c1"_s, u"Amazon"_s);
        lib.contact(u"c2"_s, u"Bauhaus"_s);
        lib.category(u"k1"_s, u"Office"_s);
        lib.tag(u"t1"_s, u"Tax 2024"_s);
        for (int i = 0; i < 12; ++i) {
            lib.document(u"d%1"_s.arg(i), [&](DocumentSchema &d) {
                // Every third document is unconfirmed: 0, 3, 6 and 9, four of twelve.
                d.setConfirmed(i % 3 != 0);
                // Odd numbers go to c1 and even ones to c2, six each, so both contacts have
                // documents to list.
                d.setContact(i % 2 ? u"c1"_s : u"c2"_s);
                d.setCategory(u"k1"_s);
                // The date is packed as year, month, day in one number, with month and day both 1
                // + i: document 0 gets 20240101 and document 11 gets 20241212. More than twelve
                // documents would run past month 12.
                d.setDate(20240000 + (1 + i) * 100 + 1 + i);
            });
        }
        lib.save();
        // The count decides between a list and the placeholder, so it is brought up to date before
        // a window is made.
        lib.library->handleDocumentsCount();
    }

    // The split layout in a shown window.
    MVMainSplitViewController &show(QSize size = QSize(1000, 640))
    {
        window = new MVKelvaraWindow;
        split = makeController<MVMainSplitViewController>(lib.library);
        // Called for its effect: loading the view makes the two child controllers, and the next
        // line needs the sidebar.
        split->view();
        // Set before the window is shown, because showing fills the tree and that work should
        // already go through the test's scheduler.
        sidebar()->sidebar().setRefreshScheduler(scheduler);
        window->setCentralWidget(split->view());
        window->resize(size);
        window->show();
        return *split;
    }

    MVSidebarViewController *sidebar() const { return split->sidebarViewController(); }
    MVContentViewController *content() const { return split->contentViewController(); }
    MVTreeController *tree() const { return sidebar()->treeController(); }
    std::shared_ptr<MVTreeObject> node(const QString &uid) const { return tree()->nodeForUID(uid); }
    MxViewControllerBase *shown() const
    {
        // The content has no manager while the window is hidden, and the answer is then null.
        return content()->manager() ? content()->manager()->destinationViewController() : nullptr;
    }
    template<typename T>
    bool shows() const
    {
        // A dynamic_cast of null is null, so this is false, not a crash, when nothing is shown.
        return dynamic_cast<T *>(shown()) != nullptr;
    }
    std::shared_ptr<MVTreeObject> listedNode() const
    {
        // Needs a manager, so the window has to be shown. A destination that is no document list
        // gives null.
        DocumentListViewController *list = content()->manager()->documentListViewController();
        return list ? list->representedNode() : nullptr;
    }

    NavigationLibrary lib;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    MVKelvaraWindow *window = nullptr;
    QPointer<MVMainSplitViewController> split;
};

TEST_F(SplitLayoutTest, TwoPanesWithTheirLimitsAndTheirOwnControllers)
{
    fillLibrary();
    show();
    QSplitter *panes = split->splitter();
    ASSERT_EQ(panes->count(), 2);
    EXPECT_EQ(panes->widget(0), sidebar()->view());
    EXPECT_EQ(panes->widget(1), content()->view());
    EXPECT_EQ(sidebar()->view()->objectName(), u"sidebar-vc"_s);
    EXPECT_EQ(content()->view()->objectName(), u"content-vc"_s);
    EXPECT_EQ(sidebar()->parent(), split.data());
    EXPECT_EQ(content()->parent(), split.data());
    EXPECT_FALSE(panes->childrenCollapsible());

    // Dragged, the sidebar stays within 200 and 400 pixels and the content
    // keeps 400; the place is kept under "MVMainViewController".
    for (const auto &[drag, expected] : {std::pair{-300, 200}, std::pair{500, 400}, std::pair{-100, 300}}) {
        // The drags build on each other. The first stops at the lower limit, 200; from there 500
        // more would be 700 and stops at 400; the last moves freely, 400 - 100 = 300.
        SCOPED_TRACE(drag);
        // In a QSplitter the handle of index 1 lies between the first and second widget; the one
        // of index 0 is hidden.
        QSplitterHandle *handle = panes->handle(1);
        const QPoint grip(handle->width() / 2, handle->height() / 2);
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        QTest::mouseMove(handle, grip + QPoint(drag, 0));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(drag, 0));
        EXPECT_EQ(sidebar()->view()->width(), expected);
        EXPECT_GE(content()->view()->width(), 400);
        // The setting is a list with the sidebar's width first. If nothing was stored, the chain
        // yields 0 and the comparison fails cleanly.
        EXPECT_EQ(UserDefaults::standard().value(u"MVMainViewController"_s).toList().value(0).toInt(), expected);
    }

    // The sidebar holds the tree and its strip; the destination fills the content.
    EXPECT_FALSE(sidebar()->treeContent().isEmpty());
    EXPECT_TRUE(sidebar()->archivedButton()->isVisible());
    // Layout requests are posted events; the destination has its final geometry only once they are
    // handled.
    test::processPostedEvents();
    EXPECT_EQ(content()->destinationView()->geometry(), content()->view()->rect());
    ASSERT_NE(content()->manager(), nullptr);
    EXPECT_TRUE(shows<DocumentListViewController>()); // the restored selection, "all"
}

TEST(SplitLayout, WithoutALibraryOrADestinationItSaysSoAndStaysEmpty)
{
    // Made before the controllers and kept beyond them, since the last two checks count lines
    // written while they are destroyed.
    test::LogRecorder logs;
    {
        auto *split = makeController<MVMainSplitViewController>(nullptr);
        split->view();
        EXPECT_TRUE(logs.contains(u"#split viewDidLoad: Library is nil"_s));
        // With no library the load stops before children and splitter are made, so the questions
        // below have to be answered without a sidebar or content.
        EXPECT_EQ(split->sidebarViewController(), nullptr);
        EXPECT_EQ(split->splitter(), nullptr);
        EXPECT_FALSE(split->answersCommand(Command::AddTag));
        EXPECT_EQ(split->selectedDocumentUID(), std::nullopt);
        delete split;
    }
    // view() is never called on this one, so there is no destination view to constrain and the
    // call has to end with its warning.
    auto *content = makeController<MVContentViewController>(nullptr);
    content->setupSafeAreaConstraints(); // before its view is made
    EXPECT_EQ(logs.countExactly(MxLogLevel_warning, u"#content setupSafeAreaConstraints: destinationView is nil"_s), 1);
    delete content;
    EXPECT_EQ(logs.countExactly(MxLogLevel_debug, u"#deinit MVContentViewController"_s), 1);
    EXPECT_EQ(logs.countExactly(MxLogLevel_debug, u"#deinit MVMainSplitViewController"_s), 1);
}

TEST_F(SplitLayoutTest, TheForwardedCommandsReachTheSidebar)
{
    fillLibrary();
    show();
    for (const Command command : {Command::UpdateViewMode, Command::ShowLibrarySettings, Command::AddSender,
                                  Command::AddCategory, Command::AddTag, Command::Paste,
                                  Command::ToggleArchiveVisibility}) {
        SCOPED_TRACE(selectorOf(command).toStdString());
        EXPECT_TRUE(split->answersCommand(command));
    }
    // The sidebar answers this one itself, as a target of its own in the window, so the split
    // controller must not claim it too.
    EXPECT_FALSE(split->answersCommand(Command::StopImport)); // the sidebar's own

    // The library settings: the sidebar selects them and the content shows them.
    split->performCommand(Command::ShowLibrarySettings, {});
    // The content may follow the selection only after events have run, hence the wait before the
    // selected node is read.
    ASSERT_TRUE(test::processEventsUntil([&] { return shows<LibrarySettingsStandInController>(); }));
    EXPECT_EQ(tree()->selectedNode()->uid(), u"settings"_s);

    // The view mode moves the selection to all documents and shows the table.
    split->performCommand(Command::UpdateViewMode, 1);
    EXPECT_EQ(UserDefaults::standard().value(u"ViewMode"_s).toInt(), 1);
    EXPECT_EQ(tree()->selectedNode()->uid(), u"all"_s);
    ASSERT_TRUE(shows<DocumentListViewController>());
    EXPECT_EQ(content()->manager()->documentListViewController()->kind(), DocumentListKind::table);

    // A new tag waits to be selected with its title in editing.
    split->performCommand(Command::AddTag, {});
    // The uid is held back until the tree has a node for it; the record itself can already be
    // found in the context.
    ASSERT_TRUE(tree()->nextUIDToBeSelected().has_value());
    const TagSchema *tag = TagSchema::mxGetRecord(lib.moc.get(), *tree()->nextUIDToBeSelected());
    ASSERT_NE(tag, nullptr);
    // An unset title and an empty one both pass.
    EXPECT_TRUE(tag->title().value_or(QString()).isEmpty());

    // Hiding archived records: the setting, the button and a tree rebuild.
    lib.library->settingsLocal()->setLShowArchived(false);
    // Made after the setting is lowered, so only posts caused by the toggle are counted.
    PostedCount treeUpdates{QString(mx_shouldUpdateTree)};
    // Sent through the router from the window, not to the split controller directly, so the way to
    // the target is tested as well.
    EXPECT_TRUE(CommandRouter::send(Command::ToggleArchiveVisibility, {}, window));
    EXPECT_TRUE(lib.library->settingsLocal()->lShowArchived());
    EXPECT_TRUE(sidebar()->archivedButton()->isChecked());
    EXPECT_EQ(treeUpdates.count, 1);

    // The sidebar opens the tree item popover as the classic layout does.
    NotificationCenter::defaultCenter().post(QString(mx_showTreeItemPopover), nullptr,
                                             {{u"node"_s, QVariant::fromValue(node(u"c2"_s))}});
    // A QPointer shows the popover's deletion by turning null, which the last check relies on.
    QPointer<MVSettingsPopoverView> popover = SidebarPane::sharedPopover();
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->isVisible());
    // A post without a node closes the popover that is open.
    NotificationCenter::defaultCenter().post(QString(mx_showTreeItemPopover));
    // A deleteLater() is carried out only when its DeferredDelete event is handled, so those
    // events are sent here by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(popover);
}

TEST_F(SplitLayoutTest, TheSelectionFlowsFromTheSidebarToTheContent)
{
    fillLibrary();
    // Replaced before show(), because the first list is made as the window appears.
    DocumentListMakers::setMaker(DocumentListKind::list, [] { return makeController<SelectingList>(); });
    struct Restore
    {
        // Runs also when an ASSERT leaves the test early, so the maker cannot reach later tests.
        ~Restore() { DocumentListMakers::setMaker(DocumentListKind::list, {}); }
    } restore;
    show();
    tree()->selectNodeWithUID(u"c1"_s);
    ASSERT_TRUE(shows<DocumentListViewController>());
    EXPECT_EQ(listedNode(), node(u"c1"_s));
    EXPECT_EQ(split->selectedDocumentUID(), u"d3"_s);

    // Not a node, the node already selected, a uid that is no text: nothing.
    PostedCount selections{QString(mx_didUpdateTreeNodeSelection)};
    // The node entry holds a text where a tree node belongs; the content has to keep the node it
    // lists.
    NotificationCenter::defaultCenter().post(QString(mx_didUpdateTreeNodeSelection), tree(), {{u"node"_s, u"c2"_s}});
    EXPECT_EQ(listedNode(), node(u"c1"_s));
    NotificationCenter::defaultCenter().post(QString(mx_shouldSelectTreeNode), nullptr, {{u"uid"_s, u"c1"_s}});
    NotificationCenter::defaultCenter().post(QString(mx_shouldSelectTreeNode), nullptr, {{u"uid"_s, 2}});
    test::processPostedEvents();
    // Neither request led to a selection: c1 was selected already, and 2 is a number, not a text.
    EXPECT_EQ(selections.count, 1); // the one posted above
    EXPECT_EQ(listedNode(), node(u"c1"_s));

    NotificationCenter::defaultCenter().post(QString(mx_shouldSelectTreeNode), nullptr, {{u"uid"_s, u"c2"_s}});
    ASSERT_TRUE(test::processEventsUntil([&] { return listedNode() == node(u"c2"_s); }));

    // The library empties: the placeholder; its first document: the list again.
    lib.library->setDocumentCount(0);
    // No events are processed in between: the content answers a change of the count directly, and
    // it keeps the selected node, so c2 is listed again afterwards.
    EXPECT_TRUE(shows<MVPlaceholderViewController>());
    lib.library->setDocumentCount(12);
    EXPECT_TRUE(shows<DocumentListViewController>());
    EXPECT_EQ(listedNode(), node(u"c2"_s));
}

TEST_F(SplitLayoutTest, HidingAndShowingRegistersEverythingOnce)
{
    fillLibrary();
    // Stored as true, so the button has to be checked again after each showing; an unchecked
    // button would mean the setting was not read.
    lib.library->settingsLocal()->setLShowArchived(true);
    lib.save();
    show();
    // Two rounds, because a registration left behind by one hide shows up as a double at the next
    // show.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        window->hide();
        for (QObject *target : {static_cast<QObject *>(split.data()), static_cast<QObject *>(sidebar())})
            EXPECT_FALSE(window->supplementalTargets().contains(target));
        // Hiding also empties the tree and drops the content's manager; showing has to build both
        // again.
        EXPECT_TRUE(tree()->content().isEmpty());
        EXPECT_EQ(content()->manager(), nullptr);
        window->show();
        for (QObject *target : {static_cast<QObject *>(split.data()), static_cast<QObject *>(sidebar())})
            EXPECT_EQ(window->supplementalTargets().count(target), 1);
        EXPECT_FALSE(tree()->content().isEmpty());
        EXPECT_TRUE(sidebar()->archivedButton()->isChecked());
        EXPECT_NE(shown(), nullptr);
    }
    // The showings started rebuilds of their own, so only the difference tells: one notification,
    // one rebuild.
    const int rebuilds = sidebar()->sidebar().refresh().rebuildsStarted();
    NotificationCenter::defaultCenter().post(QString(mx_shouldUpdateView));
    EXPECT_EQ(sidebar()->sidebar().refresh().rebuildsStarted(), rebuilds + 1);

    // One content observer: one choice of destination per selection.
    test::LogRecorder logs;
    tree()->selectNodeWithUID(u"c1"_s);
    EXPECT_EQ(logs.count(MxLogLevel_debug, u"#mainvc doShowViewController"_s), 1);
    // The commands the split controller does not take still find the sidebar after the repeated
    // showings.
    EXPECT_EQ(window->supplementalTargetForCommand(Command::StopImport), sidebar());
}

TEST_F(SplitLayoutTest, RenderingOfAFilledLibrary)
{
    fillLibrary();
    show(QSize(1100, 700));
    // The scheduler's clock moves only when told to; without this step the picture would be taken
    // before the recount.
    scheduler->advance(500); // the first recount
    tree()->selectNodeWithUID(u"filter/inbox"_s);
    ASSERT_TRUE(shows<DocumentListViewController>());
    // Lets pending layout and updates finish before the window is drawn.
    test::processPostedEvents();
    EXPECT_TRUE(test::writeTestImage(*window, u"split-layout-library"_s));
}

} // namespace
} // namespace kelvara
