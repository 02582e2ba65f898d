#include "core/foundation/data/HTMLResources.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// Each resource is held once and found only by the address it was given:
// whatever else a page names through the scheme finds nothing.
TEST(HTMLResourcesTest, FindsOnlyTheAddressesItHandedOut)
{
    HTMLResources resources;
    EXPECT_EQ(resources.add("PNG", QStringLiteral("image/png")), QStringLiteral("kelvara-resource:1"));
    EXPECT_EQ(resources.add("JPEG", QStringLiteral("image/jpeg")), QStringLiteral("kelvara-resource:2"));
    EXPECT_EQ(resources.count(), 2);
    EXPECT_EQ(resources.totalBytes(), 7);
    const struct {
        const char *address;
        const char *bytes; // null: nothing found
    } cases[] = {
        {"kelvara-resource:1", "PNG"},
        {"KELVARA-RESOURCE:2", "JPEG"},
        {"kelvara-resource:0", nullptr},
        {"kelvara-resource:3", nullptr},
        {"kelvara-resource:01", nullptr},
        {"kelvara-resource:-1", nullptr},
        {"kelvara-resource:1?x", nullptr},
        {"kelvara-resource:1#x", nullptr},
        {"kelvara-resource://host/1", nullptr},
        {"kelvara-resource:/1", nullptr},
        {"kelvara-resource:../1", nullptr},
        {"kelvara-resource:4294967297", nullptr},
        {"file:1", nullptr},
        {"cid:1", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        const HTMLResource *found = resources.find(QUrl(QString::fromLatin1(c.address)));
        if (!c.bytes) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->bytes, QByteArray(c.bytes));
    }
}

} // namespace
} // namespace kelvara
