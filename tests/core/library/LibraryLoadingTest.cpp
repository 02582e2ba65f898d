/*
 * Loads libraries from start to ready, or to failure, through the opening harness and reads the
 * outcome from the log, the user defaults, the notifications and the records. Many tests open a
 * package, change it, close everything and open it again, since the second load is the one under
 * test. A log recorder is made just before that load so that its counts leave out the first. The
 * cases cover a damaged local database, a failing store, script imports that waited, and the
 * repairs and bookkeeping done as a load ends. User defaults, loading status and pending script
 * imports are shared by the whole process, not owned by a library.
 */
#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/foundation/threading/OperationQueue.h"
#include "core/library/DocumentReadError.h"
#include "core/library/MxLoadingStatus.h"
#include "core/library/PendingScriptImports.h"
#include "core/library/UnfinishedImports.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/CoreDataStack.h"
#include "core/model/DocumentCreation.h"
#include "core/model/DocumentSchema.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/MVUndoManager.h"
#include "core/model/Store.h"
#include "core/sync/MxSyncManager.h"
#include "LibraryOpeningSupport.h"
#include "support/LogRecorder.h"
#include "support/Printers.h"

#include <QFile>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// Makes one document in the ready library for each entry of `setUps` and saves.
void addDocuments(Library &library, const QList<std::function<void(DocumentSchema &)>> &setUps)
{
    // A failed ASSERT leaves only the function it stands in, here this helper or the lambda below,
    // and the calling test runs on with the failure recorded.
    const std::shared_ptr<Context> moc = library.moc();
    ASSERT_TRUE(moc);
    moc->performAndWait([&] {
        for (const auto &setUp : setUps) {
            DocumentSchema *document = createDocument(moc.get());
            ASSERT_TRUE(document);
            setUp(*document);
        }
    });
    moc->processPendingChanges();
    ASSERT_TRUE(mxSaveAndHandleError(*moc));
}

TEST(LibraryLoading, DamagedDatabaseIsRebuiltOnceFromTheLog)
{
    test::Package package;
    test::OpeningHarness harness;
    QString workspaceId;
    {
        const std::shared_ptr<Library> library = harness.openReady(package.url());
        ASSERT_TRUE(library);
        // Read while the library is open, because the path of the local database is worked out
        // from this id and the package URL.
        workspaceId = library->sync()->config().workspaceId;
        addDocuments(*library, {[](DocumentSchema &d) { d.setTitle(QStringLiteral("one")); },
                                [](DocumentSchema &d) { d.setTitle(QStringLiteral("two")); }});
        // The database must be closed before its file is overwritten, or the open connection could
        // still write to it.
        harness.closeAll();
    }
    const QString database = test::localDatabasePath(workspaceId, package.url());
    // SQLite keeps recent pages in the write-ahead log. If these files stayed, intact pages could
    // be read from them and the damage below might go unnoticed.
    for (const QString &companion : {QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(database + companion);
    QFile file(database);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A page full of one letter has no SQLite header, so the file exists but can't be read as a
    // database.
    file.write(QByteArray(4096, 'x'));
    file.close();
    test::LogRecorder log;

    const std::shared_ptr<Library> reopened = harness.openReady(package.url());
    ASSERT_TRUE(reopened);
    EXPECT_EQ(log.countExactly(MxLogLevel_info, QStringLiteral("Problem with existing database, fresh full sync.")), 1);
    // The local database held nothing usable, so both documents must have come back from the
    // transactions in the package.
    EXPECT_EQ(reopened->documentCount(), 2);
}

// Every failure of the load ends in one error line, one alert and one close.
TEST(LibraryLoading, FailuresEndInOneAlertAndOneCloseWithTheRebuildTriedOnlyForADamagedStore)
{
    // The column rebuilds is the number of extra attempts at the store. A missing model is no
    // fault of the database file, so it ends after one attempt. A problem with the store is
    // answered with one rebuild, and when that fails too the error says that repair didn't help.
    const struct {
        const char *name;
        CoreDataError failure;
        DocumentReadError::Case expected;
        int rebuilds;
    } rows[] = {
        {"missing model", CoreDataError::missingModel(), DocumentReadError::Case::internalDatabase, 0},
        {"the rebuilt store fails too", CoreDataError::problemsWithStore(),
         DocumentReadError::Case::internalDatabaseNoRepair, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        test::Package package;
        test::OpeningHarness harness;
        int attempts = 0;
        // Throws on each call, so the rebuild fails in the same way as the first attempt, and
        // counts the calls to show that there is no third one.
        harness.services.setupCoreDataStack = [&](const QUrl &, std::shared_ptr<AppWorkspace>) -> std::shared_ptr<Context> {
            ++attempts;
            throw row.failure;
        };
        test::LogRecorder log;

        const test::Opening opening = harness.open(package.url());
        ASSERT_TRUE(opening.library);
        // The library is handed out before its load has failed, so the end has to be awaited
        // through its state.
        ASSERT_TRUE(test::processEventsUntil([&] { return opening.library->libraryState() == LibraryState::closed; }));
        test::processPostedEvents();
        const QString prefix = QStringLiteral("#lib ") + opening.library->logLabel();
        // Gives 1 for the missing model and 2 for the damaged store.
        EXPECT_EQ(attempts, 1 + row.rebuilds);
        EXPECT_EQ(log.countExactly(MxLogLevel_info, QStringLiteral("Problem with existing database, fresh full sync.")),
                  row.rebuilds);
        EXPECT_EQ(log.count(MxLogLevel_error, QStringLiteral("#lib finishRead failed: ")), 1);
        EXPECT_EQ(log.count(MxLogLevel_warning, QStringLiteral("mxPresenError: ")), 1);
        const DocumentReadError expected(row.expected);
        EXPECT_TRUE(log.warnings().contains(QStringLiteral("mxPresenError: DocumentReadError.")
                                            + QLatin1String(expected.what())));
        // The log label ties the line to this library, and the exact count shows that the failure
        // path doesn't close it twice.
        EXPECT_EQ(log.countExactly(MxLogLevel_info, prefix + QStringLiteral(" close()")), 1);
        EXPECT_EQ(log.countExactly(MxLogLevel_info, prefix + QStringLiteral(" did close")), 1);
        EXPECT_FALSE(harness.controller().currentDocument());
    }
}

TEST(LibraryLoading, ScriptImportsThatWaitedAreHandedOverOnceInOrderToTheWaitingQueue)
{
    // Added before a library is open, so both batches have to wait for the next load. The text
    // under the empty key is the one recorded below.
    PendingScriptImports::append({{QString(), QStringLiteral("first")}, {QStringLiteral("type"), QStringLiteral("url")}});
    PendingScriptImports::append({{QString(), QStringLiteral("second")}});
    test::Package package;
    test::OpeningHarness harness;
    QStringList handed;
    // Starts true and is combined with each call's finding, so a single call with a running queue
    // turns it false for good. The size of the handed list shows that there were calls at all.
    bool queueWaited = true;
    harness.services.runScriptImport = [&](Library &, LibraryImportModule &module, const QVariantMap &arguments) {
        handed.append(arguments.value(QString()).toString());
        // At the handover the queue must be suspended and limited to one operation, so that what
        // the script imports enqueue neither starts early nor overtakes an earlier one.
        queueWaited = queueWaited && module.importQueue().isSuspended()
                      && module.importQueue().maxConcurrentOperationCount() == 1;
    };

    ASSERT_TRUE(harness.openReady(package.url()));
    EXPECT_EQ(handed, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_TRUE(queueWaited);
    // The second load finds the waiting list empty. If the first had left the entries in place,
    // handed would grow to four.
    harness.closeAll();
    ASSERT_TRUE(harness.openReady(package.url()));
    EXPECT_EQ(handed.size(), 2);
}

// Three transactions of another device, then a library with documents left
// busy and in the trash: the load counts, fixes and records as it ends.
TEST(LibraryStartup, ReadyFixesBusyDocumentsCountsActiveOnesAndKeepsThreeLoadDurations)
{
    test::Package package;
    // Each transaction names the hash of the one before it, and the first one names the hash of
    // the info file. The loop carries the returned hash forward to keep this chain unbroken.
    QString previous = package.infoHash;
    for (qint64 index = 0; index < 3; ++index) {
        const Result<QString> hash = writeSyncTransaction(
            *package.storage, QStringLiteral("0other00000000000000000001"), index,
            encodeTransactionFile({}, 1700000000 + index, previous, std::nullopt, std::nullopt, 0));
        ASSERT_TRUE(hash.ok());
        previous = hash.value();
    }
    const QString durationsKey = QStringLiteral("libraryLoadDurations");
    // Three entries are already stored, so the new one must push out the oldest: 1.0 goes, 2.0 and
    // 3.0 move up, and this load takes the last place.
    UserDefaults::standard().setValue(
        durationsKey, QVariantList{QVariant(QVariantList{1.0, 1.5}), QVariant(QVariantList{2.0, 2.5}),
                                   QVariant(QVariantList{3.0, 3.5})});
    QList<QVariantMap> progress;
    // The block writes to the local list by reference, so the observer has to be removed before
    // the test ends.
    const NotificationToken token = NotificationCenter::defaultCenter().addObserver(
        QString(mx_shouldUpdateProgressUI), nullptr, NotificationCenter::Delivery::Main,
        [&progress](const Notification &notification) { progress.append(notification.userInfo); });
    test::OpeningHarness harness;

    const std::shared_ptr<Library> library = harness.openReady(package.url());
    ASSERT_TRUE(library);
    EXPECT_EQ(MxLoadingStatus::shared().transactionCount(), 3) << "counted after the reset";
    // Delivery goes through the main event loop, so notifications still in the queue are let
    // through before the list is read.
    test::processPostedEvents();
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last().value(QStringLiteral("value")).toDouble(), 3.0);
    EXPECT_EQ(progress.last().value(QStringLiteral("max")).toDouble(), 3.0);
    // The last notification still reported 3 of 3; afterwards the shared status holds no progress,
    // so a finished load doesn't look like a running one.
    EXPECT_EQ(MxLoadingStatus::shared().progress(), std::nullopt);
    NotificationCenter::defaultCenter().removeObserver(token);
    const QVariantList durations = UserDefaults::standard().value(durationsKey).toList();
    ASSERT_EQ(durations.size(), 3);
    EXPECT_EQ(durations.at(0).toList(), (QVariantList{2.0, 2.5}));
    EXPECT_EQ(durations.at(1).toList(), (QVariantList{3.0, 3.5}));
    // The time taken differs from run to run, so only its sign can be checked.
    EXPECT_GE(durations.at(2).toList().at(1).toDouble(), 0.0);
    EXPECT_FALSE(library->loadStartTime());

    // One busy, one archived and one ordinary document: the count after reopening is 3 - 1 = 2,
    // since only the archived one is left out.
    addDocuments(*library, {[](DocumentSchema &d) { d.setBusy(true); },
                            [](DocumentSchema &d) { d.setMxIsArchived(true); },
                            [](DocumentSchema &) {}});
    harness.closeAll();
    test::LogRecorder log;
    const std::shared_ptr<Library> reopened = harness.openReady(package.url());
    ASSERT_TRUE(reopened);
    EXPECT_EQ(log.countExactly(MxLogLevel_info, QStringLiteral("#startup Fixing 1 documents stuck in busy state")), 1);
    EXPECT_EQ(reopened->documentCount(), 2) << "the busy one counts, the trashed one does not";
    // Queries the store for the flag itself, beyond the log line that reports the fix.
    EXPECT_EQ(mxCount(*reopened->moc(), QStringLiteral("DocumentSchema"),
                      Predicate::compare(QStringLiteral("busy"), Predicate::Operator::equal, true)),
              0);
    // Clearing the busy mark is a change made by the load, and the user must not be able to undo
    // it as if it were an edit.
    EXPECT_FALSE(reopened->moc()->undoManager()->canUndo());
}

// The opening's scans of every document (the duplicate cache, the busy
// documents, the count) leave nothing in the store's page cache.
TEST(LibraryStartup, TheReadyLibraryKeepsNoPagesOfItsOpeningScans)
{
    test::Package package;
    test::OpeningHarness harness;
    const std::shared_ptr<Library> library = harness.openReady(package.url());
    ASSERT_TRUE(library);
    // A thousand records against the limit of 262144 bytes below leaves about 262 bytes for each,
    // so pages kept from a full scan would soon exceed it.
    addDocuments(*library, QList<std::function<void(DocumentSchema &)>>(
                               1000, [](DocumentSchema &d) { d.setTitle(QStringLiteral("A title of some length")); }));
    // Adding the documents fills caches too. Only a fresh store shows what the opening itself
    // leaves behind.
    harness.closeAll();

    const std::shared_ptr<Library> reopened = harness.openReady(package.url());
    ASSERT_TRUE(reopened);
    const std::shared_ptr<Store> store = reopened->moc()->persistentStoreCoordinator();
    ASSERT_TRUE(store);
    EXPECT_LT(store->pageCacheBytes(), 256 * 1024);
}

// An import cut short by a quit or a crash leaves its document busy and
// without a file; the next load removes the documents of this device's
// imports and only frees the other busy ones. A database rebuilt from the
// log after a crash has lost the busy mark: the list alone names them then.
// The user is told once which files were not imported: those whose
// document goes, and those whose document never reached the database.
TEST(LibraryStartup, TheNextLoadRemovesTheDocumentsOfImportsCutShortOnThisDevice)
{
    test::Package package;
    test::OpeningHarness harness;
    QList<QStringList> reported;
    harness.services.reportImportsCutShort = [&reported](Library &, const QStringList &names) { reported.append(names); };
    // A document goes only when it is listed and has no file. The busy mark doesn't decide: the
    // second case goes without it, and the fourth stays with it.
    const struct {
        const char *title;
        bool listed; // created by an import of this device that did not finish
        bool busy;
        bool hasFile;
        bool kept;
    } cases[] = {
        {"cut short", true, true, false, false},
        {"cut short, its busy mark lost to a rebuilt database", true, false, false, false},
        {"cut short after its file was stored", true, true, true, true},
        {"another device's import", false, true, false, true},
        {"a document of no import without a file", false, false, false, true},
    };
    {
        const std::shared_ptr<Library> library = harness.openReady(package.url());
        ASSERT_TRUE(library);
        QList<std::function<void(DocumentSchema &)>> setUps;
        for (const auto &c : cases) {
            // The block holds the library by value and the case by reference; the table outlives
            // the blocks, which end with this scope.
            setUps.append([&c, library](DocumentSchema &d) {
                d.setTitle(QString::fromUtf8(c.title));
                d.setBusy(c.busy);
                if (c.hasFile)
                    d.setAsset(QStringLiteral("asset:///0client0000000000000000001/1/1.dat"));
                // The list is keyed by the document's uid, which exists only once the record has
                // been made, so the entry is added from inside the set-up.
                if (c.listed)
                    unfinishedImports(*library).add(d.uid().value_or(QString()), u"/home/u/"_s + QString::fromUtf8(c.title));
            });
        }
        addDocuments(*library, setUps);
        // Listed by an import whose document never reached the database.
        unfinishedImports(*library).add(u"0neversaved000000000000001"_s, u"/home/u/never saved.png"_s);
        harness.closeAll();
    }
    test::LogRecorder log;
    const std::shared_ptr<Library> reopened = harness.openReady(package.url());
    ASSERT_TRUE(reopened);
    // The 2 are the first two cases. The entry that was never saved has no document to remove and
    // isn't counted here.
    EXPECT_EQ(log.countExactly(MxLogLevel_info, QStringLiteral("#startup Removed 2 documents whose import was cut short")), 1);
    QStringList titles;
    for (DocumentSchema *document : mxFetchRecords<DocumentSchema>(*reopened->moc())) {
        titles.append(document->title().value_or(QString()));
        // Holds for the documents that stay as well: the third and fourth cases were busy and have
        // been freed.
        EXPECT_FALSE(document->busy());
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(titles.contains(QString::fromUtf8(c.title)), c.kept);
    }
    // The list is emptied whatever became of each entry, including the import whose file was
    // stored and the one without a document.
    EXPECT_EQ(unfinishedImports(*reopened).uids(), QStringList());
    ASSERT_EQ(reported.size(), 1);
    // Sorted first, so that the test doesn't depend on the order of the report. It has three
    // names, one more than the documents removed, because of the import that was never saved.
    QStringList notImported = reported.first();
    notImported.sort();
    EXPECT_EQ(notImported, (QStringList{u"/home/u/cut short"_s, u"/home/u/cut short, its busy mark lost to a rebuilt database"_s,
                                        u"/home/u/never saved.png"_s}));
    EXPECT_EQ(log.count(MxLogLevel_user, u"Kelvara ended before these files were imported: "_s), 1);

    // Told once: the next load has nothing to say.
    harness.closeAll();
    ASSERT_TRUE(harness.openReady(package.url()));
    EXPECT_EQ(reported.size(), 1);
}

} // namespace
} // namespace kelvara
