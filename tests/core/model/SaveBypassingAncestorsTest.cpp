/*
 * Checks two ways of writing that differ from an ordinary save through the parent context.
 * saveBypassingAncestors() writes to the store those changes whose records no ancestor holds and
 * leaves the rest unsaved in the child until save() pushes them. A write behind returns before its
 * outcome is known, so reads that depend on it wait, and a failure has to be collected with
 * takeWriteBehindError().
 */
#include "core/model/Context.h"

#include "core/model/ContextHelpers.h"
#include "ModelTestSupport.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// Runs inside performAndWait() of the given context. "(none)" means there is no such record,
// whereas a record without a title gives an empty string.
QString titleOf(Context &context, const QString &uid)
{
    return context.performAndWait([&] {
        DocumentSchema *document = DocumentSchema::mxGetRecord(&context, uid);
        return document ? document->title().value_or(QString()) : u"(none)"_s;
    });
}

class SaveBypassingAncestorsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = library.open();
        for (const QString &uid : {u"held"_s, u"stored"_s})
            DocumentSchema::mxCreateRecord(root.get(), uid, u"old"_s);
        ASSERT_TRUE(mxSaveAndHandleError(*root));
        // Creating the records left both of them in the root. Without the reset the root would
        // hold "stored" too, and the child could not write it past the root.
        root->reset();
        // The library context shows one of the two documents.
        ASSERT_TRUE(DocumentSchema::mxGetRecord(root.get(), u"held"_s));
    }
    void TearDown() override { closeCoreDataStack(root, nullptr); }

    test::TemporaryLibrary library;
    std::shared_ptr<Context> root;
};

// Three changes cover the cases: "held" is loaded in the root, "stored" exists only in the store
// as far as the root knows, and "made" is new.
TEST_F(SaveBypassingAncestorsTest, WritesWhatNoAncestorHoldsAndPushesTheRest)
{
    std::shared_ptr<Context> other = root->mxCreatePrivateManagedObjectContext();
    // This sibling must load the record now; its older copy is what the checks near the end rely
    // on.
    ASSERT_EQ(titleOf(*other, u"stored"_s), u"old"_s); // a copy of the row, taken before the write

    std::shared_ptr<Context> child = root->mxCreatePrivateManagedObjectContext();
    int storeChanges = 0;
    SaveEvent writtenBehind;
    // One notice is expected for the whole write, not one for each record.
    QObject::connect(root.get(), &Context::storeChangedBehind, [&](const SaveEvent &written) {
        ++storeChanges;
        writtenBehind = written;
    });
    test::EventRecorder rootEvents(*root);
    child->performAndWait([&] {
        for (const QString &uid : {u"held"_s, u"stored"_s})
            DocumentSchema::mxGetRecord(child.get(), uid)->setTitle(u"new"_s);
        DocumentSchema::mxCreateRecord(child.get(), u"made"_s, u"new"_s);
    });

    const Result<QList<std::pair<QString, ObjectID>>> written = child->saveBypassingAncestors();
    ASSERT_TRUE(written.ok());
    QStringList uids;
    for (const auto &[uid, id] : written.value())
        uids.append(uid);
    // The result lists only what reached the store, so "held" is missing from it.
    EXPECT_EQ(uids, (QStringList{u"stored"_s, u"made"_s}));
    EXPECT_EQ(storeChanges, 1);
    // The notice names what went to the store as a save event does.
    ASSERT_EQ(writtenBehind.updated.size(), 1);
    EXPECT_EQ(writtenBehind.updated.front().uid, u"stored"_s);
    EXPECT_EQ(writtenBehind.updated.front().entityName, u"DocumentSchema"_s);
    // An update names only the attributes that changed.
    EXPECT_EQ(writtenBehind.updated.front().changedValues.keys(), QStringList{u"title"_s});
    ASSERT_EQ(writtenBehind.inserted.size(), 1);
    EXPECT_EQ(writtenBehind.inserted.front().uid, u"made"_s);
    EXPECT_EQ(writtenBehind.inserted.front().changedValues.value(u"title"_s), QVariant(u"new"_s));
    EXPECT_TRUE(writtenBehind.deleted.isEmpty());
    // Gives the root the chance to announce anything waiting before the recorder is found empty.
    root->processPendingChanges();
    EXPECT_EQ(rootEvents.take(), QVariantList{}); // no event for what went behind the library context
    EXPECT_EQ(child->unsavedCount(), 1);          // "held" waits for the push

    const QMap<QString, QVariantMap> onDisk = test::rowsOnDisk(library.path());
    EXPECT_EQ(onDisk.value(u"stored"_s).value(u"title"_s), QVariant(u"new"_s));
    EXPECT_EQ(onDisk.value(u"made"_s).value(u"title"_s), QVariant(u"new"_s));
    EXPECT_EQ(onDisk.value(u"held"_s).value(u"title"_s), QVariant(u"old"_s));
    // The root never loaded this record, so it reads the new row from the store.
    EXPECT_EQ(titleOf(*root, u"made"_s), u"new"_s);
    // The other child keeps its copy as it took it, and its fetches agree
    // with the copy rather than with the row written behind it.
    EXPECT_EQ(titleOf(*other, u"stored"_s), u"old"_s);
    // On disk both "stored" and "made" are now titled "new", but this context still holds "stored"
    // as "old", so only one record matches.
    const Predicate titledNew = Predicate::compare(u"title"_s, Predicate::Operator::equal, u"new"_s);
    EXPECT_EQ(mxCount(*other, u"DocumentSchema"_s, titledNew), 1); // "made"

    // The ordinary save pushes the remaining change into the root, which announces it with a
    // single event.
    ASSERT_TRUE(child->save().ok());
    EXPECT_EQ(titleOf(*root, u"held"_s), u"new"_s);
    EXPECT_EQ(rootEvents.take().size(), 1);
}

TEST_F(SaveBypassingAncestorsTest, WrittenBehindTheStoreReadsNothingBeforeIt)
{
    std::shared_ptr<Context> child = root->mxCreatePrivateManagedObjectContext();
    child->performAndWait([&] {
        // The root holds none of these new records, so all 50 qualify for the direct write.
        for (int i = 0; i < 50; ++i)
            DocumentSchema::mxCreateRecord(child.get(), u"made%1"_s.arg(i), u"new"_s);
    });
    const Result<QList<std::pair<QString, ObjectID>>> written =
        child->saveBypassingAncestors(Context::StoreWrite::behind);
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(written.value().size(), 50);
    // The child counts them as saved once the call returns; a later failure would show only in
    // takeWriteBehindError().
    EXPECT_EQ(child->unsavedCount(), 0);
    // The 50 new documents and the 2 from SetUp().
    EXPECT_EQ(mxCount(*root, u"DocumentSchema"_s, std::nullopt), 52); // the read waits for the batch
    EXPECT_TRUE(root->persistentStoreCoordinator()->takeWriteBehindError().ok());
}

// A row the batch being written touches is read after the batch; any other
// row at once, as it was committed.
TEST(Store, RowsReadWhileABatchIsWrittenBehindAreCurrent)
{
    test::TemporaryLibrary library;
    std::shared_ptr<Context> root = library.open();
    const std::shared_ptr<Store> store = root->persistentStoreCoordinator();
    const EntityDescription &tag = TagSchema::entityDescription();
    // One slot per attribute, addressed by index; slots that are not filled stay invalid
    // QVariants.
    std::vector<QVariant> values(tag.attributeCount());
    // Allocated before the other id, and so expected first in the page that is returned in id
    // order.
    const ObjectID touched = store->allocateObjectID();
    const ObjectID untouched = store->allocateObjectID();
    SaveBatch first;
    values[BaseSchema::Index::title] = u"old"_s;
    first.inserts = {SaveBatch::Insert{touched, &tag, values}, SaveBatch::Insert{untouched, &tag, values}};
    // Committed directly, so both rows exist with the title "old" before the second batch begins.
    ASSERT_TRUE(store->commit(first).ok());

    SaveBatch second;
    second.updates.push_back(SaveBatch::Update{touched, &tag, {BaseSchema::Index::title}, {u"new"_s}});
    // The extra rows give the batch enough work that the reads below can start while it is still
    // being written.
    for (int i = 0; i < 200; ++i)
        second.inserts.push_back(SaveBatch::Insert{store->allocateObjectID(), &tag, values});
    store->commitBehind(second);
    // A page read the same way: each row once, in id order.
    const Result<std::vector<StoredRow>> page = store->fetchRows({untouched, touched, untouched});
    ASSERT_TRUE(page.ok());
    ASSERT_EQ(page.value().size(), 2u);
    EXPECT_EQ(page.value()[0].id, touched);
    EXPECT_EQ(page.value()[0].values.at(BaseSchema::Index::title).toString(), u"new"_s);
    EXPECT_EQ(page.value()[1].values.at(BaseSchema::Index::title).toString(), u"old"_s);
    const auto titleOfRow = [&store](ObjectID id) {
        const Result<std::optional<StoredRow>> row = store->fetchRow(id);
        // A failed fetch and a missing row both read as "(none)".
        return row && row.value() ? row.value()->values.at(BaseSchema::Index::title).toString() : u"(none)"_s;
    };
    EXPECT_EQ(titleOfRow(untouched), u"old"_s);
    EXPECT_EQ(titleOfRow(touched), u"new"_s);
    EXPECT_TRUE(store->takeWriteBehindError().ok());
    closeCoreDataStack(root, nullptr);
}

TEST(Store, AFailedBatchWrittenBehindIsReportedOnce)
{
    test::TemporaryLibrary library;
    std::shared_ptr<Context> root = library.open();
    const std::shared_ptr<Store> store = root->persistentStoreCoordinator();
    const EntityDescription &tag = TagSchema::entityDescription();
    std::vector<QVariant> values(tag.attributeCount());
    // The same insert goes into the batch twice, so its second use collides with the id of the
    // first.
    const SaveBatch::Insert insert{store->allocateObjectID(), &tag, values};
    SaveBatch batch;
    batch.inserts = {insert, insert}; // the same id twice: the batch fails as a whole
    store->commitBehind(batch);
    // Asked for right after the batch was handed over, so the call has to wait for the outcome.
    EXPECT_FALSE(store->takeWriteBehindError().ok());
    // Taking the error clears it, so the second call reports success.
    EXPECT_TRUE(store->takeWriteBehindError().ok());
    // The first of the two inserts must not survive either: the count is 0, not 1.
    EXPECT_EQ(mxCount(*root, u"TagSchema"_s, std::nullopt), 0);
    closeCoreDataStack(root, nullptr);
}

} // namespace
} // namespace kelvara
