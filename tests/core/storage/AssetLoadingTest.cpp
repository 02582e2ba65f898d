/*
 * Checks how a document's asset bytes are loaded while a sync service may still be delivering the
 * file. The fixture joins a temporary package folder, a library with its asset store, a fake
 * service that reports whatever status a test sets, and an observer that records key changes. A
 * typical test stores bytes, sets the status, starts a lazy load and then brings about arrival,
 * error or time-out itself, checking state, watch and log after each step. Loading states, watches
 * and time-outs are looked up by asset URL and live outside the fixture. The closing tests cover
 * path shortening and the real folder services.
 */
#include "core/storage/AssetLoading.h"

#include "core/storage/AssetInfo.h"
#include "core/model/Context.h"
#include "core/model/DocumentSchema.h"
#include "support/storage/FakeUbiquityService.h"
#include "core/storage/AssetStore.h"
#include "core/storage/MxStorageSystem.h"
#include "StorageTestSupport.h"
#include "support/Printers.h"
#include "support/Waiting.h"
#include "support/model/TemporaryLibrary.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

namespace kelvara {
namespace {

using storagetest::FakeUbiquityService;
using storagetest::AssetLibrary;
using test::LogRecorder;
using test::processEventsUntil;
using test::PackageFolder;
using storagetest::ScopedUbiquityService;

using storagetest::kClientId;

// One call of the key observer. A change produces two of these, one before and one after, and
// tests compare their order.
struct Announcement
{
    // Only compared for identity and never followed, so it does no harm if the record goes away
    // first.
    DocumentSchema *document;
    QString key;
    DocumentKeyChange phase;
};

class AssetLoadingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_context = m_library.open(QStringLiteral("library.sqlite"));
        ASSERT_TRUE(m_context);
        library = std::make_shared<AssetLibrary>(package.url());
        // The lambda holds its own shared pointer, so the library stays alive until TearDown
        // replaces the provider, even if the fixture's pointer were reset earlier.
        setCurrentLibraryProvider([lib = library] { return lib; });
        // The callback captures the fixture by address. It has to be removed in TearDown, or a
        // change announced during a later test would write into a destroyed object.
        m_observer = addDocumentKeyObserver([this](DocumentSchema &changed, const QString &key, DocumentKeyChange phase) {
            announcements.push_back({&changed, key, phase});
        });
        document = DocumentSchema::mxCreateRecord(m_context.get());
        ASSERT_TRUE(document);
    }
    void TearDown() override
    {
        removeDocumentKeyObserver(m_observer);
        setCurrentLibraryProvider({});
        // One test lowers this global limit to 20 ms; left in place, it would make downloads in
        // later tests fail early.
        setAssetDownloadTimeout(std::chrono::seconds(30));
    }

    // Stores `bytes` as a package file through a second store (so the
    // library's memory cache stays empty) and gives the document its URL.
    QString storeFile(const QByteArray &bytes)
    {
        AssetStore writer(*library);
        // The checksum is part of the URL, so different bytes give different URLs. Each test
        // stores its own text and thereby stays clear of states and watches that another test left
        // under its URL.
        const Result<QString> url = writer.mxAssetStoreInLibrary(bytes, QStringLiteral("scan.pdf"),
                                                                 QStringLiteral("application/pdf"), std::nullopt);
        // ASSERT macros need a function returning void, so a failure is only recorded here and an
        // empty URL is handed on.
        EXPECT_TRUE(url.ok());
        // Setting the URL does not reach the key observer: tests compare the announcements right
        // after this helper without clearing them first.
        document->setAsset(url.valueOr(QString()));
        return url.valueOr(QString());
    }
    // Derives the file's place from the client id and index in the URL, as the store does. The
    // fake service is addressed by path, so this text must equal the path the loader asks about;
    // otherwise a status set here would have no effect.
    QString filePathOf(const QString &assetUrl) const
    {
        const AssetInfo info = assetInfoFromAssetUrl(assetUrl).value_or(AssetInfo{});
        return package.filePath(
            numberedFilePath(MxStorageType::asset, info.clientId, info.index, QStringLiteral(".dat")).value().join(u'/'));
    }
    // Flattens the record into texts such as "asset will" and "asset did", so keys, phases and
    // order can be compared in one step.
    QStringList announcedKeys() const
    {
        QStringList keys;
        for (const Announcement &a : announcements)
            keys.append(a.key + (a.phase == DocumentKeyChange::willChange ? QStringLiteral(" will") : QStringLiteral(" did")));
        return keys;
    }

    // Members are built in this order and destroyed in reverse. The folder comes first because the
    // library lives in it, and the fake service must exist before the next member installs it.
    PackageFolder package;
    std::shared_ptr<AssetLibrary> library;
    std::shared_ptr<FakeUbiquityService> cloud = std::make_shared<FakeUbiquityService>();
    ScopedUbiquityService installed{cloud};
    // Created in the context and not owned here; it must not be deleted or used after the context
    // is gone.
    DocumentSchema *document = nullptr;
    std::vector<Announcement> announcements;

private:
    test::TemporaryLibrary m_library;
    // Declared after the temporary library so that the context is released before the library it
    // was opened from.
    std::shared_ptr<Context> m_context;
    int m_observer = 0;
};

// The numbers are fixed because states are also read back from raw integers. Values outside 0 to 2
// give nothing instead of being mapped to a default state.
TEST(MxAssetLoadingState, RawValues)
{
    EXPECT_EQ(int(MxAssetLoadingState::ready), 0);
    EXPECT_EQ(int(MxAssetLoadingState::loading), 1);
    EXPECT_EQ(int(MxAssetLoadingState::failed), 2);
    EXPECT_EQ(assetLoadingStateFromRaw(1), MxAssetLoadingState::loading);
    EXPECT_EQ(assetLoadingStateFromRaw(3), std::nullopt);
    EXPECT_EQ(assetLoadingStateFromRaw(-1), std::nullopt);
}

TEST_F(AssetLoadingTest, CachedBytesComeBackEvenWhenTheFileIsNotDelivered)
{
    // Stored through the library's own store, which keeps the bytes in its memory cache. The file
    // is then marked as not downloaded and deleted, leaving the cache as the only possible source.
    const Result<QString> url = library->store.mxAssetStoreInLibrary("cached", QStringLiteral("a.pdf"), std::nullopt,
                                                                      std::nullopt);
    ASSERT_TRUE(url.ok());
    document->setAsset(url.value());
    cloud->setStatus(filePathOf(url.value()), UbiquityItemStatus::notDownloaded);
    QFile::remove(filePathOf(url.value()));

    EXPECT_EQ(mxAssetDataLazy(*document), QByteArray("cached"));
    // The cache is asked before the service. In the other order this load would have requested a
    // download for bytes already at hand.
    EXPECT_EQ(cloud->downloadRequests(filePathOf(url.value())), 0);
    EXPECT_EQ(mxAssetLoadingState(*document), MxAssetLoadingState::ready);
}

TEST_F(AssetLoadingTest, LazyLoadOfAPresentFileReadsItWithoutWatching)
{
    LogRecorder logs;
    const QString url = storeFile("present bytes");
    // A current file is read within the first call, so no state, watch or time-out may be created
    // for it.
    cloud->setStatus(filePathOf(url), UbiquityItemStatus::current);

    EXPECT_EQ(mxAssetDataLazy(*document), QByteArray("present bytes"));
    EXPECT_EQ(logs.count(MxLogLevel_info, QStringLiteral("Asset needs sync folder download: ")), 0);
    EXPECT_FALSE(hasAssetDownloadWatcher(url));
    EXPECT_TRUE(announcements.empty()); // no state entry: nothing to reset
}

TEST_F(AssetLoadingTest, FileOnItsWayIsAskedForWatchedAndReadOnceItArrives)
{
    LogRecorder logs;
    const QString url = storeFile("arriving bytes");
    const QString path = filePathOf(url);
    cloud->setStatus(path, UbiquityItemStatus::notDownloaded);

    // Returning nothing here means "not yet", not "failed". Callers tell the two apart by the
    // loading state, which the next line checks.
    EXPECT_EQ(mxAssetDataLazy(*document), std::nullopt);
    EXPECT_EQ(mxAssetLoadingState(*document), MxAssetLoadingState::loading);
    EXPECT_EQ(cloud->downloadRequests(path), 1);
    EXPECT_EQ(logs.count(MxLogLevel_info, QStringLiteral("Asset needs sync folder download: ") + url), 1);
    EXPECT_EQ(logs.count(MxLogLevel_user, QStringLiteral("Started sync folder download for: ")), 1);
    EXPECT_TRUE(hasAssetDownloadWatcher(url));
    EXPECT_TRUE(hasAssetDownloadTimeout(url));
    // Exactly one pair: the step from ready to loading is announced once, and the asset itself is
    // not announced before its bytes can be read.
    EXPECT_EQ(announcedKeys(), (QStringList{QStringLiteral("mxAssetLoadingState will"),
                                            QStringLiteral("mxAssetLoadingState did")}));

    // An event while the file is still on its way changes nothing.
    announcements.clear();
    // An event only prompts another look at the status. It is still notDownloaded, so the state,
    // the watch and the time-out stay as they are.
    cloud->fireEvent(path);
    EXPECT_EQ(mxAssetLoadingState(*document), MxAssetLoadingState::loading);
    EXPECT_TRUE(announcements.empty());

    cloud->deliver(path);
    // No events are processed between delivery and this check, so the watch callback has to finish
    // the change of state itself.
    EXPECT_EQ(mxAssetLoadingState(*document), MxAssetLoadingState::ready);
    EXPECT_FALSE(hasAssetDownloadWatcher(url));
    EXPECT_FALSE(hasAssetDownloadTimeout(url));
    // The watch must be released in the service too, not just forgotten on the loader's side.
    EXPECT_EQ(cloud->activeWatches(path), 0);
    EXPECT_EQ(logs.count(MxLogLevel_info, QStringLiteral("Sync folder download complete for: ") + url), 1);
    // The state changes before the asset is announced. A viewer that reloads on "asset did" thus
    // finds the state ready; the other way round it could still see loading and show no content.
    EXPECT_EQ(announcedKeys(), (QStringList{QStringLiteral("mxAssetLoadingState will"),
                                            QStringLiteral("mxAssetLoadingState did"), QStringLiteral("asset will"),
                                            QStringLiteral("asset did")}));
    // Arrival does not hand over any bytes; this next lazy load reads them from the file.
    EXPECT_EQ(mxAssetDataLazy(*document), QByteArray("arriving bytes"));
}

TEST_F(AssetLoadingTest, FileAlreadyDownloadingIsWatchedButNotAskedForAgain)
{
    LogRecorder logs;
    const QString url = storeFile("already downloading");
    const QString path = filePathOf(url);
    // The last argument says that a transfer is running. While it runs, a file with the status
    // downloaded is still waited for and not read.
    cloud->setStatus(path, UbiquityItemStatus::downloaded, true);

    EXPECT_EQ(mxAssetDataLazy(*document), std::nullopt);
    EXPECT_EQ(mxAssetLoadingState(*document), MxAssetLoadingState::loading);
    EXPECT_EQ(cloud->downloadRequests(path), 0);
    EXPECT_EQ(logs.count(MxLogLevel_user, QStringLiteral("Started sync folder download for: ")), 0);
    EXPECT_EQ(cloud->activeWatches(path), 1);

    // A second lazy load replaces the watch instead of adding one.
    EXPECT_EQ(mxAssetDataLazy(*document), std::nullopt);
    EXPECT_EQ(cloud->activeWatches(path), 1);
    // No delivery ends this watch, and the watcher is kept under its URL outside the fixture, so
    // the test has to stop it.
    stopDownloadWatcher(url);
}

TEST_F(AssetLoadingTest, DownloadThatNeverArrivesTimesOutAndTheNextLazyLoadStartsAgain)
{
    LogRecorder logs;
    // Must be set before the lazy load, because that call starts the time-out.
    setAssetDownloadTimeout(std::chrono::milliseconds(20));
    const QString url = storeFile("late bytes");
    const QString path = filePathOf(url);
    cloud->setStatus(path, UbiquityItemStatus::notDownloaded);

    EXPECT_EQ(mxAssetDataLazy(*document), std::nullopt);
    // The time-out can fire only while events are processed, so the test runs the event loop and
    // does not simply sleep.
    ASSERT_TRUE(processEventsUntil([&] { return mxAssetLoadingState(*document) == MxAssetLoadingState::failed; }));
    EXPECT_EQ(logs.count(MxLogLevel_warning, QStringLiteral("Sync folder download timeout for asset: ") + url), 1);
    EXPECT_FALSE(hasAssetDownloadWatcher(url));
    // Giving up also releases the watch; a late event would otherwise still act on a state already
    // set to failed.
    EXPECT_EQ(cloud->activeWatches(path), 0);

    // The drive gave up on the download; the next lazy load asks again.
    cloud->setStatus(path, UbiquityItemStatus::notDownloaded, false);
    EXPECT_EQ(mxAssetDataLazy(*document), std::nullopt);
    EXPECT_EQ(mxAssetLoadingState(*document), MxAssetLoadingState::loading);
    // One request from the first load and one from this one. Had the status still shown a running
    // transfer, the loader would only have watched and the count would have stayed at 1.
    EXPECT_EQ(cloud->downloadRequests(path), 2);
    EXPECT_TRUE(hasAssetDownloadTimeout(url));

    // Arriving before the second time-out: ready, and that time-out does nothing.
    cloud->deliver(path);
    EXPECT_EQ(mxAssetLoadingState(*document), MxAssetLoadingState::ready);
    // The time-out is gone, cancelled or fired.
    ASSERT_TRUE(processEventsUntil([&] { return !hasAssetDownloadTimeout(url); }));
    EXPECT_EQ(mxAssetLoadingState(*document), MxAssetLoadingState::ready);
    // Still the single warning from the first round: the second time-out must neither log nor turn
    // ready back into failed after the file has arrived.
    EXPECT_EQ(logs.count(MxLogLevel_warning, QStringLiteral("Sync folder download timeout for asset: ")), 1);
}

TEST_F(AssetLoadingTest, DelayedDeliveryIsNoticedThroughTheWatch)
{
    const QString url = storeFile("delayed");
    const QString path = filePathOf(url);
    cloud->setStatus(path, UbiquityItemStatus::notDownloaded);

    EXPECT_EQ(mxAssetDataLazy(*document), std::nullopt);
    // The file arrives after the lazy load has started waiting for it (set
    // only now, so that a slow first load cannot find it already there).
    cloud->deliverAfter(path, std::chrono::milliseconds(30));
    // Polling the status (as a viewer's refresh would) delivers and fires the watch.
    ASSERT_TRUE(processEventsUntil([&] {
        (void)cloud->itemStatus(path);
        // Read after the status poll, so a delivery triggered by that poll ends the wait in the
        // same round.
        return mxAssetLoadingState(*document) == MxAssetLoadingState::ready;
    }));
    EXPECT_FALSE(hasAssetDownloadWatcher(url));
}

TEST_F(AssetLoadingTest, CloudDriveErrorsFallBackToReadingTheFile)
{
    // The steps below share one document and one URL, so each begins with the state the previous
    // one left. The file is on disk all the time; only the fake's answers make it seem absent,
    // which is why a fallback to plain reading succeeds.
    LogRecorder logs;
    const QString url = storeFile("drive errors");
    const QString path = filePathOf(url);

    // Unreadable status: read as a local file.
    cloud->setStatusError(path, QStringLiteral("no status"));
    EXPECT_EQ(mxAssetDataLazy(*document), QByteArray("drive errors"));
    EXPECT_EQ(logs.count(MxLogLevel_debug, QStringLiteral("Not a file of the sync folder or error checking status: no status")), 1);
    cloud->setStatusError(path, std::nullopt);

    // Refused download: read as a local file, no state change.
    cloud->setStatus(path, UbiquityItemStatus::notDownloaded);
    cloud->setDownloadError(QStringLiteral("refused"));
    EXPECT_EQ(mxAssetDataLazy(*document), QByteArray("drive errors"));
    EXPECT_EQ(logs.count(MxLogLevel_debug, QStringLiteral("Not a file of the sync folder or error checking status: refused")), 1);
    // A refused request must not leave the state at loading, since no watch exists that could ever
    // end it.
    EXPECT_EQ(mxAssetLoadingState(*document), MxAssetLoadingState::ready);
    // Cleared so that the next step gets past the request and reaches the attempt to watch.
    cloud->setDownloadError(std::nullopt);

    // A file that cannot be watched stays loading without a time-out ...
    cloud->setWatchable(false);
    EXPECT_EQ(mxAssetDataLazy(*document), std::nullopt);
    EXPECT_EQ(logs.count(MxLogLevel_warning, QStringLiteral("Could not open file descriptor for sync folder monitoring: ") + path), 1);
    EXPECT_EQ(mxAssetLoadingState(*document), MxAssetLoadingState::loading);
    // Without a watch no time-out is started, so the state does not become failed; a later load
    // has to settle it.
    EXPECT_FALSE(hasAssetDownloadTimeout(url));
    // ... until a later lazy load finds it here.
    cloud->setStatus(path, UbiquityItemStatus::current);
    EXPECT_EQ(mxAssetDataLazy(*document), QByteArray("drive errors"));
    // Reading the file successfully also resets the state that the unwatched load had left at
    // loading.
    EXPECT_EQ(mxAssetLoadingState(*document), MxAssetLoadingState::ready);

    // A failing status check at a watch event keeps waiting.
    cloud->setWatchable(true);
    cloud->setStatus(path, UbiquityItemStatus::notDownloaded);
    EXPECT_EQ(mxAssetDataLazy(*document), std::nullopt);
    cloud->setStatusError(path, QStringLiteral("gone away"));
    // The event makes the loader check the status, and that check fails. One failed check says
    // nothing about the file, so the watch remains for later events.
    cloud->fireEvent(path);
    EXPECT_EQ(logs.count(MxLogLevel_warning, QStringLiteral("Error checking download status: gone away")), 1);
    EXPECT_TRUE(hasAssetDownloadWatcher(url));
    stopDownloadWatcher(url);
}

TEST_F(AssetLoadingTest, WaitingLoadNeverAsksForADownload)
{
    const QString url = storeFile("waiting load");
    cloud->setStatus(filePathOf(url), UbiquityItemStatus::notDownloaded);

    // The waiting load goes straight to the file whatever the status says. The bytes are on disk
    // here, so they come back although the service calls the file not downloaded.
    EXPECT_EQ(mxAssetData(*document), QByteArray("waiting load"));
    EXPECT_EQ(cloud->downloadRequests(filePathOf(url)), 0);
    EXPECT_EQ(mxAssetLoadingState(*document), MxAssetLoadingState::ready);
    EXPECT_TRUE(announcements.empty());
}

TEST_F(AssetLoadingTest, FailuresGiveNothingWithOneNote)
{
    LogRecorder logs;
    const QString url = storeFile("good bytes");

    struct Case
    {
        const char *name;
        // Called just before the load of its row, because some rows change the file on disk. Doing
        // that while the table is built would spoil the file for all rows at once.
        std::function<std::optional<QString>()> prepare;
        QString note; // empty: no note expected
    };
    const Case cases[] = {
        {"no URL", [] { return std::optional<QString>(); }, QString()},
        {"empty URL", [] { return std::optional<QString>(QString()); }, QString()},
        {"unparsable URL", [] { return std::optional<QString>(QStringLiteral("asset:///broken")); },
         QStringLiteral("Invalid asset info for asset: asset:///broken")},
        {"missing file",
         [&] {
             QFile::remove(filePathOf(url));
             return std::optional<QString>(url);
         },
         QStringLiteral("Error reading data for asset: ") + url + QStringLiteral(", error: ")},
        {"damaged file",
         [&] {
             QFile file(filePathOf(url));
             EXPECT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("evil bytes");
             return std::optional<QString>(url);
         },
         QString()},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const std::optional<QString> asset = row.prepare();
        // An empty text matches every message of the level, so this is the total before the load.
        const int before = logs.count(MxLogLevel_userWarn, QString());
        EXPECT_EQ(mxAssetToData(*document, asset, true), std::nullopt);
        // For rows with an empty note only the absent result is checked; the log is not looked at.
        if (!row.note.isEmpty()) {
            // The total rises by exactly one, so a failure reported again by an outer layer would
            // show up here.
            EXPECT_EQ(logs.count(MxLogLevel_userWarn, QString()), before + 1);
            EXPECT_EQ(logs.count(MxLogLevel_userWarn, row.note), 1) << logs.messages().join(u'\n').toStdString();
        }
    }

    setCurrentLibraryProvider({});
    EXPECT_EQ(mxAssetToData(*document, url, false), std::nullopt);
}

TEST_F(AssetLoadingTest, DocumentsWithTheSameAssetShareOneState)
{
    const QString url = storeFile("shared state");
    // A second record in the same context, given the same URL; nothing else connects the two.
    DocumentSchema *other = DocumentSchema::mxCreateRecord(document->managedObjectContext());
    ASSERT_TRUE(other);
    other->setAsset(url);

    setMxAssetLoadingState(*document, MxAssetLoadingState::failed);
    EXPECT_EQ(mxAssetLoadingState(*other), MxAssetLoadingState::failed);
    ASSERT_EQ(announcements.size(), 2u);
    // Both entries name the document passed to the setter. The other document's state has changed
    // as well, but it is not announced, so its viewers learn nothing from this call.
    EXPECT_EQ(announcements[0].document, document);
    EXPECT_EQ(announcements[1].document, document);

    // No URL: nothing stored, nothing announced.
    announcements.clear();
    other->setAsset(std::nullopt);
    setMxAssetLoadingState(*other, MxAssetLoadingState::loading);
    EXPECT_TRUE(announcements.empty());
    // Without a URL there is no key to store a state under, and such a document reads as ready.
    EXPECT_EQ(mxAssetLoadingState(*other), MxAssetLoadingState::ready);
    // Removing the URL from one document leaves the state stored for that URL untouched.
    EXPECT_EQ(mxAssetLoadingState(*document), MxAssetLoadingState::failed);
}

TEST(AssetNoteShortPath, CloudDriveAndHomeFolder)
{
    const struct
    {
        const char *path;
        const char *home;
        // The sync folder lies inside the home folder, so it has to be tested first or its paths
        // would be shortened to the home form. "/Users/u2" begins with the text "/Users/u" but is
        // another folder, so a match must end at a slash. The mark for home is U+02DC, not the
        // ASCII tilde.
        QString expected;
    } cases[] = {
        {"/Users/u/Library/Mobile Documents/com~apple~CloudDocs/Scans/a.pdf", "/Users/u",
         QStringLiteral("Sync folder/Scans/a.pdf")},
        {"/Users/u/Documents/x.pdf", "/Users/u", QString(QChar(0x02DC)) + QStringLiteral("/Documents/x.pdf")},
        {"/Users/u2/x.pdf", "/Users/u", QStringLiteral("/Users/u2/x.pdf")},
        {"/srv/x.pdf", "/Users/u", QStringLiteral("/srv/x.pdf")},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(assetNoteShortPath(QString::fromUtf8(row.path), QString::fromUtf8(row.home)), row.expected);
    }
}

// The sync-folder service: a missing file is on its way and reported current
// once the sync client has written it.
TEST(SyncFolderUbiquityService, MissingFilesAreOnTheirWayUntilTheyAppear)
{
    PackageFolder package;
    SyncFolderUbiquityService service(package.path());
    const QString file = package.filePath(QStringLiteral("assets/c/1/0.dat"));

    // A missing file inside the package counts as already downloading. The loader therefore
    // watches for it and makes no request, as nothing here could start the sync client.
    EXPECT_EQ(service.itemStatus(file).value(), (UbiquityItemInfo{UbiquityItemStatus::notDownloaded, true}));
    EXPECT_TRUE(service.isDownloading(file));
    // A wait of 0 ms makes this a single check, which keeps the test from blocking.
    EXPECT_FALSE(service.waitUntilLocal(file, std::chrono::milliseconds(0)));
    // Paths outside the package are not the service's concern, so a file missing there is never
    // waited for.
    EXPECT_EQ(service.itemStatus(QStringLiteral("/elsewhere/x")).value().status, UbiquityItemStatus::notCloudItem);

    package.put(QStringLiteral("assets/c/1/0.dat"), "x");
    // The status comes from the disk at each call; no event has been processed since the file was
    // written.
    EXPECT_EQ(service.itemStatus(file).value().status, UbiquityItemStatus::current);
    EXPECT_TRUE(service.waitUntilLocal(file, std::chrono::milliseconds(0)));

    EXPECT_EQ(UbiquityService::placeholderPathFor(QStringLiteral("/a/b/12.dat")), QStringLiteral("/a/b/.12.dat.icloud"));
    // The plain folder service calls even a missing file local. Loading then goes on to read it
    // and reports an ordinary file error instead of waiting for a delivery.
    EXPECT_TRUE(PlainFolderUbiquityService().isLocal(file + QStringLiteral(".missing")));
}

// The default watch (inotify on the folder) reports a file that appears.
TEST(SyncFolderUbiquityService, WatchReportsAFileThatAppears)
{
    PackageFolder package;
    package.put(QStringLiteral("assets/c/1/other.dat"), "o");
    // The other file is written first so that the folder exists: inotify can watch an existing
    // folder for a file that is still missing, but not a folder that is missing itself.
    SyncFolderUbiquityService service(package.path());
    const QString file = package.filePath(QStringLiteral("assets/c/1/0.dat"));
    // Declared before the watch, whose callback refers to it, so it is destroyed after the watch.
    int events = 0;
    auto watch = service.watchItem(file, [&] { ++events; });
    ASSERT_TRUE(watch);
    // Without a folder there is nothing to attach to, and the caller gets an empty result to test
    // instead of a watch that never fires.
    EXPECT_FALSE(service.watchItem(package.filePath(QStringLiteral("missing/folder/x.dat")), [] {}));

    package.put(QStringLiteral("assets/c/1/0.dat"), "arrived");
    // Creating and writing a file can raise several events, so the test asks for at least one and
    // not for an exact number.
    EXPECT_TRUE(processEventsUntil([&] { return events > 0; }));
}

} // namespace
} // namespace kelvara
