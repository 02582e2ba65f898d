/*
 * Checks the way from an image to a recognised page at two levels. SmartOCR takes an image and a
 * delegate whose answers set language, level and correction; the tests read the chosen
 * configuration back from the log, for which a blank image is enough. OCRBridge takes encoded
 * bytes and gives compact JSON or an error, so its tests draw pages with known words and compare
 * positions. For the time-out a manual clock replaces the real one, so the deadline passes without
 * waiting.
 */
#include "core/analysis/OCRBridge.h"
#include "core/analysis/SmartOCR.h"
#include "core/analysis/VisionOCRDefaultsDelegate.h"

#include "AnalysisFixtures.h"
#include "core/analysis/mxVisionOCR.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/image/ImageHelpers.h"
#include "support/LogRecorder.h"
#include "support/ManualClock.h"
#include "support/Printers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::LogRecorder;

// A delegate that answers what the test sets and leaves the rest unanswered.
struct AnsweringDelegate final : SmartOCRDelegate
{
    // Empty is not the same as false: an unanswered best leads to level=accurate, while false
    // leads to level=fast.
    std::optional<bool> best, correction, detect;
    std::optional<QString> lang;

    std::optional<bool> shouldPerformBest() override { return best; }
    std::optional<bool> shouldPerformLanguageCorrection() override { return correction; }
    std::optional<bool> shouldAutomaticallyDetectLanguage() override { return detect; }
    std::optional<QString> language() override { return lang; }
};

QImage blankImage()
{
    QImage image(120, 40, QImage::Format_Grayscale8);
    // A new QImage has undefined pixels, so without the white fill the recognition could find
    // marks in it.
    image.fill(255);
    return image;
}

QString configLine(const QStringList &messages)
{
    // When there is not exactly one configuration line, the count is returned as text, so the
    // caller's comparison fails with a readable message.
    const QStringList lines = messages.filter(QStringLiteral("Tesseract OCR config: "));
    return lines.size() == 1 ? lines.first() : QStringLiteral("%1 configuration lines").arg(lines.size());
}

TEST(SmartOCR, ConfiguresEachRecognitionFromTheDelegatesAnswers)
{
    // detect stays unanswered in the delegates made here; the expected lines do not mention it.
    const auto answering = [](std::optional<QString> lang, std::optional<bool> best, std::optional<bool> correction) {
        auto delegate = std::make_shared<AnsweringDelegate>();
        delegate->lang = std::move(lang);
        delegate->best = best;
        delegate->correction = correction;
        return delegate;
    };
    // The first two rows expect the same line, because a delegate without answers must act like no
    // delegate at all. The third changes the level and nothing else.
    const struct {
        const char *name;
        std::shared_ptr<SmartOCRDelegate> delegate;
        QString config;
    } cases[] = {
        {"no delegate", nullptr,
         QStringLiteral("Tesseract OCR config: langs=[\"en-US\"], level=accurate, correction=false")},
        {"a delegate that answers nothing", std::make_shared<AnsweringDelegate>(),
         QStringLiteral("Tesseract OCR config: langs=[\"en-US\"], level=accurate, correction=false")},
        {"no language, not the best level", answering(std::nullopt, false, std::nullopt),
         QStringLiteral("Tesseract OCR config: langs=[\"en-US\"], level=fast, correction=false")},
        {"German with correction", answering(QStringLiteral("de-DE"), true, true),
         QStringLiteral("Tesseract OCR config: langs=[\"de-DE\"], level=accurate, correction=true")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A recorder for each case, so that configLine meets the messages of a single recognition.
        LogRecorder log;
        SmartOCR ocr;
        const std::optional<SmartFoundPage> page = ocr.recognize(blankImage(), c.delegate);
        ASSERT_TRUE(page);
        // A blank page is a success: the page is there, and its list of items is present but
        // empty.
        EXPECT_EQ(page->items, QList<SmartFoundItem>());
        EXPECT_EQ(configLine(log.messages()), c.config);
    }
}

TEST(SmartOCR, TheDefaultsDelegateReadsTheRecognitionSettings)
{
    // The settings file lies in a temporary folder, so the user's stored settings cannot decide
    // the result.
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.conf")));
    VisionOCRDefaultsDelegate delegate(&defaults);
    // Nothing stored: what the settings screen shows, every switch on.
    EXPECT_EQ(delegate.shouldPerformBest(), true);
    EXPECT_EQ(delegate.shouldPerformLanguageCorrection(), true);
    EXPECT_EQ(delegate.shouldAutomaticallyDetectLanguage(), true);
    EXPECT_EQ(delegate.language(), QStringLiteral("en-US"));
    EXPECT_EQ(delegate.isCancelledOCR(), std::nullopt);

    // The delegate made above is kept, so it has to read the settings at each question; answers
    // remembered from its construction would still be true.
    defaults.setValue(QStringLiteral("VisionBest"), false);
    defaults.setValue(QStringLiteral("VisionLangCorrection"), false);
    defaults.setValue(QStringLiteral("VisionGuessLanguage"), false);
    defaults.setValue(QStringLiteral("VisionLanguage"), QStringLiteral("de-DE"));
    EXPECT_EQ(delegate.shouldPerformBest(), false);
    EXPECT_EQ(delegate.shouldPerformLanguageCorrection(), false);
    EXPECT_EQ(delegate.shouldAutomaticallyDetectLanguage(), false);
    EXPECT_EQ(delegate.language(), QStringLiteral("de-DE"));

    // The registered values answer before the model's defaults.
    defaults.remove(QStringLiteral("VisionBest"));
    // VisionBest was stored as false before, so without the removal this false could just as well
    // be the stored value. With nothing stored or registered the answer was true.
    defaults.registerDefaults({{QStringLiteral("VisionBest"), false}});
    EXPECT_EQ(delegate.shouldPerformBest(), false);
}

QByteArray pngOf(const QImage &image)
{
    const QByteArray png = dataForPNG(image);
    // EXPECT instead of ASSERT, because a gtest ASSERT returns without a value and does not
    // compile in a function that returns one.
    EXPECT_FALSE(png.isEmpty());
    return png;
}

TEST(OCRBridge, AnswersWithTheCompactJsonOfTheRecognisedPage)
{
    const test::TextPage page = test::textPage(QSizeF(240, 60), {{QPointF(20, 40), QStringLiteral("Total 12,50 EUR")}}, 18);
    const QImage image = test::rasterisedPage(page.pdf, 300); // 1000 × 250 pixels
    // The page is 240 × 60 points. With the resolution known, the answer has that size again.
    // Without it the 1000 × 250 pixels count as points, so sizes and positions grow by 300 / 72,
    // about 4.17.
    const struct {
        const char *name;
        QByteArray data;
        double scale; // points of the answer per point drawn
    } cases[] = {
        {"a file that states its resolution", pngOf(image), 1},
        {"a file without one: a pixel is a point", test::withoutResolution(pngOf(image)), 300.0 / 72},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Result<QByteArray> json = OCRBridge::recognize(c.data).result();
        ASSERT_TRUE(json.ok()) << json.error().message.toStdString();
        EXPECT_FALSE(json.value().contains('\n'));
        const std::optional<SmartFoundPage> found = SmartFoundPage::from(json.value());
        ASSERT_TRUE(found);
        EXPECT_EQ(found->size->extent(), QSizeF(240, 60) * c.scale);
        // The line is split at its blanks into Total, 12,50 and EUR. ASSERT stops here, since
        // last() needs a list that is not empty.
        ASSERT_EQ(found->items->size(), 3);
        const QRectF drawn = page.words.last().box;
        // The corner is scaled as well as the size, because both are measured from the page's
        // origin.
        const QRectF expected(drawn.topLeft() * c.scale, drawn.size() * c.scale);
        EXPECT_EQ(found->items->last().text, QStringLiteral("EUR"));
        // A recognised box need not match the drawn one exactly, so an overlap of more than half
        // of their joint area is enough.
        EXPECT_GT(test::intersectionOverUnion(found->items->last().box->rect().value(), expected), 0.5);
    }
}

TEST(OCRBridge, RefusesBytesThatAreNoImageWithoutRecognising)
{
    LogRecorder log;
    const Result<QByteArray> json = OCRBridge::recognize(QByteArrayLiteral("%PDF-1.7 not an image")).result();
    ASSERT_FALSE(json.ok());
    EXPECT_EQ(json.error(), ocrBridgeError(OCRBridgeError::invalidImage));
    // The error alone would not show when the bytes were refused; the absent start message shows
    // that no recognition had begun.
    EXPECT_FALSE(log.messages().contains(QStringLiteral("Tesseract OCR: start")));
}

TEST(OCRBridge, GivesUpAfterTheRecognitionTimeOut)
{
    LogRecorder log;
    test::ManualClock clock;
    // Every reading is five minutes on: the first look after starting is
    // past the deadline.
    clock.setStepPerReading(300'000);
    const QImage image = test::rasterisedPage(
        test::textPage(QSizeF(240, 60), {{QPointF(20, 40), QStringLiteral("Total")}}, 18).pdf, 300);
    // One reading moves the clock by 300 s, more than the 240 s named in the message. The bytes
    // are a valid PNG, so the error cannot come from decoding.
    const Result<QByteArray> json = OCRBridge::recognize(pngOf(image), clock.milliseconds()).result();
    ASSERT_FALSE(json.ok());
    EXPECT_EQ(json.error(), ocrBridgeError(OCRBridgeError::timedOut));
    EXPECT_TRUE(log.messages().contains(QStringLiteral("Tesseract OCR: no answer within 240s, giving up on this page")));
}

} // namespace
} // namespace kelvara
