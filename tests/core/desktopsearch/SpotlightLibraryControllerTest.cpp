/*
 * Follows document changes from a real library into its desktop search index file. A saved edit or
 * a sync round queues changes in the controller's indexer, a timer on the test's scheduler delays
 * the flush, and the flush writes the file, which the tests then read through a reader of their
 * own. Since this happens asynchronously, the helpers pump events until a timer, a state or a log
 * line appears. Their order is fixed: save, wait for the timer, advance time, wait for the flush.
 * A cursor in the user defaults records whether the index is current.
 */
#include "core/desktopsearch/CoreDataSpotlightSource.h"
#include "core/desktopsearch/SearchIndexFile.h"
#include "core/desktopsearch/SpotlightEntityRegistry.h"
#include "core/desktopsearch/SpotlightIntents.h"
#include "core/desktopsearch/SpotlightLibraryController.h"
#include "core/desktopsearch/UserDefaultsSpotlightCursorStore.h"
#include "SpotlightPrinters.h"
#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/model/CategorySchema.h"
#include "core/model/ContactSchema.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/storage/MxStorage.h"
#include "core/storage/MxStorageSystem.h"
#include "core/sync/SyncRound.h"
#include "support/desktopsearch/DesktopSearchOpening.h"
#include "support/library/LibraryWithModules.h"
#include "support/library/OpeningHarness.h"
#include "support/LogRecorder.h"
#include "support/storage/Package.h"
#include "support/sync/Device.h"
#include "support/sync/EncryptedPackage.h"
#include "support/Waiting.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;
using Kind = SpotlightIndexer::State::Kind;

// A library opened as the application opens it, with desktop search on,
// its index in a temporary folder and the flush delay in the test's hand.
struct ControllerFixture : testing::Test, test::DesktopSearchOpening
{
    // Checks that the search module exists, because the tests go on to use its controller by
    // reference. EXPECT is used since ASSERT returns without a value and so cannot stand in a
    // function that returns the library.
    std::shared_ptr<Library> open(const QUrl &url, const QString &workspaceId)
    {
        std::shared_ptr<Library> library = DesktopSearchOpening::open(url, workspaceId);
        EXPECT_TRUE(library && test::modulesOf(*library)->spotlight());
        return library;
    }
    // Gives a settled starting point, so that flushes and passes counted afterwards belong to the
    // test's own changes. A failing ASSERT leaves this helper, not the calling test.
    void waitUntilCurrent(SpotlightLibraryController &controller)
    {
        ASSERT_TRUE(test::processEventsUntil([&] { return controller.indexer().state().kind == Kind::upToDate; }));
    }
    // Saves the edit of the library's documents.
    void edit(const std::shared_ptr<Library> &library, const std::function<void(Context &)> &change)
    {
        const std::shared_ptr<Context> moc = library->moc();
        moc->performAndWait([&] { change(*moc); });
        ASSERT_TRUE(mxSaveAndHandleError(*moc));
    }
    // Lets the flush delay pass once the save has arrived, and waits until
    // the index has the changes.
    void flush()
    {
        // Taken before time moves, so that the line of an earlier flush is not mistaken for this
        // one.
        const int before = flushes();
        // Time advanced before the timer exists would not count towards its delay, and the wait
        // below would then never be satisfied.
        ASSERT_TRUE(test::processEventsUntil([this] { return scheduler->waitingTimers() > 0; }));
        scheduler->advance(750);
        // Firing the timer is not the end of the write; the log line is the sign that the changes
        // were applied.
        ASSERT_TRUE(test::processEventsUntil([&] { return flushes() > before; }));
    }
    // Counts flushes by their log line. The text has to match the indexer's message, or flush()
    // waits in vain.
    int flushes() const { return log.count(MxLogLevel_debug, u"#spotlight applied "_s); }
    // Opens the file anew for each query, so the answer shows what has been written and not what
    // the controller holds in memory. A file that cannot be opened yields an empty list, the same
    // as no hits. At most 50 ids come back.
    QStringList found(const SpotlightLibraryController &controller, const QString &query) const
    {
        Result<std::unique_ptr<SearchIndexFile>> reader = SearchIndexFile::open(controller.indexPath());
        QStringList ids;
        if (reader.ok()) {
            for (const SearchIndexHit &hit : reader.value()->search(query, 50).valueOr({}))
                ids.append(hit.id);
        }
        return ids;
    }

    test::LogRecorder log;
};

using SpotlightLibraryControllerTest = ControllerFixture;

// Covers the ways a document can leave a search result: a new title, archiving and deletion.
TEST_F(SpotlightLibraryControllerTest, EditsArchivesAndDeletesReachTheIndex)
{
    test::Package package;
    const std::shared_ptr<Library> library = open(package.url(), u"0workspace0000000000000001"_s);
    SpotlightLibraryController &controller = controllerOf(library);
    waitUntilCurrent(controller);
    // While search is on, the intents reach this library through the registry, under its workspace
    // id.
    EXPECT_EQ(SpotlightEntityRegistry::shared().source(controller.workspaceId()), controller.source());

    edit(library, [](Context &moc) {
        for (const QString &uid : {u"a"_s, u"b"_s, u"c"_s})
            DocumentSchema::mxCreateRecord(&moc, uid, u"Hotel Müller "_s + uid);
    });
    flush();
    // Matching ignores case and diacritics: "muller" finds "Müller", and "backerei" below finds
    // "Bäckerei".
    EXPECT_EQ(found(controller, u"muller"_s), (QStringList{u"a"_s, u"b"_s, u"c"_s}));

    edit(library, [](Context &moc) {
        DocumentSchema::mxGetRecord(&moc, u"a"_s)->setTitle(u"Bäckerei Schmidt"_s);
        DocumentSchema::mxGetRecord(&moc, u"b"_s)->setMxIsArchived(true);
        DocumentSchema::mxGetRecord(&moc, u"c"_s)->setMxIsDeleted(true);
    });
    flush();
    EXPECT_TRUE(found(controller, u"muller"_s).isEmpty());
    EXPECT_EQ(found(controller, u"backerei"_s), QStringList{u"a"_s});

    // Three saves within the delay make one flush.
    const int before = flushes();
    for (const QString &title : {u"one"_s, u"two"_s, u"three"_s}) {
        // Each save reaching the index asks for a flush of its own; time
        // moves on only once this one has.
        const size_t waiting = scheduler->waitingTimers();
        edit(library, [&title](Context &moc) { DocumentSchema::mxGetRecord(&moc, u"a"_s)->setTitle(title); });
        ASSERT_TRUE(test::processEventsUntil([&] { return scheduler->waitingTimers() > waiting; }));
        scheduler->advance(500);
    }
    // The saves happen at 0, 500 and 1000, and the loop ends at 1500. These 250 bring the clock to
    // 1750, which is 750 after the last save. The moments 750 and 1250, when the first two saves
    // would have been due, have passed by then and must not have caused a flush of their own.
    scheduler->advance(250);
    ASSERT_TRUE(test::processEventsUntil([&] { return flushes() > before; }));
    // An exact count, as one flush per save would leave the same final title in the index and go
    // unnoticed.
    EXPECT_EQ(flushes(), before + 1);
    EXPECT_EQ(found(controller, u"three"_s), QStringList{u"a"_s});
    EXPECT_TRUE(found(controller, u"two"_s).isEmpty());
}

TEST_F(SpotlightLibraryControllerTest, ClosingDropsPendingChanges)
{
    test::Package package;
    const QString workspaceId = u"0workspace0000000000000001"_s;
    const std::shared_ptr<Library> library = open(package.url(), workspaceId);
    SpotlightLibraryController &controller = controllerOf(library);
    waitUntilCurrent(controller);
    // Copied before closing, so the file can be examined afterwards without asking the controller.
    const QString indexPath = controller.indexPath();
    edit(library, [](Context &moc) { DocumentSchema::mxCreateRecord(&moc, u"a"_s, u"Unsaved"_s); });
    // The change must already be queued when the library closes, otherwise there would be nothing
    // to drop. Time is deliberately not advanced here.
    ASSERT_TRUE(test::processEventsUntil([this] { return scheduler->waitingTimers() > 0; }));

    harness.closeAll();
    EXPECT_EQ(log.countExactly(MxLogLevel_info, u"#spotlight dropping 1 unwritten changes in "_s + workspaceId), 1);
    UserDefaultsSpotlightCursorStore store(defaults, UserDefaultsSpotlightCursorStore::kDefaultPrefix);
    EXPECT_EQ(store.cursor(workspaceId), std::nullopt); // the next opening runs a pass
    EXPECT_EQ(SpotlightEntityRegistry::shared().source(workspaceId), nullptr);
    // Moves past the flush delay after closing: a timer left over from the pending change must not
    // write to the index any more.
    scheduler->advance(1000);
    test::processPostedEvents();
    Result<std::unique_ptr<SearchIndexFile>> reader = SearchIndexFile::open(indexPath);
    ASSERT_TRUE(reader.ok());
    // The fallback of -1 keeps a failed count from passing as an empty index.
    EXPECT_EQ(reader.value()->count().valueOr(-1), 0);
}

// The document is shown to be in the index first, so the empty result after switching off means
// that it was removed.
TEST_F(SpotlightLibraryControllerTest, SwitchingOffEmptiesTheIndex)
{
    test::Package package;
    const std::shared_ptr<Library> library = open(package.url(), u"0workspace0000000000000001"_s);
    SpotlightLibraryController &controller = controllerOf(library);
    edit(library, [](Context &moc) { DocumentSchema::mxCreateRecord(&moc, u"a"_s, u"Visible"_s); });
    flush();
    ASSERT_EQ(found(controller, u"visible"_s), QStringList{u"a"_s});

    controller.setEnabled(false);
    // Emptying the index runs asynchronously; the state turns to off when it is done.
    ASSERT_TRUE(test::processEventsUntil([&] { return controller.indexer().state().kind == Kind::off; }));
    EXPECT_TRUE(found(controller, u"visible"_s).isEmpty());
    // Switching off also withdraws the library from the intents and takes its workspace out of the
    // enabled list in the user defaults.
    EXPECT_EQ(SpotlightEntityRegistry::shared().source(controller.workspaceId()), nullptr);
    EXPECT_FALSE(SpotlightEnabledWorkspaces::read(defaults).contains(controller.workspaceId()));

    // Saves while switched off queue nothing.
    edit(library, [](Context &moc) { DocumentSchema::mxCreateRecord(&moc, u"b"_s, u"Later"_s); });
    // Delivers what the save has posted. Without this the count could be 0 merely because the
    // notification had not arrived yet.
    test::processPostedEvents();
    EXPECT_EQ(controller.indexer().pendingCount(), 0);
}

TEST_F(SpotlightLibraryControllerTest, AnEncryptedLibraryNeverReachesTheIndexFile)
{
    test::EncryptedPackage package;
    // Has to be set before opening, which asks for the password.
    harness.answerPassword(test::EncryptedPackage::password());
    const std::shared_ptr<Library> library = open(package.url(), u"0secret000000000000000001"_s);
    SpotlightLibraryController &controller = controllerOf(library);
    // Both hold at once: the search switch is on, so it is the encryption that keeps the content
    // out.
    EXPECT_TRUE(controller.isEnabled());
    EXPECT_TRUE(controller.isEncrypted());

    // Tries the ways content could get into the index: a saved edit, an explicit rebuild and the
    // passing of the flush delay, followed by closing the library.
    edit(library, [](Context &moc) { DocumentSchema::mxCreateRecord(&moc, u"a"_s, u"Geheimwort"_s); });
    controller.rebuild();
    scheduler->advance(1000);
    test::processPostedEvents();
    harness.closeAll();

    EXPECT_EQ(SpotlightEntityRegistry::shared().source(u"0secret000000000000000001"_s), nullptr);
    // Looks at the raw bytes of the files directly in the index folder instead of querying, so the
    // title would also be noticed where a search does not reach.
    QDirIterator files(environment.indexFolder, QDir::Files);
    int read = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("Geheimwort")) << file.fileName().toStdString();
        ++read;
    }
    // Without at least one file read, the loop above would have checked nothing.
    EXPECT_GE(read, 1);
}

// A round large enough to go straight to the store (here: more than two
// records) reindexes exactly the documents it wrote (changed, made and
// deleted) and those naming a contact it renamed; no full pass runs.
TEST_F(SpotlightLibraryControllerTest, ALargeRoundIndexesExactlyItsDocuments)
{
    test::Package package;
    const std::shared_ptr<Library> library = open(package.url(), u"0workspace0000000000000001"_s);
    SpotlightLibraryController &controller = controllerOf(library);
    waitUntilCurrent(controller);
    const std::shared_ptr<MxSyncManager> manager = library->sync();
    // Lowers the threshold so that small rounds take the direct way: the first one below brings
    // seven records, the second five.
    manager->setStoreBatchSize(2);
    QTemporaryDir links;
    const QString secondPath = links.filePath(u"Second.kelvara-space"_s);
    // The second device works on the same package through a link, which gives it a URL and a
    // storage system of its own while both share the files.
    ASSERT_TRUE(QFile::link(package.url().toLocalFile(), secondPath));
    const QUrl secondUrl = QUrl::fromLocalFile(secondPath);
    test::Device second(secondUrl, std::make_shared<MxStorageSystem>(secondUrl));
    // Carries the second device's edits over to the library. The device must finish its round
    // first, or the library's round has nothing to read. Waiting pumps events instead of blocking,
    // and the last call delivers what the finished round has posted, so that the indexer has heard
    // of it.
    const auto readRound = [&] {
        second.round();
        auto round = std::make_shared<SyncOperation>(manager, library);
        manager->syncQueue().addOperation(round);
        ASSERT_TRUE(test::processEventsUntil([&] { return round->isFinished(); }));
        test::processPostedEvents();
    };
    // Returns the flush lines from the given position on. Called with 0 it returns them all, and
    // the size of that list serves as the mark for a later call.
    const auto appliedSince = [&](qsizetype from) {
        QStringList lines = log.messages(MxLogLevel_debug);
        lines.removeIf([](const QString &line) { return !line.startsWith(u"#spotlight applied "_s); });
        return lines.mid(from);
    };
    // Sorted because the order of the hits is not what is being tested.
    const auto sortedFound = [&](const QString &query) {
        QStringList ids = found(controller, query);
        ids.sort();
        return ids;
    };

    second.edit([&] {
        ContactSchema::mxCreateRecord(second.moc.get(), u"c1"_s, u"ACME GmbH"_s);
        for (int i = 0; i < 6; ++i)
            DocumentSchema::mxCreateRecord(second.moc.get(), u"doc%1"_s.arg(i), u"Invoice %1"_s.arg(i));
        // doc0 is the document that names the contact. Its own record stays untouched in the
        // second round, so it can be reindexed only because of the contact's new name.
        DocumentSchema::mxGetRecord(second.moc.get(), u"doc0"_s)->setContact(u"c1"_s);
    });
    readRound();
    flush();
    ASSERT_EQ(found(controller, u"invoice"_s).size(), 6);
    ASSERT_EQ(found(controller, u"acme"_s), QStringList{u"doc0"_s});
    // Marks taken after the first round, so that its passes and flushes do not count towards the
    // second.
    const qsizetype passes = log.count(MxLogLevel_info, u"#spotlight full pass over "_s);
    const qsizetype applied = appliedSince(0).size();

    // Two changed titles, one deletion, one new document and one renamed contact. doc4 and doc5
    // are left alone, and reindexing them too would raise the number of updates above four.
    second.edit([&] {
        DocumentSchema::mxGetRecord(second.moc.get(), u"doc1"_s)->setTitle(u"Taxi Berlin"_s);
        DocumentSchema::mxGetRecord(second.moc.get(), u"doc2"_s)->setTitle(u"Taxi Hamburg"_s);
        DocumentSchema::mxGetRecord(second.moc.get(), u"doc3"_s)->setMxIsDeleted(true);
        DocumentSchema::mxCreateRecord(second.moc.get(), u"doc6"_s, u"Taxi Köln"_s);
        ContactSchema::mxGetRecord(second.moc.get(), u"c1"_s)->setTitle(u"Globex"_s);
    });
    readRound();
    // Until its documents are in, the index does not count as current (a
    // close now leaves the next opening a pass).
    UserDefaultsSpotlightCursorStore store(defaults, UserDefaultsSpotlightCursorStore::kDefaultPrefix);
    // The round has been read but its documents are still waiting for the flush, hence no cursor
    // yet.
    EXPECT_EQ(store.cursor(controller.workspaceId()), std::nullopt);
    flush();
    EXPECT_EQ(log.count(MxLogLevel_info, u"#spotlight full pass over "_s), passes);
    // doc1, doc2, doc6 and doc0 (naming the contact) written; doc3 removed.
    EXPECT_EQ(appliedSince(applied),
              QStringList{u"#spotlight applied 4 updates, 1 removals in 0workspace0000000000000001"_s});
    EXPECT_EQ(sortedFound(u"taxi"_s), (QStringList{u"doc1"_s, u"doc2"_s, u"doc6"_s}));
    EXPECT_EQ(found(controller, u"globex"_s), QStringList{u"doc0"_s});
    EXPECT_TRUE(found(controller, u"acme"_s).isEmpty());
    // doc0 keeps its title although it was rewritten for the contact, and doc4 and doc5 keep their
    // old entries.
    EXPECT_EQ(sortedFound(u"invoice"_s), (QStringList{u"doc0"_s, u"doc4"_s, u"doc5"_s}));
    // The index counts as current again: opening again finds nothing to do.
    EXPECT_EQ(store.cursor(controller.workspaceId()),
              (SpotlightCursor{kSpotlightSchemaHash, controller.source()->cursorToken()}));
}

// Find, sum and the index name a document's contact and category as the
// library holds them now: once another device has deleted them, they name
// and match nothing, without a restart. That device had not yet seen the
// document naming them, so it wrote the deletions alone.
TEST_F(SpotlightLibraryControllerTest, DesktopSearchForgetsWhatAnotherDeviceDeleted)
{
    test::Package package;
    const std::shared_ptr<Library> library = open(package.url(), u"0workspace0000000000000001"_s);
    SpotlightLibraryController &controller = controllerOf(library);
    waitUntilCurrent(controller);
    // Goes further than edit(): the transactions are also written to the package, and the call
    // waits for the write queue, so the second device can read them in its next round.
    const auto write = [&](const std::function<void(Context &)> &change) {
        edit(library, change);
        library->sync()->flushUnwrittenTransactions();
        library->sync()->writeQueue().waitUntilAllOperationsAreFinished();
    };
    write([](Context &moc) {
        ContactSchema::mxCreateRecord(&moc, u"c1"_s, u"ACME GmbH"_s);
        CategorySchema::mxCreateRecord(&moc, u"k1"_s, u"Travel"_s);
    });
    QTemporaryDir links;
    const QString secondPath = links.filePath(u"Second.kelvara-space"_s);
    ASSERT_TRUE(QFile::link(package.url().toLocalFile(), secondPath));
    const QUrl secondUrl = QUrl::fromLocalFile(secondPath);
    test::Device second(secondUrl, std::make_shared<MxStorageSystem>(secondUrl));
    // Has to come before the document is created. The second device then knows the contact and the
    // category but not the document that names them.
    second.round();
    write([](Context &moc) {
        DocumentSchema *document = DocumentSchema::mxCreateRecord(&moc, u"doc"_s, u"Taxi"_s);
        document->setContact(u"c1"_s);
        document->setCategory(u"k1"_s);
        document->setGross(Decimal::fromString(u"12.5"_s));
        document->setCurrencyCode(u"EUR"_s);
    });
    flush();
    // One query with a word from each name, so both the contact and the category are shown to be
    // indexed with the document.
    ASSERT_EQ(found(controller, u"acme travel"_s), QStringList{u"doc"_s});

    // Used before and after the deletions. The first field filters by contact, the second by
    // category.
    const struct {
        const char *name;
        SpotlightDocumentFilter filter;
    } filters[] = {
        {"by the contact", {u"acme"_s, {}, {}, {}, {}}},
        {"by the category", {{}, u"travel"_s, {}, {}, {}}},
    };
    // Shows that both filters match beforehand; otherwise finding nothing later would prove
    // nothing.
    for (const auto &f : filters) {
        SCOPED_TRACE(f.name);
        ASSERT_EQ(SpotlightIntents::findReceipts(f.filter).value().documents.size(), 1);
        ASSERT_EQ(SpotlightIntents::sumReceipts(f.filter).value().count, 1);
    }

    second.edit([&] {
        ContactSchema::mxGetRecord(second.moc.get(), u"c1"_s)->setMxIsDeleted(true);
        CategorySchema::mxGetRecord(second.moc.get(), u"k1"_s)->setMxIsDeleted(true);
    });
    // The second device writes its deletions first, then the library reads them in a round of its
    // own.
    second.round();
    const std::shared_ptr<MxSyncManager> manager = library->sync();
    auto round = std::make_shared<SyncOperation>(manager, library);
    manager->syncQueue().addOperation(round);
    ASSERT_TRUE(test::processEventsUntil([&] { return round->isFinished(); }));
    test::processPostedEvents();
    // The document still stores the id of the deleted contact. The name must therefore vanish
    // because the id no longer leads to a live contact, not because the document was changed.
    ASSERT_EQ(DocumentSchema::mxGetRecord(library->moc().get(), u"doc"_s)->contact(), u"c1"_s);
    // The deletions alone must have queued the document for reindexing, or this would wait for a
    // timer that never comes.
    flush();
    EXPECT_TRUE(found(controller, u"acme"_s).isEmpty());
    EXPECT_TRUE(found(controller, u"travel"_s).isEmpty());
    // The document itself stays searchable by its title; only the two names are gone.
    EXPECT_EQ(found(controller, u"taxi"_s), QStringList{u"doc"_s});

    for (const auto &f : filters) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(SpotlightIntents::findReceipts(f.filter).value().dialog, u"No receipts match."_s);
        // The amount of 12.5 is still there, so a count of 0 comes from the filter no longer
        // matching.
        EXPECT_EQ(SpotlightIntents::sumReceipts(f.filter).value().count, 0);
    }
    const Result<FindReceiptsResult> all = SpotlightIntents::findReceipts({});
    ASSERT_EQ(all.value().documents.size(), 1);
    // The fields are empty, rather than showing the old name or the bare id.
    EXPECT_EQ(all.value().documents.front().contact, std::nullopt);
    EXPECT_EQ(all.value().documents.front().category, std::nullopt);
}

} // namespace
} // namespace kelvara
