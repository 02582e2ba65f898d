/*
 * Checks that mxRandomBytes returns exactly the requested number of bytes, from none up to 100000,
 * and that two calls differ, which also rules out a buffer left at zero.
 */
#include "core/foundation/data/RandomBytes.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(RandomBytes, GivesTheCountAskedForAndFreshBytesEachCall)
{
    EXPECT_EQ(mxRandomBytes(0), QByteArray());

    const QByteArray first = mxRandomBytes(16);
    const QByteArray second = mxRandomBytes(16);
    EXPECT_EQ(first.size(), 16);
    EXPECT_EQ(second.size(), 16);
    EXPECT_NE(first, second); // equal by chance once in 2^128
    EXPECT_NE(first, QByteArray(16, '\0'));

    EXPECT_EQ(mxRandomBytes(100000).size(), 100000);
}

} // namespace
} // namespace kelvara
