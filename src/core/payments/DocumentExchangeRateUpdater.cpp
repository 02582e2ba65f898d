/*
 * Converts the gross of foreign-currency documents into the library currency and writes rate, day
 * and amount together. The cached path reads the document, looks up the rate and writes, all
 * within the call. The asynchronous path carries only a request with the document's uid to a pool
 * worker, gets the rate there, then moves to the context's thread to find the document again,
 * write and save. Both paths share the choice of day, the conversion and the write. Weak
 * references to updater and context let either vanish during a download, which ends the update
 * without a write.
 */
#include "core/payments/DocumentExchangeRateUpdater.h"

#include "core/foundation/decimal/DecimalOperations.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/MainThread.h"
#include "core/foundation/time/DateCalendar.h"
#include "core/foundation/time/DayNumber.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentCurrency.h"
#include "core/model/DocumentSchema.h"
#include "core/model/SettingsRecords.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace kelvara {
namespace {

// What the cache-only update needs of a document, read in one go.
struct PendingConversion
{
    // Serves the log only; it is "nil" for a document without uid.
    QString uid;
    QString currency;
    QString libraryCurrency;
    std::optional<qint64> date;
};

QString rateLogTail(const QString &currency, const QString &libraryCurrency, const Decimal &rate)
{
    return QStringLiteral(" from ") + currency + QStringLiteral(" to ") + libraryCurrency
        + QStringLiteral(" with rate: ") + rate.toString();
}

// Call this inside the context's perform. The three values belong together: the amount is worked
// out from the rate stored beside it.
void writeExchangeRate(DocumentSchema &document, const Decimal &rate, qint64 dayNumber)
{
    document.setExchangeRate(rate);
    document.setExchangeRateDate(dayNumber);
    document.setAmount(convertedAmount(document.gross(), rate));
}

// Runs `block` inside the context's perform on the context's own thread: the
// main thread for a main-queue context (queued there when called from
// another thread; nothing runs once the context is gone), the calling
// thread otherwise.
void performOnContextThread(const std::weak_ptr<Context> &weakContext, std::function<void(Context &)> block)
{
    const std::shared_ptr<Context> context = weakContext.lock();
    if (!context)
        return;
    // Without an application object there is no main event loop to deliver queued work, so the
    // block runs here and has finished on return.
    if (context->concurrencyType() == Context::ConcurrencyType::privateQueue || !QCoreApplication::instance()) {
        context->performAndWait([&] { block(*context); });
        return;
    }
    // The queued call captures the weak pointer, not the context locked above, so waiting work
    // does not keep the context alive. It has to be locked again on arrival.
    mxOnMainAsync([weakContext, block = std::move(block)] {
        if (const std::shared_ptr<Context> alive = weakContext.lock())
            alive->performAndWait([&] { block(*alive); });
    });
}

} // namespace

ExchangeRateDay exchangeRateDay(std::optional<qint64> documentDate, const QDateTime &now)
{
    // One calendar serves both conversions, so the day number and the point in time mean the same
    // day even if the current calendar changes in between.
    const Calendar calendar = Calendar::current();
    ExchangeRateDay day;
    day.dayNumber = documentDate && *documentDate > 0 ? *documentDate : mxDayNumber(now, calendar);
    day.pointInTime = dateFromDayNumber(day.dayNumber, calendar).value_or(now);
    return day;
}

Decimal convertedAmount(const std::optional<Decimal> &gross, const Decimal &rate)
{
    const Decimal base = gross && !gross->isNaN() ? *gross : Decimal(0);
    // A gross of 19.99 at a rate of 1.1 gives 21.989 and is stored as 21.99. When rounding yields
    // no value, the amount is 0.
    return twoDigits(base * rate).value_or(Decimal(0));
}

DocumentExchangeRateUpdater::DocumentExchangeRateUpdater(std::shared_ptr<ExchangeRateService> service,
                                                         Options options)
    : m_service(std::move(service)), m_options(std::move(options))
{
}

const std::shared_ptr<DocumentExchangeRateUpdater> &DocumentExchangeRateUpdater::shared()
{
    // The pointer is allocated and not deleted, so no destructor runs at exit and the returned
    // reference stays valid for workers still running then.
    static const auto *instance = new std::shared_ptr<DocumentExchangeRateUpdater>(
        std::make_shared<DocumentExchangeRateUpdater>(ExchangeRateService::shared()));
    return *instance;
}

void DocumentExchangeRateUpdater::install()
{
    // A shared_ptr must already own this object here, as it does in shared(); otherwise the weak
    // pointer is empty and requests are dropped silently.
    MVExchangeRate::shared().setUpdater([weakSelf = weak_from_this()](const ExchangeRateRequest &request) {
        if (const std::shared_ptr<DocumentExchangeRateUpdater> self = weakSelf.lock())
            self->update(request);
    });
}

QDateTime DocumentExchangeRateUpdater::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTime();
}

bool DocumentExchangeRateUpdater::updateExchangeRateFromCache(DocumentSchema &document)
{
    Context *context = document.managedObjectContext();
    if (!context || !mxSettingsValue(context, &SettingsSchema::sExchangeRate).value_or(false))
        return true;
    // The values are copied out in one perform, so they fit together and the rate lookup can run
    // outside it. The write below enters the context a second time.
    const std::optional<PendingConversion> pending = context->performAndWait([&]() -> std::optional<PendingConversion> {
        const std::optional<QString> currency = document.currencyCode();
        const QString libraryCurrency = defaultCurrencyCode(document);
        if (!currency || *currency == libraryCurrency)
            return std::nullopt;
        return PendingConversion{document.uid().value_or(QStringLiteral("nil")), *currency, libraryCurrency,
                                 document.date()};
    });
    if (!pending)
        return true;
    const ExchangeRateDay day = exchangeRateDay(pending->date, now());
    const std::optional<Decimal> rate = m_service->cachedRate(pending->currency, pending->libraryCurrency,
                                                              day.pointInTime);
    if (!rate)
        return false;
    context->performAndWait([&] { writeExchangeRate(document, *rate, day.dayNumber); });
    log.info(QStringLiteral("#exchange Updated exchange rate for document ID: ") + pending->uid
             + rateLogTail(pending->currency, pending->libraryCurrency, *rate));
    return true;
}

void DocumentExchangeRateUpdater::update(const ExchangeRateRequest &request)
{
    // The uid is the only way back to the document after the download, so a request without one
    // ends here.
    if (request.uid.isEmpty()) {
        log.info(QStringLiteral("#exchange No exchange rate update needed for document with ID: nil"));
        return;
    }
    QThreadPool *pool = m_options.pool ? m_options.pool : QThreadPool::globalInstance();
    // The worker gets its own copy of the request, since the caller's may be gone by the time it
    // runs.
    pool->start([weakSelf = weak_from_this(), request] { fetchAndWrite(weakSelf, request); });
}

void DocumentExchangeRateUpdater::fetchAndWrite(const std::weak_ptr<DocumentExchangeRateUpdater> &weakSelf,
                                                const ExchangeRateRequest &request)
{
    std::shared_ptr<DocumentExchangeRateUpdater> self = weakSelf.lock();
    if (!self)
        return;
    const std::shared_ptr<ExchangeRateService> service = self->m_service;
    // The day is settled before the download. For an undated document, a download that runs past
    // midnight still stores the day whose rate was asked for.
    const ExchangeRateDay day = exchangeRateDay(request.dayNumber, self->now());
    self.reset(); // the download holds the service, not this object
    const Result<ExchangeRate> rate = service->rate(request.currencyCode, request.defaultCurrencyCode, day.pointInTime);
    if (!rate) {
        log.warning(QStringLiteral("#exchange Error updating exchange rate for document ID: ") + request.uid
                    + QStringLiteral(" - ") + rate.error().message);
        return;
    }
    const QString tail = rateLogTail(request.currencyCode, request.defaultCurrencyCode, rate.value().rate);
    performOnContextThread(request.context, [weakSelf, request, rate = rate.value().rate,
                                             dayNumber = day.dayNumber, tail](Context &context) {
        // Checked again on the context's thread, because the updater may have gone or the teardown
        // begun while the rate was loading or the write was queued.
        if (weakSelf.expired() || context.mxTearingDown())
            return;
        // Looked up only now, inside the perform, so no document pointer crosses threads and a
        // deletion in the meantime shows as null.
        DocumentSchema *document = DocumentSchema::mxGetRecord(&context, request.uid);
        if (!document) {
            log.warning(QStringLiteral("#exchange Document not found for ID: ") + request.uid);
            return;
        }
        writeExchangeRate(*document, rate, dayNumber);
        log.info(QStringLiteral("#exchange Asynchronously updated exchange rate for document ID: ") + request.uid
                 + tail);
        mxSaveAndHandleError(context);
    });
}

} // namespace kelvara
