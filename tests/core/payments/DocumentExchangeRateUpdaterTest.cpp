/*
 * Checks how a foreign-currency document gets its exchange rate, the rate's day and the converted
 * amount. The first tests cover rounding and the choice of day on their own. The fixture then
 * joins a temporary library in euro, a local rate server and a fixed clock, with the updater
 * installed in the shared MVExchangeRate. Updates either use tables already at hand or download
 * one and write the result later through the event loop, so the asynchronous tests must process
 * events before they look at the document. Several tests hold the server's answer back to change
 * things while a download is under way.
 */
#include "core/payments/DocumentExchangeRateUpdater.h"

#include "PaymentsTestSupport.h"
#include "support/RateServer.h"
#include "core/foundation/time/DateCalendar.h"
#include "core/foundation/time/DayNumber.h"
#include "core/model/AppWorkspace.h"
#include "core/model/CoreDataStack.h"
#include "core/model/DocumentSchema.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/SettingsSchema.h"
#include "support/LogRecorder.h"
#include "support/ManualClock.h"
#include "support/Waiting.h"
#include "support/model/TemporaryLibrary.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace test;

TEST(ExchangeRateValues, ConvertedAmountRoundsHalvesAwayFromZero)
{
    // 10 times 1.2345 is 12.345, which becomes 12.35, and the negative amount mirrors it; rounding
    // halves to even would give 12.34. A missing gross and one that is not a number both convert
    // to 0.
    const struct {
        std::optional<Decimal> gross;
        Decimal expected;
    } cases[] = {
        {dec("10"), dec("12.35")},
        {dec("-10"), dec("-12.35")},
        {std::nullopt, Decimal(0)},
        {Decimal::notANumber(), Decimal(0)},
        {dec("1.005"), dec("1.24")}, // 1.2406...
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.gross ? c.gross->toString().toStdString() : "none");
        EXPECT_EQ(convertedAmount(c.gross, dec("1.2345")), c.expected);
    }
    // A rate of 1 leaves the amount untouched, so only the rounding is tested.
    EXPECT_EQ(convertedAmount(dec("2.345"), Decimal(1)), dec("2.35"));
    EXPECT_EQ(convertedAmount(dec("-2.345"), Decimal(1)), dec("-2.35"));
}

TEST(ExchangeRateValues, RateDay)
{
    // The time of day is not noon, so the result shows whether it was replaced by noon or passed
    // through.
    const QDateTime now = QDateTime(QDate(2024, 3, 20), QTime(8, 15));
    const ExchangeRateDay dated = exchangeRateDay(20240305, now);
    EXPECT_EQ(dated.dayNumber, 20240305);
    EXPECT_EQ(dated.pointInTime, QDateTime(QDate(2024, 3, 5), QTime(12, 0)));
    // No date and a date of 0 both mean today, taken from now: 20240320 at noon.
    for (const std::optional<qint64> none : {std::optional<qint64>(), std::optional<qint64>(0)}) {
        const ExchangeRateDay today = exchangeRateDay(none, now);
        EXPECT_EQ(today.dayNumber, 20240320);
        EXPECT_EQ(today.pointInTime, QDateTime(QDate(2024, 3, 20), QTime(12, 0)));
    }
    const ExchangeRateDay noDate = exchangeRateDay(5000101, now); // the year 500
    // The day number is kept as given although no point in time is derived from it; that falls
    // back to now, with its 08:15 and not noon.
    EXPECT_EQ(noDate.dayNumber, 5000101);
    EXPECT_EQ(noDate.pointInTime, now);
}

// A library in euro with documents in dollars, the rates service on
// 127.0.0.1 and the updater installed.
class DocumentExchangeRateUpdaterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        context = mxSetupCoreDataStack(library.url(), std::make_shared<AppWorkspace>(), createLibrarySingletons);
        ASSERT_TRUE(context);
        // The workspace's currency is the target of the conversion.
        context->workspace()->setDefaultCurrency(QStringLiteral("EUR"));
        // The table gives units per euro, so a dollar is worth 1 / 1.1 euro. The 5th is the
        // default date of the documents made below.
        server.setTable(QStringLiteral("2024-03-05"), QStringLiteral("USD\t1.1\nCHF\t0.95"));
        ExchangeRateServiceOptions options;
        options.baseUrl = server.baseUrl();
        options.cacheDirectory = cache.path();
        // The service, the updater and the shared object all read the same fixed clock, so they
        // agree on what today is.
        options.now = clock.dateTime();
        service = std::make_shared<ExchangeRateService>(options);
        updater = std::make_shared<DocumentExchangeRateUpdater>(service,
                                                                DocumentExchangeRateUpdater::Options{clock.dateTime(), nullptr});
        updater->install();
        MVExchangeRate::shared().setClock(clock.dateTime());
    }
    void TearDown() override
    {
        // The shared object outlives this fixture. Without the reset the next test would inherit
        // this clock and updater.
        MVExchangeRate::shared().setClock({});
        MVExchangeRate::shared().setUpdater({});
        closeCoreDataStack(context, nullptr);
    }

    // With the default date the server has a matching table. A date of std::nullopt makes the
    // updater fall back to today.
    DocumentSchema *dollarDocument(std::optional<qint64> date = 20240305)
    {
        DocumentSchema *document = DocumentSchema::mxCreateRecord(context.get());
        document->setCurrencyCode(QStringLiteral("USD"));
        document->setGross(dec("10"));
        document->setDate(date);
        return document;
    }

    // The three fields an update writes. A default Values therefore means that the document was
    // left untouched.
    struct Values
    {
        std::optional<Decimal> exchangeRate;
        std::optional<qint64> exchangeRateDate;
        std::optional<Decimal> amount;
        friend bool operator==(const Values &, const Values &) = default;
    };
    static Values valuesOf(const DocumentSchema &document)
    {
        return {document.exchangeRate(), document.exchangeRateDate(), document.amount()};
    }
    static Values written(const Decimal &rate, qint64 day, const Decimal &amount) { return {rate, day, amount}; }

    // The rate is compared at full precision, and only the amount is rounded: 10 / 1.1 is
    // 9.0909..., so 9.09.
    const Decimal usdToEur = Decimal(1).divided(dec("1.1"));

    // Members are destroyed in reverse order, so the updater and the service are released before
    // the clock, the cache folder and the server they work with.
    TemporaryLibrary library;
    std::shared_ptr<Context> context;
    RateServer server;
    QTemporaryDir cache;
    ManualClock clock{QDateTime(QDate(2024, 3, 6), QTime(9, 0), QTimeZone::utc())};
    std::shared_ptr<ExchangeRateService> service;
    std::shared_ptr<DocumentExchangeRateUpdater> updater;
    LogRecorder log;
};

TEST_F(DocumentExchangeRateUpdaterTest, FromTheTablesAtHand)
{
    DocumentSchema *document = dollarDocument();
    // The 5th is one day back: not in memory, and too recent for its file.
    EXPECT_FALSE(updater->updateExchangeRateFromCache(*document));
    EXPECT_EQ(valuesOf(*document), Values());

    // This call downloads the table and leaves it in memory, which is what the second attempt
    // needs.
    ASSERT_TRUE(service->rate(QStringLiteral("USD"), QStringLiteral("EUR"), *dateFromDayNumber(20240305, Calendar::current())));
    EXPECT_TRUE(updater->updateExchangeRateFromCache(*document));
    EXPECT_EQ(valuesOf(*document), written(usdToEur, 20240305, dec("9.09")));
    EXPECT_TRUE(log.contains(QStringLiteral("#exchange Updated exchange rate for document ID: ") + document->uid().value()
                             + QStringLiteral(" from USD to EUR with rate: ") + usdToEur.toString()));
    // The one request belongs to the direct call above; neither update from the cache went to the
    // server.
    EXPECT_EQ(server.requests(), 1);
}

TEST_F(DocumentExchangeRateUpdaterTest, NothingToDoIsNoFailure)
{
    DocumentSchema *inEuro = dollarDocument();
    inEuro->setCurrencyCode(QStringLiteral("EUR"));
    DocumentSchema *withoutCurrency = dollarDocument();
    withoutCurrency->setCurrencyCode(std::nullopt);
    // Both are checked while the setting is still on. Once it is off, the dollar document succeeds
    // without an update too, and the result would no longer show the effect of the currency.
    EXPECT_TRUE(updater->updateExchangeRateFromCache(*inEuro));
    EXPECT_TRUE(updater->updateExchangeRateFromCache(*withoutCurrency));

    mxSingletonWithMoc<SettingsSchema>(context.get())->setSExchangeRate(false);
    DocumentSchema *dollars = dollarDocument();
    EXPECT_TRUE(updater->updateExchangeRateFromCache(*dollars));
    // The asynchronous way has to respect the setting as well, which the request count of 0
    // confirms.
    MVExchangeRate::shared().asyncUpdateExchangeRateForDocument(*dollars);
    for (DocumentSchema *document : {inEuro, withoutCurrency, dollars})
        EXPECT_EQ(valuesOf(*document), Values());
    EXPECT_EQ(log.count(MxLogLevel_info, QStringLiteral("#exchange")), 0);
    EXPECT_EQ(server.requests(), 0);
}

TEST_F(DocumentExchangeRateUpdaterTest, AsynchronousUpdateWritesOnTheMainThreadAndSaves)
{
    int saves = 0;
    // The handler refers to the local counter while the context lives on until TearDown, so it is
    // disconnected when the test ends, even after a failed assertion.
    const auto counting = qScopeGuard(
        [connection = QObject::connect(context.get(), &Context::didSave, [&] { ++saves; })] {
            QObject::disconnect(connection);
        });
    DocumentSchema *document = dollarDocument();
    const QString uid = document->uid().value();

    MVExchangeRate::shared().asyncUpdateExchangeRateForDocument(*document);
    // The write arrives through this thread's event loop, so waiting without processing events
    // would never see the save.
    ASSERT_TRUE(processEventsUntil([&] { return saves > 0; }));
    EXPECT_EQ(valuesOf(*document), written(usdToEur, 20240305, dec("9.09")));
    // Nothing is pending, so the save included the new values.
    EXPECT_FALSE(context->hasChanges());
    EXPECT_TRUE(log.contains(QStringLiteral("#exchange Asynchronously updated exchange rate for document ID: ") + uid
                             + QStringLiteral(" from USD to EUR with rate: ") + usdToEur.toString()));
    EXPECT_EQ(server.requests(QStringLiteral("2024-03-05")), 1);
}

TEST_F(DocumentExchangeRateUpdaterTest, WithoutADateTodaysRateIsUsed)
{
    DocumentSchema *document = dollarDocument(std::nullopt);
    // Today is derived from the clock through the current calendar instead of being written out,
    // so the table's day and the expected day are obtained in the same way.
    const qint64 today = mxDayNumber(clock.dateTime()(), Calendar::current());
    server.setTable(ExchangeRateService::dateText(*dateFromDayNumber(today, Calendar::current())),
                    QStringLiteral("USD\t2"));

    MVExchangeRate::shared().asyncUpdateExchangeRateForDocument(*document);
    ASSERT_TRUE(processEventsUntil([&] { return document->exchangeRate().has_value(); }));
    // Two dollars per euro give a rate of 0.5, and 10 dollars become 5 euro.
    EXPECT_EQ(valuesOf(*document), written(dec("0.5"), today, dec("5")));
}

TEST_F(DocumentExchangeRateUpdaterTest, AFailedLookupWritesNothing)
{
    DocumentSchema *document = dollarDocument(20240301); // the service has no table for the 1st
    const QString uid = document->uid().value();
    MVExchangeRate::shared().asyncUpdateExchangeRateForDocument(*document);
    const QString warning = QStringLiteral("#exchange Error updating exchange rate for document ID: ") + uid
        + QStringLiteral(" - Network error: Bad server response (HTTP status 404)");
    // The warning marks the end of the lookup. The events posted by then are processed before the
    // check, so that a write still on its way would be noticed.
    ASSERT_TRUE(waitUntil([&] { return log.contains(warning); }));
    processPostedEvents();
    EXPECT_EQ(valuesOf(*document), Values());
}

TEST_F(DocumentExchangeRateUpdaterTest, ADocumentDeletedDuringTheDownloadIsLeftAlone)
{
    int saves = 0;
    const auto counting = qScopeGuard(
        [connection = QObject::connect(context.get(), &Context::didSave, [&] { ++saves; })] {
            QObject::disconnect(connection);
        });
    DocumentSchema *document = dollarDocument();
    const QString uid = document->uid().value();
    server.hold();
    MVExchangeRate::shared().asyncUpdateExchangeRateForDocument(*document);
    // The document is deleted only after the request has reached the server, so that the deletion
    // falls into the download and not before it.
    ASSERT_TRUE(waitUntil([&] { return server.requests() == 1; }));
    document->setMxIsDeleted(true);
    server.release();

    // The log line shows that the late result was handled and refused; only then do the unchanged
    // values and the missing save mean anything.
    ASSERT_TRUE(processEventsUntil([&] { return log.contains(QStringLiteral("#exchange Document not found for ID: ") + uid); }));
    EXPECT_EQ(valuesOf(*document), Values());
    EXPECT_EQ(saves, 0);
}

TEST_F(DocumentExchangeRateUpdaterTest, NoWriteOnceTheUpdaterIsGone)
{
    DocumentSchema *document = dollarDocument();
    server.hold();
    MVExchangeRate::shared().asyncUpdateExchangeRateForDocument(*document);
    ASSERT_TRUE(waitUntil([&] { return server.requests() == 1; }));
    // The weak pointer shows that the fixture held the last reference: a running download must not
    // keep the updater alive.
    std::weak_ptr<DocumentExchangeRateUpdater> gone = updater;
    updater.reset();
    EXPECT_TRUE(gone.expired());
    server.release();

    // The download still finishes; the write that would follow it does not.
    QThreadPool::globalInstance()->waitForDone();
    processPostedEvents();
    // The table is in the cache, so the download did succeed and the missing write is due to the
    // updater being gone.
    EXPECT_TRUE(service->cachedTable(QStringLiteral("2024-03-05")));
    EXPECT_EQ(valuesOf(*document), Values());
}

} // namespace
} // namespace kelvara
