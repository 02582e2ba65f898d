#pragma once

#include "core/model/Record.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace kelvara {

class Context;
class DocumentSchema;

// One request for a document's exchange rate: the rate of `currencyCode`
// against `defaultCurrencyCode` on the day `dayNumber`, to be written into
// the document (exchangeRate, exchangeRateDate, amount) found again by
// `uid` in `context`.
struct ExchangeRateRequest
{
    std::weak_ptr<Context> context;
    QString uid;
    QString currencyCode;
    QString defaultCurrencyCode;
    qint64 dayNumber = 0;
};

// The exchange-rate object of the process: decides whether a document needs
// a new rate and hands the request to the updater, which the exchange-rate
// service installs. The updater must return at once and do its work
// asynchronously (fetch the rate, write it into the document on its
// context, log the outcome). Without an updater requests are dropped.
//
// Thread-safe: the updater and the clock are read under `m_lock` and called
// outside it.
class MVExchangeRate
{
public:
    using Updater = std::function<void(const ExchangeRateRequest &)>;

    // The one object of the process, made on first use.
    static MVExchangeRate &shared();

    // Does nothing when the document has no context, when the library
    // setting sExchangeRate is off or unreadable, or when the document's
    // currency is absent or the default currency (then it logs "#exchange No
    // exchange rate update needed for document with ID: <uid>"). Otherwise
    // hands the updater the document's uid, currencies and date (today when
    // the document has none). Call it where the document may be used.
    void asyncUpdateExchangeRateForDocument(DocumentSchema &document);

    // Installs the updater; an empty function removes it.
    void setUpdater(Updater updater);
    // The clock whose day an undated document's request is for; an empty
    // function (the default) is the system clock.
    void setClock(std::function<QDateTime()> now);

private:
    MVExchangeRate() = default;

    std::mutex m_lock; // leaf lock: guards m_updater and m_now only
    Updater m_updater;
    std::function<QDateTime()> m_now;
};

// The trigger after a change that may need a new rate (currency, gross,
// document date): asks MVExchangeRate when the document has unsaved changes,
// is not busy and has a currency other than the default currency.
void mxUpdateExchangeRateIfNeeded(DocumentSchema &document);

} // namespace kelvara
