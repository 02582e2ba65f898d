/*
 * Checks that the registry hands out stored bytes as Base64 slices, refuses requests that lie
 * outside them, and forgets one identifier without touching another that holds equal bytes.
 */
#include "core/analysis/DataRegistry.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelvara {
namespace {

TEST(DataRegistry, ChunksAreSlicesInBase64AndBadRequestsAreRefused)
{
    DataRegistry registry;
    registry.store(QByteArray("hello world"), QStringLiteral("a"));
    registry.store(QByteArray("hello world"), QStringLiteral("b"));
    // A slice of nullopt stands for a refusal. The largest length from offset 0 is cut to the 11
    // bytes there are; from offset 3 the end no longer fits a qint64, and the request is refused.
    const struct {
        const char *name;
        const char *identifier;
        qint64 offset;
        qint64 length;
        std::optional<QByteArray> slice;
    } cases[] = {
        {"from the start", "a", 0, 5, QByteArray("hello")},
        {"past the end gives the rest", "a", 6, 100, QByteArray("world")},
        {"all of it", "a", 0, std::numeric_limits<qint64>::max(), QByteArray("hello world")},
        {"offset at the size", "a", 11, 1, std::nullopt},
        {"negative offset", "a", -1, 3, std::nullopt},
        {"negative length", "a", 0, -3, std::nullopt},
        {"overflowing end", "a", 3, std::numeric_limits<qint64>::max(), std::nullopt},
        {"unknown identifier", "c", 0, 1, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QString> chunk = registry.getChunk(QLatin1String(c.identifier), c.offset, c.length);
        // An absent chunk stays nullopt instead of being decoded, so a refusal cannot pass for an
        // empty slice.
        EXPECT_EQ(chunk ? std::optional<QByteArray>(QByteArray::fromBase64(chunk->toLatin1())) : std::nullopt, c.slice);
    }
    registry.remove(QStringLiteral("a"));
    registry.remove(QStringLiteral("a")); // twice is harmless
    EXPECT_FALSE(registry.getChunk(QStringLiteral("a"), 0, 1));
    EXPECT_EQ(registry.size(QStringLiteral("b")), 11); // the other handle stays
}

} // namespace
} // namespace kelvara
