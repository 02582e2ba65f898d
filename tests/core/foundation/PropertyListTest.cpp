#include "core/foundation/data/PropertyList.h"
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

QByteArray plist(const char *body)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                      "<plist version=\"1.0\">\n")
        + body + "\n</plist>\n";
}

QDateTime utcTime(int y, int m, int d, int h, int min, int s)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s), QTimeZone::utc());
}

TEST(PropertyList, EveryKindOfValueSurvivesARoundTrip)
{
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

    const Result<QVariant> nan = PropertyList::read(PropertyList::write(std::nan("")).value());
    ASSERT_TRUE(nan.ok());
    EXPECT_TRUE(std::isnan(nan.value().toDouble()));
}

TEST(PropertyList, WritesThePlatformsTabIndentedForm)
{
    const QVariantMap value{{u"b"_s, QVariantList{qint64(1), 2.5}},
                            {u"a"_s, QVariantMap{}},
                            {u"c"_s, QByteArray("hi")},
                            {u"d"_s, utcTime(2024, 1, 5, 10, 20, 30)}};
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
    QByteArray deep;
    for (int i = 0; i <= PropertyList::kMaxDepth; ++i)
        deep += "<array>";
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
        ASSERT_FALSE(read.ok()) << read.value().toString().toStdString();
        EXPECT_EQ(read.error().domain, u"PropertyList"_s);
        EXPECT_EQ(read.error().code, int(row.code)) << read.error().message.toStdString();
    }
}

TEST(PropertyList, WriterRefusesValuesItCannotCarry)
{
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

} // namespace
} // namespace kelvara
