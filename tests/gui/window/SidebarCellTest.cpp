// The sidebar's cells: the layout of icon, title, badge and action button,
// hovering, the action button, titles refreshed for their own record only
// (also when a background save asks), editing titles in place, the colours
// of dimmed and selected titles, and a rendering of the whole sidebar.
#include "SidebarFixture.h"

#include "core/foundation/threading/Notifications.h"
#include "core/sync/SyncWriteLoop.h"
#include "gui/window/MVTreeTableCellView.h"
#include "support/TestImages.h"

#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// The notifications of one name while it lives.
class Posted
{
public:
    // The lambda captures this, so the object must stay at one address, which is why copying and
    // moving are disabled. The destructor removes the observer before the vector it writes to is
    // destroyed.
    explicit Posted(const QString &name)
    {
        m_token = NotificationCenter::defaultCenter().addObserver(
            name, nullptr, NotificationCenter::Delivery::Posting,
            [this](const Notification &n) { notifications.push_back(n); });
    }
    ~Posted() { NotificationCenter::defaultCenter().removeObserver(m_token); }
    Q_DISABLE_COPY_MOVE(Posted)

    std::vector<Notification> notifications;

private:
    NotificationToken m_token;
};

class SidebarCell : public test::SidebarTestBase
{
protected:
    // Needs a controller made beforehand, since outline() dereferences it. The cast result is
    // dereferenced unchecked, so the outline's delegate has to be an MVTreeTableCellView.
    MVTreeTableCellView &cells() { return *qobject_cast<MVTreeTableCellView *>(outline().itemDelegate()); }
    std::shared_ptr<MVTreeObject> node(const QString &uid) { return controller->nodeForUID(uid); }
    // Item views parent their open editor to the viewport, so a search there finds it; nullptr
    // means that no title is being edited.
    QLineEdit *editor() { return outline().viewport()->findChild<QLineEdit *>(); }
};

// The layout is computed from the node, the hover flag and the cell rectangle alone, so no
// controller or view is needed. The right inset is 16 when nothing stands at the right edge and 46
// when a badge or the button does. An editable node with a badge keeps 46 while hovered, so its
// title does not change width; without a badge it goes from 16 to 46.
TEST(SidebarCellLayout, HoverSwapsBadgeAndActionButtonOnlyOnEditableNodes)
{
    const QRect cell(0, 0, 200, 20);
    const struct {
        const char *name;
        bool badge, editable, inside;
        int inset;
        bool badgeVisible, actionVisible;
    } cases[] = {
        {"plain", false, false, false, 16, false, false},
        {"plain, hovered", false, false, true, 16, false, false},
        {"badge", true, false, false, 46, true, false},
        {"badge, hovered, not editable", true, false, true, 46, true, false},
        {"editable with badge", true, true, false, 46, true, false},
        {"editable with badge, hovered", true, true, true, 46, false, true},
        {"editable without badge", false, true, false, 16, false, false},
        {"editable without badge, hovered", false, true, true, 46, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MVTreeObject node(u"Amazon"_s);
        node.setBadge(c.badge ? std::optional(u"3"_s) : std::nullopt);
        node.setEditableTitle(c.editable);
        const MVTreeCellLayout layout = MVTreeTableCellView::layout(node, c.inside, cell);
        EXPECT_EQ(layout.rightInset, c.inset);
        EXPECT_EQ(layout.badgeVisible, c.badgeVisible);
        EXPECT_EQ(layout.actionVisible, c.actionVisible);
        EXPECT_EQ(layout.titleEditable, c.editable);
        // Only the width depends on the inset: 200 - 16 = 184 for a plain node, 200 - 46 = 154
        // beside a badge or button. The left edge stays at 23, clear of the 18 wide icon.
        EXPECT_EQ(layout.titleRect, QRect(23, 1, 200 - c.inset, 18));
        EXPECT_EQ(layout.imageRect, QRect(0, 1, 18, 18));
    }
}

// Hovering has to come before the click, because the button exists only in the hovered row. The
// click must reach the button without also selecting the row.
TEST_F(SidebarCell, TheActionButtonOfAHoveredRecordOpensItsPopover)
{
    makeController().setContent(buildTree());
    const QRect row = rectOf(u"c1"_s);
    QTest::mouseMove(outline().viewport(), row.center());
    ASSERT_EQ(outline().hoveredIndex(), indexOf(u"c1"_s));

    Posted popovers(mx_showTreeItemPopover);
    const QRect cellRect = outline().visualRect(indexOf(u"c1"_s));
    // The layout's rectangles are relative to the cell's corner, so the button is moved by the
    // cell's top left to get the viewport position that the mouse events need.
    const QRect button = MVTreeTableCellView::layout(*node(u"c1"_s), true, cellRect).actionRect.translated(
        cellRect.topLeft());
    QTest::mouseClick(outline().viewport(), Qt::LeftButton, {}, button.center());
    ASSERT_EQ(popovers.notifications.size(), 1u);
    EXPECT_EQ(popovers.notifications.front().sender, node(u"c1"_s).get());
    EXPECT_EQ(MVTreeController::selectionNotificationNode(popovers.notifications.front()), node(u"c1"_s));
    EXPECT_EQ(selectedUid(), u"all"_s); // the button took the click

    // The same place on a row that is not editable selects the row.
    const QRect all = rectOf(u"all"_s);
    // The pointer moves first so that this row is the hovered one; the click then keeps the
    // button's x and takes only its y from the new row.
    QTest::mouseMove(outline().viewport(), all.center());
    QTest::mouseClick(outline().viewport(), Qt::LeftButton, {}, QPoint(button.center().x(), all.center().y()));
    EXPECT_EQ(popovers.notifications.size(), 1u);

    // An editable node that is no drop target has no popover.
    SidebarModel model;
    auto plain = std::make_shared<MVTreeObject>(u"Plain"_s);
    plain->setEditableTitle(true);
    model.setContent({plain});
    // The local model replaces the controller's for one direct call of doAction, which needs no
    // hover or click. The controller's model is put back below, because the outline outlives this
    // local one.
    outline().setModel(&model);
    cells().doAction(model.index(0, 0), button);
    EXPECT_EQ(popovers.notifications.size(), 1u);
    outline().setModel(controller->model());

    // Two pixels above the viewport's bottom edge there is no row, so leaving the rows must clear
    // the hovered index.
    QTest::mouseMove(outline().viewport(), QPoint(5, outline().viewport()->height() - 2));
    EXPECT_FALSE(outline().hoveredIndex().isValid());
}

// The tree is built before the titles change, so both nodes hold stale titles. A title that stays
// stale therefore shows that its record was not read again.
TEST_F(SidebarCell, ABackgroundSaveRetitlesOnlyTheNodeOfItsRecordOnTheMainThread)
{
    makeController().setContent(buildTree());
    ContactSchema::mxGetRecord(lib.moc.get(), u"c1"_s)->setTitle(u"Amazon EU"_s);
    ContactSchema::mxGetRecord(lib.moc.get(), u"c2"_s)->setTitle(u"Bauhaus AG"_s);
    lib.save();

    std::thread saver([] {
        NotificationCenter::defaultCenter().post(mx_shouldUpdateTreeCell, nullptr,
                                                 {{QString::fromLatin1(kSyncNotificationObjectKey), u"c1"_s}});
    });
    // After the join the post has returned, yet no event has been processed on the main thread.
    // The title must still be the old one here and change only once events run.
    saver.join();
    EXPECT_EQ(node(u"c1"_s)->title(), u"Amazon"_s); // not on the saving thread
    EXPECT_TRUE(test::processEventsUntil([&] { return node(u"c1"_s)->title() == u"Amazon EU"_s; }));
    EXPECT_EQ(node(u"c2"_s)->title(), u"Bauhaus"_s); // not asked for
    EXPECT_EQ(outline().model()->data(indexOf(u"c1"_s)).toString(), u"Amazon EU"_s);

    // Without a record's uid in the notification no title is refreshed, so c2 keeps its stale one
    // although its record has long been saved with another.
    NotificationCenter::defaultCenter().post(mx_shouldUpdateTreeCell); // after badge counts: no record read
    EXPECT_EQ(node(u"c2"_s)->title(), u"Bauhaus"_s);
}

// Covers both ways into the editor: asking for a row directly, and a request stored before a
// content swap. A row that is not editable must open no field at all.
TEST_F(SidebarCell, TitlesOfRecordsAreEditedInPlace)
{
    MVTreeController &tree = makeController();
    tree.setContent(buildTree());
    Posted retitled(mx_setTreeNodeTitle);

    tree.becomeFirstResponderAtRow(outline().rowOfIndex(indexOf(u"all"_s)));
    EXPECT_EQ(editor(), nullptr); // not editable

    // Asking for the row also selects it, so the selection moves from the first node to c2
    // together with the editor.
    tree.becomeFirstResponderAtRow(outline().rowOfIndex(indexOf(u"c2"_s)));
    EXPECT_EQ(selectedUid(), u"c2"_s);
    QLineEdit *field = editor();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), u"Bauhaus"_s);
    field->setText(u"Bauhaus AG"_s);
    QTest::keyClick(field, Qt::Key_Return); // commits through a queued call
    EXPECT_TRUE(test::processEventsUntil([&] { return node(u"c2"_s)->title() == u"Bauhaus AG"_s; }));
    ASSERT_EQ(retitled.notifications.size(), 1u);
    EXPECT_EQ(retitled.notifications.front().sender, node(u"c2"_s).get());

    // After adding a tag, the rebuilt tree opens the new node's title.
    tree.setNextUIDToBeSelected(u"t1"_s);
    tree.setNextActivateEditing(true);
    tree.setContent(buildTree());
    EXPECT_TRUE(test::processEventsUntil([&] { return editor() && editor()->isVisible(); }));
    EXPECT_EQ(editor()->text(), u"Travel"_s);
    EXPECT_FALSE(tree.nextActivateEditing());
}

// A selected title takes the highlighted text colour even when it is dimmed; only an unselected
// dimmed title takes the disabled one. Each colour is unlike the others, and the green highlight
// matches no title, so a filled background cannot pass for text.
TEST_F(SidebarCell, DimmedAndSelectedTitlesTakeTheirPaletteColours)
{
    QPalette palette;
    palette.setColor(QPalette::Active, QPalette::Text, Qt::black);
    palette.setColor(QPalette::Inactive, QPalette::Text, Qt::black);
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(255, 0, 0));
    palette.setColor(QPalette::Active, QPalette::HighlightedText, QColor(0, 0, 255));
    palette.setColor(QPalette::Active, QPalette::Highlight, QColor(0, 128, 0));
    // No content is set; the controller is made only for its outline's delegate, which then paints
    // rows of a separate model.
    makeController();
    const struct {
        const char *name;
        bool dimmed, selected;
        QColor title;
    } cases[] = {
        {"plain", false, false, Qt::black},
        {"dimmed", true, false, QColor(255, 0, 0)},
        {"selected", false, true, QColor(0, 0, 255)},
        {"dimmed and selected", true, true, QColor(0, 0, 255)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SidebarModel model;
        // The check below wants one pixel of exactly the title's colour, and smoothed glyph edges
        // blend with the background. Eight wide letters give many strokes in which a full pixel
        // can be found.
        auto record = std::make_shared<MVTreeObject>(u"MMMMMMMM"_s);
        record->setDimmed(c.dimmed);
        record->setImage(u"none"_s);
        model.setContent({record});
        QImage image(200, 20, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        option.palette = palette;
        option.state = QStyle::State_Enabled | QStyle::State_Active
                       | (c.selected ? QStyle::State_Selected : QStyle::State_None);
        option.fontMetrics = QFontMetrics(option.font);
        cells().paint(&painter, option, model.index(0, 0));
        painter.end();
        bool found = false;
        // The scan starts at 23, the title's left edge in the layout, so the icon's area cannot
        // supply the colour.
        for (int x = 23; x < 120 && !found; ++x) {
            for (int y = 0; y < 20 && !found; ++y)
                found = image.pixelColor(x, y) == c.title;
        }
        EXPECT_TRUE(found);
    }
}

// Sets up many states in one picture: an archived contact, a badge set by hand, a selected row, an
// open year and a hovered contact with its button.
TEST_F(SidebarCell, RendersTheSidebar)
{
    ContactSchema::mxGetRecord(lib.moc.get(), u"c2"_s)->setMxIsArchived(true);
    // Saved before the tree is built, because the factory reads the library as it is saved.
    lib.save();
    MVTreeController &tree = makeController(QSize(260, 620));
    tree.setContent(buildTree());
    // The badge is set on the node after the tree was handed over, so refreshBadges has to follow
    // for the outline to take it up.
    node(u"settings"_s)->setBadge(u"⚠️"_s);
    tree.refreshBadges();
    tree.selectNodeWithUID(u"filter/inbox"_s);
    outline().expand(indexOf(u"journal/2024"_s));
    QTest::mouseMove(outline().viewport(), rectOf(u"c1"_s).center());
    // The fixture marks one document, d1, as unconfirmed, which gives the inbox its count of 1.
    EXPECT_EQ(outline().model()->data(indexOf(u"filter/inbox"_s), SidebarModel::BadgeRole), QVariant(u"1"_s));
    EXPECT_TRUE(test::writeTestImage(outline(), u"sidebar"_s));
}

} // namespace
} // namespace kelvara
