/*
 * Checks the estimate of the paper colour and the rotation that fills uncovered corners with it.
 * The estimate looks at a ring along the border of the page, and a rotation takes the resulting
 * colour as an argument, so the two work together without sharing state. A rotated page keeps its
 * size, and a gray one keeps its format.
 */
#include "core/imageprep/PageRotation.h"

#include "support/LogRecorder.h"

#include <gtest/gtest.h>

#include <QPainter>

using namespace kelvara;

namespace {

// The ring is 20 pixels wide on each side, so a size above 40 is needed for any inside to be left.
QImage framed(QColor inside, QColor ring, int size = 200)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(ring);
    QPainter painter(&image);
    painter.fillRect(QRect(20, 20, size - 40, size - 40), inside);
    return image;
}

} // namespace

// A median and not a mean: a dark object along one edge would pull a mean down but leaves the
// middle value alone. A null image counts as white paper.
TEST(PaperColor, IsTheMedianOfTheBorderRing)
{
    EXPECT_EQ(PaperColor::estimate(framed(Qt::black, QColor(250, 248, 240)), 64), (PaperColor{250, 248, 240}));

    // Black along one side: a quarter of the ring does not move the median.
    QImage page(300, 300, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter(&page).fillRect(QRect(0, 0, 30, 300), Qt::black);
    EXPECT_EQ(PaperColor::estimate(page, 64), PaperColor::white());

    EXPECT_EQ(PaperColor::estimate(QImage(), 64), PaperColor::white());
    // Ring sizes of nothing, of a few pixels and of more than the page's 200 must still give the
    // colour of the border.
    for (const int size : {0, 5, 1000}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(PaperColor::estimate(framed(Qt::black, QColor(10, 20, 30)), size), (PaperColor{10, 20, 30}));
    }
    // The plain mean of the three channels; qGray, which weights them, would give 208.
    EXPECT_EQ((PaperColor{200, 210, 220}).gray(), 210);
}

TEST(PageRotation, TurnsCounterClockwiseAndFillsTheCornersWithThePaper)
{
    // A black dot right of the centre moves up when the page turns
    // counter-clockwise by 90 degrees.
    QImage page(201, 201, QImage::Format_RGB32);
    page.fill(Qt::white);
    // The dot is centred at (175, 100), 75 pixels right of the centre (100, 100). The odd side of
    // 201 gives the page an exact centre pixel, so after the turn the dot sits at (100, 25).
    QPainter(&page).fillRect(QRect(170, 95, 11, 11), Qt::black);
    page.setDotsPerMeterX(11811);
    page.setDotsPerMeterY(11811);
    const std::optional<QImage> turned = PageRotation::rotated(page, 90, PaperColor::white());
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->size(), page.size());
    EXPECT_EQ(turned->dotsPerMeterX(), 11811);
    EXPECT_LT(qGray(turned->pixel(100, 25)), 60);
    EXPECT_GT(qGray(turned->pixel(175, 100)), 200);

    // After a tilt of 10 degrees no page pixel reaches the corner, so it must hold exactly the
    // colour passed in.
    const std::optional<QImage> tilted = PageRotation::rotated(page, 10, PaperColor{250, 200, 100});
    ASSERT_TRUE(tilted);
    EXPECT_EQ(tilted->pixel(0, 0), qRgb(250, 200, 100));

    const std::optional<QImage> same = PageRotation::rotated(page, 0, PaperColor::white());
    ASSERT_TRUE(same);
    EXPECT_EQ(same->pixel(175, 100), page.pixel(175, 100));
    EXPECT_EQ(same->pixel(10, 10), page.pixel(10, 10));
}

TEST(PageRotation, KeepsGrayPagesGrayAndLandscapeSizes)
{
    // The frame stays 300 by 100 although the content turns: the black area becomes 100 wide and
    // is cut to the height of the frame. The middle stays black, and the sides take the gray value
    // of the paper, 210.
    QImage gray(300, 100, QImage::Format_Grayscale8);
    gray.fill(0);
    const std::optional<QImage> turned = PageRotation::rotated(gray, 90, PaperColor{200, 210, 220});
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->format(), QImage::Format_Grayscale8);
    EXPECT_EQ(turned->size(), QSize(300, 100));
    EXPECT_EQ(qGray(turned->pixel(0, 0)), 210);
    EXPECT_EQ(qGray(turned->pixel(150, 50)), 0);
}

// A null image has no size to draw into, so there is no result and one warning.
TEST(PageRotation, WarnsWhenItCannotMakeThePage)
{
    test::LogRecorder recorder;
    EXPECT_FALSE(PageRotation::rotated(QImage(), 3, PaperColor::white()));
    EXPECT_EQ(recorder.warnings(), QStringList{QStringLiteral("Page deskew: could not create a 0x0 context")});
}
