/*
 * Decodes image bytes into a QImage under a pixel cap. readImage() first raises Qt's allocation
 * limit through allowImagesUpTo(), then judges the size the header states before any pixels are
 * decoded. Above the cap a JPEG is decoded smaller and other formats are refused; the decoded
 * result is measured once more before it is returned.
 */
#include "core/image/ImageReading.h"

#include <QBuffer>
#include <QImageReader>

#include <cmath>
#include <limits>
#include <mutex>

namespace kelvara {

namespace {

// The most bytes a decoded pixel takes (16 bits per channel, four channels).
constexpr qint64 kMaxBytesPerPixel = 8;

Error readError(ImageReadError code, const QString &message)
{
    return Error::make(QStringLiteral("image"), code, message);
}

} // namespace

void allowImagesUpTo(qint64 maxPixels)
{
    static std::mutex mutex;
    // Reading and raising the limit form one step; otherwise a thread with a smaller cap could
    // overwrite a larger limit just set.
    const std::lock_guard locker(mutex);
    // 35 million pixels need 280,000,000 bytes, 267 whole megabytes; the 1 added makes up for the
    // part the shift drops.
    const qint64 megabytes = (maxPixels * kMaxBytesPerPixel >> 20) + 1;
    const int current = QImageReader::allocationLimit();
    // In Qt a limit of 0 means no limit, so it must stay.
    if (current != 0 && current < megabytes)
        QImageReader::setAllocationLimit(int(qMin<qint64>(megabytes, std::numeric_limits<int>::max())));
}

Result<QImage> readImage(const QByteArray &bytes, qint64 maxPixels)
{
    allowImagesUpTo(maxPixels);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!reader.canRead())
        return readError(ImageReadError::notAnImage, QStringLiteral("The bytes are no image"));
    std::optional<double> scale;
    if (size.isValid()) {
        // Widened before multiplying, since the product can exceed an int.
        const qint64 pixels = qint64(size.width()) * size.height();
        if (pixels > maxPixels) {
            // Only JPEG decodes at a smaller size; other readers that offer
            // it decode the whole image first.
            if (reader.format() != "jpeg") {
                return readError(ImageReadError::tooLarge,
                                 QStringLiteral("The image of %1 x %2 pixels is larger than %3 million pixels")
                                     .arg(size.width())
                                     .arg(size.height())
                                     .arg(maxPixels / 1'000'000));
            }
            // The root spreads the reduction over both sides: 10000 × 10000 under a cap of 25
            // million gives 0.5, so 5000 × 5000. Cutting the sides to whole pixels rounds down,
            // toward the cap.
            scale = std::sqrt(double(maxPixels) / double(pixels));
            reader.setScaledSize(QSize(qMax(1, int(size.width() * *scale)), qMax(1, int(size.height() * *scale))));
        }
    }
    QImage image = reader.read();
    if (image.isNull()) {
        if (size.isValid() && qint64(size.width()) * size.height() * kMaxBytesPerPixel > (qint64(QImageReader::allocationLimit()) << 20))
            return readError(ImageReadError::tooLarge, QStringLiteral("The image is too large to be decoded"));
        return readError(ImageReadError::notAnImage, QStringLiteral("The image cannot be read: ") + reader.errorString());
    }
    // For a reader that could not state a size beforehand, this is the one check against the cap.
    if (qint64(image.width()) * image.height() > maxPixels)
        return readError(ImageReadError::tooLarge, QStringLiteral("The image is larger than its header said"));
    if (scale) {
        // Halving 10000 pixels turns 11811 dots per metre into 5906, which keeps the size in
        // points.
        image.setDotsPerMeterX(qMax(1, int(std::lround(image.dotsPerMeterX() * double(image.width()) / size.width()))));
        image.setDotsPerMeterY(qMax(1, int(std::lround(image.dotsPerMeterY() * double(image.height()) / size.height()))));
    }
    return image;
}

} // namespace kelvara
