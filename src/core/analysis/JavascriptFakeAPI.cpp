/*
 * Turns a request for sample content into one script call, boxing the tax rates into a variant
 * list and placing the system's language code between the count and the rates.
 */
#include "core/analysis/JavascriptFakeAPI.h"

#include "core/analysis/JavascriptEInvoiceAPI.h"

#include <QVariantList>

namespace kelvara {

JavascriptFakeAPI::JavascriptFakeAPI(std::chrono::milliseconds limit)
    : JavascriptApi(QStringLiteral("dump03"), QStringLiteral("js-fake"), limit)
{
}

std::optional<QVariantMap> JavascriptFakeAPI::createFakeContent(int count, const QString &currency,
                                                                const QList<double> &taxRates)
{
    QVariantList rates;
    for (double rate : taxRates)
        rates.append(rate);
    return call(methodName, {count, scriptLanguageCode(), rates, currency});
}

} // namespace kelvara
