/*
 * Fixes the edge cases of the free string functions: slicing, splitting and trimming, plain and
 * pattern replacement, edit distance, match groups and UTF-8 conversion. The functions keep no
 * state between calls, so the tests are independent and mostly compare one input with one result.
 * The cases dwell on empty text, positions out of range and UTF-16 surrogates, where these
 * functions have rules of their own that callers can rely on.
 */
#include "core/foundation/text/StringHelpers.h"

#include "support/Printers.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(StringHelpers, SliceCountsUtf16UnitsFromEitherEnd)
{
    // A negative position counts from the end, so -3 becomes 6 - 3 = 3, and an end of 0 means the
    // end of the text, not its start. Positions still out of range are cut to the text, and a
    // start at or after the end gives an empty string instead of an error.
    const QString six = QStringLiteral("abcdef");
    const struct {
        const char *name;
        QString text;
        qsizetype start, end;
        QString expected;
    } cases[] = {
        {"last three", six, -3, 0, QStringLiteral("def")},
        {"all but the last", six, 0, -1, QStringLiteral("abcde")},
        {"start before the beginning becomes 0", six, -10, 3, QStringLiteral("abc")},
        {"start at the end", six, 6, 0, QString()},
        {"end past the length is cut", six, 2, 99, QStringLiteral("cdef")},
        {"start not before end", six, 3, 2, QString()},
        {"both ends before the beginning", six, -9, -8, QString()},
        {"empty text", QString(), 0, 5, QString()},
        // A surrogate pair counts two units; the cut may split it.
        {"units, not code points", QStringLiteral("a\U0001F600b"), 0, 2, QStringLiteral("a") + QChar(0xD83D)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sliceFrom(c.text, c.start, c.end), c.expected);
    }
}

TEST(StringHelpers, WhiteSpaceSplittingAndCollapsing)
{
    // The no-break space U+00A0 and the line separator U+2028 count as white space too, alone or
    // in runs. lstrip() takes only the leading tab and blank and leaves the other end alone.
    const QString text = QStringLiteral("\t one\u00A0 two\n\nthree\u2028 ");
    EXPECT_EQ(split(text), (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
    EXPECT_EQ(collapse(text), QStringLiteral("one two three"));
    EXPECT_EQ(stripAllBlanks(text), QStringLiteral("onetwothree"));
    EXPECT_EQ(lstrip(text), QStringLiteral("one\u00A0 two\n\nthree\u2028 "));
    EXPECT_TRUE(split(QStringLiteral(" \n ")).isEmpty());

    // Unlike split(), splitBy() keeps empty parts, also after a final separator. An empty
    // separator splits nothing and returns the text as one part.
    EXPECT_EQ(splitBy(QStringLiteral("a,,b,"), QStringLiteral(",")),
              (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b"), QString()}));
    EXPECT_EQ(splitBy(QStringLiteral("a,b"), QString()), QStringList{QStringLiteral("a,b")});

    // Lines of one character and empty lines are dropped; "\r\n" is one break.
    EXPECT_EQ(collapseLines(QStringLiteral("  Acme   GmbH \r\nx\n\n  \nMain  Street 5\n")),
              QStringLiteral("Acme GmbH\nMain Street 5"));
}

TEST(StringHelpers, StripTrimsInThreePasses)
{
    // The order of the passes shows in the results. White space goes first, then U+FFFC, and no
    // pass is repeated: in U+FFFC + " ab" the blank is hidden at first and stays once the
    // character before it is gone. With a blank before U+FFFF the order fits, and both go. The
    // emoji must stay although a QString holds it as two surrogate halves.
    const QChar objectReplacement(0xFFFC);
    const QChar nonCharacter(0xFFFF);
    const struct {
        const char *name;
        QString text, expected;
    } cases[] = {
        {"white space and line breaks", QStringLiteral(" \t\na b\r\n "), QStringLiteral("a b")},
        {"object replacement at both ends", objectReplacement + QStringLiteral("ab") + objectReplacement,
         QStringLiteral("ab")},
        {"blank uncovered by a later pass stays", objectReplacement + QStringLiteral(" ab"), QStringLiteral(" ab")},
        {"non-character after white space", QStringLiteral(" ") + nonCharacter + QStringLiteral("ab"),
         QStringLiteral("ab")},
        {"unassigned code point at the end", QStringLiteral("ab") + QChar(0x0378), QStringLiteral("ab")},
        {"emoji is kept", QStringLiteral(" \U0001F600 "), QStringLiteral("\U0001F600")},
        {"nothing left", QStringLiteral(" \n"), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(strip(c.text), c.expected);
    }
}

TEST(StringHelpers, BlankEmptyAndDefault)
{
    EXPECT_TRUE(isBlank(QStringLiteral(" \t\n")));
    EXPECT_TRUE(isBlank(QString()));
    EXPECT_FALSE(isBlank(QStringLiteral(" x ")));
    // Only strip() removes U+FFFC, so the two tests differ there.
    EXPECT_FALSE(isBlank(QString(QChar(0xFFFC))));
    EXPECT_TRUE(empty(QString(QChar(0xFFFC))));
    // Blank text gives the default, but other text comes back untouched, with its outer blanks.
    EXPECT_EQ(stringValueWithDefault(QStringLiteral("  "), QStringLiteral("none")), QStringLiteral("none"));
    EXPECT_EQ(stringValueWithDefault(QStringLiteral(" a "), QStringLiteral("none")), QStringLiteral(" a "));
}

TEST(StringHelpers, ContainsAndEmailPlausibility)
{
    EXPECT_TRUE(contains(QStringLiteral("invoice"), QStringLiteral("voice")));
    EXPECT_FALSE(contains(QStringLiteral("invoice"), QStringLiteral("Voice")));
    // An empty search text is never found here, whereas QString::contains() would say yes.
    EXPECT_FALSE(contains(QStringLiteral("invoice"), QString()));

    EXPECT_TRUE(isValidEmail(QStringLiteral("anna@example.org")));
    EXPECT_FALSE(isValidEmail(QStringLiteral("example.org")));
    // A domain without a dot is not plausible enough.
    EXPECT_FALSE(isValidEmail(QStringLiteral("anna@localhost")));
    EXPECT_FALSE(isValidEmail(QString()));
}

TEST(StringHelpers, LiteralReplacement)
{
    // In plain replacement "$1" has no special meaning and goes in as it stands.
    EXPECT_EQ(replace(QStringLiteral("a.b.c"), QStringLiteral("."), QStringLiteral("$1")), QStringLiteral("a$1b$1c"));
    EXPECT_EQ(replace(QStringLiteral("abc"), QString(), QStringLiteral("x")), QStringLiteral("abc"));
    // The search runs from the left and continues after each match: "aa" becomes "b", and the
    // single "a" left over no longer matches.
    EXPECT_EQ(replace(QStringLiteral("aaa"), QStringLiteral("aa"), QStringLiteral("b")), QStringLiteral("ba"));
}

TEST(StringHelpers, RegularExpressionReplacement)
{
    // A number after the dollar takes two digits only if that group exists. With one group, "$12"
    // is group 1 followed by a literal 2, so "ab" becomes "ab2"; with eleven groups, "$11$1" gives
    // "k" and "a". An invalid pattern is no error and returns the text unchanged. Without Unicode
    // classes the "ß" would break "Straße" into separate words.
    const struct {
        const char *name;
        QString text, pattern, replacement, expected;
    } cases[] = {
        {"groups by number", QStringLiteral("2024-05-17"), QStringLiteral("(\\d+)-(\\d+)-(\\d+)"),
         QStringLiteral("$3.$2.$1"), QStringLiteral("17.05.2024")},
        {"case-insensitive by default", QStringLiteral("Rechnung RECHNUNG"), QStringLiteral("rechnung"),
         QStringLiteral("R"), QStringLiteral("R R")},
        {"dot matches line breaks", QStringLiteral("a\nb"), QStringLiteral("a.b"), QStringLiteral("x"),
         QStringLiteral("x")},
        {"group that took no part is empty", QStringLiteral("ab"), QStringLiteral("a(x)?b"), QStringLiteral("[$1]"),
         QStringLiteral("[]")},
        {"backslash quotes the dollar", QStringLiteral("ab"), QStringLiteral("b"), QStringLiteral("\\$1"),
         QStringLiteral("a$1")},
        {"digits beyond the groups are literal", QStringLiteral("ab"), QStringLiteral("(b)"), QStringLiteral("$12"),
         QStringLiteral("ab2")},
        {"two-digit group", QStringLiteral("abcdefghijk"), QStringLiteral("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)"),
         QStringLiteral("$11$1"), QStringLiteral("ka")},
        {"invalid pattern leaves the text", QStringLiteral("a(b"), QStringLiteral("("), QStringLiteral("x"),
         QStringLiteral("a(b")},
        {"unicode classes", QStringLiteral("Straße 5"), QStringLiteral("\\w+"), QStringLiteral("W"),
         QStringLiteral("W W")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(replaceRegEx(c.text, c.pattern, c.replacement), c.expected);
    }
    // A compiled expression is used with its own options.
    EXPECT_EQ(replaceRegEx(QStringLiteral("aA"), QRegularExpression(QStringLiteral("a")), QStringLiteral("-")),
              QStringLiteral("-A"));
}

TEST(StringHelpers, LevenshteinDistance)
{
    // "flaw" loses its f and gains an n, which makes 2; "kitten" needs two exchanges and one added
    // letter, which makes 3. If one text is empty the result is -1, not the length of the other,
    // so callers must not take it for a small distance.
    const struct {
        QString a, b;
        qint64 expected;
    } cases[] = {
        {QStringLiteral("flaw"), QStringLiteral("lawn"), 2},
        {QStringLiteral("kitten"), QStringLiteral("sitting"), 3},
        {QStringLiteral("same"), QStringLiteral("same"), 0},
        {QStringLiteral("abc"), QStringLiteral("ABC"), 3},
        {QStringLiteral("a"), QStringLiteral("bcd"), 3},
        {QStringLiteral("abc"), QString(), -1},
        {QString(), QStringLiteral("abc"), -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.a.toStdString() + " / " + c.b.toStdString());
        EXPECT_EQ(computeLevenshteinDistanceWithString(c.a, c.b), c.expected);
        // The distance must not depend on the order of the two texts.
        EXPECT_EQ(computeLevenshteinDistanceWithString(c.b, c.a), c.expected);
    }
}

TEST(StringHelpers, MatchGroupsInTheGivenText)
{
    const QString text = QStringLiteral("no. 42");
    const QRegularExpression expression(QStringLiteral("(\\d)(\\d)(x)?"));
    const QRegularExpressionMatch match = expression.match(text);
    ASSERT_TRUE(match.hasMatch());
    EXPECT_EQ(inString(match, text), QStringLiteral("42"));
    EXPECT_EQ(inString(match, text, 2), QStringLiteral("2"));
    // Group 3 exists in the pattern but matched nothing, so the result holds an empty string. A
    // number outside the groups gives nullopt instead, which is how callers tell the two apart.
    EXPECT_EQ(inString(match, text, 3), QString()); // took no part
    EXPECT_EQ(inString(match, text, 4), std::nullopt);
    EXPECT_EQ(inString(match, text, -1), std::nullopt);
}

TEST(StringHelpers, Utf8ConversionsMendUnpairedSurrogatesAndKeepALeadingFeff)
{
    // Together the halves form U+1F600; either one alone is not valid Unicode.
    const QChar high(0xD83D), low(0xDE00), fffd(QChar::ReplacementCharacter);
    // Builds text from single UTF-16 units, because a string literal may not name a lone
    // surrogate.
    const auto units = [](std::initializer_list<QChar> list) { return QString(list.begin(), qsizetype(list.size())); };
    const struct {
        const char *name;
        QString text, mended;
    } cases[] = {
        {"a pair stays", units({high, low}), units({high, low})},
        {"a lone low half", QStringLiteral("a") + low + u'b', QStringLiteral("a") + fffd + u'b'},
        {"a lone high half at the end", QStringLiteral("a") + high, QStringLiteral("a") + fffd},
        {"two high halves, then a low one", units({high, high, low}), units({fffd, high, low})},
        {"halves in the wrong order", units({low, high}), units({fffd, fffd})},
        {"empty", QString(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(withUnpairedSurrogatesReplaced(c.text), c.mended);
        EXPECT_EQ(utf8Bytes(c.text), c.mended.toUtf8());
        // A '?' would mean that a lone half reached a conversion which replaces it with that
        // character, so mending has to come before encoding.
        EXPECT_FALSE(utf8Bytes(c.text).contains('?'));
    }

    const QString feff(QChar(0xFEFF));
    // EF BB BF is U+FEFF in UTF-8, which decoders often drop as a byte order mark. Here it is
    // content and must stay, also when it comes twice.
    EXPECT_EQ(stringFromUtf8("\xEF\xBB\xBFk"), QString(feff + u'k'));
    EXPECT_EQ(stringFromUtf8("\xEF\xBB\xBF\xEF\xBB\xBF"), QString(feff + feff));
    // The byte FF occurs nowhere in valid UTF-8, so it turns into U+FFFD and the text before it is
    // kept.
    EXPECT_EQ(stringFromUtf8("a\xFF"), QStringLiteral("a") + fffd);
}

} // namespace
} // namespace kelvara
