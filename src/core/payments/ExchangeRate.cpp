/*
 * Builds the exchange-rate errors under one shared domain, each with its case and a fixed English
 * description, which for network errors is followed by the inner one.
 */
#include "core/payments/ExchangeRate.h"

namespace kelvara {

Error exchangeRateError(ExchangeRateError kind, const QString &innerDescription)
{
    const QString domain = QString::fromLatin1(kExchangeRateErrorDomain);
    switch (kind) {
    case ExchangeRateError::networkError:
        return Error::make(domain, kind, QStringLiteral("Network error: ") + innerDescription);
    case ExchangeRateError::invalidCurrencyCode:
        return Error::make(domain, kind, QStringLiteral("Invalid currency code provided"));
    case ExchangeRateError::parsingError:
        return Error::make(domain, kind, QStringLiteral("Failed to parse exchange rate data"));
    case ExchangeRateError::noDataAvailable:
        return Error::make(domain, kind, QStringLiteral("No exchange rate data available"));
    case ExchangeRateError::sameCurrency:
        return Error::make(domain, kind, QStringLiteral("Source and target currencies are the same"));
    }
    // The switch has no default, so compilers can warn when a new case is left out; a value
    // outside the enum gets an empty description.
    return Error::make(domain, kind, QString());
}

} // namespace kelvara
