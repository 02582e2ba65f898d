/*
 * Applies single incoming changes to records and checks how a record is found or made, how each
 * field is decided by version and then by writer, and how values are converted on the way in.
 * ApplyingDevice stands for one client with its own database, caches and applier, and its apply()
 * passes a change on with the id and version taken from the change itself. The result tells
 * whether a field won its comparison, not whether its value could be stored. Tests that send
 * several changes to one record raise the version from step to step, because a lower version loses
 * to the entry already in the history.
 */
#include "core/sync/SyncApply.h"

#include "core/storage/AssetInfo.h"
#include "core/storage/DocumentAssetUrls.h"
#include "core/sync/DuplicateCache.h"
#include "core/foundation/json/BoolMapJson.h"
#include "core/sync/EntityCache.h"
#include "core/model/EntityClasses.h"
#include "core/foundation/types/LenientConversions.h"
#include "core/sync/MxSyncHistoryCache.h"
#include "core/model/SettingsRecords.h"
#include "core/sync/SyncFieldMap.h"
#include "core/model/TaxDetails.h"
#include "support/LogRecorder.h"
#include "support/Printers.h"
#include "support/model/TemporaryLibrary.h"
#include "SyncTestClients.h"

#include <gtest/gtest.h>


#include <atomic>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

using test::LogRecorder;

// The ids differ in their first letter, so they sort as a, b, c. At equal versions the writer that
// sorts first wins, and the expected winners below rest on this order.
const QString kClientA = QStringLiteral("a0000000000000000000000000");
const QString kClientB = QStringLiteral("b0000000000000000000000000");
const QString kC = QStringLiteral("c0000000000000000000000000");
constexpr qint64 kTime = 1704443407; // 2024-01-05 08:30:07 UTC

// One device: a library database and the apply step of a read round,
// applying into the library's context.
class ApplyingDevice
{
public:
    // Members are initialised in the order of their declaration, not of this list. The database is
    // therefore there before it is opened, and the caches, history and mappers exist before the
    // applier, which is declared last for that reason.
    explicit ApplyingDevice(const QString &clientId)
        : library(database.open(QStringLiteral("database-21.sqlite"))),
          applier(SyncChangeApplier::Parts{caches, history, kinds, fields, clientId, false, 1, nullptr})
    {
    }

    // A change without a version is applied as version 0, because a missing value converts to 0.
    // The set of affected ids is dropped after each call, while tax values stay in taxValues and
    // are there for later changes.
    bool apply(const QVariantMap &change, const QString &writer, qint64 time = kTime)
    {
        QSet<QString> affected;
        return applier.applySingleChange(change, change.value(QStringLiteral("_id")).toString(),
                                         change.value(QStringLiteral("_v")).toLongLong(), time, writer,
                                         library.get(), taxValues, affected);
    }

    // Every attribute of the record as text, for comparing whole records.
    QStringList recordText(const QString &uid)
    {
        // Looks the record up by uid without naming a kind. A missing record gives an empty list,
        // so two devices that both lack it would compare equal; a caller has to make sure first
        // that the record exists.
        BaseSchema *record = BaseSchema::mxGetAnyRecord(library.get(), uid);
        if (!record)
            return {};
        QStringList text;
        for (const AttributeDescription &attribute : record->entity().attributes())
            text << attribute.name % u'=' % objectDescription(record->value(attribute.index));
        return text;
    }

    test::TemporaryLibrary database;
    std::shared_ptr<Context> library;
    std::atomic<bool> freshBuild{false};
    EntityCache caches{freshBuild};
    MxSyncHistoryCache history;
    const MXStringMapper kinds = makeSyncKindMap();
    const MXStringMapper fields = makeSyncFieldReadMap();
    SyncTaxValueCache taxValues;
    SyncChangeApplier applier;
};

using synctest::entry;

TEST(SyncApply, ConflictRuleDecidesEveryFieldAlike)
{
    struct Row
    {
        const char *name;
        // Either a version together with its writer, as entry() makes it, or a bare version number
        // without a writer.
        QVariant stored; // the history entry of "title"; invalid: none
        qint64 vtRemote;
        QString writer;
        bool remoteWins;
    };
    // The higher version wins. At equal versions the writer whose id sorts first wins, and a
    // writer also wins over its own earlier entry. An entry of b at version 5 thus holds against c
    // at 5 and gives way to a at 5.
    const Row rows[] = {
        {"equal version, stored writer orders first", entry(5, kClientB), 5, kC, false},
        {"equal version, remote writer orders first", entry(5, kClientB), 5, kClientA, true},
        {"equal version, same writer", entry(5, kClientB), 5, kClientB, true},
        {"bare number counts as local (b) against c", 5, 5, kC, false},
        {"bare number counts as local (b) against a", 5, 5, kClientA, true},
        {"no history, version 0", QVariant(), 0, kC, true},
        {"lower remote version", entry(5, kClientA), 4, kClientA, false},
        {"higher remote version from a later writer", entry(5, kClientA), 6, kC, true},
    };
    ApplyingDevice device(kClientB); // this device is client b
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a record of its own, so the history left by one row cannot decide the
        // next.
        const QString uid = QStringLiteral("doc%1").arg(++n);
        DocumentSchema *document = DocumentSchema::mxCreateRecord(device.library.get(), uid, QStringLiteral("stored"));
        ASSERT_TRUE(document);
        QVariantMap history;
        if (row.stored.isValid())
            history.insert(QStringLiteral("title"), row.stored);
        document->setSyncHistory(history);
        // The sync time of the record takes no part in deciding a field: in the row without
        // history the change at version 0 wins although 5 is stored here.
        document->setSyncTime_(5);

        EXPECT_EQ(device.apply({{u"_id"_s, uid}, {u"_type"_s, u"doc"_s}, {u"_v"_s, row.vtRemote}, {u"title"_s, u"remote"_s}}, row.writer),
                  row.remoteWins);
        EXPECT_EQ(document->title(), row.remoteWins ? QStringLiteral("remote") : QStringLiteral("stored"));
        // A losing change leaves the entry exactly as it was, so a bare number stays a bare
        // number. A winning one replaces it with the new version and writer.
        const QVariant expectedEntry = row.remoteWins ? QVariant(entry(row.vtRemote, row.writer)) : row.stored;
        EXPECT_EQ(objectDescription(document->syncHistory().value(QStringLiteral("title"))),
                  objectDescription(expectedEntry));
        // The sync time never falls: versions 0 and 4 leave it at 5, and version 6 raises it to 6.
        EXPECT_EQ(document->syncTime_(), std::max<qint64>(5, row.vtRemote));
    }
}

// Two devices hold the same document; each edits the title, a tag and a tax
// rate at the same version; after each applied the other's change both hold
// the same record, with the values of the client that orders first (a).
TEST(SyncApply, EqualVersionEditsEndEqualOnBothDevices)
{
    ApplyingDevice a(kClientA);
    ApplyingDevice b(kClientB);
    const QString uid = QStringLiteral("shared");
    const QVariantMap created{{u"_id"_s, uid},        {u"_type"_s, u"doc"_s},       {u"_v"_s, 3},
                              {u"title"_s, u"first"_s},  {u"tags"_s, QVariantMap{{u"t1"_s, true}}},
                              {u"taxDetails"_s, QVariantMap{{u"19"_s, 3.8}}}};
    // Both devices begin with the same change of a third client at version 3, so they hold equal
    // records before either makes an edit of its own.
    ASSERT_TRUE(a.apply(created, kC));
    ASSERT_TRUE(b.apply(created, kC));
    ASSERT_EQ(a.recordText(uid), b.recordText(uid));

    // The local edits at version 4, with the history the write loop records
    // (attribute names, one entry per inner key).
    const auto edit = [&](ApplyingDevice &device, const QString &clientId, const QString &title, bool tag, double tax) {
        // Makes the edit directly on the record and returns the same edit as a change for the
        // other device. The change uses the field names tags and taxDetails, while the history
        // uses the attribute names tagsJson and taxDetailsJson.
        auto *document = DocumentSchema::mxGetRecordForce(device.library.get(), uid);
        document->setTitle(title);
        document->setTagsJson(updateBoolMapJson(document->tagsJson(), {QStringLiteral("t2")}, tag));
        mxSetTaxDetailWithPercent(*document, 19.0, Decimal::fromDouble(tax));
        QVariantMap history = document->syncHistory();
        history.insert(QStringLiteral("title"), entry(4, clientId));
        // The inner key is part of the history key, so tag t2 is decided by itself and t1 is left
        // alone on both devices.
        history.insert(QStringLiteral("tagsJson.t2"), entry(4, clientId));
        history.insert(QStringLiteral("taxDetailsJson.19"), entry(4, clientId));
        document->setSyncHistory(history);
        document->setSyncTime_(4);
        // The applier was built on this history cache, so the edited history goes into it as well
        // as into the record, under the same version 4.
        device.history.store(uid, 4, history);
        // A tag taken away is sent as null and not left out, so the receiver can tell it from a
        // tag that was not touched.
        return QVariantMap{{u"_id"_s, uid},      {u"_type"_s, u"doc"_s}, {u"_v"_s, 4},
                           {u"title"_s, title},  {u"tags"_s, QVariantMap{{u"t2"_s, tag ? QVariant(true) : QVariant::fromValue(nullptr)}}},
                           {u"taxDetails"_s, QVariantMap{{u"19"_s, tax}}}};
    };
    const QVariantMap fromA = edit(a, kClientA, QStringLiteral("by a"), true, 1.5);
    const QVariantMap fromB = edit(b, kClientB, QStringLiteral("by b"), false, 2.25);

    EXPECT_FALSE(a.apply(fromB, kClientB)); // a orders first: every field stays
    // The entries of b are at version 4 as well, but a sorts before b, so all three edits of b
    // give way: the title, the removed tag t2 and the rate 19, where 2.25 becomes 1.5.
    EXPECT_TRUE(b.apply(fromA, kClientA));

    EXPECT_EQ(a.recordText(uid), b.recordText(uid));
    auto *onB = DocumentSchema::mxGetRecordForce(b.library.get(), uid);
    EXPECT_EQ(onB->title(), QStringLiteral("by a"));
    EXPECT_EQ(onB->tagsJson(), QStringLiteral("{\"t1\":true,\"t2\":true}"));
    EXPECT_EQ(onB->taxDetailsJson(), QStringLiteral("{\"19\":1.5}"));
}

TEST(SyncApply, DecimalsAndDayNumbersAreReadExactly)
{
    struct Row
    {
        const char *name;
        const char *field;
        QVariant value;
        QString expected; // the stored value's text afterwards
        QString warning;  // empty: none
    };
    // Doubles are expected as their short decimal text, 0.1 and 19.99, not as their binary
    // expansion. Texts such as 1234567890.123456789 have more digits than a double can hold, so
    // they must not pass through one on the way. Trailing zeros are dropped, which turns 12.50
    // into 12.5.
    const Row rows[] = {
        {"decimal text", "gross", QStringLiteral("12.50"), QStringLiteral("12.5"), {}},
        {"decimal text with many digits", "gross", QStringLiteral("1234567890.123456789"),
         QStringLiteral("1234567890.123456789"), {}},
        {"double", "gross", 0.1, QStringLiteral("0.1"), {}},
        {"double sum", "gross", 19.99, QStringLiteral("19.99"), {}},
        {"integer", "gross", qint64(7), QStringLiteral("7"), {}},
        {"decimal of 22 digits, as the line reader gives it", "gross",
         QVariant::fromValue(Decimal::fromString(u"12345678901234567890.12").value()),
         QStringLiteral("12345678901234567890.12"), {}},
        {"comma text", "gross", QStringLiteral("12,50"), QStringLiteral("1"),
         QStringLiteral("Invalid amount: 12,50 for DocumentSchema.gross")},
        {"double beyond every decimal", "gross", 1e300, QStringLiteral("1"),
         QStringLiteral("Invalid amount: ") + objectDescription(1e300) + QStringLiteral(" for DocumentSchema.gross")},
        {"text beyond every decimal", "gross", QStringLiteral("1e300"), QStringLiteral("1"),
         QStringLiteral("Invalid amount: 1e300 for DocumentSchema.gross")},
        {"day number", "date", qint64(20240131), QStringLiteral("20240131"), {}},
        {"day number as text", "date", QStringLiteral("20240131"), QStringLiteral("20240131"), {}},
        {"dotted date", "date", QStringLiteral("31.01.2024"), QStringLiteral("1"),
         QStringLiteral("Invalid date: 31.01.2024 for DocumentSchema.date")},
    };
    ApplyingDevice device(kClientB);
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString uid = QStringLiteral("amounts%1").arg(++n);
        DocumentSchema *document = DocumentSchema::mxCreateRecord(device.library.get(), uid);
        // A value that cannot be read leaves the field as it was. The rows with a warning
        // therefore expect the 1 that is set here and on the next line.
        document->setGross(Decimal(1));
        document->setDate(1);
        LogRecorder logs;
        device.apply({{u"_id"_s, uid}, {u"_type"_s, u"doc"_s}, {u"_v"_s, 1}, {QString::fromLatin1(row.field), row.value}}, kClientA);
        // gross and date have the same name in the change as in the entity, so the field name also
        // serves as the key for reading the stored value.
        EXPECT_EQ(objectDescription(document->valueForKey(QString::fromLatin1(row.field))), row.expected);
        if (!row.warning.isEmpty()) {
            EXPECT_EQ(logs.count(MxLogLevel_warning, row.warning), 1);
        }
    }
}

TEST(SyncApply, JsonPatchesMergeAndBytesAreDecoded)
{
    ApplyingDevice device(kClientB);
    DocumentSchema *document = DocumentSchema::mxCreateRecord(device.library.get(), QStringLiteral("doc"));
    document->setLinksJson(QByteArray(R"({"a":{"x":1,"y":2},"b":2})"));
    LocalSchema *local = LocalSchema::mxCreateRecord(device.library.get(), QStringLiteral("local"));
    local->setLTemplate(QByteArray("kept"));

    LogRecorder logs;
    // The patch is merged at every depth it names: only y inside a changes, while x beside it and
    // b on the outer level stay. Replacing a as a whole would lose x.
    EXPECT_TRUE(device.apply({{u"_id"_s, u"doc"_s}, {u"_v"_s, 2}, {u"linksJson"_s, QVariantMap{{u"a"_s, QVariantMap{{u"y"_s, 3}}}}}}, kClientA));
    EXPECT_EQ(document->linksJson(), QByteArray(R"({"a":{"x":1,"y":3},"b":2})"));
    // The attribute is decided as one field.
    EXPECT_EQ(document->syncHistory().keys(), QStringList{QStringLiteral("linksJson")});

    EXPECT_TRUE(device.apply({{u"_id"_s, u"local"_s}, {u"_v"_s, 2}, {u"lTemplate"_s, u"AP_-"_s}}, kClientA));
    // This is the URL alphabet of Base64, where _ is 63 and - is 62. The four characters AP_- are
    // the values 0, 15, 63 and 62, which pack into the bytes 00 ff fe. The length is given because
    // the data begins with a zero byte, where a C string would end.
    EXPECT_EQ(local->lTemplate(), QByteArray("\x00\xff\xfe", 3));
    // The result is true although the text cannot be decoded, because version 3 wins over 2. The
    // bytes of version 2 stay, and the warning is what reports the refused value.
    EXPECT_TRUE(device.apply({{u"_id"_s, u"local"_s}, {u"_v"_s, 3}, {u"lTemplate"_s, u"not base64!"_s}}, kClientA));
    EXPECT_EQ(local->lTemplate(), QByteArray("\x00\xff\xfe", 3));
    EXPECT_EQ(logs.count(MxLogLevel_warning, QStringLiteral("Invalid data for LocalSchema.lTemplate")), 1);
}

// A tag member names the tag when it is true or 1 (earlier conversions of
// libraries wrote 1); anything else takes the tag away. Stored as true.
TEST(SyncApply, TagMembersOfOneAreTags)
{
    const QVariant null = QVariant::fromValue(nullptr);
    // The number 2 takes the tag away, so the rule is equal to 1 and not merely unequal to 0. The
    // type of the number does not matter: 1.0 counts like the integer 1.
    const struct
    {
        const char *name;
        QVariant value;
        const char *stored;
    } rows[] = {
        {"true", true, R"({"kept":true,"t":true})"},
        {"the number 1", qint64(1), R"({"kept":true,"t":true})"},
        {"1 as a double", 1.0, R"({"kept":true,"t":true})"},
        {"false", false, R"({"kept":true})"},
        {"the number 0", qint64(0), R"({"kept":true})"},
        {"null", null, R"({"kept":true})"},
        {"another number", qint64(2), R"({"kept":true})"},
    };
    ApplyingDevice device(kClientB);
    int n = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString uid = u"doc%1"_s.arg(++n);
        // Every row starts with t set, so the rows that take it away have something to remove. The
        // tag kept is sent as the number 1 and is expected back as true.
        ASSERT_TRUE(device.apply({{u"_id"_s, uid}, {u"_type"_s, u"doc"_s}, {u"_v"_s, 1},
                                  {u"tags"_s, QVariantMap{{u"kept"_s, qint64(1)}, {u"t"_s, true}}}},
                                 kClientA));
        // Names only t at the higher version 2, so kept has to come through untouched. No kind is
        // needed, since the record is found by its id.
        ASSERT_TRUE(device.apply({{u"_id"_s, uid}, {u"_v"_s, 2}, {u"tags"_s, QVariantMap{{u"t"_s, row.value}}}}, kClientA));
        const DocumentSchema *document = DocumentSchema::mxGetRecordForce(device.library.get(), uid);
        ASSERT_TRUE(document);
        EXPECT_EQ(document->tagsJson(), QString::fromLatin1(row.stored));
    }
}

TEST(SyncApply, NullsFlagsDeletesAndDates)
{
    ApplyingDevice device(kClientB);
    DocumentSchema *document = DocumentSchema::mxCreateRecord(device.library.get(), QStringLiteral("doc"),
                                                              QStringLiteral("title"));
    document->setStar(true);
    // The stored dates lie the wrong way round for a change at kTime, with the creation 100
    // seconds after it and the update 100 seconds before, so this one change has to move both.
    document->setDateCreated(QDateTime::fromSecsSinceEpoch(kTime + 100, Qt::UTC));
    document->setDateUpdated(QDateTime::fromSecsSinceEpoch(kTime - 100, Qt::UTC));
    const QVariant null = QVariant::fromValue(nullptr);

    EXPECT_TRUE(device.apply({{u"_id"_s, u"doc"_s}, {u"_v"_s, 2}, {u"star"_s, null}, {u"title"_s, null}, {u"hide"_s, true}}, kClientA));
    EXPECT_TRUE(document->star());            // a flag sent as null stays
    EXPECT_EQ(document->title(), std::nullopt); // any other field is cleared
    EXPECT_TRUE(document->mxIsArchived());    // "hide" is the attribute archived
    // The history uses the name of the attribute, not the field name hide that came with the
    // change. Looking for hide here would find nothing.
    EXPECT_TRUE(document->syncHistory().contains(QStringLiteral("archived")));
    EXPECT_EQ(document->dateCreated(), QDateTime::fromSecsSinceEpoch(kTime, Qt::UTC)); // moved back
    EXPECT_EQ(document->dateUpdated(), QDateTime::fromSecsSinceEpoch(kTime, Qt::UTC)); // moved forward

    EXPECT_TRUE(device.apply({{u"_id"_s, u"doc"_s}, {u"_v"_s, 3}, {u"_deleted"_s, true}}, kClientA));
    EXPECT_TRUE(document->mxIsDeleted());
    // A soft-deleted record is still found, and "_deleted" false brings it back.
    device.caches.clearEntityCaches();
    // The entity caches were emptied just before, so a cached entry cannot be what finds the
    // record. Version 4 is needed to win over the deletion stored at version 3.
    EXPECT_TRUE(device.apply({{u"_id"_s, u"doc"_s}, {u"_type"_s, u"doc"_s}, {u"_v"_s, 4}, {u"_deleted"_s, false}}, kClientA));
    EXPECT_FALSE(document->mxIsDeleted());
    EXPECT_EQ(document->syncTime_(), 4);

    // A change whose every field loses still raises syncTime_ and widens the dates.
    EXPECT_FALSE(device.apply({{u"_id"_s, u"doc"_s}, {u"_v"_s, 3}, {u"_deleted"_s, true}}, kClientA, kTime + 500));
    EXPECT_FALSE(document->mxIsDeleted());
    // The losing change has version 3, below the 4 already stored, so the sync time stays. The
    // update date follows the time of the transaction instead and moves on by 500 seconds.
    EXPECT_EQ(document->syncTime_(), 4);
    EXPECT_EQ(document->dateUpdated(), QDateTime::fromSecsSinceEpoch(kTime + 500, Qt::UTC));
}

// From the second round of a manager on, other clients' file changes and
// deletions move the documents' entries of the duplicate cache; the first
// round leaves it alone (it is filled after that round).
TEST(SyncApply, KeepsTheDuplicateCacheInStepAfterTheFirstRound)
{
    // Only size and checksum vary between the URLs, and the cache keys are made of the same two
    // values. urlOf(100, "a") and keyOf(100, "a") therefore stand for one entry.
    const auto urlOf = [](qint64 size, const char *checksum) {
        return AssetInfo{kClientA, 3, size, QStringLiteral("application/pdf"), QLatin1String(checksum),
                         QStringLiteral("scan.pdf")}
            .assetUrl();
    };
    const auto keyOf = [](qint64 size, const char *checksum) { return AssetKey{size, QLatin1String(checksum)}; };
    using Entries = QHash<AssetKey, QString>;
    const QString doc = QStringLiteral("doc");

    ApplyingDevice device(kClientB);
    DuplicateCache cache;
    // Both appliers work on the same parts and the same duplicate cache and differ only in the
    // round number, 1 here and 2 below.
    SyncChangeApplier firstRound(SyncChangeApplier::Parts{device.caches, device.history, device.kinds, device.fields,
                                                          kClientB, false, 1, &cache});
    SyncChangeApplier laterRound(SyncChangeApplier::Parts{device.caches, device.history, device.kinds, device.fields,
                                                          kClientB, false, 2, &cache});
    // Works like apply() of the device but takes the applier as a parameter, because the device's
    // own one was built without a duplicate cache.
    const auto apply = [&](SyncChangeApplier &applier, const QVariantMap &change) {
        QSet<QString> affected;
        return applier.applySingleChange(change, doc, change.value(QStringLiteral("_v")).toLongLong(), kTime, kClientA,
                                         device.library.get(), device.taxValues, affected);
    };

    EXPECT_TRUE(apply(firstRound, {{u"_id"_s, doc}, {u"_type"_s, u"doc"_s}, {u"_v"_s, 1}, {u"asset"_s, urlOf(100, "a")}}));
    EXPECT_EQ(cache.entries(), Entries{});

    cache.setDuplicate(urlOf(100, "a"), doc); // what the fill after the first round finds
    EXPECT_TRUE(apply(laterRound, {{u"_id"_s, doc}, {u"_v"_s, 2}, {u"asset"_s, urlOf(300, "c")},
                                   {u"assetOriginal"_s, urlOf(200, "b")}}));
    // The document's file was replaced, so the entry for size 100 has to go. It now has two
    // entries, one for the file and one for its original.
    EXPECT_EQ(cache.entries(), (Entries{{keyOf(300, "c"), doc}, {keyOf(200, "b"), doc}}));
    EXPECT_TRUE(apply(laterRound, {{u"_id"_s, doc}, {u"_v"_s, 3}, {u"_deleted"_s, true}}));
    EXPECT_EQ(cache.entries(), Entries{});
    // This change names no asset, so both entries have to be made again from the URLs still held
    // by the record.
    EXPECT_TRUE(apply(laterRound, {{u"_id"_s, doc}, {u"_v"_s, 4}, {u"_deleted"_s, false}}));
    EXPECT_EQ(cache.entries(), (Entries{{keyOf(300, "c"), doc}, {keyOf(200, "b"), doc}}));
    // Clearing the original removes only its own entry, and the one for the document's file stays.
    EXPECT_TRUE(apply(laterRound, {{u"_id"_s, doc}, {u"_v"_s, 5}, {u"assetOriginal"_s, QVariant::fromValue(nullptr)}}));
    EXPECT_EQ(cache.entries(), (Entries{{keyOf(300, "c"), doc}}));
}

TEST(SyncApply, RecordsAreFoundOrCreated)
{
    ApplyingDevice device(kClientB);
    LogRecorder logs;
    EXPECT_TRUE(device.apply({{u"_id"_s, u"new"_s}, {u"_type"_s, u"doc"_s}, {u"_v"_s, 1}, {u"title"_s, u"x"_s}}, kClientA));
    DocumentSchema *created = DocumentSchema::mxGetRecord(device.library.get(), QStringLiteral("new"));
    ASSERT_TRUE(created);
    // Both dates of a new record come from the time of the transaction, not from the clock of this
    // device.
    EXPECT_EQ(created->dateCreated(), QDateTime::fromSecsSinceEpoch(kTime, Qt::UTC));
    EXPECT_EQ(created->dateUpdated(), QDateTime::fromSecsSinceEpoch(kTime, Qt::UTC));
    EXPECT_EQ(created->syncTime_(), 1);
    EXPECT_EQ(device.caches.existingUidsCache, std::nullopt); // the database was asked for this uid alone

    // A kind that does not match the record: the record found is updated.
    ContactSchema *contact = ContactSchema::mxCreateRecord(device.library.get(), QStringLiteral("contact"));
    // The kind sent is category, but the contact with this id is used. Its title is set, while
    // gross is no attribute of a contact and is skipped with a warning without holding up the rest
    // of the change.
    EXPECT_TRUE(device.apply({{u"_id"_s, u"contact"_s}, {u"_type"_s, u"category"_s}, {u"_v"_s, 1}, {u"title"_s, u"t"_s}, {u"gross"_s, 1}}, kClientA));
    EXPECT_EQ(contact->title(), QStringLiteral("t"));
    EXPECT_EQ(logs.count(MxLogLevel_warning, QStringLiteral("Warning: Key 'gross' is not supported by entity 'ContactSchema'")), 1);

    // No record and no kind, or a kind no entity has: nothing is made.
    EXPECT_FALSE(device.apply({{u"_id"_s, u"ghost"_s}, {u"_v"_s, 1}, {u"title"_s, u"x"_s}}, kClientA));
    // The message says unknown when the change has no kind. Otherwise it repeats the kind as it
    // was sent, such as widget below.
    EXPECT_EQ(logs.count(MxLogLevel_warning, QStringLiteral("Could not create object for unknown with id=ghost")), 1);
    EXPECT_FALSE(device.apply({{u"_id"_s, u"ghost"_s}, {u"_type"_s, u"widget"_s}, {u"_v"_s, 1}}, kClientA));
    EXPECT_EQ(logs.count(MxLogLevel_warning, QStringLiteral("Could not create object for widget with id=ghost")), 1);
    EXPECT_EQ(BaseSchema::mxGetAnyRecord(device.library.get(), QStringLiteral("ghost")), nullptr);
}

TEST(SyncApply, TaxValuesAndTaxRates)
{
    ApplyingDevice device(kClientB);
    // A tax value line makes no record, which is why the result is false. Its rate and amount go
    // into the tax value cache under the id, where documents applied later look them up.
    EXPECT_FALSE(device.apply({{u"_id"_s, u"v"_s}, {u"_type"_s, u"taxvalue"_s}, {u"percent"_s, 19}, {u"amount"_s, 3.8}}, kClientA));
    EXPECT_EQ(device.taxValues.value(QStringLiteral("v")), (SyncTaxValue{Decimal(19), Decimal::fromDouble(3.8)}));

    // The id v is resolved through the cache to the rate 19 with 3.8. The id unseen has no entry
    // there and is passed over without stopping the change.
    EXPECT_TRUE(device.apply({{u"_id"_s, u"d"_s}, {u"_type"_s, u"doc"_s}, {u"_v"_s, 1},
                              {u"taxes"_s, QVariantMap{{u"v"_s, true}, {u"unseen"_s, true}}}}, kClientA));
    auto *document = DocumentSchema::mxGetRecord(device.library.get(), QStringLiteral("d"));
    EXPECT_EQ(document->taxDetailsJson(), QStringLiteral("{\"19\":3.8}"));
    // The change holds only the id v, so the rate to remove has to come from the cached tax value.
    // What remains is an empty object, not a missing value.
    EXPECT_TRUE(device.apply({{u"_id"_s, u"d"_s}, {u"_v"_s, 2}, {u"taxes"_s, QVariantMap{{u"v"_s, false}}}}, kClientA));
    EXPECT_EQ(document->taxDetailsJson(), QStringLiteral("{}"));

    SettingsSchema *settings = SettingsSchema::mxCreateRecord(device.library.get(), QStringLiteral("settings"));
    settings->setSTaxRatesJson(QByteArrayLiteral("{\"19\":{\"rate\":19}}"));
    const QVariant null = QVariant::fromValue(nullptr);
    // One patch does both: it adds the rate 7.7 and, through the null, removes the stored rate 19.
    EXPECT_TRUE(device.apply({{u"_id"_s, u"settings"_s}, {u"_v"_s, 1},
                              {u"sTaxRates"_s, QVariantMap{{u"7.7"_s, QVariantMap{{u"rate"_s, 7.7}}}, {u"19"_s, null}}}}, kClientA));
    EXPECT_EQ(settings->sTaxRatesJson(), QByteArrayLiteral("{\"7.7\":{\"rate\":7.7}}"));
    // The inner key 7.7 contains a dot itself. In such a history key the first dot ends the
    // attribute name and everything after it is the inner key.
    EXPECT_TRUE(settings->syncHistory().contains(QStringLiteral("sTaxRatesJson.7.7")));
}

} // namespace
} // namespace kelvara
