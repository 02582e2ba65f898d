#pragma once

#include "core/foundation/decimal/Decimal.h"
#include "core/model/MVExchangeRate.h"
#include "core/payments/ExchangeRateService.h"

#include <QDateTime>

#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace kelvara {

class DocumentSchema;

// The day whose rate a document gets: the document's date (a day number
// above 0), else today in the current calendar; the rate is asked for at
// 12:00 of that day in the current calendar (at `now` when the number gives
// no date, a year before 1001 for example).
struct ExchangeRateDay
{
    qint64 dayNumber = 0;
    QDateTime pointInTime;
};
ExchangeRateDay exchangeRateDay(std::optional<qint64> documentDate, const QDateTime &now);

// A document's gross in the library currency: gross (0 when absent or not a
// number) × rate, rounded to cents, halves away from zero (2.345 -> 2.35,
// -2.345 -> -2.35).
Decimal convertedAmount(const std::optional<Decimal> &gross, const Decimal &rate);

// Fills in the exchange-rate values of documents kept in a currency other
// than the library's, while the library setting sExchangeRate is on:
// `exchangeRate` (library-currency units for one document-currency unit),
// `exchangeRateDate` (the rate's day number) and `amount` (the converted
// gross, convertedAmount()).
//
// Two ways in:
//  - updateExchangeRateFromCache(): at once, from the rate tables at hand,
//    where values are applied to a document (import, reprocessing);
//  - update(): the requests MVExchangeRate hands over (install() makes this
//    object its updater). A worker of the thread pool asks the service,
//    which may download; the write then runs on the thread of the
//    document's context (the main thread for the library context, queued
//    there), finds the document again by uid and saves the context.
//
// Ownership and threading: held by shared_ptr; the workers and the
// installed updater hold it weakly, so once it is gone pending updates end
// without writing. Thread-safe.
class DocumentExchangeRateUpdater : public std::enable_shared_from_this<DocumentExchangeRateUpdater>
{
public:
    struct Options
    {
        std::function<QDateTime()> now; // nothing: the system clock
        QThreadPool *pool = nullptr;    // nothing: the global pool
    };

    DocumentExchangeRateUpdater(std::shared_ptr<ExchangeRateService> service, Options options);
    explicit DocumentExchangeRateUpdater(std::shared_ptr<ExchangeRateService> service)
        : DocumentExchangeRateUpdater(std::move(service), Options())
    {
    }

    // The updater of the process, with ExchangeRateService::shared(); made on
    // first use and kept until the process ends.
    static const std::shared_ptr<DocumentExchangeRateUpdater> &shared();

    // Makes this object the updater that MVExchangeRate hands its requests to.
    void install();

    // Writes the values from a table at hand, onto the document, without
    // saving. False only when a conversion is due and no table at hand gives
    // the rate (nothing is written then); true when written or when there is
    // nothing to do (no context, the setting off or unreadable, no currency
    // or the library's own). Logs "#exchange Updated exchange rate for
    // document ID: <uid> from <currency> to <library currency> with rate:
    // <rate>". Call it where the document's context may be used.
    bool updateExchangeRateFromCache(DocumentSchema &document);

    // Starts the asynchronous update of one request and returns at once.
    // Logs the warning "#exchange Error updating exchange rate for document
    // ID: <uid> - <error>" when the rate cannot be had, "#exchange Document
    // not found for ID: <uid>" when the document was deleted meanwhile (both
    // write nothing), and after the write "#exchange Asynchronously updated
    // exchange rate for document ID: <uid> from ... to ... with rate: <rate>".
    void update(const ExchangeRateRequest &request);

private:
    QDateTime now() const;
    static void fetchAndWrite(const std::weak_ptr<DocumentExchangeRateUpdater> &weakSelf,
                              const ExchangeRateRequest &request);

    const std::shared_ptr<ExchangeRateService> m_service;
    const Options m_options;
};

} // namespace kelvara
