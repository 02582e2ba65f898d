#include "core/analysis/mxVisionOCR.h"

#include "core/analysis/OCRLanguages.h"
#include "core/analysis/PageReadings.h"
#include "core/analysis/TesseractEnginePool.h"
#include "core/analysis/TesseractLibrary.h"
#include "core/analysis/OCRWarmup.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/MVRegex.h"
#include "core/image/ImageHelpers.h"
#include "core/pdf/DrawInvisibleText.h"

#include <QPainter>
#include <QPromise>

#include <chrono>
#include <cmath>

namespace kelvara {

namespace {

const QString kDefaultRecognitionLanguage = QStringLiteral("en-US");

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The installed languages that automatic detection adds, read once.
const QStringList &languagesForDetection()
{
    static const QStringList languages = TesseractLibrary::shared().installedLanguages();
    return languages;
}

// The image as the automatic layout reads it, as the `tesseract` command
// does: a grey image as 8-bit grey, any other as 8-bit RGB, transparent
// parts on white. Tesseract finds the ink of a colour image channel by
// channel: faded purple print on pink thermal paper keeps more contrast so
// than in grey.
QImage imageForRecognition(const QImage &image)
{
    switch (image.format()) {
    case QImage::Format_Grayscale8:
        return image;
    case QImage::Format_Grayscale16:
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        return image.convertToFormat(QImage::Format_Grayscale8);
    case QImage::Format_Indexed8:
        if (image.allGray())
            return image.convertToFormat(QImage::Format_Grayscale8);
        break;
    default:
        break;
    }
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB888);
    QImage flat(image.size(), QImage::Format_RGB888);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat;
}

// The image as the block of lines reads it: 8-bit grey. A receipt lying on
// a coloured ground (a scanner's bed, a table) splits the channels at the
// ground's edge instead of at the ink, and the page reads as nothing; in
// grey the ground is only a little darker than the paper.
QImage grayForRecognition(const QImage &image)
{
    return image.format() == QImage::Format_Grayscale8 ? image : image.convertToFormat(QImage::Format_Grayscale8);
}

// Whether the image's resolution is its own: Qt gives an image whose file
// states none (a JPEG with only an aspect ratio, a PNG without one) the
// screen's. Tesseract is told none for such an image and estimates it from
// the size of the text, as the `tesseract` command does: told the screen's
// 96 dpi for a receipt scanned at 300, its layout analysis takes the gaps
// between words for gutters between columns and drops whole lines.
bool statesResolution(const QImage &image)
{
    static const QImage unstated(1, 1, QImage::Format_Mono);
    return image.dotsPerMeterX() != unstated.dotsPerMeterX() || image.dotsPerMeterY() != unstated.dotsPerMeterY();
}

// The word items of Tesseract's lines, in points of `size` (the image's
// nominal size). Each line's text is its words joined by single blanks, so
// every word's range in it is known.
QList<SmartFoundItem> itemsFromLines(const QList<TesseractEngine::Line> &lines, QSize pixels, QSizeF size)
{
    const double scaleX = size.width() / pixels.width();
    const double scaleY = size.height() / pixels.height();
    QList<SmartFoundItem> items;
    for (const TesseractEngine::Line &line : lines) {
        QString text;
        QList<std::pair<qsizetype, qsizetype>> spans; // [start, end) of each word
        for (const TesseractEngine::Word &word : line.words) {
            if (!text.isEmpty())
                text += u' ';
            spans.append({text.size(), text.size() + word.text.size()});
            text += word.text;
        }
        const auto rectForRange = [&](qsizetype start, qsizetype length) -> std::optional<QRectF> {
            QRect box;
            for (qsizetype i = 0; i < spans.size(); ++i) {
                if (spans[i].first < start + length && start < spans[i].second)
                    box |= line.words[i].box;
            }
            if (box.isEmpty())
                return std::nullopt;
            QRectF rect(box.x() * scaleX, (pixels.height() - box.y() - box.height()) * scaleY, box.width() * scaleX,
                        box.height() * scaleY);
            // Tesseract's boxes are tight, and items() narrows every word but
            // a line's last by half a character: widen by as much first.
            if (start + length < text.size())
                rect.setWidth(rect.width() / (1.0 - 0.5 / double(length)));
            return rect;
        };
        items += mxVisionOCR::items(text, line.confidence / 100.0f, size, rectForRange);
    }
    return items;
}

// The outcome as the asynchronous form reports it.
Result<SmartFoundPage> asyncResultOf(const OCROutcome &outcome)
{
    if (outcome.error)
        return *outcome.error;
    if (outcome.page)
        return *outcome.page;
    return ocrError(OCRError::unknown);
}

} // namespace

Error ocrError(OCRError code)
{
    QString description;
    switch (code) {
    case OCRError::invalidImage:
        description = QStringLiteral("Invalid image");
        break;
    case OCRError::invalidImageDimensions:
        description = QStringLiteral("Invalid image dimensions");
        break;
    case OCRError::cancelled:
        description = QStringLiteral("Cancelled");
        break;
    case OCRError::unknown:
        description = QStringLiteral("Unknown error");
        break;
    case OCRError::failedToStart:
        description = QStringLiteral("Failed to start OCR");
        break;
    }
    return Error::make(QStringLiteral("mxVisionOCR"), code, description);
}

// What a recognition reads of its recogniser, taken when it starts.
struct mxVisionOCR::Settings
{
    QString language;
    bool automaticallyDetectsLanguage = false;
    RecognitionLevel recognitionLevel = RecognitionLevel::accurate;
    bool usesLanguageCorrection = false;
    std::weak_ptr<VisionOCRDelegate> delegate;

    // "Tesseract OCR config: langs=["en-US"], level=accurate, correction=false"
    QString logLine() const
    {
        return QStringLiteral("Tesseract OCR config: langs=[\"%1\"], level=%2, correction=%3")
            .arg(language, recognitionLevel == RecognitionLevel::accurate ? QStringLiteral("accurate")
                                                                          : QStringLiteral("fast"),
                 boolText(usesLanguageCorrection));
    }

    // The engine of the block reading: the language, and with automatic
    // detection every installed one beside it.
    Result<TesseractEngine::Setup> engineSetup() const
    {
        const std::optional<QString> primary = tesseractLanguageForIdentifier(language);
        if (!primary) {
            return tesseractError(TesseractError::languageNotLoaded,
                                  QStringLiteral("No recognition data for the language \"%1\"").arg(language));
        }
        QStringList languages{*primary};
        if (automaticallyDetectsLanguage) {
            for (const QString &installed : languagesForDetection()) {
                if (!languages.contains(installed))
                    languages.append(installed);
            }
        }
        return TesseractEngine::Setup{languages.join(u'+'), usesLanguageCorrection};
    }

    // The engine of the automatic layout's reading: the language alone, as
    // the `tesseract` command reads it. More languages at once misread text
    // of the first (German beside English cost 3 of 26 receipts' dates);
    // the block reading brings them in.
    TesseractEngine::Setup automaticLayoutSetup(const TesseractEngine::Setup &blockSetup) const
    {
        return TesseractEngine::Setup{blockSetup.languages.section(u'+', 0, 0), blockSetup.wordLists};
    }
};

namespace {

// One reading's part of a recognition's progress: the block the first half,
// the automatic layout the second, a reading with the orientation found
// none (it comes only now and then).
class ReadingMonitor final : public TesseractEngine::Monitor
{
public:
    ReadingMonitor(TesseractEngine::Monitor &whole, double start, double share)
        : m_whole(whole), m_start(start), m_share(share)
    {
    }

    bool shouldStop() override { return m_whole.shouldStop(); }
    void progressed(double fraction) override { m_whole.progressed(m_start + fraction * m_share); }

private:
    TesseractEngine::Monitor &m_whole;
    double m_start;
    double m_share;
};

// The lines of a page (`image` as imageForRecognition() makes it, `ppi` 0
// for a resolution Tesseract estimates): read in grey as one block of lines
// with `blockSetup` and as it is with the automatic layout with
// `automaticSetup`, the two readings made one (PageReadings). With `options.detectOrientation`, a page that still reads
// with little confidence is read once more with its orientation detected,
// and is that reading when it was found turned and reads better: a sideways
// page reads as garbage upright. Errors of the block reading, or a stop.
Result<QList<TesseractEngine::Line>> readPage(const QImage &image, int ppi, const TesseractEngine::Setup &blockSetup,
                                              const TesseractEngine::Setup &automaticSetup,
                                              const TesseractEngine::Options &options, TesseractEngine::Monitor &monitor)
{
    using Lines = QList<TesseractEngine::Line>;
    const auto read = [&](const QImage &page, const TesseractEngine::Setup &setup, TesseractEngine::Layout layout,
                          double start, double share) -> Result<Lines> {
        Result<TesseractEnginePool::Lease> lease = TesseractEnginePool::shared().acquire(setup);
        if (!lease)
            return lease.error();
        ReadingMonitor part(monitor, start, share);
        return lease.value().engine().read(page, ppi, layout, options, part);
    };
    const auto stopped = [](const Result<Lines> &reading) {
        return !reading && reading.error().code == int(TesseractError::stopped);
    };
    Result<Lines> block = read(grayForRecognition(image), blockSetup, TesseractEngine::Layout::blockOfLines, 0, 0.5);
    if (!block)
        return block;
    const Result<Lines> automatic = read(image, automaticSetup, TesseractEngine::Layout::automatic, 0.5, 0.5);
    if (stopped(automatic))
        return automatic;
    Lines lines = automatic ? PageReadings::combined(block.value(), automatic.value()) : block.value();
    const double confidence = PageReadings::confidence(lines);
    if (!options.detectOrientation || confidence >= TesseractEngine::kConfidentReading)
        return lines;
    Result<Lines> turned = read(image, automaticSetup, TesseractEngine::Layout::automaticWithOrientation, 1, 0);
    if (stopped(turned))
        return turned;
    if (turned && PageReadings::readsTurned(turned.value()) && PageReadings::confidence(turned.value()) > confidence)
        return turned;
    return lines;
}

} // namespace

// Connects one recognition's progress and stop questions to the recogniser
// and its delegate.
class mxVisionOCR::RecognitionMonitor final : public TesseractEngine::Monitor
{
public:
    RecognitionMonitor(std::weak_ptr<mxVisionOCR> ocr, std::weak_ptr<VisionOCRDelegate> delegate, StopFlag stop)
        : m_ocr(std::move(ocr)), m_delegate(std::move(delegate)), m_stop(std::move(stop))
    {
    }

    bool shouldStop() override
    {
        if (m_stop->load() || TesseractEnginePool::stopsAtExit())
            return true;
        const std::shared_ptr<mxVisionOCR> ocr = m_ocr.lock();
        if (!ocr)
            return false;
        if (ocr->isCancelled())
            return true;
        const std::shared_ptr<VisionOCRDelegate> delegate = m_delegate.lock();
        if (delegate && delegate->visionOCRShouldCancel(*ocr))
            ocr->cancel(); // reported as a cancellation, which is not retried
        return ocr->isCancelled();
    }

    void progressed(double fraction) override
    {
        const std::shared_ptr<mxVisionOCR> ocr = m_ocr.lock();
        const std::shared_ptr<VisionOCRDelegate> delegate = m_delegate.lock();
        if (ocr && delegate)
            delegate->visionOCR(*ocr, fraction);
    }

private:
    std::weak_ptr<mxVisionOCR> m_ocr;
    std::weak_ptr<VisionOCRDelegate> m_delegate;
    StopFlag m_stop;
};

qint64 mxVisionOCR::steadyClock()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::shared_ptr<mxVisionOCR> mxVisionOCR::create()
{
    return std::shared_ptr<mxVisionOCR>(new mxVisionOCR());
}

std::shared_ptr<mxVisionOCR> mxVisionOCR::create(std::weak_ptr<VisionOCRDelegate> delegate,
                                                 std::optional<QString> language, bool automaticallyDetectsLanguage,
                                                 RecognitionLevel recognitionLevel, bool usesLanguageCorrection)
{
    std::shared_ptr<mxVisionOCR> ocr = create();
    ocr->m_delegate = std::move(delegate);
    ocr->m_language = std::move(language);
    ocr->m_automaticallyDetectsLanguage = automaticallyDetectsLanguage;
    ocr->m_recognitionLevel = recognitionLevel;
    ocr->m_usesLanguageCorrection = usesLanguageCorrection;
    return ocr;
}

mxVisionOCR::Settings mxVisionOCR::settings() const
{
    return Settings{m_language.value_or(kDefaultRecognitionLanguage), m_automaticallyDetectsLanguage,
                    m_recognitionLevel, m_usesLanguageCorrection, m_delegate};
}

std::optional<SmartFoundPage> mxVisionOCR::perform(const QImage &image)
{
    const std::optional<OCROutcome> outcome = performWaiting(image);
    return outcome ? outcome->page : std::nullopt;
}

std::optional<OCROutcome> mxVisionOCR::performWaiting(const QImage &image)
{
    const Clock clock = m_clock ? m_clock : Clock(&steadyClock);
    const qint64 deadline = clock() + qint64(m_timeout * 1000);
    const auto result = std::make_shared<VisionOCRResult>();
    const auto stop = std::make_shared<std::atomic_bool>(false);
    const bool started = startRecognition(
        image, 1, [result](std::optional<SmartFoundPage> page, std::optional<Error> error) {
            result->set({std::move(page), std::move(error)});
        },
        stop);
    if (!started)
        result->set({std::nullopt, ocrError(OCRError::failedToStart)});
    if (result->waitUntil(deadline, clock))
        return result->value();
    log.warning(QStringLiteral("Tesseract OCR: no answer within %1s, giving up on this page").arg(qint64(m_timeout)));
    stop->store(true);
    return std::nullopt;
}

bool mxVisionOCR::perform(const QImage &image, Completion completion)
{
    return perform(image, 1, std::move(completion));
}

bool mxVisionOCR::perform(const QImage &image, int retriesLeft, Completion completion)
{
    return startRecognition(image, retriesLeft, std::move(completion), std::make_shared<std::atomic_bool>(false));
}

QFuture<Result<SmartFoundPage>> mxVisionOCR::performAsync(const QImage &image)
{
    const auto promise = std::make_shared<QPromise<Result<SmartFoundPage>>>();
    const auto settled = std::make_shared<std::atomic_bool>(false);
    const auto settle = [promise, settled](const Result<SmartFoundPage> &result) {
        if (settled->exchange(true))
            return;
        promise->addResult(result);
        promise->finish();
    };
    QFuture<Result<SmartFoundPage>> future = promise->future();
    promise->start();
    const bool started = perform(image, 1, [settle](std::optional<SmartFoundPage> page, std::optional<Error> error) {
        settle(asyncResultOf({std::move(page), std::move(error)}));
    });
    if (!started)
        settle(ocrError(OCRError::failedToStart));
    return future;
}

bool mxVisionOCR::startRecognition(const QImage &image, int retriesLeft, Completion completion, StopFlag stop)
{
    m_isCancelled.store(false);
    log.info(QStringLiteral("Tesseract OCR: start"));
    Completion wrapper = retrying(image, retriesLeft, completion, stop);
    if (image.isNull()) {
        log.warning(QStringLiteral("Tesseract OCR: Failed to get the bitmap of the image"));
        completion(std::nullopt, ocrError(OCRError::invalidImage));
        return false;
    }
    const QSizeF size = imageSize(image);
    if (!(size.width() > 0) || !(size.height() > 0)) {
        log.warning(QStringLiteral("Tesseract OCR: Invalid image dimensions"));
        completion(std::nullopt, ocrError(OCRError::invalidImageDimensions));
        return false;
    }
    const Settings current = settings();
    log.info(current.logLine());
    TesseractEnginePool::shared().start([weakSelf = weak_from_this(), current, image, size, stop, wrapper] {
        recognizeOnPool(weakSelf, current, image, size, stop, wrapper);
    });
    return true;
}

mxVisionOCR::Completion mxVisionOCR::retrying(const QImage &image, int retriesLeft, Completion completion, StopFlag stop)
{
    return [weakSelf = weak_from_this(), image, retriesLeft, completion, stop](std::optional<SmartFoundPage> page,
                                                                               std::optional<Error> error) {
        const std::shared_ptr<mxVisionOCR> self = weakSelf.lock();
        if (error && retriesLeft > 0 && self && !self->isCancelled() && !stop->load()) {
            log.info(QStringLiteral("Tesseract OCR: failed with ") + error->message
                     + QStringLiteral(", trying once more"));
            if (!self->startRecognition(image, retriesLeft - 1, completion, stop))
                completion(std::move(page), std::move(error));
            return;
        }
        completion(std::move(page), std::move(error));
    };
}

void mxVisionOCR::recognizeOnPool(const std::weak_ptr<mxVisionOCR> &weakSelf, const Settings &settings,
                                  const QImage &image, QSizeF imageSize, const StopFlag &stop,
                                  const Completion &completion)
{
    const auto fail = [&completion](const Error &error) {
        log.warning(QStringLiteral("Tesseract OCR: error=") + error.message);
        completion(std::nullopt, error);
    };
    const Result<TesseractEngine::Setup> setup = settings.engineSetup();
    if (!setup)
        return fail(setup.error());
    Result<QList<TesseractEngine::Line>> lines = [&]() -> Result<QList<TesseractEngine::Line>> {
        RecognitionMonitor monitor(weakSelf, settings.delegate, stop);
        const int pixelsPerInch = statesResolution(image) ? int(std::lround(image.width() * 72.0 / imageSize.width())) : 0;
        const TesseractEngine::Options options{settings.automaticallyDetectsLanguage,
                                               settings.recognitionLevel == RecognitionLevel::accurate};
        return readPage(imageForRecognition(image), pixelsPerInch, setup.value(),
                        settings.automaticLayoutSetup(setup.value()), options, monitor);
    }(); // the engines are back in the pool before the completion runs (which may retry)

    const std::shared_ptr<mxVisionOCR> self = weakSelf.lock();
    if (stop->load())
        return completion(std::nullopt, ocrError(OCRError::cancelled)); // given up on: dropped
    if (self && self->isCancelled()) {
        log.info(QStringLiteral("Tesseract OCR: cancelled by user"));
        return completion(std::nullopt, ocrError(OCRError::cancelled));
    }
    if (!lines)
        return fail(lines.error());
    SmartFoundPage page = foundPage(foundSize(imageSize.width(), imageSize.height()));
    page.items = itemsFromLines(lines.value(), image.size(), imageSize);
    log.info(QStringLiteral("Tesseract OCR: found items.length = %1").arg(page.items->size()));
    completion(std::move(page), std::nullopt);
}

QList<SmartFoundItem> mxVisionOCR::items(const QString &line, float confidence, QSizeF imageSize,
                                         const RectForRange &rectForRange)
{
    if (line.isEmpty())
        return {};
    static const std::shared_ptr<const MVRegex> wordPattern = [] {
        auto pattern = std::make_shared<const MVRegex>(QStringLiteral("\\S+"), 0);
        if (!pattern->isValid())
            log.warning(QStringLiteral("Tesseract OCR: Failed to compile regex: \\S+"));
        return pattern;
    }();
    if (!wordPattern->isValid()) {
        log.warning(QStringLiteral("Tesseract OCR: Regex not available"));
        return {};
    }
    QList<SmartFoundItem> items;
    for (const MVRegexMatch &match : wordPattern->allRegexMatchesInString(line)) {
        const MVRegexMatch::Range range = match.range();
        if (range.location < 0 || range.length <= 0 || range.location + range.length > line.size())
            continue;
        const std::optional<QRectF> rect = rectForRange(range.location, range.length);
        if (!rect)
            continue;
        double width = rect->width();
        if (range.location + range.length < line.size() && width > 0)
            width -= width / double(range.length) * 0.5;
        SmartFoundItem &item = items.emplaceBack(
            line.mid(range.location, range.length),
            foundBox(QRectF(rect->x(), rect->y(), width, rect->height()), imageSize.height(), true));
        item.cf = double(confidence);
    }
    return items;
}

QStringList mxVisionOCR::availableLanguages()
{
    QString error;
    const QStringList installed = TesseractLibrary::shared().installedLanguages(error);
    if (installed.isEmpty()) {
        log.warning(QStringLiteral("Tesseract OCR. Error supported languages: ") + error);
        return {};
    }
    QStringList identifiers;
    for (const QString &language : installed)
        identifiers.append(identifierForTesseractLanguage(language));
    return identifiers;
}

QFuture<void> mxVisionOCR::warmup(bool usesLanguageCorrection, bool automaticallyDetectsLanguage)
{
    return OCRWarmup(OCRWarmup::standardEnvironment()).start(usesLanguageCorrection,
                                                                         automaticallyDetectsLanguage);
}

std::optional<SmartFoundPage> mxVisionOCR::recognize(const QImage &image)
{
    return create()->perform(image);
}

bool mxVisionOCR::recognize(const QImage &image, Completion completion)
{
    return create()->perform(image, 1, std::move(completion));
}

} // namespace kelvara
