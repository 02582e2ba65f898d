#include "gui/ui/AppDocTypeSegmentedControl.h"
#include "gui/ui/AssetColors.h"
#include "core/foundation/text/Localization.h"
#include "support/TestImages.h"

#include <QHelpEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

QColor at(QColor color, double opacity)
{
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

struct Control
{
    Control()
    {
        control.setSegments(doctypeSegments());
        control.resize(132, AppDocTypeSegmentedControl::kHeight);
        control.show();
    }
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
        QHelpEvent help(QEvent::ToolTip, at, c.control.mapToGlobal(at));
        QCoreApplication::sendEvent(&c.control, &help);
        EXPECT_EQ(QToolTip::text(), lc(cell.title));
    }
    QToolTip::hideText();
}

TEST(AppDocTypeSegmentedControl, TheSelectedCellIsFilledWithAWhiteIcon)
{
    Control c;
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
    EXPECT_EQ(c.control.cellBackground(0), at(kelvaraDebitColor(), 0.5));
    EXPECT_TRUE(test::writeTestImage(c.control, u"doctype-control-pressed"_s));
    QTest::mouseRelease(&c.control, Qt::LeftButton, {}, c.centreOf(DoctypeSegment::debit));
    EXPECT_EQ(c.control.pressedSegment(), std::nullopt);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected[0][0].toInt(), 0);
    EXPECT_EQ(c.control.selectedSegment(), 0); // the owner decides what shows next

    // A press on an unselected cell, released over another one, reports the
    // pressed segment.
    QTest::mousePress(&c.control, Qt::LeftButton, {}, c.centreOf(DoctypeSegment::document));
    EXPECT_EQ(c.control.cellBackground(2), at(doctypeSegments()[2].color, 0.35));
    QTest::mouseRelease(&c.control, Qt::LeftButton, {}, c.centreOf(DoctypeSegment::credit));
    ASSERT_EQ(selected.count(), 2);
    EXPECT_EQ(selected[1][0].toInt(), 2);
}

TEST(AppDocTypeSegmentedControl, HoveringTintsLightlyAndLeavingClearsIt)
{
    Control c;
    c.control.setSelectedSegment(static_cast<int>(DoctypeSegment::credit));
    QTest::mouseMove(&c.control, c.centreOf(DoctypeSegment::debit));
    EXPECT_EQ(c.control.hoveredSegment(), 0);
    EXPECT_EQ(c.control.cellBackground(0), at(kelvaraDebitColor(), 0.1));
    EXPECT_TRUE(test::writeTestImage(c.control, u"doctype-control-hover"_s));

    QTest::mouseMove(&c.control, c.centreOf(DoctypeSegment::credit));
    EXPECT_EQ(c.control.cellBackground(0), QColor(Qt::transparent));
    EXPECT_EQ(c.control.cellBackground(1), at(kelvaraCreditColor(), 0.9));

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&c.control, &leave);
    EXPECT_EQ(c.control.hoveredSegment(), std::nullopt);
    EXPECT_EQ(c.control.cellBackground(1), kelvaraCreditColor());
}

} // namespace
} // namespace kelvara
