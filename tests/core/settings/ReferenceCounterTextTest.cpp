/*
 * Checks how typed text becomes a reference counter: an optional sign and the digits 0-9 filling
 * the whole text, with anything else stored as 0.
 */
#include "core/settings/ReferenceCounterText.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelvara {
namespace {

TEST(ReferenceCounterText, StoresOnlyWholeDecimalNumbersInRange)
{
    // Both ends of the 64-bit range are accepted. One above the maximum gives 0; it neither wraps
    // around nor stops at the limit.
    const struct {
        const char *typed;
        qint64 stored;
    } cases[] = {
        {"42", 42},
        {"+7", 7},
        {"-3", -3},
        {"007", 7},
        {"", 0},
        {"-", 0},
        {"+", 0},
        {"12a", 0},
        {" 5", 0},
        {"1,000", 0},
        {"1.5", 0},
        {"+-1", 0},
        {"\u0661\u0662", 0}, // Arabic-Indic digits are not 0-9
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"9223372036854775808", 0},
        {"99999999999999999999", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(referenceCounterFromText(QString::fromUtf8(c.typed)), c.stored);
    }
}

} // namespace
} // namespace kelvara
