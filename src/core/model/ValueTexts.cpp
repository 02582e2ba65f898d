#include "core/model/ValueTexts.h"

#include "core/foundation/types/MVValueTransformers.h"
#include "core/foundation/types/ValueTransformers.h"

#include <QLocale>
#include <QStringList>

#include <map>
#include <memory>

namespace kelvara {
namespace {

// This thread's amount transformer for the user's locale of the moment: one
// made for each locale the thread meets, as making one costs far more than
// an amount's text.
const MVAmountTransformer &amountTransformer()
{
    thread_local std::map<QString, std::unique_ptr<const MVAmountTransformer>> transformers;
    const QLocale locale;
    std::unique_ptr<const MVAmountTransformer> &transformer = transformers[locale.name()];
    if (!transformer)
        transformer = std::make_unique<const MVAmountTransformer>(locale);
    return *transformer;
}

} // namespace

QString shortDateText(const std::optional<QDateTime> &date)
{
    if (!date)
        return QString(QLatin1String(""));
    // One transformer per thread: its formatter is not shared between
    // threads, and making one costs far more than a date's text.
    thread_local const VavShortDateTransformer transformer;
    const QString text = transformer.transformedValue(*date).toString();
    return text.isNull() ? QString(QLatin1String("")) : text;
}

QString amountText(const std::optional<Decimal> &amount)
{
    if (!amount)
        return QString(QLatin1String(""));
    // Rounded to cents first, so that an amount below half a cent shows as
    // "0.00", never "-0.00".
    Decimal cents = amount->isNaN() ? *amount : amount->rounded(2, Decimal::RoundingMode::Bankers);
    if (cents.isZero())
        cents = Decimal(0);
    const QString text = amountTransformer().transformedValue(QVariant::fromValue(cents)).toString();
    return text.isNull() ? QString(QLatin1String("")) : text;
}

} // namespace kelvara
