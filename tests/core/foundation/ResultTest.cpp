/*
 * Checks that a Result built from a value or an Error reports which one it holds, and that valueOr
 * falls back on failure.
 */
#include "core/foundation/types/Result.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

enum class SampleError { first = 1, second };

TEST(Result, CarriesEitherTheValueOrTheError)
{
    const Result<int> success = 42;
    ASSERT_TRUE(success.ok());
    EXPECT_EQ(success.value(), 42);

    // The enumerator becomes a plain int: second follows first = 1, hence code 2 below.
    const Result<int> failure = Error::make(QStringLiteral("Sample"), SampleError::second, QStringLiteral("went wrong"));
    ASSERT_FALSE(failure.ok());
    EXPECT_EQ(failure.error(), (Error{QStringLiteral("Sample"), 2, QStringLiteral("went wrong")}));
    EXPECT_EQ(failure.valueOr(7), 7);

    const Result<void> done;
    EXPECT_TRUE(done.ok());
}

} // namespace
} // namespace kelvara
