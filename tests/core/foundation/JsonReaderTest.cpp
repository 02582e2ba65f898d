/*
 * Pins how JSON text becomes QVariant values and which texts are refused, for a lenient reader
 * that takes JSON5 and a strict one that does not. Many results are written out again with
 * MxJSONEncoder and compared as text, so those rows depend on the writer as well; value types are
 * checked separately where the text would hide them. The last tests cover the layers above the
 * reader: MxAnyCodable, which narrows values to plain ones, and TaxRate, which decodes a map of
 * named rates.
 */
#include "core/foundation/json/JsonReader.h"

#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/json/MxAnyCodable.h"
#include "core/foundation/json/MxJSONEncoder.h"
#include "core/foundation/decimal/TaxRate.h"

#include "support/Printers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kelvara;

namespace {

using namespace Qt::StringLiterals;

JsonReader lenient()
{
    return JsonReader();
}

JsonReader strict()
{
    // The first flag admits a lone value such as 1 as the whole text, and the last one turns on
    // decimals. The tests below build their other readers with the same positions.
    return JsonReader(JsonReader::Options{true, false, false});
}

// A refused text is recorded as a failure and gives an invalid QVariant, so the test goes on. That
// is distinct from a JSON null, which is a valid variant of type Nullptr.
QVariant readOk(const JsonReader &reader, QByteArrayView text)
{
    const Result<QVariant> value = reader.read(text);
    EXPECT_TRUE(value.ok()) << text.toByteArray().toStdString() << ": "
                            << (value.ok() ? std::string() : value.error().message.toStdString());
    return value ? value.value() : QVariant();
}

// Names come out in sorted order because QVariantMap is ordered by key, so the expected texts list
// them sorted and not as in the input.
QByteArray written(const QVariant &value)
{
    return MxJSONEncoder().encodeToData(value);
}

TEST(JsonReaderTest, KeepsIntegersUnsignedAndDoublesApart)
{
    struct Row
    {
        const char *text;
        int type;
        QVariant value;
    };
    // Integers take the first type that fits: qint64 up to 9223372036854775807, quint64 from one
    // above that to 18446744073709551615, and double beyond. A fraction or exponent makes a double
    // even when the value is whole, and -0 becomes the integer 0 without its sign.
    const std::vector<Row> rows = {
        {"3", QMetaType::LongLong, qint64(3)},
        {"-3", QMetaType::LongLong, qint64(-3)},
        {"-0", QMetaType::LongLong, qint64(0)},
        {"9223372036854775807", QMetaType::LongLong, std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", QMetaType::LongLong, std::numeric_limits<qint64>::min()},
        {"9223372036854775808", QMetaType::ULongLong, quint64(9223372036854775808ull)},
        {"18446744073709551615", QMetaType::ULongLong, std::numeric_limits<quint64>::max()},
        {"18446744073709551616", QMetaType::Double, 18446744073709551616.0},
        {"3.5", QMetaType::Double, 3.5},
        {"3.0", QMetaType::Double, 3.0},
        {"1e2", QMetaType::Double, 100.0},
        {"true", QMetaType::Bool, true},
        {"null", QMetaType::Nullptr, QVariant::fromValue(nullptr)},
        {"\"a\\u00e9\\ud83d\\ude00\"", QMetaType::QString, QStringLiteral("aé😀")},
    };
    for (const JsonReader &reader : {lenient(), strict()}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(row.text);
            const QVariant value = readOk(reader, row.text);
            // The type needs its own check because QVariant compares numbers of different types by
            // value, so 3 and 3.0 would pass as equal.
            EXPECT_EQ(value.typeId(), row.type);
            EXPECT_EQ(value, row.value);
        }
    }
}

TEST(JsonReaderTest, DecimalsKeepEveryDigitOfNonIntegers)
{
    const JsonReader reader(JsonReader::Options{true, false, true});
    // Dereferences the parsed value, so the text given here must be a valid decimal.
    const auto decimal = [](const char *text) { return QVariant::fromValue(*Decimal::fromString(QString::fromLatin1(text))); };
    EXPECT_EQ(readOk(reader, "12.50"), decimal("12.5"));
    EXPECT_EQ(readOk(reader, "0.33333333333333333333333333333333333333"),
              decimal("0.33333333333333333333333333333333333333"));
    // An integer too large for 64 bits becomes a Decimal here, where the readers without decimals
    // give a rounded double. Integers that fit stay integers, as the next check shows.
    EXPECT_EQ(readOk(reader, "123456789012345678901234567890"), decimal("123456789012345678901234567890"));
    EXPECT_EQ(readOk(reader, "19").typeId(), QMetaType::LongLong);
    // What the writer writes comes back with the same bytes.
    const QByteArray details = "{\"19\":0.33333333333333333333333333333333333333,\"7\":1.05}";
    EXPECT_EQ(written(readOk(reader, details)), details);
    // Both calls return the same object, so callers share a single decoder.
    EXPECT_EQ(&mxJSONDecoder(), &mxJSONDecoder());
    EXPECT_TRUE(mxJSONDecoder().options().decimals);
    EXPECT_FALSE(mxJSONDecoder().options().json5);
}

TEST(JsonReaderTest, ReadsObjectsAndArrays)
{
    const QVariant value = readOk(lenient(), "{\"a\":[1,{\"b\":null}],\"e\":{},\"l\":[],\"a\":[2]}");
    // A repeated name keeps its last value.
    const QVariantMap expected{{u"a"_s, QVariantList{qint64(2)}}, {u"e"_s, QVariantMap()}, {u"l"_s, QVariantList()}};
    EXPECT_EQ(value, QVariant(expected));
    // The strict reader also skips a byte-order mark and white space before the text.
    EXPECT_EQ(written(readOk(strict(), "\xEF\xBB\xBF [1, {\"b\": null}]")), "[1,{\"b\":null}]");
}

TEST(JsonReaderTest, ReadsJson5)
{
    struct Row
    {
        const char *text;
        const char *expected; // as MxJSONEncoder writes the result
    };
    // A backslash before a line break joins the lines, whether the break is LF, CR LF or U+2028;
    // before a letter with no special meaning, as in \a, it just drops out. The literal with
    // U+2028 is split so that the d of "done" is not read as part of the hex escape.
    const std::vector<Row> rows = {
        {"// comment\n{a:1, /* more */ 'b': 'x', }", "{\"a\":1,\"b\":\"x\"}"},
        {"[1,2,]", "[1,2]"},
        {"{$name_1: true, _x: false}", "{\"$name_1\":true,\"_x\":false}"},
        {"{null: 1, true: 2, Infinity: 3, NaN: 4}", "{\"Infinity\":3,\"NaN\":4,\"null\":1,\"true\":2}"},
        {"{ß: 1, \\u0061b: 2, a\\u0062c: 3}", "{\"ab\":2,\"abc\":3,\"ß\":1}"},
        {"'it\\'s \"q\"'", "\"it's \\\"q\\\"\""},
        {"'\\x41\\v\\0\\a\\é'", "\"A\\u000b\\u0000aé\""},
        {"'line \\\ncontinued \\\r\nand \\\xE2\x80\xA8" "done'", "\"line continued and done\""},
        {"\"a\\/b\"", "\"a/b\""},
        {"'é'", "\"é\""},
        {"0x1F", "31"},
        {"-0x10", "-16"},
        {"0xFFFFFFFFFFFFFFFF", "18446744073709551615"},
        {"+5", "5"},
        {".5", "0.5"},
        {"-.5e1", "-5"},
        {"5.", "5"},
        {"\xC2\xA0[1]\xE2\x80\xA8\v\f", "[1]"},
        {"\xEF\xBB\xBF[1]", "[1]"},
        {"[1, // trailing comment\n]", "[1]"},
        {"{a:[{b:[],},],}", "{\"a\":[{\"b\":[]}]}"},
        {"'a\tb'", "\"a\\tb\""},
        {"{\"k\tx\": \"\t\x01\"}", "{\"k\\tx\":\"\\t\\u0001\"}"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(written(readOk(lenient(), row.text)), QByteArray(row.expected));
    }
    // Written out, 5. and 5 look the same, so the rows above cannot show that one is a double; the
    // type can.
    EXPECT_EQ(readOk(lenient(), "0x1F").typeId(), QMetaType::LongLong);
    EXPECT_EQ(readOk(lenient(), "5.").typeId(), QMetaType::Double);
}

TEST(JsonReaderTest, PutsInfinityAndNaNInTheirPlaces)
{
    // The special numbers stand between ordinary values and inside a nested object, so one put in
    // a wrong place or dropped would shift or change its neighbours.
    const QVariantList list = readOk(lenient(), "[Infinity, 'x', {k: NaN, n: null}, +Infinity, -Infinity, -NaN, 2]").toList();
    // Must stop the test on failure, since the lines below index up to 6.
    ASSERT_EQ(list.size(), 7);
    EXPECT_EQ(list[0], QVariant(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(list[1], QVariant(QStringLiteral("x")));
    // NaN is not equal to itself, so it has to be tested with isnan.
    EXPECT_TRUE(std::isnan(list[2].toMap().value(u"k"_s).toDouble()));
    EXPECT_EQ(list[2].toMap().value(u"k"_s).typeId(), QMetaType::Double);
    EXPECT_EQ(list[2].toMap().value(u"n"_s).typeId(), QMetaType::Nullptr);
    EXPECT_EQ(list[3], QVariant(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(list[4], QVariant(-std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(std::isnan(list[5].toDouble()));
    EXPECT_EQ(list[6], QVariant(qint64(2)));
}

TEST(JsonReaderTest, BadInputGivesASyntaxErrorWithItsPlace)
{
    // Some of these lie close to accepted input: one trailing comma is fine but two are not, and a
    // raw tab may stand in a string but a raw line break may not. 1e400 is beyond the range of a
    // double and is refused instead of becoming infinity.
    const char *bad[] = {"",      "   ",     "{",         "[1,,2]",  "[,]",       "{a:1,,}", "{'a' 1}",
                         "tru",   "foo",     "[1] x",     "/* open", "'open",     "01",      "0x",
                         "'\\1'", "\"\\x4\"", "{\"a\":1", "[1 2]",   "\"\xff\"", "{a:1}}", "[\"a\nb\"]",
                         "{1:2}", "[-]",    "1e400"};
    for (const char *text : bad) {
        SCOPED_TRACE(text);
        const Result<QVariant> value = lenient().read(QByteArrayView(text));
        ASSERT_FALSE(value.ok());
        EXPECT_EQ(value.error().domain, QString::fromLatin1(kJsonErrorDomain));
        EXPECT_EQ(value.error().code, int(JsonError::syntax));
        EXPECT_TRUE(value.error().message.startsWith(QStringLiteral("JSON text is not valid at line ")))
            << value.error().message.toStdString();
    }
    const Result<QVariant> typo = lenient().read(QByteArrayView("{\n  // note\n  'a': tru\n}"));
    ASSERT_FALSE(typo.ok());
    EXPECT_TRUE(typo.error().message.startsWith(QStringLiteral("JSON text is not valid at line 3, column ")))
        << typo.error().message.toStdString();
    const Result<QVariant> comment = lenient().read(QByteArrayView("[1,\n /* open"));
    // The place is where the comment opens, not where the text ends. Columns count from 1, so the
    // slash after one space is in column 2.
    EXPECT_EQ(comment.error().message, QStringLiteral("JSON text is not valid at line 2, column 2: unterminated comment"));
}

TEST(JsonReaderTest, StrictReaderRefusesJson5AndFragmentsWhenAsked)
{
    // A raw tab inside a string belongs to this list: plain JSON requires control characters to be
    // escaped.
    for (const char *text : {"{a:1}", "// c\n[1]", "[1,]", "'a'", "+1", ".5", "0x10", "NaN", "[Infinity]", "\"a\tb\""}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(strict().read(QByteArrayView(text)).ok());
    }
    const JsonReader containersOnly(JsonReader::Options{false, false, false});
    const Result<QVariant> fragment = containersOnly.read(QByteArrayView("1"));
    ASSERT_FALSE(fragment.ok());
    // A lone value has a code of its own, because the text is valid JSON and just not an object or
    // array.
    EXPECT_EQ(fragment.error().code, int(JsonError::notAContainer));
    EXPECT_TRUE(containersOnly.read(QByteArrayView(" [1]")).ok());

    EXPECT_EQ(fromJSON(QByteArray("{\"a\":[1]}")), QVariant(QVariantMap{{u"a"_s, QVariantList{qint64(1)}}}));
    EXPECT_EQ(fromJSON(QStringLiteral("[\"é\"]")), QVariant(QVariantList{QStringLiteral("é")}));
    // fromJSON reports no error: a lone value, JSON5 and broken text alike give an invalid
    // QVariant, so a caller cannot tell them apart.
    EXPECT_FALSE(fromJSON(QByteArray("1")).isValid());
    EXPECT_FALSE(fromJSON(QByteArray("{a:1}")).isValid());
    EXPECT_FALSE(fromJSON(QByteArray("[")).isValid());
}

TEST(JsonReaderTest, KeepsAFeffThatStartsAStringOrName)
{
    // U+FEFF is also the byte-order mark. A reader that strips a leading mark from each string it
    // converts would lose this character, and two different names could become the same.
    const QString feff(QChar(0xFEFF));
    const QVariant expected = QVariantMap{{QString(feff + u'k'), QString(feff + u'v')}};
    const struct {
        const char *name;
        QByteArray text;
    } cases[] = {
        {"escaped", "{\"\\uFEFFk\":\"\\uFEFFv\"}"},
        {"as UTF-8", "{\"\xEF\xBB\xBFk\":\"\xEF\xBB\xBFv\"}"},
        {"after a byte-order mark before the text", "\xEF\xBB\xBF{\"\xEF\xBB\xBFk\":\"\\uFEFFv\"}"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readOk(lenient(), c.text), expected);
        EXPECT_EQ(readOk(strict(), c.text), expected);
        EXPECT_EQ(readOk(mxJSONDecoder(), c.text), expected);
        EXPECT_EQ(fromJSON(c.text), expected);
    }
    EXPECT_EQ(readOk(lenient(), "{'\\uFEFFk': '\xEF\xBB\xBFv'}"), expected);
    // Two in a row show that not even one is taken off the front.
    EXPECT_EQ(readOk(lenient(), "\"\\uFEFF\\uFEFF\""), QVariant(QString(feff + feff)));
    EXPECT_EQ(readOk(lenient(), "[\"\\uFEFF\"]"), QVariant(QVariantList{feff}));
    // Read from a QString: a U+FEFF before the whole text is a byte-order mark.
    EXPECT_EQ(lenient().read(QString(feff + QStringLiteral("[\"") + feff + QStringLiteral("\"]"))).value(),
              QVariant(QVariantList{feff}));
}

TEST(JsonReaderTest, RefusesNestingDeeperThanTheLimit)
{
    const int limit = JsonReader::kMaxDepth;
    // Brackets are balanced in both texts, so depth is the one reason for refusal: exactly
    // kMaxDepth levels pass and one more fails.
    const QByteArray deepest = QByteArray(limit, '[') + QByteArray(limit, ']');
    EXPECT_TRUE(lenient().read(deepest).ok());
    const QByteArray tooDeep = QByteArray(limit + 1, '[') + QByteArray(limit + 1, ']');
    for (const JsonReader &reader : {lenient(), strict()}) {
        const Result<QVariant> value = reader.read(tooDeep);
        ASSERT_FALSE(value.ok());
        EXPECT_EQ(value.error().code, int(JsonError::tooDeep));
    }
}

TEST(MxAnyCodableTest, DecodesJsonValuesToPlainValues)
{
    const auto decoded = [](const char *text) {
        // Takes the reader's value without a check, so the text must be valid JSON; what is tested
        // here is the decoding after it.
        const Result<MxAnyCodable> value = MxAnyCodable::decode(JsonReader().read(QByteArrayView(text)).value());
        EXPECT_TRUE(value.ok()) << text;
        return value ? value.value().value : QVariant();
    };
    EXPECT_EQ(decoded("3").typeId(), QMetaType::LongLong);
    EXPECT_EQ(decoded("3.5"), QVariant(3.5));
    // The reader alone keeps 3.0 as a double; decoding turns a whole double into an integer. In
    // the other direction, the unsigned value below becomes a double and loses its last digits.
    EXPECT_EQ(decoded("3.0").typeId(), QMetaType::LongLong);
    EXPECT_EQ(decoded("18446744073709551615").typeId(), QMetaType::Double);
    EXPECT_EQ(decoded("true").typeId(), QMetaType::Bool);
    EXPECT_EQ(decoded("null").typeId(), QMetaType::Nullptr);
    EXPECT_EQ(decoded("{\"a\":{\"b\":[1,null,\"x\"]}}"),
              QVariant(QVariantMap{{u"a"_s, QVariantMap{{u"b"_s, QVariantList{qint64(1), QVariant::fromValue(nullptr),
                                                                         QStringLiteral("x")}}}}}));
    const MxAnyCodable three = MxAnyCodable::decode(qint64(3)).value();
    EXPECT_EQ(written(three.encode().value()), "3");

    const Result<MxAnyCodable> data = MxAnyCodable::decode(QByteArray("x"));
    ASSERT_FALSE(data.ok());
    EXPECT_EQ(data.error().code, int(JsonError::unsupportedType));
    EXPECT_EQ(data.error().message, QStringLiteral("Unsupported type"));
}

TEST(MxAnyCodableTest, EncodesJsonValuesAndRefusesOthers)
{
    // An invalid QVariant is written as null, both as a map member and as a list element. The
    // amount is 1250 * 10^-2, written as 12.5 without a trailing zero.
    const MxAnyCodable change{QVariantMap{{u"absent"_s, QVariant()}, {u"list"_s, QVariantList{1, QVariant(), 2.5}},
                                          {u"amount"_s, QVariant::fromValue(Decimal(1250).multipliedByPowerOf10(-2))}}};
    const Result<QVariant> encoded = change.encode();
    ASSERT_TRUE(encoded.ok());
    EXPECT_EQ(written(encoded.value()), "{\"absent\":null,\"amount\":12.5,\"list\":[1,null,2.5]}");

    // The unsupported value sits inside a list, so encoding must look into containers. The message
    // names the type, which the one from decode does not.
    const Result<QVariant> data = MxAnyCodable{QVariantList{QByteArray("x")}}.encode();
    ASSERT_FALSE(data.ok());
    EXPECT_EQ(data.error().code, int(JsonError::unsupportedType));
    EXPECT_EQ(data.error().message, QStringLiteral("Unsupported type: QByteArray"));
}

TEST(TaxRateTest, DecodesAMapOfNamedRates)
{
    // The extra member "note" is ignored and does not make the entry fail.
    const Result<QMap<QString, TaxRate>> rates =
        TaxRate::decodeMap("{\"normal\":{\"rate\":19},\"reduced\":{\"rate\":7.5,\"note\":\"food\"}}");
    ASSERT_TRUE(rates.ok()) << rates.error().message.toStdString();
    // The parentheses around the map are needed: the macro would otherwise split its arguments at
    // the commas inside the braces.
    EXPECT_EQ(rates.value(), (QMap<QString, TaxRate>{{u"normal"_s, TaxRate{19}}, {u"reduced"_s, TaxRate{7.5}}}));
    EXPECT_TRUE(TaxRate::decodeMap("{}").value().isEmpty());

    struct Row
    {
        const char *text;
        JsonError code;
    };
    // A missing rate and a rate of null are different errors. Neither the string "19" nor true is
    // converted to a number, and unquoted names are a syntax error, so this decoder does not take
    // JSON5.
    const std::vector<Row> bad = {
        {"{\"a\":19}", JsonError::typeMismatch},
        {"{\"a\":{\"value\":19}}", JsonError::keyNotFound},
        {"{\"a\":{\"rate\":\"19\"}}", JsonError::typeMismatch},
        {"{\"a\":{\"rate\":null}}", JsonError::typeMismatch},
        {"{\"a\":{\"rate\":true}}", JsonError::typeMismatch},
        {"[]", JsonError::typeMismatch},
        {"{a:{rate:19}}", JsonError::syntax},
        {"", JsonError::syntax},
    };
    for (const Row &row : bad) {
        SCOPED_TRACE(row.text);
        const Result<QMap<QString, TaxRate>> result = TaxRate::decodeMap(QByteArrayView(row.text));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().code, int(row.code));
    }
    // The message names both the entry and the missing member, so a bad rate can be found in a map
    // of many.
    EXPECT_EQ(TaxRate::decodeMap("{\"a\":{\"value\":19}}").error().message,
              QStringLiteral("Tax rate \"a\": A tax rate has no member \"rate\""));
}

} // namespace
