/*
 * Checks the arithmetic behind selecting a scan area: fitting an image into a view, and turning
 * pointer positions in view points into a rectangle given as fractions of the image. The drag
 * cases replay a gesture by feeding each returned selection back into dragChanged() and keeping
 * one ActiveDrag across the calls, until dragEnded() clears it and settles what remains. Edge
 * grabbing is also checked by itself, in plain points.
 */
#include "gui/scanner/ScanAreaGeometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvara {
namespace {

// A view of 400 × 300 points shows an image of 200 × 200 at (50, 0, 300, 300).
TEST(ScanAreaGeometry, TheImageIsFittedWholeAndCentred)
{
    EXPECT_EQ(ScanAreaGeometry::imageRect(QSizeF(400, 300), QSizeF(200, 200)), QRectF(50, 0, 300, 300));
    // An image without width gives no usable scale, so the whole view comes back.
    EXPECT_EQ(ScanAreaGeometry::imageRect(QSizeF(400, 300), QSizeF(0, 200)), QRectF(0, 0, 400, 300));
}

TEST(ScanAreaGeometry, ADragDrawsMovesOrResizesTheArea)
{
    const QRectF image(50, 0, 300, 300);
    const QRectF area(0.2, 0.2, 0.4, 0.4); // view (110, 60, 120, 120)
    struct Case
    {
        const char *name;
        std::optional<QRectF> selection;
        std::vector<QPointF> path; // press, then the pointer's positions
        std::optional<QRectF> during;
        std::optional<QRectF> after;
    };
    // Edges move by the distance travelled since the press, not to the pointer: pressing at 101
    // and going to 71 moves the left edge by -30 / 300, from 0.2 to 0.1, although 71 itself lies
    // at 0.07. A move by -100 / 300 stops at 0 and keeps the size of 0.4. One side under 2 % is
    // enough to drop an area: 4 / 300 is 1.3 %, whatever the height.
    const Case cases[] = {
        {"a click with no area", std::nullopt, {{100, 100}}, QRectF(50.0 / 300, 100.0 / 300, 0, 0), std::nullopt},
        {"a click outside the area", area, {{330, 280}}, QRectF(280.0 / 300, 280.0 / 300, 0, 0), std::nullopt},
        {"a click inside keeps it", area, {{170, 120}}, area, area},
        {"a click on an edge keeps it", area, {{115, 120}}, area, area},
        {"the left edge within 10 points", area, {{101, 120}, {71, 120}}, QRectF(0.1, 0.2, 0.5, 0.4), QRectF(0.1, 0.2, 0.5, 0.4)},
        {"a corner takes both edges", area, {{235, 185}, {265, 215}}, QRectF(0.2, 0.2, 0.5, 0.5), QRectF(0.2, 0.2, 0.5, 0.5)},
        {"moving stops at the border", area, {{170, 120}, {70, 20}}, QRectF(0, 0, 0.4, 0.4), QRectF(0, 0, 0.4, 0.4)},
        {"the left edge past the right flips", area, {{110, 120}, {290, 120}}, QRectF(0.6, 0.2, 0.2, 0.4), QRectF(0.6, 0.2, 0.2, 0.4)},
        {"a new area from the margin is cut", std::nullopt, {{10, 30}, {110, 90}}, QRectF(0, 0.1, 0.2, 0.2), QRectF(0, 0.1, 0.2, 0.2)},
        {"a new area under 2 % is dropped", std::nullopt, {{100, 30}, {104, 200}}, QRectF(50.0 / 300, 0.1, 4.0 / 300, 170.0 / 300), std::nullopt},
        {"entirely outside the image", std::nullopt, {{5, 30}, {40, 90}}, QRectF(0, 0, 0, 0), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ScanAreaGeometry::ActiveDrag> active;
        std::optional<QRectF> selection = c.selection;
        const QPointF press = c.path.front();
        // The first position is the press itself, so a drag begins with a call of no distance.
        for (const QPointF &pointer : c.path)
            selection = ScanAreaGeometry::dragChanged(active, selection, image, 10, press, pointer);
        ASSERT_TRUE(selection.has_value());
        ASSERT_TRUE(c.during.has_value());
        EXPECT_NEAR(selection->x(), c.during->x(), 1e-9);
        EXPECT_NEAR(selection->y(), c.during->y(), 1e-9);
        EXPECT_NEAR(selection->width(), c.during->width(), 1e-9);
        EXPECT_NEAR(selection->height(), c.during->height(), 1e-9);
        const std::optional<QRectF> after = ScanAreaGeometry::dragEnded(active, selection);
        EXPECT_FALSE(active.has_value());
        ASSERT_EQ(after.has_value(), c.after.has_value());
        if (after) {
            EXPECT_NEAR(after->x(), c.after->x(), 1e-9);
            EXPECT_NEAR(after->width(), c.after->width(), 1e-9);
        }
    }
}

TEST(ScanAreaGeometry, EdgesWithinTheToleranceAreGrabbed)
{
    const QRectF area(100, 100, 100, 50);
    struct Case
    {
        QPointF press;
        std::optional<ScanAreaGeometry::Anchor> anchor;
    };
    // The tolerance of 10 is inclusive: 90 is 10 away from the left edge at 100 and grabs it,
    // while 111 is 11 away and does not.
    const Case cases[] = {
        {{90, 120}, ScanAreaGeometry::Anchor{true, false, false, false}},
        {{111, 120}, std::nullopt},
        {{205, 155}, ScanAreaGeometry::Anchor{false, true, false, true}},
        {{150, 89}, std::nullopt},
        {{150, 90}, ScanAreaGeometry::Anchor{false, false, true, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1,%2").arg(c.press.x()).arg(c.press.y()).toStdString());
        EXPECT_EQ(ScanAreaGeometry::hitTestEdges(c.press, area, 10), c.anchor);
    }
}

} // namespace
} // namespace kelvara
