#pragma once

#include <QDebug>
#include <QMetaType>
#include <QString>
#include <QStringView>

#include <compare>
#include <concepts>
#include <cstdint>
#include <optional>

namespace kelvara {

// A base-10 number for amounts, tax rates and exchange rates: never a double.
//
// The value is (-1)^negative * mantissa * 10^exponent, or not-a-number (NaN).
//
// Invariants (every constructor and operation keeps them):
//  1. mantissa < 10^38, so at most 38 significant digits;
//  2. kMinExponent <= exponent <= kMaxExponent;
//  3. the form is canonical: the mantissa carries no trailing zero unless the
//     exponent is already kMaxExponent, and a value whose exponent would exceed
//     kMaxExponent is written with trailing zeros in the mantissa instead.
//     Zero is mantissa 0, exponent 0, not negative. So one value has exactly
//     one form, and "12.50" reads as 12.5.
//  4. a NaN has mantissa 0, exponent 0, not negative.
//
// Arithmetic (+ - * divided multipliedByPowerOf10) is exact when the result
// fits and otherwise rounds to 38 significant digits, halves away from zero.
// Out of range results:
//  - overflow (a result whose magnitude needs an exponent above kMaxExponent
//    with 38 digits, e.g. 1e100 * 1e100) gives NaN;
//  - underflow (digits below 10^kMinExponent) rounds those digits away, halves
//    away from zero, so a result smaller than half of 10^kMinExponent is 0;
//  - division by zero gives NaN;
//  - NaN in, NaN out.
//
// Comparison: NaN equals NaN (so a stored NaN written again counts as no
// change) and orders below every number, which makes <=> a total order usable
// for sorting. Test isNaN() first where NaN must not take part.
//
// A plain value: copy it freely, pass it between threads.
class Decimal
{
public:
    static constexpr int kMaxDigits = 38;
    static constexpr int kMinExponent = -128;
    static constexpr int kMaxExponent = 127;

    // The numbers of the modes are the ones stored and passed around by callers.
    enum class RoundingMode {
        Plain = 0,   // to nearest, halves away from zero
        Down = 1,    // toward negative infinity
        Up = 2,      // toward positive infinity
        Bankers = 3, // to nearest, halves to the even digit
    };

    Decimal() = default; // zero

    // Every integer type converts exactly (bool and floating point do not
    // convert implicitly: use fromDouble()).
    template<std::integral T>
        requires(!std::same_as<T, bool>)
    Decimal(T value) // NOLINT(google-explicit-constructor): integers are decimals
    {
        if constexpr (std::is_signed_v<T>) {
            const __int128 wide = value;
            m_negative = wide < 0;
            m_mantissa = static_cast<unsigned __int128>(wide < 0 ? -wide : wide);
        } else {
            m_mantissa = value;
        }
        canonicalize();
    }
    Decimal(double) = delete;
    Decimal(float) = delete;

    static Decimal notANumber();

    // The text read as parseLoose() reads it; nullopt where that gives NaN
    // (no digits at the start). "." is the decimal mark whatever the locale.
    static std::optional<Decimal> fromString(QStringView text);

    // Reads a number at the start of the text and ignores the rest: leading
    // white space, an optional sign, digits with an optional "." and fraction,
    // an optional exponent ("e" or "E", optional sign, digits). Stops at the
    // first other character, so "12,50" gives 12. No digits gives NaN. More
    // than 38 significant digits round half away from zero.
    static Decimal parseLoose(QStringView text);

    // The decimal of the shortest text that reads back as the same double, so
    // 0.1 gives 0.1 (not 0.1000000000000000055...). Infinities and NaN give NaN.
    static Decimal fromDouble(double value);

    // (-1)^negative * mantissa * 10^exponent; parts outside the invariants are
    // rounded into the range as arithmetic results are.
    static Decimal fromParts(bool negative, unsigned __int128 mantissa, int exponent);

    // The nearest double (NaN for NaN).
    double toDouble() const;

    bool isNaN() const { return m_nan; }
    bool isZero() const { return !m_nan && m_mantissa == 0; }
    bool isNegative() const { return m_negative; }
    unsigned __int128 mantissa() const { return m_mantissa; }
    int exponent() const { return m_exponent; }

    // Plain text, never an exponent, "." as decimal mark, no trailing zeros in
    // the fraction and no grouping: "12.5", "-0.001", "1200", "NaN".
    QString toString() const;

    // Rounded to the given number of places after the decimal mark; negative
    // places round to tens, hundreds ... (1234.5, -2 places, Plain: 1200).
    // Never raises; a result beyond the range gives NaN, as for arithmetic.
    Decimal rounded(int places, RoundingMode mode) const;

    Decimal operator-() const;
    friend Decimal operator+(const Decimal &a, const Decimal &b);
    friend Decimal operator-(const Decimal &a, const Decimal &b);
    friend Decimal operator*(const Decimal &a, const Decimal &b);
    // a / b rounded to 38 significant digits; NaN when b is zero.
    Decimal divided(const Decimal &divisor) const;
    friend Decimal operator/(const Decimal &a, const Decimal &b) { return a.divided(b); }
    // this * 10^power.
    Decimal multipliedByPowerOf10(int power) const;

    Decimal &operator+=(const Decimal &other) { return *this = *this + other; }
    Decimal &operator-=(const Decimal &other) { return *this = *this - other; }
    Decimal &operator*=(const Decimal &other) { return *this = *this * other; }

    // See the class comment for NaN.
    friend bool operator==(const Decimal &a, const Decimal &b) = default;
    friend std::strong_ordering operator<=>(const Decimal &a, const Decimal &b);

private:
    void canonicalize();

    // The mantissa aligned to 8 bytes, not 16, so that a Decimal takes 24
    // bytes and a QVariant holds it in place: a record's amounts are then read
    // without a pointer to follow, and stored without an allocation each.
    // (A typedef: an alias declaration cannot lower the alignment.)
    typedef unsigned __int128 Mantissa __attribute__((aligned(8))); // NOLINT(modernize-use-using)

    Mantissa m_mantissa = 0;
    int m_exponent = 0;
    bool m_negative = false;
    bool m_nan = false;
};

// Decimal(12.5), Decimal(NaN)
QDebug operator<<(QDebug debug, const Decimal &value);

} // namespace kelvara

static_assert(sizeof(kelvara::Decimal) <= 3 * sizeof(void *) && alignof(kelvara::Decimal) <= alignof(double),
              "a QVariant holds a Decimal in place");

Q_DECLARE_METATYPE(kelvara::Decimal)
Q_DECLARE_TYPEINFO(kelvara::Decimal, Q_RELOCATABLE_TYPE);
