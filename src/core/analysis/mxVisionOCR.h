#pragma once

#include "core/analysis/VisionOCRResult.h"
#include "core/foundation/types/Result.h"
#include "core/pdf/FoundContent.h"

#include <QFuture>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace kelvara {

class mxVisionOCR;

// The errors the recogniser reports itself, domain "mxVisionOCR", with
// their descriptions ("Invalid image", ...). Errors of Tesseract (domain
// "tesseract") are passed on as they come.
enum class OCRError {
    invalidImage = -1,           // "Invalid image": a null image
    invalidImageDimensions = -2, // "Invalid image dimensions"
    cancelled = -3,              // "Cancelled"
    unknown = -4,                // "Unknown error": neither a page nor an error
    failedToStart = -5,          // "Failed to start OCR"
};
Error ocrError(OCRError code);

// Told about a running recognition, and asked whether to stop it. Held
// weakly; called on the recognising thread.
class VisionOCRDelegate
{
public:
    virtual ~VisionOCRDelegate() = default;
    // The part of the words recognised so far, 0 ... 1.
    virtual void visionOCR(mxVisionOCR &ocr, double didProgress) = 0;
    virtual bool visionOCRShouldCancel(mxVisionOCR &ocr) = 0;
};

// Text recognition of one page image with Tesseract: a SmartFoundPage whose
// items are single words, each with its box in the image's nominal size in
// points (top-left origin) and the confidence of its line (0 ... 1). The
// page's size is the image's nominal size (ImageHelpers' imageSize(): pixels
// at the image's resolution); fonts and dpi stay absent.
//
// Recognitions run on TesseractEnginePool's threads, one page per core. A
// failed recognition is tried once more unless cancelled. The blocking
// perform() gives up after `timeout` seconds (the recognition is then
// stopped and its late outcome dropped). Every start clears isCancelled;
// cancel() stops the recognition running at the time, at its next word.
//
// The settings map onto Tesseract as follows:
//  - language: an identifier ("en-US", "de-DE"; none means "en-US"), read
//    through the tables of OCRLanguages.h into Tesseract's data name;
//  - automaticallyDetectsLanguage: every installed language besides the
//    chosen one, and the page's orientation found first;
//  - usesLanguageCorrection: the languages' word lists steer recognition;
//  - recognitionLevel fast: no second reading of doubtful lines as light
//    text on dark ground.
// Progress and cancellation are asked while words are recognised, at every
// level.
//
// Logs with the prefix "Tesseract OCR", the texts other tools of the
// application look for.
//
// Made with create() and always owned by a shared_ptr: a recognition holds
// it weakly. Configure it before starting; cancel() and isCancelled() may be
// called from any thread. Completions run on the recognising thread.
class mxVisionOCR : public std::enable_shared_from_this<mxVisionOCR>
{
public:
    enum class RecognitionLevel { accurate = 0, fast = 1 };

    using Completion = std::function<void(std::optional<SmartFoundPage> page, std::optional<Error> error)>;
    // A rectangle for a range (start, length) of a line, in image coordinates
    // with the origin at the lower left; nothing when there is none.
    using RectForRange = std::function<std::optional<QRectF>(qsizetype start, qsizetype length)>;
    using Clock = std::function<qint64()>; // milliseconds

    static constexpr double kDefaultTimeout = 240.0;

    static std::shared_ptr<mxVisionOCR> create();
    static std::shared_ptr<mxVisionOCR> create(std::weak_ptr<VisionOCRDelegate> delegate,
                                               std::optional<QString> language, bool automaticallyDetectsLanguage,
                                               RecognitionLevel recognitionLevel, bool usesLanguageCorrection);
    Q_DISABLE_COPY_MOVE(mxVisionOCR)

    std::weak_ptr<VisionOCRDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::weak_ptr<VisionOCRDelegate> delegate) { m_delegate = std::move(delegate); }
    const std::optional<QString> &language() const { return m_language; }
    void setLanguage(std::optional<QString> language) { m_language = std::move(language); }
    bool automaticallyDetectsLanguage() const { return m_automaticallyDetectsLanguage; }
    void setAutomaticallyDetectsLanguage(bool detects) { m_automaticallyDetectsLanguage = detects; }
    RecognitionLevel recognitionLevel() const { return m_recognitionLevel; }
    void setRecognitionLevel(RecognitionLevel level) { m_recognitionLevel = level; }
    bool usesLanguageCorrection() const { return m_usesLanguageCorrection; }
    void setUsesLanguageCorrection(bool uses) { m_usesLanguageCorrection = uses; }
    double timeout() const { return m_timeout; }
    void setTimeout(double seconds) { m_timeout = seconds; }
    bool isCancelled() const { return m_isCancelled.load(); }
    // The clock of the blocking form's deadline (steadyClock() unless set).
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // Milliseconds of the system's monotonic clock.
    static qint64 steadyClock();

    void cancel() { m_isCancelled.store(true); }

    // Blocking: the page, or nothing on failure, cancellation or after
    // `timeout` seconds. Never on the main thread.
    std::optional<SmartFoundPage> perform(const QImage &image);

    // Starts a recognition; the completion receives its outcome. Whether it
    // was started: an image that cannot be recognised completes at once and
    // gives false. The first form allows one retry.
    bool perform(const QImage &image, Completion completion);
    bool perform(const QImage &image, int retriesLeft, Completion completion);

    // The page, or the error of the first outcome (-4 when it holds
    // neither, -5 when nothing started and nothing came); no time-out.
    QFuture<Result<SmartFoundPage>> performAsync(const QImage &image);

    // Starts a recognition (one retry) and waits for its first outcome until
    // `timeout` seconds pass; nothing then (logged, and the recognition is
    // stopped). -5 when nothing started and nothing came. For callers that
    // need the error as well as the deadline.
    std::optional<OCROutcome> performWaiting(const QImage &image);

    // The word items of one recognised line: every run of non-white-space
    // characters for which `rectForRange` gives a rectangle, in order, with
    // the line's confidence. Every word but the last of the line is narrowed
    // by half its average character width; the rectangle's lower-left
    // origin becomes the item box's top-left one through `imageSize`'s
    // height.
    static QList<SmartFoundItem> items(const QString &line, float confidence, QSizeF imageSize,
                                       const RectForRange &rectForRange);

    // The recognition languages installed, as identifiers ("de-DE",
    // "en-US"); empty (and a warning) when none can be found.
    static QStringList availableLanguages();

    // Loads the recognition model once per application location and
    // settings (see OCRWarmup); returns at once.
    static QFuture<void> warmup(bool usesLanguageCorrection, bool automaticallyDetectsLanguage);

    // A recogniser with initial values for one image: blocking, and started
    // with one retry.
    static std::optional<SmartFoundPage> recognize(const QImage &image);
    static bool recognize(const QImage &image, Completion completion);

private:
    mxVisionOCR() = default;

    struct Settings;
    class RecognitionMonitor;
    using StopFlag = std::shared_ptr<std::atomic_bool>;

    bool startRecognition(const QImage &image, int retriesLeft, Completion completion, StopFlag stop);
    Completion retrying(const QImage &image, int retriesLeft, Completion completion, StopFlag stop);
    Settings settings() const;
    static void recognizeOnPool(const std::weak_ptr<mxVisionOCR> &weakSelf, const Settings &settings,
                                const QImage &image, QSizeF imageSize, const StopFlag &stop,
                                const Completion &completion);

    std::weak_ptr<VisionOCRDelegate> m_delegate;
    std::optional<QString> m_language;
    bool m_automaticallyDetectsLanguage = false;
    RecognitionLevel m_recognitionLevel = RecognitionLevel::accurate;
    bool m_usesLanguageCorrection = false;
    double m_timeout = kDefaultTimeout;
    std::atomic_bool m_isCancelled = false;
    Clock m_clock;
};

} // namespace kelvara
