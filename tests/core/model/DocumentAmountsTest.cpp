/*
 * Pins down how a document's net, tax and converted amounts are derived from its stored gross,
 * tax, amount and exchange rate. Most tests run tables of decimal texts through the functions,
 * with a null text standing for an absent value on both the input and the expected side. Receipts
 * and plain documents are compared throughout, because some functions answer for receipts alone
 * and others ignore the kind. Fields are mostly filled through the raw setters, so that derived
 * values can be tested apart from the writes that request a rate.
 */
#include "core/model/DocumentAmounts.h"

#include "DocumentTestFixture.h"

#include <QVariantHash>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::DocumentFixture;
using test::ExchangeRateRequests;
using test::dec;
using test::optDec;

using DocumentAmounts = DocumentFixture;

// The net is nothing without a gross or with a zero one, equals the gross when the tax is absent
// or zero, and is otherwise gross minus tax.
TEST_F(DocumentAmounts, NetRules)
{
    // A value of 1e-50 would become 0 as a float and counts as zero here. The row with 0.3 and 0.1
    // needs decimal arithmetic, since binary doubles give slightly less than 0.2.
    const struct {
        const char *name;
        const char *gross;
        const char *tax;
        const char *net;
    } cases[] = {
        {"no gross", nullptr, "19", nullptr},
        {"zero gross, tax present", "0", "19", nullptr},
        {"gross below float precision", "1e-50", "5", nullptr},
        {"no tax", "100", nullptr, "100"},
        {"zero tax", "100", "0", "100"},
        {"tax below float precision", "100", "1e-50", "100"},
        {"gross minus tax", "119", "19", "100"},
        {"exact decimals", "0.3", "0.1", "0.2"},
        {"negative amounts", "-50", "-10", "-40"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DocumentSchema *document = receipt();
        document->setGross(optDec(c.gross));
        document->setTax(optDec(c.tax));
        EXPECT_EQ(mxNet(*document), optDec(c.net));
        EXPECT_EQ(mxReadNet(*document), optDec(c.net));

        // A plain document has the net but no receipt values.
        DocumentSchema *plain = plainDocument();
        plain->setGross(optDec(c.gross));
        plain->setTax(optDec(c.tax));
        EXPECT_EQ(mxNet(*plain), optDec(c.net));
        // The mxRead variants and mxGross depend on the kind, while mxNet above computes the same
        // value for both kinds.
        EXPECT_EQ(mxReadNet(*plain), std::nullopt);
        EXPECT_EQ(mxGross(*plain), std::nullopt);
        EXPECT_EQ(mxReadTax(*plain), std::nullopt);
    }
}

// Without a rate above 0 a stored amount is no converted value: the
// normalised gross is nothing, never the amount shown under the library's
// currency.
TEST_F(DocumentAmounts, NormalisedValuesInAForeignCurrency)
{
    // The converted net is net times rate, rounded to two places with ties going to the even
    // digit: 10.005 gives 10.00 and 10.015 gives 10.02. The converted tax is the amount minus that
    // net, so 10.5 leaves 0.48 even though no tax is stored, and 130.9 minus 110 leaves 20.9. A
    // difference of zero is reported as no tax.
    const struct {
        const char *name;
        const char *gross;
        const char *tax;
        const char *rate;
        const char *amount;
        const char *amountNormalized;
        const char *netNormalized;
        const char *taxNormalized;
        bool lacksRate;
    } cases[] = {
        {"rounds down at half to even", "10.005", nullptr, "1", "10", "10", "10.00", nullptr, false},
        {"rounds up at half to even", "10.015", nullptr, "1", "10.5", "10.5", "10.02", "0.48", false},
        {"converted", "119", "19", "1.1", "130.9", "130.9", "110", "20.9", false},
        {"no rate", "119", "19", nullptr, "130.9", nullptr, nullptr, nullptr, true},
        {"no rate, an amount of 0", "2160", nullptr, nullptr, "0", nullptr, nullptr, nullptr, true},
        {"rate zero", "119", "19", "0", "130.9", nullptr, nullptr, nullptr, true},
        {"negative rate", "119", "19", "-1", "130.9", nullptr, nullptr, nullptr, true},
        {"amount equals the net: no tax", "100", nullptr, "1.5", "150", "150", "150", nullptr, false},
        {"no amount yet", "119", "19", "1.1", nullptr, nullptr, "110", nullptr, false},
        {"no rate and no gross: nothing to convert", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DocumentSchema *document = receipt();
        document->setCurrencyCode(QStringLiteral("CHF"));
        document->setGross(optDec(c.gross));
        document->setTax(optDec(c.tax));
        document->setExchangeRate(optDec(c.rate));
        document->setAmount(optDec(c.amount));
        EXPECT_EQ(amountNormalized(*document), optDec(c.amountNormalized));
        EXPECT_EQ(mxNetNormalized(*document), optDec(c.netNormalized));
        EXPECT_EQ(taxNormalized(*document), optDec(c.taxNormalized));
        // A rate of zero or below counts as lacking, just like an absent one. With neither gross
        // nor amount there is nothing to convert, so no rate is missed.
        EXPECT_EQ(lacksExchangeRate(*document), c.lacksRate);
    }

    // Without any currency code the stored amount stands, as it always has.
    DocumentSchema *uncoded = receipt();
    uncoded->setGross(dec("50"));
    uncoded->setAmount(dec("50"));
    EXPECT_EQ(amountNormalized(*uncoded), dec("50"));
    EXPECT_FALSE(lacksExchangeRate(*uncoded));
}

TEST_F(DocumentAmounts, NormalisedValuesInTheDefaultCurrency)
{
    DocumentSchema *document = receipt();
    document->setCurrencyCode(QStringLiteral("USD"));
    document->setGross(dec("10.005"));
    document->setAmount(dec("99")); // ignored in the default currency
    document->setExchangeRate(dec("0"));
    // In the library's own currency the gross itself is the normalised value, so neither the
    // stored amount of 99 nor the zero rate has an effect.
    EXPECT_EQ(amountNormalized(*document), dec("10.005"));
    EXPECT_FALSE(lacksExchangeRate(*document)); // needs none
    EXPECT_EQ(mxNetNormalized(*document), dec("10.005")); // unrounded
    EXPECT_EQ(taxNormalized(*document), std::nullopt);    // tax as stored: absent
    document->setTax(dec("0"));
    // A stored zero tax comes back as zero here, whereas a foreign document whose converted tax
    // works out as zero gives nothing.
    EXPECT_EQ(taxNormalized(*document), dec("0"));

    DocumentSchema *plain = plainDocument();
    plain->setCurrencyCode(QStringLiteral("USD"));
    plain->setGross(dec("10"));
    plain->setTax(dec("1"));
    // The kind decides before the currency does: a plain document has no normalised values even
    // when no conversion would be needed.
    EXPECT_EQ(amountNormalized(*plain), std::nullopt);
    EXPECT_EQ(mxNetNormalized(*plain), std::nullopt);
    EXPECT_EQ(taxNormalized(*plain), std::nullopt);
}

TEST_F(DocumentAmounts, SignedValuesAreNegativeForExpenses)
{
    for (bool credit : {false, true}) {
        SCOPED_TRACE(credit ? "income" : "expense");
        DocumentSchema *document = receipt(credit);
        document->setCurrencyCode(QStringLiteral("CHF"));
        document->setGross(dec("50"));
        document->setTax(dec("8"));
        document->setAmount(dec("60"));
        document->setExchangeRate(dec("1.2"));
        // Expected values are written once as positive texts and negated for the expense pass.
        const auto sign = [credit](const char *text) { return credit ? dec(text) : -dec(text); };
        EXPECT_EQ(signedGross(*document), sign("50"));
        EXPECT_EQ(signedTax(*document), sign("8"));
        EXPECT_EQ(signedNet(*document), sign("42"));
        EXPECT_EQ(signedAmount(*document), sign("60"));
        EXPECT_EQ(signedAmountNormalized(*document), sign("60"));
        // The net is 50 minus 8, so 42, and 42 times 1.2 gives 50.4. The converted tax is the rest
        // of the amount, 60 minus 50.4, so 9.6.
        EXPECT_EQ(signedNetNormalized(*document), sign("50.4"));
        EXPECT_EQ(signedTaxNormalized(*document), sign("9.6"));
    }

    DocumentSchema *expense = receipt();
    // An absent gross stays absent instead of turning into a signed zero.
    EXPECT_EQ(signedGross(*expense), std::nullopt);
    expense->setGross(Decimal::notANumber());
    EXPECT_EQ(signedGross(*expense), std::nullopt); // NaN has no negative
    expense->setGross(dec("0"));
    // Zero remains a value when signed, although mxNet treats a zero gross as nothing.
    EXPECT_EQ(signedGross(*expense), dec("0"));

    // The stored fields are signed for a plain document too.
    DocumentSchema *plain = plainDocument();
    plain->setTax(dec("3"));
    EXPECT_EQ(signedTax(*plain), dec("-3"));
    // The normalised value is missing for a plain document in the first place, so there is nothing
    // to sign.
    EXPECT_EQ(signedAmountNormalized(*plain), std::nullopt);
}

TEST_F(DocumentAmounts, GrossWritesAskForARate)
{
    ExchangeRateRequests requests;
    DocumentSchema *document = receipt();
    document->setCurrencyCode(QStringLiteral("EUR"));
    setMxGross(*document, dec("12.5"));
    EXPECT_EQ(mxGross(*document), dec("12.5"));
    // Taking the requests also clears them, so the check further down sees just what the plain
    // document causes.
    EXPECT_EQ(requests.take().size(), 1);

    // Ignored for a plain document, without a request.
    DocumentSchema *plain = plainDocument();
    plain->setCurrencyCode(QStringLiteral("EUR"));
    setMxGross(*plain, dec("12.5"));
    EXPECT_EQ(plain->gross(), std::nullopt);
    EXPECT_TRUE(requests.take().isEmpty());
}

// A map or hash sets both fields, and an entry of the wrong type clears its field. Any other value
// touches the gross alone: a decimal sets it, and everything else, an integer or a text included,
// clears it.
TEST_F(DocumentAmounts, GrossMagicTakesAmountAndCurrencyInOneValue)
{
    const QVariant twelve = QVariant::fromValue(dec("12"));
    const struct {
        const char *name;
        QVariant value;
        const char *gross;
        std::optional<QString> currency;
    } cases[] = {
        {"decimal", twelve, "12", QStringLiteral("keep")},
        {"nothing", QVariant(), nullptr, QStringLiteral("keep")},
        {"map", QVariantMap{{QStringLiteral("value"), twelve}, {QStringLiteral("currency"), QStringLiteral("chf")}},
         "12", QStringLiteral("chf")}, // not normalised
        {"hash", QVariantHash{{QStringLiteral("value"), twelve}, {QStringLiteral("currency"), QStringLiteral("JPY")}},
         "12", QStringLiteral("JPY")},
        {"map without decimal or text", QVariantMap{{QStringLiteral("value"), 12}, {QStringLiteral("currency"), 1}},
         nullptr, std::nullopt},
        {"integer is no decimal", QVariant(12), nullptr, QStringLiteral("keep")},
        {"text", QVariant(QStringLiteral("12")), nullptr, QStringLiteral("keep")},
    };
    for (bool plain : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (plain ? " (plain document)" : ""));
            DocumentSchema *document = plain ? plainDocument() : receipt();
            // Starting from 1 and "keep" makes a cleared field distinguishable from one that was
            // left alone.
            document->setGross(dec("1"));
            document->setCurrencyCode(QStringLiteral("keep"));
            // Writes through for plain documents too, unlike setMxGross, which ignores them; the
            // outer loop expects identical results for both kinds.
            setGrossMagic(*document, c.value);
            EXPECT_EQ(document->gross(), optDec(c.gross));
            EXPECT_EQ(grossMagic(*document), c.gross ? QVariant::fromValue(dec(c.gross)) : QVariant());
            EXPECT_EQ(document->currencyCode(), c.currency);
        }
    }
}

// The gross may have either sign but must not be zero or absent, and the document must not be a
// credit.
TEST_F(DocumentAmounts, BankPaymentNeedsAnExpenseWithGross)
{
    const struct {
        const char *name;
        bool credit;
        bool plain;
        const char *gross;
        bool expected;
    } cases[] = {
        {"expense", false, false, "10", true},
        {"negative expense", false, false, "-10", true},
        {"income", true, false, "10", false},
        {"zero", false, false, "0", false},
        {"no gross", false, false, nullptr, false},
        {"kind not looked at", false, true, "10", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DocumentSchema *document = c.plain ? plainDocument() : receipt();
        // Set explicitly for both kinds, so the outcome does not depend on what the fixture chose.
        document->setCredit(c.credit);
        document->setGross(optDec(c.gross));
        EXPECT_EQ(hasBankPaymentData(*document), c.expected);
    }
}

} // namespace
} // namespace kelvara
