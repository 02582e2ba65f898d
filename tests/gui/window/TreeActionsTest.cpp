/*
 * Drives the sidebar's context menu and its commands against a real tree of a small library, with
 * real mouse events but without a dialog that waits for a user. A right click goes through the
 * outline to the menu delegate, which remembers the clicked node; later commands act on that node,
 * so a test clicks before it runs one. Results are read back from the library's records, its
 * settings or the controller's selection. Where a command may finish its work through posted
 * events, the tests run those before they check.
 */
#include "gui/window/TreeActions.h"

#include "SidebarFixture.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/Notifications.h"
#include "gui/ui/MVAlert.h"
#include "support/TestImages.h"
#include "support/Waiting.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

class TreeActionsTest : public test::SidebarTestBase
{
protected:
    TreeActionsTest()
    {
        // The controller must exist and hold its tree first, since the actions take a plain
        // pointer to it.
        makeController().setContent(buildTree());
        actions = std::make_unique<TreeActions>(lib.library, controller.get(), u"#mainvc"_s);
        controller->setMenuDelegate(actions.get());
        // Stands in for the dialog: notes the text, deletes the alert it was handed and answers at
        // once. The answer is read at that moment, so a test sets it before the command.
        actions->setAlertPresenter([this](MVAlert *alert, QWidget *, std::function<void(int)> done) {
            alertText = alert->text();
            delete alert;
            done(answer);
        });
    }

    // The titles of the menu a right click on the row of `uid` opens
    // (separators as "-"); the point outside every row for an empty uid.
    QStringList rightClick(const QString &uid)
    {
        const QPoint at = uid.isEmpty() ? QPoint(5, outline().viewport()->height() - 2) : rectOf(uid).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, outline().viewport()->mapToGlobal(at));
        // sendEvent delivers before it returns, so the menu can be read right away; the titles are
        // taken before it is closed.
        QCoreApplication::sendEvent(outline().viewport(), &event);
        QStringList titles;
        if (QMenu *menu = actions->menu()) {
            for (const QAction *action : menu->actions())
                titles.append(action->isSeparator() ? u"-"_s : action->text());
            menu->close();
        }
        return titles;
    }

    // Destroyed before the base class drops the controller it points to. Calling makeController()
    // again in a test would leave that pointer dangling.
    std::unique_ptr<TreeActions> actions;
    int answer = MVAlert::kAlertSecondButtonReturn;
    QString alertText;
};

TEST_F(TreeActionsTest, ARightClickSelectsItsRowAndOffersTheNodesActions)
{
    EXPECT_EQ(rightClick(u"c2"_s), (QStringList{lc(u"Archive"_s), lc(u"Rename"_s), lc(u"Delete"_s), u"-"_s,
                                                lc(u"New Contact"_s), u"-"_s, lc(u"Archive empty contacts"_s)}));
    EXPECT_EQ(selectedUid(), u"c2"_s);
    EXPECT_EQ(actions->selectedNodeFromContextMenu()->uid(), u"c2"_s);
    EXPECT_EQ(actions->selectedRowFromContextMenu(), outline().rowOfIndex(indexOf(u"c2"_s)));

    // Outside the rows: no node, no item, the selection stays.
    EXPECT_EQ(rightClick(QString()), QStringList());
    EXPECT_EQ(actions->selectedRowFromContextMenu(), -1);
    EXPECT_FALSE(actions->selectedNodeFromContextMenu());
    EXPECT_EQ(selectedUid(), u"c2"_s);
}

TEST_F(TreeActionsTest, TheJournalMenuMarksTheStoredGrouping)
{
    // The stored 3 is the quarter grouping, so that item is checked beside the one for the
    // document date.
    lib.settings().setSJournalViewPerYear(3);
    lib.save();
    rightClick(u"journal"_s);
    QMenu *menu = actions->menu();
    ASSERT_TRUE(menu);
    QStringList checked;
    for (const QAction *action : menu->actions()) {
        if (action->isChecked())
            checked.append(action->text());
    }
    EXPECT_EQ(checked, (QStringList{lc(u"Show by document date"_s), lc(u"Quarter"_s)}));
    menu->adjustSize();
    test::writeTestImage(*menu, u"sidebar-journal-menu"_s);

    // An item sends its tag; a tag that is no grouping is refused.
    for (QAction *action : menu->actions()) {
        if (action->data() == QVariant(52))
            actions->performCommand(commandFromSelector(action->objectName()).value(), action->data());
    }
    EXPECT_EQ(lib.settings().sJournalViewPerYear(), 52);
    // 12 is refused, so the 52 stored by the menu item just before must remain.
    actions->performCommand(Command::JournalView, 12);
    EXPECT_EQ(lib.settings().sJournalViewPerYear(), 52);
}

TEST_F(TreeActionsTest, DeleteAsksFirst)
{
    rightClick(u"k1"_s);
    answer = MVAlert::kAlertSecondButtonReturn; // Cancel
    actions->doDeleteFromContextMenu();
    EXPECT_EQ(alertText, lcc(u"dialog.deleteMessage"_s, {u"Office"_s}));
    // Run first, so that a deletion merely queued despite the cancel would show in the next check.
    test::processPostedEvents();
    EXPECT_FALSE(BaseSchema::mxGetAnyRecord(lib.moc.get(), u"k1"_s)->mxIsDeleted());

    answer = MVAlert::kAlertFirstButtonReturn; // Delete
    // No second right click is needed: the node clicked at the start is still the one acted on.
    actions->doDeleteFromContextMenu();
    test::processPostedEvents();
    EXPECT_TRUE(BaseSchema::mxGetAnyRecord(lib.moc.get(), u"k1"_s)->mxIsDeleted());
}

TEST_F(TreeActionsTest, NewRecordsAndMergingRenames)
{
    actions->performCommand(Command::AddTag, {});
    // The new record is not selected yet; the controller only holds its uid for the coming
    // selection, together with the wish to edit its title.
    ASSERT_TRUE(controller->nextUIDToBeSelected());
    EXPECT_TRUE(controller->nextActivateEditing());
    const BaseSchema *added = BaseSchema::mxGetAnyRecord(lib.moc.get(), *controller->nextUIDToBeSelected());
    ASSERT_TRUE(added);
    EXPECT_EQ(added->title(), QString());
    EXPECT_EQ(added->via(), u"menu"_s);

    // "bauhaus" typed over Amazon: Amazon's documents go to Bauhaus, which
    // the sidebar then selects.
    QStringList selected;
    const NotificationToken token = NotificationCenter::defaultCenter().addObserver(
        QString(mx_shouldSelectTreeNode), nullptr, NotificationCenter::Delivery::Posting,
        [&](const Notification &n) { selected.append(n.userInfo.value(u"uid"_s).toString()); });
    const std::shared_ptr<MVTreeObject> node = controller->nodeForUID(u"c1"_s);
    // The leading space and the small letter show that the match with "Bauhaus" ignores both. The
    // fixture gave d1 the contact c1, so the merge must move it to c2.
    node->setTitle(u" bauhaus"_s);
    actions->handleSetTreeNodeTitle(Notification{QString(mx_setTreeNodeTitle), node.get(), {}});
    test::processPostedEvents();
    // The observer writes to a local list by reference, so it must be gone before the test
    // returns.
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(selected, QStringList{u"c2"_s});
    EXPECT_EQ(DocumentSchema::mxGetRecord(lib.moc.get(), u"d1"_s)->contact(), u"c2"_s);

    // A node of no tree is refused.
    MVTreeObject stray(u"x"_s);
    actions->handleSetTreeNodeTitle(Notification{QString(mx_setTreeNodeTitle), &stray, {}});
}

} // namespace
} // namespace kelvara
