/*
 * Converts decimals, percentages, amounts with a currency, flags and IBANs between stored values
 * and the text shown or typed for them. The constructor of the decimal base builds an ICU
 * formatter from a pattern and keeps the locale's separators beside it; the rate and percent
 * transformers pass it their own patterns. Showing runs through formattedNumber(). Typed text is
 * cleaned by withPlainSeparators(), searched for its first number run and offered to
 * numberInLocaleForm(); the last-separator rule applies only when that declines. The amount and
 * percent classes wrap these two paths, and the currency and the IBAN check come from the services
 * object.
 */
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

#include <algorithm>
#include <limits>

namespace kelvara {

namespace {

const QString kDecimalPattern = QStringLiteral("#,##0.00");
const QString kExchangePattern = QStringLiteral("#,##0.00000");
// The percent sign in an ICU pattern makes the formatter multiply by 100, so 0.19 is passed in
// unscaled. MVPercentTransformer divides by 100 on the way back; the two must stay in step.
const QString kPercentPattern = QStringLiteral("0.00%");
// Keys of the map that MVAmountMagicTransformer builds from typed text. Its transformedValue()
// reads the number back under the same key and leaves the currency out of the shown text.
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
        // This category includes the no-break spaces but not tabs or line breaks, which are
        // control characters and stay in the text.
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

// The decimal and grouping separators of a locale's numbers as a typed
// text holds them after withPlainSeparators(): a blank grouping (French,
// Swedish) is none, and "’" (Swiss German) is "'".
struct NumberSeparators
{
    QString decimal;
    QString grouping;
};

// The symbols get the same cleaning as the typed text, otherwise the two could not match. A
// grouping symbol that is a blank comes out empty, which numberInLocaleForm() takes as no
// grouping.
NumberSeparators numberSeparators(const icu::DecimalFormatSymbols &symbols)
{
    using S = icu::DecimalFormatSymbols;
    return {withPlainSeparators(icudates::fromUnicode(symbols.getConstSymbol(S::kDecimalSeparatorSymbol))),
            withPlainSeparators(icudates::fromUnicode(symbols.getConstSymbol(S::kGroupingSeparatorSymbol)))};
}

bool isDigitRun(QStringView text)
{
    // True for an empty text as well. numberInLocaleForm() relies on this for "12." and ".5",
    // where one side of the separator is empty, and rules out the case of both sides empty itself.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

// A number run read as the locale writes numbers: at most one decimal
// separator with digits alone after it, and before it digits in groups of
// three between grouping separators ("1,234,567.5" in English, "1.234,5"
// in German). The run with "." as its decimal point, or nothing when the
// run is not written that way ("1,5" in English, "1.234,5" in French).
std::optional<QString> numberInLocaleForm(const QString &run, const NumberSeparators &separators)
{
    // The separators are empty when the locale's symbols could not be loaded. Searching for an
    // empty separator would match at position 0, so the run is left to the caller's last-separator
    // rule.
    if (separators.decimal.isEmpty())
        return std::nullopt;
    QStringView body(run);
    QString sign;
    if (body.startsWith(u'+') || body.startsWith(u'-')) {
        sign = body.first(1).toString();
        body = body.mid(1);
    }
    // The split is at the first decimal separator. A second one ends up in the fraction, fails the
    // digit test and makes the whole run count as not in locale form.
    const qsizetype point = body.indexOf(separators.decimal);
    const QStringView integer = point < 0 ? body : body.first(point);
    const QStringView fraction = point < 0 ? QStringView() : body.mid(point + separators.decimal.size());
    if ((integer.isEmpty() && fraction.isEmpty()) || !isDigitRun(fraction))
        return std::nullopt;
    QString digits;
    if (!separators.grouping.isEmpty() && integer.contains(separators.grouping)) {
        const QList<QStringView> groups = integer.split(separators.grouping);
        for (qsizetype i = 0; i < groups.size(); ++i) {
            const QStringView group = groups.at(i);
            // The first group may have one to three digits, later ones exactly three. In English
            // "1,234,567.5" gives the groups 1, 234 and 567 and thus "1234567.5", while "1,5"
            // fails on its second group and is later read as 1.5.
            const bool sized = i == 0 ? group.size() >= 1 && group.size() <= 3 : group.size() == 3;
            if (!sized || !isDigitRun(group))
                return std::nullopt;
            digits += group;
        }
    } else if (isDigitRun(integer)) {
        digits = integer.toString();
    } else {
        return std::nullopt;
    }
    // A trailing decimal separator is dropped, so "12." in English becomes "12".
    if (fraction.isEmpty())
        return sign + digits;
    return sign + digits + u'.' + fraction.toString();
}

// The number typed in `text` (see MVDecimalTransformer::decimalFromTypedText()).
std::optional<Decimal> decimalFromTypedText(const QString &text, const NumberSeparators &separators)
{
    const QString plain = strip(withPlainSeparators(text));
    if (plain.isEmpty())
        return std::nullopt;
    // Blanks inside the text are already gone here, so "- 5" matches as "-5" and "1 234" as one
    // run. Letters before or after the run, such as a currency code, are passed over.
    static const QString pattern = QString::fromUtf8(R"([\+\-]?[\d\'\,\.]+)");
    const std::optional<MVRegexMatch> match =
        MVRegex::regexWithPattern(pattern, MVRegex::defaultOptions, true)->firstMatchInString(plain);
    if (!match || match->stringValue().isEmpty())
        return std::nullopt;
    if (const std::optional<QString> inLocaleForm = numberInLocaleForm(match->stringValue(), separators))
        return mxDecimalNumberWithString(*inLocaleForm);
    QString number = match->stringValue();
    // Both candidates become "." so that one search finds the last separator. "1.234,56" turns
    // into "1.234.56"; the part before the last point loses its points and the result is
    // "1234.56".
    number.remove(u'\'').replace(u',', u'.');
    // The last separator is the decimal one; all earlier ones group digits.
    const qsizetype last = number.lastIndexOf(u'.');
    if (last >= 0)
        number = number.left(last).remove(u'.') + number.mid(last);
    return mxDecimalNumberWithString(number);
}

} // namespace

// ---- decimals ----------------------------------------------------------

struct MVDecimalTransformer::Formatter
{
    // Without a format nothing can be shown, but typed text can still be read, since that needs
    // only the separators below.
    std::unique_ptr<icu::DecimalFormat> format; // null when ICU refused the pattern
    // The locale's separators, as typed texts hold them (NumberSeparators).
    QString decimalSeparator;
    QString groupingSeparator;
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
    // The separators are copied out before the symbols are handed over, because from then on their
    // lifetime belongs to the formatter.
    const NumberSeparators separators = numberSeparators(*symbols);
    formatter->decimalSeparator = separators.decimal;
    formatter->groupingSeparator = separators.grouping;
    // The formatter adopts the symbols.
    formatter->format = std::make_unique<icu::DecimalFormat>(icudates::toUnicode(pattern), symbols, status);
    // One check covers both ICU steps: they share the status, and ICU calls do nothing once it
    // holds an error. Warnings, such as falling back to default locale data, do not count as
    // failure.
    if (U_FAILURE(status)) {
        log.error(QStringLiteral("#transformer No number formatter for \"%1\" in %2: %3")
                      .arg(pattern, locale.name(), QString::fromLatin1(u_errorName(status))));
        // formattedNumber() tests for this null, so a formatter that failed to set up is not used.
        formatter->format.reset();
    }
    m_formatter = std::move(formatter);
}

// Defined here because deleting the Formatter needs its complete type, which the header only
// declares.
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
    const NumberSeparators separators{m_formatter->decimalSeparator, m_formatter->groupingSeparator};
    // The qualified name is needed: inside the class the plain name finds the static member taking
    // a QLocale and hides the helper that takes separators.
    const std::optional<Decimal> number = text ? kelvara::decimalFromTypedText(*text, separators) : std::nullopt;
    return number ? QVariant::fromValue(*number) : QVariant();
}

std::optional<Decimal> MVDecimalTransformer::decimalFromTypedText(const QString &text, const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::DecimalFormatSymbols symbols(icu::Locale(locale.name().toLatin1().constData()), status);
    // If ICU cannot supply the symbols, empty separators are passed and the number is read by the
    // last-separator rule alone, so "2,500" then gives 2.5 in English too.
    return kelvara::decimalFromTypedText(text, U_SUCCESS(status) ? numberSeparators(symbols) : NumberSeparators());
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
    // NaN has no digits to hand over as decimal text, so it goes through the double overload,
    // which writes the locale's NaN symbol.
    if (number->isNaN()) {
        m_formatter->format->format(std::numeric_limits<double>::quiet_NaN(), text);
    } else {
        // The number is passed as decimal text, not as a double, which holds only about 15 to 17
        // significant digits and would alter an amount such as 12345678901234567.89. StringPiece
        // merely points at the bytes, so the array has to outlive the call.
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

// The percent sign is not part of the number run, so "19 %" and "19" both read as 19 and give
// 0.19.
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
    // A map without the value key yields an invalid variant and is therefore shown like an absent
    // amount.
    if (variantKind(value) == VariantKind::Map)
        return MVAmountTransformer::transformedValue(value.toMap().value(kAmountValueKey));
    return MVAmountTransformer::transformedValue(value);
}

QVariant MVAmountMagicTransformer::reverseTransformedValue(const QVariant &value) const
{
    const std::optional<QString> typed = toString(value);
    const QVariant number = MVAmountTransformer::reverseTransformedValue(value);
    // A valid number means that the base class got a text from the same toString() call, so
    // `typed` can be dereferenced below.
    if (!number.isValid())
        return number;
    // The local pointer keeps the services alive across both calls. It hides the method of the
    // same name, hence the explicit this.
    const std::shared_ptr<const ValueTransformerServices> services = this->services();
    const std::optional<QString> currency =
        services->findCurrency ? services->findCurrency(*typed, services->currency()) : std::nullopt;
    if (!currency)
        return number;
    return QVariantMap{{kAmountValueKey, number}, {kAmountCurrencyKey, *currency}};
}

QVariant MVAmountDefaultCurrencyTransformer::transformedValue(const QVariant &value) const
{
    // The base returns a valid text for an absent value, so the branch below is taken only when
    // the value could not be formatted as a number.
    const QVariant amount = MVAmountTransformer::transformedValue(value);
    if (!amount.isValid())
        return QString(QLatin1String(""));
    return QString(services()->currency() + u' ' + amount.toString());
}

// ---- flags -------------------------------------------------------------

QVariant MVYESTransformer::reverseTransformedValue(const QVariant &value) const
{
    // Calls the root class directly, bypassing whatever reverse conversion VavBoolTransformer
    // provides, in line with allowsReverseTransformation() being false.
    return ValueTransformer::reverseTransformedValue(value);
}

QVariant MVNOTransformer::transformedValue(const QVariant &value) const
{
    // Absent is decided before the base class sees the value, so its result here does not depend
    // on how the base treats absent input.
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
    // Typed "de12 3456" becomes "DE123456"; a value without a text form stays absent.
    return text ? QVariant(stripAllBlanks(text->toUpper())) : QVariant();
}

QVariant MVIBANTransformer::reverseTransformedValue(const QVariant &value) const
{
    // Normalizing first means the check sees exactly the text that is returned. Absent input
    // leaves before the check, and when the services have no check the normalized text is returned
    // as it is.
    const QVariant normalized = transformedValue(value);
    if (!normalized.isValid())
        return normalized;
    const std::shared_ptr<const ValueTransformerServices> services = ValueTransformerServices::ownOrShared(m_services);
    if (services->isValidIBAN && !services->isValidIBAN(normalized.toString()))
        return QString(QLatin1String(""));
    return normalized;
}

} // namespace kelvara
