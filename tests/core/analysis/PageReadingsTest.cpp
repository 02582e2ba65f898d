/*
 * Checks how two readings of one page, one taken as a block and one with automatic layout, are
 * merged into a single list of lines, and when a reading counts as turned. line places words with
 * a position, width and confidence, which are what the merge has to go by, and texts reduces the
 * result to one string per line. The comparison thus covers the choice of words as well as the
 * order of words and lines.
 */
#include "core/analysis/PageReadings.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using OcrLine = TesseractEngine::Line;
using OcrWord = TesseractEngine::Word;

// A line of words at `top`: {text, left, width, confidence, height}.
struct Drawn
{
    const char *text;
    int left;
    int width;
    float confidence;
    // At the default height a line at 100 ends where one at 120 begins; a height of 3 makes a flat
    // stroke.
    int height = 20;
};

OcrLine line(int top, std::initializer_list<Drawn> words)
{
    OcrLine made;
    for (const Drawn &word : words)
        made.words.append(OcrWord{QString::fromUtf8(word.text), QRect(word.left, top, word.width, word.height), word.confidence});
    return made;
}

QStringList texts(const QList<OcrLine> &lines)
{
    QStringList read;
    for (const OcrLine &each : lines) {
        QStringList words;
        for (const OcrWord &word : each.words)
            words.append(word.text);
        read.append(words.join(u' '));
    }
    return read;
}

TEST(PageReadings, EachPlaceIsReadByTheReadingThatReadsItWhole)
{
    // Confidence alone does not decide. 09/02/2018 at 72 is taken over 69/02/2018 at 78, a gap of
    // 6, but 16.00 at 70 beats 6.00 at 48, a gap of 22. 21.20 at 71 beats 2120 at 92 because it
    // keeps the point, and 11.05 at 60 beats the partial "11." at 90.
    const struct {
        const char *name;
        QList<OcrLine> block;
        QList<OcrLine> automatic;
        QStringList combined;
    } cases[] = {
        {"the automatic layout where both read a word",
         {line(100, {{"Date", 10, 60, 96}, {"69/02/2018", 300, 160, 78}})},
         {line(100, {{"Date", 10, 60, 95}, {"09/02/2018", 300, 160, 72}})},
         {QStringLiteral("Date 09/02/2018")}},
        {"the block where it is clearly more confident",
         {line(100, {{"TOTAL", 10, 60, 96}, {"16.00", 420, 118, 70}})},
         {line(100, {{"TOTAL", 10, 60, 95}, {"6.00", 420, 118, 48}})},
         {QStringLiteral("TOTAL 16.00")}},
        {"the reading that keeps a mark the other dropped",
         {line(100, {{"Net", 10, 40, 95}, {"Total:", 60, 70, 95}, {"2120", 400, 60, 92}}),
          line(130, {{"RM8.60", 400, 90, 60}})},
         {line(100, {{"Net", 10, 40, 95}, {"Total:", 60, 70, 95}, {"21.20", 400, 60, 71}}),
          line(130, {{"RM8", 400, 50, 90}, {"60", 460, 30, 90}})},
         {QStringLiteral("Net Total: 21.20"), QStringLiteral("RM8.60")}},
        {"the block where the automatic layout read a part only",
         {line(100, {{"RM", 300, 40, 90}, {"11.05", 360, 100, 60}})},
         {line(100, {{"RM", 300, 40, 90}, {"11.", 360, 50, 90}})},
         {QStringLiteral("RM 11.05")}},
        {"the amounts the automatic layout dropped, and what only it read",
         {line(100, {{"Total", 10, 60, 90}, {"100.62", 400, 90, 85}}), line(130, {{"Rounding", 10, 100, 90}, {"-0.02", 400, 70, 85}})},
         {line(100, {{"Total", 10, 60, 90}}), line(130, {{"Rounding", 10, 100, 92}}), line(160, {{"VISA", 10, 50, 88}})},
         {QStringLiteral("Total 100.62"), QStringLiteral("Rounding -0.02"), QStringLiteral("VISA")}},
        {"a place is the words of one line: a rule read as a flat word does not join the line below",
         {line(100, {{"ENT", 200, 200, 17}, {"AS.", 430, 100, 34}}), line(118, {{"Rn", 40, 140, 17, 3}}),
          line(120, {{"Description", 20, 130, 86}})},
         {line(100, {{"DD:", 250, 43, 71}, {"30/09/2017", 305, 118, 41}, {"Lbss2", 436, 56, 0}}),
          line(120, {{"Descr", 20, 60, 83}, {"iption", 80, 70, 22}})},
         {QStringLiteral("DD: 30/09/2017 AS."), QStringLiteral("Rn"), QStringLiteral("Description")}},
        {"a word of the automatic layout joins the line it lies in",
         {line(100, {{"Total", 10, 60, 90}, {"21.00", 400, 80, 85}}), line(160, {{"Cash", 10, 50, 90}})},
         {line(102, {{"RM", 300, 40, 91}}), line(130, {{"Rounding", 10, 100, 90}})},
         {QStringLiteral("Total RM 21.00"), QStringLiteral("Rounding"), QStringLiteral("Cash")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // New words go in by position: RM at top 102 overlaps the line at 100, and its left edge
        // of 300 puts it between Total at 10 and 21.00 at 400. Rounding at 130 meets no line of
        // the block and becomes one of its own, above Cash at 160.
        EXPECT_EQ(texts(PageReadings::combined(c.block, c.automatic)), c.combined);
        // When one reading is empty, the other must come back with its words and their order
        // unchanged, whichever side it is on.
        EXPECT_EQ(texts(PageReadings::combined(c.block, {})), texts(c.block));
        EXPECT_EQ(texts(PageReadings::combined({}, c.automatic)), texts(c.automatic));
    }
}

TEST(PageReadings, AReadingIsTurnedWhenMostOfItsWordsAre)
{
    OcrLine upright = line(100, {{"Total", 10, 60, 90}, {"12.50", 300, 80, 90}});
    OcrLine turned = line(200, {{"Datum", 10, 60, 90}});
    turned.uprightTurn = 1;
    // One of three words is turned so far, which is no majority.
    EXPECT_FALSE(PageReadings::readsTurned({upright, turned}));
    // Appending the list to itself doubles it, from 1 to 2 and then to 4 words. Now 4 of 6 are
    // turned, though it is still one line of two, so words count and not lines.
    turned.words.append(turned.words);
    turned.words.append(turned.words);
    EXPECT_TRUE(PageReadings::readsTurned({upright, turned}));
    // A reading without words has no majority and counts as upright.
    EXPECT_FALSE(PageReadings::readsTurned({}));
}

} // namespace
} // namespace kelvara
