/*
 * Tests the segmented control that chooses between debit, credit and document, from its segment
 * data to its painting, mouse, keyboard and accessibility behaviour. A press, a key or an
 * accessible action ends in the segmentSelected signal, which the tests record with a QSignalSpy.
 * The control reports a choice but does not change its own selection; that is left to the owner
 * through setSelectedSegment(). Cell colours are compared through cellBackground() and
 * iconColor(), and some states are also written out as test images.
 */
#include "gui/ui/AppDocTypeSegmentedControl.h"
#include "gui/ui/AssetColors.h"
#include "core/foundation/text/Localization.h"
#include "support/TestImages.h"
#include "WidgetTesting.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// Gives the expected tint of a cell. QColor compares its stored channels exactly, so the opacity
// has to pass through the same float conversion as any other alpha value.
QColor at(QColor color, double opacity)
{
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

// A shown control with the three kinds, 132 pixels wide so that the cells divide evenly: 132 / 3 =
// 44, which puts the dividers at 44 and 88.
struct Control
{
    Control()
    {
        control.setSegments(doctypeSegments());
        control.resize(132, AppDocTypeSegmentedControl::kHeight);
        control.show();
    }
    // Relies on the enum values being the cell indexes 0 to 2, in the order of doctypeSegments().
    QPoint centreOf(DoctypeSegment segment) const { return control.cellRect(static_cast<int>(segment)).center(); }

    AppDocTypeSegmentedControl control;
};

TEST(AppDocTypeSegmentedControl, SegmentsAreTheThreeKindsInOrder)
{
    // Their titles show as the cells' tool tips (below).
    const QList<CustomSegmentedControlSegment> segments = doctypeSegments();
    ASSERT_EQ(segments.size(), 3);
    const struct {
        int id;
        QString iconName;
    } expected[] = {{0, u"arrowtriangle.down.fill"_s}, {1, u"arrowtriangle.up.fill"_s}, {2, u"document.fill"_s}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(segments[i].id, expected[i].id);
        EXPECT_EQ(segments[i].iconName, expected[i].iconName);
    }
    EXPECT_EQ(segments[0].color, kelvaraDebitColor());
    EXPECT_EQ(segments[1].color, kelvaraCreditColor());
    EXPECT_EQ(doctypeSegmentFromRawValue(2), DoctypeSegment::document);
    // Raw values outside 0 to 2 give no segment instead of being cast to an enum value that does
    // not exist.
    EXPECT_EQ(doctypeSegmentFromRawValue(3), std::nullopt);
    EXPECT_EQ(doctypeSegmentFromRawValue(-1), std::nullopt);
}

TEST(AppDocTypeSegmentedControl, ACellTellsItsKindWhenTheMouseRestsOnIt)
{
    Control c;
    const struct {
        DoctypeSegment segment;
        QString title;
    } cells[] = {
        {DoctypeSegment::debit, u"inout.debit"_s},
        {DoctypeSegment::credit, u"inout.credit"_s},
        {DoctypeSegment::document, u"inout.document"_s},
    };
    for (const auto &cell : cells) {
        SCOPED_TRACE(cell.title.toStdString());
        const QPoint at = c.centreOf(cell.segment);
        // Sending the help event directly avoids waiting for the tool tip timer. It carries the
        // position twice: the local one finds the cell, the global one is in screen coordinates.
        QHelpEvent help(QEvent::ToolTip, at, c.control.mapToGlobal(at));
        QCoreApplication::sendEvent(&c.control, &help);
        EXPECT_EQ(QToolTip::text(), lc(cell.title));
    }
    // The tool tip is shared by the whole application, so it is taken down before other tests run.
    QToolTip::hideText();
}

TEST(AppDocTypeSegmentedControl, TheSelectedCellIsFilledWithAWhiteIcon)
{
    Control c;
    // The selected cell swaps its colours: the kind's colour moves from the icon to the background
    // and the icon turns white. The other cells keep a transparent background and a coloured icon.
    c.control.setSelectedSegment(static_cast<int>(DoctypeSegment::credit));
    const QColor documentColor = doctypeSegments()[2].color;
    EXPECT_EQ(c.control.cellBackground(1), kelvaraCreditColor());
    EXPECT_EQ(c.control.iconColor(1), QColor(Qt::white));
    EXPECT_EQ(c.control.cellBackground(0), QColor(Qt::transparent));
    EXPECT_EQ(c.control.iconColor(0), kelvaraDebitColor());
    EXPECT_EQ(c.control.cellBackground(2), QColor(Qt::transparent));
    EXPECT_EQ(c.control.iconColor(2), documentColor);
    EXPECT_EQ(c.control.dividerPositions(), (QList<int>{44, 88}));

    const QImage image = c.control.grab().toImage();
    // Sampled 10 pixels below the centre, because the white icon covers the centre itself.
    EXPECT_EQ(image.pixelColor(c.centreOf(DoctypeSegment::credit) + QPoint(0, 10)).rgb(), kelvaraCreditColor().rgb());
    EXPECT_TRUE(test::writeTestImage(c.control, u"doctype-control-credit"_s));
}

TEST(AppDocTypeSegmentedControl, PressingTintsTheCellAndReleaseReportsItsSegmentEvenWhenSelected)
{
    Control c;
    c.control.setSelectedSegment(static_cast<int>(DoctypeSegment::debit));
    QSignalSpy selected(&c.control, &AppDocTypeSegmentedControl::segmentSelected);

    QTest::mousePress(&c.control, Qt::LeftButton, {}, c.centreOf(DoctypeSegment::debit));
    EXPECT_EQ(c.control.pressedSegment(), 0);
    // A pressed cell is tinted at 0.5 if it is selected and at 0.35 if it is not, as the document
    // cell shows further down.
    EXPECT_EQ(c.control.cellBackground(0), at(kelvaraDebitColor(), 0.5));
    EXPECT_TRUE(test::writeTestImage(c.control, u"doctype-control-pressed"_s));
    QTest::mouseRelease(&c.control, Qt::LeftButton, {}, c.centreOf(DoctypeSegment::debit));
    EXPECT_EQ(c.control.pressedSegment(), std::nullopt);
    // The cell was selected already, and the release still reports it, so the owner hears of a
    // repeated click.
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected[0][0].toInt(), 0);
    EXPECT_EQ(c.control.selectedSegment(), 0); // the owner decides what shows next

    // A press on an unselected cell, released over another one, reports the
    // pressed segment.
    QTest::mousePress(&c.control, Qt::LeftButton, {}, c.centreOf(DoctypeSegment::document));
    EXPECT_EQ(c.control.cellBackground(2), at(doctypeSegments()[2].color, 0.35));
    // The press fixes the segment: pressed on document (2) and released over credit (1), the
    // control reports 2.
    QTest::mouseRelease(&c.control, Qt::LeftButton, {}, c.centreOf(DoctypeSegment::credit));
    ASSERT_EQ(selected.count(), 2);
    EXPECT_EQ(selected[1][0].toInt(), 2);
}

TEST(AppDocTypeSegmentedControl, HoveringTintsLightlyAndLeavingClearsIt)
{
    Control c;
    c.control.setSelectedSegment(static_cast<int>(DoctypeSegment::credit));
    // Hovering shows in opposite directions: an unselected cell gains a faint tint of 0.1, while
    // the selected one fades from full colour to 0.9. When the mouse moves on, the cell it left
    // returns to its resting colour.
    QTest::mouseMove(&c.control, c.centreOf(DoctypeSegment::debit));
    EXPECT_EQ(c.control.hoveredSegment(), 0);
    EXPECT_EQ(c.control.cellBackground(0), at(kelvaraDebitColor(), 0.1));
    EXPECT_TRUE(test::writeTestImage(c.control, u"doctype-control-hover"_s));

    QTest::mouseMove(&c.control, c.centreOf(DoctypeSegment::credit));
    EXPECT_EQ(c.control.cellBackground(0), QColor(Qt::transparent));
    EXPECT_EQ(c.control.cellBackground(1), at(kelvaraCreditColor(), 0.9));

    // The simulated mouse stays inside the control, so the leave event is sent by hand.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&c.control, &leave);
    EXPECT_EQ(c.control.hoveredSegment(), std::nullopt);
    EXPECT_EQ(c.control.cellBackground(1), kelvaraCreditColor());
}

// The keyboard reaches the control with Tab; the arrows move its ring, and
// Space or Return report the ringed kind as a click would.
TEST(AppDocTypeSegmentedControl, TheKeyboardReachesItMovesTheRingAndChoosesAKind)
{
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *field = new QLineEdit;
    auto *control = new AppDocTypeSegmentedControl;
    control->setSegments(doctypeSegments());
    control->setSelectedSegment(static_cast<int>(DoctypeSegment::credit));
    // The field is created and added before the control, so Tab leads from one to the other.
    layout->addWidget(field);
    layout->addWidget(control);
    // Keyboard focus needs an active window, and activation may arrive late; hence the waiting
    // here and after each change of focus.
    ASSERT_TRUE(test::showActive(window));
    field->setFocus();
    ASSERT_TRUE(test::processEventsUntil([&] { return field->hasFocus(); }));
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_TRUE(test::processEventsUntil([&] { return control->hasFocus(); }));
    EXPECT_EQ(control->keyboardCell(), 1); // on the kind the record has
    EXPECT_TRUE(test::writeTestImage(*control, u"doctype-control-focus"_s));

    QSignalSpy chosen(control, &AppDocTypeSegmentedControl::segmentSelected);
    // The steps build on each other, and reported holds the signals of the whole run so far. From
    // cell 1, left goes to 0 and stays there, Space adds 0, two rights reach 2, and Return adds 2,
    // giving {0, 2}. The arrows alone add nothing.
    const struct {
        const char *name;
        Qt::Key key;
        int cell;
        QList<int> reported;
    } steps[] = {
        {"left", Qt::Key_Left, 0, {}},
        {"left on the first cell stays", Qt::Key_Left, 0, {}},
        {"space chooses the expense", Qt::Key_Space, 0, {0}},
        {"right", Qt::Key_Right, 1, {0}},
        {"right", Qt::Key_Right, 2, {0}},
        {"right on the last cell stays", Qt::Key_Right, 2, {0}},
        {"return chooses the document", Qt::Key_Return, 2, {0, 2}},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        QTest::keyClick(control, step.key);
        EXPECT_EQ(control->keyboardCell(), step.cell);
        QList<int> reported;
        for (const QList<QVariant> &signal : chosen)
            reported.append(signal.at(0).toInt());
        EXPECT_EQ(reported, step.reported);
    }
    EXPECT_EQ(control->selectedSegment(), 1); // the owner decides what shows next
}

// Assistive technology sees a named group of one radio button per kind, the
// selected one checked, each pressed through its action.
TEST(AppDocTypeSegmentedControl, AssistiveTechnologySeesTheKindsAsANamedGroupOfRadioButtons)
{
    Control c;
    c.control.setSelectedSegment(static_cast<int>(DoctypeSegment::debit));
    // Qt keeps and owns this interface, so the test must not delete it.
    QAccessibleInterface *group = QAccessible::queryAccessibleInterface(&c.control);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), lc(u"Document Kind"_s));
    // A name set on the widget replaces the default one, so a form can say what the choice is for.
    c.control.setAccessibleName(u"Default Kind"_s);
    EXPECT_EQ(group->text(QAccessible::Name), u"Default Kind"_s);
    ASSERT_EQ(group->childCount(), 3);

    // Collects the names of all checked children, so a list with one entry proves both that the
    // right button is checked and that the others are not.
    const auto checkedKinds = [&] {
        QStringList checked;
        for (int index = 0; index < group->childCount(); ++index) {
            if (group->child(index)->state().checked)
                checked.append(group->child(index)->text(QAccessible::Name));
        }
        return checked;
    };
    const QString titles[] = {lc(u"inout.debit"_s), lc(u"inout.credit"_s), lc(u"inout.document"_s)};
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        QAccessibleInterface *segment = group->child(index);
        ASSERT_NE(segment, nullptr);
        EXPECT_EQ(segment->role(), QAccessible::RadioButton);
        EXPECT_EQ(segment->text(QAccessible::Name), titles[index]);
        EXPECT_TRUE(segment->state().checkable);
        EXPECT_EQ(segment->parent(), group);
        EXPECT_EQ(group->indexOfChild(segment), index);
        // rect() and childAt() both use screen coordinates, so the centre of a segment must lead
        // back to that same segment. Comparing pointers also requires the group to return the same
        // child interface on repeated calls.
        EXPECT_EQ(group->childAt(segment->rect().center().x(), segment->rect().center().y()), segment);
    }
    EXPECT_EQ(checkedKinds(), QStringList{titles[0]});
    c.control.setSelectedSegment(static_cast<int>(DoctypeSegment::document));
    EXPECT_EQ(checkedKinds(), QStringList{titles[2]});

    QSignalSpy chosen(&c.control, &AppDocTypeSegmentedControl::segmentSelected);
    QAccessibleActionInterface *press = group->child(1)->actionInterface();
    ASSERT_NE(press, nullptr);
    EXPECT_EQ(press->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    // The action takes the same way out as a click: one signal with the segment's id, here 1.
    press->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].toInt(), 1);
}

} // namespace
} // namespace kelvara
