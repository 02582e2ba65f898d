// The sidebar's tree controller: the first selection, the selection and the
// expanded nodes kept across content swaps and launches, headings that
// cannot be selected, drops of documents onto nodes, and the scroll
// position.
#include "SidebarFixture.h"

#include "core/foundation/data/PropertyList.h"
#include "core/foundation/threading/Notifications.h"
#include "core/foundation/types/PasteboardTypes.h"
#include "core/model/DocumentTags.h"
#include "gui/ui/MVMenuDelegate.h"
#include "gui/window/MVScrollView.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

class Sidebar : public test::SidebarTestBase
{
protected:
    // Returned as the raw variant, so a missing entry can be told from a stored text.
    QVariant storedSelection() const { return defaults.value(u"MVOutlineSelection"_s); }
    // The stored value says collapsed, not expanded: true for a closed node, false for an open
    // one, under a key that ends in the node's uid.
    QVariant storedCollapsed(const QString &uid) const { return defaults.value(u"MVOutlineCollapsed-"_s + uid); }
    // visualRect() is in viewport coordinates, so the click goes to the viewport. The row must be
    // laid out and inside an open group, or its rectangle is empty.
    void click(const QString &uid, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(outline().viewport(), button, {}, rectOf(uid).center());
    }
};

// Each case is a launch of its own over the same defaults. The entry is set or removed first,
// because the case before has left its own selection stored there.
TEST_F(Sidebar, FirstTreeSelectsTheStoredNodeOrAll)
{
    const struct {
        const char *name;
        std::optional<QString> stored;
        QString selected; // empty: none
    } cases[] = {
        {"first launch", std::nullopt, u"all"_s},
        {"the library settings are never restored", u"settings"_s, u"all"_s},
        {"a fixed node", u"filter/inbox"_s, u"filter/inbox"_s},
        {"a contact", u"c1"_s, u"c1"_s},
        {"a node that is gone stays pending", u"gone"_s, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored)
            defaults.setValue(u"MVOutlineSelection"_s, *c.stored);
        else
            defaults.remove(u"MVOutlineSelection"_s);
        // Made before the controller, so that it catches the very first announcement. It also
        // covers the dropping of the previous case's controller, which must announce nothing.
        test::SelectionLog log;
        MVTreeController &tree = makeController();
        tree.setContent({}); // the library not read yet: the choice waits
        tree.setContent(buildTree());
        EXPECT_EQ(selectedUid(), c.selected);
        EXPECT_EQ(log.uids(), c.selected.isEmpty() ? QStringList() : QStringList{c.selected});
        // For the uid that is gone, nothing is selected or announced; "gone" stays both the
        // pending uid and the stored one, so a later tree may still satisfy it.
        EXPECT_EQ(tree.nextUIDToBeSelected(), c.selected.isEmpty() ? c.stored : std::nullopt);
        EXPECT_EQ(storedSelection(), c.selected.isEmpty() ? QVariant(*c.stored) : QVariant(c.selected));
    }
}

// The swaps build on each other, and the log collects across all of them, so each expected list
// contains the entries of the steps before it.
TEST_F(Sidebar, SwapsKeepTheSelectionByUidAndAnnounceOnlyChanges)
{
    MVTreeController &tree = makeController();
    tree.setContent(buildTree());
    tree.selectNodeWithUID(u"c1"_s);
    ASSERT_EQ(selectedUid(), u"c1"_s);

    test::SelectionLog log;
    // Nodes are compared by their content, not by address: the rebuilt c1 is another object but
    // equal, so the selection moves over to it silently.
    tree.setContent(buildTree()); // an equal node: nothing announced
    EXPECT_EQ(log.uids(), QStringList());
    EXPECT_EQ(tree.selectedNode(), tree.nodeForUID(u"c1"_s)); // the new tree's node

    // With a new title the node no longer equals the old one, so it is announced again although
    // its uid has not changed.
    ContactSchema::mxGetRecord(lib.moc.get(), u"c1"_s)->setTitle(u"Amazon EU"_s);
    lib.save();
    tree.setContent(buildTree()); // the same uid with another title
    EXPECT_EQ(log.uids(), QStringList({u"c1"_s}));
    EXPECT_EQ(tree.selectedNode()->title(), u"Amazon EU"_s);

    tree.setNextUIDToBeSelected(u"tags/new"_s); // not built yet: asked for again next time
    tree.setContent(buildTree());
    EXPECT_EQ(selectedUid(), u"c1"_s);
    EXPECT_EQ(tree.nextUIDToBeSelected(), u"tags/new"_s);
    // Withdrawn here, or the uid would stay pending through the swaps that follow.
    tree.setNextUIDToBeSelected(std::nullopt);

    // Asking for the node already selected changes nothing; only texts ask.
    tree.handleSelectTreeNodeWithUID(u"c1"_s);
    tree.handleSelectTreeNodeWithUID(42);
    EXPECT_EQ(log.uids(), QStringList({u"c1"_s}));

    // A vanished node is announced as a cleared selection, but the stored uid is left alone: only
    // a node that is really selected replaces it.
    ContactSchema::mxGetRecord(lib.moc.get(), u"c1"_s)->setMxIsDeleted(true);
    lib.save();
    tree.setContent(buildTree()); // the node is gone: no selection, the stored one kept
    EXPECT_EQ(log.uids(), QStringList({u"c1"_s, u"<none>"_s}));
    EXPECT_EQ(tree.selectedNode(), nullptr);
    EXPECT_TRUE(outline().selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(storedSelection(), QVariant(u"c1"_s));

    tree.setNextUIDToBeSelected(u"t1"_s); // as after adding a tag
    tree.setContent(buildTree());
    EXPECT_EQ(selectedUid(), u"t1"_s);
    // Once the node is found the request is used up, unlike tags/new above, which stayed pending.
    EXPECT_EQ(tree.nextUIDToBeSelected(), std::nullopt);
    EXPECT_EQ(log.uids().last(), u"t1"_s);
}

// Three launches over one set of defaults. The heading and the right click must change neither the
// selection nor the stored uid, and must announce nothing.
TEST_F(Sidebar, ClicksSelectRowsButNeverHeadingsAndTheChoiceOutlivesALaunch)
{
    MVTreeController &tree = makeController();
    tree.setContent(buildTree());
    test::SelectionLog log;

    click(u"filter/starred"_s);
    EXPECT_EQ(selectedUid(), u"filter/starred"_s);
    EXPECT_EQ(storedSelection(), QVariant(u"filter/starred"_s));

    click(u"contacts"_s); // a heading
    click(u"c2"_s, Qt::RightButton);
    EXPECT_EQ(selectedUid(), u"filter/starred"_s);
    EXPECT_FALSE(tree.model()->flags(indexOf(u"contacts"_s)).testFlag(Qt::ItemIsSelectable));
    EXPECT_EQ(log.uids(), QStringList({u"filter/starred"_s}));
    EXPECT_EQ(storedSelection(), QVariant(u"filter/starred"_s));

    // The heading lies between these two rows, so one key press has to skip it in either
    // direction. The year 2024 comes from the date of d1.
    tree.selectNodeWithUID(u"settings"_s); // the keys pass over the Journal heading
    QTest::keyClick(&outline(), Qt::Key_Down);
    EXPECT_EQ(selectedUid(), u"journal/2024"_s);
    QTest::keyClick(&outline(), Qt::Key_Up);
    EXPECT_EQ(selectedUid(), u"settings"_s);
    // Selected again because the key presses have stored other uids, and the relaunch below is to
    // find this one.
    tree.selectNodeWithUID(u"filter/starred"_s);

    // The old controller is destroyed here, so the reference tree must not be used from this point
    // on; the fixture's helpers reach the new one.
    makeController().setContent(buildTree()); // relaunch
    EXPECT_EQ(selectedUid(), u"filter/starred"_s);

    // Unlike the other nodes, settings is stored but not restored, so the next launch falls back
    // to the first choice, all.
    click(u"settings"_s);
    EXPECT_EQ(storedSelection(), QVariant(u"settings"_s));
    makeController().setContent(buildTree());
    EXPECT_EQ(selectedUid(), u"all"_s);
}

// Answers every context menu with its own menu and notes the views asking.
class MenuDelegate : public QObject, public MVMenuDelegate
{
public:
    QMenu *menuForView(QWidget *view, QContextMenuEvent *) override
    {
        // One menu, owned by this object, answers every request, so the view only borrows it and
        // must not delete it.
        askedBy.push_back(view);
        return &menu;
    }
    void didCloseMenu(QMenu *) override { ++closed; }

    QMenu menu;
    std::vector<QWidget *> askedBy;
    int closed = 0;
};

// A right click on a contact and on a heading alike must ask the delegate, with the outline itself
// as the asking view, and set the clicked index without moving the selection.
TEST_F(Sidebar, ContextMenusComeFromTheMenuDelegateAndKeepTheSelection)
{
    MVTreeController &tree = makeController();
    tree.setContent(buildTree());
    MenuDelegate delegate;
    delegate.menu.addAction(u"Rename"_s);
    tree.setMenuDelegate(&delegate);

    for (const QString &uid : {u"c2"_s, u"contacts"_s}) {
        SCOPED_TRACE(uid.toStdString());
        // The event carries the position twice: in viewport coordinates to find the row, and on
        // the screen to place the menu.
        QContextMenuEvent event(QContextMenuEvent::Mouse, rectOf(uid).center(),
                                outline().viewport()->mapToGlobal(rectOf(uid).center()));
        QCoreApplication::sendEvent(outline().viewport(), &event);
        EXPECT_TRUE(event.isAccepted());
        EXPECT_EQ(outline().clickedIndex(), indexOf(uid));
        EXPECT_EQ(selectedUid(), u"all"_s);
        // Reached only because the menu opens without blocking the sender of the event. Closing it
        // here is what the delegate counts, once for each uid.
        delegate.menu.close();
    }
    EXPECT_EQ(delegate.askedBy, std::vector<QWidget *>(2, &outline()));
    EXPECT_EQ(delegate.closed, 2);
}

// Three sources decide whether a node is open: the default, which opens top-level groups and
// leaves the years closed, then a stored choice by uid, which wins both in a swap and after a
// launch.
TEST_F(Sidebar, ExpandedNodesSurviveSwapsAndLaunches)
{
    MVTreeController &tree = makeController();
    tree.setContent(buildTree());
    for (const QString &group : {u"journal"_s, u"contacts"_s, u"categories"_s, u"tags"_s}) {
        SCOPED_TRACE(group.toStdString());
        EXPECT_TRUE(outline().isExpanded(indexOf(group))); // top-level groups open at first
    }
    ASSERT_TRUE(indexOf(u"journal/2024"_s).isValid());
    EXPECT_FALSE(outline().isExpanded(indexOf(u"journal/2024"_s)));

    outline().collapse(indexOf(u"contacts"_s));
    outline().expand(indexOf(u"journal/2024"_s));
    // Both choices are written as soon as the node is toggled, and opening a node stores false
    // rather than removing the entry, as it differs from the default here.
    EXPECT_EQ(storedCollapsed(u"contacts"_s), QVariant(true));
    EXPECT_EQ(storedCollapsed(u"journal/2024"_s), QVariant(false));

    tree.setContent(buildTree());
    EXPECT_FALSE(outline().isExpanded(indexOf(u"contacts"_s)));
    EXPECT_TRUE(outline().isExpanded(indexOf(u"journal/2024"_s)));

    makeController().setContent(buildTree()); // relaunch
    EXPECT_FALSE(outline().isExpanded(indexOf(u"contacts"_s)));
    EXPECT_TRUE(outline().isExpanded(indexOf(u"journal"_s)));
    EXPECT_TRUE(outline().isExpanded(indexOf(u"journal/2024"_s)));
    // Never toggled, so this one still follows the default after the launch.
    EXPECT_TRUE(outline().isExpanded(indexOf(u"tags"_s)));
}

// The cases run in order on the same document, d2, and later ones rely on earlier ones: Alt clears
// the star and the tag set just before, and the refused drops expect the contact and the trash
// state to be as they were left. Moving or removing a case can break those after it.
TEST_F(Sidebar, DocumentsDroppedOntoNodesTakeThem)
{
    makeController().setContent(buildTree());
    // The dragged data is a property list naming the source library and the uids of its documents.
    // The library's uid decides whether a drop changes records or counts as foreign.
    auto payload = [&](const QString &libraryUid) {
        auto data = std::make_unique<QMimeData>();
        const QVariantMap item{{u"id"_s, libraryUid}, {u"items"_s, QVariantList{QVariantMap{{u"id"_s, u"d2"_s}}}}};
        data->setData(PasteboardType::documentV3, PropertyList::write(item).value());
        return data;
    };
    // The record is fetched anew at each call, so the checks see its state after the drop.
    auto document = [&] { return DocumentSchema::mxGetRecord(lib.moc.get(), u"d2"_s); };
    enum class Where { onRow, topEdge };
    // The proposed action tells what a drop would do: link to assign, move to take a tag off, copy
    // for foreign documents, ignore where nothing can be dropped. Alt over the star still proposes
    // a link, although it clears the star.
    const struct {
        const char *name;
        QString uid;
        Where where;
        bool alt;
        bool ours;               // the payload names this library
        Qt::DropAction proposed; // what the outline answers while the drag moves
        bool taken;              // whether the drop is done
        std::function<bool()> applied;
    } cases[] = {
        {"star", u"filter/starred"_s, Where::onRow, false, true, Qt::LinkAction, true,
         [&] { return document()->star(); }},
        {"Alt clears the star", u"filter/starred"_s, Where::onRow, true, true, Qt::LinkAction, true,
         [&] { return !document()->star(); }},
        {"trash", u"trash"_s, Where::onRow, false, true, Qt::LinkAction, true,
         [&] { return document()->archived() == true; }},
        {"a contact", u"c2"_s, Where::onRow, false, true, Qt::LinkAction, true,
         [&] { return document()->contact() == u"c2"_s; }},
        {"a tag", u"t1"_s, Where::onRow, false, true, Qt::LinkAction, true,
         [&] { return mxTagsUIDList(*document()) == QStringList{u"t1"_s}; }},
        {"Alt takes the tag off", u"t1"_s, Where::onRow, true, true, Qt::MoveAction, true,
         [&] { return mxTagsUIDList(*document()).isEmpty(); }},
        // Imported instead (this library has no import module here).
        {"another library's documents", u"c1"_s, Where::onRow, false, false, Qt::CopyAction, false,
         [&] { return document()->contact() == u"c2"_s; }},
        {"a heading", u"contacts"_s, Where::onRow, false, true, Qt::IgnoreAction, false, [] { return true; }},
        {"a node that is no drop target", u"all"_s, Where::onRow, false, true, Qt::IgnoreAction, false,
         [] { return true; }},
        {"between top-level rows", u"trash"_s, Where::topEdge, false, true, Qt::IgnoreAction, false,
         [&] { return document()->archived() == true; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QRect row = rectOf(c.uid);
        // One pixel below the row's top edge counts as the gap between two rows, not as the row
        // itself, so the trash refuses there what it takes at its centre.
        const QPoint pos = c.where == Where::onRow ? row.center() : QPoint(row.center().x(), row.top() + 1);
        const Qt::KeyboardModifiers modifiers = c.alt ? Qt::AltModifier : Qt::NoModifier;
        const auto data = payload(c.ours ? lib.library->uid() : u"other-library"_s);
        const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        // Enter, move and drop are sent in the order of a real drag, all to the viewport and with
        // the same position and modifiers.
        QDragEnterEvent enter(pos, offered, data.get(), Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(outline().viewport(), &enter);
        QDragMoveEvent move(pos, offered, data.get(), Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(outline().viewport(), &move);
        // A refused move may still carry an action, so it is read as IgnoreAction unless the event
        // was accepted.
        EXPECT_EQ(move.isAccepted() ? move.dropAction() : Qt::IgnoreAction, c.proposed);
        QDropEvent drop(pos, offered, data.get(), Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(outline().viewport(), &drop);
        // Foreign documents are offered a copy while moving, but the drop itself is not accepted,
        // as nothing is imported here.
        EXPECT_EQ(drop.isAccepted(), c.taken);
        EXPECT_TRUE(c.applied());
        EXPECT_FALSE(lib.moc->hasChanges()); // saved
        // The highlighted target must be cleared after refused drops as well as after successful
        // ones.
        EXPECT_FALSE(outline().dropTargetIndex().isValid());
    }
}

// The view is only 120 high, so that the full tree overflows it and there is a position to keep.
TEST_F(Sidebar, SwapsKeepTheScrollPositionWithinTheNewRows)
{
    MVTreeController &tree = makeController(QSize(240, 120));
    const TreeNodes full = buildTree();
    tree.setContent(full);
    QScrollBar &bar = *outline().verticalScrollBar();
    ASSERT_GT(bar.maximum(), 60);
    EXPECT_EQ(outline().viewport()->geometry().top(), 8); // the rows' fixed margins
    // bottom() is the last row of pixels inside the rectangle, hence the extra 1: with a height of
    // 120 and a bottom of 111, the margin is 120 - 111 - 1 = 8.
    EXPECT_EQ(outline().height() - outline().viewport()->geometry().bottom() - 1, 8);
    bar.setValue(60);

    tree.setContent(buildTree());
    EXPECT_EQ(bar.value(), 60);

    // Three nodes fit without scrolling, so the old 60 is cut to 0. No saved position may remain,
    // or a later and longer tree could jump to it.
    tree.setContent(full.mid(0, 3)); // shorter than the view
    EXPECT_EQ(bar.value(), 0);
    EXPECT_EQ(outline().savedScrollPosition(), std::nullopt);
}

// Scrolling only starts a delay, and the closing is a popover notification without a sender.
TEST_F(Sidebar, ScrollingClosesThePopoverOnceItStops)
{
    MVTreeController &tree = makeController(QSize(240, 120));
    tree.setContent(buildTree());
    auto *scrollView = outline().findChild<MVScrollView *>();
    ASSERT_NE(scrollView, nullptr);
    // Shortened so that the wait below ends at once.
    scrollView->setPopoverCloseDelay(std::chrono::milliseconds(1));
    int closes = 0;
    // A notification without a sender counts 1 and one with a sender 100, so a total of exactly 1
    // proves a single closing and no popover opened.
    const NotificationToken token = NotificationCenter::defaultCenter().addObserver(
        mx_showTreeItemPopover, nullptr, NotificationCenter::Delivery::Posting,
        [&](const Notification &n) { closes += n.sender == nullptr ? 1 : 100; });

    // No events are processed between these steps, so the delay cannot run out in the middle;
    // three movements must lead to one closing.
    for (int y : {10, 20, 30})
        outline().verticalScrollBar()->setValue(y);
    EXPECT_EQ(closes, 0); // not while scrolling
    EXPECT_TRUE(test::processEventsUntil([&] { return !scrollView->isPopoverClosePending(); }));
    EXPECT_EQ(closes, 1);
    // The observer writes to a local variable by reference, so it has to be removed before the
    // test returns.
    NotificationCenter::defaultCenter().removeObserver(token);
}

} // namespace
} // namespace kelvara
