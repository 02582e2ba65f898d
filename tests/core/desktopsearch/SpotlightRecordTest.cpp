/*
 * Checks how the resume data of Spotlight indexing is turned into text and kept in the user
 * defaults. Cursor and progress are first decoded from JSON alone, then stored and read back
 * through the cursor store, which keeps each under its own key per domain. The list of enabled
 * workspaces is tested on the same kind of defaults file. Bad stored values must read as absent or
 * empty, not stop the caller.
 */
#include "core/desktopsearch/SpotlightRecord.h"
#include "core/desktopsearch/UserDefaultsSpotlightCursorStore.h"
#include "core/foundation/environment/UserDefaults.h"
#include "support/LogRecorder.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

TEST(SpotlightRecordJson, DecodesOnlyCompleteObjectsOfTheRightTypes)
{
    struct Case
    {
        const char *name;
        QByteArray json;
        bool cursorDecodes;
        bool progressDecodes;
    };
    // Each text goes through both decoders, so a complete cursor must also be refused as progress
    // and the other way round. A number is not accepted as token, nor text or a fraction such as
    // 1.5 as offset.
    const Case cases[] = {
        {"cursor", R"({"schemaHash":"H","token":"3:999"})", true, false},
        {"cursor without token", R"({"schemaHash":"H"})", false, false},
        {"cursor with numeric token", R"({"schemaHash":"H","token":3})", false, false},
        {"progress", R"({"schemaHash":"H","recordCount":120,"offset":100})", false, true},
        {"progress with offset as text", R"({"schemaHash":"H","recordCount":120,"offset":"100"})", false, false},
        {"progress with a fraction", R"({"schemaHash":"H","recordCount":120,"offset":1.5})", false, false},
        {"not JSON", "3:999", false, false},
        {"an array", "[]", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SpotlightCursor::fromJson(c.json).ok(), c.cursorDecodes);
        EXPECT_EQ(SpotlightPassProgress::fromJson(c.json).ok(), c.progressDecodes);
    }
    // The round trip ties the two directions together: a member renamed in toJson alone would make
    // fromJson refuse the text.
    const SpotlightPassProgress progress{QStringLiteral("H"), 120, 100};
    EXPECT_EQ(SpotlightPassProgress::fromJson(progress.toJson()).value(), progress);
}

// The folder must be declared before the defaults: their path is taken from it, and members are
// destroyed in reverse order, so the defaults go before their folder is deleted. Each test gets a
// fresh file.
struct DefaultsFixture : testing::Test
{
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.conf"))};
};

using SpotlightEnabledWorkspacesTest = DefaultsFixture;

TEST_F(SpotlightEnabledWorkspacesTest, KeepsASortedSetAndReplacesAMalformedList)
{
    // Added as b, a, a and read as a, b: the list is sorted on the way and a repeated id is kept
    // once. Switching off c, which was never on, changes nothing.
    SpotlightEnabledWorkspaces::set(defaults, QStringLiteral("b"), true);
    SpotlightEnabledWorkspaces::set(defaults, QStringLiteral("a"), true);
    SpotlightEnabledWorkspaces::set(defaults, QStringLiteral("a"), true);
    EXPECT_EQ(SpotlightEnabledWorkspaces::read(defaults), (QStringList{u"a"_s, u"b"_s}));
    SpotlightEnabledWorkspaces::set(defaults, QStringLiteral("c"), false);
    EXPECT_EQ(SpotlightEnabledWorkspaces::read(defaults), (QStringList{u"a"_s, u"b"_s}));
    SpotlightEnabledWorkspaces::set(defaults, QStringLiteral("a"), false);
    EXPECT_EQ(SpotlightEnabledWorkspaces::read(defaults), (QStringList{u"b"_s}));

    // One element that is no text spoils the whole list: x is not salvaged. The next set starts
    // from the empty reading, so the result is d alone and the malformed value is overwritten.
    defaults.setValue(SpotlightEnabledWorkspaces::kKey, QVariantList{QStringLiteral("x"), 7});
    EXPECT_EQ(SpotlightEnabledWorkspaces::read(defaults), QStringList());
    SpotlightEnabledWorkspaces::set(defaults, QStringLiteral("d"), true);
    EXPECT_EQ(SpotlightEnabledWorkspaces::read(defaults), (QStringList{u"d"_s}));
}

// An empty list must stay a stored value, distinct from a key that was never set. QSettings writes
// an empty string list to an ini file as "@Invalid()", so the raw file text is searched for that
// marker as well.
TEST_F(SpotlightEnabledWorkspacesTest, SwitchingTheLastLibraryOffStoresAnEmptyList)
{
    SpotlightEnabledWorkspaces::set(defaults, QStringLiteral("a"), true);
    SpotlightEnabledWorkspaces::set(defaults, QStringLiteral("a"), false);
    EXPECT_EQ(SpotlightEnabledWorkspaces::read(defaults), QStringList());
    EXPECT_TRUE(defaults.contains(SpotlightEnabledWorkspaces::kKey));
    QFile file(defaults.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_FALSE(text.contains("@Invalid")) << text.constData();
    SpotlightEnabledWorkspaces::set(defaults, QStringLiteral("b"), true);
    EXPECT_EQ(SpotlightEnabledWorkspaces::read(defaults), (QStringList{u"b"_s}));
}

using SpotlightCursorStoreTest = DefaultsFixture;

TEST_F(SpotlightCursorStoreTest, KeepsJsonTextsUnderTheDomainKeys)
{
    UserDefaultsSpotlightCursorStore store(defaults, UserDefaultsSpotlightCursorStore::kDefaultPrefix);
    const SpotlightCursor cursor{QStringLiteral("kelvara.doc.6"), QStringLiteral("3:999")};
    store.setCursor(cursor, QStringLiteral("D"));
    store.setProgress(SpotlightPassProgress{QStringLiteral("kelvara.doc.6"), 120, 100}, QStringLiteral("D"));

    // The key and the text form are both part of the stored format: a change to either would leave
    // existing cursors unread. QJsonObject returns its keys sorted, hence the fixed order below.
    const QVariant stored = defaults.value(QStringLiteral("SpotlightCursor.D"));
    ASSERT_EQ(stored.typeId(), QMetaType::QString);
    const QJsonObject object = QJsonDocument::fromJson(stored.toString().toUtf8()).object();
    EXPECT_EQ(object.keys(), (QStringList{u"schemaHash"_s, u"token"_s}));
    EXPECT_TRUE(defaults.contains(QStringLiteral("SpotlightCursor.Progress.D")));
    EXPECT_EQ(store.cursor(QStringLiteral("D")), cursor);

    // Setting no cursor removes the key itself, and only that one; the progress of the same domain
    // has to be cleared separately.
    store.setCursor(std::nullopt, QStringLiteral("D"));
    EXPECT_FALSE(defaults.contains(QStringLiteral("SpotlightCursor.D")));
    EXPECT_TRUE(store.progress(QStringLiteral("D")).has_value());
}

TEST_F(SpotlightCursorStoreTest, AnUnreadableValueReadsAsAbsentWithOneWarningAndStays)
{
    UserDefaultsSpotlightCursorStore store(defaults, UserDefaultsSpotlightCursorStore::kDefaultPrefix);
    defaults.setValue(QStringLiteral("SpotlightCursor.D"), QStringLiteral("not json"));
    // The recorder starts before the reads so that it hears their warnings. One warning for two
    // reads shows that only the cursor, which has a bad value, is reported.
    test::LogRecorder log;
    EXPECT_EQ(store.cursor(QStringLiteral("D")), std::nullopt);
    EXPECT_EQ(store.progress(QStringLiteral("D")), std::nullopt); // nothing stored: no warning
    ASSERT_EQ(log.warnings().size(), 1);
    EXPECT_TRUE(log.warnings().front().startsWith(
        QStringLiteral("#spotlight discarding unreadable cursor at SpotlightCursor.D: ")));
    // Reading does not repair or delete the bad value; it stays until something writes the key.
    EXPECT_EQ(defaults.value(QStringLiteral("SpotlightCursor.D")).toString(), QStringLiteral("not json"));
}

} // namespace
} // namespace kelvara
