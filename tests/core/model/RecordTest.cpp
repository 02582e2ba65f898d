/*
 * Checks the schema, the values a new record starts with, the deleted and archived flags, the
 * refusal of unknown keys, the sync history attribute and the device id. Tests on the fixture work
 * with a context on a temporary library that is opened and closed around each of them. The device
 * id lives in UserDefaults::standard(), which the tests share, so a test that depends on it sets
 * it first. Recorders collect warnings and events from the moment they are created, so each is
 * made just before the step it observes.
 */
#include "core/model/BaseSchema.h"
#include "core/model/ComputedKeys.h"
#include "core/model/ContextHelpers.h"

#include "core/model/DeviceIdentity.h"
#include "core/foundation/types/Identifiers.h"
#include "ModelTestSupport.h"
#include "core/model/SyncHistory.h"
#include "core/foundation/environment/UserDefaults.h"

#include <QDateTime>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

using test::EventRecorder;
using test::LogRecorder;
using test::TemporaryLibrary;

class RecordTest : public ::testing::Test
{
protected:
    void SetUp() override { context = library.open(); }
    void TearDown() override { closeCoreDataStack(context, nullptr); }

    // Declared before the context and therefore destroyed after it, so the library outlives the
    // fixture's reference to the context.
    TemporaryLibrary library;
    std::shared_ptr<Context> context;
};

TEST(Schema, EntitiesAndTheirAttributes)
{
    // Counts of the attributes each entity adds itself. A new attribute means changing its row; a
    // new entity means a new row and both counts of 9 below.
    const struct {
        const char *entity;
        int ownAttributes;
    } entities[] = {
        {"BaseSchema", 13},    {"CategorySchema", 0}, {"ContactSchema", 12}, {"DocumentSchema", 30},
        {"DocumentTypeSchema", 1}, {"LocalSchema", 27}, {"SettingsSchema", 46}, {"SourceSchema", 6},
        {"TagSchema", 0},
    };
    const Schema &schema = Schema::shared();
    ASSERT_EQ(schema.entities().size(), 9);
    const EntityDescription &base = schema.baseEntity();
    for (const auto &e : entities) {
        SCOPED_TRACE(e.entity);
        const EntityDescription *entity = schema.entity(QString::fromLatin1(e.entity));
        // A fatal check, because the lines below dereference the pointer.
        ASSERT_NE(entity, nullptr);
        const bool isBase = entity == &base;
        // The hierarchy has one level: every listed entity other than the base has the base as its
        // direct parent.
        EXPECT_EQ(entity->parent(), isBase ? nullptr : &base);
        // For DocumentSchema this is 13 + 30 = 43, for the base itself 0 + 13 = 13.
        EXPECT_EQ(entity->attributeCount(), (isBase ? 0 : 13) + e.ownAttributes);
        EXPECT_TRUE(entity->isKindOf(base));
        // Inherited attributes keep their index in every entity.
        EXPECT_EQ(entity->attributeNames().mid(0, 13), base.attributeNames());
    }
    EXPECT_EQ(base.selfAndSubentities().size(), 9);
    // Two entities declare "mode" with different kinds. Columns are looked up by name alone, so
    // both share one column, which must be marked as holding mixed kinds.
    EXPECT_EQ(schema.entity(QStringLiteral("SourceSchema"))->attribute(QStringLiteral("mode"))->kind,
              AttributeKind::optionalInteger);
    EXPECT_EQ(schema.entity(QStringLiteral("DocumentTypeSchema"))->attribute(QStringLiteral("mode"))->kind,
              AttributeKind::text);
    EXPECT_TRUE(schema.columns().at(schema.columnIndex(QStringLiteral("mode"))).mixedKinds);
    // The inherited attributes take indexes 0 to 12, so amount is the first of the document's own.
    EXPECT_EQ(DocumentSchema::Index::amount, 13);
    EXPECT_EQ(DocumentSchema::Index::uid, 0);
}

// Each record's whole dictionary is compared, so an unexpected extra default fails the test just
// as a missing one does.
TEST_F(RecordTest, InsertDefaultsPerClass)
{
    // Must be set before the inserts, since a new SourceSchema record takes its did from here.
    UserDefaults::standard().setValue(QStringLiteral("did"), QStringLiteral("device-1"));
    // The defaults shared by all the entities inserted below. uid and dateCreated differ for each
    // record and are checked separately.
    const QVariantMap common{
        {u"title"_s, u""_s},
        {u"dateUpdated"_s, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)},
        {u"deleted_"_s, false},
        {u"archived"_s, false},
    };
    // Works on a copy of the common values; a key present in both maps would take the value from
    // the second.
    const auto with = [&common](const QVariantMap &more) {
        QVariantMap values = common;
        values.insert(more);
        return values;
    };
    // Of the 27 attributes LocalSchema adds, only these 16 flags start with a value. The other 11
    // must not appear in the dictionary at all.
    QVariantMap localFlags;
    for (const char *flag : {"lExportCSV", "lExportDATEV", "lExportJSON", "lExportOriginal", "lExportPDF",
                             "lExportPDFDuplex", "lExportPDFFormatted", "lExportSign", "lExportXLS",
                             "lExportXLSGrouped", "lExportZIP", "lReportAttach", "lReportAttachFormatted",
                             "lReportLandscape", "lReportSign", "lReportSum"})
        localFlags.insert(QString::fromLatin1(flag), false);
    const struct {
        const char *entity;
        QVariantMap expected;
    } cases[] = {
        {"CategorySchema", common},
        {"ContactSchema", common},
        {"DocumentSchema", with({{u"confirmed"_s, false}, {u"credit"_s, false}, {u"ocr"_s, false}, {u"star"_s, false}})},
        {"DocumentTypeSchema", common},
        {"LocalSchema", with(localFlags)},
        {"SettingsSchema", with({{u"sDuplicateDetection"_s, true},
                                 {u"sExchangeRate"_s, true},
                                 {u"sFeatureClassification"_s, true},
                                 {u"sCategoryAssignment"_s, qint64(1)},
                                 {u"sFeatureCurrency"_s, true},
                                 {u"sFeatureIdentifier"_s, false}})},
        {"SourceSchema", with({{u"did"_s, u"device-1"_s}})},
        {"TagSchema", common},
    };
    // The millisecond of slack tolerates a creation time that loses a little precision when it is
    // stored.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entity);
        auto *record = static_cast<BaseSchema *>(context->insertNewObject(QString::fromLatin1(c.entity)));
        ASSERT_NE(record, nullptr);
        QVariantMap values = record->dictionaryWithValues();
        // take() also removes the entry, so what is left in the map can be compared as a whole.
        const QString uid = values.take(QStringLiteral("uid")).toString();
        EXPECT_EQ(uid.size(), 26);
        const QDateTime created = values.take(QStringLiteral("dateCreated")).toDateTime();
        EXPECT_GE(created, before);
        EXPECT_LE(created, QDateTime::currentDateTimeUtc());
        EXPECT_EQ(values, c.expected);
        // Silent: nothing to announce but the insertion itself.
        EXPECT_TRUE(record->isInserted());
        EXPECT_EQ(record->syncTime_(), 0);
        EXPECT_FALSE(record->mxIsDeleted());
    }
}

// Deleting sets the archived flag as well, and restoring clears both. A record that was archived
// before it was deleted therefore comes back active, not archived.
TEST_F(RecordTest, DeletingArchivesAndRestoringUnarchives)
{
    auto *document = DocumentSchema::mxCreateRecord(context.get());
    // A new document starts with both flags stored as false, so they are cleared to test how
    // absent values read.
    document->setDeleted_(std::nullopt);
    document->setArchived(std::nullopt);
    EXPECT_FALSE(document->mxIsDeleted()); // absent reads NO
    EXPECT_FALSE(document->mxIsArchived());
    EXPECT_TRUE(document->mxIsActive());

    // The steps run in order on the same document, and each row expects the state left by the rows
    // before it.
    const struct {
        const char *step;
        std::function<void()> action;
        bool deleted, archived, active;
        // The raw attribute, not the computed answer. Archiving leaves it absent, and restoring
        // stores false instead of making it absent again.
        std::optional<bool> storedFlag;
    } steps[] = {
        {"archive", [&] { document->setMxIsArchived(true); }, false, true, false, std::nullopt},
        {"delete", [&] { document->setMxIsDeleted(true); }, true, true, false, true},
        {"restore", [&] { document->setMxIsDeleted(false); }, false, false, true, false},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.step);
        s.action();
        EXPECT_EQ(document->mxIsDeleted(), s.deleted);
        EXPECT_EQ(document->mxIsArchived(), s.archived);
        EXPECT_EQ(document->mxIsActive(), s.active);
        EXPECT_EQ(document->deleted_(), s.storedFlag);
    }
    // The computed key has to name both stored flags it is derived from; the comparison also fixes
    // their order.
    EXPECT_EQ(ComputedKeys::keyPathsAffecting(document->entity(), QStringLiteral("mxIsActive")),
              (QStringList{u"deleted_"_s, u"archived"_s}));
    // Lookup by key name reaches computed keys too, not only stored attributes.
    EXPECT_EQ(document->valueForKey(QStringLiteral("mxIsActive")), QVariant(true));
}

TEST_F(RecordTest, UnknownKeysAreRefusedWithAWarning)
{
    auto *tag = TagSchema::mxCreateRecord(context.get(), QStringLiteral("t1"));
    const QVariantMap before = tag->dictionaryWithValues();
    LogRecorder capture;
    // The value comes first and the key second.
    tag->mxSetValue(QStringLiteral("x"), QStringLiteral("amount")); // a document attribute, not a tag's
    tag->mxSetPrimitiveValue(QStringLiteral("x"), QStringLiteral("nonsense"));
    EXPECT_EQ(capture.warnings(), (QStringList{u"Warning: Key 'amount' is not supported by entity 'TagSchema'"_s,
                                               u"Warning: Key 'nonsense' is not supported by entity 'TagSchema'"_s}));
    EXPECT_EQ(tag->dictionaryWithValues(), before);
    // TagSchema adds no attributes of its own, so this key is an inherited one.
    EXPECT_TRUE(tag->mxSupportedKeys().contains(QStringLiteral("syncHistory_")));
    EXPECT_FALSE(tag->mxSupportedKeys().contains(QStringLiteral("amount")));
}

TEST_F(RecordTest, SyncHistoryReadsWritesAndWarns)
{
    auto *document = DocumentSchema::mxCreateRecord(context.get(), QStringLiteral("d1"));
    // Whole numbers come back as qint64 and nested arrays as QVariantList. Unusable bytes read as
    // an empty map plus one warning: an array is valid JSON of the wrong shape, while broken text
    // and a bare number take the error form.
    const struct {
        const char *name;
        std::optional<QByteArray> stored;
        QVariantMap expected;
        QString warningPrefix; // empty: no warning
    } cases[] = {
        {"absent", std::nullopt, {}, {}},
        {"an object", QByteArray(R"({"title":[7,"client"],"_deleted":3})"),
         {{u"title"_s, QVariantList{qint64(7), u"client"_s}}, {u"_deleted"_s, qint64(3)}}, {}},
        {"an array", QByteArray("[1,2]"), {}, QStringLiteral("syncHistory.get: expected [String: Any], got ")},
        {"not JSON", QByteArray("{nope"), {}, QStringLiteral("Error syncHistory.get: ")},
        {"a bare number", QByteArray("7"), {}, QStringLiteral("Error syncHistory.get: ")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Writes the raw bytes directly, since setSyncHistory() takes only a map and could not
        // produce the malformed cases.
        document->setSyncHistory_(c.stored);
        LogRecorder capture;
        EXPECT_EQ(document->syncHistory(), c.expected);
        if (c.warningPrefix.isEmpty()) {
            EXPECT_EQ(capture.warnings(), QStringList{});
        } else {
            // Fatal, because first() must not be called on an empty list.
            ASSERT_EQ(capture.warnings().size(), 1);
            EXPECT_TRUE(capture.warnings().first().startsWith(c.warningPrefix)) << capture.warnings().first().toStdString();
        }
    }

    // Writing is silent but saved, and reads back as written.
    ASSERT_TRUE(mxSaveAndHandleError(*context));
    // Created after the save, so the events of earlier changes are not counted.
    EventRecorder events(*context);
    const QVariantMap history{{u"title"_s, QVariantList{qint64(8), u"c1"_s}}, {u"amount"_s, QVariantList{qint64(9), u"c2"_s}}};
    document->setSyncHistory(history);
    // Lets any waiting change be announced, so that an empty list means there was no event and not
    // merely none yet.
    context->processPendingChanges();
    EXPECT_EQ(events.take(), QVariantList{});
    // The change raised no event, yet this save must still write it; the row on disk is compared
    // below.
    ASSERT_TRUE(mxSaveAndHandleError(*context));
    EXPECT_EQ(document->syncHistory(), history);
    EXPECT_EQ(test::rowsOnDisk(library.path()).value(u"d1"_s).value(u"syncHistory_"_s), QVariant(document->syncHistory_().value()));

    // A map that JSON cannot hold leaves the attribute as it was.
    LogRecorder capture;
    // JSON has no notation for infinity, so the map cannot be encoded.
    document->setSyncHistory({{u"bad"_s, std::numeric_limits<double>::infinity()}});
    ASSERT_EQ(capture.warnings().size(), 1);
    EXPECT_TRUE(capture.warnings().first().startsWith(QStringLiteral("Error syncHistory.set: ")));
    // Still the map written before the failed attempt.
    EXPECT_EQ(document->syncHistory(), history);
}

TEST(SyncHistory, EntryForms)
{
    // The version and the client are read independently: ["7","c"] has no usable version but still
    // yields the client. A double loses its fraction, 7.9 giving 7, while text is never converted
    // to a version.
    const struct {
        const char *name;
        QVariant entry;
        std::optional<qint64> version;
        std::optional<QString> clientId;
    } cases[] = {
        {"bare number", qint64(7), 7, std::nullopt},
        {"array of the version", QVariantList{qint64(7)}, 7, std::nullopt},
        {"version and client", QVariantList{qint64(7), u"c"_s}, 7, QStringLiteral("c")},
        {"double version", QVariantList{7.9, u"c"_s}, 7, QStringLiteral("c")},
        {"client not text", QVariantList{qint64(7), qint64(8)}, 7, std::nullopt},
        {"text version", QStringLiteral("7"), std::nullopt, std::nullopt},
        {"array with text version", QVariantList{u"7"_s, u"c"_s}, std::nullopt, QStringLiteral("c")},
        {"empty array", QVariantList{}, std::nullopt, std::nullopt},
        {"absent", QVariant(), std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(syncHistoryVersion(c.entry), c.version);
        EXPECT_EQ(syncHistoryClientId(c.entry), c.clientId);
    }
}

TEST(DeviceIdentity, EmptyIdIsReplacedAndKept)
{
    // An empty id counts as no id, so the next call has to make one.
    UserDefaults::standard().setValue(QStringLiteral("did"), QString());
    const QString made = currentDeviceId();
    EXPECT_EQ(made.size(), 26);
    // The new id is written back to the defaults, which is why the second call returns the same
    // one.
    EXPECT_EQ(UserDefaults::standard().value(QStringLiteral("did")).toString(), made);
    EXPECT_EQ(currentDeviceId(), made);
    EXPECT_TRUE(currentDeviceName().contains(u'@'));
}

} // namespace
} // namespace kelvara
