#pragma once

#include "core/model/AttributeKind.h"
#include "core/foundation/decimal/Decimal.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <compare>
#include <optional>

namespace kelvara {

// A value as predicates and sort orders compare it: a number (Booleans as
// 0/1, integers, floats, decimals, dates as seconds since 1970), a text or
// data. The memory side (Predicate::evaluate, compareForSort) and the
// database side (the bindings of Predicate::toSql, mx_dec_cmp) both go
// through these rules, so they agree on every value.
//
// A plain value; thread-safe functions.
struct ComparableValue
{
    enum class Class { number, text, data };
    enum class NumberForm { integer, real, decimal };

    Class valueClass = Class::number;
    NumberForm form = NumberForm::integer;
    qint64 integer = 0;
    double real = 0;
    Decimal decimal;
    QString text;
    QByteArray data;

    static ComparableValue ofInteger(qint64 value);
    static ComparableValue ofReal(double value);
    static ComparableValue ofDecimal(const Decimal &value);
    static ComparableValue ofText(const QString &value);
    static ComparableValue ofData(const QByteArray &value);

    // A record's value as held in memory; nullopt for an absent one (also an
    // invalid date and a float NaN, which the database keeps as NULL).
    static std::optional<ComparableValue> fromStored(const QVariant &value);

    // A constant of a predicate read as a value of the class; nullopt when it
    // does not read as one (then it is unlike every value of the class).
    // Numbers: Booleans, integers, floats (not NaN), decimals (not NaN),
    // dates, and texts that read wholly as a number ("9.5", "-3", "1e3").
    // Texts: texts, and numbers as their plain text ("5", "9.5", "1"/"0").
    // Data: data only.
    static std::optional<ComparableValue> fromConstant(Class valueClass, const QVariant &constant);

    // The value in the form SQLite stores it for a column of this class
    // (qint64, double, the decimal's text, QString, QByteArray).
    QVariant sqlBinding() const;
};

// The class in which values of a kind compare.
ComparableValue::Class comparisonClass(AttributeKind kind);

// True for an absent value (invalid QVariant) and for null (nullptr).
bool isNilValue(const QVariant &value);

// Orders two values of the same class: numbers by value (exactly across
// integers, floats and decimals; a decimal NaN is unordered with everything),
// texts by code point, data bytewise.
std::partial_ordering compareComparable(const ComparableValue &a, const ComparableValue &b);

// Texts by Unicode code point (as SQLite's BINARY collation on UTF-8), which
// QString's own comparison (by UTF-16 unit) is not for characters beyond
// U+FFFF against U+E000..U+FFFF.
int compareCodePoints(QStringView a, QStringView b);

// Seconds since 1970 of an instant, as the database stores dates.
double secondsSince1970(const QDateTime &instant);

} // namespace kelvara
