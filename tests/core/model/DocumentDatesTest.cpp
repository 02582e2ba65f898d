/*
 * Checks the conversion between a document's stored day numbers and date-times, and the
 * significant date and year derived from them. The cases store through one side, raw setters or
 * date helpers, and read back through the other, so both directions are covered. The significant
 * date also depends on a globally installed current library, which a scope object sets up and
 * takes away again. An exchange-rate recorder shows which of the writes ask for a rate.
 */
#include "core/model/DocumentDates.h"

#include "core/model/CurrentLibrary.h"
#include "DocumentTestFixture.h"
#include "core/model/SettingsRecords.h"

#include "core/foundation/time/DateCalendar.h"
#include "core/foundation/time/DayNumber.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::DocumentFixture;
using test::ExchangeRateRequests;

// Packs the parts as yyyymmdd, so 2024, 1, 5 becomes 20240105. The result is unwrapped unchecked,
// so pass only days that convert; a year below 1001 does not.
QDateTime noonOf(int year, int month, int day)
{
    return dateFromDayNumber(year * 10000 + month * 100 + day, Calendar::current()).value();
}

// A library document with its shared settings record.
class FakeLibrary : public CurrentLibrary
{
public:
    // The settings pointer is borrowed, so the context that holds the record must outlive this
    // object.
    explicit FakeLibrary(SettingsSchema *settings) : m_settings(settings) {}
    SettingsSchema *settingsShare() override { return m_settings; }
    LocalSchema *settingsLocal() override { return nullptr; }

private:
    SettingsSchema *m_settings;
};

// Installs a current library while it lives.
class CurrentLibraryScope
{
public:
    explicit CurrentLibraryScope(std::shared_ptr<CurrentLibrary> library)
    {
        // The lambda holds its own shared pointer, which keeps the library alive for as long as
        // the provider is installed.
        setCurrentLibraryProvider([library] { return library; });
    }
    // Puts back an empty provider, so a later test starts without a current library.
    ~CurrentLibraryScope() { setCurrentLibraryProvider({}); }
    // A copy would clear the provider as soon as the first of the two objects died.
    Q_DISABLE_COPY_MOVE(CurrentLibraryScope)
};

using DocumentDates = DocumentFixture;

TEST_F(DocumentDates, DayNumbersReadAsNoonAndWriteAsTheDay)
{
    DocumentSchema *document = receipt();
    EXPECT_EQ(dayDate(*document), std::nullopt);
    // February 2024 has 29 days, so the stored 20240230 carries over to 1 March. Zero and
    // 10001231, which lies in the year 1000, read as no date at all.
    const struct {
        const char *name;
        std::optional<qint64> stored;
        std::optional<QDateTime> read;
    } cases[] = {
        {"a day", 20240105, noonOf(2024, 1, 5)},
        {"carried", 20240230, noonOf(2024, 3, 1)},
        {"zero", 0, std::nullopt},
        {"year below 1001", 10001231, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        document->setDate(c.stored);
        document->setPaymentDate(c.stored);
        EXPECT_EQ(dayDate(*document), c.read);
        EXPECT_EQ(dayPaymentDate(*document), c.read);
        EXPECT_EQ(mxPaymentDate(*document), c.read);
    }

    // Any time of the day gives the day.
    setDayDate(*document, noonOf(2024, 2, 29).addSecs(11 * 3600 + 59 * 60));
    // Noon plus 11 hours 59 minutes is 23:59 on the 29th, still the same day.
    EXPECT_EQ(document->date(), std::optional<qint64>(20240229));
    // Noon minus 12 hours is midnight at the start of 1 March, the other edge of the day.
    setDayPaymentDate(*document, noonOf(2024, 3, 1).addSecs(-12 * 3600));
    EXPECT_EQ(document->paymentDate(), std::optional<qint64>(20240301));
    setDayDate(*document, std::nullopt);
    EXPECT_EQ(document->date(), std::nullopt);
    setMxPaymentDate(*document, noonOf(2024, 4, 2));
    EXPECT_EQ(document->paymentDate(), std::optional<qint64>(20240402));
}

TEST_F(DocumentDates, PaymentDateIsForReceiptsOnly)
{
    DocumentSchema *plain = plainDocument();
    plain->setPaymentDate(20240105);
    // On a plain document the mx getter hides the stored payment date, while the day getter below
    // still reads it.
    EXPECT_EQ(mxPaymentDate(*plain), std::nullopt);
    EXPECT_EQ(dayPaymentDate(*plain), noonOf(2024, 1, 5));
    setMxPaymentDate(*plain, noonOf(2024, 2, 1));
    // The mx setter dropped its write as well: the day is still the 5 January stored at the start,
    // not 1 February.
    EXPECT_EQ(plain->paymentDate(), std::optional<qint64>(20240105));
}

TEST_F(DocumentDates, DocumentDateWritesAskForARate)
{
    ExchangeRateRequests requests;
    DocumentSchema *document = receipt();
    // The document has no date yet, so this adds no request; the single one counted below carries
    // the day written next.
    document->setCurrencyCode(QStringLiteral("EUR"));
    setDayDate(*document, noonOf(2024, 1, 5));
    const QList<ExchangeRateRequest> asked = requests.take();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].dayNumber, 20240105);
    setDayPaymentDate(*document, noonOf(2024, 1, 6));
    // take() also empties the recorder, so this sees only what the payment date write caused,
    // which is nothing.
    EXPECT_TRUE(requests.take().isEmpty());
}

TEST_F(DocumentDates, SignificantDateFollowsTheCurrentLibrarysSetting)
{
    DocumentSchema *document = receipt();
    document->setDate(20240105);
    document->setPaymentDate(20240220);
    SettingsSchema *settings = mxSingletonWithMoc<SettingsSchema>(context.get());
    settings->setSPaymentDateSignificant(true);

    // No current library: the document date, whatever the settings say.
    EXPECT_EQ(significantDate(*document), noonOf(2024, 1, 5));

    CurrentLibraryScope scope(std::make_shared<FakeLibrary>(settings));
    EXPECT_EQ(significantDate(*document), noonOf(2024, 2, 20));
    // With the setting still on, a missing payment date falls back to the document date.
    document->setPaymentDate(std::nullopt);
    EXPECT_EQ(significantDate(*document), noonOf(2024, 1, 5));
    document->setPaymentDate(20240220);
    settings->setSPaymentDateSignificant(false);
    EXPECT_EQ(significantDate(*document), noonOf(2024, 1, 5));
}

TEST_F(DocumentDates, YearIsTheYearOfCreation)
{
    DocumentSchema *document = receipt();
    // A document date in another year than the creation date shows which of the two is used.
    document->setDate(20250301);
    document->setDateCreated(noonOf(2023, 12, 31).addSecs(11 * 3600 + 59 * 60));
    EXPECT_EQ(year(*document), 2023);
    document->setDateCreated(std::nullopt);
    // Without a creation date the current year is the answer; the document date is not a fallback.
    EXPECT_EQ(year(*document), yearOfCommonEra(QDateTime::currentDateTimeUtc()));
}

} // namespace
} // namespace kelvara
