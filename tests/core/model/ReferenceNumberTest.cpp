/*
 * Checks how a number is read from a document's name: the last run of ASCII digits as a signed
 * 64-bit integer, or 0 where none can be read. The table covers the form that takes a text, the
 * fixture test the form that takes a document.
 */
#include "core/model/ReferenceNumber.h"

#include "DocumentTestFixture.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// The result 0 is ambiguous by design of the return value: "ABC", "00000" and a run that is too
// large all give it.
TEST(ReferenceNumber, LastRunOfDigits)
{
    // "RE-2024-0017" gives 17 because 2024 is not the last run. There is no falling back: an
    // oversized run, or non-ASCII digits after "12", give 0 and not an earlier or clamped number.
    // Leading zeros are dropped before the limit applies, so 22 digits can still fit. Blanks and
    // line breaks at the ends are ignored.
    const struct {
        const char *name;
        std::optional<QString> text;
        qint64 expected;
    } cases[] = {
        {"absent", std::nullopt, 0},
        {"empty", QString(QLatin1String("")), 0},
        {"invoice number", QStringLiteral("RE-2024-0017"), 17},
        {"blanks around, letters after", QStringLiteral("  A12B34C \n"), 34},
        {"no digits", QStringLiteral("ABC"), 0},
        {"zeros only", QStringLiteral("00000"), 0},
        {"one zero", QStringLiteral("0"), 0},
        {"leading zeros", QStringLiteral("000120"), 120},
        {"25 digits overflow", QStringLiteral("1234567890123456789012345"), 0},
        {"largest 64-bit number", QStringLiteral("9223372036854775807"), Q_INT64_C(9223372036854775807)},
        {"one above", QStringLiteral("9223372036854775808"), 0},
        {"zeros do not count toward the limit", QStringLiteral("x0009223372036854775807"),
         Q_INT64_C(9223372036854775807)},
        {"blank inside", QStringLiteral("12 345"), 345},
        {"trailing text", QStringLiteral("No. 42 (copy)"), 42},
        // "." matches no line break, so a name of two lines does not match.
        {"line break inside", QStringLiteral("RE 12\nKopie 7"), 0},
        {"line separator inside", QStringLiteral("RE 12\u2028Kopie 7"), 0},
        // \d matches every decimal digit, but only ASCII digits are read.
        {"Arabic-Indic digits", QStringLiteral("RE \u0661\u0662"), 0},
        {"fullwidth after ASCII", QStringLiteral("RE 12 \uFF13"), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(referenceNumber(c.text), c.expected);
    }
}

using ReferenceNumberOfDocument = test::DocumentFixture;

TEST_F(ReferenceNumberOfDocument, ReadsTheName)
{
    DocumentSchema *document = receipt();
    // The receipt starts without a readable number, so the 17 below can come only from the new
    // name.
    EXPECT_EQ(referenceNumber(*document), 0);
    document->setName(QStringLiteral("RE-2024-0017"));
    EXPECT_EQ(referenceNumber(*document), 17);
}

} // namespace
} // namespace kelvara
