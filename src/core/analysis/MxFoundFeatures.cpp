/*
 * Turns a loosely typed answer map into typed optional values and combines such values from
 * several sources. Text, flags and numbers are not converted into one another, so a value of the
 * wrong type leaves its field unset and a later merge can fill it. Merging is ordered: the object
 * it is called on wins, and the payment code gets its precedence by being that object.
 */
#include "core/analysis/MxFoundFeatures.h"

#include "core/payments/ProjectionPaymentCode.h"

#include <cmath>

namespace kelvara {

namespace {

// QVariant would turn the text "12" or a bool into a number on request, so the stored type is
// checked, not whether a conversion works.
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// An empty string counts as found and therefore wins in merged().
std::optional<QString> textAt(const QVariantMap &info, const char *key)
{
    const QVariant value = info.value(QLatin1String(key));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

bool flagAt(const QVariantMap &info, const char *key)
{
    const QVariant value = info.value(QLatin1String(key));
    return value.typeId() == QMetaType::Bool && value.toBool();
}

std::optional<double> numberAt(const QVariantMap &info, const char *key)
{
    const QVariant value = info.value(QLatin1String(key));
    if (!isNumber(value))
        return std::nullopt;
    return value.toDouble();
}

} // namespace

MxFoundFeatures MxFoundFeatures::fromInfo(const QVariantMap &info)
{
    MxFoundFeatures found;
    found.text = textAt(info, "text");
    found.title = textAt(info, "title");
    found.iban = textAt(info, "iban");
    found.currency = textAt(info, "currency");
    found.ocr = flagAt(info, "ocr");
    found.reverseCharge = flagAt(info, "reverseCharge");
    // A day number is an integer; the engine hands integral numbers over as
    // integers, a number with a fraction as a double.
    if (const QVariant date = info.value(QStringLiteral("date")); isNumber(date)) {
        // 20240403.0 gives the day 20240403, while 20240403.5 leaves it unset. The finite test is
        // needed because infinity equals its own floor but has no integer value.
        const double value = date.toDouble();
        if (std::isfinite(value) && value == std::floor(value))
            found.day = qint64(value);
    }
    found.gross = numberAt(info, "gross");
    // A missing or zero tax leaves the rate unread as well; a negative tax is kept.
    if (const std::optional<double> tax = numberAt(info, "tax"); tax && *tax != 0) {
        found.tax = tax;
        found.taxRate = numberAt(info, "taxRate");
    }
    const QVariant taxes = info.value(QStringLiteral("taxes"));
    if (taxes.typeId() == QMetaType::QVariantList) {
        for (const QVariant &element : taxes.toList()) {
            if (element.typeId() != QMetaType::QVariantList)
                continue;
            const QVariantList pair = element.toList();
            // A bad pair is skipped and the others still count; values after the second are
            // ignored.
            if (pair.size() < 2 || !isNumber(pair[0]) || !isNumber(pair[1]))
                continue;
            const double rate = pair[0].toDouble();
            const double amount = pair[1].toDouble();
            if (rate > 0 && amount != 0)
                found.taxes.append({rate, amount});
        }
    }
    return found;
}

MxFoundFeatures MxFoundFeatures::merged(const MxFoundFeatures &other) const
{
    MxFoundFeatures result;
    result.text = text ? text : other.text;
    result.title = title ? title : other.title;
    result.day = day ? day : other.day;
    result.gross = gross ? gross : other.gross;
    result.iban = iban ? iban : other.iban;
    result.currency = currency ? currency : other.currency;
    result.ocr = ocr || other.ocr;
    result.reverseCharge = reverseCharge || other.reverseCharge;
    // Field by field, one source's amount could meet another's rate: a tax of 19 without a rate
    // here and 7 at 7 % in `other` give 19 and no rate. A rate alone does not make this side the
    // source.
    const MxFoundFeatures &taxSource = (tax || !taxes.isEmpty()) ? *this : other;
    result.tax = taxSource.tax;
    result.taxRate = taxSource.taxRate;
    result.taxes = taxSource.taxes;
    return result;
}

MxFoundFeatures MxFoundFeatures::merging(const std::optional<ProjectionPaymentCode> &paymentCode) const
{
    if (!paymentCode)
        return *this;
    MxFoundFeatures code;
    code.iban = paymentCode->iban;
    if (paymentCode->amount)
        code.gross = paymentCode->amount->toDouble();
    code.currency = paymentCode->currency;
    // Fields the code leaves unset, such as day and tax, are filled from these features.
    return code.merged(*this);
}

} // namespace kelvara
