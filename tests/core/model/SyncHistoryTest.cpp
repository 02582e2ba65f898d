/*
 * Holds the typed sync history against the general JSON path, which is the reference for both
 * reading and writing. One document record carries each stored text in turn and is read both ways;
 * the two results must convert into each other and be written as the same bytes. A second test
 * builds a history pair by pair and checks its order, replacement and lookup.
 */
#include "core/model/SyncHistory.h"

#include "core/foundation/json/MxJSONEncoder.h"
#include "core/model/ContextHelpers.h"
#include "ModelTestSupport.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// The typed history reads every stored text as the general JSON reader
// does, and writes back the bytes the general writer writes.
TEST(SyncHistoryMap, ReadsAndWritesAsTheGeneralJsonPath)
{
    test::TemporaryLibrary library;
    std::shared_ptr<Context> context = library.open();
    auto *document = DocumentSchema::mxCreateRecord(context.get(), u"d1"_s);
    const struct {
        const char *name;
        QByteArray stored;
        bool compact; // the fast reader takes it
    } cases[] = {
        {"empty", "{}", true},
        {"pairs in order", R"({"amount":[9,"c2"],"title":[8,"c1"]})", true},
        {"pairs out of order", R"({"title":[8,"c1"],"amount":[9,"c2"]})", true},
        {"a repeated field keeps the last", R"({"title":[8,"c1"],"title":[9,"c2"]})", true},
        {"a field and its prefix", R"({"tagsJson.a!":[2,"c"],"tagsJson.a":[3,"c"]})", true},
        {"negative version", R"({"title":[-5,"c"]})", true},
        {"bare number of older data", R"({"_deleted":3,"title":[7,"client"]})", false},
        {"double version", R"({"title":[7.5,"c"]})", false},
        {"array of other length", R"({"title":[7,"c",1]})", false},
        {"escaped client", R"({"title":[7,"c\"q"]})", false},
        {"orders apart in UTF-8 and UTF-16", "{\"\xef\xbd\x9e\":[1,\"c\"],\"\xf0\x9f\x98\x80\":[2,\"c\"]}", false},
        {"white space", R"({ "title":[7,"c"]})", false},
        {"not JSON", R"({"title":[07,"c"]})", false},
    };
    // The prefix case turns on where a name ends: as raw bytes '!' sorts before the closing quote,
    // but as a field "tagsJson.a" comes before "tagsJson.a!".
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Refusing a text is no error: the reader returns no value, and the comparisons below must
        // hold all the same.
        EXPECT_EQ(SyncHistoryMap::fromCompactJson(c.stored).has_value(), c.compact);
        document->setSyncHistory_(c.stored);
        test::LogRecorder quiet;
        const QVariantMap general = document->syncHistory();
        const SyncHistoryMap typed = document->syncHistoryMap();
        EXPECT_EQ(typed, SyncHistoryMap(general));
        EXPECT_EQ(typed.toVariantMap(), general);
        // The yardstick is the general writer and not the stored text, which may have its fields
        // in another order or repeated.
        EXPECT_EQ(typed.toJson(), toJsonData(general));
    }
}

TEST(SyncHistoryMap, PairsAreSetInFieldOrderAndReadBackByTheEngine)
{
    SyncHistoryMap history(QVariantMap{{u"_deleted"_s, qint64(3)}});
    history.setPair(u"title"_s, 7, u"b"_s);
    history.setPair(u"amount"_s, 6, u"a"_s);
    // Replaces the earlier title pair instead of adding one, so three entries remain. They are
    // kept by field and not by time of setting: '_' sorts before 'a', and "amount" moves ahead of
    // "title".
    history.setPair(u"title"_s, 8, u"c"_s);
    ASSERT_EQ(history.size(), 3);
    EXPECT_EQ(history.entries().at(1).field, u"amount"_s);
    const SyncHistoryMap::Entry *title = history.find(u"title"_s);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->version, 8);
    EXPECT_EQ(title->clientId, u"c"_s);
    const SyncHistoryMap::Entry *bare = history.find(u"_deleted"_s);
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->hasVersion);
    EXPECT_FALSE(bare->hasClientId); // a bare number counts as this client's
    EXPECT_EQ(history.toJson(), QByteArray(R"({"_deleted":3,"amount":[6,"a"],"title":[8,"c"]})"));
    EXPECT_EQ(history.find(u"missing"_s), nullptr);
}

} // namespace
} // namespace kelvara
