/*
 * Draws an A4 page, encodes it as JPEG and PNG, and passes the bytes to readImage together with a
 * pixel cap. Table rows expect either a decoded size or an error code. Each row sets exactly one
 * of the two, and the loop relies on that when it dereferences them.
 */
#include "core/image/ImageReading.h"

#include "core/image/ImageHelpers.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return bytes;
}

QImage page(QSize pixels, double dpi)
{
    QImage image(pixels, QImage::Format_RGB32);
    image.fill(QColor(230, 235, 250));
    // Qt stores dots per metre: 600 / 0.0254 + 0.5 is cut to 23622.
    image.setDotsPerMeterX(int(dpi / 0.0254 + 0.5));
    image.setDotsPerMeterY(int(dpi / 0.0254 + 0.5));
    return image;
}

TEST(ImageReading, ReadsLargeImagesWithinTheCapAndScalesOrRefusesTheRest)
{
    // A colour A4 page at 600 dpi holds more bytes than Qt decodes unasked.
    const QImage a4 = page(QSize(4961, 7016), 600);
    const QByteArray a4Jpeg = encoded(a4, "JPEG");
    const QByteArray a4Png = encoded(a4, "PNG");
    const struct {
        const char *name;
        QByteArray bytes;
        // Counted in pixels, not bytes: 4961 × 7016 / 4 is 8,701,594, which the halved 2480 × 3508
        // page just meets with 8,699,840.
        qint64 cap;
        std::optional<QSize> pixels; // none: refused
        std::optional<ImageReadError> error;
    } cases[] = {
        {"A4 colour JPEG at 600 dpi", a4Jpeg, 80'000'000, QSize(4961, 7016), std::nullopt},
        {"A4 colour PNG at 600 dpi", a4Png, 80'000'000, QSize(4961, 7016), std::nullopt},
        {"JPEG above the cap, read smaller", a4Jpeg, 4961 * 7016 / 4, QSize(2480, 3508), std::nullopt},
        {"PNG above the cap", a4Png, 4961 * 7016 / 4, std::nullopt, ImageReadError::tooLarge},
        {"no image", QByteArrayLiteral("\xFF\xD8\xFF not a JPEG"), 80'000'000, std::nullopt, ImageReadError::notAnImage},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Result<QImage> image = readImage(c.bytes, c.cap);
        ASSERT_EQ(image.ok(), c.pixels.has_value());
        if (!image) {
            EXPECT_EQ(image.error().code, int(*c.error));
            continue;
        }
        EXPECT_LE(qint64(image.value().width()) * image.value().height(), c.cap);
        EXPECT_NEAR(image.value().width(), c.pixels->width(), 1);
        EXPECT_NEAR(image.value().height(), c.pixels->height(), 1);
        // The page keeps its size in points.
        EXPECT_NEAR(imageSize(image.value()).width(), 595.3, 0.5);
    }
}

} // namespace
} // namespace kelvara
