/*
 * Checks the short text key that MVClassifier::signature derives from a document's content. A
 * table drives the overload taking optional text, and a second test drives the overload taking a
 * record from a temporary library. Both use the same sender example, which holds the two overloads
 * to one result.
 */
#include "core/model/Classifier.h"

#include "ModelTestSupport.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(ClassifierTest, SignatureOfText)
{
    // In the sender row the lines become "acme gmbh" and "musterstrae", are joined with a blank
    // and cut to 12 characters, which leaves "acme gmbh mu". Characters are removed before word
    // length is tested: "Re:" has three characters but is dropped as the two-letter "re".
    const struct {
        const char *name;
        std::optional<QString> content;
        const char *expected;
    } cases[] = {
        {"no text", std::nullopt, ""},
        {"empty text", QStringLiteral(""), ""},
        {"sender, street, skipped third line",
         QStringLiteral("ACME GmbH\nMusterstraße 1\nRechnung 2024-17"), "acme gmbh mu"},
        {"one word of three letters", QStringLiteral("abc"), "abc"},
        {"one word of two letters", QStringLiteral("ab"), ""},
        {"only short words", QStringLiteral("Re: 12 ab\nabc"), "abc"},
        {"skipped beginnings",
         QStringLiteral("Rechnung Nr. 4711\nOrder confirmation\nBestellnummer 9\nInvoices 2024\nOrderbuch\nXyz Ltd"),
         "xyz ltd"},
        {"skip is a prefix test on the joined line", QStringLiteral("Re: Invoice\nZed"), "zed"},
        {"letters outside a-z removed", QStringLiteral("Müller"), "mller"},
        {"removed inside words", QStringLiteral("Schöne Grüße, abc123def"), "schne gre ab"},
        {"cut to 12 in a word", QStringLiteral("Supercalifragilistic"), "supercalifra"},
        {"cut may end on a blank", QStringLiteral("Foo Bar Baz\r\nQux Corp"), "foo bar baz "},
        {"lone carriage return splits", QStringLiteral("Alpha\rBeta"), "alpha beta"},
        {"third accepted line unused", QStringLiteral("One\nTwo\nThree"), "one two"},
        {"empty lines skipped", QStringLiteral("\n\n  \n2024-01-01\nFirst Line"), "first line"},
        {"white space collapsed", QStringLiteral("  Acme\u00a0\t\u2003Corp  "), "acme corp"},
        {"short words dropped inside a line", QStringLiteral("A big Co of Zed"), "big zed"},
        {"upper case folded", QStringLiteral("ACME\nCORP"), "acme corp"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // QString compares null and empty as equal, so the rows expecting "" do not tell the two
        // apart.
        EXPECT_EQ(MVClassifier::signature(c.content), QString::fromUtf8(c.expected));
    }
}

TEST(ClassifierTest, SignatureOfDocumentReadsItsContent)
{
    test::TemporaryLibrary library;
    std::shared_ptr<Context> context = library.open();
    DocumentSchema *document = DocumentSchema::mxCreateRecord(context.get());
    EXPECT_EQ(MVClassifier::signature(*document), QString());
    document->setContent(QStringLiteral("ACME GmbH\nMusterstraße 1\nRechnung 2024-17"));
    EXPECT_EQ(MVClassifier::signature(*document), QStringLiteral("acme gmbh mu"));
    EXPECT_FALSE(document->metaData().has_value()); // the caller stores it
    // There is no fixture here, so the stack is closed by hand as the last step.
    closeCoreDataStack(context, nullptr);
}

} // namespace
} // namespace kelvara
