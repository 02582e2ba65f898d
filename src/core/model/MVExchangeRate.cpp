/*
 * Narrows documents down to those that need a rate and passes a self-contained request to an
 * installed callback. A change enters through mxUpdateExchangeRateIfNeeded(), which looks at the
 * document's state, and goes on to the shared object, which tests the setting and the currency
 * itself because it can also be called directly. Document fields are read inside the context's
 * performAndWait(), the callback and the clock are copied under m_lock, and the two are not
 * nested.
 */
#include "core/model/MVExchangeRate.h"

#include "core/model/Context.h"
#include "core/model/DocumentCurrency.h"
#include "core/model/DocumentSchema.h"
#include "core/model/SettingsRecords.h"

#include "core/foundation/time/DateCalendar.h"
#include "core/foundation/time/DayNumber.h"
#include "core/foundation/logging/MxLogger.h"

#include <QDateTime>

namespace kelvara {
namespace {

// The library setting sExchangeRate; unreadable counts as off.
bool exchangeRatesEnabled(Context &context)
{
    return mxSettingsValue(&context, &SettingsSchema::sExchangeRate).value_or(false);
}

} // namespace

MVExchangeRate &MVExchangeRate::shared()
{
    static MVExchangeRate *instance = new MVExchangeRate; // lives until the process ends
    return *instance;
}

void MVExchangeRate::setUpdater(Updater updater)
{
    std::lock_guard locker(m_lock);
    m_updater = std::move(updater);
}

void MVExchangeRate::setClock(std::function<QDateTime()> now)
{
    std::lock_guard locker(m_lock);
    m_now = std::move(now);
}

void MVExchangeRate::asyncUpdateExchangeRateForDocument(DocumentSchema &document)
{
    Context *context = document.managedObjectContext();
    if (!context || !exchangeRatesEnabled(*context))
        return;
    // Copied before performAndWait(), so m_lock is not held while waiting for the context or while
    // the clock runs.
    std::function<QDateTime()> now;
    {
        std::lock_guard locker(m_lock);
        now = m_now;
    }
    ExchangeRateRequest request;
    const bool needed = context->performAndWait([&] {
        const std::optional<QString> code = document.currencyCode();
        // Filled before the currency check, because the log line for an unneeded update prints the
        // uid too.
        request.uid = document.uid().value_or(QString());
        request.defaultCurrencyCode = defaultCurrencyCode(document);
        if (!code || *code == request.defaultCurrencyCode)
            return false;
        request.currencyCode = *code;
        const std::optional<qint64> date = document.date();
        // A day number of 0 or below counts as no date: 5 is kept, while 0 and -1 take the clock's
        // day.
        request.dayNumber = date && *date > 0 ? *date
                                              : mxDayNumber(now ? now() : QDateTime::currentDateTime(), Calendar::current());
        return true;
    });
    if (!needed) {
        log.info(QStringLiteral("#exchange No exchange rate update needed for document with ID: ") % request.uid);
        return;
    }
    // Weak, so a pending request does not keep the context alive; an updater has to lock it and
    // cope with an expired one.
    request.context = context->weak_from_this();
    Updater updater;
    {
        std::lock_guard locker(m_lock);
        updater = m_updater;
    }
    if (updater)
        updater(request);
}

void mxUpdateExchangeRateIfNeeded(DocumentSchema &document)
{
    Context *context = document.managedObjectContext();
    const bool needed = context->performAndWait([&] {
        if (!document.isUpdated() || document.busy())
            return false;
        const std::optional<QString> code = document.currencyCode();
        return code && *code != defaultCurrencyCode(document);
    });
    if (needed)
        MVExchangeRate::shared().asyncUpdateExchangeRateForDocument(document);
}

} // namespace kelvara
