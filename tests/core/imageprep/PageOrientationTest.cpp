/*
 * Checks how the orientation of a scanned page is measured and undone, first with scripted
 * readings and then with real recognition of rendered pages. The scripted tests feed a fake
 * reader's answers to the line-geometry measurement, to the trials in four turns, or to the
 * combined measurement, which tries the first and falls back to the second. A failed accurate
 * recognition sets a flag that outlives the call, so the fixture resets it around its tests. The
 * rendered tests pass no reader, turn a known page by quarters and expect the measurement to name
 * the turn that brings it back.
 */
#include "core/imageprep/PageOrientation.h"

#include "core/foundation/environment/UserDefaults.h"

#include "PageFixtures.h"
#include "support/LogRecorder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <optional>
#include <string>

using namespace kelvara;
using kelvara::PageOrientation::Measurement;
using kelvara::PageOrientation::QuarterTurn;
using kelvara::PageOrientation::ReadLine;

namespace {

// Answers with set lines and counts its calls; fails when told to.
class ScriptedReader final : public PageOrientation::TextReader
{
public:
    QList<ReadLine> lines;
    // Indexed by the numeric value of the turn: 0 none, 1 clockwise, 2 upside down, 3
    // counter-clockwise. A slot left unset answers with an empty list, as a page without text
    // would.
    std::array<QStringList, 4> trials;
    bool accurateFails = false;
    bool fastFails = false;
    int accurateCalls = 0;
    int fastCalls = 0;

    kelvara::Result<QList<ReadLine>> accurateLines(const QImage &) override
    {
        // Counted before the failure check, so a failing call counts too; the test on giving up
        // after one failure needs that.
        ++accurateCalls;
        if (accurateFails)
            return Error{QStringLiteral("test"), 1, QStringLiteral("no model")};
        return lines;
    }
    kelvara::Result<QStringList> fastLines(const QImage &, QuarterTurn turn) override
    {
        ++fastCalls;
        if (fastFails)
            return Error{QStringLiteral("test"), 2, QStringLiteral("broken")};
        return trials[std::size_t(turn)];
    }
};

// A line of `text` running in the direction of `degrees`.
ReadLine lineAt(const QString &text, double degrees)
{
    // The end point lies 50 units from the start: at 90 degrees that is (100, 150), which the
    // cases below call upwards, so y grows upwards here, unlike in the pixels of a QImage.
    const double radians = degrees * M_PI / 180;
    return {int(text.size()), QPointF(100, 100), QPointF(100 + 50 * std::cos(radians), 100 + 50 * std::sin(radians))};
}

class PageOrientationFixture : public ::testing::Test
{
protected:
    // The flag that accurate recognition is unavailable holds for the whole process, so a failure
    // in one test would otherwise decide the path taken in the next.
    void SetUp() override { PageOrientation::resetAccurateRecognitionForTesting(); }
    // Needed after the test as well: the rendered tests further down do not use this fixture, and
    // a flag left set by the failure test would send them to the trial recognitions.
    void TearDown() override { PageOrientation::resetAccurateRecognitionForTesting(); }
    // ScriptedReader ignores the image it is handed, so the text drawn here does not steer its
    // answers.
    const QImage page = test::textPage(0, 300, 200);
};

using PageOrientationLines = PageOrientationFixture;

// Each line votes with its character count for the quarter turn nearest to its direction. A
// measurement holds the winning turn, its share of the votes and the number of characters counted.
// With the default options a share of 0.7 is refused and one of 0.8 accepted.
TEST_F(PageOrientationLines, BinsCharactersByLineDirection)
{
    struct Case
    {
        const char *name;
        QList<ReadLine> lines;
        std::optional<Measurement> measurement;
    };
    const QString ten = QStringLiteral("abcdefghij");
    // The pairs straddle a quarter or name it in two ways: 88 and 91 both go to 90, and -90 and
    // 270 are the same direction. In the two-character row the short line would lift the count
    // from 10 to 12, but it adds nothing.
    const Case cases[] = {
        {"left to right", {lineAt(ten, 2), lineAt(ten, -3)}, Measurement{QuarterTurn::none, 1.0, 20}},
        {"upwards", {lineAt(ten, 88), lineAt(ten, 91)}, Measurement{QuarterTurn::clockwise, 1.0, 20}},
        {"right to left", {lineAt(ten, 181), lineAt(ten, -179)}, Measurement{QuarterTurn::upsideDown, 1.0, 20}},
        {"downwards", {lineAt(ten, -90), lineAt(ten, 270)}, Measurement{QuarterTurn::counterClockwise, 1.0, 20}},
        {"eleven characters", {lineAt(QStringLiteral("abcdefghijk"), 0)}, std::nullopt},
        {"two-character lines do not count", {lineAt(ten, 0), lineAt(QStringLiteral("ab"), 0)}, std::nullopt},
        {"70 against 30", {lineAt(QString(70, u'a'), 0), lineAt(QString(30, u'a'), 90)}, std::nullopt},
        {"80 against 20", {lineAt(QString(80, u'a'), 90), lineAt(QString(20, u'a'), 0)}, Measurement{QuarterTurn::clockwise, 0.8, 100}},
        {"a tie goes to the lower bin", {lineAt(QString(50, u'a'), 180), lineAt(QString(50, u'a'), 90)}, std::nullopt},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        ScriptedReader reader;
        reader.lines = row.lines;
        EXPECT_EQ(PageOrientation::fromLineGeometry(page, {}, reader), row.measurement);
    }
    // The default limit hides who wins a tie, as 50 of 100 is refused either way. With the limit
    // at 0.5 the winner shows: clockwise (1) beats upside down (2), although the 180 degree line
    // comes first in the list.
    PageOrientation::Options lenient;
    lenient.minimumAgreement = 0.5;
    ScriptedReader tie;
    tie.lines = {lineAt(QString(50, u'a'), 180), lineAt(QString(50, u'a'), 90)};
    EXPECT_EQ(PageOrientation::fromLineGeometry(page, lenient, tie), (Measurement{QuarterTurn::clockwise, 0.5, 100}));
}

// After one failure the accurate reader is not asked again until the flag is reset; later
// measurements go straight to the trials.
TEST_F(PageOrientationLines, GivesUpAccurateRecognitionForTheRunAfterOneFailure)
{
    ScriptedReader reader;
    reader.accurateFails = true;
    // Text in the clockwise slot alone: a clockwise result proves that the answer came from the
    // trials and not from the lines.
    reader.trials[1] = {QStringLiteral("Total amount due today")};
    test::LogRecorder recorder;
    EXPECT_EQ(PageOrientation::measure(page, {}, reader)->turn, QuarterTurn::clockwise);
    EXPECT_EQ(recorder.messages(MxLogLevel_info),
              QStringList{QStringLiteral("Page orientation: accurate recognition unavailable (no model), falling back for the rest of this run")});
    EXPECT_TRUE(PageOrientation::accurateRecognitionUnavailable());
    // The result does not matter here, just the calls it makes: the accurate count stays at 1, and
    // four trials for each of the two measurements make 8 fast calls.
    PageOrientation::measure(page, {}, reader);
    EXPECT_EQ(reader.accurateCalls, 1);
    EXPECT_EQ(reader.fastCalls, 8);
}

// A trial scores the letters in its words of letters; the highest score wins, and its share of the
// summed scores is the agreement. "Garden chairs" scores 12 and the noise 0, so the first row
// gives 12 / 12 = 1.0 with the 13 characters of the winning text, although the noise is longer.
TEST_F(PageOrientationLines, TrialsScoreWordsOfLettersOnly)
{
    struct Case
    {
        const char *name;
        std::array<QStringList, 4> trials;
        std::optional<Measurement> measurement;
    };
    const QString words = QStringLiteral("Garden chairs");        // 13 characters, score 12
    const QString noise = QStringLiteral("12345 Total: a1b2c3 xy"); // 22 characters, score 0
    // Two equal scores give 12 / 24 = 0.5, which is still accepted, while three give 12 / 36 and
    // are refused. The trials are thus content with a smaller share than the line geometry, which
    // refuses 0.7.
    const Case cases[] = {
        {"real words win", {QStringList{noise}, QStringList{words}, {}, {}}, Measurement{QuarterTurn::clockwise, 1.0, 13}},
        {"too few characters", {QStringList{QStringLiteral("abcdefghijk")}, {}, {}, {}}, std::nullopt},
        {"numbers and punctuation read but score nothing", {QStringList{noise}, {}, {}, {}}, std::nullopt},
        {"equal scores: more characters win",
         {QStringList{words}, QStringList{words + QStringLiteral(" 1")}, {}, {}}, Measurement{QuarterTurn::clockwise, 0.5, 15}},
        {"equal pairs: the earlier trial wins", {QStringList{words}, {}, QStringList{words}, {}}, Measurement{QuarterTurn::none, 0.5, 13}},
        {"no majority", {QStringList{words}, QStringList{words}, QStringList{words}, {}}, std::nullopt},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        ScriptedReader reader;
        reader.trials = row.trials;
        EXPECT_EQ(PageOrientation::fromTrialOrientations(page, {}, reader), row.measurement);
    }
    // A failure in the first trial ends the whole attempt: one call, one warning and no result,
    // instead of a verdict from the turns that are left.
    ScriptedReader failing;
    failing.fastFails = true;
    test::LogRecorder recorder;
    EXPECT_FALSE(PageOrientation::fromTrialOrientations(page, {}, failing));
    EXPECT_EQ(failing.fastCalls, 1);
    EXPECT_EQ(recorder.warnings(), QStringList{QStringLiteral("Page orientation: fast recognition failed: broken")});
}

// Positive degrees run counter-clockwise, hence -90 for clockwise. The values of a quarter turn
// end at 3, so 4 yields nothing.
TEST_F(PageOrientationLines, TurnsByQuarters)
{
    // Equal cache keys mean that the page is handed back sharing its pixels, not copied.
    EXPECT_EQ(PageOrientation::turned(page, QuarterTurn::none)->cacheKey(), page.cacheKey());
    EXPECT_FALSE(PageOrientation::quarterTurn(4));
    EXPECT_EQ(PageOrientation::degrees(QuarterTurn::clockwise), -90);
    // Unequal sides and a single black corner pixel tell the turns apart: a swapped size shows a
    // quarter turn, and the place of the pixel shows its direction. Clockwise takes (0, 0) to (19,
    // 0) in the 20 by 40 result, counter-clockwise to (0, 39).
    QImage marked(40, 20, QImage::Format_RGB32);
    marked.fill(Qt::white);
    marked.setPixel(0, 0, qRgb(0, 0, 0)); // top left
    const QImage right = *PageOrientation::turned(marked, QuarterTurn::clockwise);
    EXPECT_EQ(right.size(), QSize(20, 40));
    EXPECT_EQ(right.pixel(19, 0), qRgb(0, 0, 0)); // now top right
    EXPECT_EQ(PageOrientation::turned(marked, QuarterTurn::upsideDown)->pixel(39, 19), qRgb(0, 0, 0));
    EXPECT_EQ(PageOrientation::turned(marked, QuarterTurn::counterClockwise)->pixel(0, 39), qRgb(0, 0, 0));
}

// The path of the program is stored once the recognizer has been warmed up; a second call finds
// the same path and leaves the reader alone.
TEST_F(PageOrientationLines, WarmsUpOncePerProgramPath)
{
    ScriptedReader reader;
    reader.lines = {lineAt(QStringLiteral("Warming up the text"), 0)};
    PageOrientation::prepare(reader);
    EXPECT_EQ(UserDefaults::standard().value(QStringLiteral("mxPageOrientationPrepared")).toString(),
              QCoreApplication::applicationFilePath());
    // Created after the first call, so the list compared below holds the message of the second
    // call alone.
    test::LogRecorder recorder;
    PageOrientation::prepare(reader);
    EXPECT_EQ(reader.accurateCalls, 1);
    EXPECT_EQ(recorder.messages(MxLogLevel_info), QStringList{QStringLiteral("Page orientation: recognizer already settled for this app")});
}

TEST(PageOrientationRendered, TurnsPagesUpright)
{
    const QImage page = test::textPage(0);
    struct Case
    {
        QuarterTurn scanned; // how the page lies on the glass
        QuarterTurn upright;
    };
    const Case cases[] = {
        {QuarterTurn::counterClockwise, QuarterTurn::clockwise},
        {QuarterTurn::upsideDown, QuarterTurn::upsideDown},
        {QuarterTurn::clockwise, QuarterTurn::counterClockwise},
        {QuarterTurn::none, QuarterTurn::none},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(int(row.scanned));
        // Turning the upright page one way stands for a scan lying that way, so the expected
        // answer is the opposite turn.
        const QImage scanned = *PageOrientation::turned(page, row.scanned);
        // The layout with orientation detection decides alone; the trial
        // recognitions are not needed for a page of plain lines.
        const std::optional<Measurement> measurement = PageOrientation::fromLineGeometry(scanned);
        ASSERT_TRUE(measurement);
        EXPECT_EQ(measurement->turn, row.upright);
        // Equality covers agreement and character count as well as the turn, so the combined
        // measurement must have passed on the line geometry's own result.
        EXPECT_EQ(PageOrientation::measure(scanned), measurement);
        // A page lying on its side has width and height swapped; getting the original size back
        // shows that it was turned by a quarter again.
        EXPECT_EQ(PageOrientation::upright(scanned).size(), page.size());
    }
}

// Pages from dense to nearly empty, in colour and gray, each lying on the
// glass in all four turns, are measured upright. On a page with few letters
// the orientation detection is not sure of an upright answer, so the page
// is recognised in each turn instead: an upside-down receipt was read as
// upright before. A page with hardly any text may be left as it lies, but
// is never turned wrong.
TEST(PageOrientationRendered, MeasuresPagesFromDenseToSparseInEveryTurn)
{
    QStringList body;
    for (int index = 0; index < 40; ++index)
        body.append(test::sampleLine(index));
    const QStringList receipt = {QStringLiteral("CORNER CAFE"), QStringLiteral("Market Street 12"),
                                 QStringLiteral("Coffee        3.50"), QStringLiteral("Croissant     2.20"),
                                 QStringLiteral("Water         1.80"), QStringLiteral("Total         7.50"),
                                 QStringLiteral("Card          7.50"), QStringLiteral("Thank you")};
    const QStringList threeLines = {QStringLiteral("Garden chairs"), QStringLiteral("Delivery notes"), QStringLiteral("Thank you")};
    const QStringList shortReceipt = {QStringLiteral("CAFE"), QStringLiteral("Total 7.50"), QStringLiteral("Thanks")};
    struct Case
    {
        const char *name;
        QSize size;
        int dpi;
        int pixelSize;
        QStringList lines;
        bool enoughText; // else the page may be left as it lies, but never turned wrong
    };
    // The two body pages are the same A4 sheet at two resolutions: 42 pixels at 300 dpi and 28 at
    // 200 dpi are both 0.14 inch of type.
    const Case cases[] = {
        {"body at 300 dpi", {2480, 3508}, 300, 42, body, true},
        {"body at 200 dpi", {1654, 2339}, 200, 28, body, true},
        {"receipt", {945, 2600}, 300, 34, receipt, true},
        {"three short lines", {2480, 3508}, 300, 42, threeLines, true},
        {"short receipt", {945, 1600}, 300, 34, shortReceipt, false},
    };
    for (const Case &row : cases) {
        for (const bool gray : {false, true}) {
            const QImage page = gray ? test::linesPage(row.size, row.dpi, row.pixelSize, row.lines, true)
                                     : test::linesPage(row.size, row.dpi, row.pixelSize, row.lines, false, QColor(250, 244, 220),
                                                       QColor(30, 40, 140));
            for (const QuarterTurn lying : PageOrientation::allTurns) {
                SCOPED_TRACE(std::string(row.name) + (gray ? ", gray" : ", colour") + ", lying " + std::to_string(int(lying)));
                const std::optional<Measurement> measurement = PageOrientation::measure(*PageOrientation::turned(page, lying));
                // Having no answer is excused just for the page with too little text; an answer
                // that does come is still checked below.
                if (!row.enoughText && !measurement)
                    continue;
                ASSERT_TRUE(measurement);
                // The turn that undoes the one the page lies in: 1 needs 3, 2 needs 2 and 3 needs
                // 1. The remainder brings 4 back to 0 for a page that already lies upright.
                EXPECT_EQ(measurement->turn, QuarterTurn((4 - int(lying)) % 4));
            }
        }
    }
}

} // namespace
