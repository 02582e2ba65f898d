#include "core/payments/Graphemes.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

QString marks(int count)
{
    return QString(count, QChar(0x0301)); // combining acute accent
}

QString loneSurrogate(char16_t unit)
{
    return QString(QChar(unit));
}

// Texts of several scripts with their characters as ICU's character break
// iterator finds them. Every row also checks that the characters join to the
// text, that a cut after any number of characters or bytes ends between
// characters, and that none ends between the halves of a surrogate pair.
TEST(Graphemes, CountsAndCutsFollowUserPerceivedCharacters)
{
    const struct {
        const char *name;
        QString text;
        QStringList characters;
    } cases[] = {
        {"empty", QString(), {}},
        {"a letter with a combining accent", u"e\u0301x"_s, {u"e\u0301"_s, u"x"_s}},
        {"a letter with many marks", u"a"_s + marks(1000) + u"b"_s, {u"a"_s + marks(1000), u"b"_s}},
        {"Devanagari vowel signs", u"हिंदी"_s, {u"हिं"_s, u"दी"_s}},
        {"Devanagari before an emoji", u"क😀"_s, {u"क"_s, u"😀"_s}},
        {"Thai with a tone mark and sara am", u"น้ำ😀"_s, {u"น้ำ"_s, u"😀"_s}},
        {"Thai before an emoji", u"ไทย😀x"_s, {u"ไ"_s, u"ท"_s, u"ย"_s, u"😀"_s, u"x"_s}},
        {"an emoji with a skin tone", u"👍🏽!"_s, {u"👍🏽"_s, u"!"_s}},
        {"a family joined by zero-width joiners", u"👨‍👩‍👧x"_s, {u"👨‍👩‍👧"_s, u"x"_s}},
        {"two flags and a lone regional indicator", u"🇩🇪🇫🇷🇮"_s, {u"🇩🇪"_s, u"🇫🇷"_s, u"🇮"_s}},
        {"CR LF", u"a\r\nb"_s, {u"a"_s, u"\r\n"_s, u"b"_s}},
        {"Hangul jamo", u"\u1100\u1161\u11A8\u1100"_s, {u"\u1100\u1161\u11A8"_s, u"\u1100"_s}},
        {"lone surrogates", u"a"_s + loneSurrogate(0xD83D) + u"b"_s + loneSurrogate(0xDE00),
         {u"a"_s, loneSurrogate(0xD83D), u"b"_s, loneSurrogate(0xDE00)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(graphemeClusters(c.text), c.characters);
        EXPECT_EQ(graphemeCount(c.text), c.characters.size());
        EXPECT_EQ(c.characters.join(QString()), c.text);

        // After n characters, by count and by every UTF-8 budget from the
        // size of those n up to one byte short of n + 1.
        QString prefix;
        for (qsizetype n = 0; n <= c.characters.size(); ++n) {
            SCOPED_TRACE(n);
            const QString left = leftGraphemes(c.text, n);
            EXPECT_EQ(left, prefix);
            const bool splitsAPair = !left.isEmpty() && left.back().isHighSurrogate() && left.size() < c.text.size()
                                     && c.text.at(left.size()).isLowSurrogate();
            EXPECT_FALSE(splitsAPair);
            const qsizetype bytes = utf8Length(prefix);
            const qsizetype nextBytes = n < c.characters.size() ? bytes + utf8Length(c.characters.at(n)) : bytes + 1;
            EXPECT_EQ(leftGraphemesWithinUtf8(c.text, bytes), prefix);
            EXPECT_EQ(leftGraphemesWithinUtf8(c.text, nextBytes - 1), prefix);
            prefix += c.characters.value(n);
        }
        EXPECT_EQ(leftGraphemes(c.text, c.characters.size() + 1), c.text);
        EXPECT_EQ(leftGraphemes(c.text, -1), QString());
    }
}

TEST(Graphemes, Utf8LengthCountsWhatTheEncoderWrites)
{
    for (const QString &text : {u"aé€😀"_s, u"👨‍👩‍👧"_s, u"हिंदी"_s, QString(u"a"_s + marks(3))}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(utf8Length(text), text.toUtf8().size());
    }
    EXPECT_EQ(utf8Length(loneSurrogate(0xD83D)), 3); // as its replacement character
}

} // namespace
} // namespace kelvara
