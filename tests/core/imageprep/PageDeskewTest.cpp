#include "core/imageprep/PageDeskew.h"

#include "PageFixtures.h"
#include "support/LogRecorder.h"

#include <gtest/gtest.h>

using namespace kelvara;
using kelvara::PageDeskew::Detectors;
using kelvara::PageDeskew::Rejection;
using Kind = kelvara::PageDeskew::Rejection::Kind;
using DeskewOptions = kelvara::PageDeskew::Options;

namespace {

// Regions of four boxes along lines of the given angles.
class LinesAt final : public TextBoxDetector
{
public:
    explicit LinesAt(std::vector<double> angles) : m_angles(std::move(angles)) {}
    // Ignores the image and returns one region per angle, so the number of angles becomes the
    // sample count. No angles means no regions, which is how a page without text is played.
    kelvara::Result<QList<TextRegion>> detect(const QImage &) override
    {
        QList<TextRegion> regions;
        for (const double degrees : m_angles) {
            TextRegion region;
            // Box i sits at x = 50i and y = 50i × tan(angle): at 2 degrees the four heights are
            // about 0, 1.75, 3.49 and 5.24.
            const double slope = std::tan(degrees * M_PI / 180);
            for (int i = 0; i < 4; ++i)
                region.boxes.append({QPointF(i * 50.0, i * 50.0 * slope), QPointF(i * 50.0, i * 50.0 * slope)});
            regions.append(region);
        }
        return regions;
    }

private:
    std::vector<double> m_angles;
};

// The quad spans 20% to 80% of both sides, so it covers 0.6 × 0.6 = 36% of any image. On a 500 ×
// 500 image its corners lie at 100 and 400.
std::vector<PageOutline::Candidate> aSheet(const QImage &image)
{
    const double w = image.width(), h = image.height();
    return {{PageOutline::Quad{{w * 0.2, h * 0.8}, {w * 0.8, h * 0.8}, {w * 0.8, h * 0.2}, {w * 0.2, h * 0.2}}, 1.0f}};
}
std::vector<PageOutline::Candidate> noSheet(const QImage &) { return {}; }
std::optional<QImage> cannotCorrect(const QImage &, const PageOutline::Quad &) { return std::nullopt; }

// The white square has to match the quad from aSheet, which does not look at the pixels; change
// the two together.
QImage squareSheetOnTable()
{
    QImage image(500, 500, QImage::Format_RGB32);
    image.fill(QColor(120, 120, 120));
    for (int y = 100; y < 400; ++y)
        for (int x = 100; x < 400; ++x)
            image.setPixel(x, y, qRgb(255, 255, 255));
    return image;
}

} // namespace

TEST(PageDeskew, JudgesEstimatesWithInclusiveAcceptingBounds)
{
    struct Case
    {
        std::optional<PageSkewEstimate> estimate;
        std::optional<Rejection> rejection;
    };
    // The limits themselves pass: 0.3 and 10 degrees, 4 samples and a spread of 0.8. The NaN row
    // has an angle of 0 yet expects anglesDisagree, so the spread must be judged before
    // straightness, and by a test that NaN fails.
    const Case cases[] = {
        {PageSkewEstimate{0.3, 4, 0.8}, std::nullopt},
        {PageSkewEstimate{-10.0, 20, 0.1}, std::nullopt},
        {PageSkewEstimate{0.29, 20, 0.1}, Rejection{Kind::alreadyStraight, 0.29}},
        {PageSkewEstimate{0.1, 20, 0.1}, Rejection{Kind::alreadyStraight, 0.1}},
        {PageSkewEstimate{10.5, 20, 0.1}, Rejection{Kind::implausibleAngle, 10.5}},
        {PageSkewEstimate{2.0, 3, 0.1}, Rejection{Kind::tooFewSamples, 3}},
        {PageSkewEstimate{2.0, 20, 0.81}, Rejection{Kind::anglesDisagree, 0.81}},
        {PageSkewEstimate{0.0, 20, std::nan("")}, Rejection{Kind::anglesDisagree, std::nan("")}},
        {std::nullopt, Rejection{Kind::noTextFound}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.rejection ? row.rejection->text().toStdString() : "accepted");
        const std::optional<Rejection> rejection = PageDeskew::judge(row.estimate, {});
        ASSERT_EQ(rejection.has_value(), row.rejection.has_value());
        if (rejection) {
            EXPECT_EQ(rejection->kind, row.rejection->kind);
            // Compared as text because NaN never equals itself, so comparing the values would fail
            // that row.
            EXPECT_EQ(rejection->text(), row.rejection->text());
        }
    }
    EXPECT_EQ((Rejection{Kind::alreadyStraight, 0.12}).text(), QStringLiteral("alreadyStraight(0.12)"));
    EXPECT_EQ((Rejection{Kind::tooFewSamples, 2}).text(), QStringLiteral("tooFewSamples(2)"));
}

TEST(PageDeskew, WritesOneLinePerPage)
{
    const QImage page = test::textPage(0, 400, 300);
    DeskewOptions textOnly;
    // Without outline options the page is judged by its text alone, so these rows need no sheet
    // detectors.
    textOnly.outline.reset();
    struct Case
    {
        const char *name;
        std::vector<double> angles;
        DeskewOptions options;
        Detectors sheets;
        VarIvoLevel level;
        QString line;
        bool changed;
    };
    // The last row has four lines at 2 degrees, a tilt that would be accepted, but still expects
    // no change: a sheet that cannot be corrected does not fall back to turning by the text.
    const Case cases[] = {
        {"turned", {-1.234, -1.234, -1.234, -1.234, -1.234}, textOnly, {}, MxLogLevel_info,
         QStringLiteral("Page deskew: corrected -1.23 degrees (5 text regions)"), true},
        {"straight", {0.1, 0.1, 0.1, 0.1}, textOnly, {}, MxLogLevel_debug,
         QStringLiteral("Page deskew: left as is, alreadyStraight(0.1)"), false},
        {"no text", {}, DeskewOptions{}, {nullptr, &noSheet, nullptr}, MxLogLevel_debug,
         QStringLiteral("Page deskew: left as is, noTextFound"), false},
        {"sheet without correction", {2, 2, 2, 2}, DeskewOptions{}, {nullptr, &aSheet, &cannotCorrect}, MxLogLevel_debug,
         QStringLiteral("Page deskew: left as is, perspectiveFailed"), false},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        LinesAt lines(row.angles);
        Detectors detectors = row.sheets;
        // Filled in here because the detector is built anew for each row; it must outlive the call
        // to straightened.
        detectors.text = &lines;
        const QImage input = row.name == std::string("sheet without correction") ? squareSheetOnTable() : page;
        test::LogRecorder recorder;
        const QImage output = PageDeskew::straightened(input, row.options, detectors);
        // The list must hold exactly this line, so a second message at the same level fails too.
        EXPECT_EQ(recorder.messages(row.level), QStringList{row.line});
        // Copies of a QImage share their cache key until one is modified, so equal keys show that
        // the input came back untouched.
        EXPECT_EQ(output.cacheKey() != input.cacheKey(), row.changed);
    }

    LinesAt unused({});
    test::LogRecorder recorder;
    // The corrector is null here, yet the sheet is still lifted, unlike with cannotCorrect, which
    // reports failure. The 500-pixel frame gives a sheet of 0.6 × 500 = 300 pixels a side.
    const QImage lifted = PageDeskew::straightened(squareSheetOnTable(), {}, {&unused, &aSheet, nullptr});
    EXPECT_EQ(recorder.messages(MxLogLevel_info),
              QStringList{QStringLiteral("Page deskew: lifted the sheet out of a photo (covered 36% of the frame)")});
    EXPECT_EQ(lifted.size(), QSize(300, 300));
}

TEST(PageDeskew, TurnsByTheTextTiltOnThePaperColour)
{
    QImage page(400, 300, QImage::Format_RGB32);
    page.fill(QColor(250, 248, 240));
    LinesAt lines({2, 2, 2, 2});
    // Default options keep the sheet search on, so noSheet has to report nothing before the text
    // tilt is used.
    const auto outcome = PageDeskew::attempt(page, {}, {&lines, &noSheet, nullptr});
    ASSERT_TRUE(std::holds_alternative<PageDeskew::Result>(outcome));
    const auto &result = std::get<PageDeskew::Result>(outcome);
    EXPECT_NEAR(result.angleDegrees, 2, 1e-9);
    EXPECT_EQ(result.paperColor, (PaperColor{250, 248, 240}));
    EXPECT_EQ(result.image.size(), page.size());
    // Turning uncovers the corners while the size stays the same, so this pixel shows whether they
    // are filled with the paper colour instead of black or white.
    EXPECT_EQ(result.image.pixel(0, 0), qRgb(250, 248, 240));
    ASSERT_TRUE(result.skewEstimate());
    EXPECT_EQ(result.skewEstimate()->sampleCount, 4);
    EXPECT_DOUBLE_EQ(result.skewEstimate()->angleDegrees, result.angleDegrees);
}
