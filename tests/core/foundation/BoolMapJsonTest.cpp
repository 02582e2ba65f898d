/*
 * Pins the text forms of two kinds of keys: the members of a JSON object of Booleans, and tax
 * rates written with at most four decimals. In the JSON half, a text is updated, compared with the
 * exact expected text and then read back to see that the same keys come out. The tax rate half
 * feeds decimals and doubles to one shared formatter. Tables hold the cases, and SCOPED_TRACE
 * names the row that fails.
 */
#include "core/foundation/json/BoolMapJson.h"

#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/decimal/TaxRate.h"

#include "support/Printers.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace kelvara;

namespace {

using namespace Qt::StringLiterals;

// Takes the list by value, so the caller's list keeps its order. Expectations with several keys go
// through here, which leaves open the order in which keys are read from the JSON text.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

TEST(BoolMapJsonTest, KeysAreTheMembersThatAreTrue)
{
    EXPECT_EQ(sorted(boolMapKeys(QStringLiteral("{\"b\":true,\"a\":true,\"c\":false}"))), (QStringList{u"a"_s, u"b"_s}));
    // Lenient syntax is read too: a key without quotes or in single quotes, a comment and a
    // trailing comma. The \n ends the comment; without it 'u2' would be part of it.
    EXPECT_EQ(boolMapKeys(QStringLiteral("{u1: true, // tagged by hand\n 'u2': false,}")), QStringList{u"u1"_s});
    EXPECT_EQ(boolMapKeys(QStringLiteral("{}")), QStringList());
    // The numbers 1 and 0 count as true and false.
    EXPECT_EQ(sorted(boolMapKeys(QStringLiteral("{\"a\":true,\"b\":1,\"c\":0,\"d\":1.0,\"e\":false}"))),
              (QStringList{u"a"_s, u"b"_s, u"d"_s}));

    // Anything but an object of Booleans reads as no keys at all.
    for (const char *text : {"", "not json", "true", "[true]", "{\"a\":true,\"b\":2}", "{\"a\":true,\"b\":-1}",
                             "{\"a\":0.5}", "{\"a\":\"true\"}", "{\"a\":\"1\"}", "{\"a\":null}",
                             "{\"a\":{\"b\":true}}"}) {
        SCOPED_TRACE(text);
        // One member that is no Boolean voids the whole object: {"a":true,"b":2} yields no keys,
        // although a is true.
        EXPECT_EQ(boolMapKeys(QString::fromUtf8(text)), QStringList());
    }
    EXPECT_EQ(boolMapKeys(std::nullopt), QStringList());
}

TEST(BoolMapJsonTest, UpdateSetsOrRemovesKeysAndWritesTheSortedCompactForm)
{
    struct Row
    {
        const char *json; // null: no text yet
        std::vector<const char *> keys;
        bool set;
        const char *expected;
    };
    const std::vector<Row> rows = {
        {nullptr, {"b", "a"}, true, "{\"a\":true,\"b\":true}"},
        {"{\"a\":true}", {"a"}, false, "{}"},
        {"{\"a\":true}", {"missing"}, false, "{\"a\":true}"},
        {"{\"a\":true,\"c\":false}", {"b"}, true, "{\"a\":true,\"b\":true,\"c\":false}"},
        {"{ \"z\" : true , \"a\" : true }", {}, true, "{\"a\":true,\"z\":true}"},
        {"{\"a\":true}", {"a", "a"}, true, "{\"a\":true}"},
        {"{\"a\":false}", {"a"}, true, "{\"a\":true}"},
        // An unreadable text is replaced, not kept.
        {"not json", {"x"}, true, "{\"x\":true}"},
        {"{\"a\":2}", {"b"}, true, "{\"b\":true}"},
        // 1 and 0 are kept, written as true and false.
        {"{\"a\":1}", {"b"}, true, "{\"a\":true,\"b\":true}"},
        {"{\"a\":1,\"c\":0}", {"b"}, false, "{\"a\":true,\"c\":false}"},
        {"[\"a\"]", {"b"}, false, "{}"},
        // A key the JSON text must escape.
        {nullptr, {"x\"y\\z"}, true, "{\"x\\\"y\\\\z\":true}"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.json ? row.json : "<absent>");
        // A null pointer becomes an absent text, which differs from an empty one.
        const std::optional<QString> json = row.json ? std::optional(QString::fromUtf8(row.json)) : std::nullopt;
        QStringList keys;
        for (const char *key : row.keys)
            keys.append(QString::fromUtf8(key));
        const QString expected = QString::fromUtf8(row.expected);
        const QString updated = updateBoolMapJson(json, keys, row.set);
        EXPECT_EQ(updated, expected);
        // Counting ":true" works since the expected text is compact, with no space after the
        // colon: {"a":true,"b":true,"c":false} holds it twice, so two keys must be read back.
        EXPECT_EQ(sorted(boolMapKeys(updated)).size(), expected.count(QStringLiteral(":true")));
    }
    EXPECT_EQ(boolMapKeys(updateBoolMapJson(std::nullopt, {u"x\"y\\z"_s}, true)), QStringList{u"x\"y\\z"_s});
}

TEST(TaxRateKeyFormatterTest, RoundsToFourPlacesHalfToEvenOnDecimals)
{
    struct Row
    {
        const char *rate;
        const char *key;
    };
    // 2.56785 and 2.56775 lie exactly halfway between two keys; both go to 2.5678, whose last
    // digit is even. Trailing zeros are dropped, and a small negative rate that rounds to zero
    // loses its sign.
    const std::vector<Row> rows = {
        {"19", "19"},
        {"19.0000", "19"},
        {"7.5", "7.5"},
        {"0.5", "0.5"},
        {"2.56789", "2.5679"},
        {"2.56785", "2.5678"},
        {"2.56775", "2.5678"},
        {"0.00005", "0"},
        {"0.00015", "0.0002"},
        {"19.00001", "19"},
        {"-7", "-7"},
        {"-0.00001", "0"},
        {"1234567.5", "1234567.5"},
        {"100000000000000000000", "100000000000000000000"},
    };
    const TaxRateKeyFormatter &formatter = mxTaxRateKeyFormatter();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.rate);
        EXPECT_EQ(formatter.string(*Decimal::fromString(QString::fromLatin1(row.rate))), QString::fromLatin1(row.key));
    }
    // A double rate is taken by its shortest digits, so 1.00005 is a tie
    // that goes to the even digit, although the binary double lies above it.
    EXPECT_EQ(formatter.string(1.00005), QStringLiteral("1"));
    EXPECT_EQ(formatter.string(19.00025), QStringLiteral("19.0002"));
    EXPECT_EQ(formatter.string(19.0), QStringLiteral("19"));
    // The sum is the double 0.30000000000000004, whose far digits vanish in the rounding.
    EXPECT_EQ(formatter.string(0.1 + 0.2), QStringLiteral("0.3"));
    EXPECT_FALSE(formatter.string(Decimal::notANumber()));
    EXPECT_FALSE(formatter.string(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(formatter.string(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(&mxTaxRateKeyFormatter(), &formatter);
}

} // namespace
