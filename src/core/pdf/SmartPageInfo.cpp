/*
 * Describes a page by its paper size and its largest embedded image, and rebuilds a PDF from the
 * last picture of each page. For the description, the media box is turned by the page rotation and
 * converted to millimetres; that size selects the paper format and, together with the image's
 * pixel count, the resolution. The rebuild walks the pages once with one shared image reader, puts
 * a picture page or the original page into a new document in the same order, and writes it. Errors
 * while reading images are logged and do not reach the caller.
 */
#include "core/pdf/SmartPageInfo.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/image/ImageHelpers.h"
#include "core/pdf/EmbeddedImage.h"
#include "core/pdf/EmbeddedImageReader.h"
#include "core/pdf/PdfWriter.h"
#include "core/pdf/SmartPDFDocument.h"
#include "core/pdf/SmartPDFPage.h"

#include <QBuffer>
#include <QImageReader>

#include <cmath>

namespace kelvara {

namespace {

// The 2 % windows of dpiEstimate do not overlap: 200 reaches up to 204 and 240 begins at 235.2.
// Values placed closer together would make the order matter.
constexpr int standardResolutions[] = {72, 96, 150, 200, 240, 300, 400, 600, 1200};
// Images larger than this are not decoded for their information.
constexpr qint64 largestImagePixels = SmartPDFPage::kMaxRenderPixels;

// Only gray images can count as black and white: 1 bit gives blackAndWhite, 8 bits give grayscale,
// and a 1-bit image in another colour space is still color.
SmartPageColorMode modeOf(const EmbeddedRawImage &raw)
{
    if (!raw.colorSpace.isGray())
        return SmartPageColorMode::color;
    return raw.bitsPerComponent == 1 ? SmartPageColorMode::blackAndWhite : SmartPageColorMode::grayscale;
}

} // namespace

QString titleKey(SmartPageColorMode mode)
{
    switch (mode) {
    case SmartPageColorMode::color:
        return QStringLiteral("scanner.v2.color.color");
    case SmartPageColorMode::grayscale:
        return QStringLiteral("scanner.v2.color.gray");
    case SmartPageColorMode::blackAndWhite:
        return QStringLiteral("scanner.v2.color.bw");
    }
    return {};
}

// Built once and kept until the program ends, so the reference stays valid. Sizes are upright, in
// millimetres, and match() returns the first hit in this order.
const std::vector<SmartPaperFormat> &SmartPaperFormats::all()
{
    static const std::vector<SmartPaperFormat> formats = {
        {QStringLiteral("scanner.v2.paper.a3"), 297, 420},
        {QStringLiteral("scanner.v2.paper.a4"), 210, 297},
        {QStringLiteral("scanner.v2.paper.a5"), 148, 210},
        {QStringLiteral("scanner.v2.paper.a6"), 105, 148},
        {QStringLiteral("scanner.v2.paper.letter"), 215.9, 279.4},
        {QStringLiteral("scanner.v2.paper.legal"), 215.9, 355.6},
        {QStringLiteral("scanner.v2.paper.tabloid"), 279.4, 431.8},
    };
    return formats;
}

// Both sides must fit in the same orientation, and a difference equal to the tolerance still
// counts. A page of 595 by 842 points is about 209.9 by 297.0 mm and matches A4.
std::optional<QString> SmartPaperFormats::match(double widthMM, double heightMM, double tolerance)
{
    for (const SmartPaperFormat &format : all()) {
        const bool upright = std::abs(format.widthMM - widthMM) <= tolerance && std::abs(format.heightMM - heightMM) <= tolerance;
        const bool turned = std::abs(format.widthMM - heightMM) <= tolerance && std::abs(format.heightMM - widthMM) <= tolerance;
        if (upright || turned)
            return format.nameKey;
    }
    return std::nullopt;
}

std::optional<qint64> dpiEstimate(double pixelWidth, double pixelHeight, double widthMM, double heightMM)
{
    // Written as a negated condition so that NaN is refused together with zero and negative sizes.
    if (!(pixelWidth > 0 && pixelHeight > 0 && widthMM > 0 && heightMM > 0))
        return std::nullopt;
    // Pixels per square inch, then the root: the geometric mean of both directions, so it does not
    // matter whether image and page are turned the same way. 2480 by 3508 pixels on 210 by 297 mm
    // give about 299.99.
    const double r = std::sqrt(pixelWidth * pixelHeight / ((widthMM / 25.4) * (heightMM / 25.4)));
    if (!(r > 0) || !std::isfinite(r))
        return std::nullopt;
    // 295 is 1.7 % from 300 and becomes 300; 290 is 3.3 % away and is returned as 290.
    for (const int standard : standardResolutions)
        if (std::abs(r - standard) / standard <= 0.02)
            return standard;
    return qint64(std::llround(r));
}

std::optional<SmartPageImageInfo> imageInfo(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // A size is also invalid when the format cannot tell it without decoding; such data gives
    // nothing.
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    // Stays color for each format not listed below, including one the reader cannot name.
    SmartPageColorMode mode = SmartPageColorMode::color;
    // The decoder's format tells gray from colour without decoding pixels.
    switch (reader.imageFormat()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        mode = SmartPageColorMode::blackAndWhite;
        break;
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
        mode = SmartPageColorMode::grayscale;
        break;
    default:
        break;
    }
    return SmartPageImageInfo{double(size.width()), double(size.height()), mode};
}

// When reading throws partway, the best image found until then is still returned.
std::optional<SmartPageImageInfo> dominantEmbeddedImageInfo(const SmartPDFPage &page)
{
    std::optional<SmartPageImageInfo> best;
    double bestArea = 0;
    try {
        page.extractImages([&](const EmbeddedImage &image, const QString &) {
            std::optional<SmartPageImageInfo> info;
            if (image.isRaw())
                info = SmartPageImageInfo{double(image.raw().width), double(image.raw().height), modeOf(image.raw())};
            else
                info = imageInfo(image.jpg());
            // Starting from 0 with a strict comparison skips images without area and keeps the
            // first of equal ones.
            if (info && info->pixelWidth * info->pixelHeight > bestArea) {
                bestArea = info->pixelWidth * info->pixelHeight;
                best = info;
            }
        });
    } catch (const PDFReadError &error) {
        log.warning(QStringLiteral("Page info: could not inspect embedded images: ") + error.description());
    } catch (const std::exception &error) {
        log.warning(QStringLiteral("Page info: could not inspect embedded images: ") + QString::fromUtf8(error.what()));
    }
    return best;
}

SmartPageDisplayInfo::SmartPageDisplayInfo(const SmartPDFPage &page)
{
    QSizeF points = page.mediaBox().size();
    // Quarter turns (90, 270) swap the sides; 0 and 180 leave them. This must come before the
    // conversion, since both the paper match and the resolution use the turned size.
    if (page.rotation() % 180 != 0)
        points.transpose();
    sizeMM = QSizeF(points.width() * 25.4 / 72, points.height() * 25.4 / 72);
    paperFormatKey = SmartPaperFormats::match(sizeMM.width(), sizeMM.height());
    // Without a readable image, dpi and colorMode stay empty, while size and format are still
    // given.
    if (const std::optional<SmartPageImageInfo> dominant = dominantEmbeddedImageInfo(page)) {
        dpi = dpiEstimate(dominant->pixelWidth, dominant->pixelHeight, sizeMM.width(), sizeMM.height());
        colorMode = dominant->colorMode;
    }
}

namespace {

// The bitmap of a picture for its page of its own; nothing for one too
// large to decode or that decodes to nothing.
std::optional<QImage> pictureOf(const EmbeddedImage &image)
{
    if (image.isRaw()) {
        const EmbeddedRawImage &raw = image.raw();
        // Widened before multiplying: 50000 by 50000 is 2.5 billion, more than a 32-bit int holds.
        // The check comes before toImage so that an oversized bitmap is not allocated.
        if (qint64(raw.width) * raw.height > largestImagePixels)
            return std::nullopt;
        QImage bitmap = raw.toImage();
        // 300 dpi: each pixel 0.24 points, the point size cut to whole points.
        const QSizeF points(int(bitmap.width() * 0.24), int(bitmap.height() * 0.24));
        // A side of 4 pixels is 0.96 points, cut to 0, so the picture is refused; 5 pixels give 1
        // point and pass.
        if (bitmap.isNull() || points.isEmpty())
            return std::nullopt;
        setImageSize(bitmap, points);
        return bitmap;
    }
    QBuffer buffer;
    buffer.setData(image.jpg());
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // The limit is checked on the size the reader reports before decoding, so data without a known
    // size is refused too.
    if (!size.isValid() || qint64(size.width()) * size.height() > largestImagePixels)
        return std::nullopt;
    QImage decoded = reader.read();
    return decoded.isNull() ? std::nullopt : std::optional<QImage>(std::move(decoded));
}

} // namespace

std::optional<QByteArray> removeContinuityCameraBorder(const QByteArray &pdfData, EmbeddedImageBudget budget)
{
    const std::shared_ptr<SmartPDFDocument> document = SmartPDFDocument::fromData(pdfData);
    if (!document) {
        log.warning(QStringLiteral("#sidecar Could not open PDF for border removal"));
        return std::nullopt;
    }
    // One budget for every page: a small file can name one large picture
    // on each of many pages.
    EmbeddedImageReader images(budget);
    const std::shared_ptr<SmartPDFDocument> out = SmartPDFDocument::make();
    // The position in the new document. It falls behind index once a page could not be loaded and
    // was skipped.
    int n = 0;
    bool rebuilt = false;
    for (int index = 0; index < document->pageCount(); ++index) {
        const std::shared_ptr<SmartPDFPage> page = document->smartPage(index);
        if (!page)
            continue;
        std::optional<QImage> picture;
        // Caught for each page, so one unreadable picture leaves that page as it is and the loop
        // goes on.
        try {
            if (const std::optional<EmbeddedImage> image = page->lastImage(images))
                picture = pictureOf(*image);
        } catch (const PDFReadError &error) {
            log.warning(QStringLiteral("#sidecar Problem extracting images: ") + error.description());
        } catch (const std::exception &error) {
            log.warning(QStringLiteral("#sidecar Problem extracting images: ") + QString::fromUtf8(error.what()));
        }
        // fromImage may also give no page; the original page is then inserted below.
        std::shared_ptr<SmartPDFPage> replacement = picture ? SmartPDFPage::fromImage(*picture) : nullptr;
        if (replacement) {
            out->insertPage(replacement, n);
            rebuilt = true;
        } else {
            out->insertPage(page, n);
        }
        ++n;
    }
    // With no page replaced, the output would only repeat the input, so the caller gets nothing
    // and can keep its own bytes.
    if (!rebuilt) {
        log.warning(QStringLiteral("#sidecar No embedded image found, keeping original PDF"));
        return std::nullopt;
    }
    // The pages kept are copied as they are: their streams are not decoded.
    return PdfWriter::write(out->smartPages(), std::nullopt, {.decodeStreams = false});
}

} // namespace kelvara
