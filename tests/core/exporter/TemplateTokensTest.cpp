/*
 * Checks how template tokens become text. Single tokens go through transformedObject with a map of
 * given values; whole templates, lists that mix plain texts and tokens, go through stringForObject
 * and filePathForObject with a fixture document. A template can also be passed in its serialized
 * form. Where nothing is left to show, the result is nullopt and not an empty text.
 */
#include "core/exporter/TemplateTokens.h"
#include "exporter/ExportLibrary.h"
#include "foundation/DateTestSupport.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

MVToken token(const QString &className, const QString &key, const std::optional<QString> &option = std::nullopt)
{
    return MVToken{className, u"T"_s, key, option};
}

// Wraps a token in a variant so that it can stand beside plain texts in a template list.
QVariant piece(const MVToken &t) { return QVariant::fromValue(t); }

TEST(TemplateTokens, TokensFormatTheirValuesByOption)
{
    const testing::ScopedIcuLocale german("de_DE"); // en_US patterns whatever the user's language
    const QDateTime may1(QDate(2024, 5, 1), QTime(12, 0));
    // There is no document here, so values come from the map alone. Its keys can differ from the
    // token's key: "date" is found under dayDate, "gross" under mxGross and "tags" under mxTags.
    const TemplateObject values{nullptr,
                                {{u"dayDate"_s, may1},
                                 {u"counter"_s, 7},
                                 {u"uid"_s, u"01HX0000000000000000ABCDEF"_s},
                                 {u"short"_s, u"abcd"_s},
                                 {u"mxGross"_s, QVariant::fromValue(test::dec("119.99"))},
                                 {u"mxTags"_s, QStringList{u"b"_s, u"A"_s, u"b"_s}}}};
    // An unknown date option falls back to the default format. Width 4 pads 7 to 0007, while width
    // 12 is not accepted and leaves 7. The short form of a uid is its last six characters, or the
    // whole text if it is shorter. The floor of 119.99 is 119.
    const struct {
        const char *name;
        MVToken token;
        std::optional<QString> expected;
    } cases[] = {
        {"date default", token(u"MVTokenDate"_s, u"date"_s), u"2024-05-01"_s},
        {"quarter", token(u"MVTokenDate"_s, u"date"_s, u"quarter"_s), u"02"_s},
        {"weekday in English", token(u"MVTokenDate"_s, u"date"_s, u"weekday"_s), u"Wednesday"_s},
        {"en_US week", token(u"MVTokenDate"_s, u"date"_s, u"week"_s), u"18"_s},
        {"unknown option", token(u"MVTokenDate"_s, u"date"_s, u"nope"_s), u"2024-05-01"_s},
        {"counter padded", token(u"MVTokenCounter"_s, u"counter"_s, u"4"_s), u"0007"_s},
        {"counter plain", token(u"MVTokenCounter"_s, u"counter"_s, u"1"_s), u"7"_s},
        {"counter too wide", token(u"MVTokenCounter"_s, u"counter"_s, u"12"_s), u"7"_s},
        {"uid short", token(u"MVTokenUID"_s, u"uid"_s, u"short"_s), u"ABCDEF"_s},
        {"uid short of a short text", token(u"MVTokenUID"_s, u"short"_s, u"short"_s), u"abcd"_s},
        {"tags once, sorted", token(u"MVTokenTags"_s, u"tags"_s), u"A b"_s},
        {"floor", token(u"MVTokenAmount"_s, u"gross"_s, u"originalFloor"_s), u"119"_s},
        {"missing value", token(u"MVToken"_s, u"title"_s), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(transformedObject(c.token, values), c.expected);
    }
}

TEST(TemplateTokens, ExpansionJoinsCollapsesAndSanitisesOnlyTokens)
{
    test::ExportLibrary fixture;
    DocumentSchema &doc = *fixture.documents.at(0); // 1 May 2024, contact "ACME; Corp"
    fixture.lib.contact(u"conSlash"_s, u"A/B: C"_s);
    doc.setContact(u"conSlash"_s);
    // The value map is empty, so the tokens read from the document.
    const TemplateObject object{&doc, {}};
    const QVariantList invoice{u"Invoice"_s, piece(token(u"MVTokenDate"_s, u"date"_s, u"year"_s)), u" - "_s};
    // The pieces join without a separator, and the space at the end of " - " is trimmed.
    EXPECT_EQ(stringForObject(object, invoice), u"Invoice2024 -"_s);
    EXPECT_EQ(stringForObject(object, QVariantList{u"  a \n\n b  "_s}), u"a b"_s);
    // The slash in the plain text "2024/" stays a folder separator, while the slash and colon from
    // the contact title become "-" in a path.
    const QVariantList path{u"2024/"_s, piece(token(u"MVToken"_s, u"sender.title"_s))};
    EXPECT_EQ(filePathForObject(object, path), u"2024/A-B- C"_s);
    EXPECT_EQ(stringForObject(object, path), u"2024/A/B: C"_s);
    EXPECT_EQ(stringForObject(object, QVariantList{piece(token(u"MVToken"_s, u"nothing"_s))}), std::nullopt);
    // The stored text form reads back to the same expansion.
    EXPECT_EQ(filePathForObject(object, mxKelvaraDataSerialize(path)), u"2024/A-B- C"_s);
    // Plain text that is not in the serialized form gives no value instead of being used as it
    // stands.
    EXPECT_EQ(stringForObject(object, u"not a template"_s), std::nullopt);
    // Stored text of a lone text is that text, collapsed and trimmed.
    EXPECT_EQ(stringForObject(object, mxKelvaraDataSerialize(u"  Invoice \n 17 "_s)), u"Invoice 17"_s);
    EXPECT_EQ(stringForObject(object, mxKelvaraDataSerialize(u" "_s)), std::nullopt);
}

} // namespace
} // namespace kelvara
