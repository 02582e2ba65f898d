/*
 * Follows a currency text from input to stored code and on to the request for an exchange rate.
 * Writing trims the text, resolves it through the alias table or upper-cases it, falls back to the
 * library's default when nothing is left, and asks for a rate if the new code is foreign. Reading
 * returns the stored code without any of this. The tests observe the effects through recorded log
 * messages and recorded requests, so a recorder has to exist before the write it is meant to see.
 */
#include "core/model/DocumentCurrency.h"

#include "core/model/ContextHelpers.h"
#include "DocumentTestFixture.h"
#include "core/model/SettingsRecords.h"

#include "core/foundation/time/DateCalendar.h"
#include "core/foundation/time/DayNumber.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::DocumentFixture;
using test::ExchangeRateRequests;
using test::LogRecorder;

// Picks out the alias messages by their prefix, so that tests can compare exact lists even if
// other code logs in between.
QStringList fallbackMessages(const LogRecorder &log)
{
    QStringList found;
    for (const QString &message : log.messages()) {
        if (message.startsWith(QLatin1String("Using fallback for currency code.")))
            found.append(message);
    }
    return found;
}

using DocumentCurrency = DocumentFixture;

TEST_F(DocumentCurrency, TypedTextsBecomeCodesThroughTheAliasTable)
{
    // The lookup ignores case and outer blanks. A text without an alias is upper-cased as it
    // stands, so "e u r" keeps its inner blanks and becomes "E U R".
    const struct {
        const char *input;
        const char *stored;
        bool aliased;
    } cases[] = {
        {"euro", "EUR", true},
        {" Euro ", "EUR", true}, // trimmed and lower-cased before the lookup
        {"EUROS", "EUR", true},
        {"€", "EUR", true},
        {"$", "USD", true},
        {"US$", "USD", true},
        {"sFr", "CHF", true},
        {"£", "GBP", true},
        {"¥", "JPY", true},
        {"$a", "AUD", true},
        {"A$", "AUD", true},
        {"au$", "AUD", true},
        {"\tDM\n", "DEM", true},
        {"chf", "CHF", false},
        {"bitcoin", "BITCOIN", false}, // any text becomes a code
        {"€ ", "EUR", true},
        {"e u r", "E U R", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        LogRecorder log;
        DocumentSchema *document = receipt();
        // Decoded as UTF-8 because signs such as the euro and the pound take several bytes;
        // reading them as Latin-1 would give other characters that match no alias.
        const QString input = QString::fromUtf8(c.input);
        setMxCurrencyCode(*document, input);
        EXPECT_EQ(document->currencyCode(), std::optional<QString>(QString::fromUtf8(c.stored)));
        // The message quotes the input exactly as given, blanks included.
        const QStringList expected = c.aliased ? QStringList{QStringLiteral("Using fallback for currency code. Input: ")
                                                             + input + QStringLiteral(" -> ")
                                                             + QString::fromUtf8(c.stored)}
                                               : QStringList();
        EXPECT_EQ(fallbackMessages(log), expected);
    }
}

// The default passes through the same steps as typed text: "chf" is stored as CHF, and "Euro"
// resolves to EUR with a message.
TEST_F(DocumentCurrency, NoTextMeansTheDefaultCurrency)
{
    const struct {
        const char *name;
        const char *defaultCurrency;
        std::optional<QString> input;
        const char *stored;
        QStringList messages;
    } cases[] = {
        {"nothing", "USD", std::nullopt, "USD", {}},
        {"blanks", "USD", QStringLiteral("  \n "), "USD", {}},
        {"lower-case default", "chf", QString(), "CHF", {}},
        {"default is an alias", "Euro", std::nullopt, "EUR",
         {QStringLiteral("Using fallback for currency code. Input:  -> EUR")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        workspace().setDefaultCurrency(QString::fromLatin1(c.defaultCurrency));
        // A fresh recorder for each case keeps the messages of earlier cases out of the exact
        // comparison.
        LogRecorder log;
        DocumentSchema *document = receipt();
        setMxCurrencyCode(*document, c.input);
        EXPECT_EQ(document->currencyCode(), std::optional<QString>(QString::fromLatin1(c.stored)));
        EXPECT_EQ(fallbackMessages(log), c.messages);
    }
}

TEST_F(DocumentCurrency, ReadingGivesTheStoredCodeWithoutFallback)
{
    DocumentSchema *document = receipt();
    EXPECT_EQ(mxCurrencyCode(*document), std::nullopt);
    // Stored through the raw setter, since setMxCurrencyCode would have turned it into upper case.
    document->setCurrencyCode(QStringLiteral("chf"));
    EXPECT_EQ(mxCurrencyCode(*document), std::optional<QString>(QStringLiteral("chf")));
}

TEST_F(DocumentCurrency, ForeignCurrencyAsksForARateOnceWhenItChanges)
{
    ExchangeRateRequests requests;
    DocumentSchema *document = receipt();
    document->setDate(20240105);
    setMxCurrencyCode(*document, QStringLiteral("chf"));
    const QList<ExchangeRateRequest> asked = requests.take();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].uid, document->uid().value());
    // The request carries the normalised code, not the text that was typed.
    EXPECT_EQ(asked[0].currencyCode, QStringLiteral("CHF"));
    EXPECT_EQ(asked[0].defaultCurrencyCode, QStringLiteral("USD"));
    EXPECT_EQ(asked[0].dayNumber, 20240105);
    // The request holds its context weakly, so it has to be locked before it can be compared.
    EXPECT_EQ(asked[0].context.lock(), context);

    // The same code again writes nothing and asks nothing.
    ASSERT_TRUE(mxSaveAndHandleError(*context));
    setMxCurrencyCode(*document, QStringLiteral(" CHF "));
    EXPECT_FALSE(document->hasChanges());
    // The blanks are trimmed before the comparison with the stored code, so " CHF " counts as
    // unchanged.
    EXPECT_TRUE(requests.take().isEmpty());

    // Back to the default currency: nothing to convert.
    setMxCurrencyCode(*document, QStringLiteral("usd"));
    EXPECT_EQ(document->currencyCode(), std::optional<QString>(QStringLiteral("USD")));
    EXPECT_TRUE(requests.take().isEmpty());
}

// Three conditions are tried in turn: a busy document, one without a date, and the library setting
// switched off. The middle one does produce a request, which shows that the recorder works between
// the two empty results.
TEST_F(DocumentCurrency, NoRateIsAskedForBusyDocumentsOrWithTheSettingOff)
{
    ExchangeRateRequests requests;
    DocumentSchema *busy = receipt();
    busy->setBusy(true);
    setMxCurrencyCode(*busy, QStringLiteral("EUR"));
    EXPECT_TRUE(requests.take().isEmpty());

    // Without a document date the request is for today.
    DocumentSchema *undated = receipt();
    setMxCurrencyCode(*undated, QStringLiteral("EUR"));
    const QList<ExchangeRateRequest> asked = requests.take();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].dayNumber, mxDayNumber(QDateTime::currentDateTime(), Calendar::current()));

    mxSingletonWithMoc<SettingsSchema>(context.get())->setSExchangeRate(false);
    // A new receipt is needed, because writing an unchanged code would ask for nothing even with
    // the setting on.
    setMxCurrencyCode(*receipt(), QStringLiteral("EUR"));
    EXPECT_TRUE(requests.take().isEmpty());
}

TEST_F(DocumentCurrency, TheServiceLogsWhenNoRateIsNeeded)
{
    ExchangeRateRequests requests;
    LogRecorder log;
    DocumentSchema *inDefault = receipt();
    inDefault->setCurrencyCode(QStringLiteral("USD"));
    DocumentSchema *withoutCurrency = receipt();
    // The service is called directly, past the checks in setMxCurrencyCode, so its own refusal is
    // what gets tested. A document without a currency is turned down in the same way as one in the
    // default currency.
    MVExchangeRate::shared().asyncUpdateExchangeRateForDocument(*inDefault);
    MVExchangeRate::shared().asyncUpdateExchangeRateForDocument(*withoutCurrency);
    EXPECT_TRUE(requests.take().isEmpty());
    const QString prefix = QStringLiteral("#exchange No exchange rate update needed for document with ID: ");
    EXPECT_TRUE(log.contains(prefix + inDefault->uid().value()));
    EXPECT_TRUE(log.contains(prefix + withoutCurrency->uid().value()));
}

TEST_F(DocumentCurrency, Views)
{
    workspace().setDefaultCurrency(QStringLiteral("EUR"));
    DocumentSchema *document = receipt();
    DocumentSchema *plain = plainDocument();
    EXPECT_EQ(defaultCurrencyCode(*document), QStringLiteral("EUR"));

    // An absent or empty code is not taken for the default and is shown as question marks, while
    // mxReadCurrencyCode hands back what is stored.
    const struct {
        const char *name;
        std::optional<QString> code;
        bool isDefault;
        std::optional<QString> shown;
    } cases[] = {
        {"absent", std::nullopt, false, QStringLiteral("???")},
        {"empty", QString(QLatin1String("")), false, QStringLiteral("???")},
        {"default", QStringLiteral("EUR"), true, QStringLiteral("EUR")},
        {"default in lower case", QStringLiteral("eur"), false, QStringLiteral("eur")}, // compared exactly
        {"foreign", QStringLiteral("CHF"), false, QStringLiteral("CHF")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        document->setCurrencyCode(c.code);
        plain->setCurrencyCode(c.code);
        EXPECT_EQ(mxIsDefaultCurrency(*document), c.isDefault);
        EXPECT_EQ(currencyString(*document), c.shown);
        EXPECT_EQ(mxReadCurrencyCode(*document), c.code);
        // Both kinds hold the same code at this point, so the missing result comes from the kind
        // alone.
        EXPECT_EQ(currencyString(*plain), std::nullopt);
        EXPECT_EQ(mxReadCurrencyCode(*plain), std::nullopt);
        EXPECT_EQ(mxIsDefaultCurrency(*plain), c.isDefault); // kind is not looked at
    }
}

} // namespace
} // namespace kelvara
