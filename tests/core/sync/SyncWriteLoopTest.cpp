/*
 * Takes edits on a library's main context through to the numbered transaction files they leave in
 * a package, with a real store, sync manager and write queue. An edit is processed by hand, the
 * observer passes it to the write loop, and waiting for the queue makes files, status and
 * duplicate cache ready to compare. Files are read back as a header line and a JSON body, because
 * versions, indexes and hashes have to continue from one file to the next, even across a close.
 * Other cases make changes that must leave no file, or encode and decode the status by itself.
 */
#include "core/sync/SyncWriteLoop.h"

#include "core/model/BaseSchema.h"
#include "core/model/Context.h"
#include "core/model/DeviceIdentity.h"
#include "core/storage/AssetInfo.h"
#include "core/storage/DocumentAssetUrls.h"
#include "core/model/DocumentSchema.h"
#include "core/sync/DuplicateCache.h"
#include "core/foundation/json/JsonReader.h"
#include "core/sync/LocalFolder.h"
#include "core/foundation/json/MxJSONEncoder.h"
#include "core/storage/MxStorage.h"
#include "core/sync/MxSyncManager.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/model/Store.h"
#include "support/LogRecorder.h"
#include "support/storage/Package.h"
#include "support/sync/TestLibrary.h"
#include "core/sync/SyncTransaction.h"
#include "core/sync/SyncTransactionFile.h"
#include "core/model/TagSchema.h"
#include "support/ManualClock.h"
#include "support/Printers.h"
#include "SyncTestClients.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace kelvara {
namespace {

using test::TestLibrary;
using test::LogRecorder;
using test::Package;

// The one time the write loop sees: 1700000000 comes back as "t" in the headers and as the date of
// update, which makes whole files comparable byte for byte.
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);

// A library open with its sync manager: the package, the library's main
// context over a database of its own, and the write loop observing it.
class WriteLoopLibrary
{
public:
    // The checks here are EXPECT because GoogleTest's ASSERT macros cannot be used in a
    // constructor. If open() fails its ASSERT, only open() returns and the manager stays null,
    // which close() allows for.
    WriteLoopLibrary() : library(std::make_shared<TestLibrary>(package.url(), package.storage))
    {
        Result<std::shared_ptr<Store>> store = Store::open(databaseFolder.filePath(QStringLiteral("db.sqlite")));
        EXPECT_TRUE(store.ok());
        moc = Context::makeRoot(store.value());
        open();
    }
    ~WriteLoopLibrary() { close(); }

    // Called again after close() to reopen the same package. The context is kept across the two,
    // so record pointers held by a test stay usable.
    void open()
    {
        Result<std::shared_ptr<MxSyncManager>> made = MxSyncManager::create(library, false);
        ASSERT_TRUE(made.ok()) << made.error().message.toStdString();
        manager = made.value();
        // The clock is set before the observer is connected, so no change it passes on is stamped
        // with the real time.
        manager->writeLoop().setClock(test::ManualClock(kNow).dateTime());
        connection = observeLocalChanges(*moc, manager);
    }
    // What the library does when it closes: stop observing, write the status.
    void close()
    {
        // Nothing is left to do when a test has already closed the library itself or when opening
        // it failed; the destructor calls this in both cases.
        if (!manager)
            return;
        // The observer goes first: a change of the context after the status is written would
        // otherwise still reach the loop and be absent from the status.
        QObject::disconnect(connection);
        EXPECT_TRUE(manager->writeStatusAtClose());
        manager.reset();
    }
    // Writing happens on the manager's queue, so files, status and cache may be compared only
    // after this returns.
    void settle() { manager->writeQueue().waitUntilAllOperationsAreFinished(); }
    // What the read loop and the library have done by the time a library
    // closes in order: so the next opening keeps the status.
    void completeFirstRead()
    {
        manager->statusStorage().mutate([](SyncStatus &status) { status.initialSyncComplete = true; });
        manager->setFreshBuild(false);
        // Opening for writing creates an empty file where the manager's workspace id and the
        // package URL place the local database. The records of the test are elsewhere, in
        // db.sqlite of the temporary folder.
        QFile database(localDatabaseUrl(manager->config().workspaceId, package.url()).value().toLocalFile());
        ASSERT_TRUE(database.open(QIODevice::WriteOnly));
    }
    // An edit made and processed as the main thread's event loop would.
    void edit(const std::function<void()> &change)
    {
        // What one call changes is processed as one batch, so an insertion and a title set
        // together give a single file. No event loop runs here, hence the explicit processing
        // before the wait.
        change();
        moc->processPendingChanges();
        settle();
    }

    QString clientId() const { return manager->config().localClientId; }
    // Returned by value, so a status taken before an edit can be compared with the one after it.
    SyncStatus status() const { return manager->statusStorage().value(); }
    // The index is the file's number within this client's own sequence, starting at 0. The client
    // id is read from the open manager, so this needs an open library.
    QByteArray file(qint64 index) const
    {
        const Result<QStringList> path = syncTransactionPath(*package.storage, clientId(), index);
        EXPECT_TRUE(path.ok());
        return package.folder.contents(path.value().join(u'/'));
    }
    QByteArray body(qint64 index) const
    {
        const QByteArray bytes = file(index);
        // The body begins after the first newline. Without a newline indexOf gives -1, the start
        // becomes 0, and the whole content is returned.
        return bytes.mid(bytes.indexOf('\n') + 1);
    }
    QVariantMap header(qint64 index) const
    {
        const QByteArray bytes = file(index);
        // Text that is not JSON becomes an empty map, so a broken header shows up as a failed
        // comparison of its values.
        return JsonReader().read(bytes.left(bytes.indexOf('\n'))).valueOr(QVariant()).toMap();
    }
    // Judged by the bytes: a missing file has to read as empty, and a file without content would
    // count as missing too.
    bool hasFile(qint64 index) const { return !file(index).isEmpty(); }

    DocumentSchema *newDocument(const QString &uid)
    {
        DocumentSchema *document = moc->insertNew<DocumentSchema>();
        // A chosen uid replaces a generated one because it is written into the files as "_id" and
        // the bodies are compared exactly.
        document->mxSetPrimitiveValue(uid, QStringLiteral("uid"));
        return document;
    }

    // The order of these members matters. The library is built from the package, so the package
    // comes first; destruction runs backwards, so the manager and the context go before the
    // library, and the package goes last.
    Package package;
    QTemporaryDir databaseFolder;
    std::shared_ptr<TestLibrary> library;
    std::shared_ptr<Context> moc;
    std::shared_ptr<MxSyncManager> manager;
    // Belongs to the latest open(); close() needs it to stop the observing.
    QMetaObject::Connection connection;
};

// The names of the notifications posted while it lives, with their objects.
class PostedNotifications
{
public:
    PostedNotifications()
    {
        // Names outside this list are not recorded, so an exact comparison of `names` says nothing
        // about other notifications.
        for (const QLatin1String name :
             {mx_didUpdateRecords, mx_shouldUpdateTree, mx_shouldUpdateBadge, mx_shouldUpdatePDFView,
              mx_shouldCheckDocumentCount, mx_shouldUpdateView, mx_didChangeRevisionSafetyMode,
              mx_didChangeCurrencyUsed, mx_shouldUpdateTreeCell, mx_shouldUpdateTableCell}) {
            m_tokens.append(NotificationCenter::defaultCenter().addObserver(
                name, nullptr, NotificationCenter::Delivery::Posting, [this](const Notification &notification) {
                    // A notification without this key adds an invalid QVariant, which keeps
                    // `names` and `objects` equally long and matched by index.
                    const QVariant object = notification.userInfo.value(QLatin1String(kSyncNotificationObjectKey));
                    names.append(notification.name);
                    objects.append(object);
                }));
        }
    }
    // The callbacks hold a pointer to this object. A token left registered would let a later
    // notification append to a destroyed list.
    ~PostedNotifications()
    {
        for (const NotificationToken &token : m_tokens)
            NotificationCenter::defaultCenter().removeObserver(token);
    }
    QStringList names;
    QVariantList objects;

private:
    QList<NotificationToken> m_tokens;
};

using synctest::entry;

// Follows one document through two edits: the first file carries the full record, the second only
// what changed, and the status afterwards describes both.
TEST(SyncWriteLoop, CreationAndTitleEditBecomeChainedTransactionFiles)
{
    WriteLoopLibrary library;
    DocumentSchema *document = nullptr;
    library.edit([&] {
        document = library.newDocument(QStringLiteral("doc-1"));
        document->setTitle(QStringLiteral("Receipt"));
    });

    // File 0: the creation, "_v" 1, never the dates, the device named.
    ASSERT_TRUE(library.hasFile(0));
    const QVariantMap first = library.header(0);
    // With no file before it, file 0 names the package's info hash as its predecessor. From file 1
    // on, "p" is the hash of the preceding file.
    EXPECT_EQ(first.value(QStringLiteral("p")).toString(), library.package.infoHash);
    EXPECT_EQ(first.value(QStringLiteral("did")).toString(), currentDeviceId());
    EXPECT_EQ(first.value(QStringLiteral("app")).toString(), QStringLiteral("qz"));
    EXPECT_EQ(first.value(QStringLiteral("t")).toLongLong(), 1700000000);
    const QVariantMap created = JsonReader().read(library.body(0)).valueOr(QVariant()).toMap();
    EXPECT_EQ(created.value(QStringLiteral("_id")), QVariant(QStringLiteral("doc-1")));
    EXPECT_EQ(created.value(QStringLiteral("_v")).toLongLong(), 1);
    EXPECT_EQ(created.value(QStringLiteral("_type")), QVariant(QStringLiteral("doc")));
    EXPECT_EQ(created.value(QStringLiteral("title")), QVariant(QStringLiteral("Receipt")));
    EXPECT_EQ(created.value(QStringLiteral("_deleted")), QVariant(false));
    for (const char *never : {"created", "updated", "uid", "syncTime_", "syncHistory_", "dateCreated"})
        EXPECT_FALSE(created.contains(QLatin1String(never))) << never;
    // The record carries its version and the time, written silently.
    EXPECT_EQ(document->syncTime_(), 1);
    EXPECT_EQ(document->dateUpdated(), kNow);

    // File 1: only the title, exactly these bytes, chained to file 0.
    library.edit([&] { document->setTitle(QStringLiteral("Invoice 7")); });
    ASSERT_TRUE(library.hasFile(1));
    // The keys are in sorted order and unchanged fields such as "_deleted" are left out. The exact
    // bytes matter because the next file's "p" is a hash over this content.
    EXPECT_EQ(library.body(1), QByteArray(R"({"_id":"doc-1","_type":"doc","_v":2,"title":"Invoice 7"})"));
    // Encodes the same change independently, with the hash of file 0 as predecessor, so the header
    // line is compared along with the body.
    EXPECT_EQ(library.file(1), encodeTransactionFile({QVariantMap{{QStringLiteral("_id"), QStringLiteral("doc-1")},
                                                                  {QStringLiteral("_type"), QStringLiteral("doc")},
                                                                  {QStringLiteral("_v"), 2},
                                                                  {QStringLiteral("title"), QStringLiteral("Invoice 7")}}},
                                                     1700000000, contentHash(library.file(0)), std::nullopt,
                                                     std::nullopt, appBuildNumber()));
    const SyncStatus status = library.status();
    // The index the next file will get: files 0 and 1 exist, so it is 2. The hash beside it is
    // what that file will name as its predecessor.
    EXPECT_EQ(status.localIndex, 2);
    EXPECT_EQ(status.localPreviousHash, contentHash(library.file(1)));
    EXPECT_EQ(status.clientToDeviceId.value_or(QMap<QString, QString>{}).value(library.clientId()), currentDeviceId());
    // The history lists, for a record and a client, the indexes of the files that touched it, here
    // 0 and 1.
    EXPECT_EQ(status.entryTransactionHistory.value_or(EntryTransactionHistory{})
                  .clientsOf(QStringLiteral("doc-1"))
                  .value(library.clientId()),
              (QList<qint64>{0, 1}));
    // A field's history keeps its latest writer only: version 2 has replaced the entry that the
    // creation made.
    EXPECT_EQ(document->syncHistory().value(QStringLiteral("title")), QVariant(entry(2, library.clientId())));
}

// History keys are the ones the apply step compares: attribute names, and
// one key per member of a nested map's patch; other JSON attributes (the
// links) are one field.
TEST(SyncWriteLoop, RecordsHistoryUnderTheKeysTheApplyStepReads)
{
    WriteLoopLibrary library;
    DocumentSchema *document = nullptr;
    library.edit([&] {
        document = library.newDocument(QStringLiteral("doc-2"));
        document->setTagsJson(QStringLiteral(R"({"tag-a":true})"));
    });
    const QString cid = library.clientId();
    // The key joins the attribute name and the member name, although the file calls the attribute
    // "tags". Creation is version 1.
    EXPECT_EQ(document->syncHistory().value(QStringLiteral("tagsJson.tag-a")), QVariant(entry(1, cid)));

    library.edit([&] {
        document->setTagsJson(QStringLiteral(R"({"tag-b":true})"));
        document->setGross(Decimal::fromString(u"12.10"));
        document->setMxIsArchived(true);
        document->setLinksJson(QByteArray(R"({"mail":"m1"})"));
    });
    // Replacing {"tag-a":true} by {"tag-b":true} is sent as a patch: the dropped member becomes
    // null, the new one true. The links go out whole, and 12.10 loses its trailing zero.
    EXPECT_EQ(library.body(1),
              QByteArray(R"({"_id":"doc-2","_type":"doc","_v":2,"gross":12.1,"hide":true,"linksJson":{"mail":"m1"},)"
                         R"("tags":{"tag-a":null,"tag-b":true}})"));
    const QVariantMap history = document->syncHistory();
    for (const char *key : {"tagsJson.tag-a", "tagsJson.tag-b", "gross", "archived", "linksJson"})
        EXPECT_EQ(history.value(QLatin1String(key)), QVariant(entry(2, cid))) << key;
    // These are names used in the file, or keys at the wrong depth. An entry under one of them
    // would not be found by a lookup under the attribute name.
    for (const char *key : {"tags", "tagsJson", "hide", "linksJson.mail"})
        EXPECT_FALSE(history.contains(QLatin1String(key))) << key;

    // An unchanged JSON text and skipped fields alone make no file, but the
    // notifications still go out.
    PostedNotifications posted;
    // The tags differ from the stored text in spaces only, so they have to be compared as JSON and
    // not as strings; the date is a field that is not sent.
    library.edit([&] {
        document->setTagsJson(QStringLiteral(R"({ "tag-b" : true })"));
        document->setDateUpdated(kNow.addDays(1));
    });
    EXPECT_FALSE(library.hasFile(2));
    // No index is used up by an edit without a file. A skipped number would leave a gap in the
    // client's sequence.
    EXPECT_EQ(library.status().localIndex, 2);
    EXPECT_EQ(posted.names, QStringList{mx_didUpdateRecords});
    // The notification carries the list of changed uids, even though nothing was written for them.
    EXPECT_EQ(posted.objects, QVariantList{QStringList{QStringLiteral("doc-2")}});
}

TEST(SyncWriteLoop, HardDeletionSendsFourKeysAndVersionsKeepRising)
{
    WriteLoopLibrary library;
    TagSchema *tag = nullptr;
    library.edit([&] {
        tag = library.moc->insertNew<TagSchema>();
        tag->mxSetPrimitiveValue(QStringLiteral("tag-1"), QStringLiteral("uid"));
        tag->setTitle(QStringLiteral("Travel"));
    });
    // Saved first, so that the deletion further down is of a stored record and not of an insertion
    // still pending.
    ASSERT_TRUE(library.moc->save().ok());
    // Two edits before either is written: versions 2 and 3.
    tag->setTitle(QStringLiteral("Trips"));
    // Closes the first batch. Without it both titles would be processed together, and "Trips"
    // would never get a file of its own.
    library.moc->processPendingChanges();
    tag->setTitle(QStringLiteral("Journeys"));
    library.moc->processPendingChanges();
    // Starts recording after the title edits were processed, so the list expected below is that of
    // the deletion.
    PostedNotifications posted;
    library.edit([&] { library.moc->deleteObject(tag); });
    // The creation took version 1 and file 0; the two titles take 2 and 3, and the deletion takes
    // 4. Versions are therefore counted on even while earlier changes have not reached their
    // files.
    EXPECT_EQ(library.body(1), QByteArray(R"({"_id":"tag-1","_type":"tag","_v":2,"title":"Trips"})"));
    EXPECT_EQ(library.body(2), QByteArray(R"({"_id":"tag-1","_type":"tag","_v":3,"title":"Journeys"})"));
    EXPECT_EQ(library.body(3), QByteArray(R"({"_deleted":true,"_id":"tag-1","_type":"tag","_v":4})"));
    EXPECT_EQ(posted.names, (QStringList{mx_didUpdateRecords, mx_shouldUpdateTree}));
}

// Other clients' changes pushed in by the applying context, or saved while
// remoteChangesDepth is raised, are not written back; the interface is
// still told.
TEST(SyncWriteLoop, RemoteChangesMakeNoTransaction)
{
    WriteLoopLibrary library;
    library.edit([&] {
        library.newDocument(QStringLiteral("doc-3"))->setTitle(QStringLiteral("Local"));
    });
    ASSERT_TRUE(library.moc->save().ok());
    // The whole status is kept for comparison, so a moved index, a new hash or an added history
    // entry would each be noticed.
    const SyncStatus before = library.status();

    PostedNotifications posted;
    const std::shared_ptr<MVPrivateManagedObjectContext> child = library.moc->mxCreatePrivateManagedObjectContext();
    // The author has to be set before the save, since it is what marks the saved changes as coming
    // from other clients.
    child->setTransactionAuthor(QLatin1String(kSyncRemoteChangesAuthor));
    // Runs to its end before the test goes on. A failed ASSERT inside leaves only this lambda, not
    // the test.
    child->performAndWait([&] {
        auto *remote = record_cast<DocumentSchema>(BaseSchema::mxGetAnyRecord(child.get(), QStringLiteral("doc-3")));
        ASSERT_NE(remote, nullptr);
        remote->setTitle(QStringLiteral("From elsewhere"));
        remote->setCurrencyCode(QStringLiteral("CHF"));
        ASSERT_TRUE(child->save().ok());
    });
    library.settle();

    // The second way of marking remote changes: the depth covers what is processed while it is
    // above zero. It goes back to 0 only after edit() has waited for the queue.
    library.manager->remoteChangesDepth().setValue(1);
    library.edit([&] {
        auto *tag = library.moc->insertNew<TagSchema>();
        tag->setTitle(QStringLiteral("Remote tag"));
    });
    library.manager->remoteChangesDepth().setValue(0);

    EXPECT_FALSE(library.hasFile(1));
    EXPECT_EQ(library.status(), before);
    // Guards the call of first() below. Beyond the first name only presence is checked, so the
    // order of the others is left open.
    ASSERT_GE(posted.names.size(), 2);
    EXPECT_EQ(posted.names.first(), mx_didUpdateRecords);
    EXPECT_TRUE(posted.names.contains(mx_didChangeCurrencyUsed));
    EXPECT_TRUE(posted.names.contains(mx_shouldUpdateTableCell));
}

// The duplicate cache follows the document's files through local edits:
// added, changed, cleared, soft deleted and restored, hard deleted; while a
// round applies other clients' changes the write loop leaves it alone.
TEST(SyncWriteLoop, KeepsTheDuplicateCacheInStep)
{
    // Only size and checksum vary, as these two make up the cache's key; the other parts of the
    // URL are the same throughout.
    const auto urlOf = [](qint64 size, const char *checksum) {
        return AssetInfo{QStringLiteral("client1"), 1, size, QStringLiteral("application/pdf"),
                         QLatin1String(checksum), QStringLiteral("scan.pdf")}
            .assetUrl();
    };
    const auto keyOf = [](qint64 size, const char *checksum) { return AssetKey{size, QLatin1String(checksum)}; };
    const QString doc = QStringLiteral("doc-5");
    using Entries = QHash<AssetKey, QString>;

    WriteLoopLibrary library;
    DuplicateCache &cache = *library.library->duplicatesCache();
    DocumentSchema *document = nullptr;
    library.edit([&] {
        document = library.newDocument(doc);
        document->setMxIsDeleted(false);
        setMxAsset(*document, urlOf(100, "a"));
        setMxAssetOriginal(*document, urlOf(200, "b"));
    });
    // The file and its original have an entry each, and both lead to the same document.
    EXPECT_EQ(cache.entries(), (Entries{{keyOf(100, "a"), doc}, {keyOf(200, "b"), doc}}));
    ASSERT_TRUE(library.moc->save().ok());

    // The old key 100/a has to disappear along with the arrival of 300/c; an entry left behind
    // would report a duplicate of a file the document no longer has.
    library.edit([&] { setMxAsset(*document, urlOf(300, "c")); });
    EXPECT_EQ(cache.entries(), (Entries{{keyOf(300, "c"), doc}, {keyOf(200, "b"), doc}}));
    library.edit([&] { setMxAssetOriginal(*document, std::nullopt); });
    EXPECT_EQ(cache.entries(), (Entries{{keyOf(300, "c"), doc}}));
    // Puts the original back so that the soft deletion has two entries to remove.
    library.edit([&] { setMxAssetOriginal(*document, urlOf(200, "b")); });

    library.edit([&] { document->setMxIsDeleted(true); });
    EXPECT_EQ(cache.entries(), Entries{});
    // The document kept its URLs while it was deleted, so restoring it can add both entries again
    // without the files being set anew.
    library.edit([&] { document->setMxIsDeleted(false); });
    EXPECT_EQ(cache.entries(), (Entries{{keyOf(300, "c"), doc}, {keyOf(200, "b"), doc}}));
    ASSERT_TRUE(library.moc->save().ok());

    // Other clients' edit of the file reaches the library context; the apply
    // step has kept the cache, so the write loop must not touch it.
    const std::shared_ptr<MVPrivateManagedObjectContext> child = library.moc->mxCreatePrivateManagedObjectContext();
    child->setTransactionAuthor(QLatin1String(kSyncRemoteChangesAuthor));
    child->performAndWait([&] {
        auto *remote = record_cast<DocumentSchema>(BaseSchema::mxGetAnyRecord(child.get(), doc));
        ASSERT_NE(remote, nullptr);
        // The new file alone would add 400/d and the deletion alone would empty the cache, so the
        // unchanged entries below rule out a reaction to either.
        setMxAsset(*remote, urlOf(400, "d"));
        remote->setMxIsDeleted(true);
        ASSERT_TRUE(child->save().ok());
    });
    library.settle();
    EXPECT_EQ(cache.entries(), (Entries{{keyOf(300, "c"), doc}, {keyOf(200, "b"), doc}}));

    // The cache still holds 300/c and 200/b although the file set last was 400/d. Deleting the
    // record has to clear the entries the cache has for it, whatever the present file is.
    library.edit([&] { library.moc->deleteObject(document); });
    EXPECT_EQ(cache.entries(), Entries{});
}

// A change that cannot be written waits; at the close it is kept in the
// status file and the next opening writes it, in order, with the bytes it
// would have had.
TEST(SyncWriteLoop, UnwrittenChangesSurviveTheCloseAndAreWrittenAtTheNextOpening)
{
    WriteLoopLibrary library;
    // Without a storage the writes fail, while edits are still processed and given their versions.
    library.library->setStorage(nullptr);
    LogRecorder log;
    DocumentSchema *document = nullptr;
    library.edit([&] {
        document = library.newDocument(QStringLiteral("doc-4"));
        document->setTitle(QStringLiteral("A"));
    });
    library.edit([&] { document->setGross(Decimal::fromString(u"0.10")); });
    library.edit([&] { document->setTitle(QStringLiteral("C")); });
    EXPECT_EQ(library.manager->writeLoop().unwrittenTransactions().size(), 3);
    EXPECT_EQ(log.count(MxLogLevel_userWarn, QStringLiteral("Could not save 3 recent changes yet, will try again.")), 1);
    // One failure is logged for each of the three edits. Retrying all waiting changes every time
    // would have logged 1 + 2 + 3 = 6.
    EXPECT_EQ(log.count(MxLogLevel_warning, QStringLiteral("Error writing transaction: ")), 3);
    // The index moves only when a file has been written.
    EXPECT_EQ(library.status().localIndex, 0);

    // Read before the close, because the manager that knows it is gone afterwards.
    const QString clientId = library.clientId();
    // Has to come before close(), which writes the status this changes.
    library.completeFirstRead();
    library.close();
    // Given back only between close and reopening, so the changes can reach their files by no
    // other way than the status file.
    library.library->setStorage(library.package.storage);
    library.open();
    library.settle();

    // The reopened library must go on as the same client; a new id would start another sequence
    // and the files below would be looked up under it.
    ASSERT_EQ(library.clientId(), clientId);
    EXPECT_TRUE(library.manager->writeLoop().unwrittenTransactions().isEmpty());
    EXPECT_EQ(library.status().localIndex, 3);
    // Once written, the changes must leave the status, or the next opening would write them a
    // second time.
    EXPECT_FALSE(library.status().unwrittenTransactions.has_value());
    EXPECT_EQ(library.header(0).value(QStringLiteral("p")).toString(), library.package.infoHash);
    // A predecessor's hash is known only once that file is written, so the chain is right only if
    // the waiting changes are written one after another in their order.
    EXPECT_EQ(library.header(1).value(QStringLiteral("p")).toString(), contentHash(library.file(0)));
    EXPECT_EQ(library.header(2).value(QStringLiteral("p")).toString(), contentHash(library.file(1)));
    EXPECT_EQ(library.body(1), QByteArray(R"({"_id":"doc-4","_type":"doc","_v":2,"gross":0.1})"));
    EXPECT_EQ(library.body(2), QByteArray(R"({"_id":"doc-4","_type":"doc","_v":3,"title":"C"})"));
    EXPECT_EQ(library.header(2).value(QStringLiteral("t")).toLongLong(), 1700000000);
}

TEST(SyncWriteLoop, StatusKeepsUnwrittenTransactionsWithExactDecimals)
{
    SyncStatus status;
    status.localClientId = QStringLiteral("client");
    // The amount has 19 significant digits, more than a double can hold, so it stays exact only if
    // it never passes through one. The null must stay a null, since in a change it stands for a
    // removed value.
    status.unwrittenTransactions = QList<MxUnwrittenTransaction>{
        {{QVariantMap{{QStringLiteral("_id"), QStringLiteral("x")},
                      {QStringLiteral("amount"), QVariant::fromValue(*Decimal::fromString(u"1234567890.123456789"))},
                      {QStringLiteral("n"), QVariant::fromValue(nullptr)}}},
         42},
    };
    const Result<QByteArray> bytes = status.encoded();
    ASSERT_TRUE(bytes.ok());
    const Result<SyncStatus> decoded = SyncStatus::decode(bytes.value());
    ASSERT_TRUE(decoded.ok()) << decoded.error().message.toStdString();
    ASSERT_TRUE(decoded.value().unwrittenTransactions.has_value());
    const MxUnwrittenTransaction &read = decoded.value().unwrittenTransactions->first();
    EXPECT_EQ(read.timestamp, 42);
    // Encoding the decoded change again compares values and number format at once: a rounded
    // amount or a dropped null would alter these bytes.
    EXPECT_EQ(MxJSONEncoder{}.encodeToData(read.changes.first()),
              QByteArray(R"({"_id":"x","amount":1234567890.123456789,"n":null})"));
    // Without the key the status reads as before.
    status.unwrittenTransactions.reset();
    EXPECT_FALSE(SyncStatus::decode(status.encoded().value()).value().unwrittenTransactions.has_value());
}

} // namespace
} // namespace kelvara
