/*
 * Checks what a document shows in lists: amount and date texts, image names, and the computed keys
 * that give the same values by name. The plain formatting functions are tested first, then the
 * document functions that build on such texts, and last the access through valueForKey, dependency
 * lists and a predicate. Empty text and no value are kept apart throughout: a receipt without a
 * gross amount gives an empty text, a plain document gives nothing. Views of both kinds of result
 * therefore need separate expectations.
 */
#include "core/model/DocumentDisplay.h"

#include "core/model/ContextHelpers.h"
#include "core/model/ComputedKeys.h"
#include "DocumentTestFixture.h"
#include "core/model/ValueTexts.h"

#include "core/foundation/time/DateCalendar.h"
#include "core/foundation/time/DayNumber.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::DocumentFixture;
using test::dec;
using test::optDec;

// A no-break space stands between currency code and amount, so a line break cannot part them.
const QString kNbsp = QString(QChar(0x00A0));

// The tests run in the C locale: "." and "," as QLocale's symbols.
TEST(ValueTexts, AmountText)
{
    // Amounts are rounded to two places, a half going to the even digit: 1234.565 ends in .56
    // because 6 is even, 1234.575 in .58 because 7 is odd. Grouping follows rounding, so 999.999
    // gains a comma, and -0.001 loses its sign once it has become zero.
    const struct {
        const char *amount;
        const char *text;
    } cases[] = {
        {nullptr, ""},
        {"0", "0.00"},
        {"7.5", "7.50"},
        {"999.999", "1,000.00"},
        {"1234.565", "1,234.56"}, // halves to even
        {"1234.575", "1,234.58"},
        {"-1234567.5", "-1,234,567.50"},
        {"123456", "123,456.00"},
        {"-0.001", "0.00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.amount ? c.amount : "nothing");
        const QString text = amountText(optDec(c.amount));
        EXPECT_EQ(text, QString::fromLatin1(c.text));
        // QString compares null and empty as equal, so the expectation above would also pass for a
        // null string.
        EXPECT_FALSE(text.isNull());
    }
}

TEST(ValueTexts, ShortDateText)
{
    EXPECT_EQ(shortDateText(std::nullopt), QString(QLatin1String("")));
    EXPECT_FALSE(shortDateText(std::nullopt).isNull());
    // An invalid date-time is treated like a missing one.
    EXPECT_EQ(shortDateText(QDateTime()), QString(QLatin1String("")));
    // The short style of the test locale (ICU's en_US_POSIX).
    EXPECT_EQ(shortDateText(dateFromDayNumber(20240105, Calendar::current())), QStringLiteral("1/5/24"));
}

using DocumentDisplay = DocumentFixture;

TEST_F(DocumentDisplay, AmountTexts)
{
    DocumentSchema *document = receipt();
    document->setCurrencyCode(QStringLiteral("CHF"));
    // A receipt without a gross amount answers with an empty text, not with nullopt.
    EXPECT_EQ(grossString(*document), std::optional<QString>(QString(QLatin1String(""))));
    // The currency code and the space are written even when no amount follows them.
    EXPECT_EQ(grossWithCurrencyString(*document), std::optional<QString>(QStringLiteral("CHF") + kNbsp));
    document->setGross(dec("10"));
    document->setTax(dec("1.9"));
    document->setAmount(dec("1234.5"));
    document->setExchangeRate(dec("123.45")); // a converted amount has its rate
    EXPECT_EQ(grossString(*document), std::optional<QString>(QStringLiteral("10.00")));
    EXPECT_EQ(taxString(*document), std::optional<QString>(QStringLiteral("1.90")));
    EXPECT_EQ(amountString(*document), std::optional<QString>(QStringLiteral("1,234.50")));
    EXPECT_EQ(grossWithCurrencyString(*document), std::optional<QString>(QStringLiteral("CHF\u00A010.00")));
    // Gross carries the document's own CHF, but the converted amount is shown in USD.
    EXPECT_EQ(amountWithCurrencyString(*document), std::optional<QString>(QStringLiteral("USD\u00A01,234.50")));

    document->setCurrencyCode(std::nullopt);
    // Three question marks take the place of a missing currency code, so the amount never appears
    // as if it needed none.
    EXPECT_EQ(grossWithCurrencyString(*document), std::optional<QString>(QStringLiteral("???\u00A010.00")));

    DocumentSchema *plain = plainDocument();
    // Amounts are filled in so that the missing texts below come from the document's kind and not
    // from empty fields.
    plain->setGross(dec("10"));
    plain->setTax(dec("1"));
    for (const auto &text : {taxString(*plain), grossString(*plain), amountString(*plain),
                             grossWithCurrencyString(*plain), amountWithCurrencyString(*plain)})
        EXPECT_EQ(text, std::nullopt);
}

TEST_F(DocumentDisplay, DateStringForEveryKind)
{
    DocumentSchema *plain = plainDocument();
    EXPECT_EQ(dateString(*plain), QString(QLatin1String("")));
    EXPECT_FALSE(dateString(*plain).isNull());
    // Unlike the amount texts, the date text is also given for a document that is not a receipt.
    plain->setDate(20240105);
    EXPECT_EQ(dateString(*plain), QStringLiteral("1/5/24"));
}

TEST_F(DocumentDisplay, ListImages)
{
    // The doctype is looked at before credit: the last case has credit set and still gets
    // ListDocument. Only when doctype is absent does credit choose between ListCredit and
    // ListDebit. The flag depends on the star alone and is absent without one.
    const struct {
        const char *name;
        std::optional<QString> doctype;
        bool credit;
        bool star;
        std::optional<QString> flag;
        QString creditImage;
    } cases[] = {
        {"starred income", std::nullopt, true, true, QStringLiteral("ListStar"), QStringLiteral("ListCredit")},
        {"expense", std::nullopt, false, false, std::nullopt, QStringLiteral("ListDebit")},
        {"document with credit", QString::fromLatin1(kDocumentKindDocumentUid), true, false, std::nullopt,
         QStringLiteral("ListDocument")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DocumentSchema *document = receipt(c.credit);
        document->setDoctype(c.doctype);
        document->setStar(c.star);
        EXPECT_EQ(flagImage(*document), c.flag);
        EXPECT_EQ(creditImage(*document), c.creditImage);
    }
}

TEST_F(DocumentDisplay, ComputedKeysAnswerByName)
{
    DocumentSchema *document = receipt();
    document->setCurrencyCode(QStringLiteral("CHF"));
    document->setGross(dec("10"));
    document->setName(QStringLiteral("RE-0017"));
    EXPECT_EQ(document->valueForKey(QStringLiteral("grossWithCurrencyString")), QVariant(QStringLiteral("CHF\u00A010.00")));
    // receipt() without an argument makes an expense, so a gross of 10 is signed as -10.
    EXPECT_EQ(document->valueForKey(QStringLiteral("signedGross")), QVariant::fromValue(dec("-10")));
    // The digits of RE-0017 are read as a number, which drops the leading zeros and gives 17.
    EXPECT_EQ(document->valueForKey(QStringLiteral("referenceNumber")), QVariant(qint64(17)));
    EXPECT_EQ(document->valueForKey(QStringLiteral("mxReadIsCredit")), QVariant(false));
    // Neither a contact nor a date is set, and both keys then answer with an invalid QVariant
    // instead of an empty text.
    EXPECT_EQ(document->valueForKey(QStringLiteral("mxContactTitle")), QVariant());
    EXPECT_EQ(document->valueForKey(QStringLiteral("dayDate")), QVariant());

    const EntityDescription &entity = DocumentSchema::entityDescription();
    // These are the stored keys a computed key is derived from. They must follow the
    // implementation: creditImage names credit and doctype because both decide the image, as the
    // ListImages cases show.
    EXPECT_EQ(ComputedKeys::keyPathsAffecting(entity, QStringLiteral("mxContactTitle")), QStringList{QStringLiteral("contact")});
    EXPECT_EQ(ComputedKeys::keyPathsAffecting(entity, QStringLiteral("creditImage")),
              (QStringList{QStringLiteral("credit"), QStringLiteral("doctype")}));

    // Predicates on computed keys are evaluated in memory.
    const Result<Predicate> predicate = Predicate::fromFormat(QStringLiteral("referenceNumber == 17"));
    // Stops here if the format does not parse, since value() below needs a predicate.
    ASSERT_TRUE(predicate.ok());
    const QList<Record *> found = mxFetch(*context, QStringLiteral("DocumentSchema"), predicate.value());
    // An assertion rather than an expectation, because constFirst() must not be called on an empty
    // list.
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.constFirst(), document);
}

} // namespace
} // namespace kelvara
