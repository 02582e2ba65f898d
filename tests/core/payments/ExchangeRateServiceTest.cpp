/*
 * Runs the rate service against a local rate server, a temporary cache directory and a clock the
 * tests set by hand. Each test prepares server replies or cache files, builds a service from the
 * fixture's options and compares its answers. The server's request count shows where an answer
 * came from: a lookup that leaves it unchanged was met from memory or disk. Together the tests pin
 * down when a day is downloaded, when its file may be used and how failures reach the caller.
 */
#include "core/payments/ExchangeRateService.h"

#include "PaymentsTestSupport.h"
#include "support/RateServer.h"
#include "support/ManualClock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::dec;
using test::ManualClock;
using test::RateServer;

// The hour defaults to noon, so a date given alone lies well inside its GMT day.
QDateTime utc(int year, int month, int day, int hour = 12, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc());
}

// Rates are units per euro. EUR has no line of its own and counts as 1, so USD to CHF is 1 / 1.1 *
// 0.95.
const QString kTable = QStringLiteral("USD\t1.1\nCHF\t0.95\n");

class ExchangeRateServiceTest : public ::testing::Test
{
protected:
    // The resource timeout follows the request timeout at twice its length: 100 ms for a request
    // gives 200 ms for the whole resource.
    ExchangeRateServiceOptions options(std::chrono::milliseconds timeout = std::chrono::milliseconds(30000)) const
    {
        ExchangeRateServiceOptions options;
        options.baseUrl = server.baseUrl();
        options.cacheDirectory = cache.path();
        options.now = clock.dateTime();
        options.requestTimeout = timeout;
        options.resourceTimeout = timeout * 2;
        return options;
    }

    // A cache file is named by the bare date, with no extension. The file is flushed and closed
    // when the helper returns, so a service asked afterwards sees the full text. A failed ASSERT
    // here leaves only the helper, not the calling test.
    void writeCacheFile(const QString &date, const QString &text) const
    {
        QFile file(cache.filePath(date));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }

    // The "(none)" marker keeps a missing file apart from an empty one, which would read as an
    // empty array.
    QByteArray cacheFile(const QString &date) const
    {
        QFile file(cache.filePath(date));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
    }

    // The fixture is built anew for each test, so request counts start at zero and the cache
    // directory starts empty.
    RateServer server;
    QTemporaryDir cache;
    ManualClock clock{utc(2024, 3, 20)};
};

// One download has to serve three lookups over two currency pairs, because the whole table of the
// day is kept and not just the pair asked for.
TEST_F(ExchangeRateServiceTest, DownloadsADayOnceAndCountsDaysInGmt)
{
    server.setTable(QStringLiteral("2024-03-20"), kTable);
    ExchangeRateService service(options());

    const Result<ExchangeRate> rate = service.rate(QStringLiteral("USD"), QStringLiteral("CHF"), utc(2024, 3, 20, 9));
    ASSERT_TRUE(rate) << rate.error().message.toStdString();
    // The expected value divides before it multiplies, as the service does. 1 / 1.1 never ends in
    // decimal, so the other order could round to different last digits.
    EXPECT_EQ(rate.value(), (ExchangeRate{Decimal(1).divided(dec("1.1")) * dec("0.95"), utc(2024, 3, 20, 9),
                                          QStringLiteral("USD"), QStringLiteral("CHF")}));
    EXPECT_EQ(server.lastToken(), QStringLiteral("p2KRt.ZmYLh-8Vq4cNwoGs"));

    // 00:30 on the 21st two hours east of GMT is still the 20th in GMT.
    const QDateTime eastOfGmt(QDate(2024, 3, 21), QTime(0, 30), QTimeZone(7200));
    EXPECT_EQ(ExchangeRateService::dateText(eastOfGmt), QStringLiteral("2024-03-20"));
    // The target EUR counts as 1, which leaves 1 / 0.95. In the next lookup EUR is the source, so
    // the listed 0.95 comes back unchanged.
    EXPECT_EQ(service.rate(QStringLiteral("CHF"), QStringLiteral("EUR"), eastOfGmt).value().rate,
              Decimal(1).divided(dec("0.95")));
    EXPECT_EQ(service.cachedRate(QStringLiteral("EUR"), QStringLiteral("CHF"), eastOfGmt), dec("0.95"));
    EXPECT_EQ(server.requests(), 1);

    // Every downloaded table goes to its file, today's too.
    EXPECT_EQ(cacheFile(QStringLiteral("2024-03-20")), kTable.toUtf8());
}

// The two lookups differ on equal currencies: rate() returns an error, while cachedRate() answers
// 1. Neither needs a table, so the server sees no request.
TEST_F(ExchangeRateServiceTest, SameCurrencyNeedsNoLookup)
{
    ExchangeRateService service(options());
    const Result<ExchangeRate> rate = service.rate(QStringLiteral("EUR"), QStringLiteral("EUR"), utc(2024, 3, 20));
    ASSERT_FALSE(rate);
    EXPECT_EQ(rate.error().message, QStringLiteral("Source and target currencies are the same"));
    EXPECT_EQ(service.cachedRate(QStringLiteral("EUR"), QStringLiteral("EUR"), utc(2024, 3, 20)), Decimal(1));
    EXPECT_EQ(server.requests(), 0);
}

// With "now" at midnight of the 20th, the 14th began exactly 6 days ago.
TEST_F(ExchangeRateServiceTest, FilesServeOnlyDaysAtLeastSixDaysOld)
{
    // The clock is set before options() reads it. Midnight matters: at the fixture's usual noon
    // the 14th would be six and a half days old and the exact limit would go untested.
    clock = ManualClock(utc(2024, 3, 20, 0));
    // Every source has its own number, so an answer names its origin: 2 and 3 come from files, 4
    // and 5 from the server.
    writeCacheFile(QStringLiteral("2024-03-14"), QStringLiteral("CHF\t2"));
    writeCacheFile(QStringLiteral("2024-03-15"), QStringLiteral("CHF\t3"));
    writeCacheFile(QStringLiteral("2024-03-13"), QStringLiteral("not a table"));
    server.setTable(QStringLiteral("2024-03-15"), QStringLiteral("CHF\t4"));
    server.setTable(QStringLiteral("2024-03-13"), QStringLiteral("CHF\t5"));
    ExchangeRateService service(options());
    const auto chf = [&](const QDateTime &date) {
        return service.rate(QStringLiteral("EUR"), QStringLiteral("CHF"), date).value().rate;
    };

    EXPECT_EQ(chf(utc(2024, 3, 14)), Decimal(2));
    EXPECT_EQ(server.requests(QStringLiteral("2024-03-14")), 0);
    EXPECT_EQ(service.cachedRate(QStringLiteral("EUR"), QStringLiteral("CHF"), utc(2024, 3, 14)), Decimal(2));

    // The 15th began only five days ago, so its file is passed over although it exists. rate()
    // then downloads 4 and overwrites the 3 on disk.
    EXPECT_EQ(service.cachedRate(QStringLiteral("EUR"), QStringLiteral("CHF"), utc(2024, 3, 15)), std::nullopt);
    EXPECT_EQ(chf(utc(2024, 3, 15)), Decimal(4));
    EXPECT_EQ(server.requests(QStringLiteral("2024-03-15")), 1);
    EXPECT_EQ(cacheFile(QStringLiteral("2024-03-15")), QByteArray("CHF\t4"));

    // A file without a readable rate is no table: the day is downloaded again.
    EXPECT_EQ(chf(utc(2024, 3, 13)), Decimal(5));
    EXPECT_EQ(cacheFile(QStringLiteral("2024-03-13")), QByteArray("CHF\t5"));

    // The next run, a week later, has the days it downloaded on disk.
    clock.advanceSeconds(7 * 86400);
    // A new service has nothing in memory, so the 4 can only come from the file. On the 27th the
    // 15th is twelve days old and its file counts. The total stays at 2, one download each for the
    // 15th and the 13th.
    ExchangeRateService nextRun(options());
    EXPECT_EQ(nextRun.cachedRate(QStringLiteral("EUR"), QStringLiteral("CHF"), utc(2024, 3, 15)), Decimal(4));
    EXPECT_EQ(server.requests(), 2);
}

TEST_F(ExchangeRateServiceTest, CachedRateNeverAsksTheNetwork)
{
    server.setTable(QStringLiteral("2024-03-19"), kTable);
    writeCacheFile(QStringLiteral("2024-03-19"), kTable);
    ExchangeRateService service(options());
    // Yesterday's table is on the server and on disk, yet the file is too young to use and
    // cachedRate() may not download.
    EXPECT_EQ(service.cachedRate(QStringLiteral("USD"), QStringLiteral("CHF"), utc(2024, 3, 19)), std::nullopt);
    // The 1st is old enough for a file, but there is none.
    EXPECT_EQ(service.cachedRate(QStringLiteral("USD"), QStringLiteral("CHF"), utc(2024, 3, 1)), std::nullopt);
    EXPECT_EQ(service.cachedTable(QStringLiteral("19.03.2024")), std::nullopt);
    EXPECT_EQ(server.requests(), 0);
}

TEST_F(ExchangeRateServiceTest, FailedRepliesAreReportedAndNotKept)
{
    // The 500 row carries a good table to show that the status is judged before the body. The last
    // row has a readable USD line to show that bytes outside UTF-8 spoil the whole reply.
    const struct {
        const char *name;
        int status;
        QByteArray body;
        ExchangeRateError error;
        const char *message;
    } cases[] = {
        {"404", 404, "", ExchangeRateError::networkError, "Network error: Bad server response (HTTP status 404)"},
        {"500 with a table", 500, kTable.toUtf8(), ExchangeRateError::networkError,
         "Network error: Bad server response (HTTP status 500)"},
        {"an empty body", 200, "", ExchangeRateError::noDataAvailable, "No exchange rate data available"},
        {"no readable rate line", 200, "<html>Maintenance</html>", ExchangeRateError::parsingError,
         "Failed to parse exchange rate data"},
        {"not UTF-8", 200, "USD\t1.1\n\xff\xfe", ExchangeRateError::parsingError, "Failed to parse exchange rate data"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir cacheOfCase;
        ExchangeRateServiceOptions caseOptions = options();
        caseOptions.cacheDirectory = cacheOfCase.path();
        ExchangeRateService service(caseOptions);
        // The row's index gives its day, from 2024-03-01 for the first row to 2024-03-05 for the
        // fifth, so the request counts of the rows stay apart.
        const QString date = QStringLiteral("2024-03-%1").arg(int(&c - cases) + 1, 2, 10, QLatin1Char('0'));
        server.setReply(date, c.status, c.body);
        for (int attempt = 1; attempt <= 2; ++attempt) {
            const Result<ExchangeRate> rate =
                service.rate(QStringLiteral("USD"), QStringLiteral("CHF"), QDateTime(QDate::fromString(date, Qt::ISODate), QTime(12, 0), QTimeZone::utc()));
            ASSERT_FALSE(rate);
            EXPECT_EQ(rate.error(), Error::make(QString::fromLatin1(kExchangeRateErrorDomain), c.error,
                                                QString::fromLatin1(c.message)));
            // The second attempt has to reach the server again, which shows that a failure is not
            // remembered.
            EXPECT_EQ(server.requests(date), attempt);
        }
        // These days are old enough for files to be used, so a saved table from the 500 reply
        // would be served as a real one later.
        EXPECT_TRUE(QDir(cacheOfCase.path()).isEmpty());
    }
}

// Unlike a bad HTTP status, which becomes an exchange rate error, a failed transfer keeps the
// error domain of the client below.
TEST_F(ExchangeRateServiceTest, TransferFailuresComeAsTheClientReportsThem)
{
    server.setTable(QStringLiteral("2024-03-20"), kTable);
    server.hold();
    {
        // The server withholds its reply, so the 100 ms limit ends the request. The block destroys
        // this service before the server is released.
        ExchangeRateService service(options(std::chrono::milliseconds(100)));
        const Result<ExchangeRate> rate = service.rate(QStringLiteral("USD"), QStringLiteral("CHF"), utc(2024, 3, 20));
        ASSERT_FALSE(rate);
        EXPECT_EQ(rate.error(), Error::make(QString::fromLatin1(kHttpFetcherErrorDomain), HttpFetcherError::timedOut,
                                            QStringLiteral("The request timed out.")));
    }
    server.release();

    ExchangeRateServiceOptions nowhere = options();
    // Nothing is expected to listen on port 1 of the loopback address, so the connection is
    // refused at once instead of timing out.
    nowhere.baseUrl = QStringLiteral("http://127.0.0.1:1");
    const Result<ExchangeRate> refused =
        ExchangeRateService(nowhere).rate(QStringLiteral("USD"), QStringLiteral("CHF"), utc(2024, 3, 20));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().domain, QString::fromLatin1(kNetworkReplyErrorDomain));

    // The space makes the host name invalid, so no URL can be formed. The service reports that
    // with its currency code message.
    nowhere.baseUrl = QStringLiteral("http://exa mple.org");
    const Result<ExchangeRate> noUrl =
        ExchangeRateService(nowhere).rate(QStringLiteral("USD"), QStringLiteral("CHF"), utc(2024, 3, 20));
    ASSERT_FALSE(noUrl);
    EXPECT_EQ(noUrl.error().message, QStringLiteral("Invalid currency code provided"));
}

} // namespace
} // namespace kelvara
