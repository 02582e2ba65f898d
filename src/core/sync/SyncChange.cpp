#include "core/sync/SyncChange.h"

#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/types/LenientConversions.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace kelvara {
namespace {

// The characters a text number may be padded with: Unicode's space
// separators and the tab, not line breaks.
bool isBlank(QChar character)
{
    return character == u'\t' || character.category() == QChar::Separator_Space;
}

QString trimmedBlanks(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && isBlank(text.at(first)))
        ++first;
    while (last > first && isBlank(text.at(last - 1)))
        --last;
    return text.mid(first, last - first);
}

// The whole text as a floating-point number ("1.5", "-2", "1e3", ".5",
// "+7"); nothing when any character is left over.
std::optional<double> parseDouble(const QString &text)
{
    QByteArray latin = text.toLatin1();
    if (latin.isEmpty() || text.size() != latin.size())
        return std::nullopt;
    const char *begin = latin.constData();
    const char *end = begin + latin.size();
    // from_chars takes a leading "-" but not "+"; a sign after "+" is no number.
    if (*begin == '+') {
        ++begin;
        if (begin == end || *begin == '-' || *begin == '+')
            return std::nullopt;
    }
    double number = 0;
    const auto [stop, error] = std::from_chars(begin, end, number, std::chars_format::general);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return number;
}

// A text that is a plain decimal integer within the signed 64-bit range.
std::optional<qint64> parseInteger(const QString &text)
{
    QByteArray latin = text.toLatin1();
    if (latin.isEmpty() || text.size() != latin.size())
        return std::nullopt;
    const char *begin = latin.constData();
    const char *end = begin + latin.size();
    if (*begin == '+')
        ++begin;
    if (begin == end || *begin == '+')
        return std::nullopt;
    qint64 number = 0;
    const auto [stop, error] = std::from_chars(begin, end, number, 10);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return number;
}

std::optional<double> finite(double number)
{
    return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

} // namespace

std::optional<double> doubleValue(const QVariant &value)
{
    switch (variantKind(value)) {
    case VariantKind::Integer:
        return double(value.toLongLong());
    case VariantKind::Unsigned:
        return double(value.toULongLong());
    case VariantKind::Double:
        return finite(value.toDouble());
    case VariantKind::Decimal:
        return finite(value.value<Decimal>().toDouble());
    case VariantKind::Text: {
        const std::optional<double> number = parseDouble(trimmedBlanks(value.toString()));
        return number ? finite(*number) : std::nullopt;
    }
    case VariantKind::Absent:
    case VariantKind::Null:
    case VariantKind::Bool:
    case VariantKind::Data:
    case VariantKind::Date:
    case VariantKind::Url:
    case VariantKind::Map:
    case VariantKind::List:
    case VariantKind::Encodable:
    case VariantKind::Other:
        break;
    }
    return std::nullopt;
}

std::optional<qint64> intValue(const QVariant &value)
{
    // Exact where the value is an integer already: through a double, integers
    // beyond 2^53 would lose their last digits.
    switch (variantKind(value)) {
    case VariantKind::Integer:
        return value.toLongLong();
    case VariantKind::Unsigned:
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(value.toULongLong());
    case VariantKind::Text:
        if (const std::optional<qint64> exact = parseInteger(trimmedBlanks(value.toString())))
            return exact;
        break;
    case VariantKind::Absent:
    case VariantKind::Null:
    case VariantKind::Bool:
    case VariantKind::Double:
    case VariantKind::Decimal:
    case VariantKind::Data:
    case VariantKind::Date:
    case VariantKind::Url:
    case VariantKind::Map:
    case VariantKind::List:
    case VariantKind::Encodable:
    case VariantKind::Other:
        break;
    }
    const std::optional<double> number = doubleValue(value);
    if (!number)
        return std::nullopt;
    const double whole = std::trunc(*number);
    // -2^63 is in range, 2^63 is not.
    if (whole < -9223372036854775808.0 || whole >= 9223372036854775808.0)
        return std::nullopt;
    return qint64(whole);
}

} // namespace kelvara
