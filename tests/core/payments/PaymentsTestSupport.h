#pragma once

// Helpers shared by the payments tests.

#include "core/foundation/decimal/Decimal.h"
#include "support/Decimals.h"

#include <QString>

namespace kelvara::test {

} // namespace kelvara::test
