/*
 * Pins down how QVariant trees become JSON text, by comparing the output of several writers byte
 * for byte. MxJSONEncoder writes compact JSON and orders members by their written text, while
 * mxJSONString sorts by name and gives no result for values it cannot hold. The conversions behind
 * vav_jsonObject and toJSONString follow other rules for booleans, decimals, dates and data, so
 * the same input gives different text depending on the function called. An invalid QVariant stands
 * for an absent value and is distinct from an explicit null; several tests rest on that
 * difference.
 */
#include "core/foundation/json/MxJSONEncoder.h"

#include "core/foundation/time/DayNumber.h"
#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/json/JsonReader.h"
#include "core/foundation/decimal/TaxRate.h"

#include "support/Printers.h"
#include "VariantSamples.h"

#include <QDateTime>
#include <QUrl>

#include <gtest/gtest.h>

#include <limits>

using namespace kelvara;

namespace {

using namespace Qt::StringLiterals;

using test::decimal;
using test::instant;
using test::null;

// The type held by the QVariant matters as much as its value: 1.0 as a double and 42 as an int
// take different ways to their text. The expected text is in bytes, so UTF-8 is compared exactly.
struct EncodingRow
{
    const char *name;
    QVariant value;
    QByteArray expected;
};

// Other devices hash these bytes: every row is part of the stored format.
TEST(MxJSONEncoderTest, WritesTheseExactBytes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Two results are less obvious. The bytes FF FF are "//8=" in ordinary base64; the URL-safe
    // alphabet turns "/" into "_" and the padding goes, which leaves "__8". Members are ordered by
    // their text including the closing quote: after the common "a" come a space (0x20), "!"
    // (0x21), the quote (0x22) and "b" (0x62), so "a b" and "a!" precede "a", and "ab" is last. A
    // float keeps its own shortest form, so 0.1f gives 0.1 and not the longer digits of its value
    // as a double.
    const std::vector<EncodingRow> rows = {
        {"absent", QVariant(), "null"},
        {"null", null(), "null"},
        {"true", true, "true"},
        {"false", false, "false"},
        {"int", 42, "42"},
        {"negative int64", qint64(std::numeric_limits<qint64>::min()), "-9223372036854775808"},
        {"uint64", quint64(std::numeric_limits<quint64>::max()), "18446744073709551615"},
        {"double with fraction", 1.5, "1.5"},
        {"integral double", 1.0, "1"},
        {"shortest round trip", 0.1 + 0.2, "0.30000000000000004"},
        {"large double in fixed notation", 1e16, "10000000000000000"},
        {"small double in fixed notation", 1e-7, "0.0000001"},
        {"negative zero", -0.0, "0"},
        {"float", 0.1f, "0.1"},
        {"NaN double", nan, "null"},
        {"infinite double", -inf, "null"},
        {"decimal drops trailing zeros", decimal("12.50"), "12.5"},
        {"decimal keeps all 38 digits", decimal("0.33333333333333333333333333333333333333"),
         "0.33333333333333333333333333333333333333"},
        {"large decimal", decimal("1e30"), "1000000000000000000000000000000"},
        {"NaN decimal", QVariant::fromValue(Decimal::notANumber()), "null"},
        {"data as URL-safe base64 without padding", QByteArray("\xff\xff", 2), "\"__8\""},
        {"data with + and /", QByteArray("\xfb\xff", 2), "\"-_8\""},
        {"empty data", QByteArray(""), "\"\""},
        {"slash is not escaped", QStringLiteral("a/b"), "\"a/b\""},
        {"line feed", QStringLiteral("line\nfeed"), "\"line\\nfeed\""},
        {"quote and backslash", QStringLiteral("say \"hi\" \\ bye"), "\"say \\\"hi\\\" \\\\ bye\""},
        {"short control escapes", QStringLiteral("\b\f\r\t"), "\"\\b\\f\\r\\t\""},
        {"other controls in lower-case hex", QString(QString(QChar(0x01)) + QChar(0x1f) + QChar(0x1b)),
         "\"\\u0001\\u001f\\u001b\""},
        {"non-ASCII and DEL as they are", QStringLiteral("é€😀\x7f"), "\"é€😀\x7f\""},
        {"unpaired surrogates as U+FFFD, never \"?\"", QString(QStringLiteral("a") + QChar(0xDC00) + u'b' + QChar(0xD83D)),
         "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\""},
        {"a name with an unpaired surrogate", QVariantMap{{QString(QChar(0xD800)), 1}}, "{\"\xEF\xBF\xBD\":1}"},
        {"URL", QUrl(QStringLiteral("https://example.com/a b?q=1")), "\"https://example.com/a%20b?q=1\""},
        {"instant as its description", instant(), "\"2024-01-05 08:30:07 +0000\""},
        {"tax rate", QVariant::fromValue(TaxRate{19}), "{\"rate\":19}"},
        {"fractional tax rate", QVariant::fromValue(TaxRate{7.5}), "{\"rate\":7.5}"},
        {"members sorted", QVariantMap{{u"b"_s, 1}, {u"a"_s, true}}, "{\"a\":true,\"b\":1}"},
        {"whole member text decides the order",
         QVariantMap{{u"a"_s, 1}, {u"ab"_s, 4}, {u"a b"_s, 2}, {u"a!"_s, 3}}, "{\"a b\":2,\"a!\":3,\"a\":1,\"ab\":4}"},
        {"names are escaped like values", QVariantMap{{u"x\"y"_s, 1}, {u"tab\there"_s, 2}},
         "{\"tab\\there\":2,\"x\\\"y\":1}"},
        {"hash sorted like a map", QVariantHash{{u"z"_s, 1}, {u"m"_s, 2}, {u"a"_s, 3}}, "{\"a\":3,\"m\":2,\"z\":1}"},
        {"empty object and array", QVariantMap{{u"m"_s, QVariantMap()}, {u"l"_s, QVariantList()}},
         "{\"l\":[],\"m\":{}}"},
        {"nested", QVariantMap{{u"list"_s, QVariantList{1, QVariantMap{{u"z"_s, null()}, {u"y"_s, QVariantList{}}}}},
                               {u"s"_s, QStringLiteral("x")}},
         "{\"list\":[1,{\"y\":[],\"z\":null}],\"s\":\"x\"}"},
        {"absent member and element are null", QVariantMap{{u"a"_s, QVariant()}, {u"b"_s, QVariantList{1, QVariant()}}},
         "{\"a\":null,\"b\":[1,null]}"},
        {"string list", QStringList{u"b"_s, u"a"_s}, "[\"b\",\"a\"]"},
        {"other sequential container", QVariant::fromValue(QList<int>{3, 1}), "[3,1]"},
        {"map of tax rates",
         QVariantMap{{u"reduced"_s, QVariant::fromValue(TaxRate{7})}, {u"normal"_s, QVariant::fromValue(TaxRate{19})}},
         "{\"normal\":{\"rate\":19},\"reduced\":{\"rate\":7}}"},
    };
    for (const EncodingRow &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MxJSONEncoder().encodeToData(row.value), row.expected);
        // The string form must be the same text as the bytes, decoded from UTF-8.
        EXPECT_EQ(MxJSONEncoder().encodeToString(row.value), QString::fromUtf8(row.expected));
    }
}

TEST(MxJSONEncoderTest, StripNilLeavesOutAbsentMembersAndElementsOnly)
{
    // Puts absent values at three depths: as a member, as a list element and as the sole member of
    // a nested map.
    const QVariantMap value{{u"a"_s, QVariant()}, {u"b"_s, 1}, {u"n"_s, null()},
                            {u"l"_s, QVariantList{1, QVariant(), QVariantMap{{u"x"_s, QVariant()}}}}};
    // With stripping, the list loses its second element, so later ones move up. The nested map
    // loses its sole member but stays as {}, and the explicit null "n" is kept.
    EXPECT_EQ(MxJSONEncoder{true}.encodeToData(value), "{\"b\":1,\"l\":[1,{}],\"n\":null}");
    EXPECT_EQ(MxJSONEncoder{false}.encodeToData(value), "{\"a\":null,\"b\":1,\"l\":[1,null,{\"x\":null}],\"n\":null}");
    // At the top level there is nothing to leave the value out of, so it is written as null even
    // with stripping.
    EXPECT_EQ(MxJSONEncoder{true}.encodeToData(QVariant()), "null");
}

TEST(MxJSONEncoderTest, EveryCharacterReadsBackUnchanged)
{
    QString all;
    // Covers U+0000 to U+024F one by one, which includes the control characters, the quote and the
    // backslash.
    for (char16_t c = 0; c < 0x250; ++c)
        all += QChar(c);
    // Adds the line and paragraph separators, a character that needs a surrogate pair, and the
    // characters where escaping matters.
    all += QStringLiteral("\u2028\u2029😀/\\\"");
    // The same text serves as member name, member value and list element, so escaping is checked
    // in these places alike.
    const QVariantMap value{{all, all}, {QStringLiteral("list"), QVariantList{all, -1, 2.5, true, null()}}};
    const QByteArray bytes = MxJSONEncoder().encodeToData(value);
    // Both reader modes must give the same value back, so the encoder's escapes have to be valid
    // in strict JSON and in JSON5.
    for (const bool json5 : {false, true}) {
        SCOPED_TRACE(json5 ? "JSON5 reader" : "strict reader");
        const Result<QVariant> read = JsonReader(JsonReader::Options{true, json5, false}).read(bytes);
        ASSERT_TRUE(read.ok()) << read.error().message.toStdString();
        EXPECT_EQ(read.value(), QVariant(value));
    }
}

TEST(MxJSONEncoderTest, JsonStringSortsByNameAndRefusesWhatJsonCannotHold)
{
    const QVariantMap columns{{u"b"_s, QStringLiteral("a/b")}, {u"a b"_s, 2}, {u"a"_s, QVariantList{1, 2.5, true, null()}}};
    // By name, unlike MxJSONEncoder's member-text order: "a" before "a b".
    EXPECT_EQ(mxJSONString(columns), QStringLiteral("{\"a\":[1,2.5,true,null],\"a b\":2,\"b\":\"a/b\"}"));
    // A decimal is written as a number without its trailing zero; toJSONString, by contrast,
    // writes decimals as strings.
    EXPECT_EQ(mxJSONString(QVariantList{decimal("1.50")}), QStringLiteral("[1.5]"));

    // The top level must be a map or a list: an absent value and a bare string give no result.
    EXPECT_FALSE(mxJSONString(QVariant()));
    EXPECT_FALSE(mxJSONString(QStringLiteral("top-level text")));
    // One unsupported value inside a container makes the whole call fail; it is neither skipped
    // nor replaced by null. This holds for bytes, for dates and for NaN.
    EXPECT_FALSE(mxJSONString(QVariantList{QByteArray("x")}));
    EXPECT_FALSE(mxJSONString(QVariantList{instant()}));
    EXPECT_FALSE(mxJSONString(QVariantMap{{u"x"_s, std::numeric_limits<double>::quiet_NaN()}}));
}

TEST(MxJSONEncoderTest, JsonCompatibleConvertsWhatTheWriterNeeds)
{
    const QVariantMap value{{u"data"_s, QByteArray("\xff\xff", 2)},
                            {u"null"_s, null()},
                            {u"absent"_s, QVariant()},
                            {u"url"_s, QUrl(QStringLiteral("https://example.com/x"))},
                            {u"rate"_s, QVariant::fromValue(TaxRate{19})},
                            {u"list"_s, QVariantList{1, null(), QVariant(), QStringLiteral("s")}},
                            {u"flag"_s, true},
                            {u"when"_s, instant()}};
    // Null and absent values both disappear, from the map and from the list, whose four elements
    // shrink to two. Data becomes URL-safe base64 and the tax rate a map, while the date stays a
    // date for the writer to deal with.
    const QVariantMap expected{{u"data"_s, QStringLiteral("__8")},
                               {u"url"_s, QStringLiteral("https://example.com/x")},
                               {u"rate"_s, QVariantMap{{u"rate"_s, 19.0}}},
                               {u"list"_s, QVariantList{1, QStringLiteral("s")}},
                               {u"flag"_s, true},
                               {u"when"_s, instant()}};
    EXPECT_EQ(mxJSONCompatible(value), QVariant(expected));
    // At the top level a null turns into an absent value, in line with its removal inside
    // containers.
    EXPECT_FALSE(mxJSONCompatible(null()).isValid());
    // Checks the type on its own, so that a flag turned into a number would be noticed.
    EXPECT_EQ(mxJSONCompatible(value).toMap().value(u"flag"_s).typeId(), QMetaType::Bool);
}

TEST(MxJSONEncoderTest, UnwrapAnyTurnsAbsentIntoNull)
{
    // The type id is compared because it tells an explicit null from an invalid QVariant.
    EXPECT_EQ(mxUnwrapAny(QVariant()).typeId(), QMetaType::Nullptr);
    EXPECT_EQ(mxUnwrapAny(5), QVariant(5));
}

TEST(MxJSONEncoderTest, OlderConversionsRebuildNumbersAndWriteDatesAndData)
{
    const QVariantMap value{{u"flag"_s, true},
                            {u"n"_s, 3},
                            {u"amount"_s, decimal("12.50")},
                            {u"when"_s, instant()},
                            {u"data"_s, QByteArray("\xff\xff", 2)},
                            {u"days"_s, QVariant::fromValue(VavDays(20240105))},
                            {u"nested"_s, QVariantList{false, QStringLiteral("t"), null()}}};
    const QVariantMap object = vav_jsonObject(value).toMap();
    // The boolean has become a double, so true is 1.0 here and is written as 1 below.
    EXPECT_EQ(object.value(u"flag"_s).typeId(), QMetaType::Double);
    EXPECT_EQ(object.value(u"flag"_s), QVariant(1.0));
    EXPECT_EQ(object.value(u"amount"_s), QVariant(QStringLiteral("12.5")));
    // Dates keep their milliseconds in this form, whereas MxJSONEncoder writes the same instant as
    // "2024-01-05 08:30:07 +0000".
    EXPECT_EQ(object.value(u"when"_s), QVariant(QStringLiteral("2024-01-05T08:30:07.250Z")));
    // Ordinary base64 with padding, unlike the "__8" that MxJSONEncoder writes for the same two
    // bytes.
    EXPECT_EQ(object.value(u"data"_s), QVariant(QStringLiteral("//8=")));
    EXPECT_EQ(object.value(u"days"_s), QVariant(qint64(20240105)));

    // Booleans inside the nested list are converted as well: false appears as 0. The null there is
    // kept, not dropped as mxJSONCompatible would do.
    EXPECT_EQ(toJSONString(value), QStringLiteral("{\"amount\":\"12.5\",\"data\":\"//8=\",\"days\":20240105,"
                                                  "\"flag\":1,\"n\":3,\"nested\":[0,\"t\",null],"
                                                  "\"when\":\"2024-01-05T08:30:07.250Z\"}"));
    EXPECT_EQ(toJSONData(QVariantList{1}), QByteArray("[1]"));
    // A URL is not converted by this function: the result is a string that starts with "ERROR:",
    // so a caller gets a valid value and no sign of failure other than that text.
    EXPECT_EQ(vav_jsonObject(QUrl(QStringLiteral("https://x.example"))), QVariant(QStringLiteral("ERROR:https://x.example")));
    // An infinite number and an absent top-level value both give no result.
    EXPECT_FALSE(toJSONData(QVariantList{std::numeric_limits<double>::infinity()}));
    EXPECT_FALSE(toJSONData(QVariant()));
}

TEST(MxJSONEncoderTest, PrettyFormIndentsSortsAndFailsOnNonFiniteNumbers)
{
    const QVariantMap value{{u"b"_s, QVariantList{1, QStringLiteral("x/y")}}, {u"a"_s, QVariantMap()}, {u"c"_s, QVariantList()},
                            {u"d"_s, QVariantMap{{u"z"_s, true}, {u"y"_s, null()}}}};
    // Two spaces per level, a space on both sides of the colon, and a blank line inside empty
    // containers. "z" was true and appears as 1, since this form converts booleans to numbers too.
    const char *expected = "{\n"
                           "  \"a\" : {\n"
                           "\n"
                           "  },\n"
                           "  \"b\" : [\n"
                           "    1,\n"
                           "    \"x/y\"\n"
                           "  ],\n"
                           "  \"c\" : [\n"
                           "\n"
                           "  ],\n"
                           "  \"d\" : {\n"
                           "    \"y\" : null,\n"
                           "    \"z\" : 1\n"
                           "  }\n"
                           "}";
    EXPECT_EQ(toJSONDataPretty(value), QByteArray(expected));
    EXPECT_EQ(toJSONPretty(value), QString::fromUtf8(expected));
    // An empty list at the top level keeps the blank line between its brackets.
    EXPECT_EQ(toJSONPretty(QVariantList()), QStringLiteral("[\n\n]"));
    EXPECT_FALSE(toJSONPretty(QVariantList{std::numeric_limits<double>::quiet_NaN()}));

    // The same form of the values as they are: true stays true.
    EXPECT_EQ(toJsonDataPretty(value), QByteArray(expected).replace("\"z\" : 1", "\"z\" : true"));
    // As with mxJSONString, a bare string at the top level gives no result.
    EXPECT_FALSE(toJsonDataPretty(QStringLiteral("not a container")));
}

} // namespace
