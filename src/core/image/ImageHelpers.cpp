/*
 * Converts between pixels, points and dots per inch, and builds the scaled, recoloured, turned and
 * encoded copies on top of that conversion. Resolution lives in the QImage's dots per metre:
 * imageSize() reads it through resolutionFromDotsPerMetre(), and the DPI functions derive their
 * figures back from that size, differing in precision and rounding. Scaling goes through
 * newCanvas() and drawImage(), encoding through withDotsPerMetre() and encode(). Failures come
 * back as null images or empty bytes, some with a logged warning. setImageSize() and scaleToSize()
 * change the image passed in; the other public functions leave it alone.
 */
#include "core/image/ImageHelpers.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/types/LenientConversions.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelvara {

namespace {

constexpr double kMetresPerInch = 0.0254;
constexpr double kPointsPerInch = 72.0;
// Half a dot per metre, in dots per inch: how far Qt's whole dots per metre
// can lie from the resolution they were made from.
constexpr double kStoredResolutionSlack = 0.5 * kMetresPerInch + 1e-9;

// The result is always positive, so callers may divide by it.
double resolutionFromDotsPerMetre(int dotsPerMetre)
{
    if (dotsPerMetre <= 0)
        return kPointsPerInch;
    const double dpi = dotsPerMetre * kMetresPerInch;
    const double whole = std::round(dpi);
    // 72 DPI is stored as 2835 dots per metre, which is 72.009 DPI: within the slack of about
    // 0.0127, so 72 comes back. 2854 dots per metre is 72.49 DPI, too far from 72, and stays a
    // fraction.
    return std::abs(dpi - whole) <= kStoredResolutionSlack ? whole : dpi;
}

int dotsPerMetreFromResolution(double dpi) { return int(std::lround(dpi / kMetresPerInch)); }

// A shared copy of the image that states `dotsPerMetre` in both directions.
QImage withDotsPerMetre(QImage image, int dotsPerMetre)
{
    // The parameter is a copy, so the caller's image keeps its own resolution.
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    return image;
}

// Pixels per metre as the image data helpers write them: dpi × 39.3700787.
int smartDotsPerMetre(double dpi) { return int(std::lround(dpi * 39.3700787)); }

// The encoder's 0 ... 100 from a quality of 0 ... 1.
int qualityPercent(double quality) { return std::clamp(int(std::lround(quality * 100.0)), 0, 100); }

// A transparent 72 DPI image of `size` points, one pixel a point.
QImage newCanvas(QSizeF size)
{
    const int width = int(std::lround(size.width()));
    const int height = int(std::lround(size.height()));
    // A side below half a point rounds to 0 and ends here, so callers must be ready for a null
    // canvas.
    if (width <= 0 || height <= 0)
        return {};
    QImage canvas(width, height, QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        return {};
    // A new QImage has uninitialised pixels; without the fill, parts the drawing does not cover
    // would show garbage.
    canvas.fill(Qt::transparent);
    const int dotsPerMetre = dotsPerMetreFromResolution(kPointsPerInch);
    canvas.setDotsPerMeterX(dotsPerMetre);
    canvas.setDotsPerMeterY(dotsPerMetre);
    return canvas;
}

void drawImage(QImage &canvas, const QRectF &target, const QImage &image)
{
    // Works in pixels on both sides: the whole source, whatever its resolution, is stretched to
    // `target`. A target reaching beyond the canvas is clipped.
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    painter.drawImage(target, image, QRectF(image.rect()));
}

// pixel width × 72 ÷ width in points: the product in single precision, the
// quotient rounded to single precision. Requires a positive width in points.
float singlePrecisionResolution(const QImage &image, double pointWidth)
{
    // Single precision absorbs tiny errors of the division: a quotient a hair above 300 becomes
    // exactly 300, so that DPI(), which rounds up, does not answer 301.
    const float product = float(image.width()) * 72.0f;
    return float(double(product) / pointWidth);
}

QByteArray encode(const QImage &image, const char *format, int quality = -1)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // The default of -1 leaves the writer's own quality setting in place; the PNG callers rely on
    // that.
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(image)) {
        log.warning(QStringLiteral("Writing an image as ") + QString::fromLatin1(format)
                    + QStringLiteral(" failed: ") + writer.errorString());
        return {};
    }
    return data;
}

} // namespace

double imageResolution(const QImage &image) { return resolutionFromDotsPerMetre(image.dotsPerMeterX()); }

QSizeF imageSize(const QImage &image)
{
    if (image.isNull())
        return {};
    // 2480 pixels at 300 DPI give 2480 × 72 ÷ 300 = 595.2 points; the fraction is kept.
    return QSizeF(image.width() * kPointsPerInch / resolutionFromDotsPerMetre(image.dotsPerMeterX()),
                  image.height() * kPointsPerInch / resolutionFromDotsPerMetre(image.dotsPerMeterY()));
}

void setImageSize(QImage &image, QSizeF size)
{
    // Written as !(x > 0) so that NaN is turned away together with zero and negative sizes, before
    // the divisions below.
    if (image.isNull() || !(size.width() > 0) || !(size.height() > 0))
        return;
    // 600 pixels over 144 points make 300 DPI, stored as 11811 dots per metre. The pixels stay as
    // they are.
    image.setDotsPerMeterX(dotsPerMetreFromResolution(image.width() * kPointsPerInch / size.width()));
    image.setDotsPerMeterY(dotsPerMetreFromResolution(image.height() * kPointsPerInch / size.height()));
}

QImage grayRepresentation(const QImage &image)
{
    if (image.isNull()) {
        log.warning(QStringLiteral("***  grayRepresentation context is nil"));
        return {};
    }
    QImage gray;
    // Flattening comes first so that transparency darkens a pixel: white at half opacity ends up
    // mid gray.
    if (image.hasAlphaChannel()) {
        // Drawn into a fresh (black) bitmap, as a drawing context would.
        QImage opaque(image.size(), QImage::Format_RGB32);
        if (opaque.isNull()) {
            log.warning(QStringLiteral("***  grayRepresentation context is nil"));
            return {};
        }
        opaque.fill(Qt::black);
        {
            // The inner block ends the painter before the bitmap is converted.
            QPainter painter(&opaque);
            painter.drawImage(QPoint(0, 0), image);
        }
        gray = opaque.convertToFormat(QImage::Format_Grayscale8);
    } else {
        gray = image.convertToFormat(QImage::Format_Grayscale8);
    }
    if (gray.isNull()) {
        log.warning(QStringLiteral("***  grayRepresentation context is nil"));
        return {};
    }
    // The flattened bitmap is a new QImage and does not have the source's resolution, so both
    // directions are copied over explicitly.
    gray.setDotsPerMeterX(image.dotsPerMeterX());
    gray.setDotsPerMeterY(image.dotsPerMeterY());
    return gray;
}

QImage binaryRepresentationFromGray(const QImage &gray)
{
    // A null image has an invalid format and is caught here too.
    if (gray.format() != QImage::Format_Grayscale8) {
        log.warning(QStringLiteral("binaryRepresentationFromGray needs an 8-bit gray image, got format ")
                    + QString::number(int(gray.format())));
        return {};
    }
    const int width = gray.width();
    const int height = gray.height();
    QImage binary(width, height, QImage::Format_Mono);
    if (binary.isNull())
        return {};
    binary.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    binary.setDotsPerMeterX(gray.dotsPerMeterX());
    binary.setDotsPerMeterY(gray.dotsPerMeterY());

    // Source and target rows advance by their own bytes per line.
    for (int y = 0; y < height; ++y) {
        const uchar *source = gray.constScanLine(y);
        uchar *target = binary.scanLine(y);
        // Clears the row while `target` still points at its start; the loop below moves the
        // pointer and never touches the padding bytes.
        std::memset(target, 0, size_t(binary.bytesPerLine()));
        uchar bits = 0;
        int count = 0;
        for (int x = 0; x < width; ++x) {
            // Earlier pixels move up one bit, so the leftmost of eight ends in the highest bit,
            // the order Format_Mono expects.
            bits = uchar((bits << 1) | (source[x] >= 128 ? 1 : 0));
            if (++count == 8) {
                *target++ = bits;
                bits = 0;
                count = 0;
            }
        }
        // Left-aligns a partial byte: with 10 pixels, two bits remain, and white, white becomes
        // 11000000. When the width is a multiple of 8, `target` is already past the last pixel
        // byte, so nothing may be written.
        if (count > 0)
            *target = uchar(bits << (8 - count));
    }
    return binary;
}

QImage binaryRepresentation(const QImage &image)
{
    const QImage gray = grayRepresentation(image);
    if (gray.isNull())
        return {};
    return binaryRepresentationFromGray(gray);
}

QByteArray dataForJPGWithCompressionQuality(const QImage &image, float quality)
{
    if (image.isNull())
        return {};
    // The older code encodes a copy that has lost its resolution, so JPEG
    // data always states 72 DPI.
    return encode(withDotsPerMetre(image, dotsPerMetreFromResolution(kPointsPerInch)), "jpeg",
                  qualityPercent(quality));
}

QByteArray dataForPNG(const QImage &image)
{
    if (image.isNull())
        return {};
    // currentDPI() looks at the horizontal direction alone. An image of 200 by 100 DPI is written
    // as 200 by 200, so its height in points halves when read back.
    return encode(withDotsPerMetre(image, dotsPerMetreFromResolution(currentDPI(image))), "png");
}

double currentDPI(const QImage &image)
{
    const QSizeF points = imageSize(image);
    if (image.isNull() || !(points.width() > 0) || !(points.height() > 0))
        return kPointsPerInch;
    // A resolution of 72.49 gives 72 here, while DPI() makes it 73.
    return double(std::round(singlePrecisionResolution(image, points.width())));
}

double DPI(const QImage &image)
{
    const double pointWidth = imageSize(image).width();
    if (image.isNull() || !(pointWidth > 0))
        return kPointsPerInch;
    // Rounding happens after the narrowing to float; the order matters, see
    // singlePrecisionResolution().
    return double(std::ceil(singlePrecisionResolution(image, pointWidth)));
}

QSizeF sizeForDPI(const QImage &image, double dpi)
{
    const QSizeF points = imageSize(image);
    if (image.isNull() || !(points.width() > 0))
        return {};
    // The horizontal resolution serves both directions below, so the aspect ratio in points is
    // kept apart from the rounding.
    const double resolution = double(std::ceil(float(image.width() * 72.0 / points.width())));
    log.debug(QStringLiteral("current DPI ") + QString::asprintf("%f", resolution));
    // An image 595.2 points wide at 300 DPI, asked for 150, gives 150 × 595.2 ÷ 300 = 297.6,
    // rounded up to 298.
    return QSizeF(double(std::ceil(float(dpi * points.width() / resolution))),
                  double(std::ceil(float(dpi * points.height() / resolution))));
}

QImage imageByScalingToSize(const QImage &image, QSizeF target, bool proportionally, bool fill)
{
    Q_UNUSED(fill)
    const QSizeF size = imageSize(image);
    // A null image has the size (-1, -1), so for an ordinary target it leaves here as well and
    // never reaches the divisions.
    if (size.width() <= target.width() && size.height() <= target.height())
        return image;

    QSizeF drawn = target;
    if (proportionally) {
        // The larger factor makes the image cover the target: 400 × 200 points into 100 × 100
        // gives max(0.25, 0.5) = 0.5, drawn at 200 × 100.
        const float factor = std::max(float(target.width() / size.width()), float(target.height() / size.height()));
        drawn = size * double(factor);
    }
    QImage canvas = newCanvas(target);
    if (canvas.isNull())
        return {};
    // The origin goes negative where the drawing overflows: in the example above (100 - 200) × 0.5
    // = -50, cutting 50 points off the left and the right.
    const QPointF origin((target.width() - drawn.width()) * 0.5, (target.height() - drawn.height()) * 0.5);
    drawImage(canvas, QRectF(origin, drawn), image);
    return canvas;
}

QImage imageByScalingToSize(const QImage &image, QSizeF target, bool proportionally)
{
    return imageByScalingToSize(image, target, proportionally, false);
}

QSizeF sizeThatFits(const QImage &image, QSizeF size)
{
    const QSizeF own = imageSize(image);
    if (own.isEmpty())
        return {};
    const double ratio = own.width() / own.height();
    // An image of 200 × 100 has ratio 2; for a size of 100 × 100, 1 < 2 gives 100 × 50. A size of
    // zero height fails the comparison and takes the second return, which yields an empty size
    // without dividing by that height.
    if (size.width() / size.height() < ratio)
        return QSizeF(size.width(), size.width() / ratio);
    return QSizeF(size.height() * ratio, size.height());
}

QImage scaleToSize(QImage &image, QSizeF target)
{
    const QSizeF own = imageSize(image);
    if (own.isEmpty() || target.isEmpty())
        return {};
    const float a = float(own.width() / own.height());
    const float b = float(target.width() / target.height());
    // 400 × 200 into 100 × 100 compares 2 with 1 and fits the width: 100 × 50.
    const QSizeF newSize = a > b ? QSizeF(target.width(), double(float(target.width()) / a))
                                 : QSizeF(double(float(target.height()) * a), target.height());
    // Alters the caller's image before the canvas exists, so its new size in points stays even
    // when no canvas can be made and a null image is returned.
    setImageSize(image, newSize);

    QImage canvas = newCanvas(newSize);
    if (canvas.isNull())
        return {};
    drawImage(canvas, QRectF(QPointF(0, 0), newSize), image);
    return canvas;
}

QImage imageOnColor(const QImage &image, const QColor &color)
{
    if (image.isNull() || imageSize(image).isEmpty())
        return {};
    QImage canvas(image.size(), QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        return {};
    // A new QImage does not inherit the source's resolution; without these lines the size in
    // points would change.
    canvas.setDotsPerMeterX(image.dotsPerMeterX());
    canvas.setDotsPerMeterY(image.dotsPerMeterY());
    // Must precede the drawing, since fill() replaces every pixel. A colour that is itself
    // translucent leaves the result translucent.
    canvas.fill(color);
    QPainter painter(&canvas);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(QPoint(0, 0), image);
    return canvas;
}

double smartDPI(const QImage &image)
{
    const double pointWidth = imageSize(image).width();
    if (image.isNull() || !(pointWidth > 0))
        return kPointsPerInch;
    // Stays in double precision throughout, unlike currentDPI().
    return std::round(image.width() * kPointsPerInch / pointWidth);
}

QByteArray smartDataForPNG(const QImage &image)
{
    if (image.isNull())
        return {};
    // 300 DPI becomes 300 × 39.3700787 = 11811.02, stored as 11811.
    return encode(withDotsPerMetre(image, smartDotsPerMetre(smartDPI(image))), "png");
}

QByteArray smartDataForJPG(const QImage &image, double quality)
{
    // Warns but goes on: a quality of 1.5 is clamped to 100 percent and -0.2 to 0 by
    // qualityPercent(). The check precedes the null test, so a null image can cause the warning
    // too.
    if (!(quality > 0 && quality <= 1)) {
        log.warning(QStringLiteral("Only values between >0 and <=1 allowed, received ")
                    + numberText(QVariant(quality)));
    }
    if (image.isNull())
        return {};
    const int dotsPerMetre = smartDotsPerMetre(smartDPI(image));
    // White here, whereas grayRepresentation() flattens over black.
    const QImage opaque = image.hasAlphaChannel() ? imageOnColor(image, Qt::white) : image;
    return encode(withDotsPerMetre(opaque, dotsPerMetre), "jpeg", qualityPercent(quality));
}

QImage smartImageWithRotation(const QImage &image, int degrees)
{
    // Both operators cut toward zero and keep the sign, so `level` lies between -3 and 3: 135
    // gives 1, 450 gives 1, -90 gives -1 and -270 gives -3.
    const int level = (degrees % 360) / 90;
    log.debug(QStringLiteral("level ") + QString::number(level));
    int turn = 0;
    // Goes to the log and nowhere else; the rotation itself is carried out on the pixels.
    int orientation = 1;
    switch (level) {
    case 0:
        return image;
    case 1:
    case -3:
        log.debug(QStringLiteral("right"));
        turn = 90;
        orientation = 6;
        break;
    case 2:
    case -2:
        log.debug(QStringLiteral("down"));
        turn = 180;
        orientation = 3;
        break;
    default: // 3 or -1
        log.debug(QStringLiteral("left"));
        turn = 270;
        orientation = 8;
        break;
    }
    log.debug(QStringLiteral("orientation ") + QString::number(orientation));
    if (image.isNull())
        return image;

    QImage turned = image.transformed(QTransform().rotate(turn));
    const bool quarter = turn != 180;
    // In a quarter turn rows become columns, so the two resolutions trade places: 200 by 100 DPI
    // becomes 100 by 200. A half turn keeps them.
    turned.setDotsPerMeterX(quarter ? image.dotsPerMeterY() : image.dotsPerMeterX());
    turned.setDotsPerMeterY(quarter ? image.dotsPerMeterX() : image.dotsPerMeterY());
    return turned;
}

} // namespace kelvara
