#include "core/foundation/types/MVValueTransformers.h"

#include "core/foundation/decimal/DecimalOperations.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/MVRegex.h"
#include "core/foundation/text/StringHelpers.h"
#include "core/foundation/time/IcuDates.h"
#include "core/foundation/types/LenientConversions.h"

#include <unicode/decimfmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/unistr.h>

#include <limits>

namespace kelvara {

namespace {

const QString kDecimalPattern = QStringLiteral("#,##0.00");
const QString kExchangePattern = QStringLiteral("#,##0.00000");
const QString kPercentPattern = QStringLiteral("0.00%");
const QString kAmountValueKey = QStringLiteral("value");
const QString kAmountCurrencyKey = QStringLiteral("currencyCode");

// Typed blanks of every kind go; the typographic apostrophe and minus sign
// become the ASCII ones the number pattern knows. (Locales such as French
// and Swiss German group digits with a no-break space or "’", and Swedish
// writes "−": without this a shown amount typed back would lose all but its
// first group, or its sign.)
QString withPlainSeparators(const QString &text)
{
    QString plain;
    plain.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() == QChar::Separator_Space)
            continue;
        if (c == u'\u2019' || c == u'\u02BC')
            plain += u'\'';
        else if (c == u'\u2212')
            plain += u'-';
        else
            plain += c;
    }
    return plain;
}

} // namespace

// ---- decimals ----------------------------------------------------------

struct MVDecimalTransformer::Formatter
{
    std::unique_ptr<icu::DecimalFormat> format; // null when ICU refused the pattern
};

MVDecimalTransformer::MVDecimalTransformer(const QLocale &locale,
                                           std::shared_ptr<const ValueTransformerServices> services)
    : MVDecimalTransformer(kDecimalPattern, locale, std::move(services))
{
}

MVDecimalTransformer::MVDecimalTransformer(const QString &pattern, const QLocale &locale,
                                           std::shared_ptr<const ValueTransformerServices> services)
    : m_services(std::move(services))
{
    auto formatter = std::make_unique<Formatter>();
    UErrorCode status = U_ZERO_ERROR;
    auto *symbols = new icu::DecimalFormatSymbols(icu::Locale(locale.name().toLatin1().constData()), status);
    // The formatter adopts the symbols.
    formatter->format = std::make_unique<icu::DecimalFormat>(icudates::toUnicode(pattern), symbols, status);
    if (U_FAILURE(status)) {
        log.error(QStringLiteral("#transformer No number formatter for \"%1\" in %2: %3")
                      .arg(pattern, locale.name(), QString::fromLatin1(u_errorName(status))));
        formatter->format.reset();
    }
    m_formatter = std::move(formatter);
}

MVDecimalTransformer::~MVDecimalTransformer() = default;

QVariant MVDecimalTransformer::transformedValue(const QVariant &value) const
{
    if (!value.isValid())
        return QString(QLatin1String(""));
    return formattedNumber(value);
}

QVariant MVDecimalTransformer::reverseTransformedValue(const QVariant &value) const
{
    const std::optional<QString> text = toString(value);
    const std::optional<Decimal> number = text ? decimalFromTypedText(*text) : std::nullopt;
    return number ? QVariant::fromValue(*number) : QVariant();
}

std::optional<Decimal> MVDecimalTransformer::decimalFromTypedText(const QString &text)
{
    const QString plain = strip(withPlainSeparators(text));
    if (plain.isEmpty())
        return std::nullopt;
    static const QString pattern = QString::fromUtf8(R"([\+\-]?[\d\'\,\.]+)");
    const std::optional<MVRegexMatch> match =
        MVRegex::regexWithPattern(pattern, MVRegex::defaultOptions, true)->firstMatchInString(plain);
    if (!match || match->stringValue().isEmpty())
        return std::nullopt;
    QString number = match->stringValue();
    number.remove(u'\'').replace(u',', u'.');
    // The last separator is the decimal one; all earlier ones group digits.
    const qsizetype last = number.lastIndexOf(u'.');
    if (last >= 0)
        number = number.left(last).remove(u'.') + number.mid(last);
    return mxDecimalNumberWithString(number);
}

QVariant MVDecimalTransformer::formattedNumber(const QVariant &value) const
{
    if (!isNumberKind(variantKind(value)) || !m_formatter->format)
        return {};
    const std::optional<Decimal> number = toDecimalNumber(value);
    if (!number)
        return {};
    icu::UnicodeString text;
    UErrorCode status = U_ZERO_ERROR;
    if (number->isNaN()) {
        m_formatter->format->format(std::numeric_limits<double>::quiet_NaN(), text);
    } else {
        const QByteArray digits = number->toString().toLatin1();
        m_formatter->format->format(icu::StringPiece(digits.constData(), int32_t(digits.size())), text, nullptr, status);
    }
    if (U_FAILURE(status))
        return {};
    return icudates::fromUnicode(text);
}

std::shared_ptr<const ValueTransformerServices> MVDecimalTransformer::services() const
{
    return ValueTransformerServices::ownOrShared(m_services);
}

MVExchangeTransformer::MVExchangeTransformer(const QLocale &locale,
                                             std::shared_ptr<const ValueTransformerServices> services)
    : MVDecimalTransformer(kExchangePattern, locale, std::move(services))
{
}

MVPercentTransformer::MVPercentTransformer(const QLocale &locale,
                                           std::shared_ptr<const ValueTransformerServices> services)
    : MVDecimalTransformer(kPercentPattern, locale, std::move(services))
{
}

QVariant MVPercentTransformer::reverseTransformedValue(const QVariant &value) const
{
    const QVariant number = MVDecimalTransformer::reverseTransformedValue(value);
    if (!number.isValid())
        return number;
    const std::optional<Decimal> fraction = mxDecimalNumberByDividingBy(number.value<Decimal>(), Decimal(100));
    return fraction ? QVariant::fromValue(*fraction) : QVariant();
}

QVariant MVAmountMagicTransformer::transformedValue(const QVariant &value) const
{
    if (variantKind(value) == VariantKind::Map)
        return MVAmountTransformer::transformedValue(value.toMap().value(kAmountValueKey));
    return MVAmountTransformer::transformedValue(value);
}

QVariant MVAmountMagicTransformer::reverseTransformedValue(const QVariant &value) const
{
    const std::optional<QString> typed = toString(value);
    const QVariant number = MVAmountTransformer::reverseTransformedValue(value);
    if (!number.isValid())
        return number;
    const std::shared_ptr<const ValueTransformerServices> services = this->services();
    const std::optional<QString> currency =
        services->findCurrency ? services->findCurrency(*typed, services->currency()) : std::nullopt;
    if (!currency)
        return number;
    return QVariantMap{{kAmountValueKey, number}, {kAmountCurrencyKey, *currency}};
}

QVariant MVAmountDefaultCurrencyTransformer::transformedValue(const QVariant &value) const
{
    const QVariant amount = MVAmountTransformer::transformedValue(value);
    if (!amount.isValid())
        return QString(QLatin1String(""));
    return QString(services()->currency() + u' ' + amount.toString());
}

// ---- flags -------------------------------------------------------------

QVariant MVYESTransformer::reverseTransformedValue(const QVariant &value) const
{
    return ValueTransformer::reverseTransformedValue(value);
}

QVariant MVNOTransformer::transformedValue(const QVariant &value) const
{
    if (!value.isValid())
        return QVariant(true);
    return VavBoolInversTransformer::transformedValue(value);
}

QVariant MVNOTransformer::reverseTransformedValue(const QVariant &value) const
{
    return ValueTransformer::reverseTransformedValue(value);
}

// ---- IBANs -------------------------------------------------------------

MVIBANTransformer::MVIBANTransformer(std::shared_ptr<const ValueTransformerServices> services)
    : m_services(std::move(services))
{
}

QVariant MVIBANTransformer::transformedValue(const QVariant &value) const
{
    const std::optional<QString> text = toString(value);
    return text ? QVariant(stripAllBlanks(text->toUpper())) : QVariant();
}

QVariant MVIBANTransformer::reverseTransformedValue(const QVariant &value) const
{
    const QVariant normalized = transformedValue(value);
    if (!normalized.isValid())
        return normalized;
    const std::shared_ptr<const ValueTransformerServices> services = ValueTransformerServices::ownOrShared(m_services);
    if (services->isValidIBAN && !services->isValidIBAN(normalized.toString()))
        return QString(QLatin1String(""));
    return normalized;
}

} // namespace kelvara
