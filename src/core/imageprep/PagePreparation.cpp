#include "core/imageprep/PagePreparation.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/image/ImageHelpers.h"
#include "core/imageprep/PageDeskew.h"
#include "core/imageprep/PageOrientation.h"
#include "core/imageprep/SheetDetection.h"
#include "core/pdf/PageImages.h"

namespace kelvara {

namespace {

// Decoded pages larger than this are passed on as they are.
constexpr qint64 largestPagePixels = 20000LL * 20000LL;

void keepResolution(QImage &image, const QImage &of)
{
    image.setDotsPerMeterX(of.dotsPerMeterX());
    image.setDotsPerMeterY(of.dotsPerMeterY());
}

} // namespace

QList<QByteArray> PagePreparation::normalizedPNGs(const QByteArray &data, ScanColorMode colorMode) const
{
    QImage page;
    if (!page.loadFromData(data) || page.isNull() || qint64(page.width()) * page.height() > largestPagePixels)
        return {data};
    const std::vector<QImage> sheets = m_toggles.splitSheets ? splitIntoSheets(page) : std::vector<QImage>{};
    if (sheets.empty())
        return {preparedSinglePage(page, colorMode, data)};
    log.info(QStringLiteral("Scan: separated %1 document(s) from one scan").arg(sheets.size()));
    QList<QByteArray> pages;
    for (const QImage &sheet : sheets) {
        const QByteArray png = smartDataForPNG(prepared(sheet, colorMode));
        pages.append(png.isEmpty() ? data : png);
    }
    return pages;
}

QByteArray PagePreparation::preparedSinglePage(const QImage &page, ScanColorMode colorMode, const QByteArray &fallback) const
{
    const QByteArray png = smartDataForPNG(prepared(page, colorMode));
    return png.isEmpty() ? fallback : png;
}

QImage PagePreparation::prepared(const QImage &image, ScanColorMode colorMode) const
{
    QImage result = image;
    if (m_toggles.deskew)
        result = deskewed(result).value_or(result);
    if (colorMode == ScanColorMode::blackAndWhite)
        result = blackAndWhite(result).value_or(result);
    return result;
}

std::vector<QImage> PagePreparation::splitIntoSheets(const QImage &page)
{
    if (page.isNull() || page.width() == 0 || page.height() == 0)
        return {};
    const std::vector<SheetDetection::Sheet> sheets = SheetDetection::detect(page);
    if (sheets.empty())
        return {};
    std::vector<QImage> images = SheetDetection::images(sheets, page);
    for (QImage &sheet : images) {
        sheet = PageOrientation::upright(sheet);
        keepResolution(sheet, page);
    }
    return images;
}

std::optional<QImage> PagePreparation::deskewed(const QImage &image)
{
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return std::nullopt;
    QImage straight = PageDeskew::straightened(image);
    if (straight.cacheKey() == image.cacheKey())
        return std::nullopt;
    keepResolution(straight, image);
    return straight;
}

std::optional<QImage> PagePreparation::blackAndWhite(const QImage &image)
{
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return std::nullopt;
    QImage gray = PageImages::grayStaging(image);
    if (gray.isNull())
        return std::nullopt;
    // The threshold over the pixels alone, not the rows' padding: rows
    // without padding are read where they lie.
    const qint64 count = qint64(gray.width()) * gray.height();
    QByteArray samples;
    if (gray.bytesPerLine() != gray.width()) {
        samples.reserve(count);
        for (int y = 0; y < gray.height(); ++y)
            samples.append(reinterpret_cast<const char *>(gray.constScanLine(y)), gray.width());
    }
    const int threshold = PageImages::otsuThreshold(
        samples.isEmpty() ? gray.constBits() : reinterpret_cast<const uchar *>(samples.constData()), count);
    for (int y = 0; y < gray.height(); ++y) {
        uchar *row = gray.scanLine(y);
        for (int x = 0; x < gray.width(); ++x)
            row[x] = row[x] > threshold ? 255 : 0;
    }
    keepResolution(gray, image);
    return gray;
}

} // namespace kelvara
