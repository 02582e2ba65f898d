/*
 * Renders PDF pages to images and reduces images for recognition and embedding. Renderings go
 * through renderAlone(), which writes the page into a PDF in memory and has QtPdf draw it; its
 * callers check the pixel cap first. Reductions run from gray over a threshold to packed bits, or
 * through resampling and colour conversion to the smaller of two encodings. An image's size in
 * points travels as its resolution, so steps that build a new image must set it again.
 */
#include "core/pdf/PageImages.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/image/ImageHelpers.h"
#include "core/pdf/EmbeddedImageReader.h"
#include "core/pdf/PdfEngine.h"
#include "core/pdf/PdfWriter.h"

#include <QBuffer>
#include <QColorSpace>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace kelvara::PageImages {

namespace {

Error pageError(SmartPDFPageError code, const QString &message)
{
    return Error::make(QString::fromLatin1(kSmartPDFPageErrorDomain), code, message);
}

// The product is taken in 64 bits because two valid int sides can overflow an int: 50000 × 50000
// is 2,500,000,000. Empty sizes are refused too, which is how a 0 from pixelsOf() becomes a
// refusal.
bool withinCap(QSize pixels)
{
    return !pixels.isEmpty() && qint64(pixels.width()) * pixels.height() <= SmartPDFPage::kMaxRenderPixels;
}

// A pixel count from points; 0 for sizes that are not finite or too large
// for an int.
int pixelsOf(double value)
{
    // The range is checked before the cast, since converting a double that does not fit an int is
    // undefined. The fraction is cut off: 595.9 gives 595, and 0.9 gives 0.
    if (!std::isfinite(value) || value < 1 || value > 1e9)
        return 0;
    return int(value);
}

// The page alone (content and rotation, no layers) rendered at `pixels`
// over white, without annotations.
std::optional<QImage> renderAlone(const SmartPDFPage &page, QSize pixels, bool mediaBox)
{
    // The found text and the watermark are taken off a clone, so the caller's page keeps them.
    std::shared_ptr<SmartPDFPage> copy = page.clone();
    copy->foundPage.reset();
    copy->watermarkText.reset();
    const std::optional<QByteArray> bytes =
        PdfWriter::write({copy}, std::nullopt, {.drawLayers = false, .mediaBoxAsCropBox = mediaBox});
    if (!bytes)
        return std::nullopt;
    // The document reads from this buffer while it renders, so the buffer is declared first:
    // locals are destroyed in reverse order, and the document goes before its data.
    QBuffer buffer;
    buffer.setData(*bytes);
    buffer.open(QIODevice::ReadOnly);
    keepPdfEngineStarted();
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1)
        return std::nullopt;
    const QImage rendered = document.render(0, pixels, QPdfDocumentRenderOptions());
    if (rendered.isNull())
        return std::nullopt;
    QImage ground(pixels, QImage::Format_RGB32);
    ground.fill(Qt::white);
    {
        // The inner block ends the painter before the image is returned. Drawing onto the white
        // ground turns the parts the page leaves transparent into opaque white.
        QPainter painter(&ground);
        painter.drawImage(0, 0, rendered);
    }
    return ground;
}

} // namespace

// Negative angles work as well, because -90 % 180 is -90 and not 0. A size of 612 × 792 at 90 or
// -90 degrees becomes 792 × 612.
QSizeF rotatedSize(QSizeF size, qint64 rotation)
{
    return rotation % 180 == 0 ? size : size.transposed();
}

// From 72 to 144 dpi, 100 × 200 becomes 200 × 400. `fromDPI` is a divisor and must not be 0.
QSizeF scaledSize(QSizeF size, double fromDPI, double toDPI)
{
    return size * (toDPI / fromDPI);
}

QSizeF squareSize(QSizeF size)
{
    const double side = std::max(size.width(), size.height());
    return {side, side};
}

std::optional<QImage> smartOCRImage(const SmartPDFPageMeta &meta)
{
    // An original image takes precedence: the original page is rendered only when the meta has no
    // image.
    if (meta.originalImage) {
        log.debug(QStringLiteral("Use original image with dpi=%1").arg(smartDPI(*meta.originalImage)));
        return smartImageWithRotation(*meta.originalImage, int(meta.rotation % 360));
    }
    if (meta.originalPage) {
        log.debug(QStringLiteral("Use original page"));
        // A turned copy: the page may be shown elsewhere at the same time.
        std::shared_ptr<SmartPDFPage> turned = meta.originalPage->clone();
        // The meta's rotation is added to the page's own and wrapped at a full turn: 270 + 180 =
        // 450 gives 90.
        turned->setRotation(int((turned->rotation() + meta.rotation) % 360));
        const QImage image = smartOCRPageImage(*turned);
        if (image.isNull())
            return std::nullopt;
        return image;
    }
    log.warning(QStringLiteral("No matching original found"));
    return std::nullopt;
}

namespace {

// The page's media box rendered at `scale` pixels per point (less when
// above the pixel cap), its size in points the page's.
QImage mediaBoxImage(const SmartPDFPage &page, double scale)
{
    const QSizeF points = rotatedSize(page.mediaBox().size(), page.rotation());
    double width = points.width() * scale;
    double height = points.height() * scale;
    const double pixels = width * height;
    if (pixels > double(SmartPDFPage::kMaxRenderPixels)) {
        // The pixel count grows with the square of the scale, so each side shrinks by the root of
        // the ratio: at four times the cap both sides are halved and the proportions stay.
        const double shrink = std::sqrt(double(SmartPDFPage::kMaxRenderPixels) / pixels);
        width *= shrink;
        height *= shrink;
    }
    const QSize size(pixelsOf(width), pixelsOf(height));
    // The check is still needed after shrinking. A side that is not finite or falls below one
    // pixel, as on an extremely narrow page, has become 0 in pixelsOf().
    if (!withinCap(size)) {
        log.warning(QStringLiteral("#pdf Page rendering of %1 x %2 points refused").arg(points.width()).arg(points.height()));
        return {};
    }
    std::optional<QImage> image = renderAlone(page, size, true);
    if (!image)
        return {};
    setImageSize(*image, points);
    return *image;
}

} // namespace

QImage smartOCRPageImage(const SmartPDFPage &page)
{
    const QSizeF points = page.mediaBox().size();
    // The longer side fills the square. A page of 595 × 842 points gives a side of 1024 × 300/72 =
    // 4266.67 pixels and a scale of about 5.067, hence 3015 × 4266 pixels if the cap allows it. A
    // page without extent ends in values that are not finite, which mediaBoxImage() refuses.
    const double side = std::max({points.width(), points.height(), kOCRMinimumSide}) * kOCRScale;
    // The page fitted into the square.
    return mediaBoxImage(page, side / std::max(points.width(), points.height()));
}

QImage smartOCRPageImage(const SmartPDFPage &page, double pixelsPerPoint)
{
    return mediaBoxImage(page, pixelsPerPoint);
}

std::optional<double> scanResolution(const SmartPDFPage &page)
{
    long long widest = 0;
    {
        // The lock covers the reads from the shared qpdf document and is released with this block,
        // before the media box is asked for.
        auto lock = page.source()->lock();
        try {
            QPDFObjectHandle object = page.source()->qpdf().getObject(page.pageObject());
            for (const EmbeddedImageEntry &entry : EmbeddedImageReader::imageEntries(object)) {
                QPDFObjectHandle image = entry.object;
                if (!image.isStream())
                    continue;
                QPDFObjectHandle width = image.getDict().getKey("/Width");
                if (width.isInteger())
                    widest = std::max(widest, width.getIntValue());
            }
        } catch (const std::exception &) {
            return std::nullopt;
        }
    }
    // The widest image is taken to span the whole page width, at 72 points to the inch: 2480
    // pixels over 595 points (8.26 inches) give about 300 dpi. The negated comparison also turns
    // away a width that is not a number.
    const double inches = page.mediaBox().width() / 72.0;
    if (widest <= 0 || !(inches > 0))
        return std::nullopt;
    return double(widest) / inches;
}

Result<QImage> renderBitmap(const SmartPDFPage &page, QSize pixels)
{
    if (!withinCap(pixels))
        return pageError(SmartPDFPageError::cannotCreateBitmap,
                         QStringLiteral("cannot create a bitmap of %1 x %2 pixels").arg(pixels.width()).arg(pixels.height()));
    // The false keeps the crop box in force; mediaBoxImage() passes true to have the whole media
    // box drawn.
    std::optional<QImage> image = renderAlone(page, pixels, false);
    if (!image)
        return pageError(SmartPDFPageError::cannotGetPageAndContext, QStringLiteral("the page cannot be rendered"));
    return *image;
}

Result<QImage> renderPageImage(const SmartPDFPage &page, int dpi)
{
    const QSizeF points = rotatedSize(page.cropBox().size(), page.rotation());
    // At 150 dpi a crop box of 595 × 842 points gives 1239.58 × 1754.17, cut to 1239 × 1754
    // pixels. Sizes that pixelsOf() turns into 0 are refused by renderBitmap().
    const QSize pixels(pixelsOf(points.width() * dpi / 72.0), pixelsOf(points.height() * dpi / 72.0));
    Result<QImage> rendered = renderBitmap(page, pixels);
    if (!rendered)
        return rendered;
    QImage image = std::move(rendered).value();
    setImageSize(image, points);
    return image;
}

std::optional<QImage> smartPageImage(const SmartPDFPage &page, int dpi)
{
    Result<QImage> image = renderPageImage(page, dpi);
    if (!image) {
        log.warning(QStringLiteral("Failed to render page image: ") + image.error().message);
        return std::nullopt;
    }
    return std::move(image).value();
}

// Tries the levels in turn as the split between a dark class (at or below the level) and a light
// one (above it), and keeps the level with the largest variance between the two. Weights and sums
// are carried from level to level, so the samples themselves are read only once, for the
// histogram.
int otsuThreshold(const uchar *samples, qint64 count)
{
    if (count <= 0)
        return 128;
    std::array<qint64, 256> histogram{};
    for (qint64 i = 0; i < count; ++i)
        ++histogram[samples[i]];
    double total = 0;
    for (int level = 0; level < 256; ++level)
        total += double(level) * double(histogram[level]);
    double best = -1;
    int threshold = 128;
    qint64 weightBack = 0;
    double sumBack = 0;
    for (int level = 0; level < 256; ++level) {
        weightBack += histogram[level];
        if (weightBack == 0)
            continue;
        const qint64 weightFore = count - weightBack;
        // With no samples left above the level there is no light mean to divide for. An image of
        // one single level gets here before any variance is computed and keeps 128: plain 255 then
        // comes out white and plain 100 black.
        if (weightFore == 0)
            break;
        sumBack += double(level) * double(histogram[level]);
        const double meanBack = sumBack / double(weightBack);
        const double meanFore = (total - sumBack) / double(weightFore);
        const double variance = double(weightBack) * double(weightFore) * (meanBack - meanFore) * (meanBack - meanFore);
        // The strict comparison keeps the first of equal levels. For the samples 10, 10, 200, 200
        // the levels 10 to 199 all give 2 × 2 × 190² = 144400, so the threshold is 10.
        if (variance > best) {
            best = variance;
            threshold = level;
        }
    }
    return threshold;
}

QImage grayStaging(const QImage &image)
{
    if (image.isNull())
        return {};
    if (image.format() == QImage::Format_Grayscale8)
        return image;
    // An opaque page drawn on white is the page itself: converted straight
    // away, without a second full-size colour copy. Pages in another colour
    // space than the one a bare ground assumes take the long way.
    const QColorSpace space = image.colorSpace();
    if (image.format() == QImage::Format_RGB32 && (!space.isValid() || space == QColorSpace::SRgb)) {
        QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
        // The tag is cleared so that this route returns an untagged gray image, as the route over
        // the white ground does.
        gray.setColorSpace(QColorSpace());
        gray.setDotsPerMeterX(image.dotsPerMeterX());
        gray.setDotsPerMeterY(image.dotsPerMeterY());
        return gray;
    }
    // Painting onto white resolves transparency. The ground is a new image with a default
    // resolution, so the source's is copied over at the end.
    QImage ground(image.size(), QImage::Format_RGB32);
    ground.fill(Qt::white);
    {
        QPainter painter(&ground);
        painter.drawImage(0, 0, image);
    }
    QImage gray = ground.convertToFormat(QImage::Format_Grayscale8);
    gray.setDotsPerMeterX(image.dotsPerMeterX());
    gray.setDotsPerMeterY(image.dotsPerMeterY());
    return gray;
}

QImage grayOnWhite(QImage rendered)
{
    if (rendered.isNull())
        return {};
    const QImage::Format format = rendered.format();
    if (format != QImage::Format_ARGB32 && format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_RGB32)
        rendered.convertTo(QImage::Format_ARGB32);
    const bool straight = rendered.format() == QImage::Format_ARGB32;
    const bool opaque = rendered.format() == QImage::Format_RGB32;
    const int width = rendered.width();
    const int height = rendered.height();
    const qsizetype stride = rendered.bytesPerLine();
    // bits() detaches a buffer that is shared with another QImage, so a copy the caller kept is
    // not overwritten by the loop below.
    uchar *bits = rendered.bits();
    if (!bits)
        return {};
    for (int y = 0; y < height; ++y) {
        uchar *row = bits + y * stride;
        // Sample x lands on byte x of the row, never beyond the pixel
        // being read: the row is read before it is overwritten.
        for (int x = 0; x < width; ++x) {
            QRgb pixel;
            std::memcpy(&pixel, row + qsizetype(x) * 4, sizeof pixel);
            // Both forms of alpha lead to the same sample. Straight gray 100 at alpha 128 gives
            // (12800 + 32385 + 127) / 255 = 177, the 127 rounding to nearest; premultiplied, the
            // same pixel holds 50 and gives 50 + 255 - 128 = 177.
            const int alpha = opaque ? 255 : qAlpha(pixel);
            // Over white: what the alpha leaves uncovered is white; a
            // premultiplied grey already carries its alpha. Most of a page
            // is bare ground or solid ink.
            if (alpha == 0)
                row[x] = 255;
            else if (alpha == 255 || !straight)
                row[x] = uchar(qGray(pixel) + 255 - alpha);
            else
                row[x] = uchar((qGray(pixel) * alpha + 255 * (255 - alpha) + 127) / 255);
        }
    }
    // Moving a QImage hands over its buffer without copying it, so `bits` stays valid. The gray
    // image only wraps these bytes; its cleanup function deletes the owner, and the buffer with
    // it, once the last copy of the gray image is gone.
    auto *owner = new QImage(std::move(rendered));
    QImage grey(bits, width, height, stride, QImage::Format_Grayscale8,
                [](void *image) { delete static_cast<QImage *>(image); }, owner);
    // The resolution is read through the owner, since `rendered` has been moved from.
    grey.setDotsPerMeterX(owner->dotsPerMeterX());
    grey.setDotsPerMeterY(owner->dotsPerMeterY());
    return grey;
}

// The image must hold one byte per sample, as grayStaging() and grayOnWhite() return it. Rows
// start on a byte boundary: 10 pixels take (10 + 7) / 8 = 2 bytes, and the 6 spare bits stay 0.
QByteArray packedBlackAndWhite(const QImage &gray, int threshold)
{
    const int width = gray.width();
    const qsizetype rowBytes = (qsizetype(width) + 7) / 8;
    QByteArray bits(rowBytes * gray.height(), '\0');
    for (int y = 0; y < gray.height(); ++y) {
        const uchar *row = gray.constScanLine(y);
        uchar *out = reinterpret_cast<uchar *>(bits.data()) + y * rowBytes;
        for (int x = 0; x < width; ++x) {
            // A sample equal to the threshold stays black, matching otsuThreshold(), which counts
            // the level itself to the dark class. Pixel 9 sets 0x80 >> 1 = 0x40 in byte 1.
            if (row[x] > threshold)
                out[x / 8] |= uchar(0x80 >> (x % 8));
        }
    }
    return bits;
}

std::optional<QImage> makeBlackAndWhiteImage(const QImage &image)
{
    if (image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    const QImage gray = grayStaging(image);
    if (gray.isNull()) {
        log.warning(QStringLiteral("makeBlackAndWhiteCGImage: failed to create gray staging context"));
        return std::nullopt;
    }
    // One histogram over the samples (rows of a QImage are padded).
    QByteArray samples;
    samples.reserve(qsizetype(gray.width()) * gray.height());
    for (int y = 0; y < gray.height(); ++y)
        samples.append(reinterpret_cast<const char *>(gray.constScanLine(y)), gray.width());
    const int threshold = otsuThreshold(reinterpret_cast<const uchar *>(samples.constData()), samples.size());
    const QByteArray bits = packedBlackAndWhite(gray, threshold);
    QImage mono(gray.size(), QImage::Format_Mono);
    if (mono.isNull()) {
        log.warning(QStringLiteral("makeBlackAndWhiteCGImage: failed to create data provider"));
        return std::nullopt;
    }
    // The table must give index 1 to white, because the packed bits are set for light samples.
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    const qsizetype rowBytes = (qsizetype(gray.width()) + 7) / 8;
    // Copied row by row because the strides differ: QImage pads its rows to 4 bytes, so 10 pixels
    // take 2 bytes in the packed data and 4 in the image. The bit order is the same in both.
    for (int y = 0; y < gray.height(); ++y)
        std::copy_n(bits.constData() + y * rowBytes, rowBytes, reinterpret_cast<char *>(mono.scanLine(y)));
    mono.setDotsPerMeterX(image.dotsPerMeterX());
    mono.setDotsPerMeterY(image.dotsPerMeterY());
    return mono;
}

std::optional<QImage> makeGrayscaleImage(const QImage &image)
{
    if (image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    QImage gray = grayStaging(image);
    if (gray.isNull()) {
        log.warning(QStringLiteral("applyColorConversion: failed to create grayscale context"));
        return std::nullopt;
    }
    return gray;
}

QImage applyColorConversion(const QImage &image, SmartPDFSqueezeColors colors)
{
    if (colors == SmartPDFSqueezeColors::colors || image.width() < 1 || image.height() < 1)
        return image;
    const std::optional<QImage> converted = colors == SmartPDFSqueezeColors::blackAndWhite ? makeBlackAndWhiteImage(image)
                                                                                            : makeGrayscaleImage(image);
    return converted ? *converted : image;
}

// Enlarges as readily as it shrinks; optimizeImage() calls it only when the image's resolution is
// above the preset's.
QImage smartImageTransform(const QImage &image, int dpi)
{
    if (image.isNull()) {
        log.warning(QStringLiteral("smartImageTransform: source image has no CGImage"));
        return image;
    }
    // The size in points is read from the image as passed in, since the copies made below start
    // without its resolution.
    const QSizeF points = imageSize(image);
    const QSize pixels(pixelsOf(points.width() * dpi / 72.0), pixelsOf(points.height() * dpi / 72.0));
    if (!withinCap(pixels)) {
        log.warning(QStringLiteral("smartImageTransform: failed to rescale, returning original"));
        return image;
    }
    QImage source = image;
    if (source.hasAlphaChannel()) {
        source = QImage(image.size(), QImage::Format_RGB32);
        source.fill(Qt::white);
        // The painter ends with this block, so the white ground is finished before scaled() reads
        // it.
        QPainter painter(&source);
        painter.drawImage(0, 0, image);
    }
    // `pixels` already settles the proportions, so the scaling has to meet exactly this size.
    QImage scaled = source.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull()) {
        log.warning(QStringLiteral("smartImageTransform: failed to rescale, returning original"));
        return image;
    }
    setImageSize(scaled, points);
    return scaled;
}

namespace {

QString modeName(SmartImageMetaMode mode)
{
    return mode == SmartImageMetaMode::png ? QStringLiteral("png") : QStringLiteral("jpg");
}

} // namespace

SmartImageMeta optimizeImage(const QImage &image, const std::shared_ptr<SmartPDFSqueezeMode> &squeeze, QSizeF size)
{
    // A size of 0 × 0 stands for none given and is replaced by the image's own, which the end of
    // the method then restores after resampling and encoding.
    if (size.width() == 0 && size.height() == 0)
        size = imageSize(image);
    SmartImageMeta result;
    if (!squeeze) {
        result.image = image;
    } else {
        const double dpi = smartDPI(image);
        log.info(QStringLiteral("DPI %1 > %2").arg(dpi).arg(squeeze->dpi));
        QImage resampled = image;
        // An image of 2480 pixels at 300 dpi comes down to about 1240 for a preset of 150. At or
        // below the preset's dpi the pixels stay as they are.
        if (dpi > double(squeeze->dpi)) {
            resampled = smartImageTransform(image, int(squeeze->dpi));
        } else if (dpi <= 72 && image.width() > int(imageSize(image).width())) {
            log.warning(QStringLiteral("Image has dpi=%1 but pixelsWide=%2 >> size.width=%3 — DPI metadata may be "
                                       "missing, no downscaling applied")
                            .arg(dpi)
                            .arg(image.width())
                            .arg(int(imageSize(image).width())));
        }
        // Colours are reduced after the resampling: smooth scaling mixes neighbouring pixels and
        // would bring grays back into a 1-bit image.
        const QImage converted = applyColorConversion(resampled, squeeze->colors());
        const QSizeF convertedSize = imageSize(converted);
        const QByteArray png = smartDataForPNG(converted);
        const QByteArray jpg = smartDataForJPG(converted, double(squeeze->quality) / 100.0);
        // Both encodings are needed for the comparison. If either is missing, the converted image
        // is returned with count and mode at their defaults and no bytes.
        if (png.isEmpty() || jpg.isEmpty()) {
            result.image = converted;
        } else {
            log.debug(QStringLiteral("Size png = %1").arg(png.size()));
            log.debug(QStringLiteral("Size jpg = %1").arg(jpg.size()));
            const bool pngWins = png.size() <= jpg.size();
            result.mode = pngWins ? SmartImageMetaMode::png : SmartImageMetaMode::jpg;
            result.encoded = pngWins ? png : jpg;
            result.count = result.encoded.size();
            // A 1-bit image stays 1-bit: its PNG decodes as Format_Mono or
            // an indexed image, which the page writer packs again.
            QImage decoded = QImage::fromData(result.encoded, pngWins ? "PNG" : "JPEG");
            // When the chosen bytes do not decode, they are dropped and the converted image is
            // returned instead, so that image and bytes cannot disagree.
            if (decoded.isNull()) {
                result.image = converted;
                result.encoded.clear();
            } else {
                // The size in points is put back from before the encoding rather than taken from
                // what the decoder reports.
                setImageSize(decoded, convertedSize);
                result.image = decoded;
            }
            log.debug(QStringLiteral("Chosen %1").arg(modeName(result.mode)));
        }
    }
    // The size is compared first, so an image that already has the wanted size is not touched.
    if (!(size.width() == 0 && size.height() == 0) && !result.image.isNull() && imageSize(result.image) != size)
        setImageSize(result.image, size);
    log.debug(QStringLiteral("Result %1 x %2 px").arg(result.image.width()).arg(result.image.height()));
    return result;
}

std::optional<SmartImageMeta> optimizeImage(const SmartPDFPage &page, const std::shared_ptr<SmartPDFSqueezeMode> &squeeze)
{
    // The preset supplies the dpi to render at, so without one there is nothing to do.
    if (!squeeze)
        return std::nullopt;
    const QSizeF size = rotatedSize(page.mediaBox().size(), page.rotation());
    Result<QImage> rendered = renderPageImage(page, int(squeeze->dpi));
    if (!rendered) {
        log.warning(QStringLiteral("Error ") + rendered.error().message);
        return std::nullopt;
    }
    return optimizeImage(rendered.value(), squeeze, size);
}

QImage imageToSize(const QImage &image, QSizeF size)
{
    if (image.isNull()) {
        log.warning(QStringLiteral("No representation found"));
        return image;
    }
    // Copying a QImage shares its pixels; the new size goes to the copy, and the caller's image
    // keeps its own.
    QImage sized = image;
    setImageSize(sized, size);
    return sized;
}

QImage imageFittingPaper(const QImage &image, double widthMM, double heightMM)
{
    const QSizeF size = imageSize(image);
    if (size.isEmpty())
        return image;
    // The width is expected to be the paper's shorter side; the two are swapped unless the image
    // is taller than wide, so a square image gets landscape paper. In points, 210 × 297 mm is
    // about 595 × 842.
    const QSizeF paper = size.height() > size.width() ? QSizeF(widthMM, heightMM) * (72 / 25.4)
                                                      : QSizeF(heightMM, widthMM) * (72 / 25.4);
    const double factor = std::min(paper.width() / size.width(), paper.height() / size.height());
    // The factor is judged in whole percent. An image that would need 0.996 rounds to 100 and is
    // left alone, while 0.99 is applied; this spares images that miss the paper by a rounding
    // error.
    if (std::round(factor * 100) >= 100)
        return image;
    return imageToSize(image, size * factor);
}

} // namespace kelvara::PageImages
