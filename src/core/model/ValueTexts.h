#pragma once

#include "core/foundation/decimal/Decimal.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace kelvara {

// The texts that lists and reports show for a date and an amount. Both give
// the empty text for nothing, never a null text. Thread-safe.

// The date in the short date style of the user's locale (ICU's default
// locale and time zone), without time.
QString shortDateText(const std::optional<QDateTime> &date);

// The amount as every screen shows one: the text of MVAmountTransformer for
// the user's locale (QLocale()), the pattern "#,##0.00" with the locale's
// symbols: groups of three, exactly two decimals, halves rounded to even
// (1234.565 -> "1,234.56"); negative amounts with the locale's minus sign
// before the digits, an amount that rounds to zero as "0.00". NaN gives the
// locale's not-a-number text.
QString amountText(const std::optional<Decimal> &amount);

} // namespace kelvara
