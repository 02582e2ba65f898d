/*
 * Takes the bytes of one scanned page to a list of PNGs: decode, cut into sheets when asked, then
 * straighten, threshold and encode. A whole page and a cut sheet both end in finished(), which
 * reads nothing of the object but its toggles and so can run on a second thread. It only returns
 * the deskew outcome; the caller passes that to PageDeskew::adopted() once it is settled which
 * image is used. Decoding writes into buffers kept in the object, so a decoded page may borrow its
 * pixels and must not be used after the next decode or after the object is gone.
 */
#include "core/imageprep/PagePreparation.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/image/ImageHelpers.h"
#include "core/imageprep/PageDeskew.h"
#include "core/imageprep/PageOrientation.h"
#include "core/imageprep/PlainPNGDecoder.h"
#include "core/imageprep/SheetDetection.h"
#include "core/pdf/PageImages.h"

#include <QBuffer>
#include <QImageReader>

#include <future>
#include <new>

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

QList<QByteArray> PagePreparation::normalizedPNGs(const QByteArray &data, ScanColorMode colorMode)
{
    const QImage page = decoded(data);
    if (page.isNull())
        return {data};
    const std::vector<SheetDetection::Sheet> sheets =
        m_toggles.splitSheets && page.width() > 0 && page.height() > 0 ? SheetDetection::detect(page) : std::vector<SheetDetection::Sheet>{};
    // A page without detected sheets is not turned upright: orientation is measured in
    // preparedSheet() alone.
    if (sheets.empty())
        return {preparedSinglePage(page, colorMode, data)};
    const std::vector<QImage> cut = SheetDetection::images(sheets, page);
    if (cut.empty())
        return {preparedSinglePage(page, colorMode, data)};
    log.info(QStringLiteral("Scan: separated %1 document(s) from one scan").arg(cut.size()));
    QList<QByteArray> pages;
    for (const QImage &sheet : cut)
        pages.append(preparedSheet(sheet, page, colorMode, data));
    return pages;
}

QImage PagePreparation::decoded(const QByteArray &data)
{
    // A plain PNG that fails in decodeInto() falls through to Qt's reader, which starts again from
    // the data, so the half-written page does no harm.
    if (const std::optional<PlainPNGDecoder> plain = PlainPNGDecoder::of(data)) {
        // Widened before multiplying: two sides of 1,000,000 give 10^12, far beyond a 32-bit int.
        if (qint64(plain->size().width()) * plain->size().height() > largestPagePixels)
            return {};
        QImage page = inKeptMemory(plain->size(), plain->format());
        if (!page.isNull() && plain->decodeInto(page, m_filteredRows))
            return page;
    }
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // Checked before any memory is taken. The test after reading is needed as well, since a format
    // may not tell its size beforehand.
    if (size.isValid() && qint64(size.width()) * size.height() > largestPagePixels)
        return {};
    // The reader writes into an image of the size and format it would make
    // itself; any other it replaces with a fresh one.
    QImage page;
    const QImage::Format format = reader.imageFormat();
    if (!size.isEmpty() && format != QImage::Format_Invalid)
        page = inKeptMemory(size, format);
    if (!reader.read(&page) || page.isNull() || qint64(page.width()) * page.height() > largestPagePixels)
        return {};
    return page;
}

QImage PagePreparation::inKeptMemory(QSize size, QImage::Format format)
{
    // Rows are padded to whole 32-bit words, as QImage lays them out itself: 10 gray pixels are 80
    // bits, (80 + 31) / 32 = 3 words, 12 bytes.
    const qsizetype stride = ((qsizetype(size.width()) * QImage::toPixelFormat(format).bitsPerPixel() + 31) / 32) * 4;
    const qsizetype bytes = stride * size.height();
    if (bytes > m_capacity) {
        // The old block goes first, so that two page buffers are not held at once. Every image
        // still lying over it is invalid from here on. If the new one cannot be had, the capacity
        // of 0 makes the next call try again.
        m_pixels.reset();
        m_pixels.reset(new (std::nothrow) uchar[std::size_t(bytes)]);
        m_capacity = m_pixels ? bytes : 0;
    }
    if (!m_pixels)
        return {};
    // The image does not own these pixels; m_pixels must outlive it.
    return QImage(m_pixels.get(), size.width(), size.height(), stride, format);
}

QByteArray PagePreparation::preparedSheet(const QImage &sheet, const QImage &page, ScanColorMode colorMode, const QByteArray &fallback) const
{
    // Most sheets lie the right way up: the sheet as cut is finished beside
    // the measure of its orientation, and used unless it has to be turned.
    QImage asCut = sheet;
    // The resolution has to be set before the thread starts, because the lambda captures its own
    // copy of the image.
    keepResolution(asCut, page);
    // The future of std::async waits in its destructor: when the sheet is turned, this result is
    // dropped, but the function still returns only after the thread has ended.
    std::future<Finished> early = std::async(std::launch::async, [this, asCut, colorMode] { return finished(asCut, colorMode); });
    const std::optional<PageOrientation::Measurement> measurement = PageOrientation::measure(sheet);
    std::optional<QImage> turned;
    if (measurement && measurement->turn != PageOrientation::QuarterTurn::none)
        turned = PageOrientation::turned(sheet, measurement->turn);
    if (turned)
        keepResolution(*turned, page);
    // The image that `done` was made from, so that adopted() gets the outcome together with its
    // own input.
    const QImage &standing = turned ? *turned : asCut;
    const Finished done = turned ? finished(standing, colorMode) : early.get();
    if (done.deskew)
        PageDeskew::adopted(standing, *done.deskew);
    // The fallback is the data of the whole scan, not of this one sheet.
    return done.png.isEmpty() ? fallback : done.png;
}

QByteArray PagePreparation::preparedSinglePage(const QImage &page, ScanColorMode colorMode, const QByteArray &fallback) const
{
    const Finished done = finished(page, colorMode);
    if (done.deskew)
        PageDeskew::adopted(page, *done.deskew);
    return done.png.isEmpty() ? fallback : done.png;
}

PagePreparation::Finished PagePreparation::finished(const QImage &image, ScanColorMode colorMode) const
{
    Finished done;
    QImage result = image;
    if (m_toggles.deskew && image.width() > 0 && image.height() > 0) {
        done.deskew = PageDeskew::attempt(image);
        // A rejection leaves `result` as the input image.
        if (const auto *straight = std::get_if<PageDeskew::Result>(&*done.deskew)) {
            result = straight->image;
            keepResolution(result, image);
        }
    }
    // Thresholding comes after straightening, since turning with interpolation would put gray
    // levels back along the edges. Grayscale and colour pass through here alike.
    if (colorMode == ScanColorMode::blackAndWhite)
        result = blackAndWhite(result).value_or(result);
    done.png = smartDataForPNG(result);
    return done;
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
    // Stays empty when rows have no padding, which the call below takes as the sign to read the
    // image directly. A gray row 10 wide takes 12 bytes, of which 10 are copied.
    QByteArray samples;
    if (gray.bytesPerLine() != gray.width()) {
        samples.reserve(count);
        for (int y = 0; y < gray.height(); ++y)
            samples.append(reinterpret_cast<const char *>(gray.constScanLine(y)), gray.width());
    }
    const int threshold = PageImages::otsuThreshold(
        samples.isEmpty() ? gray.constBits() : reinterpret_cast<const uchar *>(samples.constData()), count);
    for (int y = 0; y < gray.height(); ++y) {
        // scanLine() detaches shared pixels, so the caller's image stays unchanged even if the
        // gray one shares them. A level equal to the threshold turns black: at 127, 127 gives 0
        // and 128 gives 255.
        uchar *row = gray.scanLine(y);
        for (int x = 0; x < gray.width(); ++x)
            row[x] = row[x] > threshold ? 255 : 0;
    }
    keepResolution(gray, image);
    return gray;
}

} // namespace kelvara
