/*
 * Pins down how PropertyList turns QVariant trees into XML bytes and reads XML or binary bytes
 * back. Both directions return a Result, which holds either the value or an error with a code. XML
 * cases mostly go through plist(), which puts a fragment into the full document frame; binary
 * cases are mostly built object by object, where a container names its members by object number.
 * The same read() takes both forms, with no argument to tell them apart. Larger groups of cases
 * sit in tables, and SCOPED_TRACE names the row that failed.
 */
#include "core/foundation/data/PropertyList.h"
#include "support/BinaryPropertyLists.h"
#include "support/Printers.h"

#include <QDateTime>
#include <QTimeZone>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;
using test::arrayOf;
using test::asciiText;
using test::binaryPlist;
using test::nestedArrays;

// The frame serves two ends: it is the exact text the writer must put around a value, and the
// usual input for the reader. A change here therefore also changes what the test of the written
// form demands, down to the line break before the closing tag.
QByteArray plist(const char *body)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                      "<plist version=\"1.0\">\n")
        + body + "\n</plist>\n";
}

// Whole seconds in UTC, because the XML dates tested here, such as 2024-01-05T10:20:30Z, carry
// neither milliseconds nor another zone.
QDateTime utcTime(int y, int m, int d, int h, int min, int s)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s), QTimeZone::utc());
}

TEST(PropertyList, EveryKindOfValueSurvivesARoundTrip)
{
    // The text holds what XML must escape, above all \r: a parser turns a bare "\r\n" into "\n",
    // so the pair survives only if the writer escapes it. The integers run from the least qint64
    // to the greatest quint64, a span that no single 64-bit type covers. The data starts with a
    // zero byte and so needs its length given; 12 counts four escaped bytes, seven characters and
    // the closing zero of the literal.
    const QVariantMap value{
        {u"text"_s, u"a & b < c > d \"q\" 'a'\r\n\ttabs, ümlaut, 🎉"_s},
        {u"empty text"_s, u""_s},
        {u"integers"_s, QVariantList{qint64(0), qint64(-1), std::numeric_limits<qint64>::min(),
                                     std::numeric_limits<qint64>::max(), std::numeric_limits<quint64>::max()}},
        {u"reals"_s, QVariantList{0.1, -2.5e-300, 1e300, std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity()}},
        {u"flags"_s, QVariantList{true, false}},
        {u"date"_s, utcTime(2024, 2, 29, 23, 59, 58)},
        {u"data"_s, QByteArray("\x00\x01\xfe\xff binary", 12)},
        {u"empty data"_s, QByteArray()},
        {u"nested"_s, QVariantMap{{u"list"_s, QVariantList{QVariantMap{}, QVariantList{}, u"x"_s}}}},
        {u"key <&>"_s, u"escaped key"_s},
    };
    const Result<QByteArray> xml = PropertyList::write(value);
    ASSERT_TRUE(xml.ok()) << xml.error().message.toStdString();
    const Result<QVariant> read = PropertyList::read(xml.value());
    ASSERT_TRUE(read.ok()) << read.error().message.toStdString();
    EXPECT_EQ(read.value(), QVariant(value));

    // NaN is tested apart from the map because it never equals itself, so the comparison above
    // would fail even after a perfect round trip. It also shows that a bare number can be the top
    // value.
    const Result<QVariant> nan = PropertyList::read(PropertyList::write(std::nan("")).value());
    ASSERT_TRUE(nan.ok());
    EXPECT_TRUE(std::isnan(nan.value().toDouble()));
}

TEST(PropertyList, WritesThePlatformsTabIndentedForm)
{
    // The keys are given as b, a, c, d but expected as a, b, c, d: QVariantMap keeps them sorted,
    // which makes the output the same for the same content.
    const QVariantMap value{{u"b"_s, QVariantList{qint64(1), 2.5}},
                            {u"a"_s, QVariantMap{}},
                            {u"c"_s, QByteArray("hi")},
                            {u"d"_s, utcTime(2024, 1, 5, 10, 20, 30)}};
    // The comparison is byte for byte. An empty dictionary shrinks to one tag, and the base64
    // lines stand at the same depth as their data tag, not one deeper. "hi" is the bytes 68 69,
    // which give the six-bit groups 26, 6 and 36, so "aGk" and one "=" as padding.
    EXPECT_EQ(PropertyList::write(value).value(), plist("<dict>\n"
                                                        "\t<key>a</key>\n"
                                                        "\t<dict/>\n"
                                                        "\t<key>b</key>\n"
                                                        "\t<array>\n"
                                                        "\t\t<integer>1</integer>\n"
                                                        "\t\t<real>2.5</real>\n"
                                                        "\t</array>\n"
                                                        "\t<key>c</key>\n"
                                                        "\t<data>\n"
                                                        "\taGk=\n"
                                                        "\t</data>\n"
                                                        "\t<key>d</key>\n"
                                                        "\t<date>2024-01-05T10:20:30Z</date>\n"
                                                        "</dict>"));
}

TEST(PropertyList, ReadsTheFormsOtherWritersUse)
{
    // Input that the writer tested above would not produce but read() must accept. The wrapper and
    // the declaration may be missing, numbers may have blanks or a plus sign around them, and 0x1F
    // counts as 16 + 15 = 31. Base64 is joined across its line breaks before decoding. One string
    // may reach the parser in several pieces: "&#x41;", "&amp;" and the CDATA block must add up to
    // "A&<b>". A repeated key is no error; the later value replaces the earlier one.
    const struct {
        const char *name;
        QByteArray xml;
        QVariant expected;
    } rows[] = {
        {"comments and blank lines", plist("<!-- settings -->\n<dict>\n\n<key>k</key><!-- x --><true/></dict>"),
         QVariantMap{{u"k"_s, true}}},
        {"no wrapper", "<array><string>a</string></array>", QVariantList{u"a"_s}},
        {"no declaration", "<plist><integer> +42 </integer></plist>", qint64(42)},
        {"hexadecimal integer", plist("<integer>0x1F</integer>"), qint64(31)},
        {"real without fraction", plist("<real>3</real>"), 3.0},
        {"real with exponent", plist("<real>-1.5E2</real>"), -150.0},
        {"data over lines", plist("<data>\n\taGVs\n\tbG8=\n</data>"), QByteArray("hello")},
        {"character references and CDATA", plist("<string>&#x41;&amp;<![CDATA[<b>]]></string>"), u"A&<b>"_s},
        {"later key wins", plist("<dict><key>k</key><string>1</string><key>k</key><string>2</string></dict>"),
         QVariantMap{{u"k"_s, u"2"_s}}},
        {"empty string element", plist("<string/>"), u""_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const Result<QVariant> read = PropertyList::read(row.xml);
        ASSERT_TRUE(read.ok()) << read.error().message.toStdString();
        EXPECT_EQ(read.value(), row.expected);
    }
}

TEST(PropertyList, RefusesWhatIsNoPropertyList)
{
    using Code = PropertyList::ErrorCode;
    // The loop runs up to and including kMaxDepth, so this opens one array more than allowed. None
    // of them is closed: the reader must notice the depth on the way down, since at the end of the
    // input it would find broken XML instead.
    QByteArray deep;
    for (int i = 0; i <= PropertyList::kMaxDepth; ++i)
        deep += "<array>";
    // The codes separate three stages. Broken XML, stray text and any use of an undeclared or
    // self-declared entity are malformed; sound XML whose elements stand in the wrong place is
    // unexpectedElement; an element whose text does not parse is badValue. chopped(10) removes
    // just the "\n</plist>\n" that plist() appends, so the dictionary stays open. The two integers
    // miss the range by one: 2^64 is one above the greatest quint64, and the other is one below
    // the least qint64. 2023 had no 29 February.
    const struct {
        const char *name;
        QByteArray xml;
        Code code;
    } rows[] = {
        {"empty input", "", Code::malformed},
        {"not XML", "{\"a\": 1}", Code::malformed},
        {"cut off", plist("<dict><key>a</key>").chopped(10), Code::malformed},
        {"empty plist", "<plist></plist>", Code::unexpectedElement},
        {"two values", plist("<true/><false/>"), Code::unexpectedElement},
        {"unknown element", plist("<set/>"), Code::unexpectedElement},
        {"value without key", plist("<dict><string>a</string></dict>"), Code::unexpectedElement},
        {"key without value", plist("<dict><key>a</key></dict>"), Code::unexpectedElement},
        {"text between values", plist("<array>x<true/></array>"), Code::malformed},
        {"element in a string", plist("<string>a<b/></string>"), Code::malformed},
        {"text in true", plist("<true>yes</true>"), Code::badValue},
        {"integer with letters", plist("<integer>12a</integer>"), Code::badValue},
        {"empty integer", plist("<integer></integer>"), Code::badValue},
        {"integer too large", plist("<integer>18446744073709551616</integer>"), Code::badValue},
        {"integer too small", plist("<integer>-9223372036854775809</integer>"), Code::badValue},
        {"real with a comma", plist("<real>1,5</real>"), Code::badValue},
        {"day that does not exist", plist("<date>2023-02-29T10:00:00Z</date>"), Code::badValue},
        {"date without zone", plist("<date>2024-01-05T10:20:30</date>"), Code::badValue},
        {"bad base64", plist("<data>a*b=</data>"), Code::badValue},
        {"nested too deep", deep, Code::tooDeep},
        {"external entity", "<!DOCTYPE plist [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><plist><string>&x;</string></plist>",
         Code::malformed},
        {"internal entity", "<!DOCTYPE plist [<!ENTITY x \"xx\">]><plist><string>&x;</string></plist>", Code::malformed},
        {"undeclared entity", plist("<string>&x;</string>"), Code::malformed},
        {"text after the document", plist("<true/>") + "junk", Code::malformed},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const Result<QVariant> read = PropertyList::read(row.xml);
        // On an unexpected success the value is printed, since there is no error message to show
        // then.
        ASSERT_FALSE(read.ok()) << read.value().toString().toStdString();
        // Codes are plain ints that have a meaning only within their domain, so both are checked.
        EXPECT_EQ(read.error().domain, u"PropertyList"_s);
        EXPECT_EQ(read.error().code, int(row.code)) << read.error().message.toStdString();
    }
}

TEST(PropertyList, WriterRefusesValuesItCannotCarry)
{
    // Each row has to be refused as unsupportedType, even where the type itself is fine and only
    // the content is not. XML 1.0 has no way to write U+0001 or U+0002, not even as a character
    // reference, and half a surrogate pair has no UTF-8 form. The check reaches into maps, for
    // keys as well as for values.
    const struct {
        const char *name;
        QVariant value;
    } rows[] = {
        {"absent value", QVariantMap{{u"k"_s, QVariant()}}},
        {"null", QVariant::fromValue(nullptr)},
        {"control character", u"a\u0001b"_s},
        {"control character in a key", QVariantMap{{u"\u0002"_s, 1}}},
        {"unpaired surrogate", QString(QChar(0xD800))},
        {"invalid date", QDateTime()},
        {"other type", QUrl(u"https://example.org"_s)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const Result<QByteArray> xml = PropertyList::write(row.value);
        ASSERT_FALSE(xml.ok());
        EXPECT_EQ(xml.error().code, int(PropertyList::ErrorCode::unsupportedType));
    }
}

TEST(PropertyList, ReadsTheBinaryForm)
{
    // Written by another implementation's binary writer.
    const QByteArray bytes = QByteArray::fromHex(
        "62706c6973743030dc0102030405060708090a0b0c0d0e0f10111216171c1d1e1f5f10114d5644656661756c7443757272656e6379536269675464617461546461746553696e74546c697374536e6567566e6573746564526e6f547265616c547465787453796573534555521400000000000000008000000000000005480001746d706c3d3d3341c50a6e90400000102aa313141510131007517813fffffffffffffff9d118195161d11a1b5162a00823401e000000000000670047007200fc00df00650020271309082135393e43474c50575a5f64686c7d868f919597999ba4a7a9acaeafb0b9c800000000000001010000000000000020000000000000000000000000000000c9");
    const Result<QVariant> read = PropertyList::read(bytes);
    ASSERT_TRUE(read.ok()) << read.error().message.toStdString();
    // Two entries go beyond what the XML tests cover: the date has half a second, and "big" is
    // 2^63 + 5, which lies above the greatest qint64. The data again needs an explicit length
    // because of its leading zero byte.
    const QVariantMap expected{
        {u"MVDefaultCurrency"_s, u"EUR"_s},
        {u"text"_s, u"Grüße ✓"_s},
        {u"int"_s, qint64(42)},
        {u"neg"_s, qint64(-7)},
        {u"big"_s, quint64(9223372036854775813ull)},
        {u"real"_s, 7.5},
        {u"yes"_s, true},
        {u"no"_s, false},
        {u"date"_s, QDateTime(QDate(2023, 5, 17), QTime(10, 0, 0, 500), Qt::UTC)},
        {u"data"_s, QByteArray("\x00\x01tmpl==", 8)},
        {u"list"_s, QVariantList{qint64(19), qint64(7), u"x"_s}},
        {u"nested"_s, QVariantMap{{u"a"_s, QVariantMap{{u"b"_s, QVariantList{}}}}}},
    };
    EXPECT_EQ(read.value().toMap(), expected);
    // QVariant compares numbers across integer types, so the map comparison alone would not prove
    // that the large value arrived as an unsigned one.
    EXPECT_EQ(read.value().toMap().value(u"big"_s).typeId(), QMetaType::ULongLong);
}

// Binary property lists may store a value once and name it from many places. Such sharing is
// legal, so a reader that guards against cycles must not mistake a second visit for one.
TEST(PropertyList, ReadsValuesThatWritersStoreOnceAndNameOftenOnce)
{
    // 0x09 is the whole object: in the binary form one byte stands for true, and 0x08 for false.
    const QByteArray yes(1, char(0x09));
    const QByteArray longText(64 * 1024, 'x');
    // Each entry is an object number, so all 20,000 members point at object 1, the long text.
    QList<int> manyTimes(20'000, 1);
    // In these rows object 0 is the top container and the 1s name the object after it. The check
    // below the loop picks the long text as rows[3], so its place in the table matters.
    const struct
    {
        const char *name;
        QByteArray bytes;
        QVariant expected;
    } rows[] = {
        {"five times true", binaryPlist({arrayOf({1, 1, 1, 1, 1}), yes}), QVariantList(5, true)},
        {"five times \"EUR\"", binaryPlist({arrayOf({1, 1, 1, 1, 1}), asciiText("EUR")}), QVariantList(5, u"EUR"_s)},
        {"one text as key and value",
         binaryPlist({QByteArray("\xd1\x00\x01\x00\x01", 5), asciiText("EUR")}), QVariantMap{{u"EUR"_s, u"EUR"_s}}},
        {"a long text named 20,000 times", binaryPlist({arrayOf(manyTimes), asciiText(longText)}),
         QVariantList(20'000, QString::fromLatin1(longText))},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const Result<QVariant> read = PropertyList::read(row.bytes);
        ASSERT_TRUE(read.ok()) << read.error().message.toStdString();
        EXPECT_EQ(read.value(), row.expected);
    }
    // The 20,000 copies of the long text share one buffer: 64 KiB, not 2.5 GiB.
    const QVariantList copies = PropertyList::read(rows[3].bytes).value().toList();
    // Equal pointers prove that the strings share one buffer, which equal contents would not. The
    // list is const and constData() is used, so looking at the strings does not detach them.
    EXPECT_EQ(copies.first().toString().constData(), copies.last().toString().constData());
}

TEST(PropertyList, RefusesBrokenBinaryForms)
{
    // There is no cycle here, and each array is tiny, yet a reader that unfolds every path would
    // build about a thousand million values. The expected answer is malformed, so the reader has
    // to limit the work and not only look for loops.
    QList<QByteArray> shared; // each level names the next twice: 2^30 paths
    // Object i names object i + 1 twice, so the objects 0 to 29 double the paths at each level.
    for (int i = 0; i < 30; ++i)
        shared.append(arrayOf({i + 1, i + 1}));
    // Object 30, the one the last array names, ends the chain with a plain false.
    shared.append(QByteArray(1, char(0x08)));
    const QByteArray good = binaryPlist({arrayOf({1}), QByteArray(1, char(0x09))});
    // The patched rows below differ from these bytes in one field only, so this makes sure that a
    // refusal comes from the patch and not from a faulty base.
    ASSERT_TRUE(PropertyList::read(good).ok());
    // `good` with the bytes at `at` (from the end when negative) replaced.
    const auto patched = [&good](qsizetype at, const QByteArray &bytes) {
        // The copy keeps `good` unchanged from row to row. As many bytes are removed as are put
        // in, so the size and the other positions stay as they were.
        QByteArray copy = good;
        return copy.replace(at < 0 ? copy.size() + at : at, bytes.size(), bytes);
    };
    // A binary list ends in a trailer of 32 bytes, and the table before it has two bytes for each
    // object here. In `good` the header fills bytes 0 to 7, the array 8 to 10 and the true byte
    // 11, so the table starts at 12 and this entry, for object 1, at 14 of 48.
    const qsizetype secondOffset = -32 - 2; // the offset table's last entry
    // Still positive as a signed 64-bit number, so a test for negative counts does not catch it.
    // Multiplied by the four bytes of a key and value reference it gives 2^64 - 4, which
    // overflows; bounds must be checked without such a product.
    const QByteArray huge("\x3f\xff\xff\xff\xff\xff\xff\xff", 8); // 2^62 - 1

    // Offsets are patched to 12, the start of the table itself, to 65535, past the end, and to 2,
    // inside the header. Counted from the end, -8 is the position of the offset table and -24 the
    // number of objects. The text of 2^32 characters would pass as length 0 if its count were cut
    // to 32 bits. "\x7f" and "abc" are separate literals because a hexadecimal escape would
    // otherwise swallow the letters. Literals with zero bytes inside carry their length.
    const struct
    {
        const char *name;
        QByteArray bytes;
        PropertyList::ErrorCode code;
    } rows[] = {
        {"cut short", good.left(good.size() - 1), PropertyList::ErrorCode::malformed},
        {"header only", QByteArray("bplist00"), PropertyList::ErrorCode::malformed},
        {"contains itself", binaryPlist({arrayOf({0})}), PropertyList::ErrorCode::malformed},
        {"reference beyond the objects", binaryPlist({arrayOf({5})}), PropertyList::ErrorCode::malformed},
        {"top beyond the objects", binaryPlist({QByteArray(1, char(0x09))}, 3), PropertyList::ErrorCode::malformed},
        {"text longer than the bytes", binaryPlist({QByteArray("\x5f\x10\x7f" "abc")}), PropertyList::ErrorCode::malformed},
        {"shared objects unfolding", binaryPlist(shared), PropertyList::ErrorCode::malformed},
        {"nested too deeply", nestedArrays(PropertyList::kMaxDepth + 10), PropertyList::ErrorCode::tooDeep},
        {"a set", binaryPlist({QByteArray(1, char(0xC0))}), PropertyList::ErrorCode::unexpectedElement},
        {"a key that is no text", binaryPlist({QByteArray("\xd1\x00\x01\x00\x01", 5), QByteArray(1, char(0x09))}),
         PropertyList::ErrorCode::unexpectedElement},
        {"a cycle through a dictionary",
         binaryPlist({QByteArray("\xd1\x00\x01\x00\x02", 5), asciiText("k"), arrayOf({0})}),
         PropertyList::ErrorCode::malformed},
        {"an object offset in the offset table", patched(secondOffset, QByteArray("\x00\x0c", 2)),
         PropertyList::ErrorCode::malformed},
        {"an object offset beyond the bytes", patched(secondOffset, QByteArray("\xff\xff", 2)),
         PropertyList::ErrorCode::malformed},
        {"an object offset inside the header", patched(secondOffset, QByteArray("\x00\x02", 2)),
         PropertyList::ErrorCode::malformed},
        {"an offset table beyond the bytes", patched(-8, huge), PropertyList::ErrorCode::malformed},
        {"a huge count of objects", patched(-24, huge), PropertyList::ErrorCode::malformed},
        {"an array of a huge count", binaryPlist({QByteArray("\xaf\x13", 2) + huge + QByteArray(2, '\0')}),
         PropertyList::ErrorCode::malformed},
        {"a dictionary of a huge count", binaryPlist({QByteArray("\xdf\x13", 2) + huge + QByteArray(4, '\0')}),
         PropertyList::ErrorCode::malformed},
        {"a text of a huge length", binaryPlist({QByteArray("\x5f\x13", 2) + huge + "abc"}),
         PropertyList::ErrorCode::malformed},
        {"a text of 2^32 characters in a few bytes",
         binaryPlist({QByteArray("\x6f\x13\x00\x00\x00\x01\x00\x00\x00\x00", 10) + "abc"}),
         PropertyList::ErrorCode::malformed},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const Result<QVariant> read = PropertyList::read(row.bytes);
        ASSERT_FALSE(read.ok());
        // The code matters as much as the refusal: depth, a wrong kind of object and damaged bytes
        // must stay distinguishable.
        EXPECT_EQ(read.error().code, int(row.code)) << read.error().message.toStdString();
    }
}

} // namespace
} // namespace kelvara
