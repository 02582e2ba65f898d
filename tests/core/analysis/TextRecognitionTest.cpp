/*
 * Runs real Tesseract recognition on small pages drawn by the fixtures and checks the words,
 * boxes, errors, log lines and progress that come back. Most tests go through mxVisionOCR, either
 * blocking, with a completion or with a future; others use the language mapping, the engine or the
 * warmup directly. A recognition calls its delegate from another thread than the blocked caller,
 * so the helpers that collect progress and outcomes lock their lists. The engine pool is shared by
 * the whole process, so tests that look at it compare against a count taken beforehand. Installed
 * English and German recognition data are needed.
 */
#include "core/analysis/mxVisionOCR.h"

#include "AnalysisFixtures.h"
#include "core/analysis/OCRLanguages.h"
#include "core/analysis/TesseractEnginePool.h"
#include "core/analysis/TesseractLibrary.h"
#include "core/analysis/OCRWarmup.h"
#include "core/analysis/VisionOCRDefaultsDelegate.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/pdf/DrawInvisibleText.h"
#include "support/LogRecorder.h"
#include "support/ManualClock.h"
#include "support/Printers.h"
#include "support/Waiting.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace kelvara {
namespace {

using test::LogRecorder;

// What mxVisionOCR::create() without arguments must log, so this line pins the default language,
// level and correction.
const QString kConfigLine = QStringLiteral("Tesseract OCR config: langs=[\"en-US\"], level=accurate, correction=false");

// A small rendered invoice line pair, as a scanner would give it.
const test::TextPage &invoicePage()
{
    // Built once on first use and shared, so the image and the expected word boxes come from the
    // same page.
    static const test::TextPage page = test::textPage(
        QSizeF(360, 120), {{QPointF(20, 45), QStringLiteral("Invoice 2024-117")}, {QPointF(20, 90), QStringLiteral("Total 12,50 EUR")}},
        18);
    return page;
}

const QImage &invoiceImage()
{
    // At 300 dpi the 360 × 120 points become 360 / 72 * 300 = 1500 by 500 pixels. Rendering
    // happens once, and the tests must treat the image as read-only.
    static const QImage image = test::rasterisedPage(invoicePage().pdf, 300);
    return image;
}

// A page without items gives an empty list, and an item without text gives an empty string, so the
// positions still match those of the items.
QStringList textsOf(const SmartFoundPage &page)
{
    QStringList texts;
    for (const SmartFoundItem &item : page.items.value_or(QList<SmartFoundItem>()))
        texts.append(item.text.value_or(QString()));
    return texts;
}

// Every drawn word is found once, where it was drawn.
void expectDrawnWords(const SmartFoundPage &page)
{
    // A failed assertion here returns from this helper only; the calling test goes on.
    ASSERT_TRUE(page.items);
    EXPECT_EQ(textsOf(page), QStringList({QStringLiteral("Invoice"), QStringLiteral("2024-117"), QStringLiteral("Total"),
                                          QStringLiteral("12,50"), QStringLiteral("EUR")}));
    for (const test::DrawnWord &word : invoicePage().words) {
        SCOPED_TRACE(word.text.toStdString());
        // Looking items up by text works because the five drawn words all differ.
        const auto item = std::find_if(page.items->cbegin(), page.items->cend(),
                                       [&](const SmartFoundItem &found) { return found.text == word.text; });
        ASSERT_NE(item, page.items->cend());
        // The two boxes must share more than half of their combined area, which leaves room for a
        // recognised box that hugs the letters more tightly than the drawn one.
        EXPECT_GT(test::intersectionOverUnion(item->box->rect().value(), word.box), 0.5);
        EXPECT_GT(item->cf.value(), 0.5);
        EXPECT_LE(item->cf.value(), 1.0);
        EXPECT_FALSE(item->font);
        EXPECT_FALSE(item->bl);
    }
}

// A delegate whose answers the test chooses; it notes the progress it is
// told.
class TestDelegate final : public VisionOCRDelegate
{
public:
    // Has no lock of its own, so it must be set before the recognition starts.
    std::function<void(mxVisionOCR &)> onProgress;
    std::atomic_bool cancelAnswer = false;

    // The lock ends before onProgress is called. The callback may block for long, as in the
    // deadline test, or call back into the recognition, and progress() stays usable meanwhile.
    void visionOCR(mxVisionOCR &ocr, double progress) override
    {
        {
            const std::lock_guard locker(m_mutex);
            m_progress.append(progress);
        }
        if (onProgress)
            onProgress(ocr);
    }
    bool visionOCRShouldCancel(mxVisionOCR &) override { return cancelAnswer.load(); }

    QList<double> progress() const
    {
        const std::lock_guard locker(m_mutex);
        return m_progress;
    }

private:
    mutable std::mutex m_mutex;
    QList<double> m_progress;
};

// The outcomes a completion receives, for checking how often it was called.
struct Outcomes
{
    std::mutex mutex;
    QList<OCROutcome> received;

    // The returned function keeps a pointer to this object, so the Outcomes must outlive every
    // recognition it was handed to. The lock is needed because an outcome may arrive on another
    // thread.
    mxVisionOCR::Completion completion()
    {
        return [this](std::optional<SmartFoundPage> page, std::optional<Error> error) {
            const std::lock_guard locker(mutex);
            received.append({std::move(page), std::move(error)});
        };
    }
    qsizetype count()
    {
        const std::lock_guard locker(mutex);
        return received.size();
    }
};

TEST(TextRecognition, ReadsTheWordsOfARenderedPageAtTheirBoxesInParallel)
{
    LogRecorder log;
    const std::shared_ptr<mxVisionOCR> accurate = mxVisionOCR::create();
    // The arguments after the first are language, automatic detection, level and correction. These
    // differ from the defaults, so the two recognitions running side by side have different
    // configurations.
    const std::shared_ptr<mxVisionOCR> german =
        mxVisionOCR::create({}, QStringLiteral("de-DE"), false, mxVisionOCR::RecognitionLevel::fast, true);
    // Both are started before either result is awaited; asking for the first result earlier would
    // run them one after the other.
    QFuture<Result<SmartFoundPage>> first = accurate->performAsync(invoiceImage());
    QFuture<Result<SmartFoundPage>> second = german->performAsync(invoiceImage());

    for (QFuture<Result<SmartFoundPage>> *future : {&first, &second}) {
        const Result<SmartFoundPage> page = future->result();
        ASSERT_TRUE(page.ok()) << page.error().message.toStdString();
        // The page has the image's size in points: 1500 × 500 pixels at 300 dpi.
        EXPECT_EQ(page.value().size, foundSize(360, 120));
        EXPECT_FALSE(page.value().fonts);
        EXPECT_FALSE(page.value().dpi);
        expectDrawnWords(page.value());
    }
    EXPECT_TRUE(log.messages().contains(kConfigLine));
    EXPECT_TRUE(log.messages().contains(
        QStringLiteral("Tesseract OCR config: langs=[\"de-DE\"], level=fast, correction=true")));
    // Five items are the five words of the two drawn lines.
    EXPECT_TRUE(log.messages().contains(QStringLiteral("Tesseract OCR: found items.length = 5")));
}

// The language chosen in the settings reaches the recognition: German
// letters are read with "de-DE" and missed with "en-US" alone.
TEST(TextRecognition, TheChosenLanguageReadsItsOwnLetters)
{
    const QString line = QStringLiteral("Größe Müller Straße Übergabe");
    const test::TextPage page = test::textPage(QSizeF(420, 60), {{QPointF(20, 40), line}}, 20);
    const QImage image = test::rasterisedPage(page.pdf, 300);
    QTemporaryDir folder;
    // The settings live in a temporary folder, so the test leaves the user's own alone. The
    // delegate keeps a pointer to defaults, which therefore has to be declared before it.
    UserDefaults defaults(folder.filePath(QStringLiteral("kelvara.conf")));
    defaults.setValue(QStringLiteral("VisionGuessLanguage"), false);
    VisionOCRDefaultsDelegate settings(&defaults);
    // Takes the same path as a real setting: the value is written first, then read back through
    // the delegate when the recognition is created. The language has to be stored before
    // settings.language() is asked.
    const auto recognise = [&](const QString &language) {
        defaults.setValue(QStringLiteral("VisionLanguage"), language);
        const std::shared_ptr<mxVisionOCR> ocr = mxVisionOCR::create(
            {}, settings.language(), *settings.shouldAutomaticallyDetectLanguage(),
            *settings.shouldPerformBest() ? mxVisionOCR::RecognitionLevel::accurate : mxVisionOCR::RecognitionLevel::fast,
            *settings.shouldPerformLanguageCorrection());
        const Result<SmartFoundPage> found = ocr->performAsync(image).result();
        EXPECT_TRUE(found.ok());
        // A failed recognition gives an empty string, which would look like missed letters below,
        // but the expectation above has already failed the test by then.
        return found.ok() ? textsOf(found.value()).join(u' ') : QString();
    };
    EXPECT_EQ(recognise(QStringLiteral("de-DE")), line);
    const QString english = recognise(QStringLiteral("en-US"));
    const QString letters = QStringLiteral("öüßÜ");
    // English data may still hit some of the letters by chance. It is enough that at least one of
    // the four is missing.
    EXPECT_FALSE(std::all_of(letters.begin(), letters.end(), [&](QChar c) { return english.contains(c); }))
        << english.toStdString();
}

TEST(TextRecognition, LinesBecomeWordItems)
{
    const QSizeF image(200, 100);
    // Every word 10 points per character, on one baseline 20 points up.
    const auto rectsOfCharacters = [](qsizetype start, qsizetype length) -> std::optional<QRectF> {
        // For "12,50" in "Total 12,50 EUR", start 6 and length 5 give x = 60 and width 50.
        return QRectF(double(start) * 10, 20, double(length) * 10, 8);
    };
    const auto noRects = [](qsizetype, qsizetype) -> std::optional<QRectF> { return std::nullopt; };
    // A word followed by a blank loses half of its average character width: "Total" is 50 wide and
    // gets 50 - 50 / 5 / 2 = 45. "EUR" reaches the end of the line and keeps its 30. In the second
    // case "bc" is the last word too, but blanks follow it, so 20 becomes 15. Blank or empty
    // lines, and words without a rectangle, give no items.
    const struct {
        const char *name;
        QString line;
        mxVisionOCR::RectForRange rects;
        QStringList texts;
        QList<double> widths;
    } cases[] = {
        {"all but the last word narrowed by half a character", QStringLiteral("Total 12,50 EUR"), rectsOfCharacters,
         {QStringLiteral("Total"), QStringLiteral("12,50"), QStringLiteral("EUR")}, {45, 45, 30}},
        {"runs of blanks between words", QStringLiteral("  a \t bc  "), rectsOfCharacters,
         {QStringLiteral("a"), QStringLiteral("bc")}, {5, 15}},
        {"blanks only", QStringLiteral("   "), rectsOfCharacters, {}, {}},
        {"empty", QString(), rectsOfCharacters, {}, {}},
        {"no rectangles", QStringLiteral("Total"), noRects, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<SmartFoundItem> items = mxVisionOCR::items(c.line, 0.75f, image, c.rects);
        QStringList texts;
        QList<double> widths;
        for (const SmartFoundItem &item : items) {
            texts.append(*item.text);
            widths.append(*item.box->w);
            // 0.75 has an exact binary form, so the value passed as float can be compared with the
            // double without a tolerance.
            EXPECT_EQ(item.cf, 0.75);
            EXPECT_EQ(item.box->y, 100.0 - 20 - 8); // the origin moved to the top left
        }
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(widths, c.widths);
    }
    // The last word keeps its rectangle: (10, 20, 30, 8) → (10, 72, 30, 8).
    const QList<SmartFoundItem> single = mxVisionOCR::items(
        QStringLiteral("word"), 1, image, [](qsizetype, qsizetype) { return std::optional<QRectF>(QRectF(10, 20, 30, 8)); });
    ASSERT_EQ(single.size(), 1);
    EXPECT_EQ(single[0].box->rect(), QRectF(10, 72, 30, 8));
}

TEST(TextRecognition, AnImageWithoutBitmapFailsAtOnceWithoutRetry)
{
    LogRecorder log;
    const std::shared_ptr<mxVisionOCR> ocr = mxVisionOCR::create();
    Outcomes outcomes;
    // The completion runs before perform returns, so the count is checked at once without waiting.
    EXPECT_FALSE(ocr->perform(QImage(), outcomes.completion()));
    ASSERT_EQ(outcomes.count(), 1);
    EXPECT_EQ(outcomes.received[0].error, ocrError(OCRError::invalidImage));
    EXPECT_FALSE(outcomes.received[0].page);
    // Has to stay before the two calls below, which use the same invalid image while this recorder
    // is still active.
    EXPECT_EQ(log.messages().count(QStringLiteral("Tesseract OCR: Failed to get the bitmap of the image")), 1);

    EXPECT_FALSE(ocr->perform(QImage()));
    const Result<SmartFoundPage> asynchronous = ocr->performAsync(QImage()).result();
    ASSERT_FALSE(asynchronous.ok());
    EXPECT_EQ(asynchronous.error(), ocrError(OCRError::invalidImage));
}

TEST(TextRecognition, AFailureIsTriedOnceMoreAndTheSecondErrorReachesTheCaller)
{
    LogRecorder log;
    // Written like a data name, but no such data is installed.
    const std::shared_ptr<mxVisionOCR> ocr =
        mxVisionOCR::create({}, QStringLiteral("zzz"), false, mxVisionOCR::RecognitionLevel::accurate, false);
    Outcomes outcomes;
    // True only means that the recognition was started. The failure arrives later through the
    // completion, hence the wait.
    ASSERT_TRUE(ocr->perform(invoiceImage(), outcomes.completion()));
    ASSERT_TRUE(test::waitUntil([&] { return outcomes.count() == 1; }));
    EXPECT_EQ(outcomes.received[0].error->domain, QStringLiteral("tesseract"));
    EXPECT_EQ(outcomes.received[0].error->code, int(TesseractError::languageNotLoaded));
    // Two starts are the first attempt and its one repetition, while the caller still gets a
    // single outcome. The count is taken before the blocking call below starts more attempts.
    EXPECT_EQ(log.messages().count(QStringLiteral("Tesseract OCR: start")), 2);
    EXPECT_TRUE(log.messages().contains(QStringLiteral(
        "Tesseract OCR: failed with Tesseract could not load the recognition data \"zzz\", trying once more")));
    // The blocking form gives no page.
    EXPECT_FALSE(ocr->perform(invoiceImage()));
    // The blocking call has no completion, so the earlier one must not be called a second time.
    EXPECT_EQ(outcomes.count(), 1);
}

TEST(TextRecognition, CancellingStopsTheRecognitionWithoutRetry)
{
    const struct {
        const char *name;
        bool delegateAnswersCancel;
    } cases[] = {{"cancel() while running", false}, {"the delegate asks to cancel", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LogRecorder log;
        const auto delegate = std::make_shared<TestDelegate>();
        delegate->cancelAnswer = c.delegateAnswersCancel;
        // Cancelling from inside the progress callback makes sure that the recognition is already
        // under way, which a call from the test's thread could not guarantee.
        if (!c.delegateAnswersCancel)
            delegate->onProgress = [](mxVisionOCR &ocr) { ocr.cancel(); };
        const std::shared_ptr<mxVisionOCR> ocr = mxVisionOCR::create();
        ocr->setDelegate(delegate);
        const Result<SmartFoundPage> result = ocr->performAsync(invoiceImage()).result();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), ocrError(OCRError::cancelled));
        // Holds in both cases: a delegate's request to cancel marks the object just as cancel()
        // does.
        EXPECT_TRUE(ocr->isCancelled());
        EXPECT_EQ(log.messages().count(QStringLiteral("Tesseract OCR: start")), 1);
        EXPECT_TRUE(log.messages().contains(QStringLiteral("Tesseract OCR: cancelled by user")));
    }
}

TEST(TextRecognition, ReportsProgressWhileReadingWords)
{
    const auto delegate = std::make_shared<TestDelegate>();
    const std::shared_ptr<mxVisionOCR> ocr = mxVisionOCR::create();
    ocr->setDelegate(delegate);
    // The blocking form returns after the recognition has ended, so the list of progress values is
    // complete when it is read.
    ASSERT_TRUE(ocr->perform(invoiceImage()));
    const QList<double> progress = delegate->progress();
    ASSERT_FALSE(progress.isEmpty());
    // Repeated values are allowed, falling ones are not. With the order settled, checking the
    // first and last value bounds all of them.
    EXPECT_TRUE(std::is_sorted(progress.cbegin(), progress.cend()));
    EXPECT_GE(progress.first(), 0.0);
    EXPECT_LE(progress.last(), 1.0);
}

TEST(TextRecognition, TheBlockingFormGivesUpAtTheDeadlineAndTheLateAnswerIsDropped)
{
    TesseractEnginePool &pool = TesseractEnginePool::shared();
    // An idle engine of the setup, so that the pool's count shows when the
    // abandoned recognition has ended.
    ASSERT_TRUE(mxVisionOCR::create()->perform(invoiceImage()));
    const int idleBefore = pool.idleEngineCount();

    test::ManualClock clock;
    std::atomic_bool gaveUp = false;
    const auto delegate = std::make_shared<TestDelegate>();
    // The recognition hangs at its first word until the waiter has given up.
    delegate->onProgress = [&, once = std::make_shared<std::once_flag>()](mxVisionOCR &) {
        std::call_once(*once, [&] {
            // One second more than the 240 of the log line, so the deadline passes without real
            // waiting. The recognition thread then stays here until perform has returned and
            // gaveUp is set.
            clock.advanceSeconds(241);
            EXPECT_TRUE(test::waitUntil([&] { return gaveUp.load(); }));
        });
    };
    LogRecorder log;
    const std::shared_ptr<mxVisionOCR> ocr = mxVisionOCR::create();
    ocr->setDelegate(delegate);
    // The clock must be in place before perform, which measures its deadline with it.
    ocr->setClock(clock.milliseconds());
    EXPECT_FALSE(ocr->perform(invoiceImage()));
    gaveUp = true;
    EXPECT_TRUE(log.messages().contains(QStringLiteral("Tesseract OCR: no answer within 240s, giving up on this page")));

    // The recognition stops at its next word and hands its engine back.
    ASSERT_TRUE(test::waitUntil([&] { return pool.idleEngineCount() == idleBefore; }));
    EXPECT_TRUE(log.messages().filter(QStringLiteral("found items.length")).isEmpty());
    // Giving up on the deadline is not a cancellation, so the object does not report one.
    EXPECT_FALSE(ocr->isCancelled());
}

TEST(TextRecognition, LanguagesMapBetweenIdentifiersAndTesseractData)
{
    // Case and the kind of separator do not matter ("de_de"), and a region without data of its own
    // falls back to the language ("de-CH"). A name that is already a data name, such as "frk", is
    // kept. Unknown and empty identifiers give nothing.
    const struct {
        QString identifier;
        std::optional<QString> data;
    } cases[] = {
        {QStringLiteral("en-US"), QStringLiteral("eng")},     {QStringLiteral("de_de"), QStringLiteral("deu")},
        {QStringLiteral("de-CH"), QStringLiteral("deu")},     {QStringLiteral("en"), QStringLiteral("eng")},
        {QStringLiteral("zh-Hant"), QStringLiteral("chi_tra")}, {QStringLiteral("frk"), QStringLiteral("frk")},
        {QStringLiteral("xx-Unknown"), std::nullopt},          {QString(), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.identifier.toStdString());
        EXPECT_EQ(tesseractLanguageForIdentifier(c.identifier), c.data);
    }
    // The way back is not an exact inverse: "de-CH" maps to "deu", which returns as "de-DE".
    EXPECT_EQ(identifierForTesseractLanguage(QStringLiteral("deu")), QStringLiteral("de-DE"));
    EXPECT_EQ(identifierForTesseractLanguage(QStringLiteral("frk")), QStringLiteral("frk"));

    const QStringList available = mxVisionOCR::availableLanguages();
    EXPECT_TRUE(available.contains(QStringLiteral("en-US")));
    EXPECT_TRUE(available.contains(QStringLiteral("de-DE")));
    // "osd" is Tesseract's data for orientation and script detection, not a language to offer.
    EXPECT_FALSE(available.contains(QStringLiteral("osd")));
}

int processThreadCount()
{
    // Linux lists each thread of the process as a folder in /proc/self/task.
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

TEST(TextRecognition, TesseractStartsNoThreadsOfItsOwn)
{
    // Creates an engine directly and uses it on this thread, since worker threads of mxVisionOCR
    // would disturb the count.
    Result<std::unique_ptr<TesseractEngine>> engine = TesseractEngine::create({QStringLiteral("eng"), false});
    ASSERT_TRUE(engine.ok()) << engine.error().message.toStdString();
    struct Unstoppable final : TesseractEngine::Monitor
    {
        bool shouldStop() override { return false; }
        void progressed(double) override {}
    } monitor;
    // The shared image is built here at the latest, before the threads are counted, so its
    // rendering cannot affect the comparison.
    const QImage gray = invoiceImage().convertToFormat(QImage::Format_Grayscale8);
    // Recognised on this thread: any OpenMP team would stay in the process.
    const int before = processThreadCount();
    const Result<QList<TesseractEngine::Line>> lines = engine.value()->recognize(gray, 300, {}, monitor);
    ASSERT_TRUE(lines.ok());
    EXPECT_EQ(lines.value().size(), 2);
    // Not an exact comparison, because threads left from earlier tests may end in the meantime;
    // only an increase would be wrong.
    EXPECT_LE(processThreadCount(), before);
    EXPECT_EQ(qgetenv("OMP_THREAD_LIMIT"), QByteArray("1"));
}

TEST(TextRecognition, WarmsUpOncePerApplicationAndSettings)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.conf")));
    test::ManualClock clock;
    // Each reading moves the clock on by 1500 ms, so the measured time does not depend on the
    // machine. Two readings are 1.5 s apart, which the log gives as whole seconds, "1s".
    clock.setStepPerReading(1500);
    OCRWarmup::Environment environment{&defaults, QStringLiteral("/opt/kelvara/bin/kelvara"),
                                             clock.milliseconds(), &OCRWarmup::drawProbePage};
    // The marker joins the program's path with both settings, so a change in any of the three
    // calls for a new warmup. In start() the first argument is correction and the second
    // detection.
    const QString marker = QStringLiteral("/opt/kelvara/bin/kelvara|correction=false|detect=false");
    LogRecorder log;

    // A probe that cannot be drawn, or one without words, leaves no marker,
    // so the next launch tries again.
    OCRWarmup::Environment undrawable = environment;
    undrawable.probe = [] { return QImage(); };
    OCRWarmup(undrawable).start(false, false).waitForFinished();
    EXPECT_TRUE(log.messages().contains(QStringLiteral("Tesseract OCR: could not draw the warmup page")));
    OCRWarmup::Environment blank = environment;
    // An evenly white image can be recognised without error but holds no words, which is a
    // different failure from the null image above.
    blank.probe = [] {
        QImage image(480, 160, QImage::Format_RGB32);
        image.fill(Qt::white);
        return image;
    };
    OCRWarmup(blank).start(false, false).waitForFinished();
    // Checked after both failed probes and before the successful one, which writes the key.
    EXPECT_FALSE(defaults.contains(QLatin1String(OCRWarmup::kMarkerKey)));
    EXPECT_TRUE(log.messages().contains(QStringLiteral("Tesseract OCR: warmup read no words after 1s")));

    OCRWarmup(environment).start(false, false).waitForFinished();
    EXPECT_EQ(defaults.value(QLatin1String(OCRWarmup::kMarkerKey)).toString(), marker);
    // The text stops before the number of words, so the test does not depend on what the probe
    // page says.
    EXPECT_EQ(log.messages().filter(QStringLiteral("Tesseract OCR: model ready after 1s, read ")).size(), 1);

    // Empties the recorder, so that the next check can compare the complete log and show that
    // nothing but the skip was logged.
    log.take();
    OCRWarmup(environment).start(false, false).waitForFinished();
    EXPECT_EQ(log.messages(), QStringList(QStringLiteral("Tesseract OCR: already warmed up for this app and settings")));

    // Other settings warm up again.
    OCRWarmup(environment).start(true, false).waitForFinished();
    // The one key is overwritten, so it remembers the latest settings only.
    EXPECT_EQ(defaults.value(QLatin1String(OCRWarmup::kMarkerKey)).toString(),
              QStringLiteral("/opt/kelvara/bin/kelvara|correction=true|detect=false"));
}

} // namespace
} // namespace kelvara
