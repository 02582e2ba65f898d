/*
 * Checks how found-content records turn into JSON and back. The records are built by hand, encoded
 * with toData() or toJSONString() in a compact or pretty form, and read again with the static
 * from(). Exact bytes pin down each form, and a round trip over one richly filled document shows
 * that nothing is lost between them. Failure is part of the contract: a bad number or a wrongly
 * typed value yields nullopt for the whole record and one logged warning that starts with "Thrown
 * error: ". Tests that expect a failure therefore create a LogRecorder before the failing calls
 * and count its warnings afterwards.
 */
#include "core/pdf/FoundContent.h"

#include "support/LogRecorder.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelvara {

// Failures print records as their pretty JSON.
void PrintTo(const SmartFoundPage &page, std::ostream *out) { *out << page.toJSONString(true).toStdString(); }
// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads have to stay in the
// namespace of the records. Inside the unnamed namespace below they would not be found.
void PrintTo(const SmartFoundDocument &document, std::ostream *out)
{
    *out << document.toJSONString(true).toStdString();
}

namespace {

// Sets only the name and size. The style flags stay absent, which is a different state from false.
SmartFoundFont font(const QString &name, double size)
{
    SmartFoundFont made;
    made.name = name;
    made.size = size;
    return made;
}

// One of each kind of field, "/" in texts, fonts on the item and the page.
SmartFoundDocument fullDocument()
{
    SmartFoundItem total(QStringLiteral("Total"), SmartFoundBox{10, 20.5, 30, 8});
    total.cf = 0.5;
    // Awkward doubles on purpose: 0.1 has no exact binary form, and 1e-7 and 1e21 are very small
    // and very large. Each has to survive being written as text and read back as the same value.
    SmartFoundItem date(QStringLiteral("03/04/2024"), SmartFoundBox{0.1, 1e-7, 123456.75, 1e21});
    date.bl = -2;
    SmartFoundFont helvetica = font(QStringLiteral("Helvetica"), 9.5);
    helvetica.bold = true;
    // A flag set to false is a stored value and has to come back as false, while the absent one
    // has to come back absent.
    helvetica.caps = false; // italic absent
    helvetica.mono = false;
    helvetica.serif = true;
    helvetica.underline = false;
    date.font = helvetica;

    SmartFoundPage first;
    first.size = SmartFoundSize{842, 595};
    first.items = QList<SmartFoundItem>{total, date};
    first.fonts = QList<SmartFoundFont>{font(QStringLiteral("Times"), 12)};
    first.dpi = 300;

    SmartFoundPage second;
    // An empty list is not the same as no list: this page has items but no fonts, and the round
    // trip must keep both states.
    second.items = QList<SmartFoundItem>{};

    SmartFoundDocument document;
    document.author = QStringLiteral("A/B");
    // A null QString compares equal to an empty one, so the round trip holds whichever of the two
    // the reader gives back.
    document.creator = QString();
    document.source = QStringLiteral("pdf");
    // The quotes, the newline and the tab need JSON escapes. The last three characters take two,
    // three and four bytes in UTF-8, and the emoji is a surrogate pair inside the QString.
    document.text = QStringLiteral("Total 03/04/2024 \"quoted\"\n\tü€😀");
    document.pages = QList<SmartFoundPage>{first, second};
    return document;
}

TEST(FoundContent, EmptyRecordsAreEmptyObjects)
{
    const SmartFoundPage page;
    EXPECT_EQ(page.toData(false), QByteArray("{}"));
    EXPECT_EQ(page.toJSONString(false), QStringLiteral("{}"));
    // The pretty form puts a blank line between the braces of an empty object; the last check of
    // this test reads that layout back with spaces around it.
    EXPECT_EQ(page.toData(true), QByteArray("{\n\n}"));
    EXPECT_EQ(SmartFoundDocument().toData(false), QByteArray("{}"));

    EXPECT_EQ(SmartFoundPage::from("{}"), SmartFoundPage());
    EXPECT_EQ(SmartFoundDocument::from("{}"), SmartFoundDocument());
    EXPECT_EQ(SmartFoundPage::from(" {\n\n} "), SmartFoundPage());
}

TEST(FoundContent, CompactFormIsExactWithEscapedSlashes)
{
    SmartFoundPage page;
    // The box is given as x, y, width, height but written with sorted keys as h, w, x, y. The
    // whole number 1e16 is written out in digits, without an exponent.
    page.items = QList<SmartFoundItem>{SmartFoundItem(QStringLiteral("a/b"), SmartFoundBox{1.5, 2, 0.1, 1e16})};
    page.fonts = QList<SmartFoundFont>{};
    // Absent cf and bl, absent size and dpi: no keys; an empty list is [].
    EXPECT_EQ(page.toData(false),
              QByteArray(R"({"fonts":[],"items":[{"box":{"h":10000000000000000,"w":0.1,"x":1.5,"y":2},)"
                         R"("text":"a\/b"}]})"));
}

TEST(FoundContent, PrettyFormIsSortedIndentedAndStable)
{
    SmartFoundDocument document;
    document.author = QStringLiteral("A/B");
    document.source = QStringLiteral("pdf");
    SmartFoundPage page;
    page.size = SmartFoundSize{842, 595};
    SmartFoundItem item(QStringLiteral("Total"), SmartFoundBox{10, 20.5, 30, 8});
    item.cf = 0.5;
    item.font = SmartFoundFont();
    // Only one flag is set, so the font object below holds "bold" alone.
    item.font->bold = true;
    page.items = QList<SmartFoundItem>{item};
    page.fonts = QList<SmartFoundFont>{};
    document.pages = QList<SmartFoundPage>{page};

    // The layout is two spaces per level, a space on both sides of the colon, and a blank line
    // inside an empty list. The slash in "A/B" stays bare here, unlike in the compact form. Keys
    // come out in alphabetical order, not in the order of assignment above.
    const QByteArray expected = "{\n"
                                "  \"author\" : \"A/B\",\n"
                                "  \"pages\" : [\n"
                                "    {\n"
                                "      \"fonts\" : [\n"
                                "\n"
                                "      ],\n"
                                "      \"items\" : [\n"
                                "        {\n"
                                "          \"box\" : {\n"
                                "            \"h\" : 8,\n"
                                "            \"w\" : 30,\n"
                                "            \"x\" : 10,\n"
                                "            \"y\" : 20.5\n"
                                "          },\n"
                                "          \"cf\" : 0.5,\n"
                                "          \"font\" : {\n"
                                "            \"bold\" : true\n"
                                "          },\n"
                                "          \"text\" : \"Total\"\n"
                                "        }\n"
                                "      ],\n"
                                "      \"size\" : {\n"
                                "        \"h\" : 842,\n"
                                "        \"w\" : 595\n"
                                "      }\n"
                                "    }\n"
                                "  ],\n"
                                "  \"source\" : \"pdf\"\n"
                                "}";
    EXPECT_EQ(document.toData(true), expected);
    EXPECT_EQ(document.toData(true), document.toData(true));
    EXPECT_EQ(document.toJSONString(true), QString::fromUtf8(expected));
}

TEST(FoundContent, BothFormsReadBackToTheSameRecord)
{
    const SmartFoundDocument document = fullDocument();
    for (const bool pretty : {false, true}) {
        SCOPED_TRACE(pretty ? "pretty" : "compact");
        const std::optional<QByteArray> bytes = document.toData(pretty);
        ASSERT_TRUE(bytes);
        // The literal is a backslash followed by a slash. The document has slashes in several
        // texts, so the compact form must contain the escape and the pretty form must not.
        EXPECT_EQ(bytes->contains("\\/"), !pretty);
        EXPECT_EQ(SmartFoundDocument::from(*bytes), document);
    }
    // A page also has to work as a top-level record, without a document around it.
    const SmartFoundPage page = document.pages->at(0);
    EXPECT_EQ(SmartFoundPage::from(*page.toData(false)), page);
    EXPECT_EQ(SmartFoundPage::from(page.toJSONString(true).toUtf8()), page);
}

TEST(FoundContent, NonFiniteNumbersFailTheWholeEncoding)
{
    const double values[] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    for (const double value : values) {
        SCOPED_TRACE(value);
        SmartFoundDocument document = fullDocument();
        (*document.pages)[1].items = QList<SmartFoundItem>{SmartFoundItem(), SmartFoundItem()};
        (*(*document.pages)[1].items)[1].cf = value;

        // A fresh recorder for each value keeps the count below at exactly the three encoding
        // calls of this round.
        test::LogRecorder recorder;
        EXPECT_EQ(document.toData(false), std::nullopt);
        EXPECT_EQ(document.toData(true), std::nullopt);
        // The string form has no way to report failure: it returns "{}", the same text as for an
        // empty record. Callers that must tell the two apart need toData().
        EXPECT_EQ(document.toJSONString(false), QStringLiteral("{}"));
        const QStringList warnings = recorder.warnings();
        ASSERT_EQ(warnings.size(), 3);
        // The path uses zero-based indexes, so this is the second item of the second page. Only
        // the start is compared because the rest follows the value under test.
        EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("Thrown error: pages[1].items[1].cf: the number ")))
            << warnings[0].toStdString();
    }
    SmartFoundPage page;
    page.size = SmartFoundSize{std::numeric_limits<double>::infinity(), 1};
    EXPECT_EQ(page.toData(false), std::nullopt);
}

TEST(FoundContent, ReaderRefusesTheWholeDocumentOnAnyFault)
{
    // The first nine cases are well-formed JSON with a value of the wrong kind, and their full
    // warning is checked: the path, the expected kind and the kind found. In the first one the
    // valid dpi of page 0 does not save the document.
    const struct
    {
        const char *name;
        QByteArray json;
        QString warning; // empty: only the start "Thrown error: " is checked
    } cases[] = {
        {"dpi of the second page as a string", R"({"pages":[{"dpi":300},{"dpi":"300"}]})",
         QStringLiteral("Thrown error: pages[1].dpi: expected a number, found a string")},
        {"a flag as 1", R"({"pages":[{"items":[{"font":{"bold":1}}]}]})",
         QStringLiteral("Thrown error: pages[0].items[0].font.bold: expected true or false, found a number")},
        {"an object where a list is declared", R"({"pages":{}})",
         QStringLiteral("Thrown error: pages: expected an array, found an object")},
        {"a number for a text", R"({"author":7})",
         QStringLiteral("Thrown error: author: expected a string, found a number")},
        {"a flag for a number", R"({"pages":[{"size":{"h":true}}]})",
         QStringLiteral("Thrown error: pages[0].size.h: expected a number, found a flag")},
        {"a text in the pages list", R"({"pages":["page"]})",
         QStringLiteral("Thrown error: pages[0]: expected an object, found a string")},
        {"null in the pages list", R"({"pages":[null]})",
         QStringLiteral("Thrown error: pages[0]: expected an object, found null")},
        {"a list as the box", R"({"pages":[{"items":[{"box":[1,2,3,4]}]}]})",
         QStringLiteral("Thrown error: pages[0].items[0].box: expected an object, found an array")},
        {"a list at the top level", "[]", QStringLiteral("Thrown error: the top level: expected an object, found an array")},
        {"a number beyond a double", R"({"pages":[{"dpi":1e400}]})", {}},
        {"a fragment", "300", {}},
        {"malformed JSON", R"({"pages":[)", {}},
        {"text after the object", "{} {}", {}},
        {"a comment (no JSON5)", "{/* c */}", {}},
        {"bytes that are not UTF-8", "{\"author\":\"\xff\xfe\"}", {}},
        {"no bytes", "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::LogRecorder recorder;
        EXPECT_EQ(SmartFoundDocument::from(c.json), std::nullopt);
        const QStringList warnings = recorder.warnings();
        // One refusal logs one warning. The assertion also guards the access to warnings[0] below.
        ASSERT_EQ(warnings.size(), 1);
        if (c.warning.isEmpty())
            EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("Thrown error: "))) << warnings[0].toStdString();
        else
            EXPECT_EQ(warnings[0], c.warning);
    }
    // The page reader applies the same rules.
    EXPECT_EQ(SmartFoundPage::from(R"({"items":[{"cf":"high"}]})"), std::nullopt);
}

TEST(FoundContent, ReaderTakesNullsNumbersInAnyFormAndIgnoresUnknownKeys)
{
    // A null member reads as absent, as with "fonts" and "y", although null as an element of the
    // pages list is refused above. Numbers may use exponents: 3e2 gives 300 and -0.25E1 gives
    // -2.5.
    const std::optional<SmartFoundPage> page = SmartFoundPage::from(
        R"({"size":{"w":595,"h":842},"dpi":3e2,"fonts":null,"Items":[],"extra":{"deep":[1,[2]]},)"
        R"("items":[{"text":"a/b","cf":1,"bl":-0.25E1,"colour":"red","box":{"x":0,"y":null,"w":18446744073709551615,"h":-5}}]})");
    ASSERT_TRUE(page);
    SmartFoundPage expected;
    expected.size = SmartFoundSize{842, 595};
    expected.dpi = 300;
    // 18446744073709551615 is 2^64 - 1, which a double cannot hold; it rounds to 2^64 both here
    // and in the reader, so the two sides match.
    SmartFoundItem item(QStringLiteral("a/b"), SmartFoundBox{0, std::nullopt, 18446744073709551615.0, -5});
    item.cf = 1;
    item.bl = -2.5;
    expected.items = QList<SmartFoundItem>{item};
    EXPECT_EQ(page, expected);

    // Undeclared keys ("colour", "extra", "Items": keys match exactly) are
    // gone after encoding again.
    const QByteArray again = *page->toData(false);
    EXPECT_FALSE(again.contains("colour"));
    EXPECT_FALSE(again.contains("extra"));
    EXPECT_FALSE(again.contains("Items"));
    // Members read from null are written with no key at all, not as null.
    EXPECT_FALSE(again.contains("null"));

    // A size reads the same whichever member comes first.
    EXPECT_EQ(SmartFoundPage::from(R"({"size":{"h":842,"w":595}})")->size->extent(), QSizeF(595, 842));
    EXPECT_EQ(SmartFoundPage::from(R"({"size":{"w":595,"h":842}})")->size->extent(), QSizeF(595, 842));
}

TEST(FoundContent, RectangleAndExtentNeedEveryValue)
{
    // The extra parentheses are needed because the macro would otherwise split its arguments at
    // the commas inside the braces.
    EXPECT_EQ((SmartFoundBox{1, 2, 3, 4}.rect()), QRectF(1, 2, 3, 4));
    EXPECT_EQ((SmartFoundBox{1, 2, 3, std::nullopt}.rect()), std::nullopt);
    EXPECT_EQ((SmartFoundBox{std::nullopt, 2, 3, 4}.rect()), std::nullopt);
    // SmartFoundSize takes the height first, while QSizeF takes the width first, so 842 by 595
    // turns into QSizeF(595, 842).
    EXPECT_EQ((SmartFoundSize{842, 595}.extent()), QSizeF(595, 842));
    EXPECT_EQ((SmartFoundSize{842, std::nullopt}.extent()), std::nullopt);

    const SmartFoundItem item(QStringLiteral("word"), SmartFoundBox{1, 2, 3, 4});
    EXPECT_EQ(item.text, QStringLiteral("word"));
    EXPECT_EQ(item.box, (SmartFoundBox{1, 2, 3, 4}));
    // This tests presence, not value: a stored zero would count as present and fail the check.
    EXPECT_FALSE(item.font || item.bl || item.cf);
}

} // namespace
} // namespace kelvara
