/*
 * Tests of how bridge values are read from JSON text into records and written back as text.
 * Reading goes through decodeBridgeValue, which throws on input that doesn't fit the record, and a
 * small helper turns that into a message the table can check. Writing goes through
 * encodeBridgeValue, where the exact layout, the order of the keys and the absence of unset fields
 * are compared.
 */
#include "core/webbridge/BridgeRecords.h"

#include "core/webbridge/BridgeValue.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// Whether the text decodes as T; the failure's message otherwise.
template<typename T>
QString decodeFailure(const char *text)
{
    // The decoded value is thrown away, as only the exception matters. An empty string stands for
    // success, so the callers rely on a failure having a message that isn't empty.
    try {
        decodeBridgeValue<T>(QString::fromUtf8(text));
        return QString();
    } catch (const BridgError &error) {
        return error.message();
    }
}

TEST(BridgeRecords, CommandValuesAreReadStrictly)
{
    struct Case
    {
        const char *what;
        // A function and not a text, because each row may decode a different record type.
        std::function<QString()> decode;
        bool decodes;
    };
    // A field that may be absent, such as the tree item's type, may also be null, and unknown keys
    // are ignored. Required fields must be there with the right kind of value: the text "2" isn't
    // converted to a number, and 2.5 isn't cut to 2.
    const Case cases[] = {
        {"tree item without type", [] { return decodeFailure<BridgeOnSelectTreeItemInfo>(R"({"id":"x","alt":false})"); }, true},
        {"tree item without alt", [] { return decodeFailure<BridgeOnSelectTreeItemInfo>(R"({"id":"x","type":"tag"})"); }, false},
        {"tree item with null type", [] { return decodeFailure<BridgeOnSelectTreeItemInfo>(R"({"id":"x","type":null,"alt":true})"); }, true},
        {"ready with text version", [] { return decodeFailure<BridgeOnReadyInfo>(R"({"version":"2","app":"a"})"); }, false},
        {"ready with fraction", [] { return decodeFailure<BridgeOnReadyInfo>(R"({"version":2.5,"app":"a"})"); }, false},
        {"ready with extra keys", [] { return decodeFailure<BridgeOnReadyInfo>(R"({"version":2,"app":"a","more":[1]})"); }, true},
        {"no object", [] { return decodeFailure<BridgeOnOpenUrlInfo>(R"(["url"])"); }, false},
        {"menu without x", [] { return decodeFailure<BridgeContextMenuRequest>(R"({"menuId":"m","y":1,"items":[]})"); }, false},
        {"menu item without id",
         [] { return decodeFailure<BridgeContextMenuRequest>(R"({"menuId":"m","x":1,"y":1,"items":[{"title":"t"}]})"); }, false},
        {"share file without data",
         [] {
             // The missing data sits deep inside items, share and files, yet it fails the whole
             // request; the entry isn't skipped.
             return decodeFailure<BridgeContextMenuRequest>(
                 R"({"menuId":"m","x":1,"y":1,"items":[{"itemId":"i","share":{"files":[{"name":"a","type":"t"}]}}]})");
         },
         false},
        {"notification with title only", [] { return decodeFailure<BridgeNotificationRequest>(R"({"title":"t"})"); }, true},
        {"asset without size",
         [] { return decodeFailure<BridgeAssetList>(R"({"id":"w","assets":[{"cid":"c","idx":1,"type":"t","checksum":"s"}]})"); },
         false},
        {"no JSON", [] { return decodeFailure<BridgeOnOpenUrlInfo>("{url"); }, false},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.what);
        const QString failure = row.decode();
        EXPECT_EQ(failure.isEmpty(), row.decodes) << failure.toStdString();
        if (!row.decodes) {
            // Text that isn't JSON at all has to carry the same prefix as a field that doesn't
            // fit.
            EXPECT_TRUE(failure.startsWith(QStringLiteral("Decoding error: "))) << failure.toStdString();
        }
    }
}

TEST(BridgeRecords, AMenuRequestKeepsItsEntriesInOrder)
{
    // The two raw strings join into one JSON text with three entries.
    const auto request = decodeBridgeValue<BridgeContextMenuRequest>(QStringLiteral(
        R"({"menuId":"m1","x":10,"y":-4,"items":[{"itemId":"a","title":"A","checked":true,"disabled":true},)"
        R"({"itemId":"s","separator":true,"title":"ignored"},{"itemId":"sh","share":{"text":"hi","url":"https://x.test"}}]})"));
    EXPECT_EQ(request.menuId, QStringLiteral("m1"));
    EXPECT_EQ(request.y, -4);
    // Stops the test on a wrong count, since the lines below index the entries directly.
    ASSERT_EQ(request.items.size(), 3u);
    EXPECT_TRUE(request.items[0].checked);
    EXPECT_TRUE(request.items[0].disabled);
    EXPECT_TRUE(request.items[1].separator);
    ASSERT_TRUE(request.items[2].share.has_value());
    EXPECT_EQ(request.items[2].share->url, QStringLiteral("https://x.test"));
}

TEST(BridgeRecords, EventValuesLeaveAbsentFieldsOutAndKeepTheirOrder)
{
    BridgeEmitDashboardSelectionChangedInfo selection{{QStringLiteral("u1")}, {}, std::nullopt};
    // An empty list is still written as [], while a title without a value leaves out its key
    // altogether.
    EXPECT_EQ(encodeBridgeValue(selection), QStringLiteral("{\n  \"items\": [\n    \"u1\"\n  ],\n  \"itemsPrevious\": []\n}"));
    selection.title = QStringLiteral("2024");
    EXPECT_TRUE(encodeBridgeValue(selection).endsWith(QStringLiteral("\"title\": \"2024\"\n}")));

    const QString env = encodeBridgeValue(BridgeEnvResponse{});
    const char *keys[] = {"did", "cid", "wid", "currencyCode", "locale", "language", "region", "decimalSeparator",
                          "groupingSeparator", "firstDayOfWeek", "uses24HourClock", "appearanceIsLiquidGlass",
                          "appearanceMode", "systemColors"};
    qsizetype at = 0;
    for (const char *key : keys) {
        SCOPED_TRACE(key);
        // The quotes are part of the search, so a key can't be found inside a longer name.
        const qsizetype next = env.indexOf(u'"' + QString::fromLatin1(key) + u'"');
        // The same as next >= at, which lets the first key start anywhere from 0. A key that isn't
        // found gives -1, and -1 > -1 fails from the very first key on.
        EXPECT_GT(next, at - 1);
        at = next;
    }
}

} // namespace
} // namespace kelvara
