/*
 * Paints light gray documents onto a white bed and checks where SheetDetection finds them, in
 * which order, and how it cuts them out. The expected numbers come from the painted rectangles
 * widened by a small margin. Detection runs first; its sheets then go to images together with the
 * same picture, since their positions refer to it.
 */
#include "core/imageprep/SheetDetection.h"

#include "PageFixtures.h"
#include "support/LogRecorder.h"

#include <gtest/gtest.h>

#include <QPainter>

using namespace kelvara;
using kelvara::SheetDetection::Sheet;

namespace {

// A white bed of 2400 × 3000 pixels (thumbnail 400 × 500, dilation radius
// 12 cells = 72 pixels) with light gray documents at `rects`, each turned
// by `degrees` about its centre.
QImage bedWith(const QList<QRectF> &rects, double degrees = 0, QSize size = QSize(2400, 3000))
{
    QImage bed(size, QImage::Format_RGB32);
    bed.fill(Qt::white);
    QPainter painter(&bed);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const QRectF &rect : rects) {
        painter.save();
        painter.translate(rect.center());
        // QPainter turns clockwise for positive angles, so the minus sign tilts the document
        // counterclockwise and lifts its right end. The translations around it keep the centre in
        // place.
        painter.rotate(-degrees);
        painter.translate(-rect.center());
        painter.fillRect(rect, QColor(225, 225, 225));
        painter.restore();
    }
    painter.end();
    test::setThreeHundredDpi(bed);
    return bed;
}

} // namespace

TEST(SheetDetection, FindsSeparateDocumentsInReadingOrder)
{
    // The input order is scrambled on purpose. The tops 200 and 240 differ by only 40 pixels, so
    // both documents count as one row and the left one comes first.
    const QList<QRectF> receipts = {QRectF(1300, 1700, 800, 1000), QRectF(200, 200, 800, 1000),
                                    QRectF(200, 1700, 800, 1000), QRectF(1300, 240, 800, 1000)};
    const std::vector<Sheet> sheets = SheetDetection::detect(bedWith(receipts));
    ASSERT_EQ(sheets.size(), 4u);
    const QPointF expected[] = {{200, 200}, {1300, 240}, {200, 1700}, {1300, 1700}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // A sheet is cut with a margin of about 9.6 pixels, so a document at 200 is expected from
        // 190.4. The tolerance of 7 is just over one thumbnail cell of 2400 / 400 = 6 pixels.
        EXPECT_NEAR(sheets[i].rect.left(), expected[i].x() - 9.6, 7);
        EXPECT_NEAR(sheets[i].rect.top(), expected[i].y() - 9.6, 7);
        EXPECT_NEAR(sheets[i].rect.width(), 800 + 19.2, 14);
        EXPECT_FALSE(sheets[i].quad);
    }
    const std::vector<QImage> images = SheetDetection::images(sheets, bedWith(receipts));
    ASSERT_EQ(images.size(), 4u);
    EXPECT_EQ(images[0].dotsPerMeterX(), 11811);
}

TEST(SheetDetection, DecidesWhetherToSplit)
{
    struct Case
    {
        const char *name;
        QList<QRectF> documents;
        std::size_t sheets;
    };
    QList<QRectF> thirteen, twelve;
    // Four columns with gaps of 180 pixels and rows with gaps of 220. Both exceed the 2 × 72 = 144
    // pixels that two dilated neighbours bridge, so the blocks stay apart; the gap of 50 in the
    // merge case does not.
    for (int i = 0; i < 13; ++i)
        thirteen.append(QRectF(60 + (i % 4) * 580, 60 + (i / 4) * 720, 400, 500));
    twelve = thirteen.mid(0, 12);
    const Case cases[] = {
        {"one page covering 70 %", {QRectF(200, 250, 2000, 2520)}, 0},
        {"one document covering 40 %", {QRectF(200, 250, 1200, 2400)}, 1},
        {"twelve documents", twelve, 12},
        {"thirteen documents", thirteen, 0},
        {"closer than the dilation merge", {QRectF(200, 200, 800, 1000), QRectF(1050, 200, 800, 1000)}, 1},
        {"a tiny mark does not count", {QRectF(200, 200, 800, 1000), QRectF(1800, 2600, 20, 20)}, 1},
        {"an empty bed", {}, 0},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SheetDetection::detect(bedWith(row.documents)).size(), row.sheets);
    }
    // Created after the loop, which also runs the thirteen documents, so that exactly one message
    // is recorded.
    test::LogRecorder recorder;
    SheetDetection::detect(bedWith(thirteen));
    EXPECT_EQ(recorder.messages(MxLogLevel_info),
              QStringList{QStringLiteral("Sheet detection: 13 blocks exceed the limit of 12, ignoring all")});
    EXPECT_TRUE(SheetDetection::detect(bedWith({QRectF(100, 10, 500, 20)}, 0, QSize(4000, 80))).empty());
}

TEST(SheetDetection, OrdersByBandsOfATwelfthOfTheHeight)
{
    // The third document starts one band (250 pixels) lower and further left.
    const std::vector<Sheet> sheets = SheetDetection::detect(
        bedWith({QRectF(1500, 300, 600, 600), QRectF(600, 360, 500, 600), QRectF(20, 600, 350, 600)}));
    ASSERT_EQ(sheets.size(), 3u);
    // The tops 300 and 360 share a band, so the document at 600 comes before the one at 1500
    // although it starts lower.
    EXPECT_LT(sheets[0].rect.left(), sheets[1].rect.left());
    EXPECT_NEAR(sheets[0].rect.left(), 590, 10);
    EXPECT_NEAR(sheets[2].rect.left(), 10, 10);
}

TEST(SheetDetection, StraightensOnlyDocumentsLyingAskew)
{
    const QList<QRectF> two = {QRectF(300, 300, 700, 900), QRectF(1400, 1700, 700, 900)};
    // At 0.3 degrees the end of a 900 pixel edge moves by about 4.7 pixels, less than one
    // thumbnail cell.
    for (const Sheet &sheet : SheetDetection::detect(bedWith(two, 0.3)))
        EXPECT_FALSE(sheet.quad);
    const QImage askew = bedWith(two, 5);
    const std::vector<Sheet> sheets = SheetDetection::detect(askew);
    ASSERT_EQ(sheets.size(), 2u);
    ASSERT_TRUE(sheets[0].quad);
    // The result is positive only if topRight has the larger y. bedWith lifts the right end, so
    // the quad's y has to grow upwards to give +5.
    const double angle = std::atan2(sheets[0].quad->topRight.y() - sheets[0].quad->topLeft.y(),
                                    sheets[0].quad->topRight.x() - sheets[0].quad->topLeft.x()) * 180 / M_PI;
    EXPECT_NEAR(angle, 5, 1);
    const std::vector<QImage> images = SheetDetection::images(sheets, askew);
    ASSERT_EQ(images.size(), 2u);
    // An upright box around the tilted document would be about 776 pixels wide before the margin,
    // outside this tolerance, so the size shows that the quad was used.
    EXPECT_NEAR(images[0].width(), 700 + 19, 25);
    EXPECT_NEAR(images[0].height(), 900 + 19, 25);
    // Flattened: the document fills the middle of each edge.
    EXPECT_LT(qGray(images[0].pixel(images[0].width() / 2, 12)), 240);
    // The document is 225 and the bed 255, so 240 tells them apart. Twelve pixels in lies just
    // past the margin of 9.6.
    EXPECT_LT(qGray(images[0].pixel(12, images[0].height() / 2)), 240);
}
