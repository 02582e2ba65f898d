/*
 * Checks how tab-separated rate text is parsed and how the resulting table converts between
 * currencies. A conversion divides 1 by the source's rate and multiplies by the target's, and a
 * code without a usable rate counts as 1. Parsing fails on empty text and on text in which no line
 * gives a positive number.
 */
#include "core/payments/ExchangeRateTable.h"

#include "PaymentsTestSupport.h"
#include "core/payments/ExchangeRate.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::dec;

// Divides first, like the table, so that both round alike: over("1.1", "0.95") is 1 / 1.1 * 0.95,
// about 0.8636.
Decimal over(const char *from, const char *to)
{
    return Decimal(1).divided(dec(from)) * dec(to);
}

TEST(ExchangeRateTable, ConvertsThroughTheListedRates)
{
    const ExchangeRateTable table = ExchangeRateTable::parse(u"USD\t1.1\nCHF\t0.95").value();
    // A missing code raises no error: USD to JPY simply gives 1 / 1.1, so the result alone does
    // not tell a caller that JPY is unlisted.
    const struct {
        const char *from;
        const char *to;
        Decimal expected;
    } cases[] = {
        {"USD", "CHF", over("1.1", "0.95")},
        {"EUR", "CHF", dec("0.95")}, // a code the table lacks counts as 1
        {"CHF", "EUR", over("0.95", "1")},
        {"USD", "JPY", over("1.1", "1")},
        {"usd", "CHF", dec("0.95")}, // codes are compared exactly
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        EXPECT_EQ(table.rate(QString::fromLatin1(c.from), QString::fromLatin1(c.to)), c.expected);
    }
}

TEST(ExchangeRateTable, LinesAndFields)
{
    // `usd` is the rate USD should end up with, read back as 1 / usd by converting to EUR; with 2
    // and then 4 listed, the result is 0.25. The rows that expect 1 also list CHF, since a text
    // without any usable rate would not parse.
    const struct {
        const char *name;
        QString text;
        const char *usd;
    } cases[] = {
        {"skipped lines: no tab, empty, only a tab", QStringLiteral("GBP\n\n\t\nUSD\t2"), "2"},
        {"fields after the second are ignored", QStringLiteral("USD\t1.1\textra"), "1.1"},
        {"CR LF line ends", QStringLiteral("CHF\t3\r\nUSD\t2\r\n"), "2"},
        {"Unicode line separators", QStringLiteral("CHF\t3\u2028USD\t2\u0085JPY\t150"), "2"},
        {"a later line wins", QStringLiteral("USD\t2\nUSD\t4"), "4"},
        {"an unreadable later line counts as 1", QStringLiteral("CHF\t3\nUSD\t2\nUSD\tabc"), "1"},
        {"a zero rate counts as 1, never a division by zero", QStringLiteral("CHF\t3\nUSD\t0"), "1"},
        {"a negative rate counts as 1", QStringLiteral("CHF\t3\nUSD\t-2"), "1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Result<ExchangeRateTable> table = ExchangeRateTable::parse(c.text);
        ASSERT_TRUE(table);
        EXPECT_EQ(table.value().rate(QStringLiteral("USD"), QStringLiteral("EUR")), Decimal(1).divided(dec(c.usd)));
    }
}

TEST(ExchangeRateTable, ATableNeedsAReadableRate)
{
    // Success is mapped to 0, which works only while the error codes compared below are not 0.
    const auto kind = [](const QString &text) {
        const Result<ExchangeRateTable> table = ExchangeRateTable::parse(text);
        return table ? 0 : table.error().code;
    };
    EXPECT_EQ(kind(QString()), int(ExchangeRateError::noDataAvailable));
    EXPECT_EQ(kind(QStringLiteral("<html>Service unavailable</html>")), int(ExchangeRateError::parsingError));
    EXPECT_EQ(kind(QStringLiteral("USD\tabc\nCHF\t0\nJPY\t-1")), int(ExchangeRateError::parsingError));
    // Blank lines are not empty text, so this is a parsing error and not missing data.
    EXPECT_EQ(kind(QStringLiteral("\n\n")), int(ExchangeRateError::parsingError));
    // One usable line is enough; the unreadable USD line does not fail the table.
    EXPECT_EQ(kind(QStringLiteral("USD\tabc\nCHF\t0.95")), 0);
    EXPECT_EQ(ExchangeRateTable::parse(QString()).error().message, QStringLiteral("No exchange rate data available"));
}

} // namespace
} // namespace kelvara
