#pragma once

// Decimal numbers written as text in tests.

#include "core/foundation/decimal/Decimal.h"

#include <QString>

#include <gtest/gtest.h>

#include <optional>

namespace kelvara::test {

// The decimal `text` spells; a text that is no number fails the test (and
// gives NaN) instead of throwing.
inline Decimal dec(const QString &text)
{
    const std::optional<Decimal> value = Decimal::fromString(text);
    EXPECT_TRUE(value.has_value()) << text.toStdString();
    return value.value_or(Decimal::notANumber());
}

inline Decimal dec(const char *text) { return dec(QString::fromLatin1(text)); }

} // namespace kelvara::test
