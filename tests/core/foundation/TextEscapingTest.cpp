/*
 * Pins the exact output of the helpers that escape text for HTML, for URL queries and for quoted
 * display, and of those that parse queries and shorten addresses. The tests compare whole literal
 * results, so a change to an escape set or to the order of replacements shows up as a differing
 * string. Rows of the tables carry a name that SCOPED_TRACE adds to a failure message. The tests
 * share no state, so they can run in any order.
 */
#include "core/foundation/text/TextEscaping.h"

#include "support/Printers.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// The ampersand has to go first: if "<" became "&lt;" before it, the later pass would turn that
// into "&amp;lt;".
TEST(TextEscaping, HtmlEscapeReplacesTheAmpersandFirst)
{
    const struct {
        const char *name;
        QString text, expected;
    } cases[] = {
        {"ampersand and less-than once each", QStringLiteral("a & b < c"), QStringLiteral("a &amp; b &lt; c")},
        {"an existing entity is escaped again", QStringLiteral("&lt;"), QStringLiteral("&amp;lt;")},
        {"quotes: double escaped, apostrophe kept", QStringLiteral("\"it's\" >"),
         QStringLiteral("&quot;it's&quot; &gt;")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(escape(c.text), c.expected);
    }
    // The break tag appears unescaped, so it has to be put in after the escaping; otherwise its
    // own angle brackets would be replaced too.
    EXPECT_EQ(escapeWithBreakLine(QStringLiteral("a<b\nc")), QStringLiteral("a&lt;b<br/>c"));
}

TEST(TextEscaping, UrlEncodeEncodesExactlyTheReservedSet)
{
    // "=" and "&" stay as they are, while "+" and the blank are encoded. The umlaut becomes its
    // two UTF-8 bytes, C3 and A4.
    EXPECT_EQ(urlEncode(QStringLiteral("a+b c=d&e\u00E4")), QStringLiteral("a%2Bb%20c=d&e%C3%A4"));
    EXPECT_EQ(urlEncode(QStringLiteral(" \"#%/:<>?@[\\]^`{|}+\n\t\r")),
              QStringLiteral("%20%22%23%25%2F%3A%3C%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D%2B%0A%09%0D"));
    // The control characters 0x01 and 0x7F pass through, unlike line feed, tab and carriage return
    // in the set above.
    const QString kept = QStringLiteral("&=;,$!'()*~-._AZaz09") + QChar(0x01) + QChar(0x7f);
    EXPECT_EQ(urlEncode(kept), kept);
    // The surrogate pair is encoded as one code point of four UTF-8 bytes, not as two separate
    // halves.
    EXPECT_EQ(urlEncode(QStringLiteral("\U0001F600")), QStringLiteral("%F0%9F%98%80"));
}

TEST(TextEscaping, AddQueryAppendsAfterQuestionMarkOrAmpersand)
{
    const QList<std::pair<QString, QString>> parameters{{QStringLiteral("iban"), QStringLiteral("DE 12")},
                                                        {QStringLiteral("a&b"), QStringLiteral("1+1")}};
    EXPECT_EQ(addQuery(QStringLiteral("app://transfer"), parameters),
              QStringLiteral("app://transfer?iban=DE%2012&a&b=1%2B1"));
    EXPECT_EQ(addQuery(QStringLiteral("app://transfer?x=1"), parameters),
              QStringLiteral("app://transfer?x=1&iban=DE%2012&a&b=1%2B1"));
    // An empty list still adds the joining character: "?" when the address has none yet, "&" when
    // it has one.
    EXPECT_EQ(addQuery(QStringLiteral("app://t"), {}), QStringLiteral("app://t?"));
    EXPECT_EQ(addQuery(QStringLiteral("app://t?"), {}), QStringLiteral("app://t?&"));
}

TEST(TextEscaping, ParseQueryDecodesValuesOnly)
{
    const QMap<QString, QString> expected{{QStringLiteral("a"), QStringLiteral("1")},
                                          {QStringLiteral("b"), QStringLiteral(" x")}};
    EXPECT_EQ(parseQuery(QStringLiteral("a=1&b=%20x")), expected);

    // A repeated name with a broken second value loses its first value too: "bad=1" is followed by
    // "bad=%zz", and no entry for it remains.
    const QMap<QString, QString> parsed = parseQuery(
        QStringLiteral("k%20y=1+1&dup=1&dup=2&bad=1&bad=%zz&trunc=%2&noequals&e=&u=%C3%A4&latin=%E4&x=1=2"));
    const QMap<QString, QString> want{
        {QStringLiteral("k%20y"), QStringLiteral("1+1")}, // key not decoded, "+" kept
        {QStringLiteral("dup"), QStringLiteral("2")},     // later wins
        {QStringLiteral("e"), QString()},
        {QStringLiteral("u"), QStringLiteral("\u00E4")},
        {QStringLiteral("x"), QStringLiteral("1")}, // later pieces ignored
    };
    EXPECT_EQ(parsed, want); // bad, trunc (invalid escapes), latin (no UTF-8) and noequals are gone
}

// The outer quotes are added in each case, but an apostrophe is escaped only if something else in
// the text calls for escaping. So "it's" keeps its apostrophe, and the same word followed by a tab
// does not.
TEST(TextEscaping, ReprEscapesOnlyWhenTriggered)
{
    const struct {
        const char *name;
        QString text, expected;
    } cases[] = {
        {"plain text", QStringLiteral("abc"), QStringLiteral("\"abc\"")},
        {"apostrophe alone is not a trigger", QStringLiteral("it's"), QStringLiteral("\"it's\"")},
        {"tab triggers, apostrophe then escaped", QStringLiteral("it's\tok"), QStringLiteral("\"it\\'s\\tok\"")},
        {"named control characters", QStringLiteral("\b\t\n\f\r"), QStringLiteral("\"\\b\\t\\n\\f\\r\"")},
        {"other controls as lower-case hex", QString(QChar(0x1b)) + QChar(0x00),
         QStringLiteral("\"\\u001b\\u0000\"")},
        {"quote and backslash", QStringLiteral("a\"b\\c"), QStringLiteral("\"a\\\"b\\\\c\"")},
        {"non-ASCII kept", QStringLiteral("\u00E4\n"), QStringLiteral("\"\u00E4\\n\"")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(repr(c.text), c.expected);
    }
}

TEST(TextEscaping, HumanizeUrlAndUrl)
{
    const struct {
        const char *name;
        QString text, expected;
    } cases[] = {
        {"host without www", QStringLiteral("https://www.example.com/path?q=1"), QStringLiteral("example.com")},
        {"every www. goes", QStringLiteral("http://www.awww.example.com"), QStringLiteral("aexample.com")},
        {"no host", QStringLiteral("mailto:anna@example.org"), QStringLiteral("mailto:anna@example.org")},
        {"not a URL", QStringLiteral("a b c"), QStringLiteral("a b c")},
        {"relative text", QStringLiteral("example.com/x"), QStringLiteral("example.com/x")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(humanizeURL(c.text), c.expected);
    }
    EXPECT_EQ(URL(QStringLiteral("https://example.com/a")), QUrl(QStringLiteral("https://example.com/a")));
    // Text that makes no URL, and empty text, give an empty optional rather than an invalid QUrl,
    // so callers can test the result directly.
    EXPECT_EQ(URL(QStringLiteral("a b")), std::nullopt);
    EXPECT_EQ(URL(QString()), std::nullopt);
}

} // namespace
} // namespace kelvara
