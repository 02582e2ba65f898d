#pragma once

// Helpers shared by the payments tests.

#include "core/foundation/decimal/Decimal.h"

#include <QString>

namespace kelvara::test {

// The decimal a literal writes ("12.5").
inline Decimal dec(const char *text)
{
    return Decimal::fromString(QString::fromLatin1(text)).value();
}

} // namespace kelvara::test
