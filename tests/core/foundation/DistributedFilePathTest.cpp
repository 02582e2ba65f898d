/*
 * Checks how mxDistributedFilePath turns an index into path components: first the number of digits
 * the index has in the given base, then those digits from the highest down. The tables send pairs
 * of index and base through the function, and joined turns the returned list into one
 * slash-separated text that is easy to compare. Rejected input is checked from two sides: the
 * empty list that comes back and the one error message that a recorder catches.
 */
#include "core/foundation/files/DistributedFilePath.h"

#include "FileTestSupport.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace kelvara {
namespace {

QString joined(const QStringList &path)
{
    return path.join(u'/');
}

TEST(DistributedFilePath, SpreadsIndicesOverFoldersByDigitsInTheBase)
{
    const struct {
        const char *name;
        std::uint64_t index;
        std::uint64_t base;
        // For 12345 in base 100 the digits are 1, 23 and 45, since 1 * 10000 + 23 * 100 + 45 =
        // 12345, so the path is the count 3 followed by 1/23/45.
        const char *expected;
    } cases[] = {
        {"zero is one digit", 0, 1000, "1/0"},
        {"a single digit", 5, 1000, "1/5"},
        {"the largest single digit", 999, 1000, "1/999"},
        {"the first two-digit index", 1000, 1000, "2/1/0"},
        {"two digits", 12345, 1000, "2/12/345"},
        {"a zero digit in the middle", 1000005, 1000, "3/1/0/5"},
        {"base 100", 12345, 100, "3/1/23/45"},
        {"the smallest base", 5, 2, "3/1/0/1"},
        {"digits are written without leading zeros", 9223372036854775807ull, 1000, "7/9/223/372/36/854/775/807"},
        {"the largest unsigned index", std::numeric_limits<std::uint64_t>::max(), 1000, "7/18/446/744/73/709/551/615"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(joined(mxDistributedFilePath(c.index, c.base)), QString::fromLatin1(c.expected));
    }

    SCOPED_TRACE("the largest index in base 2: 64 digits 1");
    // 2^64 - 1 is 64 ones in binary. The count in front is written in decimal, whatever the base
    // is.
    QStringList expected(64, QStringLiteral("1"));
    expected.prepend(QStringLiteral("64"));
    EXPECT_EQ(mxDistributedFilePath(std::numeric_limits<std::uint64_t>::max(), 2), expected);
}

TEST(DistributedFilePath, TakesEveryIntegerTypeOfIndex)
{
    // The transaction numbers of the store are signed 64-bit integers.
    EXPECT_EQ(joined(mxDistributedFilePath(qint64(12345), 1000)), QStringLiteral("2/12/345"));
    EXPECT_EQ(joined(mxDistributedFilePath(12345, 1000)), QStringLiteral("2/12/345"));
    EXPECT_EQ(joined(mxDistributedFilePath(std::numeric_limits<qint64>::max(), 1000)),
              QStringLiteral("7/9/223/372/36/854/775/807"));
    // Index and base may differ in type, here unsigned 16 bits against signed 64 bits.
    EXPECT_EQ(joined(mxDistributedFilePath(quint16(1000), qint64(1000))), QStringLiteral("2/1/0"));
}

TEST(DistributedFilePath, RefusesNegativeIndicesAndBasesBelowTwo)
{
    const struct {
        const char *name;
        // Signed, so that negative values reach the function as such instead of wrapping to large
        // unsigned ones.
        qint64 index;
        qint64 base;
        const char *error;
    } cases[] = {
        {"minus one", -1, 1000, "Only numbers >= 0 supported"},
        {"the smallest index", std::numeric_limits<qint64>::min(), 1000, "Only numbers >= 0 supported"},
        {"base 1 would never end", 5, 1, "mxDistributedFilePath needs at least 2"},
        {"base 0 would divide by zero", 5, 0, "mxDistributedFilePath needs at least 2"},
        {"a negative base", 5, -1000, "mxDistributedFilePath needs at least 2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Built inside the loop and before the call, so the count of 1 below belongs to this row
        // alone.
        test::LogRecorder recorder;
        EXPECT_EQ(mxDistributedFilePath(c.index, c.base), QStringList());
        EXPECT_EQ(recorder.count(MxLogLevel_error, QString::fromLatin1(c.error)), 1) << recorder.messages().join(u'\n').toStdString();
    }
}

} // namespace
} // namespace kelvara
