/*
 * Checks how the tilt of a page is estimated from its lines of text and how the deskewing uses
 * that estimate. Detected regions are reduced to one angle each, and those angles to a median with
 * its scatter. These steps are tested with made-up numbers first, then the whole path runs on
 * rendered pages. The last test goes through the deskewing, which answers with either a result or
 * a rejection, and sets pages lying sideways against pages lying upside down.
 */
#include "core/imageprep/PageDeskew.h"
#include "core/imageprep/PageSkewEstimate.h"

#include "PageFixtures.h"
#include "support/LogRecorder.h"

#include <gtest/gtest.h>

using namespace kelvara;
using kelvara::PageSkewEstimator::fromAngles;
using kelvara::PageSkewEstimator::fromRegions;
using kelvara::PageSkewEstimator::lineAngle;

namespace {

// Fails on each call, to show what the estimate does when there are no regions to work on.
class FailingDetector final : public TextBoxDetector
{
public:
    kelvara::Result<QList<TextRegion>> detect(const QImage &) override
    {
        return Error{QStringLiteral("test"), 1, QStringLiteral("no engine")};
    }
};

// A region of `count` boxes along a line through the origin with `degrees`.
TextRegion regionAlong(double degrees, int count)
{
    TextRegion region;
    // Both corners of a box lie on the line itself, so the fit has no noise and the angle comes
    // back exactly. The boxes are 30 wide and start 40 apart.
    const double slope = std::tan(degrees * M_PI / 180);
    for (int i = 0; i < count; ++i) {
        const double x = i * 40.0;
        region.boxes.append({QPointF(x, x * slope), QPointF(x + 30, (x + 30) * slope)});
    }
    return region;
}

} // namespace

// An even number of angles takes the upper of the two middle values instead of their mean: 1.0 and
// 2.0 give 2.0. The scatter is the median of the distances from it, here 0 and 1.0, and by the
// same rule gives 1.0.
TEST(PageSkewEstimator, ReducesRegionAnglesToMedianAndScatter)
{
    struct Case
    {
        std::vector<double> angles;
        std::optional<PageSkewEstimate> estimate;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{1.5}, PageSkewEstimate{1.5, 1, 0}},
        {{1.0, 2.0}, PageSkewEstimate{2.0, 2, 1.0}},
    };
    // Three angles 0.5, 0.7, 3.0: deviations 0.2, 0, 2.3 sorted give 0.2.
    const std::optional<PageSkewEstimate> three = fromAngles({3.0, 0.5, 0.7});
    ASSERT_TRUE(three);
    EXPECT_DOUBLE_EQ(three->angleDegrees, 0.7);
    EXPECT_NEAR(three->scatterDegrees, 0.2, 1e-12);
    EXPECT_EQ(three->sampleCount, 3);
    for (const Case &row : cases) {
        SCOPED_TRACE(::testing::PrintToString(row.angles));
        EXPECT_EQ(fromAngles(row.angles), row.estimate);
    }
}

TEST(PageSkewEstimator, FitsOneBaselinePerRegionOfFourBoxesOrMore)
{
    // A rise of 1 in 10 is atan(0.1), about 5.7 degrees.
    EXPECT_NEAR(*lineAngle({{0, 0}, {10, 1}, {20, 2}}), std::atan(0.1) * 180 / M_PI, 1e-9);
    EXPECT_FALSE(lineAngle({{5, 0}, {5, 3}, {5, 9}})); // vertical: skipped, not 90
    EXPECT_FALSE(lineAngle({{5, 0}}));

    // Five boxes stacked at the same x: enough of them, but a line through them has no slope, so
    // the region must drop out and not add an angle.
    TextRegion vertical;
    for (int i = 0; i < 5; ++i)
        vertical.boxes.append({QPointF(10, i * 20.0), QPointF(20, i * 20.0)});
    const std::optional<PageSkewEstimate> estimate
        = fromRegions({regionAlong(2, 6), regionAlong(-20, 3), vertical, regionAlong(2.5, 4)});
    ASSERT_TRUE(estimate);
    // The region of three boxes and the vertical one fall away. That leaves 2 and 2.5 degrees, and
    // the upper of the two is the median.
    EXPECT_EQ(estimate->sampleCount, 2);
    EXPECT_NEAR(estimate->angleDegrees, 2.5, 1e-9);
    EXPECT_FALSE(fromRegions({regionAlong(1, 3)}));
}

// A detector that fails gives no estimate, which is not the same as an angle of zero, and its
// message is carried into the warning.
TEST(PageSkewEstimator, AFailedDetectionWarnsOnce)
{
    test::LogRecorder recorder;
    FailingDetector detector;
    EXPECT_FALSE(PageSkewEstimator::estimate(test::textPage(0, 200, 100), detector));
    EXPECT_EQ(recorder.warnings(), QStringList{QStringLiteral("Page deskew: text detection failed: no engine")});
}

TEST(PageSkewEstimatorRendered, MeasuresTiltedTextAndAStraightenedPageIsStraight)
{
    // Both signs, so that a mix-up of direction cannot pass: the straightening would then double
    // the tilt instead of removing it.
    for (const double degrees : {3.0, -3.0}) {
        SCOPED_TRACE(degrees);
        const QImage page = test::textPage(degrees);
        const std::optional<PageSkewEstimate> first = PageSkewEstimator::estimate(page);
        ASSERT_TRUE(first);
        EXPECT_NEAR(first->angleDegrees, degrees, 0.4);
        EXPECT_GE(first->sampleCount, 4);

        PageDeskew::Options options;
        // Without the outline options the page is straightened by its text alone, which is what
        // this test is about.
        options.outline.reset();
        const QImage straight = PageDeskew::straightened(page, options);
        EXPECT_EQ(straight.size(), page.size());
        const std::optional<PageSkewEstimate> second = PageSkewEstimator::estimate(straight);
        ASSERT_TRUE(second);
        EXPECT_LT(std::abs(second->angleDegrees), 0.2);
    }
    // A strip of the top 20 rows does not hold enough text lines for an estimate.
    EXPECT_FALSE(PageSkewEstimator::estimate(test::textPage(0, 800, 600, Qt::white).copy(0, 0, 800, 20)));
}

// A page that lies sideways on the glass has no line that runs across it:
// Tesseract, told to find lines in one block, makes lines of the pieces of
// its upright text lines, and these used to agree on a tilt of a few
// degrees. Upside down, the lines still run across and their tilt counts.
TEST(PageSkewEstimatorRendered, APageTurnedByAQuarterIsLeftAsItIs)
{
    const struct
    {
        const char *name;
        QImage page;
        int quarterTurns;
        // An upside-down page without tilt also expects no correction, because there is nothing to
        // correct. With a tilt of 3 degrees it expects 3 again, as half a turn leaves the slope of
        // a line unchanged.
        std::optional<double> corrected; // none: left as is
    } cases[] = {
        {"landscape sheet turned right", test::textPage(0), 1, std::nullopt},
        {"landscape sheet turned left", test::textPage(0), 3, std::nullopt},
        {"A4 turned right", test::textPage(0, 2480, 3508), 1, std::nullopt},
        {"A4 turned left", test::textPage(0, 2480, 3508), 3, std::nullopt},
        {"tilted sheet turned right", test::textPage(3), 1, std::nullopt},
        {"upside down", test::textPage(0), 2, std::nullopt},
        {"tilted upside down", test::textPage(3), 2, 3.0},
    };
    PageDeskew::Options options;
    options.outline.reset();
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // QTransform turns clockwise on an image, whose y runs downwards, so one quarter turns the
        // sheet right and three turn it left.
        QImage page = row.page.transformed(QTransform().rotate(90 * row.quarterTurns));
        test::setThreeHundredDpi(page);
        const auto outcome = PageDeskew::attempt(page, options);
        if (!row.corrected) {
            // The message is evaluated just when the check fails, and then the outcome does hold a
            // result; otherwise std::get would throw. The check on the other branch below works
            // the same way.
            EXPECT_TRUE(std::holds_alternative<PageDeskew::Rejection>(outcome))
                << "turned by " << std::get<PageDeskew::Result>(outcome).angleDegrees;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<PageDeskew::Result>(outcome)) << std::get<PageDeskew::Rejection>(outcome).text().toStdString();
        EXPECT_NEAR(std::get<PageDeskew::Result>(outcome).angleDegrees, *row.corrected, 0.4);
    }
}
