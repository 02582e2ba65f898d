/*
 * Keeps a running sum as one 128-bit integer with an exponent and builds a Decimal only when
 * value() is asked or the integer gets too large. add() moves through states without return: the
 * integer, then m_large once scaling would pass 10^37, and NaN, which ends the sum from either.
 * value() reads them in the reverse order.
 */
#include "core/foundation/decimal/DecimalSum.h"

#include <array>

namespace kelvara {

namespace {

using u128 = unsigned __int128;

// Two magnitudes of at most 10^37 add up to 2 * 10^37 at most, well inside a signed 128-bit
// integer.
constexpr int kDigits = 37;

constexpr std::array<u128, kDigits + 1> kPowersOfTen = [] {
    std::array<u128, kDigits + 1> powers{};
    powers[0] = 1;
    for (int i = 1; i <= kDigits; ++i)
        powers[i] = powers[i - 1] * 10;
    return powers;
}();

constexpr u128 kLimit = kPowersOfTen[kDigits];

// The largest magnitude that, times 10^shift, stays at most 10^37.
constexpr std::array<u128, kDigits + 1> kLargestToScale = [] {
    std::array<u128, kDigits + 1> largest{};
    for (int i = 0; i <= kDigits; ++i)
        largest[i] = kLimit / kPowersOfTen[i];
    return largest;
}();

// magnitude * 10^shift when that stays at most 10^37.
std::optional<u128> scaled(u128 magnitude, int shift)
{
    // Zero passes with any shift, even a negative one, which an empty sum can bring; it must not
    // reach the table lookup.
    if (magnitude == 0 || shift == 0)
        return magnitude <= kLimit ? std::optional(magnitude) : std::nullopt;
    if (shift > kDigits || magnitude > kLargestToScale[shift])
        return std::nullopt;
    return magnitude * kPowersOfTen[shift];
}

u128 magnitudeOf(__int128 value)
{
    return value < 0 ? u128(0) - u128(value) : u128(value);
}

} // namespace

void DecimalSum::add(const Decimal &value, bool negate)
{
    if (m_nan)
        return;
    if (value.isNaN()) {
        m_nan = true;
        return;
    }
    if (m_large) {
        *m_large = negate ? *m_large - value : *m_large + value;
        return;
    }
    if (value.isZero())
        return;
    // A zero sum takes over the new exponent. Otherwise the smaller one is shared: 1.5 as 15 at -1
    // plus 0.25 as 25 at -2 gives 150 + 25 = 175 at -2.
    const int exponent = m_mantissa == 0 ? value.exponent() : std::min(m_exponent, value.exponent());
    const std::optional<u128> sum = scaled(magnitudeOf(m_mantissa), m_exponent - exponent);
    const std::optional<u128> added = scaled(value.mantissa(), value.exponent() - exponent);
    if (!sum || !added) {
        // The members still hold the sum before this value, so nothing is lost or counted twice.
        const Decimal current = this->value();
        m_large = negate ? current - value : current + value;
        return;
    }
    const bool addedNegative = value.isNegative() != negate;
    const __int128 signedSum = m_mantissa < 0 ? -__int128(*sum) : __int128(*sum);
    m_mantissa = signedSum + (addedNegative ? -__int128(*added) : __int128(*added));
    m_exponent = exponent;
}

Decimal DecimalSum::value() const
{
    if (m_nan)
        return Decimal::notANumber();
    if (m_large)
        return *m_large;
    return Decimal::fromParts(m_mantissa < 0, magnitudeOf(m_mantissa), m_exponent);
}

} // namespace kelvara
