/*
 * Turns QVariants into ComparableValue and orders the results. Stored values enter through
 * fromStored(), which picks the class from the value's kind; predicate constants enter through
 * fromConstant(), which converts them to the class the caller names. compareComparable() then
 * dispatches to number, text or byte order, while sqlBinding() hands the same value to SQLite. An
 * empty optional means there is nothing to compare, so callers settle that case before they
 * compare. The functions share no mutable state.
 */
#include "core/model/ValueComparison.h"

#include "core/foundation/types/LenientConversions.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>

namespace kelvara {

namespace {

// A text that reads wholly as a number: optional sign, digits with an
// optional fraction (or a fraction alone), optional exponent; blanks around.
std::optional<ComparableValue> numberFromText(const QString &text)
{
    // Decides what counts as a number before any converter sees the text. It accepts "5", "5.",
    // ".5" and "1e3", and refuses an empty text, ".", "1,000" and "nan".
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?\\s*$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    const QString trimmed = text.trimmed();
    bool isInteger = false;
    // Integers are tried first. "42" stays an integer, while "5.0", "1e3" and
    // "9223372036854775808" (one above the qint64 maximum) fail here and become decimals.
    const qint64 integer = trimmed.toLongLong(&isInteger);
    if (isInteger)
        return ComparableValue::ofInteger(integer);
    const std::optional<Decimal> decimal = Decimal::fromString(trimmed);
    if (!decimal || decimal->isNaN())
        return std::nullopt;
    return ComparableValue::ofDecimal(*decimal);
}

// Exact order of an integer and a double (neither NaN), as SQLite orders
// INTEGER and REAL values.
std::partial_ordering compareIntegerWithReal(qint64 i, double r)
{
    if (std::isnan(r))
        return std::partial_ordering::unordered;
    // Both range checks must come before the cast, which is undefined for a double outside qint64.
    // The limits differ because -2^63 is a valid qint64, while 2^63 is one too many.
    if (r < -9223372036854775808.0)
        return std::partial_ordering::greater;
    if (r >= 9223372036854775808.0)
        return std::partial_ordering::less;
    // Compares whole parts as integers, since widening i first could round it: 9007199254740993
    // would become 9007199254740992.0 and seem equal to that double.
    const auto truncated = static_cast<qint64>(r);
    if (i < truncated)
        return std::partial_ordering::less;
    if (i > truncated)
        return std::partial_ordering::greater;
    // The whole parts are equal here, so i came out of a double and widens exactly; only the
    // fraction is left to decide. 3 against 3.5 gives less, -3 against -3.5 gives greater.
    const auto widened = static_cast<double>(i);
    if (widened < r)
        return std::partial_ordering::less;
    if (widened > r)
        return std::partial_ordering::greater;
    return std::partial_ordering::equivalent;
}

// Brings any number form to Decimal, for comparisons where at least one side is a decimal.
Decimal asDecimal(const ComparableValue &value)
{
    switch (value.form) {
    case ComparableValue::NumberForm::integer:
        return Decimal(value.integer);
    case ComparableValue::NumberForm::real:
        return Decimal::fromDouble(value.real);
    case ComparableValue::NumberForm::decimal:
        return value.decimal;
    }
    return Decimal::notANumber();
}

std::partial_ordering compareNumbers(const ComparableValue &a, const ComparableValue &b)
{
    using Form = ComparableValue::NumberForm;
    // One decimal moves both sides to Decimal. NaN is tested first, so that it comes out as
    // unordered.
    if (a.form == Form::decimal || b.form == Form::decimal) {
        const Decimal x = asDecimal(a);
        const Decimal y = asDecimal(b);
        if (x.isNaN() || y.isNaN())
            return std::partial_ordering::unordered;
        return x <=> y;
    }
    // Compared directly, as going through double would merge neighbouring integers beyond 2^53.
    if (a.form == Form::integer && b.form == Form::integer)
        return a.integer <=> b.integer;
    if (a.form == Form::integer)
        return compareIntegerWithReal(a.integer, b.real);
    // The helper wants the integer first, so the sides are swapped and `0 <=>` turns the result
    // round. For a = 2.5 and b = 3 the helper says greater, which becomes less; unordered stays
    // unordered.
    if (b.form == Form::integer)
        return 0 <=> compareIntegerWithReal(b.integer, a.real);
    return a.real <=> b.real;
}

} // namespace

// Like the other makers below, sets only the member that its class and form select. The rest keep
// their defaults, so readers must check valueClass, and form for numbers, first.
ComparableValue ComparableValue::ofInteger(qint64 value)
{
    ComparableValue result;
    result.valueClass = Class::number;
    result.form = NumberForm::integer;
    result.integer = value;
    return result;
}

ComparableValue ComparableValue::ofReal(double value)
{
    ComparableValue result;
    result.valueClass = Class::number;
    result.form = NumberForm::real;
    result.real = value;
    return result;
}

ComparableValue ComparableValue::ofDecimal(const Decimal &value)
{
    ComparableValue result;
    result.valueClass = Class::number;
    result.form = NumberForm::decimal;
    result.decimal = value;
    return result;
}

ComparableValue ComparableValue::ofText(const QString &value)
{
    ComparableValue result;
    result.valueClass = Class::text;
    result.text = value;
    return result;
}

ComparableValue ComparableValue::ofData(const QByteArray &value)
{
    ComparableValue result;
    result.valueClass = Class::data;
    result.data = value;
    return result;
}

std::optional<ComparableValue> ComparableValue::fromStored(const QVariant &value)
{
    switch (variantKind(value)) {
    case VariantKind::Absent:
    case VariantKind::Null:
        return std::nullopt;
    case VariantKind::Bool:
        return ofInteger(value.toBool() ? 1 : 0);
    case VariantKind::Integer:
        return ofInteger(value.toLongLong());
    case VariantKind::Unsigned: {
        const quint64 unsignedValue = value.toULongLong();
        // Too large for qint64, so it becomes a double and may be rounded: 18446744073709551615
        // turns into 18446744073709551616.0.
        if (unsignedValue > static_cast<quint64>(std::numeric_limits<qint64>::max()))
            return ofReal(static_cast<double>(unsignedValue));
        return ofInteger(static_cast<qint64>(unsignedValue));
    }
    case VariantKind::Double: {
        const double real = value.toDouble();
        if (std::isnan(real))
            return std::nullopt; // SQLite stores a NaN as NULL
        return ofReal(real);
    }
    case VariantKind::Decimal:
        // A decimal NaN passes through here, unlike a float NaN; it then compares as unordered.
        return ofDecimal(value.value<Decimal>());
    case VariantKind::Text:
        return ofText(value.toString());
    case VariantKind::Data:
        return ofData(value.toByteArray());
    case VariantKind::Date: {
        const QDateTime instant = value.toDateTime();
        if (!instant.isValid())
            return std::nullopt;
        return ofReal(secondsSince1970(instant));
    }
    // These kinds leave the switch for the text fallback below.
    case VariantKind::Url:
    case VariantKind::Map:
    case VariantKind::List:
    case VariantKind::Encodable:
    case VariantKind::Other:
        break;
    }
    // A computed value of another type compares as its text.
    if (value.canConvert<QString>())
        return ofText(value.toString());
    return std::nullopt;
}

std::optional<ComparableValue> ComparableValue::fromConstant(Class valueClass, const QVariant &constant)
{
    const VariantKind kind = variantKind(constant);
    switch (valueClass) {
    case Class::number:
        switch (kind) {
        case VariantKind::Text:
            return numberFromText(constant.toString());
        case VariantKind::Bool:
        case VariantKind::Integer:
        case VariantKind::Unsigned:
        case VariantKind::Double:
        case VariantKind::Decimal:
        case VariantKind::Date: {
            // Uses the conversion of stored values, so a constant and an equal stored value get
            // the same form. Float NaNs and invalid dates are already turned away there; only the
            // decimal NaN needs its own test.
            std::optional<ComparableValue> number = fromStored(constant);
            if (number && number->form == NumberForm::decimal && number->decimal.isNaN())
                return std::nullopt;
            return number;
        }
        case VariantKind::Absent:
        case VariantKind::Null:
        case VariantKind::Data:
        case VariantKind::Url:
        case VariantKind::Map:
        case VariantKind::List:
        case VariantKind::Encodable:
        case VariantKind::Other:
            return std::nullopt;
        }
        return std::nullopt;
    case Class::text:
        switch (kind) {
        case VariantKind::Text:
            return ofText(constant.toString());
        case VariantKind::Bool:
        case VariantKind::Integer:
        case VariantKind::Unsigned:
        case VariantKind::Decimal:
            return ofText(numberText(constant));
        // Infinities and NaN are refused as texts, though an infinity is accepted for the number
        // class.
        case VariantKind::Double:
            if (!std::isfinite(constant.toDouble()))
                return std::nullopt;
            return ofText(numberText(constant));
        case VariantKind::Absent:
        case VariantKind::Null:
        case VariantKind::Data:
        // A date reads as a number (its seconds) but not as a text.
        case VariantKind::Date:
        case VariantKind::Url:
        case VariantKind::Map:
        case VariantKind::List:
        case VariantKind::Encodable:
        case VariantKind::Other:
            return std::nullopt;
        }
        return std::nullopt;
    case Class::data:
        // No conversion at all: a text constant never matches data, even with the same bytes.
        if (kind == VariantKind::Data)
            return ofData(constant.toByteArray());
        return std::nullopt;
    }
    return std::nullopt;
}

QVariant ComparableValue::sqlBinding() const
{
    switch (valueClass) {
    case Class::number:
        switch (form) {
        case NumberForm::integer:
            return QVariant::fromValue(integer);
        case NumberForm::real:
            return QVariant::fromValue(real);
        case NumberForm::decimal:
            // A number that is bound as text. Compared as text, "10" sorts before "9", so ordering
            // it in SQL takes a decimal comparison.
            return decimal.toString();
        }
        return {};
    case Class::text:
        return text;
    case Class::data:
        return data;
    }
    return {};
}

// Has to agree with the class fromStored() gives values of the kind, as compareComparable() orders
// unlike classes by class alone. Dates and Booleans are therefore numbers.
ComparableValue::Class comparisonClass(AttributeKind kind)
{
    switch (kind) {
    case AttributeKind::text:
        return ComparableValue::Class::text;
    case AttributeKind::data:
        return ComparableValue::Class::data;
    case AttributeKind::date:
    case AttributeKind::decimal:
    case AttributeKind::optionalBool:
    case AttributeKind::optionalInteger:
    case AttributeKind::boolean:
    case AttributeKind::int16:
    case AttributeKind::int64:
    case AttributeKind::float32:
        return ComparableValue::Class::number;
    }
    return ComparableValue::Class::text;
}

bool isNilValue(const QVariant &value)
{
    return !isNotNull(value);
}

std::partial_ordering compareComparable(const ComparableValue &a, const ComparableValue &b)
{
    // The order of the enumerators decides here: number, text, data, as SQLite orders numbers,
    // TEXT and BLOB. Reordering the enum would change sort results.
    if (a.valueClass != b.valueClass)
        return static_cast<int>(a.valueClass) <=> static_cast<int>(b.valueClass);
    switch (a.valueClass) {
    case ComparableValue::Class::number:
        return compareNumbers(a, b);
    case ComparableValue::Class::text:
        return compareCodePoints(a.text, b.text) <=> 0;
    case ComparableValue::Class::data: {
        // memcmp compares unsigned bytes over the common length, so 0x7F comes before 0x80.
        const int byBytes = std::memcmp(a.data.constData(), b.data.constData(),
                                        static_cast<size_t>(std::min(a.data.size(), b.data.size())));
        if (byBytes != 0)
            return byBytes <=> 0;
        // With an equal common part, the shorter data comes first.
        return a.data.size() <=> b.data.size();
    }
    }
    return std::partial_ordering::unordered;
}

int compareCodePoints(QStringView a, QStringView b)
{
    const qsizetype length = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x == y)
            continue;
        // Surrogates (code points beyond U+FFFF) order after every BMP unit.
        const bool xSurrogate = QChar::isSurrogate(x);
        const bool ySurrogate = QChar::isSurrogate(y);
        // Example: U+1F600 starts with the unit D83D, which is below FF5E, yet its code point is
        // above U+FF5E; the surrogate side must win.
        if (xSurrogate != ySurrogate)
            return xSurrogate ? 1 : -1;
        // Both units are surrogates or neither is, and in well-formed text unit order then equals
        // code point order.
        return x < y ? -1 : 1;
    }
    // One text is a prefix of the other, or they are equal; the shorter comes first.
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

double secondsSince1970(const QDateTime &instant)
{
    // Converted before dividing, which keeps the milliseconds: 1500 gives 1.5, not 1. Instants
    // before 1970 come out negative.
    return static_cast<double>(instant.toMSecsSinceEpoch()) / 1000.0;
}

} // namespace kelvara
