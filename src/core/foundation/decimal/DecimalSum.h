#pragma once

#include "core/foundation/decimal/Decimal.h"

#include <optional>

namespace kelvara {

// The sum of many decimals: exactly what adding them one by one with
// operator+ gives, without rounding and normalising at every addition. The
// running sum is kept as one integer at the smallest exponent added while it
// stays below 10^37; beyond that the sum goes on with operator+. A NaN makes
// the sum NaN.
class DecimalSum
{
public:
    void add(const Decimal &value) { add(value, false); }
    void subtract(const Decimal &value) { add(value, true); }
    Decimal value() const;

private:
    void add(const Decimal &value, bool negate);

    __int128 m_mantissa = 0; // the sum is m_mantissa * 10^m_exponent
    int m_exponent = 0;
    bool m_nan = false;
    std::optional<Decimal> m_large; // the sum once it no longer fits
};

} // namespace kelvara
