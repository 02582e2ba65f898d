/*
 * Checks the steps that turn PDF pages and scans into images for recognition and for smaller
 * files: reduction to gray or to two levels, rendering at a resolution, encoding by preset and
 * fitting to paper. Most tests run a table of named cases and compare pixels, pixel counts or the
 * size in points. That size is not stored by itself but follows from pixel count and resolution,
 * so several checks make sure that a step which changes one keeps the other in line. Small local
 * helpers build the gray images and the presets.
 */
#include "core/pdf/PageImages.h"

#include "core/image/ImageHelpers.h"
#include "core/pdf/SmartPDFDocument.h"

#include "PdfFixtures.h"

#include <QColorSpace>
#include <QPainter>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace PageImages;

// A gray image whose pixels are the given levels, row by row.
QImage grayImage(int width, int height, const std::function<uchar(int x, int y)> &level)
{
    // The image starts uninitialised, and the loops set each pixel. Rows are addressed through
    // scanLine() because QImage pads them to four bytes: a row 9 pixels wide takes 12.
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.scanLine(y)[x] = level(x, y);
    return image;
}

// Leaves dpi, quality and method as the values that matter to a test; the two strings are fixed,
// and the guard stays on unless a caller turns it off.
std::shared_ptr<SmartPDFSqueezeMode> mode(qint64 dpi, qint64 quality, SmartPDFSqueezeMethod method, bool guard = true)
{
    return std::make_shared<SmartPDFSqueezeMode>(QStringLiteral("t"), QStringLiteral("Test"), dpi, quality, method, guard);
}

// The threshold is the highest level that still counts as dark. In the ink case all values from 22
// to 229 split the samples alike, and the lowest of them is the answer. With no samples, or only
// one level, there is nothing to split and the result is 128.
TEST(PageImages, OtsuThresholds)
{
    struct Case
    {
        const char *name;
        QList<uchar> samples;
        int threshold;
    };
    const Case cases[] = {
        {"no samples", {}, 128},
        {"one level", {200, 200, 200, 200}, 128},
        {"two levels", {0, 0, 255, 255}, 0},
        {"dark ink on paper", {20, 22, 20, 230, 240, 235, 238, 240}, 22},
        {"ties keep the lower level", {10, 10, 50, 50}, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(otsuThreshold(c.samples.constData(), c.samples.size()), c.threshold);
    }
}

TEST(PageImages, BlackAndWhitePacksRowsAndSplitsAtTheThreshold)
{
    // 9 pixels wide: two bytes a row, the second holding only its top bit.
    const QImage gray = grayImage(9, 2, [](int x, int y) { return uchar((x + y) % 2 ? 255 : 0); });
    // With threshold 0 only levels above 0 become set bits, and a set bit is white. Row 0 starts
    // dark and gives 01010101, then a clear ninth pixel; row 1 starts light and gives 10101010,
    // its ninth pixel landing in the top bit of the last byte.
    const QByteArray bits = packedBlackAndWhite(gray, 0);
    ASSERT_EQ(bits.size(), 4);
    EXPECT_EQ(uchar(bits[0]), 0b01010101);
    EXPECT_EQ(uchar(bits[1]), 0b00000000);
    EXPECT_EQ(uchar(bits[2]), 0b10101010);
    EXPECT_EQ(uchar(bits[3]), 0b10000000);

    // All one level: threshold 128, so level 200 is all white.
    const std::optional<QImage> white = makeBlackAndWhiteImage(grayImage(9, 3, [](int, int) { return uchar(200); }));
    ASSERT_TRUE(white);
    EXPECT_EQ(white->format(), QImage::Format_Mono);
    // The last pixel of the last row lies in the second, mostly unused byte, where a mistake in
    // the row width would show first.
    EXPECT_EQ(white->pixelColor(8, 2), QColor(Qt::white));
    // Two samples of 0 and two of 255 give threshold 0, so the change from black to white falls
    // between columns 1 and 2.
    const std::optional<QImage> split = makeBlackAndWhiteImage(grayImage(4, 1, [](int x, int) { return uchar(x < 2 ? 0 : 255); }));
    ASSERT_TRUE(split);
    EXPECT_EQ(split->pixelColor(1, 0), QColor(Qt::black));
    EXPECT_EQ(split->pixelColor(2, 0), QColor(Qt::white));
    EXPECT_FALSE(makeBlackAndWhiteImage(QImage()));
}

TEST(PageImages, GreyOnWhiteIsWrittenIntoTheRenderingsOwnBuffer)
{
    // Coverage is blended with white: black at alpha 128 leaves 255 - 128 = 127. Fully transparent
    // pixels become 255 although their colour channels are 0, while formats without alpha go by
    // their colour alone.
    const struct {
        const char *name;
        QImage::Format format;
        QRgb pixel;
        int grey;
    } cases[] = {
        {"transparent ground", QImage::Format_ARGB32, qRgba(0, 0, 0, 0), 255},
        {"black ink", QImage::Format_ARGB32, qRgba(0, 0, 0, 255), 0},
        {"half-covered black", QImage::Format_ARGB32, qRgba(0, 0, 0, 128), 127},
        {"half-covered black, premultiplied", QImage::Format_ARGB32_Premultiplied, qRgba(0, 0, 0, 128), 127},
        {"red ink", QImage::Format_ARGB32, qRgba(255, 0, 0, 255), qGray(255, 0, 0)},
        {"opaque format", QImage::Format_RGB32, qRgb(10, 200, 30), qGray(10, 200, 30)},
        {"another format, converted first", QImage::Format_RGBA8888, qRgba(0, 0, 0, 0), 255},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // 5 pixels wide: the last one lies beyond the first four's bytes.
        QImage rendering(5, 3, c.format);
        // Writes the raw value 0 to all pixels. That means transparent in the formats with alpha
        // but black in RGB32, which is why the untouched pixel checked below is 255 for the former
        // and 0 for the latter.
        rendering.fill(qRgba(0, 0, 0, 0));
        rendering.setPixel(4, 2, c.pixel);
        rendering.setDotsPerMeterX(5906);
        // Taken through constBits(), which does not detach, and before the image is moved away. An
        // equal address afterwards proves that the gray pixels were written over the old ones
        // instead of into a second buffer.
        const uchar *buffer = rendering.constBits();
        const QImage grey = grayOnWhite(std::move(rendering));
        ASSERT_EQ(grey.format(), QImage::Format_Grayscale8);
        ASSERT_EQ(grey.size(), QSize(5, 3));
        // This format is converted before the work starts, so its result may live in a different
        // buffer.
        if (c.format != QImage::Format_RGBA8888) {
            EXPECT_EQ(grey.constBits(), buffer);
        }
        EXPECT_EQ(grey.constScanLine(2)[4], c.grey);
        EXPECT_EQ(grey.constScanLine(1)[0], c.format == QImage::Format_RGB32 ? 0 : 255);
        EXPECT_EQ(grey.dotsPerMeterX(), 5906);
    }
    EXPECT_TRUE(grayOnWhite(QImage()).isNull());
}

TEST(PageImages, GrayStagingIsThePageDrawnOnWhite)
{
    struct Case
    {
        const char *name;
        QImage::Format format;
        QColorSpace space;
    };
    const Case cases[] = {
        {"opaque, no colour space", QImage::Format_RGB32, {}},
        {"opaque, sRGB", QImage::Format_RGB32, QColorSpace::SRgb},
        {"opaque, wide gamut", QImage::Format_RGB32, QColorSpace::AdobeRgb},
        {"translucent", QImage::Format_ARGB32, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The three rows cover different risks: a run of changing opaque colours, a run of rising
        // alpha, and one flat colour. In the RGB32 cases the alpha of the middle row is ignored.
        QImage page(64, 3, c.format);
        for (int x = 0; x < page.width(); ++x) {
            page.setPixel(x, 0, qRgba(x * 4, 255 - x * 4, x * 2, 255));
            page.setPixel(x, 1, qRgba(x * 4, x * 4, x * 4, x * 4));
            page.setPixel(x, 2, qRgba(200, 30, 90, 255));
        }
        // Only tags the image and leaves the pixel values as they are. The reference below is
        // painted onto an untagged ground, so the wide gamut case must also come out as the gray
        // of the plain channel values.
        page.setColorSpace(c.space);
        // The two resolutions differ so that swapping them, or copying one to both, would be
        // noticed.
        page.setDotsPerMeterX(11811);
        page.setDotsPerMeterY(5906);
        QImage ground(page.size(), QImage::Format_RGB32);
        ground.fill(Qt::white);
        QPainter(&ground).drawImage(0, 0, page);
        const QImage expected = ground.convertToFormat(QImage::Format_Grayscale8);

        const QImage gray = grayStaging(page);
        ASSERT_EQ(gray.format(), QImage::Format_Grayscale8);
        EXPECT_FALSE(gray.colorSpace().isValid());
        EXPECT_EQ(gray.dotsPerMeterX(), 11811);
        EXPECT_EQ(gray.dotsPerMeterY(), 5906);
        for (int y = 0; y < gray.height(); ++y)
            EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(gray.constScanLine(y)), gray.width()),
                      QByteArray(reinterpret_cast<const char *>(expected.constScanLine(y)), expected.width()))
                << "row " << y;
    }
}

TEST(PageImages, RenderSizesFollowTheRotationAndTheCap)
{
    test::PdfBuilder builder;
    builder.addPage(QRectF(0, 0, 600, 400), test::PdfBuilder::object("<< >>"));
    builder.addPage(QRectF(0, 0, 595, 842), test::PdfBuilder::object("<< >>"));
    builder.addPage(QRectF(0, 0, 400, 1500), test::PdfBuilder::object("<< >>"));
    builder.addPage(QRectF(0, 0, 14400, 14400), test::PdfBuilder::object("<< >>"));
    const auto document = SmartPDFDocument::fromData(builder.bytes());
    ASSERT_TRUE(document);
    // Works on a clone, so that the rotation does not reach the document's own page. Turned by 90
    // the page is 400 × 600 points, and at 150 dpi that is 400 × 150 / 72 = 833 by 1250 pixels.
    const std::shared_ptr<SmartPDFPage> turned = document->smartPage(0)->clone();
    turned->setRotation(90);
    const Result<QImage> rendered = renderPageImage(*turned, 150);
    ASSERT_TRUE(rendered);
    EXPECT_EQ(rendered.value().size(), QSize(833, 1250));
    EXPECT_NEAR(smartDPI(rendered.value()), 150, 0.5);

    // Recognition images: a square of max(w, h, 1024) × 300/72 pixels.
    const QImage a4 = smartOCRPageImage(*document->smartPage(1));
    // Both sides of this page are below 1024, so 1024 × 300 / 72 = 4266.7 applies and is cut to
    // 4266. The resolution still states the real page: 4266 pixels over 842 points, about 365 dpi.
    // The 1500 high page exceeds the minimum and gets 6250.
    EXPECT_EQ(a4.height(), 4266);
    EXPECT_NEAR(imageSize(a4).height(), 842, 0.5);
    EXPECT_EQ(smartOCRPageImage(*document->smartPage(2)).height(), 6250);

    // A huge page is refused rather than rendered at 60000 pixels square.
    const Result<QImage> refused = renderPageImage(*document->smartPage(3), 300);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, int(SmartPDFPageError::cannotCreateBitmap));
    // The same refusal through the optional-returning call, which yields no image and does not
    // carry the error code.
    EXPECT_FALSE(smartPageImage(*document->smartPage(3), 300));
}

TEST(PageImages, OCRImageOfAMetaTurnsItsSourceOnly)
{
    SmartPDFPageMeta meta;
    // Neither an image nor a page is set yet, so there is no source to turn.
    EXPECT_FALSE(smartOCRImage(meta));
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    meta.originalImage = image;
    meta.rotation = 90;
    const std::optional<QImage> turned = smartOCRImage(meta);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->size(), QSize(20, 40));

    test::PdfBuilder builder;
    builder.addPage(QRectF(0, 0, 600, 400), test::PdfBuilder::object("<< >>"));
    const auto document = SmartPDFDocument::fromData(builder.bytes());
    SmartPDFPageMeta pageMeta;
    // The meta points at the document's page, whose own rotation must still be 0 at the end: the
    // turn belongs to the meta and may only be applied to what is rendered from it.
    pageMeta.originalPage = document->smartPage(0);
    pageMeta.rotation = 90;
    const std::optional<QImage> page = smartOCRImage(pageMeta);
    ASSERT_TRUE(page);
    EXPECT_GT(page->height(), page->width());
    EXPECT_EQ(document->smartPage(0)->rotation(), 0);
}

TEST(PageImages, OptimisationByPreset)
{
    const QImage at300 = test::photo(600, 300, 300);
    struct Case
    {
        const char *name;
        QImage image;
        std::shared_ptr<SmartPDFSqueezeMode> preset;
        int width;
        bool gray;
        bool mono;
    };
    // 600 pixels at 300 dpi become 600 × 175 / 300 = 350. The 150 dpi photo would need 350 pixels
    // as well, more than its 300, and so keeps them.
    const Case cases[] = {
        {"medium resamples 300 to 175 dpi", at300, mode(175, 60, SmartPDFSqueezeMethod::bitmap), 350, false, false},
        {"never enlarged", test::photo(300, 150, 150), mode(175, 60, SmartPDFSqueezeMethod::bitmap), 300, false, false},
        {"gray", at300, mode(300, 60, SmartPDFSqueezeMethod::bitmapGrayscale), 600, true, false},
        {"black and white", at300, mode(300, 60, SmartPDFSqueezeMethod::bitmapBlackAndWhite), 600, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A size of 0 × 0 asks for no particular size, so the picture must cover as many points as
        // before even if it was resampled, as checked below.
        const SmartImageMeta result = optimizeImage(c.image, c.preset, QSizeF(0, 0));
        EXPECT_EQ(result.image.width(), c.width);
        EXPECT_EQ(result.image.format() == QImage::Format_Mono, c.mono);
        // The gray column is true for black and white too, so the two-level format is accepted on
        // its own and does not depend on what isGrayscale() says of it.
        EXPECT_EQ(result.image.isGrayscale() || c.mono, c.gray);
        EXPECT_NE(result.mode, SmartImageMetaMode::undefined);
        EXPECT_EQ(result.count, result.encoded.size());
        EXPECT_NEAR(imageSize(result.image).width(), imageSize(c.image).width(), 0.5);
        if (c.mono) {
            EXPECT_EQ(result.mode, SmartImageMetaMode::png);
        }
    }
    // A photo is smaller as JPEG.
    EXPECT_EQ(optimizeImage(at300, mode(300, 50, SmartPDFSqueezeMethod::bitmap), QSizeF(0, 0)).mode,
              SmartImageMetaMode::jpg);

    // Without a preset nothing is encoded. The count is then the largest possible value, so any
    // real encoding compares as smaller.
    const SmartImageMeta unchanged = optimizeImage(at300, nullptr, QSizeF(0, 0));
    EXPECT_EQ(unchanged.image, at300);
    EXPECT_EQ(unchanged.count, std::numeric_limits<qint64>::max());
    EXPECT_EQ(unchanged.mode, SmartImageMetaMode::undefined);

    // A size in points is applied even without a preset.
    const SmartImageMeta sized = optimizeImage(at300, nullptr, QSizeF(72, 36));
    EXPECT_NEAR(imageSize(sized.image).width(), 72, 0.01);
}

TEST(PageImages, PaperFitting)
{
    struct Case
    {
        const char *name;
        QSizeF points;
        bool unchanged;
    };
    // A4 in points, from millimetres: 595.28 × 841.89. The 99.6 percent case is thus about 2.4
    // points too wide and 3.4 too high, and such a small excess is tolerated without scaling.
    const double a4w = 210 * 72 / 25.4;
    const double a4h = 297 * 72 / 25.4;
    const Case cases[] = {
        {"smaller than the paper", {300, 400}, true},
        {"99.6 percent of it", {a4w / 0.996, a4h / 0.996}, true},
        {"twice the paper", {a4w * 2, a4h * 2}, false},
        {"landscape twice the paper", {a4h * 2, a4w * 2}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Enough pixels for the resolution to state the size closely.
        QImage image(4000, 4000, QImage::Format_Mono);
        // The pixels stay square in number, and only the resolution, set for each axis, gives the
        // image its shape. Their contents are left uninitialised because the checks read nothing
        // but the size.
        setImageSize(image, c.points);
        const QImage fitted = imageFittingPaper(image, 210, 297);
        EXPECT_EQ(imageSize(fitted) == imageSize(image), c.unchanged);
        if (!c.unchanged) {
            // Looking at the longer side covers both orientations: the landscape image fits the
            // paper turned, so its width ends at 841.89. Held against upright paper it would end
            // at 595.28.
            EXPECT_NEAR(std::max(imageSize(fitted).width(), imageSize(fitted).height()), a4h, 1);
        }
    }
}

} // namespace
} // namespace kelvara
