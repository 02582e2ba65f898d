/*
 * Checks the image helpers on small synthetic images whose colours and resolution are known:
 * reduction to gray and to one bit, sizes in points, scaling, backgrounds, PNG and JPEG encoding,
 * and quarter turns. A QImage stores its resolution as whole dots per metre, so a DPI value is
 * rounded on the way in and has to be recovered on the way out; many expected numbers depend on
 * that. Encoded data is checked both by decoding it again and by reading the density fields
 * straight from the bytes. Some helpers take the image by reference and change its resolution, so
 * the order of the checks around them matters.
 */
#include "core/image/ImageHelpers.h"

#include "support/LogRecorder.h"
#include "support/Printers.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

namespace kelvara {
namespace {

constexpr double kMetresPerInch = 0.0254;

// Takes the image by value: QImage shares its pixels until written to, so the caller's image keeps
// its own resolution.
QImage withResolution(QImage image, double dpi)
{
    // Rounded to the nearest whole number, as 72 DPI is 2834.65 dots per metre and is stored as
    // 2835. Cutting it off would give 2834, a little below 72 DPI when read back.
    const int dotsPerMetre = int(std::lround(dpi / kMetresPerInch));
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    return image;
}

// A new QImage holds uninitialised pixels, so the fill is needed. At the default 72 DPI one pixel
// measures one point.
QImage filled(int width, int height, QColor color, double dpi = 72)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return withResolution(image, dpi);
}

// Left half red, right half blue.
QImage halves(int width, int height)
{
    QImage image = filled(width, height, Qt::blue);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, Qt::red);
    return image;
}

// The reader finds the format from the data itself and returns a null image when it cannot read
// it, so callers check for null before they trust sizes or pixels.
QImage decode(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    QImageReader reader(&buffer);
    return reader.read();
}

TEST(ImageHelpers, BinaryThresholdIs128AndRowsArePackedMostSignificantFirst)
{
    // 10 pixels a row: two bytes of bits, in rows that Qt pads to 12 and 4
    // bytes, so the rows must advance by their own strides.
    const uchar rows[2][10] = {
        {127, 128, 0, 255, 127, 128, 200, 50, 128, 127},
        {255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    };
    QImage gray = withResolution(QImage(10, 2, QImage::Format_Grayscale8), 300);
    for (int y = 0; y < 2; ++y)
        std::copy(rows[y], rows[y] + 10, gray.scanLine(y));

    const QImage binary = binaryRepresentationFromGray(gray);
    ASSERT_EQ(binary.format(), QImage::Format_Mono);
    ASSERT_EQ(binary.size(), QSize(10, 2));
    // Index 0 is black and index 1 white, so a set bit in the rows below means a white pixel.
    EXPECT_EQ(binary.colorTable(), (QList<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)}));
    EXPECT_EQ(binary.dotsPerMeterX(), gray.dotsPerMeterX());

    // In the first row 127, 128, 0, 255, 127, 128, 200, 50 become 01010110, which is 0x56, and
    // 128, 127 become 10 in the top bits, 0x80. The second row is all white: 0xFF, then 11 in the
    // top bits, 0xC0.
    const uchar expected[2][2] = {{0x56, 0x80}, {0xFF, 0xC0}};
    for (int y = 0; y < 2; ++y) {
        SCOPED_TRACE(y);
        const uchar *line = binary.constScanLine(y);
        EXPECT_EQ(line[0], expected[y][0]);
        EXPECT_EQ(line[1], expected[y][1]); // two pixels in the top bits, zeros below
        // Bytes past the pixels must be zero as well, though no pixel shows them; a fresh QImage
        // would hold arbitrary values there.
        for (int padding = 2; padding < binary.bytesPerLine(); ++padding)
            EXPECT_EQ(line[padding], 0);
    }
    EXPECT_EQ(binary.pixelColor(0, 0), QColor(Qt::black)); // 127
    EXPECT_EQ(binary.pixelColor(1, 0), QColor(Qt::white)); // 128
}

TEST(ImageHelpers, BinaryRepresentationGoesThroughGray)
{
    // The pixels lie on both sides of the threshold, so the gray step must keep 127 and 128 exact
    // for the bits to come out right.
    QImage image(4, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(127, 127, 127, 255));
    image.setPixel(1, 0, qRgba(128, 128, 128, 255));
    image.setPixel(2, 0, qRgba(255, 255, 255, 0)); // transparent counts as drawn over black
    image.setPixel(3, 0, qRgba(255, 255, 255, 255));

    const QImage gray = grayRepresentation(image);
    ASSERT_EQ(gray.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(gray.constScanLine(0)[0], 127);
    EXPECT_EQ(gray.constScanLine(0)[1], 128);
    EXPECT_EQ(gray.constScanLine(0)[2], 0);

    const QImage binary = binaryRepresentation(image);
    ASSERT_FALSE(binary.isNull());
    EXPECT_EQ(binary.constScanLine(0)[0], 0x50); // 0 1 0 1

    // A null image gives a null result, so the calls can be chained and checked once at the end.
    EXPECT_TRUE(grayRepresentation(QImage()).isNull());
    EXPECT_TRUE(binaryRepresentation(QImage()).isNull());
    // Other formats are refused, not converted; binaryRepresentation is the call that accepts
    // them.
    EXPECT_TRUE(binaryRepresentationFromGray(image).isNull()); // not 8-bit gray
}

TEST(ImageHelpers, ResolutionAndSizeInPoints)
{
    const struct {
        const char *name;
        QImage image;
        // These differ only in rounding. 72 DPI is stored as 2835 dots per metre, which reads back
        // as 72.009; a plain rounding up would make that 73, so the tiny excess has to be ignored.
        double currentDPI, roundedUpDPI;
        // Pixels × 72 / DPI, so 300 × 72 / 300 = 72. For a null image it is a default QSizeF,
        // which is invalid (-1 × -1) and not a zero size.
        QSizeF points;
    } cases[] = {
        {"300 px at 300 DPI is 72 pt", filled(300, 150, Qt::white, 300), 300, 300, QSizeF(72, 36)},
        {"72 DPI survives whole dots per metre", filled(100, 50, Qt::white, 72), 72, 72, QSizeF(100, 50)},
        {"150 DPI", filled(150, 300, Qt::white, 150), 150, 150, QSizeF(72, 144)},
        {"no resolution counts as 72", withResolution(filled(20, 10, Qt::white), 0), 72, 72, QSizeF(20, 10)},
        {"a null image", QImage(), 72, 72, QSizeF()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(currentDPI(c.image), c.currentDPI);
        EXPECT_EQ(DPI(c.image), c.roundedUpDPI);
        // The sizes come out whole only if the resolution is rounded first: 100 pixels at the raw
        // 72.009 DPI would measure 99.99 points.
        EXPECT_EQ(imageSize(c.image), c.points);
    }

    // A resolution between whole numbers: nearest for currentDPI, up for DPI.
    const QImage odd = filled(1001, 10, Qt::white, 72.4);
    EXPECT_EQ(currentDPI(odd), 72);
    EXPECT_EQ(DPI(odd), 73);

    QImage image = filled(600, 300, Qt::white, 300);
    // Changes the image in place. 600 pixels spread over 600 points are 72 DPI, where the same
    // pixels measured 144 points before.
    setImageSize(image, QSizeF(600, 300));
    EXPECT_EQ(currentDPI(image), 72);
    EXPECT_EQ(imageSize(image), QSizeF(600, 300));
}

TEST(ImageHelpers, SizeForDPIScalesByTheResolutionAndRoundsUp)
{
    const QImage image = filled(600, 300, Qt::white, 300); // 144 x 72 pt
    EXPECT_EQ(sizeForDPI(image, 300), QSizeF(144, 72));
    // The size in points times the wanted DPI over the current one: 144 × 150 / 300 = 72.
    EXPECT_EQ(sizeForDPI(image, 150), QSizeF(72, 36));
    EXPECT_EQ(sizeForDPI(image, 72), QSizeF(35, 18)); // 34.56 and 17.28, rounded up
    EXPECT_EQ(sizeForDPI(QImage(), 72), QSizeF());
}

TEST(ImageHelpers, ScalingNeverEnlarges)
{
    const QImage image = filled(200, 100, Qt::red);
    // One target equals the image and the other exceeds it in both directions; in either case the
    // input comes back without a copy.
    for (const QSizeF target : {QSizeF(200, 100), QSizeF(300, 300)}) {
        SCOPED_TRACE(target.width());
        const QImage same = imageByScalingToSize(image, target, true);
        EXPECT_EQ(same.cacheKey(), image.cacheKey()); // the very same pixels
    }
    // One direction too large is enough to scale.
    EXPECT_EQ(imageByScalingToSize(image, QSizeF(300, 50), false).size(), QSize(300, 50));
}

TEST(ImageHelpers, ProportionalScalingCoversTheTargetAndCutsEqually)
{
    // 200 x 100 into 100 x 100: drawn at 200 x 100 from x = -50, so the
    // middle of the image (the red-blue edge) lands in the middle.
    const QImage scaled = imageByScalingToSize(halves(200, 100), QSizeF(100, 100), true);
    ASSERT_EQ(scaled.size(), QSize(100, 100));
    EXPECT_EQ(currentDPI(scaled), 72);
    // Column x of the result shows column x + 50 of the source, so 45 comes from 95 (red) and 55
    // from 105 (blue). The samples stay five pixels off the edge, where smoothing could mix the
    // colours.
    EXPECT_EQ(scaled.pixelColor(5, 50), QColor(Qt::red));
    EXPECT_EQ(scaled.pixelColor(45, 50), QColor(Qt::red));
    EXPECT_EQ(scaled.pixelColor(55, 50), QColor(Qt::blue));
    EXPECT_EQ(scaled.pixelColor(95, 50), QColor(Qt::blue));
    EXPECT_EQ(scaled.pixelColor(2, 2), QColor(Qt::red)); // covered to the corners
    EXPECT_EQ(scaled.pixelColor(97, 97), QColor(Qt::blue));

    // Not proportional: squeezed into the target, nothing cut off.
    const QImage squeezed = imageByScalingToSize(halves(200, 100), QSizeF(100, 100), false);
    // The width is halved, so column 30 comes from around source column 60 and column 70 from
    // around 140.
    EXPECT_EQ(squeezed.pixelColor(5, 50), QColor(Qt::red));
    EXPECT_EQ(squeezed.pixelColor(30, 50), QColor(Qt::red));
    EXPECT_EQ(squeezed.pixelColor(70, 50), QColor(Qt::blue));
}

TEST(ImageHelpers, SizeThatFitsAndScaleToSize)
{
    const QImage wide = filled(200, 100, Qt::red); // ratio 2
    // The image is wider in proportion than the square, so the width is the limit: 100 across, 100
    // / 2 = 50 down.
    EXPECT_EQ(sizeThatFits(wide, QSizeF(100, 100)), QSizeF(100, 50));
    // Here the target has ratio 4, wider than the image, so the height is the limit: 100 down, 100
    // × 2 = 200 across.
    EXPECT_EQ(sizeThatFits(wide, QSizeF(400, 100)), QSizeF(200, 100));
    EXPECT_EQ(sizeThatFits(QImage(), QSizeF(100, 100)), QSizeF());

    QImage image = halves(200, 100);
    // Does two things: returns a new image of the fitted size, and changes the resolution of the
    // one passed in, which is why that one cannot be const.
    const QImage fitted = scaleToSize(image, QSizeF(100, 100));
    EXPECT_EQ(fitted.size(), QSize(100, 50));
    EXPECT_EQ(fitted.pixelColor(10, 25), QColor(Qt::red));
    EXPECT_EQ(fitted.pixelColor(90, 25), QColor(Qt::blue));
    // The image itself now measures the new size, with its pixels unchanged.
    EXPECT_EQ(imageSize(image), QSizeF(100, 50));
    EXPECT_EQ(image.size(), QSize(200, 100));

    QImage tall = filled(100, 400, Qt::red);
    // With ratio 1 / 4 the height is the limit, and 100 / 4 gives a width of 25.
    EXPECT_EQ(scaleToSize(tall, QSizeF(100, 100)).size(), QSize(25, 100));
}

TEST(ImageHelpers, ImageOnColorFillsBehindTheImage)
{
    // Needs a format with alpha, or there would be no transparent pixels for the colour to show
    // through.
    QImage image(4, 2, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    image.setPixelColor(0, 0, Qt::red);
    image = withResolution(image, 300);

    const QImage result = imageOnColor(image, Qt::white);
    ASSERT_EQ(result.size(), image.size());
    // The result is a new image, so the resolution has to be carried over; otherwise its size in
    // points would change.
    EXPECT_EQ(result.dotsPerMeterX(), image.dotsPerMeterX());
    EXPECT_EQ(result.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(result.pixelColor(3, 1), QColor(Qt::white));

    EXPECT_TRUE(imageOnColor(QImage(), Qt::white).isNull());
}

TEST(ImageHelpers, EncodingStatesTheResolution)
{
    const QImage image = filled(600, 300, Qt::gray, 300);

    const QImage png = decode(dataForPNG(image));
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), image.size());
    // 300 DPI goes through 11811 whole dots per metre and still reads back as 300.
    EXPECT_EQ(currentDPI(png), 300);
    EXPECT_TRUE(dataForPNG(QImage()).isEmpty());

    // JPEG data states 72 DPI whatever the image's resolution.
    const QByteArray fine = dataForJPGWithCompressionQuality(halves(300, 300), 0.9f);
    const QByteArray coarse = dataForJPGWithCompressionQuality(halves(300, 300), 0.1f);
    const QImage jpeg = decode(fine);
    ASSERT_FALSE(jpeg.isNull());
    // The source has 300 DPI, so 72 here comes from the encoder and not from the image.
    // smartDataForJPG, tested below, keeps the resolution instead.
    EXPECT_EQ(currentDPI(decode(dataForJPGWithCompressionQuality(image, 0.5f))), 72);
    EXPECT_LT(coarse.size(), fine.size());
}

// The contents of the first chunk of `type` in PNG data; empty when none.
QByteArray pngChunk(const QByteArray &png, const char *type)
{
    qsizetype at = 8; // after the signature
    // A chunk is a 4-byte length, a 4-byte type, the contents and a 4-byte checksum, so 12 bytes
    // are the least that can still hold one.
    while (at + 12 <= png.size()) {
        // Counts the contents only, without the 12 bytes around them, and is stored with the high
        // byte first.
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        if (png.mid(at + 4, 4) == type)
            return png.mid(at + 8, qsizetype(length));
        at += 12 + qsizetype(length);
    }
    return {};
}

// Units and horizontal and vertical density of a JPEG's JFIF header.
struct JfifDensity
{
    // No byte read from a file can be -1, so the result for a missing header never equals a real
    // one.
    int units = -1, x = 0, y = 0;
    friend bool operator==(const JfifDensity &, const JfifDensity &) = default;
};

JfifDensity jfifDensity(const QByteArray &jpeg)
{
    // The length is given so that the closing zero byte is part of the search; without it the
    // array would end before the zero.
    const qsizetype app0 = jpeg.indexOf(QByteArray("JFIF\0", 5));
    // The last field ends at offset 11 from the identifier, so 12 bytes must be there before any
    // is read.
    if (app0 < 0 || app0 + 12 > jpeg.size())
        return {};
    // Through uchar, since char may be signed: the low byte of 144 is 0x90 and would otherwise
    // turn negative.
    const auto byteAt = [&](qsizetype i) { return int(uchar(jpeg.at(app0 + i))); };
    // Five bytes of identifier and two of version come first, so the units are at 7. The densities
    // follow as two bytes each, high byte first: 0x00, 0x90 is 144.
    return JfifDensity{byteAt(7), byteAt(8) << 8 | byteAt(9), byteAt(10) << 8 | byteAt(11)};
}

// Rounds to the nearest whole number, unlike DPI: 144.4 gives 144 here, where rounding up would
// give 145.
TEST(ImageHelpers, SmartDPIRoundsTheResolutionToWholeDots)
{
    const struct {
        const char *name;
        QImage image;
        double dpi;
    } cases[] = {
        {"1000 px shown 500 pt wide", filled(1000, 10, Qt::white, 144), 144},
        {"300 DPI", filled(30, 10, Qt::white, 300), 300},
        {"just below a half rounds down", filled(30, 10, Qt::white, 144.4), 144},
        {"just above a half rounds up", filled(30, 10, Qt::white, 144.6), 145},
        {"no resolution counts as 72", withResolution(filled(20, 10, Qt::white), 0), 72},
        {"a null image", QImage(), 72},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(smartDPI(c.image), c.dpi);
    }
}

TEST(ImageHelpers, SmartPNGCarriesTheResolutionInPixelsPerMetre)
{
    const struct {
        double dpi;
        quint32 pixelsPerMetre; // dpi × 39.3700787, rounded
    } cases[] = {{144, 5669}, {72, 2835}, {300, 11811}};
    // For instance 144 / 0.0254 = 5669.3, stored as 5669, which reads back as 143.99 and rounds to
    // 144 again.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dpi);
        // The width is chosen so that each image measures about 1000 points: 2000 pixels at 144
        // DPI, 1000 at 72, and 4166 at 300 after the fraction is cut off.
        const QImage image = filled(int(c.dpi * 1000 / 72), 10, Qt::gray, c.dpi);
        const QByteArray png = smartDataForPNG(image);
        const QByteArray pHYs = pngChunk(png, "pHYs");
        // Four bytes across, four down and one for the unit. The ASSERT keeps the reads below
        // inside the chunk.
        ASSERT_EQ(pHYs.size(), 9);
        EXPECT_EQ(qFromBigEndian<quint32>(pHYs.constData()), c.pixelsPerMetre);
        EXPECT_EQ(qFromBigEndian<quint32>(pHYs.constData() + 4), c.pixelsPerMetre);
        EXPECT_EQ(pHYs.at(8), 1); // per metre

        const QImage decoded = decode(png);
        EXPECT_EQ(decoded.size(), image.size());
        EXPECT_EQ(smartDPI(decoded), c.dpi);
    }
    EXPECT_TRUE(smartDataForPNG(QImage()).isEmpty());
}

TEST(ImageHelpers, SmartJPEGStatesTheResolutionAndWarnsOfQualitiesOutOfRange)
{
    const QImage image = filled(1000, 40, Qt::gray, 144);
    const struct {
        double quality;
        QString warning; // empty: none
    } cases[] = {
        {1, {}},
        {0.5, {}},
        {0, QStringLiteral("Only values between >0 and <=1 allowed, received 0")},
        {1.5, QStringLiteral("Only values between >0 and <=1 allowed, received 1.5")},
        {-0.25, QStringLiteral("Only values between >0 and <=1 allowed, received -0.25")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.quality);
        // A new recorder for each row, made before the call, so that it holds the messages of this
        // encoding alone.
        test::LogRecorder recorder;
        const QByteArray jpeg = smartDataForJPG(image, c.quality);
        ASSERT_FALSE(jpeg.isEmpty()); // the warning never stops the encoding
        // Unit 1 means dots per inch, so the DPI is stored as it is, without the detour through
        // metres that PNG takes.
        EXPECT_EQ(jfifDensity(jpeg), (JfifDensity{1, 144, 144})); // dots per inch
        EXPECT_EQ(decode(jpeg).size(), image.size());
        EXPECT_EQ(recorder.warnings(), c.warning.isEmpty() ? QStringList() : QStringList{c.warning});
    }
    EXPECT_LT(smartDataForJPG(halves(300, 300), 0.1).size(), smartDataForJPG(halves(300, 300), 0.9).size());

    // JPEG holds no transparency: transparent parts come out white.
    QImage transparent(8, 8, QImage::Format_ARGB32);
    // Transparent pixels have zero colour values, so simply dropping the alpha would turn them
    // black.
    transparent.fill(Qt::transparent);
    const QImage flattened = decode(smartDataForJPG(transparent, 1));
    ASSERT_FALSE(flattened.isNull());
    // Not compared with 255, as JPEG is lossy and may shift the values a little.
    EXPECT_GT(qGray(flattened.pixel(4, 4)), 250);
    EXPECT_TRUE(smartDataForJPG(QImage(), 1).isEmpty());
}

TEST(ImageHelpers, RotationTurnsByQuarterTurnsCutTowardZero)
{
    // 3 × 2 pixels, red in the top-left corner, 300 DPI across and 150 down.
    QImage image = filled(3, 2, Qt::white);
    image.setPixelColor(0, 0, Qt::red);
    image.setDotsPerMeterX(11811);
    image.setDotsPerMeterY(5906);

    enum class Turn { none, right, down, left };
    // Whole turns drop out and the rest is divided by 90, cut toward zero: 450 leaves 90 and level
    // 1, 135 also gives 1, and -89 gives 0. A negative level turns the other way, so -3 is the
    // same as one turn to the right; -359 therefore turns right although it is almost a full
    // circle.
    const struct {
        int degrees;
        Turn turn;
        QStringList log;
    } cases[] = {
        {0, Turn::none, {QStringLiteral("level 0")}},
        {45, Turn::none, {QStringLiteral("level 0")}},
        {360, Turn::none, {QStringLiteral("level 0")}},
        {-89, Turn::none, {QStringLiteral("level 0")}},
        {-359, Turn::right, {QStringLiteral("level -3"), QStringLiteral("right"), QStringLiteral("orientation 6")}},
        {90, Turn::right, {QStringLiteral("level 1"), QStringLiteral("right"), QStringLiteral("orientation 6")}},
        {135, Turn::right, {QStringLiteral("level 1"), QStringLiteral("right"), QStringLiteral("orientation 6")}},
        {-270, Turn::right, {QStringLiteral("level -3"), QStringLiteral("right"), QStringLiteral("orientation 6")}},
        {180, Turn::down, {QStringLiteral("level 2"), QStringLiteral("down"), QStringLiteral("orientation 3")}},
        {-180, Turn::down, {QStringLiteral("level -2"), QStringLiteral("down"), QStringLiteral("orientation 3")}},
        {270, Turn::left, {QStringLiteral("level 3"), QStringLiteral("left"), QStringLiteral("orientation 8")}},
        {-90, Turn::left, {QStringLiteral("level -1"), QStringLiteral("left"), QStringLiteral("orientation 8")}},
        {450, Turn::right, {QStringLiteral("level 1"), QStringLiteral("right"), QStringLiteral("orientation 6")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.degrees);
        test::LogRecorder recorder;
        const QImage turned = smartImageWithRotation(image, c.degrees);
        // Compares the whole list, so the order of the messages counts, and a call that turns
        // nothing may log its level only.
        EXPECT_EQ(recorder.messages(MxLogLevel_debug), c.log);
        switch (c.turn) {
        case Turn::none:
            EXPECT_EQ(turned.cacheKey(), image.cacheKey()); // the image itself
            break;
        case Turn::right:
            ASSERT_EQ(turned.size(), QSize(2, 3));
            // Turned clockwise, the top-left corner becomes the top-right one, column 1 of the
            // two.
            EXPECT_EQ(turned.pixelColor(1, 0), QColor(Qt::red));
            break;
        case Turn::down:
            ASSERT_EQ(turned.size(), QSize(3, 2));
            // Half a turn sends it to the opposite corner, the last column of the last row.
            EXPECT_EQ(turned.pixelColor(2, 1), QColor(Qt::red));
            break;
        case Turn::left:
            ASSERT_EQ(turned.size(), QSize(2, 3));
            // Turned the other way, it ends at the bottom left, row 2 of the three.
            EXPECT_EQ(turned.pixelColor(0, 2), QColor(Qt::red));
            break;
        }
        // The size in points turns with the pixels.
        const QSizeF points = imageSize(image);
        // A quarter turn swaps width and height in points. That holds only if the horizontal and
        // vertical resolutions change places too.
        EXPECT_EQ(imageSize(turned), c.turn == Turn::right || c.turn == Turn::left ? points.transposed() : points);
    }
    EXPECT_TRUE(smartImageWithRotation(QImage(), 90).isNull());
}

} // namespace
} // namespace kelvara
