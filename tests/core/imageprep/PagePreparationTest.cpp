/*
 * Checks the step that turns scanned data into normalized PNG pages, from undecodable input to a
 * scan with several documents on it. Encoded bytes go in with a colour mode and a list of encoded
 * pages comes out, so most checks decode the result again and look at size, resolution and pixels.
 * One preparation object can serve a run of pages and keeps memory between them, which must not
 * show in the output. The black-and-white conversion is also tested on its own.
 */
#include "core/imageprep/PagePreparation.h"

#include "core/image/ImageHelpers.h"
#include "core/imageprep/PageOrientation.h"

#include "PageFixtures.h"
#include "support/LogRecorder.h"

#include <gtest/gtest.h>

#include <QPainter>

using namespace kelvara;

namespace {

// Yields a null image when the bytes are not a PNG, so the size checks in the tests fail instead
// of passing on leftovers.
QImage decoded(const QByteArray &png)
{
    QImage image;
    image.loadFromData(png, "PNG");
    return image;
}

QImage uniform(int level)
{
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(QColor(level, level, level));
    return image;
}

} // namespace

// Data that cannot be decoded comes back byte for byte as the single entry of the list, even with
// both switches on and a conversion to black and white asked for.
TEST(PagePreparation, PassesOnWhatIsNoImage)
{
    const QByteArray data("%PDF-1.4 not a picture");
    PagePreparation everything({true, true});
    EXPECT_EQ(everything.normalizedPNGs(data, ScanColorMode::blackAndWhite), QList<QByteArray>{data});
}

// With both switches off the page is still decoded and written anew, so size, resolution and paper
// colour have to survive the round trip.
TEST(PagePreparation, ReencodesAnUntouchedPageAtItsResolution)
{
    QImage page = test::textPage(0, 400, 300, QColor(200, 220, 240));
    const QList<QByteArray> pages = PagePreparation({false, false}).normalizedPNGs(smartDataForPNG(page), ScanColorMode::color);
    ASSERT_EQ(pages.size(), 1);
    const QImage back = decoded(pages.first());
    EXPECT_EQ(back.size(), page.size());
    EXPECT_EQ(smartDPI(back), 300);
    EXPECT_EQ(back.pixel(0, 0), qRgb(200, 220, 240));
}

TEST(PagePreparation, EachPageOfARunComesOutAsIfPreparedAlone)
{
    // The pages of one run follow each other in memory kept from the page
    // before: each must come out as it would on its own, whatever came first.
    const auto grayOf = [](QImage page) { return page.convertToFormat(QImage::Format_Grayscale8); };
    // QImage keeps its resolution in dots per metre: 5906 of them are 150 dpi.
    const auto atDpi = [](QImage page, int dotsPerMetre) {
        page.setDotsPerMeterX(dotsPerMetre);
        page.setDotsPerMeterY(dotsPerMetre);
        return page;
    };
    // The order matters, as each page is chosen against the one before it: same size with other
    // pixels, same size with another resolution, then larger, smaller, gray, and colour again.
    // Anything left over from the page before would show in the bytes.
    const struct
    {
        const char *name;
        QImage page;
    } run[] = {
        {"a colour page", test::textPage(0, 400, 300, QColor(200, 220, 240))},
        {"the same size, other pixels", test::textPage(0, 400, 300, QColor(90, 60, 30))},
        {"the same size, at 150 dpi", atDpi(test::textPage(0, 400, 300, Qt::white), 5906)},
        {"a larger page", test::textPage(0, 520, 410, QColor(250, 250, 240))},
        {"a smaller page, one pixel narrower than aligned", test::textPage(0, 233, 180, QColor(220, 200, 200))},
        {"a gray page", grayOf(test::textPage(0, 401, 300, QColor(180, 180, 180)))},
        {"a colour page after the gray one", test::textPage(0, 397, 299, QColor(240, 230, 250))},
    };
    for (const ScanColorMode mode : {ScanColorMode::color, ScanColorMode::blackAndWhite}) {
        // One object for the whole run, against a new one for each page in the comparison below.
        // Made inside the loop, so the second mode starts without memory from the first.
        PagePreparation preparation({false, false});
        for (const auto &row : run) {
            SCOPED_TRACE(row.name);
            const QByteArray png = smartDataForPNG(row.page);
            EXPECT_EQ(preparation.normalizedPNGs(png, mode), PagePreparation({false, false}).normalizedPNGs(png, mode));
        }
    }
}

// A page of one level has nothing to split, yet it must come out wholly white or black: 200 turns
// white, 128 and 100 turn black. A null image gives no result.
TEST(PagePreparation, BlackAndWhiteSplitsAtTheOtsuThreshold)
{
    EXPECT_EQ(qGray(PagePreparation::blackAndWhite(uniform(200))->pixel(5, 5)), 255);
    EXPECT_EQ(qGray(PagePreparation::blackAndWhite(uniform(100))->pixel(5, 5)), 0);
    EXPECT_EQ(qGray(PagePreparation::blackAndWhite(uniform(128))->pixel(5, 5)), 0);
    EXPECT_FALSE(PagePreparation::blackAndWhite(QImage()));

    // Paper of level 170 with darker text does have two groups, and the threshold falls between
    // them, so the paper turns white.
    QImage page = test::textPage(0, 400, 300, QColor(170, 170, 170));
    const QImage mono = *PagePreparation::blackAndWhite(page);
    // 11811 dots per metre are 300 dpi; the conversion must not drop the resolution.
    EXPECT_EQ(mono.dotsPerMeterX(), 11811);
    EXPECT_EQ(qGray(mono.pixel(0, 0)), 255); // the gray paper is above the threshold
}

TEST(PagePreparationRendered, SeparatesDocumentsAndTurnsThemUpright)
{
    // Three documents on one bed, the middle one upside down.
    QImage bed(3800, 1700, QImage::Format_RGB32);
    bed.fill(Qt::white);
    {
        // The painter lives in its own block, so that it has finished with the image before the
        // image is changed and encoded below.
        QPainter painter(&bed);
        for (int i = 0; i < 3; ++i) {
            // Paper of 232 on a bed of 255 gives the sheets an edge to be found by. They start at
            // x 100, 1400 and 2700 and are 1000 wide, which leaves gaps of 300 between them.
            QImage document = test::textPage(0, 1000, 1300, QColor(232, 232, 232));
            if (i == 1)
                document = document.mirrored(true, true);
            painter.drawImage(QPointF(100 + i * 1300, 200), document);
        }
    }
    // Set by hand, as an image built from scratch does not carry the resolution of a scan.
    test::setThreeHundredDpi(bed);
    test::LogRecorder recorder;
    const QList<QByteArray> pages = PagePreparation({true, false}).normalizedPNGs(smartDataForPNG(bed), ScanColorMode::grayscale);
    ASSERT_EQ(pages.size(), 3);
    EXPECT_TRUE(recorder.messages(MxLogLevel_info).contains(QStringLiteral("Scan: separated 3 document(s) from one scan")));
    for (const QByteArray &png : pages) {
        const QImage page = decoded(png);
        EXPECT_EQ(smartDPI(page), 300);
        // Up to 30 pixels of difference are allowed on each side, as the cut follows the edges
        // that were found and not the drawn ones.
        EXPECT_NEAR(page.width(), 1000, 30);
        EXPECT_NEAR(page.height(), 1300, 30);
        // Measured anew on each result: the middle document also has to read upright, so it must
        // have been turned on the way.
        const std::optional<PageOrientation::Measurement> measurement = PageOrientation::measure(page);
        ASSERT_TRUE(measurement);
        EXPECT_EQ(measurement->turn, PageOrientation::QuarterTurn::none);
    }
}
