#pragma once

// Lenient conversions of dynamic values (QVariant) to the kind a caller
// expects: values read from JSON, settings and property lists, where a number
// may arrive as text, a flag as a number, and null or nothing anywhere.
//
// A QVariant here is one of the system's dynamic values: an invalid QVariant
// is "absent" (nothing), QVariant::fromValue(nullptr) is JSON null, numbers
// are bool, the integer types, double/float or Decimal. Every conversion
// accepts any value, never throws and answers the stated fallback for a kind
// it does not convert. Absent answers what a message to nothing answers:
// false, 0 or nothing.
//
// Text is read the non-localised way ("." as decimal mark, whatever the
// locale). All functions keep no state and may be called from any thread.

#include "core/foundation/decimal/Decimal.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

namespace kelvara {

// What a dynamic value holds, as the JSON writer and the conversions see it.
enum class VariantKind {
    Absent,    // invalid QVariant
    Null,      // std::nullptr_t
    Bool,
    Integer,   // signed integer types (and char)
    Unsigned,  // unsigned integer types
    Double,    // double, float
    Decimal,   // kelvara::Decimal
    Text,      // QString
    Data,      // QByteArray
    Date,      // QDateTime (an instant)
    Url,       // QUrl
    Map,       // QVariantMap, QVariantHash
    List,      // QVariantList, QStringList, any other sequential container
    Encodable, // a value that writes itself as a JSON object (TaxRate)
    Other,
};
VariantKind variantKind(const QVariant &value);

// A number as the platform's number objects see it: a bool counts.
bool isNumberKind(VariantKind kind);
// A value of a built-in number type: bool, any integer type, double or
// float. A Decimal is none (it is converted on its own road).
bool isNumber(const QVariant &value);
// A number as JSON has it: integers, doubles, decimals; a bool does not count.
bool isJsonNumberKind(VariantKind kind);
// A number as JSON has it, as a double (a Decimal rounded to the nearest);
// nothing for any other value, a bool and a text among them.
std::optional<double> jsonNumberValue(const QVariant &value);

// A number's text (its stringValue): "1"/"0" for a bool, the decimal digits
// of an integer, a double's shortest round-trip digits in fixed notation (1.5,
// 1 for 1.0, 0.30000000000000004, 10000000000000000 for 1e16, 0 for -0.0;
// "nan", "inf", "-inf" for those), a Decimal's exact plain text ("NaN").
// The empty text for a value that is no number.
QString numberText(const QVariant &number);

// The printed description of any value, for logs and for values nothing
// else knows how to write: a text itself, a number's text, "<null>" for null,
// "(null)" for absent, an instant as "2024-01-05 08:30:07 +0000" (UTC, whole
// seconds), data as "{length = 2, bytes = 0xffff}" (the first 32 bytes), a
// URL's text, a map or list as its compact JSON (MxJSONEncoder), anything
// else as Qt converts or prints it, else its type name.
QString objectDescription(const QVariant &value);

// The table of conversions: text / number / instant / anything else.
//
// toBool: text: true when, after leading white space, an optional sign and
//   zeros, it begins with Y, y, T, t or a digit 1-9 ("yes", "true", "-01");
//   number: non-zero (a Decimal neither zero nor NaN); else false.
// toInt, toLong, toLongLong (all 64-bit): text: its leading decimal integer
//   (white space, sign, digits), saturating at the 64-bit limits, 0 without
//   digits; number: its integer part (a double truncated toward zero and
//   saturated, NaN 0; an unsigned value above the signed range wraps as a
//   two's-complement reinterpretation); else 0.
// toUnsignedLongLong: text: C strtoull base 10 of its UTF-8 bytes (so "-1"
//   wraps to 18446744073709551615 and an overflow gives that maximum);
//   number: its unsigned value (negative integers wrap, a double saturates at
//   0 and the maximum); else 0.
// toFloat, toDouble: text: its leading decimal number (white space, sign,
//   digits, fraction, exponent; an overflow gives an infinity); number: its
//   value; instant: seconds since 1970; else 0.
bool toBool(const QVariant &value);
qint64 toInt(const QVariant &value);
qint64 toLong(const QVariant &value);
qint64 toLongLong(const QVariant &value);
quint64 toUnsignedLongLong(const QVariant &value);
float toFloat(const QVariant &value);
double toDouble(const QVariant &value);

// A Decimal itself; a text read by Decimal::fromString (its leading number,
// nothing without digits); another number through its text (so a double
// gives the decimal of its shortest digits and true gives 1); anything else
// through toString. Nothing for absent.
std::optional<Decimal> toDecimalNumber(const QVariant &value);

// An instant itself; a text containing "-" or ":" through
// mvDateFromHumanString(), another text as Unix seconds
// (mvDateFromUNIXTimestampString()); a number as Unix seconds; else nothing.
std::optional<QDateTime> toDate(const QVariant &value);

// A text itself; "" for null; data decoded as UTF-8 (nothing when it is not
// valid UTF-8); an instant as whole Unix seconds ("1704443407"); a number's
// text; anything else its description. Nothing for absent.
std::optional<QString> toString(const QVariant &value);
// Data itself; empty data for null; else the UTF-8 bytes of toString().
std::optional<QByteArray> toData(const QVariant &value);
// toString(), or nothing when that is empty.
std::optional<QString> toStringNotEmpty(const QVariant &value);
// The value's text (a text itself, a number's text, else its description),
// or `defaultText` when that text is empty (or the value is absent).
QString stringDefault(const QVariant &value, const QString &defaultText);

// False only for null (and absent). nilOrObject: the value, or absent for null.
bool isNotNull(const QVariant &value);
QVariant nilOrObject(const QVariant &value);

// False for null and absent; a map or list: whether it has elements; a text
// or data: whether it has a length; anything else true.
bool isNotEmpty(const QVariant &value);
// The value when isNotEmpty(), else absent.
QVariant nilOrNotEmptyObject(const QVariant &value);

// A number: non-zero (a Decimal: neither zero nor NaN); null and absent:
// false; a URL: whether its text is not empty; else as isNotEmpty().
bool isTrue(const QVariant &value);

// The first 256 characters of objectDescription().
QString shortDescription(const QVariant &value);

// toLongLong(number) + n (wrapping on overflow).
qint64 plus(const QVariant &number, qint64 n);

// Keys of user-defined attributes that interface descriptions set on
// controls, dispatched to handlers. The key loses a leading "IB", then a
// leading "$", and is lower-cased ("IBMinLeft" -> "minleft"); the handler of
// the first entry whose texts contain it exactly runs, and no other. Entries
// are looked at in the given order, so their texts are written in lower case.
struct IBKeyHandler
{
    QStringList keys;
    std::function<void()> handler;
};
void handleIBKey(const QString &key, const std::vector<IBKeyHandler> &matching);

} // namespace kelvara
