/*
 * Checks how a document's tax rates, kept as JSON text, are read, changed and turned into a sum, a
 * list or a signed amount. The fixture opens a library with one document for each test; the tests
 * set taxDetailsJson, call the free functions on the document and compare the result or the text
 * written back. Stored amounts keep their decimals and are rounded to cents, half to even, when a
 * sum or list is made. Setting one rate leaves the tax field alone, while mxTaxUpdateSum and
 * setTaxForRate write it. The last two tests cover the sign helpers and the built-in document
 * type.
 */
#include "core/model/TaxDetails.h"

#include "core/foundation/json/JsonReader.h"
#include "core/foundation/types/LenientConversions.h"
#include "core/model/ContextHelpers.h"
#include "core/model/LibrarySingletons.h"
#include "ModelTestSupport.h"
#include "support/Decimals.h"

#include <gtest/gtest.h>

#include <memory>

namespace kelvara {

// Shows a failed comparison as TaxDetail(19%, 3.8) instead of raw bytes. It stands outside the
// unnamed namespace because GoogleTest finds PrintTo by argument-dependent lookup, which does not
// look into an unnamed namespace nested in that of the type.
inline void PrintTo(const TaxDetail &detail, std::ostream *out)
{
    *out << "TaxDetail(" << detail.percent() << "%, " << detail.amount().toString().toStdString() << ')';
}

namespace {

using test::LogRecorder;
using test::TemporaryLibrary;

using test::dec;

class TaxDetailsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        context = library.open();
        document = DocumentSchema::mxCreateRecord(context.get(), QStringLiteral("doc"));
    }
    void TearDown() override { closeCoreDataStack(context, nullptr); }

    TemporaryLibrary library;
    std::shared_ptr<Context> context;
    DocumentSchema *document = nullptr;
};

TEST_F(TaxDetailsTest, SumRoundsEachRateHalfToEvenWhileTheRateKeepsItsAmount)
{
    document->setTaxDetailsJson(QStringLiteral(R"({"19":3.805,"7":0.705})"));
    // Both amounts lie exactly between two cents: 3.805 goes to 3.80 and 0.705 to 0.70, as 0 is
    // the even neighbour, which gives 4.50. Rounding half up would give 3.81 + 0.71 = 4.52, and
    // rounding just the total of 4.510 would give 4.51.
    mxTaxUpdateSum(*document);
    EXPECT_EQ(document->tax(), dec("4.5"));
    EXPECT_EQ(taxForRate(*document, 19), dec("3.805"));
    EXPECT_EQ(taxForRate(*document, 7.0), dec("0.705"));
    EXPECT_EQ(taxForRate(*document, 16), std::nullopt); // no member: nothing, not zero
    EXPECT_EQ(mxTaxDetailsList(*document),
              (QList<TaxDetail>{TaxDetail(19, dec("3.8")), TaxDetail(7, dec("0.7"))}));
}

TEST_F(TaxDetailsTest, RateKeysAndTheWrittenText)
{
    // The steps build on one another, so their order matters: expected is the whole text after
    // this step and those before it. The rate becomes a short key, 19.0 giving 19, and 2.123456 is
    // rounded to 2.1235. Removal rounds in the same way, which is how 2.123456 finds that member
    // again. Members sort as text, hence 19 before 2.1235.
    const struct {
        const char *name;
        std::function<void()> change;
        QString expected;
    } steps[] = {
        {"19.0", [&] { mxSetTaxDetailWithPercent(*document, 19.0, dec("3.80")); }, QStringLiteral(R"({"19":3.8})")},
        {"19 replaces it", [&] { mxSetTaxDetailWithPercent(*document, 19, dec("1.9")); }, QStringLiteral(R"({"19":1.9})")},
        {"7.25, sorted by the whole member text",
         [&] { mxSetTaxDetailWithPercent(*document, 7.25, dec("0.725")); },
         QStringLiteral(R"({"19":1.9,"7.25":0.725})")},
        {"2.123456 to four places", [&] { mxSetTaxDetailWithPercent(*document, 2.123456, dec("-1")); },
         QStringLiteral(R"({"19":1.9,"2.1235":-1,"7.25":0.725})")},
        {"a decimal rate", [&] { mxSetTaxDetailWithPercent(*document, dec("0.5"), dec("100000000000000000000.01")); },
         QStringLiteral(R"({"0.5":100000000000000000000.01,"19":1.9,"2.1235":-1,"7.25":0.725})")},
        {"an absent amount removes", [&] { mxSetTaxDetailWithPercent(*document, 2.123456, std::nullopt); },
         QStringLiteral(R"({"0.5":100000000000000000000.01,"19":1.9,"7.25":0.725})")},
        {"a NaN amount removes too", [&] { mxSetTaxDetailWithPercent(*document, 0.5, Decimal::notANumber()); },
         QStringLiteral(R"({"19":1.9,"7.25":0.725})")},
        {"removing a missing rate changes nothing", [&] { mxSetTaxDetailWithPercent(*document, 16, std::nullopt); },
         QStringLiteral(R"({"19":1.9,"7.25":0.725})")},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_EQ(document->taxDetailsJson(), step.expected);
    }
    EXPECT_EQ(document->tax(), std::nullopt); // setting rates leaves `tax` alone
}

TEST_F(TaxDetailsTest, RemovingTheLastRateAndEmptying)
{
    document->setTax(dec("9.99"));
    removeAllTaxValues(*document);
    EXPECT_EQ(document->taxDetailsJson(), QStringLiteral("{}"));
    EXPECT_EQ(document->tax(), dec("9.99"));

    mxSetTaxDetailWithPercent(*document, 19, dec("1"));
    mxSetTaxDetailWithPercent(*document, 19, std::nullopt);
    EXPECT_EQ(document->taxDetailsJson(), QStringLiteral("{}"));
    // With no rates left the sum is zero, not absent. The tax field still holds 9.99 from above
    // before this call, so a sum that wrote nothing would show.
    mxTaxUpdateSum(*document);
    EXPECT_EQ(document->tax(), Decimal(0));

    document->setTaxDetailsJson(QStringLiteral(R"({"19":1,"7":2})"));
    // Makes 7 the single rate: the earlier 19 goes too, and the tax field is updated in the same
    // call. The stored amount stays 0.125 while the tax becomes 0.12, as 2 is the even neighbour.
    setTaxForRate(*document, dec("0.125"), 7);
    EXPECT_EQ(document->taxDetailsJson(), QStringLiteral(R"({"7":0.125})"));
    EXPECT_EQ(document->tax(), dec("0.12"));
}

TEST_F(TaxDetailsTest, SignedAmountsAreNegativeForExpenses)
{
    document->setTaxDetailsJson(QStringLiteral(R"({"19":3.8})"));
    // The sign changes in one of the four combinations: an expense (credit is false) with a signed
    // result asked for. The stored text stays the same throughout; the sign is applied on reading.
    const struct {
        bool credit;
        bool isSigned;
        Decimal expected;
    } cases[] = {
        {false, true, dec("-3.8")},
        {true, true, dec("3.8")},
        {false, false, dec("3.8")},
        {true, false, dec("3.8")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.credit ? "credit" : "expense") + (c.isSigned ? ", signed" : ", unsigned"));
        document->setCredit(c.credit);
        EXPECT_EQ(taxForRate(*document, 19, c.isSigned), c.expected);
    }
}

TEST_F(TaxDetailsTest, UnreadableDetailsReadAsNoRatesAndAreReplacedByTheNextChange)
{
    const struct {
        const char *name;
        QString stored;
    } cases[] = {
        {"not JSON", QStringLiteral("19=3.8")},
        {"an amount as text", QStringLiteral(R"({"19":"3.8"})")},
        {"an array", QStringLiteral("[3.8]")},
        {"JSON5 is not read here", QStringLiteral("{19: 3.8}")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        document->setTaxDetailsJson(c.stored);
        LogRecorder log;
        EXPECT_TRUE(mxTaxDetailsObject(*document).isEmpty());
        // Counted before the write below, so that a warning from that call cannot disturb the
        // count. The fatal check also protects constFirst, which needs a list that is not empty.
        ASSERT_EQ(log.warnings().size(), 1);
        EXPECT_TRUE(log.warnings().constFirst().startsWith(QStringLiteral("Error decoding tax details: ")));
        mxSetTaxDetailWithPercent(*document, 7, dec("0.7"));
        EXPECT_EQ(document->taxDetailsJson(), QStringLiteral(R"({"7":0.7})"));
    }
}

TEST_F(TaxDetailsTest, KeysOfOtherWritersAreReadAsNumbers)
{
    // A key that is no number still counts in the sum, with percent 0.
    document->setTaxDetailsJson(QStringLiteral(R"({".5":0.5,"19.0":1.015,"other":2})"));
    // The list follows the keys as text: the point sorts before 1, and 1 before o. Here 1.015
    // becomes 1.02, as 2 is the even neighbour, so the sum below is 0.5 + 1.02 + 2 = 3.52.
    EXPECT_EQ(mxTaxDetailsList(*document),
              (QList<TaxDetail>{TaxDetail(0.5, dec("0.5")), TaxDetail(19, dec("1.02")), TaxDetail(0, dec("2"))}));
    mxTaxUpdateSum(*document);
    EXPECT_EQ(document->tax(), dec("3.52"));
    EXPECT_EQ(taxForRate(*document, 0.5), dec("0.5"));
    EXPECT_EQ(taxForRate(*document, 19), dec("1.015"));

    // Writing a rate replaces the member of the same rate, whatever its spelling.
    mxSetTaxDetailWithPercent(*document, 0.5, dec("0.6"));
    mxSetTaxDetailWithPercent(*document, 19, std::nullopt);
    // The spelling .5 has given way to 0.5, the member 19.0 was removed through 19, and the key
    // that is no number is left as it was.
    EXPECT_EQ(document->taxDetailsJson(), QStringLiteral(R"({"0.5":0.6,"other":2})"));
}

TEST_F(TaxDetailsTest, ARateIsFoundUnderAKeyThatIsWhollyItsNumber)
{
    struct Case
    {
        // The key as it stands in the JSON; found tells whether it must count as the rate 7.
        // Exponents belong to the number, so 0.7e1, 70E-1 and 700e-2 are 7 as well. Unfinished
        // exponents, blanks, leftover characters and digits outside ASCII, such as the
        // Arabic-Indic and fullwidth sevens, must not match.
        const char *key;
        bool found;
    };
    const Case cases[] = {
        {"+7", true},    {"7.", true},   {"07.00", true}, {"0.7e1", true}, {"70E-1", true},  {"700e-2", true},
        {"7e", false},   {"7e+", false}, {".", false},    {"+", false},    {"+-7", false},   {"7 ", false},
        {" 7", false},   {"7x", false},  {"7.0.0", false}, {"e7", false},  {"\u0667", false}, {"\uff17", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        document->setTaxDetailsJson(QStringLiteral("{\"%1\":1.5}").arg(QString::fromUtf8(c.key)));
        // A key that does not match is still a member of this map, so a lookup without result is
        // down to the matching and not to a member lost in reading.
        const QMap<QString, Decimal> details = mxTaxDetailsObject(*document);
        ASSERT_EQ(details.size(), 1);
        EXPECT_EQ(taxForRate(*document, 7), c.found ? std::optional(dec("1.5")) : std::nullopt);
        EXPECT_EQ(taxForRate(*document, details, TaxRateLookup(7)), taxForRate(*document, 7));
    }
}

TEST_F(TaxDetailsTest, DetailsReadAsTheSharedDecoderReadsThem)
{
    // Each amount exactly as the decoder gives it (its text kept: "0.10" stays
    // "0.10"), or no rates and one warning where it fails.
    const char *const texts[] = {
        "{}", R"({"19":19})", R"({"19":3.805,"7":0.705})", R"({"7":0.10,"0.5":-0.50})", R"({"-0":-0})",
        R"({"7":1,"7":2})", R"({"7":123456789012345678})", R"({"7":1234567890123456789012})",
        R"({"7":1.123456789012345678901234567890123})", R"({"7":1e2})", R"({ "7" : 1 })", R"({"a\"b":1})",
        R"({"7":01})", R"({"7":1.})", R"({"7":.5})", R"({"7":})", R"({"7":1,})", R"({"7":1}})", R"({"7":"1"})",
        R"({"7":1 ,"8":2})", R"({"7",1})", R"({"7":-})", R"({"\u0037":1})", R"({"7)", "{", "[]",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        const QString stored = QString::fromUtf8(text);
        QMap<QString, QString> expected;
        bool readable = false;
        // The expected result is computed with mxJSONDecoder instead of being written out, so the
        // two ways of reading cannot drift apart unnoticed. A text that parses to something other
        // than an object, such as [], counts as unreadable.
        if (const Result<QVariant> parsed = mxJSONDecoder().read(stored);
            parsed && parsed.value().typeId() == QMetaType::QVariantMap) {
            readable = true;
            const QVariantMap object = parsed.value().toMap();
            for (auto it = object.cbegin(); it != object.cend(); ++it) {
                // The kind is tested before the conversion, so an amount in quotes makes the whole
                // object unreadable instead of being taken for a number.
                const std::optional<Decimal> amount =
                    isJsonNumberKind(variantKind(it.value())) ? toDecimalNumber(it.value()) : std::nullopt;
                readable = readable && amount;
                if (amount)
                    expected.insert(it.key(), amount->toString());
            }
        }
        document->setTaxDetailsJson(stored);
        LogRecorder log;
        QMap<QString, QString> read;
        const QMap<QString, Decimal> details = mxTaxDetailsObject(*document);
        for (auto it = details.cbegin(); it != details.cend(); ++it)
            read.insert(it.key(), it.value().toString());
        if (!readable)
            expected.clear();
        EXPECT_EQ(read, expected);
        EXPECT_EQ(log.warnings().size(), readable ? 0 : 1);
    }
}

TEST_F(TaxDetailsTest, ComputedKeysFollowTheStoredText)
{
    document->setTaxDetailsJson(QStringLiteral(R"({"7":0.705})"));
    // Through valueForKey the map carries the stored 0.705, while the list below carries 0.7,
    // rounded as in mxTaxDetailsList.
    EXPECT_EQ(document->valueForKey(QStringLiteral("mxTaxDetailsObject")),
              QVariant(QVariantMap{{QStringLiteral("7"), QVariant::fromValue(dec("0.705"))}}));
    const QVariantList list = document->valueForKey(QStringLiteral("mxTaxDetailsList")).toList();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.constFirst(), QVariant(QVariantMap{{QStringLiteral("percent"), 7.0},
                                                      {QStringLiteral("amount"), QVariant::fromValue(dec("0.7"))}}));
}

TEST(DecimalSigns, ValueAndNegative)
{
    EXPECT_EQ(mxValue(Decimal::notANumber()), std::nullopt);
    EXPECT_EQ(mxValue(dec("1.5")), dec("1.5"));
    EXPECT_EQ(mxNegative(Decimal::notANumber()), std::nullopt);
    EXPECT_EQ(mxNegative(Decimal(0)), Decimal(0));
    EXPECT_EQ(mxNegative(dec("3.8")), dec("-3.8"));
    EXPECT_EQ(mxNegative(dec("-0.01")), dec("0.01"));
}

// --- The built-in document type -------------------------------------------------------------

TEST(BuiltInDocumentType, MadeOnTheRootUnsavedAndSeenByEveryContext)
{
    TemporaryLibrary library;
    std::shared_ptr<Context> context = library.open();
    std::shared_ptr<MVPrivateManagedObjectContext> child = context->mxCreatePrivateManagedObjectContext();
    DocumentTypeSchema *fromChild = mxSingleton<DocumentTypeSchema>(child.get());
    ASSERT_NE(fromChild, nullptr);
    EXPECT_EQ(fromChild->uid(), QString::fromLatin1(kDocumentKindDocumentUid));
    EXPECT_EQ(fromChild->name(), QStringLiteral("document"));
    EXPECT_EQ(fromChild->title(), QStringLiteral("Document"));
    EXPECT_EQ(fromChild->via(), QStringLiteral("singleton"));
    // The child asked for the record, yet it was made on the root: the pending change is there,
    // and nothing reaches the disk before a save.
    EXPECT_TRUE(context->hasChanges()); // not saved here
    EXPECT_TRUE(test::rowsOnDisk(library.path()).isEmpty());

    // A sibling finds it; soft-deleted, it is still the one.
    std::shared_ptr<MVPrivateManagedObjectContext> sibling = context->mxCreatePrivateManagedObjectContext();
    EXPECT_EQ(mxSingleton<DocumentTypeSchema>(sibling.get())->objectID(), fromChild->objectID());
    DocumentTypeSchema *onRoot = mxSingleton<DocumentTypeSchema>(context.get());
    // Soft deletion sets a flag and keeps the row. If a flagged record were passed over, the next
    // request would make a second one, which the count of 1 below rules out.
    onRoot->setMxIsDeleted(true);
    ASSERT_TRUE(mxSaveAndHandleError(*context));
    DocumentTypeSchema *again = mxSingleton<DocumentTypeSchema>(context.get());
    EXPECT_EQ(again, onRoot);
    EXPECT_TRUE(again->mxIsDeleted());
    EXPECT_EQ(mxCount(*context, QStringLiteral("DocumentTypeSchema"), std::nullopt), 1);
    closeCoreDataStack(context, nullptr);
}

} // namespace
} // namespace kelvara
