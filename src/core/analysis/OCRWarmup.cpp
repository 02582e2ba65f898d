/*
 * Recognises one small drawn page ahead of the real ones and remembers success in the user
 * defaults. start() builds the marker for the present path and settings and stops there if it is
 * already stored; otherwise a pool thread reads the probe and stores that same marker once it
 * found words. The defaults, clock and drawing come from the environment, so a caller can supply
 * others.
 */
#include "core/analysis/OCRWarmup.h"

#include "core/analysis/mxVisionOCR.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/MxLogger.h"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPromise>
#include <QThreadPool>

namespace kelvara {

namespace {

constexpr int kProbeWidth = 480;
constexpr int kProbeHeight = 160;

QString warmupBoolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// The environment only points at the defaults, so they must outlive the warm-up and its queued
// task.
OCRWarmup::Environment OCRWarmup::standardEnvironment()
{
    return Environment{&UserDefaults::standard(), QCoreApplication::applicationFilePath(), &mxVisionOCR::steadyClock,
                       &drawProbePage};
}

QImage OCRWarmup::drawProbePage()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return {};
    QImage probe(kProbeWidth, kProbeHeight, QImage::Format_RGB32);
    probe.fill(Qt::white);
    // One pixel a point: 72 dots per inch.
    probe.setDotsPerMeterX(2835);
    probe.setDotsPerMeterY(2835);
    QPainter painter(&probe);
    // Painting cannot begin on an image whose memory could not be allocated; the null image then
    // makes run() give up without a marker.
    if (!painter.isActive())
        return {};
    QFont font(QStringLiteral("Helvetica"));
    // A pixel size keeps the letters at 34 pixels whatever resolution the image states.
    font.setPixelSize(34);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // The text origins sit 100 and 45 points above the bottom edge.
    painter.drawText(QPointF(24, kProbeHeight - 100), QStringLiteral("Warming up the text"));
    // drawText() takes the baseline measured from the top: 160 - 100 = 60 for the first line and
    // 160 - 45 = 115 here, 55 pixels apart for letters of 34.
    painter.drawText(QPointF(24, kProbeHeight - 45), QStringLiteral("recognizer 12345"));
    return probe;
}

// "/opt/app" with correction alone gives "/opt/app|correction=true|detect=false". The key holds a
// single marker, so a moved program or a changed setting no longer matches and warms up again.
QString OCRWarmup::marker(const QString &applicationPath, bool usesLanguageCorrection,
                                bool automaticallyDetectsLanguage)
{
    return applicationPath + QStringLiteral("|correction=") + warmupBoolText(usesLanguageCorrection)
        + QStringLiteral("|detect=") + warmupBoolText(automaticallyDetectsLanguage);
}

QFuture<void> OCRWarmup::start(bool usesLanguageCorrection, bool automaticallyDetectsLanguage) const
{
    const QString expected = marker(m_environment.applicationPath, usesLanguageCorrection, automaticallyDetectsLanguage);
    const QVariant stored = m_environment.defaults->value(QLatin1String(kMarkerKey));
    if (stored.typeId() == QMetaType::QString && stored.toString() == expected) {
        log.info(QStringLiteral("Tesseract OCR: already warmed up for this app and settings"));
        QPromise<void> done;
        done.start();
        done.finish();
        return done.future();
    }
    const auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    // The task works on a copy of this object, so the caller's may be gone before it runs.
    QThreadPool::globalInstance()->start(
        [warmup = *this, promise, expected, usesLanguageCorrection, automaticallyDetectsLanguage] {
            warmup.run(expected, usesLanguageCorrection, automaticallyDetectsLanguage);
            // Reached after a failed warm-up too: the future tells that the work is over, not that
            // it succeeded.
            promise->finish();
        });
    return future;
}

void OCRWarmup::run(const QString &expected, bool usesLanguageCorrection, bool automaticallyDetectsLanguage) const
{
    const QImage probe = m_environment.probe();
    if (probe.isNull()) {
        log.warning(QStringLiteral("Tesseract OCR: could not draw the warmup page"));
        return;
    }
    log.info(QStringLiteral("Tesseract OCR: warming up model"));
    const qint64 started = m_environment.clock();
    const std::shared_ptr<mxVisionOCR> ocr = mxVisionOCR::create({}, std::nullopt, automaticallyDetectsLanguage,
                                                                 mxVisionOCR::RecognitionLevel::accurate,
                                                                 usesLanguageCorrection);
    const std::optional<SmartFoundPage> page = ocr->perform(probe);
    const qint64 seconds = (m_environment.clock() - started) / 1000;
    // A missing page or one without items counts as no words, which leaves the marker unwritten.
    const qsizetype words = page && page->items ? page->items->size() : 0;
    if (words > 0) {
        m_environment.defaults->setValue(QLatin1String(kMarkerKey), expected);
        log.info(QStringLiteral("Tesseract OCR: model ready after %1s, read %2 words").arg(seconds).arg(words));
        return;
    }
    log.warning(QStringLiteral("Tesseract OCR: warmup read no words after %1s").arg(seconds));
}

} // namespace kelvara
