#pragma once

#include "core/analysis/JavascriptApi.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace kelvara {

// The sample-content script ("dump03", "js-fake"): the records of a sample
// library ("items") and the invoices of its documents' PDF files ("pdf").
class JavascriptFakeAPI : public JavascriptApi
{
public:
    explicit JavascriptFakeAPI(std::chrono::milliseconds limit = kBlockingLimit);

    QString methodName = QStringLiteral("hostSyncCreateFakeContent");

    // The whole answer for `count` documents in the currency with the tax
    // rates (percent, in the order given); nothing on failure.
    std::optional<QVariantMap> createFakeContent(int count, const QString &currency, const QList<double> &taxRates);
};

} // namespace kelvara
