/*
 * Reads image bytes, runs a recogniser on them and hands back the page as JSON. The public call
 * only sets up the promise and queues a task; the blocking work happens in a helper on the pool
 * thread, which returns its failures as error results, so the future is fulfilled on those paths
 * too. The resolution is settled before recognition, since it fixes the page's size in points.
 */
#include "core/analysis/OCRBridge.h"

#include "core/analysis/mxVisionOCR.h"

#include <QBuffer>
#include <QImageReader>
#include <QPromise>
#include <QThreadPool>

namespace kelvara {

namespace {

// The image of the bytes with the resolution its file states; an image
// without one gets 72 dots per inch, so that a pixel is a point. Qt gives
// such images its default resolution, which is what an unstated one reads
// as.
QImage bridgeImage(const QByteArray &imageData)
{
    QBuffer buffer;
    buffer.setData(imageData);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage image = reader.read();
    if (image.isNull())
        return image;
    // A fresh image carries Qt's default resolution, so equality on both axes is read as none
    // stated. 72 / 0.0254 is about 2835 dots per metre: 2480 pixels then make 2480 points, where a
    // stated 300 dpi would make 595.
    const QImage unstated(1, 1, image.format());
    if (image.dotsPerMeterX() == unstated.dotsPerMeterX() && image.dotsPerMeterY() == unstated.dotsPerMeterY()) {
        image.setDotsPerMeterX(2835);
        image.setDotsPerMeterY(2835);
    }
    return image;
}

Result<QByteArray> recognizeImageData(const QByteArray &imageData, const std::function<qint64()> &clock)
{
    const QImage image = bridgeImage(imageData);
    if (image.isNull())
        return ocrBridgeError(OCRBridgeError::invalidImage);
    const std::shared_ptr<mxVisionOCR> ocr = mxVisionOCR::create();
    if (clock)
        ocr->setClock(clock);
    // No outcome means the time ran out; an outcome can still carry an error or lack a page, so
    // the cases are told apart in this order.
    const std::optional<OCROutcome> outcome = ocr->performWaiting(image);
    if (!outcome)
        return ocrBridgeError(OCRBridgeError::timedOut);
    if (outcome->error)
        return *outcome->error;
    if (!outcome->page)
        return ocrError(OCRError::unknown);
    const std::optional<QByteArray> json = outcome->page->toData(false);
    if (!json)
        return ocrBridgeError(OCRBridgeError::encodingFailed);
    return *json;
}

} // namespace

Error ocrBridgeError(OCRBridgeError code)
{
    switch (code) {
    case OCRBridgeError::invalidImage:
        return Error::make(QStringLiteral("OCRBridgeError"), code, QStringLiteral("The data is not an image"));
    case OCRBridgeError::encodingFailed:
        return Error::make(QStringLiteral("OCRBridgeError"), code,
                           QStringLiteral("The recognised text could not be encoded"));
    case OCRBridgeError::timedOut:
        return Error::make(QStringLiteral("OCRBridgeError"), code, QStringLiteral("Text recognition took too long"));
    }
    // Reached only by a value outside the enumerators.
    return Error::make(QStringLiteral("OCRBridgeError"), code, QString());
}

QFuture<Result<QByteArray>> OCRBridge::recognize(const QByteArray &imageData, std::function<qint64()> clock)
{
    // QPromise can only be moved; sharing it keeps the task copyable and the promise alive until
    // the task has run.
    const auto promise = std::make_shared<QPromise<Result<QByteArray>>>();
    QFuture<Result<QByteArray>> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, imageData, clock = std::move(clock)] {
        // The result goes in before finish(), as a finished promise takes no more.
        promise->addResult(recognizeImageData(imageData, clock));
        promise->finish();
    });
    return future;
}

} // namespace kelvara
