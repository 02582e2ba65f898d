/*
 * Checks two caches that serve a sync round: one holds records and uids looked up in a context,
 * the other holds the newest version and values produced for a record. The EntityCacheRound tests
 * save records to a temporary library, then look them up through a private child context. They
 * also read the cache's own members to see what it kept. Calling clearEntityCaches() stands for
 * the border between two rounds, after which lookups go to the context again. The history test
 * needs no database and takes the cache's lock whenever it touches the map directly.
 */
#include "core/sync/EntityCache.h"
#include "core/sync/MxSyncHistoryCache.h"

#include "core/model/EntityClasses.h"
#include "support/LogRecorder.h"
#include "support/Printers.h"
#include "support/model/TemporaryLibrary.h"

#include <gtest/gtest.h>


#include <atomic>

namespace kelvara {
namespace {

using test::LogRecorder;

// A library database with three saved records (one of them soft-deleted)
// and a private child context for one read round.
class EntityCacheRound : public ::testing::Test
{
protected:
    // The three records are saved before the child context is made, and nothing is inserted into
    // the child itself. Whatever a test finds there at first has therefore come from the library.
    void SetUp() override
    {
        library = database.open(QStringLiteral("database-21.sqlite"));
        ASSERT_TRUE(library);
        ASSERT_TRUE(DocumentSchema::mxCreateRecord(library.get(), QStringLiteral("doc")));
        ASSERT_TRUE(TagSchema::mxCreateRecord(library.get(), QStringLiteral("tag")));
        ContactSchema *deleted = ContactSchema::mxCreateRecord(library.get(), QStringLiteral("gone"));
        ASSERT_TRUE(deleted);
        deleted->setMxIsDeleted(true);
        ASSERT_TRUE(library->save().ok());
        round = library->mxCreatePrivateManagedObjectContext();
    }

    test::TemporaryLibrary database;
    std::shared_ptr<Context> library;
    std::shared_ptr<Context> round;
    // Must stay declared above caches, which is built from it and keeps looking at it: a test that
    // sets the flag after construction changes how later lookups behave.
    std::atomic<bool> freshBuild{false};
    EntityCache caches{freshBuild};
};

TEST_F(EntityCacheRound, RecordsFoundInARoundAreNotFetchedAgain)
{
    BaseSchema *document = caches.cachedEntity(QStringLiteral("doc"), round.get());
    ASSERT_TRUE(document);
    // The record has to belong to the round's own context and not to its parent, because the round
    // edits what it gets back.
    EXPECT_EQ(document->managedObjectContext(), round.get());
    EXPECT_TRUE(caches.cachedEntity(QStringLiteral("gone"), round.get())); // soft-deleted records too

    // A fetch by uid would no longer find the record under its old uid; the cache still does.
    document->setUid(QStringLiteral("renamed"));
    EXPECT_EQ(caches.cachedEntity(QStringLiteral("doc"), round.get()), document);

    // A uid not found is asked for again.
    EXPECT_EQ(caches.cachedEntity(QStringLiteral("later"), round.get()), nullptr);
    DocumentSchema *later = DocumentSchema::mxCreateRecord(round.get(), QStringLiteral("later"));
    EXPECT_EQ(caches.cachedEntity(QStringLiteral("later"), round.get()), later);

    caches.clearEntityCaches();
    EXPECT_TRUE(caches.entityCache.isEmpty());
    EXPECT_EQ(caches.cachedEntity(QStringLiteral("doc"), round.get()), nullptr); // fetched anew: now "renamed"
}

TEST_F(EntityCacheRound, AFreshBuildNeverAsksTheDatabase)
{
    freshBuild = true;
    EXPECT_EQ(caches.cachedEntity(QStringLiteral("doc"), round.get()), nullptr);
    // The refused lookup leaves no entry behind, so a record created later under that uid is not
    // hidden by it.
    EXPECT_TRUE(caches.entityCache.isEmpty());

    DocumentSchema *created = DocumentSchema::mxCreateRecord(round.get(), QStringLiteral("new"));
    caches.entityCache.insert(QStringLiteral("new"), created); // what the apply step does with a record it creates
    EXPECT_EQ(caches.cachedEntity(QStringLiteral("new"), round.get()), created);

    // The duplicate check still sees what an earlier round saved.
    EXPECT_TRUE(caches.uidExistsInDatabase(QStringLiteral("doc"), round.get()));
}

TEST_F(EntityCacheRound, TheUidSetIsLoadedOncePerRound)
{
    LogRecorder log;
    EXPECT_EQ(EntityCache::loadExistingUids(round.get()),
              (QSet<QString>{QStringLiteral("doc"), QStringLiteral("tag"), QStringLiteral("gone")}));
    EXPECT_EQ(EntityCache::loadExistingUids(nullptr), QSet<QString>());

    EXPECT_TRUE(caches.uidExistsInDatabase(QStringLiteral("tag"), round.get()));
    EXPECT_FALSE(caches.uidExistsInDatabase(QStringLiteral("new"), round.get()));
    // The direct load above found the same three uids, yet the message is counted once. It is thus
    // logged by the check that fills the set, and the second check reuses that set.
    EXPECT_EQ(log.count(MxLogLevel_info, QStringLiteral("#sync #read Loaded 3 existing UIDs for duplicate check")), 1);

    DocumentSchema::mxCreateRecord(round.get(), QStringLiteral("new"));
    EXPECT_FALSE(caches.uidExistsInDatabase(QStringLiteral("new"), round.get())); // the set is not updated

    caches.clearEntityCaches();
    EXPECT_EQ(caches.existingUidsCache, std::nullopt);
    // The reload sees the record although the child context was not saved: three saved uids and
    // one pending insert make 4.
    EXPECT_TRUE(caches.uidExistsInDatabase(QStringLiteral("new"), round.get()));
    EXPECT_EQ(log.count(MxLogLevel_info, QStringLiteral("#sync #read Loaded 4 existing UIDs for duplicate check")), 1);
}

TEST(MxSyncHistoryCache, AnswersTheNewestStateTheEngineProduced)
{
    MxSyncHistoryCache cache;
    const QVariantMap stored{{QStringLiteral("title"), QVariantList{3, QStringLiteral("a")}}};
    // With no entry for the uid, the version and values passed in come straight back.
    EXPECT_EQ(cache.history(QStringLiteral("u"), 3, stored), std::make_pair(qint64(3), stored));

    const QVariantMap written{{QStringLiteral("title"), QVariantList{7, QStringLiteral("b")}}};
    cache.store(QStringLiteral("u"), 7, written);
    // The context's copy of the record still shows version 3.
    EXPECT_EQ(cache.history(QStringLiteral("u"), 3, stored), std::make_pair(qint64(7), written));
    EXPECT_EQ(cache.history(QStringLiteral("other"), 1, {}), std::make_pair(qint64(1), QVariantMap()));

    {
        // The timestamp is set by hand so that the next store() can be checked against a known
        // value. The block releases the lock before store() is called.
        std::lock_guard locker(cache.lock);
        cache.cache[QStringLiteral("u")].timestamp = 1700000000.5;
    }
    cache.store(QStringLiteral("u"), 8, stored);
    std::lock_guard locker(cache.lock);
    // Version 7 became 8 and the values were replaced, while the entry kept the timestamp it had.
    EXPECT_EQ(cache.cache.value(QStringLiteral("u")), (SyncEntryHistory{8, 1700000000.5, stored}));
}

} // namespace
} // namespace kelvara
