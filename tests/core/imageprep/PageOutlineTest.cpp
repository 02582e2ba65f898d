/*
 * Checks the search for the outline of a sheet in a photo, from judging a candidate to cutting out
 * and flattening the sheet. Detection yields a quad with its confidence and its share of the
 * frame, and the correction takes that quad to make a flat image. Quads count y from the bottom
 * edge while QImage counts from the top, so the tests convert between the two. Drawn sheets with
 * known edges test the acceptance rules one at a time, and a synthetic photo runs the whole path.
 */
#include "core/imageprep/PageOutline.h"

#include "PageFixtures.h"

#include <gtest/gtest.h>

#include <QLineF>

using namespace kelvara;
using kelvara::PageOutline::Candidate;
using kelvara::PageOutline::Found;
using kelvara::PageOutline::Quad;

namespace {

// A quad of a rectangle in lower-left pixel space.
Quad box(double left, double bottom, double width, double height)
{
    // Corners go top left, top right, bottom right, bottom left, with the larger y at the top.
    return Quad{{left, bottom + height}, {left + width, bottom + height}, {left + width, bottom}, {left, bottom}};
}

// The white sheet covers x 200 to 799 and y 150 to 849, which leaves 150 rows above and below. Its
// position is therefore the same counted from the top or from the bottom, and box(200, 150, 600,
// 700) fits it without a flip.
QImage sheetOnTable(QColor table)
{
    QImage image(1000, 1000, QImage::Format_RGB32);
    image.fill(table);
    for (int y = 0; y < 700; ++y)
        for (int x = 0; x < 600; ++x)
            image.setPixel(200 + x, 150 + y, qRgb(255, 255, 255));
    return image;
}

} // namespace

// The first candidate alone decides: if it fails, a better one behind it is not tried. It must
// pass on confidence, share of the frame, shape and contrast with its surroundings.
TEST(PageOutline, TestsTheFirstCandidateInOrder)
{
    const QImage table = sheetOnTable(QColor(128, 128, 128));
    const Quad sheet = box(200, 150, 600, 700); // 42 % of the frame
    struct Case
    {
        const char *name;
        std::vector<Candidate> candidates;
        bool accepted;
    };
    const double tenth = std::sqrt(0.15) * 1000; // a square of 15 %
    const double fifth = std::sqrt(0.2) * 1000;
    // Each refused quad is meant to fail on one rule. The trapezoid has a top edge of 300 against
    // a bottom of 600 but still covers 31.5 % of the frame, and the one with coincident corners
    // covers 21 %, so neither is refused for its size.
    const Case cases[] = {
        {"a plausible sheet", {{sheet, 0.95f}}, true},
        {"no candidate", {}, false},
        {"confidence 0.79", {{sheet, 0.79f}}, false},
        {"confidence 0.8", {{sheet, 0.8f}}, true},
        {"a later candidate does not count", {{sheet, 0.5f}, {sheet, 0.99f}}, false},
        {"15 % of the frame", {{box(300, 300, tenth, tenth), 1.0f}}, false},
        {"20 % of the frame", {{box(300, 300, fifth, fifth), 1.0f}}, true},
        {"the whole frame", {{box(0, 0, 1000, 1000), 1.0f}}, false},
        {"top edge half the bottom", {{Quad{{350, 850}, {650, 850}, {800, 150}, {200, 150}}, 1.0f}}, false},
        {"two coincident corners", {{Quad{{200, 850}, {200, 850}, {800, 150}, {200, 150}}, 1.0f}}, false},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PageOutline::accept(table, row.candidates, {}).has_value(), row.accepted);
    }
    // White on white lacks contrast.
    EXPECT_FALSE(PageOutline::accept(sheetOnTable(QColor(245, 245, 245)), {{sheet, 1.0f}}, {}));
    // The share is 600 × 700 of 1000 × 1000 pixels, and the confidence is that of the candidate,
    // passed through.
    const std::optional<Found> found = PageOutline::accept(table, {{sheet, 0.9f}}, {});
    ASSERT_TRUE(found);
    EXPECT_DOUBLE_EQ(found->frameShare, 0.42);
    EXPECT_FLOAT_EQ(found->confidence, 0.9f);
}

// The contrast is the difference in gray between sheet and surroundings, here 255 - 128 = 127. A
// quad over the whole frame leaves no pixels outside to compare with, so there is no value rather
// than zero.
TEST(PageOutline, SurroundContrastNeedsPixelsOnBothSides)
{
    const QImage table = sheetOnTable(QColor(128, 128, 128));
    EXPECT_EQ(PageOutline::surroundContrast(table, box(200, 150, 600, 700)), 127);
    EXPECT_FALSE(PageOutline::surroundContrast(table, box(0, 0, 1000, 1000)));
    EXPECT_DOUBLE_EQ(box(0, 0, 10, 20).area(), 200);
}

TEST(PageOutline, FindsAndFlattensAPhotographedSheet)
{
    // A 1240 × 1754 sheet (aspect 0.707) seen at an angle on a gray table.
    QPolygonF corners;
    // Given in image coordinates, y downwards, in the order top left, top right, bottom right,
    // bottom left. The quad covers about 28 % of the photo.
    corners << QPointF(560, 250) << QPointF(1420, 290) << QPointF(1460, 1540) << QPointF(520, 1530);
    const QImage photo = test::photoOfPage(QSize(2000, 2000), corners);
    const std::optional<Found> found = PageOutline::detect(photo);
    ASSERT_TRUE(found);
    EXPECT_GT(found->frameShare, 0.2);
    EXPECT_NEAR(found->quad.topLeft.x(), 560, 15);
    // The found quad counts y from the bottom, so the corner drawn at 250 is expected at 1750.
    EXPECT_NEAR(found->quad.topLeft.y(), 2000 - 250, 15);
    EXPECT_NEAR(found->quad.bottomRight.x(), 1460, 15);
    EXPECT_NEAR(found->quad.bottomRight.y(), 2000 - 1540, 15);

    const std::optional<QImage> flat = PageOutline::corrected(photo, found->quad);
    ASSERT_TRUE(flat);
    // Width to height must come back to that of the sheet itself within 3 %, whatever the angle it
    // was seen at.
    const double aspect = double(flat->width()) / flat->height();
    EXPECT_NEAR(aspect / (1240.0 / 1754.0), 1.0, 0.03);
    EXPECT_EQ(flat->dotsPerMeterX(), photo.dotsPerMeterX());
    // Cut to the sheet: its corners are paper, not table.
    EXPECT_GT(qGray(flat->pixel(flat->width() / 2, 3)), 200);

    // A flatbed scan: the paper fills the frame.
    EXPECT_FALSE(PageOutline::detect(test::textPage(0)));
}

// The correction must give the same result whether it reads one byte per pixel or four, and it
// returns RGB32 in both cases.
TEST(PageOutline, AGrayPhotoFlattensToTheSamePixelsAsItsColourCopy)
{
    QPolygonF corners;
    corners << QPointF(560, 250) << QPointF(1420, 290) << QPointF(1460, 1540) << QPointF(520, 1530);
    const QImage photo = test::photoOfPage(QSize(2000, 2000), corners).convertToFormat(QImage::Format_Grayscale8);
    // Already counted from the bottom. It lies 10 to 30 pixels outside the corners of the sheet,
    // so some of the table goes through the correction too.
    const Quad quad{{530, 1760}, {1430, 1720}, {1470, 450}, {510, 460}};
    struct Case
    {
        const char *name;
        QImage gray;
    };
    // QImage pads rows to a multiple of four bytes. A gray row of 2000 pixels needs no padding,
    // one of 1999 has a spare byte, and code that took the width for the row length would slant
    // the second picture.
    const Case cases[] = {
        {"rows without padding", photo},
        {"padded rows", photo.copy(0, 0, 1999, 1990)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QImage> flat = PageOutline::corrected(c.gray, quad);
        const std::optional<QImage> expected = PageOutline::corrected(c.gray.convertToFormat(QImage::Format_RGB32), quad);
        ASSERT_TRUE(flat && expected);
        EXPECT_EQ(flat->format(), QImage::Format_RGB32);
        EXPECT_EQ(*flat, *expected);
    }
}
