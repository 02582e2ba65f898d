#pragma once

#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/types/Result.h"

#include <QDateTime>
#include <QString>

namespace kelvara {

// One answer of the exchange-rate service: `rate` units of `toCurrency` make
// one unit of `fromCurrency` on the GMT day of `date` (the point in time that
// was asked for).
//
// A plain value: copy it, compare it, pass it between threads.
struct ExchangeRate
{
    Decimal rate;
    QDateTime date;
    QString fromCurrency;
    QString toCurrency;

    friend bool operator==(const ExchangeRate &, const ExchangeRate &) = default;
};

// The errors of the exchange-rate service, as Error{kExchangeRateErrorDomain,
// case, description}. Failures of the transfer itself (no connection, time-
// outs, cancellation) are not wrapped: they come as the HTTP client's own
// errors (see HttpFetcher.h).
inline constexpr char kExchangeRateErrorDomain[] = "ExchangeRateError";

enum class ExchangeRateError {
    networkError = 1,    // "Network error: " + the inner error's description
    invalidCurrencyCode, // "Invalid currency code provided"
    parsingError,        // "Failed to parse exchange rate data"
    noDataAvailable,     // "No exchange rate data available"
    sameCurrency,        // "Source and target currencies are the same"
};

// The error of `kind`; `innerDescription` is the description of the error
// that a networkError carries (ignored for the other cases).
Error exchangeRateError(ExchangeRateError kind, const QString &innerDescription = QString());

} // namespace kelvara
