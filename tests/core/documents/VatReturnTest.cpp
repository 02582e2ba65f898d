/*
 * Checks how documents add up to a VAT return: the year and period from their dates, and the
 * amounts per line code from their tax details and totals. Most tests build plain VatDocument
 * values with income and expense; one goes through a stored record to cover currency conversion.
 * The finished figures are then written as a property list and read back. The last test covers the
 * disclaimer, whose acceptance is kept in the user defaults.
 */
#include "core/documents/VatReturn.h"

#include "core/foundation/data/PropertyList.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/model/Context.h"
#include "core/model/DocumentSchema.h"
#include "core/model/TaxDetails.h"
#include "support/Decimals.h"
#include "support/model/TemporaryLibrary.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;
using test::dec;

// Net and tax are the document's totals. Without them the return cannot work out a remainder for
// other rates, and the codes 35 and 36 stay out.
VatDocument income(QDate day, QMap<QString, Decimal> details, std::optional<Decimal> net = {}, std::optional<Decimal> tax = {})
{
    return VatDocument{true, std::move(details), net, tax, day};
}

// Carries a tax amount but no details per rate, so it can only add to code 66.
VatDocument expense(QDate day, std::optional<Decimal> tax)
{
    return VatDocument{false, {}, std::nullopt, tax, day};
}

TEST(VatReturn, PeriodsFollowTheFirstAndLastDay)
{
    struct Case
    {
        QDate first, last;
        const char *year;
        const char *period;
    };
    // Days within one month give the month's number, and days spread over one quarter give 41 to
    // 44. March to April crosses a quarter and leaves the period empty, while the year is that of
    // the last day, 2025 in the final row.
    const Case cases[] = {
        {{2024, 3, 3}, {2024, 3, 28}, "2024", "3"},
        {{2024, 1, 3}, {2024, 3, 28}, "2024", "41"},
        {{2024, 10, 1}, {2024, 12, 31}, "2024", "44"},
        {{2024, 3, 3}, {2024, 4, 2}, "2024", ""},
        {{2024, 12, 30}, {2025, 1, 2}, "2025", ""},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.first.toString(Qt::ISODate).toStdString());
        // The later document goes in first, so the result must not depend on the order of the
        // list.
        const auto result = VatReturn::compute({expense(row.last, {}), expense(row.first, {})});
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->year, QString::fromLatin1(row.year));
        EXPECT_EQ(result->period, QString::fromLatin1(row.period));
    }
    // With no day to go by there is no return at all, rather than one with empty fields.
    EXPECT_FALSE(VatReturn::compute({}).has_value());
    EXPECT_FALSE(VatReturn::compute({VatDocument{}}).has_value()) << "no dates";
}

TEST(VatReturn, LineCodesByHand)
{
    const QDate day(2024, 5, 6);
    using Codes = QMap<QString, QString>;
    struct Case
    {
        const char *what;
        QList<VatDocument> documents;
        Codes codes;
    };
    // Net amounts are worked back from the tax: 19 + 38 = 57, and 57 / 0.19 = 300. They drop the
    // fraction, so 10 / 0.19 = 52.63 gives 52. Code 35 is the net left over, 500 - 300 - 100 =
    // 100, and 36 the tax left over, 70 - 57 - 7 = 6. A rate written "19.0" is not matched as
    // "19", so its amounts fall into that remainder.
    const Case cases[] = {
        {"19 and 7 percent",
         {income(day, {{u"19"_s, dec("19.00")}}), income(day, {{u"19"_s, dec("38.00")}, {u"7"_s, dec("7.00")}})},
         {{u"81"_s, u"300"_s}, {u"86"_s, u"100"_s}, {u"66"_s, u"0,00"_s}}},
        {"rounded down", {income(day, {{u"19"_s, dec("10.00")}})}, {{u"81"_s, u"52"_s}, {u"66"_s, u"0,00"_s}}},
        {"other rates from the totals",
         {income(day, {{u"19"_s, dec("57.00")}, {u"7"_s, dec("7.00")}}, dec("500"), dec("70.00"))},
         {{u"81"_s, u"300"_s}, {u"86"_s, u"100"_s}, {u"35"_s, u"100"_s}, {u"36"_s, u"6,00"_s}, {u"66"_s, u"0,00"_s}}},
        {"only the exact rate texts count",
         {income(day, {{u"19.0"_s, dec("19.00")}, {u"7.5"_s, dec("7.50")}}, dec("200"), dec("26.50"))},
         {{u"35"_s, u"200"_s}, {u"36"_s, u"26,50"_s}, {u"66"_s, u"0,00"_s}}},
        {"expenses",
         {expense(day, dec("12.5")), expense(day, dec("1234.5")), income(day, {})},
         {{u"66"_s, u"1247,00"_s}}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.what);
        const auto result = VatReturn::compute(row.documents);
        ASSERT_TRUE(result.has_value());
        // The whole map is compared, so an extra code fails as much as a wrong one. Code 66 is
        // expected even without expenses, as 0,00.
        EXPECT_EQ(result->codes, row.codes);
    }
}

TEST(VatReturn, AForeignCurrencyDocumentCountsInTheDefaultCurrencyThroughout)
{
    test::TemporaryLibrary library;
    const std::shared_ptr<Context> moc = library.open();
    std::optional<VatReturn> result;
    // The record is touched only inside its context's block. The result holds plain values and can
    // be checked outside.
    moc->performAndWait([&] {
        // The library's default currency is the workspace's, US dollars here.
        DocumentSchema *document = DocumentSchema::mxCreateRecord(moc.get());
        document->setDate(20240506);
        document->setCredit(true);
        document->setCurrencyCode(u"EUR"_s);
        document->setExchangeRate(dec("0.5"));
        document->setGross(dec("238.00"));
        document->setTax(dec("38.00"));
        document->setAmount(dec("119.00"));
        // The details are in euros like the totals: 38 at the rate of 0.5 is 19 dollars, which is
        // 100 net at 19 %. Left unconverted they would give 200 net and a negative remainder.
        setMxTaxDetailsObject(*document, {{u"19"_s, dec("38.00")}});
        result = VatReturn::compute({VatDocument::of(*document)});
    });
    ASSERT_TRUE(result.has_value());
    // 100 USD net at 19 %: nothing is left for other rates.
    EXPECT_EQ(result->codes, (QMap<QString, QString>{{u"81"_s, u"100"_s}, {u"35"_s, u"0"_s}, {u"36"_s, u"0,00"_s}, {u"66"_s, u"0,00"_s}}));
}

TEST(VatReturn, TheHandOffFileIsThePropertyListOfTheReturn)
{
    const VatReturn figures{u"2024"_s, u"41"_s, {{u"81"_s, u"300"_s}, {u"66"_s, u"0,00"_s}}};
    const auto file = figures.handOffFile();
    ASSERT_TRUE(file.ok());
    const auto read = PropertyList::read(file.value());
    ASSERT_TRUE(read.ok());
    // Reading the file back must give the same map, which ties the checks on propertyList below to
    // the file's content.
    EXPECT_EQ(read.value().toMap(), figures.propertyList());
    const QVariantMap ustva = figures.propertyList().value(u"UStVA"_s).toMap();
    EXPECT_EQ(ustva.value(u"Berichtigung"_s), QVariant(false));
    EXPECT_EQ(ustva.value(u"Voranmeldungszeitraum"_s), QVariant(u"41"_s));
    EXPECT_EQ(figures.propertyList().value(u"Ersteller"_s), QVariant(u"Kelvara"_s));
    EXPECT_TRUE(VatReturn::handOffFileName().endsWith(u".steuerimport"_s));
}

TEST(VatDisclaimer, AnAcceptanceLastsUntilADecline)
{
    UserDefaults &defaults = UserDefaults::standard();
    // Relies on defaults in which nothing is accepted yet; the decline at the end leaves them that
    // way again.
    EXPECT_FALSE(VatDisclaimer::accepted(defaults));
    const QDateTime first = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    VatDisclaimer::accept(defaults, u"Terms one"_s, first);
    // A second acceptance while the first stands changes nothing: the first terms and their date
    // are kept.
    VatDisclaimer::accept(defaults, u"Terms two"_s, first.addDays(1));
    EXPECT_TRUE(VatDisclaimer::accepted(defaults));
    EXPECT_EQ(defaults.value(u"SteuerAppDisclaimerAcceptedTerm"_s), QVariant(u"Terms one"_s));
    EXPECT_EQ(defaults.value(u"SteuerAppDisclaimerAcceptedDate"_s).toDateTime(), first);
    // The decline takes effect although its text differs from the accepted terms.
    VatDisclaimer::decline(defaults, u"Terms two"_s);
    EXPECT_FALSE(VatDisclaimer::accepted(defaults));
}

} // namespace
} // namespace kelvara
