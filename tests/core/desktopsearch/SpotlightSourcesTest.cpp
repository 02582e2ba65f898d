/*
 * Tests the two sources that feed documents to the Spotlight index: one reads a library's
 * database, the other a projection plus a list of document records held in memory. Both answer
 * with a cursor token that changes with the content, a record count, pages cut by offset and
 * limit, and single records with the names of linked records filled in. The database source is
 * also asked which documents a save touched and what it answers once its library is gone.
 */
#include "core/desktopsearch/CoreDataSpotlightSource.h"
#include "core/desktopsearch/ProjectionSpotlightSource.h"
#include "core/model/DocumentTypeSchema.h"
#include "core/sync/ProjectionTransaction.h"
#include "support/navigation/NavigationLibrary.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// Only the projection source is given these words. The database source takes none, so the
// "Document" expected of it below does not come from here.
const SpotlightDocumentWords kSourceWords{u"Income"_s, u"Expense"_s, u"Document"_s, u"Paid"_s};

// Keeps the order of the records, so comparing the result checks the sorting as well as the
// content.
QStringList idsOf(const QList<SpotlightRecord> &records)
{
    QStringList ids;
    for (const SpotlightRecord &record : records)
        ids.append(record.id);
    return ids;
}

// The library must be declared before the source, which is built from it. Documents made here are
// only in the context until a test calls save.
struct DatabaseSourceFixture : testing::Test
{
    DocumentSchema *document(const QString &uid, qint64 updatedSeconds = 0)
    {
        DocumentSchema *record = library.document(uid);
        record->setDateUpdated(QDateTime::fromSecsSinceEpoch(updatedSeconds, QTimeZone::utc()));
        return record;
    }

    test::NavigationLibrary library;
    CoreDataSpotlightSource source{library.library, u"W"_s};
};

using CoreDataSpotlightSourceTest = DatabaseSourceFixture;

TEST_F(CoreDataSpotlightSourceTest, TokenCountsActiveDocumentsAndTheNewestUpdate)
{
    // The token reads "count:seconds of the newest update"; with no documents both parts are 0.
    EXPECT_EQ(source.cursorToken(), u"0:0"_s);
    EXPECT_EQ(source.recordCount(), 0);
    EXPECT_TRUE(source.recordsPage(0, 50).isEmpty());

    document(u"a"_s, 100);
    document(u"b"_s, 999);
    document(u"c"_s, 500);
    // The archived document has the latest date of all, so a token ending in 5000 would show that
    // archived documents are being counted.
    DocumentSchema *archived = document(u"d"_s, 5000);
    archived->setMxIsArchived(true);
    library.save();
    // dateUpdated of b lies 999.7 seconds after 1970: whole seconds count.
    library.moc->performAndWait([&] {
        DocumentSchema::mxGetRecord(library.moc.get(), u"b"_s)
            ->setDateUpdated(QDateTime::fromMSecsSinceEpoch(999700, QTimeZone::utc()));
    });
    library.save();
    EXPECT_EQ(source.cursorToken(), u"3:999"_s);

    // Archiving a lowers the count from 3 to 2 while b still gives the newest date. The count
    // alone makes the token differ here.
    DocumentSchema::mxGetRecord(library.moc.get(), u"a"_s)->setMxIsArchived(true);
    library.save();
    EXPECT_EQ(source.cursorToken(), u"2:999"_s);
    EXPECT_EQ(source.record(u"a"_s), std::nullopt);
    // Each id asked for gets one change, in the order asked. Archived and unknown ids come back as
    // removals that still carry the id, so an entry left in the index can be deleted.
    const QList<SpotlightChange> changes = source.changes({u"a"_s, u"b"_s, u"nowhere"_s});
    ASSERT_EQ(changes.size(), 3);
    EXPECT_FALSE(changes[0].isUpsert());
    EXPECT_TRUE(changes[1].isUpsert());
    EXPECT_EQ(changes[1].record().id, u"b"_s);
    EXPECT_FALSE(changes[2].isUpsert());
    EXPECT_EQ(changes[2].documentId(), u"nowhere"_s);
}

TEST_F(CoreDataSpotlightSourceTest, PagesFollowTheUidOrder)
{
    // Created from 120 down to 1, so creation order cannot pass for uid order. The zeros matter:
    // unpadded, doc2 would sort after doc100.
    for (int i = 120; i > 0; --i)
        document(QStringLiteral("doc%1").arg(i, 3, 10, QLatin1Char('0')));
    library.save();
    // The first argument is an offset in records, not a page number: skipping 100 of 120 leaves
    // 20, although 50 were asked for.
    const QList<SpotlightRecord> page = source.recordsPage(100, 50);
    ASSERT_EQ(page.size(), 20);
    EXPECT_EQ(page.front().id, u"doc101"_s);
    EXPECT_EQ(page.back().id, u"doc120"_s);
    EXPECT_TRUE(source.recordsPage(120, 50).isEmpty());
    int enumerated = 0;
    source.enumerateRecords([&enumerated](const SpotlightRecord &) { ++enumerated; });
    EXPECT_EQ(enumerated, 120);
}

TEST_F(CoreDataSpotlightSourceTest, RecordsCarryTheNamesOfLinkedRecords)
{
    library.contact(u"c1"_s, u"ACME"_s);
    library.category(u"k1"_s, u"Travel"_s);
    library.tag(u"t1"_s, u"Urgent"_s);
    // The document below links to this tag too, but a deleted tag adds no keyword: "Gone" is
    // missing from the expected list.
    library.tag(u"t2"_s, u"Gone"_s)->setMxIsDeleted(true);
    DocumentTypeSchema::mxCreateRecord(library.moc.get(), u"dt1"_s, u"Contract"_s)->setMxIsDeleted(true);
    library.document(u"doc"_s, [](DocumentSchema &d) {
        d.setTitle(u"Hotel Müller"_s);
        d.setContact(u"c1"_s);
        d.setCategory(u"k1"_s);
        d.setTagsJson(u"{\"t1\":true,\"t2\":true}"_s);
        d.setDoctype(u"dt1"_s);
        d.setContent(u"Zimmer 12"_s);
        // The content type comes from the t parameter of the asset address: application/pdf
        // becomes com.adobe.pdf.
        d.setAsset(u"asset://client/3/scan.pdf?t=application/pdf&s=10"_s);
    });
    library.save();
    const std::optional<SpotlightRecord> record = source.record(u"doc"_s);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->title, u"Hotel Müller"_s);
    // The order is fixed: contact, category, then tags.
    EXPECT_EQ(record->keywords, (QStringList{u"ACME"_s, u"Travel"_s, u"Urgent"_s}));
    EXPECT_EQ(record->kind, u"Document"_s); // the deleted type has no name
    EXPECT_EQ(record->text, u"Zimmer 12"_s);
    EXPECT_EQ(record->contentType, u"com.adobe.pdf"_s);
    EXPECT_EQ(record->contact, u"ACME"_s);
}

TEST_F(CoreDataSpotlightSourceTest, SavesNameTheirDocuments)
{
    QStringList heard;
    // The ids are taken from the save event itself, which is why a deleted document can still be
    // named after its record has left the database.
    QObject::connect(library.moc.get(), &Context::didSave, [&heard](const SaveEvent &event) {
        heard += CoreDataSpotlightSource::changedDocumentIDs(event);
    });
    document(u"a"_s);
    library.contact(u"c1"_s, u"ACME"_s);
    library.save();
    // The contact saved along with the document is not listed, and a save with only a contact
    // gives an empty list.
    EXPECT_EQ(heard, QStringList{u"a"_s});

    heard.clear();
    library.contact(u"c2"_s, u"Other"_s);
    library.save();
    EXPECT_TRUE(heard.isEmpty());

    library.moc->deleteObject(DocumentSchema::mxGetRecord(library.moc.get(), u"a"_s));
    library.save();
    EXPECT_EQ(heard, QStringList{u"a"_s});
}

// The source must not keep its library alive. Its token then is a word that no "count:seconds"
// token can equal, and changes gives an empty list instead of removals, so losing the library does
// not read as an order to empty the index.
TEST(CoreDataSpotlightSourceGone, AnswersEmptyWithoutItsLibrary)
{
    std::shared_ptr<Library> gone = Library::create();
    CoreDataSpotlightSource source(gone, u"W"_s);
    gone.reset();
    EXPECT_EQ(source.cursorToken(), u"unavailable"_s);
    EXPECT_EQ(source.recordCount(), 0);
    EXPECT_EQ(source.record(u"a"_s), std::nullopt);
    EXPECT_TRUE(source.changes({u"a"_s}).isEmpty());
}

// Builds the map of one change; a key given twice keeps its last value.
QVariantMap change(std::initializer_list<std::pair<QString, QVariant>> members)
{
    QVariantMap map;
    for (const auto &[key, value] : members)
        map.insert(key, value);
    return map;
}

TEST(ProjectionSpotlightSource, TokenPagesAndNames)
{
    auto projection = std::make_shared<Projection>(u"W"_s, u"a"_s);
    ProjectionTransaction transaction;
    transaction.header.timestamp = 1700;
    transaction.changes = {
        change({{u"_id"_s, u"c1"_s}, {u"_type"_s, u"contact"_s}, {u"_v"_s, 1}, {u"title"_s, u" "_s}, {u"name"_s, u"ACME"_s}}),
        change({{u"_id"_s, u"t1"_s}, {u"_type"_s, u"tag"_s}, {u"_v"_s, 1}, {u"title"_s, u"Gone"_s}, {u"_deleted"_s, true}}),
    };
    // The token counts on from the position applied: 3 for b shows up as b:4, and 7 for a as a:8.
    projection->applyTransaction(u"b"_s, 3, u"h1"_s, transaction);
    // The second transaction carries no changes; it only moves the position of a, which shows that
    // the token follows positions and not just content.
    transaction.changes.clear();
    projection->applyTransaction(u"a"_s, 7, u"h2"_s, transaction);

    auto documentRecord = [](const QString &id, std::optional<qint64> updated) {
        ProjectionRecord record;
        record.id = id;
        record.type = u"document"_s;
        record.updated = updated;
        record.fields = {{u"contact"_s, u"c1"_s}, {u"tags"_s, QVariantMap{{u"t1"_s, 1}}}};
        return record;
    };
    // The records are passed in the order c, a, b on purpose: pages must come sorted by id, while
    // enumerateRecords keeps the order given.
    ProjectionSpotlightSource source(u"W"_s, projection, kSourceWords,
                                     {documentRecord(u"c"_s, 1700), documentRecord(u"a"_s, std::nullopt),
                                      documentRecord(u"b"_s, 12)});
    // Three parts: the positions sorted by name, the record count, and the newest update. The
    // record without a date does not disturb the maximum of 1700 and 12.
    EXPECT_EQ(source.cursorToken(), u"a:8,b:4|3|1700"_s);
    EXPECT_TRUE(source.recordsPage(0, 50).isEmpty()); // no snapshot before the count
    EXPECT_EQ(source.recordCount(), 3);
    EXPECT_EQ(idsOf(source.recordsPage(0, 50)), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    EXPECT_EQ(idsOf(source.recordsPage(2, 50)), QStringList{u"c"_s});
    EXPECT_TRUE(source.recordsPage(3, 50).isEmpty());
    QStringList enumerated;
    source.enumerateRecords([&enumerated](const SpotlightRecord &record) { enumerated.append(record.id); });
    EXPECT_EQ(enumerated, (QStringList{u"c"_s, u"a"_s, u"b"_s}));

    const std::optional<SpotlightRecord> record = source.record(u"a"_s);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->contact, u"ACME"_s);      // the blank title gives way to the name
    EXPECT_EQ(record->keywords, QStringList{u"ACME"_s}); // the deleted tag is no keyword

    // With nothing applied and no records, the first part is empty and the separators stay.
    ProjectionSpotlightSource empty(u"W"_s, std::make_shared<Projection>(u"W"_s, u"a"_s), kSourceWords, {});
    EXPECT_EQ(empty.cursorToken(), u"|0|0"_s);
}

} // namespace
} // namespace kelvara
