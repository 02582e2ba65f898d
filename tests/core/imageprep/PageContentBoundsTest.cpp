/*
 * Checks how dark borders are found on a page, from the bottom up: first the median of gray
 * levels, then the thumbnail and its paper level, then the rectangle that find returns for the
 * full page. The pages are drawn in memory, so each expected rectangle follows from the pixels
 * painted. An empty optional from find means there is nothing to cut.
 */
#include "core/imageprep/PageContentBounds.h"

#include "PageFixtures.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <vector>

using namespace kelvara;
using kelvara::PageContentBounds::GrayThumbnail;
using kelvara::PageContentBounds::medianLevel;
using kelvara::PageContentBounds::paperLevel;

namespace {

QImage whitePage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

} // namespace

TEST(PageContentBounds, MedianLevelIsTheLevelReachingHalfTheValues)
{
    struct Case
    {
        std::vector<std::uint8_t> levels;
        int median;
    };
    // Half the count is rounded down but is at least one: three values need one, giving 10, and
    // four need two, giving 20. Without that minimum a single value would reach its half at level
    // 0. An empty list gives 255, and input order does not matter.
    const Case cases[] = {
        {{10, 20, 30, 40}, 20},
        {{10, 20, 30}, 10},
        {{}, 255},
        {{200}, 200}, // a single value is its own median, not 0
        {{0, 255}, 0},
        {{40, 10, 30, 20}, 20},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(::testing::PrintToString(row.levels));
        EXPECT_EQ(medianLevel(row.levels), row.median);
    }
}

TEST(PageContentBounds, ThumbnailIsNeverLargerThanTheImageAndCopiesUnpaddedRows)
{
    // The odd width matters: QImage pads its rows to multiples of four bytes, so a gray row of 123
    // pixels takes 124. Copying whole scan lines would shift later rows and miss the black corner
    // pixel.
    QImage narrow = whitePage(123, 50);
    narrow.setPixel(122, 49, qRgb(0, 0, 0));
    const auto thumbnail = GrayThumbnail::make(narrow, 400);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->width, 123);
    EXPECT_EQ(thumbnail->height, 50);
    ASSERT_EQ(thumbnail->pixels.size(), 123u * 50u);
    // The last pixel of the last row sits where an unpadded copy puts it.
    EXPECT_EQ(thumbnail->pixels.back(), 0);
    EXPECT_EQ(thumbnail->at(121, 49), 255);

    // Scaling 2000 to 400 divides by five, so the ten rows become two.
    const auto strip = GrayThumbnail::make(whitePage(2000, 10), 400);
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->width, 400);
    EXPECT_EQ(strip->height, 2);
    EXPECT_FALSE(PageContentBounds::find(whitePage(2000, 10)));
    EXPECT_FALSE(GrayThumbnail::make(QImage(), 400));
}

TEST(PageContentBounds, PaperLevelComesFromTheCentreThird)
{
    // Only 9 of the 81 pixels are 180, so a median over the whole image would be 0 rather than
    // 180.
    QImage image(9, 9, QImage::Format_Grayscale8);
    image.fill(0);
    for (int y = 3; y < 6; ++y)
        for (int x = 3; x < 6; ++x)
            image.setPixel(x, y, qRgb(180, 180, 180));
    const auto thumbnail = GrayThumbnail::make(image, 400);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(paperLevel(*thumbnail), 180);
}

TEST(PageContentBounds, CutsBordersButNotContentBands)
{
    // 400 × 600 pixels: the thumbnail is the image itself.
    struct Case
    {
        const char *name;
        QRect dark; // filled black
        // The rectangle's y counts upwards from the bottom edge: ten dark rows at the top leave y
        // at 0 and height 590, while twenty at the bottom move y to 20.
        std::optional<QRectF> bounds;
    };
    // A row counts as dark from half its pixels on, so 200 of 400 are cut and 199 are not. A band
    // of 300 rows is too deep for a border and stays.
    const Case cases[] = {
        {"no border", QRect(), std::nullopt},
        {"ten rows at the top", QRect(0, 0, 400, 10), QRectF(0, 0, 400, 590)},
        {"scanner band on the left", QRect(0, 0, 25, 600), QRectF(25, 0, 375, 600)},
        {"bands at the bottom and right", QRect(0, 580, 400, 20), QRectF(0, 20, 400, 580)},
        {"a dark photograph over the top half", QRect(0, 0, 400, 300), std::nullopt},
        {"half of each row", QRect(0, 0, 200, 8), QRectF(0, 0, 400, 592)},
        {"less than half of each row", QRect(0, 0, 199, 8), std::nullopt},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        QImage page = whitePage(400, 600);
        // The painter ends with this block, before find reads the page.
        if (!row.dark.isNull()) {
            QPainter painter(&page);
            painter.fillRect(row.dark, Qt::black);
        }
        const std::optional<QRectF> bounds = PageContentBounds::find(page);
        ASSERT_EQ(bounds.has_value(), row.bounds.has_value());
        if (bounds) {
            EXPECT_EQ(*bounds, *row.bounds);
        }
    }
}

TEST(PageContentBounds, ScalesTheRectangleToTheFullPage)
{
    QImage page = test::textPage(0, 2000, 1000);
    {
        QPainter painter(&page);
        painter.fillRect(QRect(0, 0, 2000, 50), QColor(40, 40, 40)); // 10 thumbnail rows
    }
    const std::optional<QRectF> bounds = PageContentBounds::find(page);
    ASSERT_TRUE(bounds);
    EXPECT_DOUBLE_EQ(bounds->y(), 0);
    // The 1000 page rows shrink to 200; ten are cut and 190 remain, each worth five page pixels,
    // so the height is 950.
    EXPECT_DOUBLE_EQ(bounds->height(), 190 * 5.0);
    EXPECT_DOUBLE_EQ(bounds->width(), 2000);
}
