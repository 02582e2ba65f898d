/*
 * Checks that the accumulating DecimalSum ends on the same value as adding Decimals one by one,
 * rounding included. Two helpers take the same list of values with a negate flag, one using the
 * operators and one the accumulator, and their results are compared as texts.
 */
#include "core/foundation/decimal/DecimalSum.h"
#include "support/Decimals.h"
#include "support/SeededNumbers.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kelvara {
namespace {

using test::dec;

// 10^38 still fits the 128-bit type, whose maximum is about 3.4e38; an n of 39 would wrap.
unsigned __int128 pow10(int n)
{
    unsigned __int128 value = 1;
    while (n-- > 0)
        value *= 10;
    return value;
}

// What adding the values one by one gives.
Decimal oneByOne(const std::vector<std::pair<Decimal, bool>> &values)
{
    // Starts at zero and rounds to 38 digits after each step, so the order of the values can
    // matter.
    Decimal sum;
    for (const auto &[value, negate] : values)
        sum = negate ? sum - value : sum + value;
    return sum;
}

Decimal summed(const std::vector<std::pair<Decimal, bool>> &values)
{
    DecimalSum sum;
    for (const auto &[value, negate] : values)
        negate ? sum.subtract(value) : sum.add(value);
    return sum.value();
}

TEST(DecimalSum, GivesWhatAddingOneByOneGives)
{
    test::SeededNumbers numbers(0x853c49e6748fea9bULL);
    const auto next = [&numbers] { return numbers.next(); };
    for (int run = 0; run < 400; ++run) {
        std::vector<std::pair<Decimal, bool>> values;
        const int count = int(next() % 60) + 1;
        for (int i = 0; i < count; ++i) {
            // Amounts of every size: cents, large sums near the 38 digits,
            // tiny fractions, so that some runs leave the exact integer.
            const int kind = int(next() % 4);
            const unsigned __int128 mantissa = kind == 3 ? (static_cast<unsigned __int128>(next()) << 60) | next()
                                                         : next() % 1000000;
            // Kind 0 is cents, kind 1 has 0 to 29 decimal places, the others run from 10^-10 to
            // 10^9.
            const int exponent = kind == 0 ? -2 : kind == 1 ? -int(next() % 30) : int(next() % 20) - 10;
            values.push_back({Decimal::fromParts(next() & 1, mantissa % pow10(38), exponent), bool(next() & 1)});
        }
        const Decimal expected = oneByOne(values);
        const Decimal actual = summed(values);
        ASSERT_EQ(actual.toString(), expected.toString()) << "run " << run;
    }
}

TEST(DecimalSum, CancelsToZeroAndTurnsNaNForAnyNaN)
{
    EXPECT_EQ(summed({}).toString(), QStringLiteral("0"));
    EXPECT_EQ(summed({{dec("12.50"), false}, {dec("12.5"), true}}).toString(), QStringLiteral("0"));
    EXPECT_EQ(summed({{dec("0.1"), false}, {dec("0.10"), true}, {dec("3e5"), false}}).toString(), QStringLiteral("300000"));
    // A NaN sticks, although a number is added after it.
    EXPECT_TRUE(summed({{dec("1"), false}, {Decimal::notANumber(), false}, {dec("2"), false}}).isNaN());
    EXPECT_TRUE(summed({{Decimal::notANumber(), true}}).isNaN());
}

} // namespace
} // namespace kelvara
