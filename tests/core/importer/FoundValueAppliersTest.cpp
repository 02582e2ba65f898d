/*
 * Applies recognized values to documents of a test library and checks which fields are written.
 * The fixture sets the library's switches and creates a document; the tests then fill a set of
 * found values, apply it and read the document back. Work on records runs inside the library's
 * context through performAndWait, so the lambdas can safely be given locals by reference: the call
 * returns only when they are done. The switches belong to the library and not to a document, so a
 * document's values must be applied before the next one is requested with other switches.
 */
#include "core/analysis/FoundValueAppliers.h"

#include "ImportOperationFixture.h"
#include "core/model/Classifier.h"
#include "core/model/ContactSchema.h"
#include "core/model/DocumentCurrency.h"
#include "core/model/DocumentTags.h"
#include "core/model/SettingsSchema.h"
#include "core/model/TagSchema.h"
#include "core/model/TaxDetails.h"
#include "support/Decimals.h"

#include <gtest/gtest.h>

namespace kelvara::test {
namespace {

class FoundValueAppliersTest : public ImportOperationFixture
{
protected:
    // A new document in the library's context, the settings as given.
    DocumentSchema *document(bool currencyAllowed, bool titleAllowed = true)
    {
        Context &moc = *library().moc();
        SettingsSchema *settings = library().settingsShare();
        DocumentSchema *doc = nullptr;
        moc.performAndWait([&] {
            settings->setSFeatureCurrency(currencyAllowed);
            settings->setSFeatureIdentifier(titleAllowed);
            // The tag is created once per test and reused by later calls, so documents made in a
            // loop are checked against the same uid.
            if (!reverseChargeTag) {
                reverseChargeTag = TagSchema::mxCreateRecord(&moc, std::nullopt, QStringLiteral("Reverse charge"))->uid();
                settings->setSReverseCharge(reverseChargeTag);
            }
            doc = DocumentSchema::mxCreateRecord(&moc);
        });
        return doc;
    }

    // Blocks until the work is done, so expectations inside it have run before the test goes on.
    template<typename F>
    void onContext(F work)
    {
        library().moc()->performAndWait(work);
    }

    std::optional<QString> reverseChargeTag;
};

TEST_F(FoundValueAppliersTest, AmountsRoundHalfToEvenAndATaxRoundingToZeroWritesNoTax)
{
    const struct {
        const char *name;
        double gross;
        std::optional<double> tax;
        std::optional<double> taxRate;
        QList<MxFoundFeatures::TaxPair> taxes;
        bool reverseCharge;
        std::optional<Decimal> grossWritten;
        std::optional<Decimal> taxWritten;
        QMap<QString, Decimal> details;
        bool tagged;
    } cases[] = {
        {"half down to even", 10.125, std::nullopt, std::nullopt, {}, false, dec("10.12"), std::nullopt, {}, false},
        {"half up to even", 10.375, std::nullopt, std::nullopt, {}, false, dec("10.38"), std::nullopt, {}, false},
        {"one rate without pairs", 119, 19.0, 19, {}, false, dec("119"), dec("19"), {{QStringLiteral("19"), dec("19")}}, false},
        {"pairs win over the rate", 117.25, 17.25, 19, {{19, 15.2}, {7, 2.05}}, false, dec("117.25"), dec("17.25"),
         {{QStringLiteral("19"), dec("15.2")}, {QStringLiteral("7"), dec("2.05")}}, false},
        {"a tax of 0.004 is none, and reverse charge tags", 100, 0.004, 19, {}, true, dec("100"), std::nullopt, {}, true},
    };
    for (const auto &c : cases) {
        // Names the failing row, since the expectations below are shared by the whole table.
        SCOPED_TRACE(c.name);
        DocumentSchema *doc = document(true);
        MxFoundFeatures found;
        found.gross = c.gross;
        found.tax = c.tax;
        found.taxRate = c.taxRate;
        found.taxes = c.taxes;
        found.reverseCharge = c.reverseCharge;
        // The last row has a rate of 19, yet its tax of 0.004 rounds to 0.00, so neither a tax nor
        // a detail entry may appear. In the row with pairs, 15.2 + 2.05 add up to the tax of
        // 17.25, and both rates are kept instead of one entry for 19.
        onContext([&] {
            mxApplyFoundFeatures(found, *doc, false);
            EXPECT_EQ(doc->gross(), c.grossWritten);
            EXPECT_EQ(doc->tax(), c.taxWritten);
            EXPECT_EQ(mxTaxDetailsObject(*doc), c.details);
            EXPECT_EQ(mxTagsUIDList(*doc).contains(reverseChargeTag.value_or(QString())), c.tagged);
        });
    }
}

TEST_F(FoundValueAppliersTest, SettingsGateTheTitleAndTheCurrencyAndSkippingKeepsValues)
{
    MxFoundFeatures found;
    found.text = QStringLiteral("Rechnung RE-1 Gesamtbetrag 12,50 CHF");
    found.title = QStringLiteral("RE-1");
    found.gross = 12.5;
    found.currency = QStringLiteral("CHF");
    found.iban = QStringLiteral("DE89370400440532013000");

    // Applied while both switches are on; the next call to document turns them off for the whole
    // library.
    DocumentSchema *allowed = document(true, true);
    onContext([&] {
        mxApplyFoundFeatures(found, *allowed, false);
        EXPECT_EQ(allowed->title(), QStringLiteral("RE-1"));
        EXPECT_EQ(allowed->currencyCode(), QStringLiteral("CHF"));
        EXPECT_EQ(allowed->iban(), found.iban);
    });
    DocumentSchema *gated = document(false, false);
    onContext([&] {
        // A currency set beforehand tells a reset from a mere skip: if the applier left the field
        // alone, GBP would remain.
        gated->setCurrencyCode(QStringLiteral("GBP"));
        mxApplyFoundFeatures(found, *gated, false);
        EXPECT_NE(gated->title(), QStringLiteral("RE-1"));
        EXPECT_EQ(gated->currencyCode(), defaultCurrencyCode(*gated)); // reset to the library's
    });
    DocumentSchema *skipped = document(true, true);
    onContext([&] {
        // The lambda holds found by reference, so this changes the shared values; the two
        // documents before it were applied without the flag.
        found.ocr = true;
        // With the last argument true, the text, its signature and the OCR flag are still written,
        // while the amount and the IBAN stay unset.
        mxApplyFoundFeatures(found, *skipped, true);
        EXPECT_EQ(skipped->content(), found.text);
        EXPECT_EQ(skipped->metaData().value_or(QString()), MVClassifier::signature(found.text));
        EXPECT_TRUE(skipped->ocr());
        EXPECT_EQ(skipped->gross(), std::nullopt);
        EXPECT_EQ(skipped->iban(), std::nullopt);
    });
}

TEST_F(FoundValueAppliersTest, TheCreditorNamesOnlyAnEmptyHolderOfTheSameIBAN)
{
    const struct {
        const char *name;
        std::optional<QString> holder;
        QString contactIban;
        std::optional<QString> expected;
    } cases[] = {
        {"blank holder", QStringLiteral("   "), QStringLiteral("DE89 3704 0044 0532 0130 00"), QStringLiteral("Muster GmbH")},
        {"holder kept", QStringLiteral("Someone"), QStringLiteral("DE89370400440532013000"), QStringLiteral("Someone")},
        {"other IBAN", std::nullopt, QStringLiteral("AT611904300234573201"), std::nullopt},
    };
    ProjectionPaymentCode code;
    code.iban = QStringLiteral("DE89370400440532013000");
    // The surrounding blanks must be gone in the written holder, as the first row expects the bare
    // name.
    code.creditor = QStringLiteral("  Muster GmbH ");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DocumentSchema *doc = document(true);
        onContext([&] {
            ContactSchema *contact = ContactSchema::mxCreateRecord(library().moc().get(), std::nullopt, QStringLiteral("C"));
            contact->setAccountHolder(c.holder);
            contact->setIban(c.contactIban);
            // The creditor reaches the contact only through the document, so the link has to be
            // set before the applier runs.
            doc->setContact(contact->uid());
            mxApplyPaymentCodeCreditor(code, *doc);
            // An empty string and an unset holder are both read as unset. A holder of blanks is
            // not, so the first row fails if the blanks are left in place.
            EXPECT_EQ(contact->accountHolder().value_or(QString()).isEmpty() ? std::nullopt : contact->accountHolder(),
                      c.expected);
        });
    }
}

} // namespace
} // namespace kelvara::test
