#include "core/foundation/decimal/Decimal.h"


#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace kelvara {
namespace {

using u128 = unsigned __int128;

// An unsigned 256-bit integer, four 64-bit words, least significant first.
// Wide enough for every exact intermediate: a product of two 38-digit
// mantissas, or a 38-digit mantissa shifted left by 39 digits, is below 10^77,
// and 10^77 < 2^256.
struct U256
{
    std::array<std::uint64_t, 4> w{};

    static constexpr U256 from(u128 value)
    {
        U256 r;
        r.w[0] = static_cast<std::uint64_t>(value);
        r.w[1] = static_cast<std::uint64_t>(value >> 64);
        return r;
    }
    constexpr bool isZero() const { return (w[0] | w[1] | w[2] | w[3]) == 0; }
    constexpr bool fitsU128() const { return (w[2] | w[3]) == 0; }
    constexpr u128 toU128() const { return (static_cast<u128>(w[1]) << 64) | w[0]; }
    constexpr bool isOdd() const { return (w[0] & 1) != 0; }

    friend constexpr bool operator==(const U256 &, const U256 &) = default;
    friend constexpr std::strong_ordering operator<=>(const U256 &a, const U256 &b)
    {
        for (int i = 3; i >= 0; --i) {
            if (a.w[i] != b.w[i])
                return a.w[i] <=> b.w[i];
        }
        return std::strong_ordering::equal;
    }
};

// The caller guarantees that no result overflows 256 bits.
constexpr U256 add(const U256 &a, const U256 &b)
{
    U256 r;
    u128 carry = 0;
    for (int i = 0; i < 4; ++i) {
        const u128 sum = static_cast<u128>(a.w[i]) + b.w[i] + carry;
        r.w[i] = static_cast<std::uint64_t>(sum);
        carry = sum >> 64;
    }
    return r;
}

// a - b for a >= b.
constexpr U256 subtract(const U256 &a, const U256 &b)
{
    U256 r;
    std::uint64_t borrow = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint64_t x = a.w[i] - b.w[i];
        const std::uint64_t newBorrow = (a.w[i] < b.w[i]) || (x < borrow) ? 1 : 0;
        r.w[i] = x - borrow;
        borrow = newBorrow;
    }
    return r;
}

constexpr U256 multiply(const U256 &a, std::uint64_t factor)
{
    U256 r;
    u128 carry = 0;
    for (int i = 0; i < 4; ++i) {
        const u128 product = static_cast<u128>(a.w[i]) * factor + carry;
        r.w[i] = static_cast<std::uint64_t>(product);
        carry = product >> 64;
    }
    return r;
}

// The full product of two 128-bit numbers.
constexpr U256 multiply(u128 a, u128 b)
{
    const std::uint64_t a0 = static_cast<std::uint64_t>(a), a1 = static_cast<std::uint64_t>(a >> 64);
    const std::uint64_t b0 = static_cast<std::uint64_t>(b), b1 = static_cast<std::uint64_t>(b >> 64);
    U256 r = U256::from(static_cast<u128>(a0) * b0);
    U256 middle = U256::from(static_cast<u128>(a0) * b1);
    middle = add(middle, U256::from(static_cast<u128>(a1) * b0));
    // middle << 64
    const U256 shifted{{0, middle.w[0], middle.w[1], middle.w[2]}};
    r = add(r, shifted);
    const u128 high = static_cast<u128>(a1) * b1;
    const U256 highShifted{{0, 0, static_cast<std::uint64_t>(high), static_cast<std::uint64_t>(high >> 64)}};
    return add(r, highShifted);
}

// a / divisor, with the remainder in *remainder.
constexpr U256 divide(const U256 &a, std::uint64_t divisor, std::uint64_t *remainder)
{
    U256 q;
    u128 rest = 0;
    for (int i = 3; i >= 0; --i) {
        const u128 part = (rest << 64) | a.w[i];
        q.w[i] = static_cast<std::uint64_t>(part / divisor);
        rest = part % divisor;
    }
    *remainder = static_cast<std::uint64_t>(rest);
    return q;
}

// a / divisor for a divisor below 2^127, by binary long division: the running
// remainder stays below the divisor, so shifting it left by one bit still fits.
U256 divide(const U256 &a, u128 divisor, u128 *remainder)
{
    if (divisor >> 64 == 0) {
        std::uint64_t rest = 0;
        const U256 q = divide(a, static_cast<std::uint64_t>(divisor), &rest);
        *remainder = rest;
        return q;
    }
    U256 q;
    u128 rest = 0;
    for (int bit = 255; bit >= 0; --bit) {
        rest = (rest << 1) | ((a.w[bit / 64] >> (bit % 64)) & 1);
        if (rest >= divisor) {
            rest -= divisor;
            q.w[bit / 64] |= std::uint64_t(1) << (bit % 64);
        }
    }
    *remainder = rest;
    return q;
}

constexpr int kMaxPow10 = 77;

constexpr std::array<U256, kMaxPow10 + 1> makePowersOf10()
{
    std::array<U256, kMaxPow10 + 1> table{};
    table[0] = U256::from(1);
    for (int i = 1; i <= kMaxPow10; ++i)
        table[i] = multiply(table[i - 1], 10);
    return table;
}
constexpr std::array<U256, kMaxPow10 + 1> kPow10 = makePowersOf10();

constexpr u128 pow10u128(int n)
{
    u128 r = 1;
    for (int i = 0; i < n; ++i)
        r *= 10;
    return r;
}
constexpr u128 kMantissaLimit = pow10u128(Decimal::kMaxDigits); // 10^38

// The number of decimal digits of a (0 for 0).
int digitCount(const U256 &a)
{
    const auto above = std::upper_bound(kPow10.begin(), kPow10.end(), a);
    return static_cast<int>(above - kPow10.begin());
}

int digitCount(u128 a) { return digitCount(U256::from(a)); }

// a * 10^power for a result below 10^77.
U256 multiplyByPow10(U256 a, int power)
{
    while (power > 0) {
        const int step = std::min(power, 19);
        a = multiply(a, kPow10[step].w[0]);
        power -= step;
    }
    return a;
}

// a / 10^power and its remainder, for power <= 77.
U256 divideByPow10(U256 a, int power, U256 *remainder)
{
    U256 rest;
    U256 unit = U256::from(1);
    while (power > 0) {
        const int step = std::min(power, 19);
        std::uint64_t partRest = 0;
        a = divide(a, kPow10[step].w[0], &partRest);
        rest = add(rest, multiply(unit, partRest));
        power -= step;
        if (power > 0)
            unit = multiply(unit, kPow10[step].w[0]);
    }
    *remainder = rest;
    return a;
}

// magnitude / 10^drop rounded by mode, where negative tells the value's sign
// (it matters for Down and Up). drop may exceed the digits of the magnitude.
U256 dropDigits(bool negative, const U256 &magnitude, int drop, Decimal::RoundingMode mode)
{
    if (drop <= 0)
        return magnitude;
    U256 quotient;
    U256 rest = magnitude;
    bool restAtLeastHalf = false;
    bool restExactlyHalf = false;
    if (drop <= digitCount(magnitude)) {
        quotient = divideByPow10(magnitude, drop, &rest);
        const U256 half = multiply(kPow10[drop - 1], 5);
        restAtLeastHalf = rest >= half;
        restExactlyHalf = rest == half;
    } // else everything is dropped and the rest is below a tenth of the unit
    bool up = false;
    switch (mode) {
    case Decimal::RoundingMode::Plain:
        up = restAtLeastHalf;
        break;
    case Decimal::RoundingMode::Bankers:
        up = restAtLeastHalf && (!restExactlyHalf || quotient.isOdd());
        break;
    case Decimal::RoundingMode::Down:
        up = negative && !rest.isZero();
        break;
    case Decimal::RoundingMode::Up:
        up = !negative && !rest.isZero();
        break;
    }
    return up ? add(quotient, U256::from(1)) : quotient;
}

// Builds the value (-1)^negative * magnitude * 10^exponent from an exact
// intermediate: rounds half away from zero to 38 digits and to no digit below
// 10^kMinExponent (in one step, so nothing is rounded twice), then brings the
// result into canonical form; NaN when it does not fit below 10^(kMaxExponent+38).
Decimal makeDecimal(bool negative, const U256 &magnitude, long long exponent)
{
    if (magnitude.isZero())
        return Decimal();
    const int digits = digitCount(magnitude);
    const long long drop = std::max<long long>({0, digits - Decimal::kMaxDigits, Decimal::kMinExponent - exponent});
    U256 rounded = magnitude;
    if (drop > 0) {
        rounded = dropDigits(negative, magnitude, static_cast<int>(std::min<long long>(drop, kMaxPow10 + 1)),
                            Decimal::RoundingMode::Plain);
        exponent += drop;
    }
    if (rounded.isZero())
        return Decimal();
    // Rounding 99..9|5 up gives 10^38, one digit too many; it ends in zero.
    if (!rounded.fitsU128() || rounded.toU128() >= kMantissaLimit) {
        std::uint64_t ignored = 0;
        rounded = divide(rounded, 10, &ignored);
        ++exponent;
    }
    u128 mantissa = rounded.toU128();
    while (mantissa % 10 == 0 && exponent < Decimal::kMaxExponent) {
        mantissa /= 10;
        ++exponent;
    }
    while (exponent > Decimal::kMaxExponent && mantissa < kMantissaLimit / 10) {
        mantissa *= 10;
        --exponent;
    }
    if (exponent > Decimal::kMaxExponent)
        return Decimal::notANumber();
    return Decimal::fromParts(negative, mantissa, static_cast<int>(exponent));
}

} // namespace

Decimal Decimal::notANumber()
{
    Decimal nan;
    nan.m_nan = true;
    return nan;
}

Decimal Decimal::fromParts(bool negative, unsigned __int128 mantissa, int exponent)
{
    if (mantissa >= kMantissaLimit || exponent < kMinExponent || exponent > kMaxExponent)
        return makeDecimal(negative, U256::from(mantissa), exponent);
    Decimal d;
    d.m_negative = negative;
    d.m_mantissa = mantissa;
    d.m_exponent = exponent;
    d.canonicalize();
    return d;
}

// For parts within the range (invariants 1 and 2).
void Decimal::canonicalize()
{
    if (m_mantissa == 0) {
        m_negative = false;
        m_exponent = 0;
        return;
    }
    // Most mantissas fit 64 bits, whose division by ten is a multiplication.
    if (m_mantissa <= std::numeric_limits<std::uint64_t>::max()) {
        auto narrow = static_cast<std::uint64_t>(m_mantissa);
        while (narrow % 10 == 0 && m_exponent < kMaxExponent) {
            narrow /= 10;
            ++m_exponent;
        }
        m_mantissa = narrow;
        return;
    }
    while (m_mantissa % 10 == 0 && m_exponent < kMaxExponent) {
        m_mantissa /= 10;
        ++m_exponent;
    }
}

std::optional<Decimal> Decimal::fromString(QStringView text)
{
    const Decimal value = parseLoose(text);
    if (value.isNaN())
        return std::nullopt;
    return value;
}

namespace {

// The plain form amounts are stored in ("-1234.50": a sign, digits, a
// point and digits, 38 digits at most, nothing else), read without the
// general reader's wide arithmetic; nothing for any other text.
std::optional<Decimal> readPlainDecimal(QStringView text)
{
    constexpr qsizetype kMostDigits = 38;
    qsizetype i = 0;
    const qsizetype size = text.size();
    const bool negative = size > 0 && text[0] == u'-';
    if (negative)
        ++i;
    u128 mantissa = 0;
    qsizetype digits = 0;
    int fraction = -1; // digits after the point, once there is one
    for (; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'.' && fraction < 0 && digits > 0) {
            fraction = 0;
            continue;
        }
        if (c < u'0' || c > u'9' || ++digits > kMostDigits)
            return std::nullopt;
        mantissa = mantissa * 10 + static_cast<u128>(c - u'0');
        if (fraction >= 0)
            ++fraction;
    }
    if (digits == 0 || fraction == 0)
        return std::nullopt;
    return Decimal::fromParts(negative, mantissa, fraction > 0 ? -fraction : 0);
}

} // namespace

Decimal Decimal::parseLoose(QStringView text)
{
    if (const std::optional<Decimal> plain = readPlainDecimal(text))
        return *plain;
    // Keeps up to this many significant digits exactly; later digits are cut.
    // Cutting toward zero below the 39th digit cannot change a rounding to 38
    // digits halves away from zero, which only asks whether the cut part
    // reaches half a unit, a question the kept digits already answer.
    constexpr int kKeptDigits = 76;
    qsizetype i = 0;
    const qsizetype size = text.size();
    while (i < size && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < size && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    U256 magnitude;
    int kept = 0;
    long long exponent = 0;
    bool anyDigit = false;
    bool inFraction = false;
    for (; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'.' && !inFraction) {
            inFraction = true;
            continue;
        }
        if (c < u'0' || c > u'9')
            break;
        anyDigit = true;
        const int digit = c - u'0';
        if (kept < kKeptDigits) {
            if (kept > 0 || digit != 0) {
                magnitude = add(multiply(magnitude, 10), U256::from(static_cast<u128>(digit)));
                ++kept;
            }
            if (inFraction)
                --exponent;
        } else if (!inFraction) {
            ++exponent; // an integer digit beyond those kept
        }
    }
    if (!anyDigit)
        return notANumber();
    if (i < size && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype j = i + 1;
        bool exponentNegative = false;
        if (j < size && (text[j] == u'+' || text[j] == u'-')) {
            exponentNegative = text[j] == u'-';
            ++j;
        }
        long long written = 0;
        bool exponentDigits = false;
        for (; j < size && text[j] >= u'0' && text[j] <= u'9'; ++j) {
            exponentDigits = true;
            written = std::min<long long>(written * 10 + (text[j].unicode() - u'0'), 1'000'000);
        }
        if (exponentDigits)
            exponent += exponentNegative ? -written : written;
    }
    return makeDecimal(negative, magnitude, exponent);
}

Decimal Decimal::fromDouble(double value)
{
    if (!std::isfinite(value))
        return notANumber();
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return parseLoose(QString::fromLatin1(buffer, end - buffer));
}

double Decimal::toDouble() const
{
    if (m_nan)
        return std::numeric_limits<double>::quiet_NaN();
    // A mantissa below 2^53 and a power of ten up to 10^22 are both exact
    // doubles, so one multiplication or division rounds the value correctly,
    // as reading its text would.
    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (m_mantissa < (u128(1) << 53) && m_exponent >= -22 && m_exponent <= 22) {
        const double mantissa = static_cast<double>(static_cast<std::uint64_t>(m_mantissa));
        const double value = m_exponent >= 0 ? mantissa * kPowersOfTen[m_exponent] : mantissa / kPowersOfTen[-m_exponent];
        return m_negative ? -value : value;
    }
    const std::string text = toString().toStdString();
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

QString Decimal::toString() const
{
    if (m_nan)
        return QStringLiteral("NaN");
    std::string digits;
    for (u128 m = m_mantissa; m != 0; m /= 10)
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
    if (digits.empty())
        return QStringLiteral("0");
    if (m_exponent >= 0) {
        digits.append(static_cast<size_t>(m_exponent), '0');
    } else {
        const int fraction = -m_exponent;
        if (static_cast<int>(digits.size()) <= fraction)
            digits.insert(0, static_cast<size_t>(fraction - static_cast<int>(digits.size()) + 1), '0');
        digits.insert(digits.size() - static_cast<size_t>(fraction), 1, '.');
    }
    if (m_negative)
        digits.insert(digits.begin(), '-');
    return QString::fromLatin1(digits.data(), static_cast<qsizetype>(digits.size()));
}

Decimal Decimal::rounded(int places, RoundingMode mode) const
{
    if (m_nan || m_mantissa == 0)
        return *this;
    const long long target = -static_cast<long long>(places);
    if (m_exponent >= target)
        return *this;
    const long long drop = target - m_exponent;
    const U256 magnitude = dropDigits(m_negative, U256::from(m_mantissa),
                                     static_cast<int>(std::min<long long>(drop, kMaxPow10 + 1)), mode);
    return makeDecimal(m_negative, magnitude, target);
}

Decimal Decimal::operator-() const
{
    Decimal r = *this;
    if (!r.m_nan && r.m_mantissa != 0)
        r.m_negative = !r.m_negative;
    return r;
}

Decimal operator+(const Decimal &a, const Decimal &b)
{
    if (a.m_nan || b.m_nan)
        return Decimal::notANumber();
    if (b.m_mantissa == 0)
        return a;
    if (a.m_mantissa == 0)
        return b;
    const Decimal &high = a.m_exponent >= b.m_exponent ? a : b;
    const Decimal &low = a.m_exponent >= b.m_exponent ? b : a;
    const bool sameSign = high.m_negative == low.m_negative;
    // Aligns both at a common exponent. At most 39 digits apart both fit
    // exactly. Further apart, the smaller one lies wholly below the digits the
    // result keeps (it is below a hundredth of the larger), and it is cut to
    // the common exponent so that the sum's magnitude is cut toward zero:
    // that leaves every kept digit and the half-way test of the rounding as
    // the exact sum would give them.
    constexpr int kSpread = 39;
    const int gap = high.m_exponent - low.m_exponent;
    long long exponent = 0;
    U256 highMagnitude;
    U256 lowMagnitude;
    if (gap <= kSpread) {
        exponent = low.m_exponent;
        highMagnitude = multiplyByPow10(U256::from(high.m_mantissa), gap);
        lowMagnitude = U256::from(low.m_mantissa);
    } else {
        exponent = high.m_exponent - kSpread;
        highMagnitude = multiplyByPow10(U256::from(high.m_mantissa), kSpread);
        const int cut = gap - kSpread;
        U256 rest;
        lowMagnitude = cut <= kMaxPow10 ? divideByPow10(U256::from(low.m_mantissa), cut, &rest) : U256();
        if (cut > kMaxPow10)
            rest = U256::from(low.m_mantissa);
        if (!sameSign && !rest.isZero())
            lowMagnitude = add(lowMagnitude, U256::from(1)); // subtract a little more
    }
    if (sameSign)
        return makeDecimal(high.m_negative, add(highMagnitude, lowMagnitude), exponent);
    if (highMagnitude >= lowMagnitude)
        return makeDecimal(high.m_negative, subtract(highMagnitude, lowMagnitude), exponent);
    return makeDecimal(low.m_negative, subtract(lowMagnitude, highMagnitude), exponent);
}

Decimal operator-(const Decimal &a, const Decimal &b) { return a + (-b); }

Decimal operator*(const Decimal &a, const Decimal &b)
{
    if (a.m_nan || b.m_nan)
        return Decimal::notANumber();
    return makeDecimal(a.m_negative != b.m_negative, multiply(a.m_mantissa, b.m_mantissa),
                       static_cast<long long>(a.m_exponent) + b.m_exponent);
}

Decimal Decimal::divided(const Decimal &divisor) const
{
    if (m_nan || divisor.m_nan || divisor.m_mantissa == 0)
        return notANumber();
    if (m_mantissa == 0)
        return Decimal();
    // Widens the dividend to 77 digits, so that the quotient has at least 39
    // and the rounding to 38 sees its first dropped digit. The remainder of
    // the division is not needed: halves away from zero only ask whether the
    // dropped part reaches half a unit, and the quotient's dropped digits
    // already tell that.
    const int shift = kMaxPow10 - digitCount(m_mantissa);
    const U256 dividend = multiplyByPow10(U256::from(m_mantissa), shift);
    u128 remainder = 0;
    const U256 quotient = divide(dividend, divisor.m_mantissa, &remainder);
    return makeDecimal(m_negative != divisor.m_negative, quotient,
                       static_cast<long long>(m_exponent) - shift - divisor.m_exponent);
}

Decimal Decimal::multipliedByPowerOf10(int power) const
{
    if (m_nan || m_mantissa == 0)
        return *this;
    const long long bounded = std::clamp(power, -100'000, 100'000);
    return makeDecimal(m_negative, U256::from(m_mantissa), m_exponent + bounded);
}

std::strong_ordering operator<=>(const Decimal &a, const Decimal &b)
{
    if (a.m_nan || b.m_nan)
        return b.m_nan <=> a.m_nan; // NaN below every number, equal to NaN
    const int signA = a.m_mantissa == 0 ? 0 : (a.m_negative ? -1 : 1);
    const int signB = b.m_mantissa == 0 ? 0 : (b.m_negative ? -1 : 1);
    if (signA != signB || signA == 0)
        return signA <=> signB;
    // Same sign, both non-zero: compare the magnitudes by the position of the
    // leading digit, then digit by digit at a common exponent.
    const int leadA = digitCount(a.m_mantissa) + a.m_exponent;
    const int leadB = digitCount(b.m_mantissa) + b.m_exponent;
    std::strong_ordering magnitude = leadA <=> leadB;
    if (magnitude == 0) {
        // Equal leading positions keep the exponents within 37 of each other,
        // so the scaled mantissa still has at most 38 digits.
        u128 ma = a.m_mantissa, mb = b.m_mantissa;
        if (a.m_exponent > b.m_exponent)
            ma *= pow10u128(a.m_exponent - b.m_exponent);
        else
            mb *= pow10u128(b.m_exponent - a.m_exponent);
        magnitude = ma <=> mb;
    }
    return signA > 0 ? magnitude : 0 <=> magnitude;
}

QDebug operator<<(QDebug debug, const Decimal &value)
{
    const QDebugStateSaver saver(debug);
    debug.nospace().noquote() << "Decimal(" << value.toString() << ')';
    return debug;
}

} // namespace kelvara
