#pragma once

#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/environment/ProductWebsite.h"
#include "core/foundation/types/Result.h"
#include "core/payments/ExchangeRate.h"
#include "core/payments/HttpFetcher.h"

#include <QCache>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kelvara {

// Where the service finds its rates and how long it waits for them.
struct ExchangeRateServiceOptions
{
    // The rates web service: GET <baseUrl>/exchangerate?t=<token>&date=<yyyy-MM-dd>
    // answers that day's table (ExchangeRateTable.h) as UTF-8 text.
    QString baseUrl = QLatin1String(kAppWebsiteBase);
    QString accessToken = QStringLiteral("p2KRt.ZmYLh-8Vq4cNwoGs");
    std::chrono::milliseconds requestTimeout{30000};  // a pause in the transfer
    std::chrono::milliseconds resourceTimeout{60000}; // the whole transfer
    // The folder of the file cache; nothing: "xchange" in the application
    // support folder ($XDG_DATA_HOME), made when missing.
    std::optional<QString> cacheDirectory;
    // The current time; nothing: the system clock.
    std::function<QDateTime()> now;
};

// How many units of one currency make one unit of another on a calendar day,
// from one rate table per day, which the service downloads from the rates
// web service and keeps in memory (for the life of the service) and in a
// file cache (for good).
//
// Days: a point in time stands for the GMT day that contains it, written
// "yyyy-MM-dd" (dateText()); that text keys the memory cache, names the
// cache file and is the request's `date`.
//
// Caches:
//  1. The memory cache holds at most 1000 days' tables (the least recently
//     used go first).
//  2. A day's file is read only once the day began at least 6 days (518400 s)
//     before now: nearer days may still change at the service, so they are
//     downloaded once per run and their files only written.
//  3. Only tables with at least one readable rate line are kept, in memory
//     and on disk; a reply without one is an error and is asked for again
//     next time.
//  4. Nothing ever deletes a cache file; a file that cannot be read or
//     written only costs a download (the write failure is logged).
//
// Threading: thread-safe. rate() blocks the calling thread while it
// downloads (at most the resource time-out): call it from a worker. Two
// lookups of a day not yet cached both download it.
class ExchangeRateService
{
public:
    explicit ExchangeRateService(ExchangeRateServiceOptions options = {});
    // Logs "#deinit ExchangeRateService" at debug level and cancels transfers
    // still running.
    ~ExchangeRateService();
    Q_DISABLE_COPY_MOVE(ExchangeRateService)

    // The service of the process, made with the default options on first use
    // and kept until the process ends.
    static const std::shared_ptr<ExchangeRateService> &shared();

    // The rate from `from` to `to` on the day of `date`: from the cached
    // table when one is at hand and has a readable rate, else downloaded.
    // Errors: sameCurrency for equal codes (nothing is looked up);
    // invalidCurrencyCode when no URL can be made; the fetcher's transfer
    // errors as they are; networkError when the reply is not HTTP or its
    // status is not 200; parsingError for a body that is not UTF-8 or has no
    // readable rate line; noDataAvailable for an empty body.
    Result<ExchangeRate> rate(const QString &from, const QString &to, const QDateTime &date);

    // The rate from the tables at hand only, never the network: 1 for equal
    // codes; nothing without a table for the day or without a readable rate
    // in it.
    std::optional<Decimal> cachedRate(const QString &from, const QString &to, const QDateTime &date);

    // The table of a day (by its date text): from memory, else from its file
    // when the day is old enough (see above); nothing otherwise or for a text
    // that is no date.
    std::optional<QString> cachedTable(const QString &dateText);

    // Keeps a table: in memory at once, then in its file (written atomically).
    void saveTable(const QString &table, const QString &dateText);

    // The folder of the file cache, made when missing; nothing when it cannot
    // be had.
    std::optional<QString> cacheDirectory() const;

    // The GMT day of a point in time as "yyyy-MM-dd".
    static QString dateText(const QDateTime &date);

private:
    QDateTime now() const;
    std::optional<QString> readTableFile(const QString &dateText) const;
    void writeTableFile(const QString &table, const QString &dateText) const;
    Result<QString> download(const QString &dateText);

    const ExchangeRateServiceOptions m_options;
    HttpFetcher m_fetcher;
    std::mutex m_cacheLock; // leaf lock: guards m_cache
    QCache<QString, QString> m_cache;
};

} // namespace kelvara
