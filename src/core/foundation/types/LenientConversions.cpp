/*
 * Converts a QVariant into a number, text, date, bytes or truth value; input that cannot be read
 * gives 0, false, an empty value or nullopt. variantKind first sorts the value into a VariantKind,
 * and the conversions branch on that kind, so giving a type another kind changes its treatment
 * throughout. Text is read as a number from its start, ignoring what follows the digits. Numbers
 * are written by numberText, and objectDescription is the fallback for values with no simpler text
 * form. No state is kept between calls.
 */
#include "core/foundation/types/LenientConversions.h"

#include "core/foundation/time/DateFormatting.h"
#include "core/foundation/time/DateParsing.h"
#include "core/foundation/json/MxJSONEncoder.h"
#include "core/foundation/decimal/TaxRate.h"

#include <QDebug>
#include <QSequentialIterable>
#include <QStringDecoder>
#include <QUrl>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace kelvara {

// Bool is left out, since true is not a number in JSON; isNumberKind adds it back.
bool isJsonNumberKind(VariantKind kind)
{
    return kind == VariantKind::Integer || kind == VariantKind::Unsigned || kind == VariantKind::Double
        || kind == VariantKind::Decimal;
}

std::optional<double> jsonNumberValue(const QVariant &value)
{
    if (!isJsonNumberKind(variantKind(value)))
        return std::nullopt;
    return toDouble(value);
}

bool isNumberKind(VariantKind kind)
{
    return kind == VariantKind::Bool || isJsonNumberKind(kind);
}

// Unlike isNumberKind, this leaves Decimal out, so the two are not interchangeable.
bool isNumber(const QVariant &value)
{
    const VariantKind kind = variantKind(value);
    return kind == VariantKind::Bool || kind == VariantKind::Integer || kind == VariantKind::Unsigned
        || kind == VariantKind::Double;
}

namespace {

template<typename Float>
QString floatText(Float value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    if (value == 0)
        return QStringLiteral("0"); // also for -0.0
    // The longest fixed form of a double (5e-324) has 326 characters.
    char buffer[400];
    // Without a precision to_chars writes the fewest digits that read back as the same value, here
    // never with an exponent: 0.1 gives "0.1" and 1e21 gives a 1 with 21 zeros. It adds no
    // terminating null, so the length comes from result.ptr.
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

qsizetype skipSpaces(QStringView text, qsizetype i)
{
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return i;
}

// The leading decimal integer of a text (blanks, sign, digits), saturating
// at the 64-bit limits; 0 without digits.
qint64 leadingInteger(QStringView text)
{
    qsizetype i = skipSpaces(text, 0);
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    // Accumulated as a magnitude; the negative limit is one more than the positive.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    quint64 magnitude = 0;
    for (; i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9'; ++i) {
        const unsigned digit = text.at(i).unicode() - u'0';
        // Tests before multiplying, so the magnitude itself cannot overflow. At 922337203685477580
        // with the positive limit, a next digit 7 still fits, since (limit - 7) / 10 is that same
        // number; a digit 8 makes the quotient one smaller and the result saturates.
        if (magnitude > (limit - digit) / 10) {
            magnitude = limit;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (!negative)
        return qint64(magnitude);
    // The lowest qint64 has no positive counterpart, so it is returned directly instead of being
    // negated.
    return magnitude == limit ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
}

// The leading decimal number of a text (blanks, sign, digits, an optional
// fraction and exponent); 0 without digits, an infinity on overflow.
template<typename Float>
Float leadingFloat(QStringView text)
{
    qsizetype i = skipSpaces(text, 0);
    std::string lexeme;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    // A plus sign is dropped because std::from_chars does not accept one in front.
    if (negative)
        lexeme += '-';
    const auto isDigit = [&](qsizetype at) { return at < text.size() && text.at(at) >= u'0' && text.at(at) <= u'9'; };
    // For an out-of-range result: where the first significant digit stands
    // relative to the decimal mark, to tell an overflow from an underflow.
    long long magnitude = 0;
    bool significant = false;
    bool anyDigit = false;
    for (; isDigit(i); ++i) {
        lexeme += char(text.at(i).unicode());
        anyDigit = true;
        if (text.at(i) != u'0')
            significant = true;
        if (significant)
            ++magnitude;
    }
    if (i < text.size() && text.at(i) == u'.') {
        lexeme += '.';
        for (++i; isDigit(i); ++i) {
            lexeme += char(text.at(i).unicode());
            anyDigit = true;
            if (!significant) {
                if (text.at(i) != u'0')
                    significant = true;
                else
                    --magnitude;
            }
        }
    }
    // Catches a lone sign or a lone ".", and words such as "inf" and "nan", which from_chars would
    // understand but which never get into the lexeme.
    if (!anyDigit)
        return 0;
    if (i < text.size() && (text.at(i) == u'e' || text.at(i) == u'E')) {
        qsizetype j = i + 1;
        std::string exponent = "e";
        if (j < text.size() && (text.at(j) == u'+' || text.at(j) == u'-'))
            exponent += char(text.at(j++).unicode());
        // The exponent joins only when a digit follows, so "3em" and "2e+" read as 3 and 2.
        if (isDigit(j)) {
            long long value = 0;
            for (; isDigit(j); ++j) {
                exponent += char(text.at(j).unicode());
                value = std::min<long long>(value * 10 + (text.at(j).unicode() - u'0'), 1'000'000'000);
            }
            lexeme += exponent;
            magnitude += exponent[1] == '-' ? -value : value;
        }
    }
    Float value = 0;
    const std::from_chars_result result = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), value);
    // from_chars leaves value untouched when the number is out of range, so magnitude decides.
    // "0.001e400" has two zeros after the mark: -2 + 400 = 398, an infinity. "1e-400" gives 1 -
    // 400 = -399, a zero. The sign is kept in both cases.
    if (result.ec == std::errc::result_out_of_range) {
        const Float limit = magnitude > 0 ? std::numeric_limits<Float>::infinity() : Float(0);
        return negative ? -limit : limit;
    }
    return value;
}

// NSString's boolValue: after blanks, an optional sign and zeros, one of
// "YyTt" or a digit 1-9.
bool textBool(QStringView text)
{
    qsizetype i = skipSpaces(text, 0);
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-'))
        ++i;
    // The sign and leading zeros are passed over, so "-007" is true. In "0.5" the scan stops at
    // the point and gives false, although the number 0.5 is true in toBool.
    while (i < text.size() && text.at(i) == u'0')
        ++i;
    if (i >= text.size())
        return false;
    const QChar c = text.at(i);
    return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

// Truncates toward zero and saturates at both ends, because converting an out-of-range double is
// undefined.
qint64 doubleToInteger(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    if (value < -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(value);
}

quint64 doubleToUnsigned(double value)
{
    if (std::isnan(value) || value <= 0)
        return 0;
    if (value >= 18446744073709551616.0)
        return std::numeric_limits<quint64>::max();
    return quint64(value);
}

// Meant for values of kind Map or List. Containers such as QList<int> have no case of their own
// and are counted through the sequential view that made variantKind call them a List.
qsizetype containerSize(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap:
        return value.toMap().size();
    case QMetaType::QVariantHash:
        return value.toHash().size();
    case QMetaType::QVariantList:
        return value.toList().size();
    case QMetaType::QStringList:
        return value.toStringList().size();
    default:
        return value.value<QSequentialIterable>().size();
    }
}

// The length is the full size even when only the first 32 bytes are printed; the bytes 01 ff give
// "{length = 2, bytes = 0x01ff}".
QString dataDescription(const QByteArray &data)
{
    constexpr qsizetype shown = 32;
    QString text = QStringLiteral("{length = %1, bytes = 0x").arg(data.size());
    text += QString::fromLatin1(data.left(shown).toHex());
    if (data.size() > shown)
        text += QStringLiteral(" ... ");
    text += u'}';
    return text;
}

} // namespace

// An invalid QVariant is Absent and a stored nullptr is Null. The difference matters to callers:
// toString and toData give nullopt for the first and an empty value for the second.
VariantKind variantKind(const QVariant &value)
{
    if (!value.isValid())
        return VariantKind::Absent;
    switch (value.typeId()) {
    case QMetaType::Nullptr:
        return VariantKind::Null;
    case QMetaType::Bool:
        return VariantKind::Bool;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Char:
        return VariantKind::Integer;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return VariantKind::Unsigned;
    case QMetaType::Double:
    case QMetaType::Float:
        return VariantKind::Double;
    case QMetaType::QString:
        return VariantKind::Text;
    case QMetaType::QByteArray:
        return VariantKind::Data;
    case QMetaType::QDateTime:
        return VariantKind::Date;
    case QMetaType::QUrl:
        return VariantKind::Url;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return VariantKind::Map;
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return VariantKind::List;
    default:
        break;
    }
    const QMetaType type = value.metaType();
    // Decimal and TaxRate get their type ids at run time, so they cannot be case labels and are
    // compared as metatypes.
    if (type == QMetaType::fromType<Decimal>())
        return VariantKind::Decimal;
    if (type == QMetaType::fromType<TaxRate>())
        return VariantKind::Encodable;
    // Comes last, so types with a case above keep their kind; it picks up typed containers such as
    // QList<int>.
    if (QMetaType::canView(type, QMetaType::fromType<QSequentialIterable>()))
        return VariantKind::List;
    return VariantKind::Other;
}

QString numberText(const QVariant &number)
{
    switch (variantKind(number)) {
    case VariantKind::Bool:
        return number.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case VariantKind::Integer:
        return QString::number(number.toLongLong());
    case VariantKind::Unsigned:
        return QString::number(number.toULongLong());
    case VariantKind::Double:
        // A float is written in its own precision: widened to double first, 0.1f would print as
        // 0.10000000149011612.
        if (number.typeId() == QMetaType::Float)
            return floatText(number.toFloat());
        return floatText(number.toDouble());
    case VariantKind::Decimal:
        return number.value<Decimal>().toString();
    case VariantKind::Absent:
    case VariantKind::Null:
    case VariantKind::Text:
    case VariantKind::Data:
    case VariantKind::Date:
    case VariantKind::Url:
    case VariantKind::Map:
    case VariantKind::List:
    case VariantKind::Encodable:
    case VariantKind::Other:
        break;
    }
    return {};
}

// Gives a readable form for any kind. Maps, lists and encodable values come out as JSON; a value
// of an unlisted type is tried as text, then through its debug operator, and at last shown by its
// type name.
QString objectDescription(const QVariant &value)
{
    switch (variantKind(value)) {
    case VariantKind::Absent:
        return QStringLiteral("(null)");
    case VariantKind::Null:
        return QStringLiteral("<null>");
    case VariantKind::Bool:
    case VariantKind::Integer:
    case VariantKind::Unsigned:
    case VariantKind::Double:
    case VariantKind::Decimal:
        return numberText(value);
    case VariantKind::Text:
        return value.toString();
    case VariantKind::Data:
        return dataDescription(value.toByteArray());
    case VariantKind::Date: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid())
            return {};
        // The conversion to UTC must come first, as the " +0000" suffix is fixed text.
        // Milliseconds are dropped.
        return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
    }
    case VariantKind::Url:
        return value.toUrl().toString(QUrl::FullyEncoded);
    case VariantKind::Map:
    case VariantKind::List:
    case VariantKind::Encodable:
        return MxJSONEncoder().encodeToString(value);
    case VariantKind::Other:
        break;
    }
    if (value.canConvert<QString>()) {
        const QString text = value.toString();
        if (!text.isEmpty())
            return text;
    }
    QMetaType type = value.metaType(); // debugStream() is not const in Qt 6.4
    if (type.hasRegisteredDebugStreamOperator()) {
        QString text;
        QDebug debug(&text);
        debug.nospace().noquote();
        type.debugStream(debug, value.constData());
        return text;
    }
    return QString::fromLatin1(type.name());
}

// Text follows textBool's rules and numbers are compared with zero. Dates, URLs, containers and
// data are false here even when filled; isTrue is the test that looks at content.
bool toBool(const QVariant &value)
{
    switch (variantKind(value)) {
    case VariantKind::Text:
        return textBool(value.toString());
    case VariantKind::Bool:
        return value.toBool();
    case VariantKind::Integer:
        return value.toLongLong() != 0;
    case VariantKind::Unsigned:
        return value.toULongLong() != 0;
    case VariantKind::Double:
        return value.toDouble() != 0;
    case VariantKind::Decimal: {
        const Decimal decimal = value.value<Decimal>();
        return !decimal.isNaN() && !decimal.isZero();
    }
    case VariantKind::Absent:
    case VariantKind::Null:
    case VariantKind::Data:
    case VariantKind::Date:
    case VariantKind::Url:
    case VariantKind::Map:
    case VariantKind::List:
    case VariantKind::Encodable:
    case VariantKind::Other:
        break;
    }
    return false;
}

qint64 toLongLong(const QVariant &value)
{
    switch (variantKind(value)) {
    case VariantKind::Text:
        return leadingInteger(value.toString());
    case VariantKind::Bool:
        return value.toBool() ? 1 : 0;
    case VariantKind::Integer:
        return value.toLongLong();
    case VariantKind::Unsigned:
        return qint64(value.toULongLong()); // two's-complement reinterpretation
    case VariantKind::Double:
        return doubleToInteger(value.toDouble());
    case VariantKind::Decimal:
        // The integer part of the plain text: exact for any size, NaN 0.
        return leadingInteger(value.value<Decimal>().toString());
    case VariantKind::Absent:
    case VariantKind::Null:
    case VariantKind::Data:
    case VariantKind::Date:
    case VariantKind::Url:
    case VariantKind::Map:
    case VariantKind::List:
    case VariantKind::Encodable:
    case VariantKind::Other:
        break;
    }
    return 0;
}

// Returns the full 64-bit range despite the name; a caller that stores an int must narrow it
// itself.
qint64 toInt(const QVariant &value)
{
    return toLongLong(value);
}

qint64 toLong(const QVariant &value)
{
    return toLongLong(value);
}

quint64 toUnsignedLongLong(const QVariant &value)
{
    switch (variantKind(value)) {
    case VariantKind::Text:
        // strtoull skips blanks, stops at the first non-digit, gives the maximum on overflow and
        // wraps a negative text, so "-1" becomes 18446744073709551615, the same as the integer -1
        // below.
        return std::strtoull(value.toString().toUtf8().constData(), nullptr, 10);
    case VariantKind::Bool:
        return value.toBool() ? 1 : 0;
    case VariantKind::Integer:
        return quint64(value.toLongLong());
    case VariantKind::Unsigned:
        return value.toULongLong();
    case VariantKind::Double:
        return doubleToUnsigned(value.toDouble());
    case VariantKind::Decimal: {
        const Decimal decimal = value.value<Decimal>();
        if (decimal.isNaN())
            return 0;
        return std::strtoull(decimal.toString().toLatin1().constData(), nullptr, 10);
    }
    case VariantKind::Absent:
    case VariantKind::Null:
    case VariantKind::Data:
    case VariantKind::Date:
    case VariantKind::Url:
    case VariantKind::Map:
    case VariantKind::List:
    case VariantKind::Encodable:
    case VariantKind::Other:
        break;
    }
    return 0;
}

double toDouble(const QVariant &value)
{
    switch (variantKind(value)) {
    case VariantKind::Text:
        return leadingFloat<double>(value.toString());
    case VariantKind::Bool:
        return value.toBool() ? 1 : 0;
    case VariantKind::Integer:
        return double(value.toLongLong());
    case VariantKind::Unsigned:
        return double(value.toULongLong());
    case VariantKind::Double:
        return value.toDouble();
    case VariantKind::Decimal:
        return value.value<Decimal>().toDouble();
    case VariantKind::Date:
        // Seconds since 1970 with a fraction: 1500 ms give 1.5.
        return double(value.toDateTime().toMSecsSinceEpoch()) / 1000.0;
    case VariantKind::Absent:
    case VariantKind::Null:
    case VariantKind::Data:
    case VariantKind::Url:
    case VariantKind::Map:
    case VariantKind::List:
    case VariantKind::Encodable:
    case VariantKind::Other:
        break;
    }
    return 0;
}

float toFloat(const QVariant &value)
{
    switch (variantKind(value)) {
    case VariantKind::Text:
        // Parsed as a float directly, since going through a double could round twice.
        return leadingFloat<float>(value.toString());
    case VariantKind::Double:
        if (value.typeId() == QMetaType::Float)
            return value.toFloat();
        break;
    case VariantKind::Absent:
    case VariantKind::Null:
    case VariantKind::Bool:
    case VariantKind::Integer:
    case VariantKind::Unsigned:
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
    return float(toDouble(value));
}

std::optional<Decimal> toDecimalNumber(const QVariant &value)
{
    switch (variantKind(value)) {
    case VariantKind::Absent:
        return std::nullopt;
    case VariantKind::Decimal:
        return value.value<Decimal>();
    case VariantKind::Bool:
        return Decimal(value.toBool() ? 1 : 0);
    case VariantKind::Integer:
        return Decimal(value.toLongLong());
    case VariantKind::Unsigned:
        return Decimal(value.toULongLong());
    case VariantKind::Double:
        // The decimal of the number's text, i.e. of its shortest digits;
        // NaN for the non-finite values.
        return Decimal::fromDouble(value.toDouble());
    case VariantKind::Null:
    case VariantKind::Text:
    case VariantKind::Data:
    case VariantKind::Date:
    case VariantKind::Url:
    case VariantKind::Map:
    case VariantKind::List:
    case VariantKind::Encodable:
    case VariantKind::Other:
        break;
    }
    // The remaining kinds go through their text, so Null arrives as an empty text and a date in
    // the form unixTimeStampString writes. Data that is not UTF-8 has no text and gives nullopt.
    const std::optional<QString> text = toString(value);
    if (!text)
        return std::nullopt;
    return Decimal::fromString(*text);
}

std::optional<QDateTime> toDate(const QVariant &value)
{
    std::optional<QDateTime> date;
    switch (variantKind(value)) {
    case VariantKind::Date:
        date = value.toDateTime();
        break;
    case VariantKind::Text: {
        const QString text = value.toString();
        // A "-" or ":" marks a written date: "2024-01-31" goes to the human-string parser,
        // "1700000000" to the timestamp parser.
        if (text.contains(u'-') || text.contains(u':'))
            date = mvDateFromHumanString(text);
        else
            date = mvDateFromUNIXTimestampString(text);
        break;
    }
    case VariantKind::Bool:
    case VariantKind::Integer:
    case VariantKind::Unsigned:
    case VariantKind::Double:
    case VariantKind::Decimal:
        date = mvDateFromUNIXTimestampObject(QVariant(toDouble(value)));
        break;
    case VariantKind::Absent:
    case VariantKind::Null:
    case VariantKind::Data:
    case VariantKind::Url:
    case VariantKind::Map:
    case VariantKind::List:
    case VariantKind::Encodable:
    case VariantKind::Other:
        break;
    }
    // An invalid QDateTime can come straight from the variant, so it is turned into nullopt here;
    // a returned date is always valid.
    if (date && !date->isValid())
        return std::nullopt;
    return date;
}

std::optional<QString> toString(const QVariant &value)
{
    switch (variantKind(value)) {
    case VariantKind::Absent:
        return std::nullopt;
    case VariantKind::Text:
        return value.toString();
    case VariantKind::Null:
        return QString();
    case VariantKind::Data: {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // decode() returns a lazy result and does its work on conversion to QString, so naming
        // that type here is what makes hasError() below meaningful. Stateless makes a sequence cut
        // off at the end an error instead of keeping it for a next call.
        QString text = decoder.decode(value.toByteArray());
        if (decoder.hasError())
            return std::nullopt;
        return text;
    }
    case VariantKind::Date:
        return unixTimeStampString(value.toDateTime());
    case VariantKind::Bool:
    case VariantKind::Integer:
    case VariantKind::Unsigned:
    case VariantKind::Double:
    case VariantKind::Decimal:
        return numberText(value);
    case VariantKind::Url:
    case VariantKind::Map:
    case VariantKind::List:
    case VariantKind::Encodable:
    case VariantKind::Other:
        break;
    }
    return objectDescription(value);
}

std::optional<QByteArray> toData(const QVariant &value)
{
    const VariantKind kind = variantKind(value);
    // Bytes are returned as they are; through toString, data that is not UTF-8 would be lost.
    if (kind == VariantKind::Data)
        return value.toByteArray();
    if (kind == VariantKind::Null)
        return QByteArray();
    const std::optional<QString> text = toString(value);
    if (!text)
        return std::nullopt;
    return text->toUtf8();
}

std::optional<QString> toStringNotEmpty(const QVariant &value)
{
    std::optional<QString> text = toString(value);
    if (text && text->isEmpty())
        return std::nullopt;
    return text;
}

// Data and dates appear in their objectDescription form, not as toString gives them. Null becomes
// "<null>", which is not empty, so the default is used only for Absent or when the text comes out
// empty.
QString stringDefault(const QVariant &value, const QString &defaultText)
{
    QString text;
    const VariantKind kind = variantKind(value);
    if (kind == VariantKind::Text)
        text = value.toString();
    else if (isNumberKind(kind))
        text = numberText(value);
    else if (kind != VariantKind::Absent)
        text = objectDescription(value);
    return text.isEmpty() ? defaultText : text;
}

bool isNotNull(const QVariant &value)
{
    const VariantKind kind = variantKind(value);
    return kind != VariantKind::Null && kind != VariantKind::Absent;
}

QVariant nilOrObject(const QVariant &value)
{
    return variantKind(value) == VariantKind::Null ? QVariant() : value;
}

// Besides Absent and Null, only text, data, maps and lists can be empty. Numbers never are, so 0
// and false pass, and nilOrNotEmptyObject returns them unchanged.
bool isNotEmpty(const QVariant &value)
{
    switch (variantKind(value)) {
    case VariantKind::Absent:
    case VariantKind::Null:
        return false;
    case VariantKind::Map:
    case VariantKind::List:
        return containerSize(value) != 0;
    case VariantKind::Text:
        return !value.toString().isEmpty();
    case VariantKind::Data:
        return !value.toByteArray().isEmpty();
    case VariantKind::Bool:
    case VariantKind::Integer:
    case VariantKind::Unsigned:
    case VariantKind::Double:
    case VariantKind::Decimal:
    case VariantKind::Date:
    case VariantKind::Url:
    case VariantKind::Encodable:
    case VariantKind::Other:
        break;
    }
    return true;
}

QVariant nilOrNotEmptyObject(const QVariant &value)
{
    return isNotEmpty(value) ? value : QVariant();
}

// Numbers go by value and text by whether it has content: the text "0" is true here but false in
// toBool, while the number 0 is false in both.
bool isTrue(const QVariant &value)
{
    const VariantKind kind = variantKind(value);
    if (isNumberKind(kind))
        return toBool(value);
    if (kind == VariantKind::Url)
        return !value.toUrl().toString(QUrl::FullyEncoded).isEmpty();
    return isNotEmpty(value);
}

// Cuts after 256 UTF-16 units; the whole description is built first, so a large container still
// costs its full encoding.
QString shortDescription(const QVariant &value)
{
    return objectDescription(value).left(256);
}

qint64 plus(const QVariant &number, qint64 n)
{
    // Adds as unsigned because signed overflow is undefined; the largest qint64 plus 1 wraps to
    // the lowest.
    return qint64(quint64(toLongLong(number)) + quint64(n));
}

void handleIBKey(const QString &key, const std::vector<IBKeyHandler> &matching)
{
    QString normalized = key;
    // The order matters: "IB" is removed before "$", so "IB$Title" becomes "title", whereas
    // "$IBTitle" loses only the "$" and becomes "ibtitle". The prefix test is case-sensitive.
    if (normalized.startsWith(QStringLiteral("IB")))
        normalized.remove(0, 2);
    if (normalized.startsWith(u'$'))
        normalized.remove(0, 1);
    normalized = normalized.toLower();

    std::function<void()> handler;
    for (const IBKeyHandler &entry : matching) {
        // Only the first matching entry counts, and its keys must be lower case to match. Its
        // handler is copied, so it stays alive while it runs even if the table changes.
        if (entry.keys.contains(normalized)) {
            handler = entry.handler;
            break;
        }
    }
    if (handler)
        handler();
}

} // namespace kelvara
