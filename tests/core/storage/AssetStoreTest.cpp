/*
 * Checks how an asset store writes bytes into a library package, returns a URL describing them,
 * and later turns that URL back into bytes or a private local copy. The store tests put a fake
 * library over a package folder and give it to the store, which asks it for location, storage and
 * sync, so swapping a field mid-test changes what the next call meets. Storing fills the store's
 * cache while reading does not, so a second store over the same library is used to force reads
 * from disk. The closing tests cover folder naming and cache eviction without a store.
 */
#include "core/storage/AssetStore.h"

#include "core/foundation/environment/AppWebsite.h"
#include "core/storage/AssetInfo.h"
#include "core/storage/AssetTemporaryFolder.h"
#include "core/foundation/types/Identifiers.h"
#include "core/storage/LocalWorkspaceFolder.h"
#include "core/storage/MxStorageSystem.h"
#include "StorageTestSupport.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <future>
#include <set>
#include <vector>

#include <sys/stat.h>

namespace kelvara {
namespace {

using test::LogRecorder;
using test::PackageFolder;

using storagetest::kClientId;
// Expected temporary folder paths are built from this id, so it has to equal the workspace id the
// store obtains for the fake library.
const QString kWorkspaceId = QStringLiteral("1workspace0000000000000000");

using storagetest::FakeAssetSync;

// The library document as the asset store sees it.
class FakeAssetLibrary : public AssetLibraryHost
{
public:
    // The extension goes to the storage, which puts it behind the asset number: the default gives
    // 0.dat, a null string gives plain 0.
    explicit FakeAssetLibrary(const QUrl &folder, const QString &extension = QStringLiteral(".dat"))
        : url(folder), storageValue(std::make_shared<MxStorageSystem>(folder, extension)), sync(std::make_shared<FakeAssetSync>())
    {
    }

    QUrl fileURL() const override { return url; }
    std::shared_ptr<MxStorage> storage() const override { return storageValue; }
    std::shared_ptr<AssetSyncAccess> assetSync() const override { return sync; }

    // Public so that tests can replace them between two calls. The accessors above return the
    // current value, so setting a pointer to null makes the library look as if it had no storage
    // or sync; a test that wants it back keeps its own shared pointer meanwhile.
    QUrl url;
    std::shared_ptr<MxStorage> storageValue;
    std::shared_ptr<FakeAssetSync> sync;
};

// Pairs a returned URL with the info parsed from that same URL, so index, name and type are
// checked as the URL carries them. A URL that does not parse leaves a default info here.
struct Stored
{
    QString url;
    AssetInfo info;
};

// Stores without a current URL, so the request is for a new asset. A failure is recorded with its
// message but does not stop the calling test, which then goes on with an empty URL.
Stored store(AssetStore &assets, const QByteArray &data, const std::optional<QString> &name = std::nullopt,
             const std::optional<QString> &type = std::nullopt)
{
    const Result<QString> url = assets.mxAssetStoreInLibrary(data, name, type, std::nullopt);
    EXPECT_TRUE(url.ok()) << (url.ok() ? "" : url.error().message.toStdString());
    if (!url)
        return {};
    return {url.value(), assetInfoFromAssetUrl(url.value()).value_or(AssetInfo{})};
}

// Uses lstat, so a link is reported with its own mode and not that of its target. The mask keeps
// the set-id and sticky bits beside the permissions, so comparing with 0600 is exact; -1 means the
// path could not be examined and equals no real mode.
int modeOf(const QString &path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

// --- Storing ----------------------------------------------------------------------------

TEST(AssetStore, StoresAssetsAtTheirNumberedPathsAndCountsThem)
{
    PackageFolder package;
    FakeAssetLibrary library(package.url());
    AssetStore assets(library);

    const Stored first = store(assets, "first", QStringLiteral("scan.pdf"), QStringLiteral("application/pdf"));
    // The expected URL is computed from the same client, index and content, so one comparison
    // covers the checksum, type and name together.
    EXPECT_EQ(first.url, assetUrl(kClientId, 0, AssetContent::fromData("first", QStringLiteral("application/pdf"),
                                                                          QStringLiteral("scan.pdf"))));
    EXPECT_EQ(package.contents(QStringLiteral("assets/") + kClientId + QStringLiteral("/1/0.dat")), QByteArray("first"));
    EXPECT_EQ(library.sync->counter.load(), 1);

    // Moving the counter reaches a high index without a thousand stores. The index handed out is
    // the value before counting up, so this asset gets 1000 and its path gains a level: index 0
    // lies at 1/0.dat, index 1000 at 2/1/0.dat.
    library.sync->counter = 1000;
    const Stored thousandth = store(assets, "later");
    EXPECT_EQ(thousandth.info.index, 1000);
    EXPECT_EQ(package.contents(QStringLiteral("assets/") + kClientId + QStringLiteral("/2/1/0.dat")), QByteArray("later"));
    // No type was given, so the URL carries the general binary type; the missing name comes back
    // as an empty one.
    EXPECT_EQ(thousandth.info.type, QStringLiteral("application/octet-stream"));
    EXPECT_EQ(thousandth.info.name, QString());

    PackageFolder oldPackage;
    FakeAssetLibrary oldLibrary(oldPackage.url(), QString());
    AssetStore oldAssets(oldLibrary);
    store(oldAssets, "old");
    // Comparing the whole tree also shows that the write left no other file or folder behind.
    EXPECT_EQ(oldPackage.tree(), (QStringList{QStringLiteral("assets"), QStringLiteral("assets/") + kClientId,
                                              QStringLiteral("assets/") + kClientId + QStringLiteral("/1"),
                                              QStringLiteral("assets/") + kClientId + QStringLiteral("/1/0")}));
}

// Sixteen stores run at once on one store object; taking the index must be one indivisible step,
// or two assets would land on the same path.
TEST(AssetStore, ConcurrentStoresNeverShareAnIndex)
{
    PackageFolder package;
    FakeAssetLibrary library(package.url());
    AssetStore assets(library);

    std::vector<std::future<QString>> stores;
    for (int i = 0; i < 16; ++i) {
        // The async policy gives each store its own thread. With the default policy the runtime
        // could defer the calls until get() and run them one after another, which would test
        // nothing. The loop variable is captured by value because it changes while the threads
        // run.
        stores.push_back(std::async(std::launch::async, [&assets, i] {
            return assets.mxAssetStoreInLibrary(QByteArray::number(i), std::nullopt, std::nullopt, std::nullopt).valueOr({});
        }));
    }
    std::set<qint64> indexes;
    for (auto &stored : stores)
        {
        const std::optional<AssetInfo> info = assetInfoFromAssetUrl(stored.get());
        // A URL without readable info counts as -1, which would become the smallest element and
        // fail the check for 0 below.
        indexes.insert(info ? info->index : -1);
    }
    // The set drops duplicates, so 16 distinct values with smallest 0 and largest 15 can only be 0
    // to 15 without a gap.
    EXPECT_EQ(indexes.size(), 16u);
    EXPECT_EQ(*indexes.begin(), 0);
    EXPECT_EQ(*indexes.rbegin(), 15);
}

TEST(AssetStore, EncryptedLibrariesStoreSealedFilesAndReadThemBackPlain)
{
    PackageFolder package;
    FakeAssetLibrary library(package.url());
    // The encryption info must exist before the first store, since the file written below is
    // expected to be sealed already.
    ASSERT_TRUE(library.storageValue->createEncryptionInfo(QStringLiteral("secret")).ok());
    AssetStore assets(library);

    const QByteArray plain("%PDF-1.4 an invoice");
    const Stored stored = store(assets, plain, QStringLiteral("invoice.pdf"));
    const QByteArray onDisk = package.contents(QStringLiteral("assets/") + kClientId + QStringLiteral("/1/0.dat"));
    // Sealing adds a fixed 28 bytes here: the 19 plain bytes become 47 on disk.
    EXPECT_EQ(onDisk.size(), plain.size() + 28);
    EXPECT_FALSE(onDisk.contains(plain));

    AssetStore reopened(library); // an empty cache: the bytes come from the sealed file
    EXPECT_EQ(reopened.mxAssetDataForUrl(stored.url), std::optional<QByteArray>(plain));
    EXPECT_EQ(reopened.assetCache().count(), 0); // read bytes are not cached
}

// A store that names the current URL compares content first: equal bytes return that URL and touch
// nothing, different bytes create a new asset.
TEST(AssetStore, TheCurrentUrlIsKeptWhenTheChecksumIsUnchanged)
{
    PackageFolder package;
    FakeAssetLibrary library(package.url());
    AssetStore writer(library);
    const Stored current = store(writer, "same bytes", QStringLiteral("a.pdf"), QStringLiteral("application/pdf"));

    // A fresh store begins with an empty cache, so the count of 0 below shows that the unchanged
    // case caches nothing either.
    AssetStore assets(library);
    const QStringList treeBefore = package.tree();
    // Name and type differ from the stored ones on purpose. Only the bytes decide, so the result
    // still carries a.pdf and application/pdf.
    const Result<QString> again = assets.mxAssetStoreInLibrary("same bytes", QStringLiteral("renamed.png"),
                                                               QStringLiteral("image/png"), current.url);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), current.url);
    // Still 1 from the writer's own store: no index was taken for the repeated bytes.
    EXPECT_EQ(library.sync->counter.load(), 1);
    EXPECT_EQ(package.tree(), treeBefore);
    EXPECT_EQ(assets.assetCache().count(), 0);

    // Other bytes replace the slot with a new asset.
    const Result<QString> changed = assets.mxAssetStoreInLibrary("new bytes", std::nullopt, std::nullopt, current.url);
    ASSERT_TRUE(changed.ok());
    // Index 0 belongs to the first asset, so the replacement gets the next one.
    EXPECT_EQ(assetInfoFromAssetUrl(changed.value())->index, 1);
}

// The steps run in a fixed order: sync is needed first, then an index is taken, then storage is
// needed, then the file is written. The counter after each failure shows how far the call came.
TEST(AssetStore, FailuresAreReportedAndAFailedWriteKeepsItsIndexUsed)
{
    PackageFolder package;
    FakeAssetLibrary library(package.url());
    AssetStore assets(library);
    LogRecorder log;

    // Held here so that the fake sync and its counter survive while the library's pointer is null.
    auto noSync = library.sync;
    library.sync = nullptr;
    Result<QString> refused = assets.mxAssetStoreInLibrary("x", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), throwExceptionError(QStringLiteral("Sync not available")));
    EXPECT_EQ(log.count(MxLogLevel_error, QStringLiteral("Sync not available")), 1);
    library.sync = noSync;
    // Without sync no index could be taken, so the counter has not moved.
    EXPECT_EQ(library.sync->counter.load(), 0);

    auto storage = library.storageValue;
    library.storageValue = nullptr;
    refused = assets.mxAssetStoreInLibrary("x", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), throwExceptionError(QStringLiteral("Storage not available")));
    EXPECT_EQ(log.count(MxLogLevel_error, QStringLiteral("Storage not available")), 1);
    // The index was taken before storage turned out to be missing, so 0 is spent although nothing
    // was written.
    EXPECT_EQ(library.sync->counter.load(), 1);
    library.storageValue = storage;

    // A file where the client's folder belongs makes the write fail.
    package.put(QStringLiteral("assets/") + kClientId, "in the way");
    refused = assets.mxAssetStoreInLibrary("x", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(refused.ok());
    // This error comes from the file system and is passed on, unlike the two above that the store
    // raises itself.
    EXPECT_EQ(refused.error().domain, QStringLiteral("files"));
    EXPECT_EQ(library.sync->counter.load(), 2);
    // Bytes whose write failed must not enter the cache, or a later read could serve an asset that
    // is not in the library.
    EXPECT_EQ(assets.assetCache().count(), 0);

    QFile::remove(package.filePath(QStringLiteral("assets/") + kClientId));
    // With the obstacle gone the next store succeeds at index 2; 0 and 1 stay unused and are not
    // handed out again.
    EXPECT_EQ(store(assets, "x").info.index, 2);
}

// --- Reading ------------------------------------------------------------------------------

TEST(AssetStore, StoredBytesAreServedFromTheCacheEvenWhenTheFileIsGone)
{
    PackageFolder package;
    FakeAssetLibrary library(package.url());
    AssetStore assets(library);
    const Stored stored = store(assets, "cached");
    // Deleting the whole assets folder leaves the cache as the one place the bytes can still come
    // from.
    ASSERT_TRUE(QDir(package.filePath(QStringLiteral("assets"))).removeRecursively());

    EXPECT_EQ(assets.assetCache().data(stored.url), std::optional<QByteArray>("cached"));
    EXPECT_EQ(assets.mxAssetDataForUrl(stored.url), std::optional<QByteArray>("cached"));
}

TEST(AssetStore, UnreadableOrDamagedAssetsGiveNothingWithANote)
{
    if (isBetaBuild())
        GTEST_SKIP() << "a beta build links to the draft help";
    PackageFolder package;
    FakeAssetLibrary library(package.url());
    AssetStore writer(library);
    const Stored missing = store(writer, "missing");
    const Stored damaged = store(writer, "damaged");
    // The first asset has index 0 and loses its file. The second, index 1, gets other bytes of the
    // same length, seven, so its size gives no hint and the checksum has to reveal the change.
    QFile::remove(package.filePath(QStringLiteral("assets/") + kClientId + QStringLiteral("/1/0.dat")));
    package.put(QStringLiteral("assets/") + kClientId + QStringLiteral("/1/1.dat"), "DAMAGED");

    // The writer still has both assets cached and would serve them, so the reads go through a new
    // store.
    AssetStore assets(library);
    LogRecorder log;
    EXPECT_EQ(assets.mxAssetDataForUrl(missing.url), std::nullopt);
    EXPECT_EQ(log.count(MxLogLevel_userWarn, QStringLiteral("Error reading asset data for: ") + missing.url), 1);
    EXPECT_EQ(assets.mxAssetDataForUrl(damaged.url), std::nullopt);
    EXPECT_EQ(log.count(MxLogLevel_userWarn, QStringLiteral("Asset checksum mismatch: ") + damaged.url), 1);
    EXPECT_EQ(assets.mxAssetDataForUrl(QStringLiteral("asset:///nothing")), std::nullopt);
    EXPECT_EQ(log.count(MxLogLevel_userWarn, QStringLiteral("Invalid asset URL: asset:///nothing")), 1);

    const QString negative = QStringLiteral("asset:///") + kClientId + QStringLiteral("/-1/x?t=a&s=1&d=x");
    // Makes sure the URL itself parses. The failure then belongs to reading, where a negative
    // index has no file, and gives the reading note instead of the one for invalid URLs.
    ASSERT_TRUE(assetInfoFromAssetUrl(negative).has_value());
    EXPECT_EQ(assets.mxAssetDataForUrl(negative), std::nullopt);
    EXPECT_EQ(log.count(MxLogLevel_userWarn, QStringLiteral("Error reading asset data for: ") + negative), 1);

    library.storageValue = nullptr;
    EXPECT_EQ(assets.mxAssetDataForUrl(damaged.url), std::nullopt);
    // The count is 1 because the earlier read of this URL logged a checksum mismatch; missing
    // storage is noted as a reading error.
    EXPECT_EQ(log.count(MxLogLevel_userWarn, QStringLiteral("Error reading asset data for: ") + damaged.url), 1);
}

// --- Temporary copies --------------------------------------------------------------------

TEST(AssetStore, CopiesAreNamedAfterTheAssetInsideItsOwnPrivateFolder)
{
    PackageFolder package;
    FakeAssetLibrary library(package.url());
    AssetStore assets(library);
    const QString libraryFolder = tmpFolderUrl().toLocalFile() + u'/' + localWorkspaceHash(kWorkspaceId, package.url()).value();

    // Each row stores one asset and names the file its copy must get. A name's own extension is
    // kept, otherwise the type supplies one, with bin for an unknown type. Without a name the
    // index serves: 7 gives 7.pdf. Folders in a name are cut off, so ../up/x.pdf gives x.pdf, and
    // ..pdf, which has just a dot before its extension, falls back to 9.pdf.
    const struct {
        const char *name;
        std::optional<QString> assetName;
        std::optional<QString> type;
        qint64 index;
        QString expectedFile;
    } cases[] = {
        {"name with extension", QStringLiteral("scan.pdf"), QStringLiteral("application/pdf"), 0, QStringLiteral("scan.pdf")},
        {"extension from the type", QStringLiteral("scan"), QStringLiteral("image/png"), 1, QStringLiteral("scan.png")},
        {"unknown type", QStringLiteral("scan"), QStringLiteral("application/x-kelvara-unknown"), 2, QStringLiteral("scan.bin")},
        {"no name", QString(), QStringLiteral("application/pdf"), 7, QStringLiteral("7.pdf")},
        {"name with folders", QStringLiteral("../up/x.pdf"), std::nullopt, 8, QStringLiteral("x.pdf")},
        {"name that names a folder", QStringLiteral("..pdf"), std::nullopt, 9, QStringLiteral("9.pdf")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Fixes the asset's index, which the folder name and the fallback file names depend on.
        // The rows count upwards, so no index is used twice.
        library.sync->counter = c.index;
        // The bytes differ from row to row, so a copy made from another row's asset would be
        // noticed.
        const QByteArray bytes = QByteArray("content of ") + c.name;
        const Stored stored = store(assets, bytes, c.assetName, c.type);
        const std::optional<QUrl> copy = assets.mxAssetLocalFileUrl(stored.url);
        ASSERT_TRUE(copy.has_value());
        // Client and index together name the folder, so two assets that are both called scan.pdf
        // do not collide.
        const QString folder = libraryFolder + u'/' + kClientId + u'-' + QString::number(c.index);
        EXPECT_EQ(copy->toLocalFile(), folder + u'/' + c.expectedFile);
        QFile file(copy->toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), bytes);
        EXPECT_EQ(modeOf(copy->toLocalFile()), 0600);
        EXPECT_EQ(modeOf(folder), 0700);
    }
    // The parent folders need the same mode as the asset folder: a looser one would let other
    // users list the libraries and assets in use.
    EXPECT_EQ(modeOf(libraryFolder), 0700);
    EXPECT_EQ(modeOf(tmpFolderUrl().toLocalFile()), 0700);
    EXPECT_EQ(QDir(libraryFolder + u'/' + kClientId + QStringLiteral("-0")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("scan.pdf")}); // no temporary file is left behind

    EXPECT_EQ(assets.mxAssetLocalFileUrl(std::nullopt), std::nullopt);
    EXPECT_EQ(assets.mxAssetLocalFileUrl(QStringLiteral("not an asset")), std::nullopt);
}

// An existing copy is judged by its kind and size, not by its content. A non-empty regular file is
// handed out again; an empty file or a link is rebuilt from the asset.
TEST(AssetStore, ValidCopiesAreReusedAndLinksOrEmptyFilesRebuilt)
{
    PackageFolder package;
    FakeAssetLibrary library(package.url());
    AssetStore assets(library);
    const Stored stored = store(assets, "the real bytes", QStringLiteral("doc.pdf"));
    const QString copy = assets.mxAssetLocalFileUrl(stored.url)->toLocalFile();
    // Opens the file anew on each call, because a rebuild may put another file at the same path. A
    // file that cannot be opened reads as empty.
    const auto contents = [&] {
        QFile file(copy);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const auto overwrite = [&](const QByteArray &bytes) {
        QFile file(copy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };

    // The changed text survives the next call, which shows that a reused copy is neither compared
    // with the asset nor written again.
    overwrite("stale but not empty");
    EXPECT_EQ(assets.mxAssetLocalFileUrl(stored.url)->toLocalFile(), copy);
    EXPECT_EQ(contents(), QByteArray("stale but not empty"));

    LogRecorder log;
    overwrite("");
    EXPECT_EQ(assets.mxAssetLocalFileUrl(stored.url)->toLocalFile(), copy);
    EXPECT_EQ(contents(), QByteArray("the real bytes"));
    EXPECT_EQ(log.count(MxLogLevel_userWarn, QStringLiteral("Cached asset copy is empty, rebuilding: doc.pdf")), 1);

    // A link planted in the folder is replaced; the file it points at is left alone.
    const QString target = package.filePath(QStringLiteral("elsewhere.txt"));
    package.put(QStringLiteral("elsewhere.txt"), "not to be touched");
    // The copy has to go first, since QFile::link does not replace an existing file.
    QFile::remove(copy);
    ASSERT_TRUE(QFile::link(target, copy));
    EXPECT_EQ(assets.mxAssetLocalFileUrl(stored.url)->toLocalFile(), copy);
    // Both checks matter: writing through the link would also give the right contents at this
    // path, but would leave the link in place and change its target.
    EXPECT_FALSE(QFileInfo(copy).isSymLink());
    EXPECT_EQ(contents(), QByteArray("the real bytes"));
    EXPECT_EQ(package.contents(QStringLiteral("elsewhere.txt")), QByteArray("not to be touched"));
    EXPECT_EQ(log.count(MxLogLevel_userWarn, QStringLiteral("Cached asset copy is a symbolic link, rebuilding: doc.pdf")), 1);

    // A remote URL, a folder and a missing path are all refused, so validity requires an existing
    // local file.
    EXPECT_FALSE(mxTempAssetCopyIsValid(QUrl(QStringLiteral("https://example.com/doc.pdf"))));
    EXPECT_FALSE(mxTempAssetCopyIsValid(QUrl::fromLocalFile(package.path())));
    EXPECT_FALSE(mxTempAssetCopyIsValid(QUrl::fromLocalFile(package.filePath(QStringLiteral("none")))));
}

TEST(AssetStore, EachLibraryLocationHasItsOwnTmpFolder)
{
    PackageFolder first;
    PackageFolder second;
    FakeAssetLibrary library(first.url());
    AssetStore assets(library);
    FakeAssetLibrary other(second.url());
    AssetStore otherAssets(other);

    const std::optional<QUrl> folder = assets.computeTmpFolderUrl();
    ASSERT_TRUE(folder.has_value());
    EXPECT_FALSE(QFileInfo::exists(folder->toLocalFile())); // computing makes nothing
    // Both fakes report the same workspace id, so the difference comes from the package location
    // alone.
    EXPECT_NE(folder, otherAssets.computeTmpFolderUrl());
    EXPECT_EQ(folder->toLocalFile(), tmpFolderUrl().toLocalFile() + u'/' + localWorkspaceHash(kWorkspaceId, first.url()).value());
    // Unlike computing, this creates the folder and remembers it, so it has to run before the URL
    // is cleared below for the last check to hold.
    EXPECT_EQ(assets.getTmpFolder(), folder);
    EXPECT_TRUE(QFileInfo(folder->toLocalFile()).isDir());
    EXPECT_EQ(assets.tmpAssetFolderUrl(kClientId, 42)->toLocalFile(), folder->toLocalFile() + u'/' + kClientId + QStringLiteral("-42"));
    // The client id becomes part of a folder name, so one that is itself a path step is refused.
    EXPECT_EQ(assets.tmpAssetFolderUrl(QStringLiteral(".."), 42), std::nullopt);

    // The folder name needs both the workspace id from sync and the library's location; taking
    // away either one leaves nothing to compute.
    auto sync = library.sync;
    library.sync = nullptr;
    EXPECT_EQ(assets.computeTmpFolderUrl(), std::nullopt);
    library.sync = sync;
    library.url = QUrl();
    EXPECT_EQ(assets.computeTmpFolderUrl(), std::nullopt);
    EXPECT_EQ(assets.getTmpFolder(), folder); // remembered
}

// --- The local folder name and the cache ----------------------------------------------------

TEST(LocalWorkspaceFolder, NamesTheFolderAfterTheWorkspaceAndTheLocation)
{
    PackageFolder package;
    const QString name = localWorkspaceHash(kWorkspaceId, package.url()).value();
    // The name is the workspace id, a dot and 52 characters drawn from the id alphabet. The test
    // stops here if the length is off, as the checks below cut the name at these positions.
    ASSERT_EQ(name.size(), kWorkspaceId.size() + 1 + 52);
    EXPECT_TRUE(name.startsWith(kWorkspaceId + u'.'));
    for (const QChar c : name.mid(kWorkspaceId.size() + 1))
        EXPECT_TRUE(QByteArray(kIdAlphabet).contains(char(c.unicode()))) << int(c.unicode());

    EXPECT_EQ(libraryUrlString(QUrl::fromLocalFile(QStringLiteral("/a/My Lib.kelvara-space"))),
              QStringLiteral("file:///a/My%20Lib.kelvara-space/"));
    // A trailing slash does not change the name, while a path longer by one character does.
    EXPECT_EQ(localWorkspaceHash(kWorkspaceId, QUrl::fromLocalFile(package.path() + u'/')).value(), name);
    EXPECT_NE(localWorkspaceHash(kWorkspaceId, QUrl::fromLocalFile(package.path() + QStringLiteral("2"))).value(), name);

    LogRecorder log;
    // The id becomes a folder name, so an empty one, a parent step and ids holding either kind of
    // slash are refused, with one log entry apiece.
    for (const QString &workspaceId : {QString(), QStringLiteral(".."), QStringLiteral("../../x"), QStringLiteral("a\\b")}) {
        SCOPED_TRACE(workspaceId.toStdString());
        const Result<QString> refused = localWorkspaceHash(workspaceId, package.url());
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().domain, QStringLiteral("PathComponent"));
    }
    EXPECT_EQ(log.count(MxLogLevel_error, QStringLiteral("Could not create location hash: ")), 4);
}

TEST(MxAssetCache, KeepsAtMostItsLimitsDroppingTheLeastRecentlyUsed)
{
    MxAssetCache defaults;
    EXPECT_EQ(defaults.countLimit(), 100);
    // 200 times 1024 times 1024, that is 200 MiB.
    EXPECT_EQ(defaults.totalCostLimit(), 209'715'200);

    // Three entries and a total cost of 100. The cost is whatever the caller passes, here 10 for a
    // single byte, so the limits can be reached with tiny data.
    MxAssetCache cache(3, 100);
    cache.setData(QStringLiteral("a"), "A", 10);
    cache.setData(QStringLiteral("b"), "B", 10);
    cache.setData(QStringLiteral("c"), "C", 10);
    EXPECT_TRUE(cache.data(QStringLiteral("a")).has_value()); // a is now the most recent
    // A fourth entry exceeds the count. The read above moved a behind b and c, so b is the oldest
    // and goes, leaving c, a, d.
    cache.setData(QStringLiteral("d"), "D", 10);
    EXPECT_EQ(cache.data(QStringLiteral("b")), std::nullopt);
    EXPECT_EQ(cache.count(), 3);

    cache.setData(QStringLiteral("c"), "C2", 75); // replacing counts the new cost only
    // 10 for a, 10 for d and 75 for c. Adding the old cost of c as well would give 105 and force
    // an eviction.
    EXPECT_EQ(cache.totalCost(), 95);
    EXPECT_EQ(cache.data(QStringLiteral("c")), std::optional<QByteArray>("C2"));
    cache.setData(QStringLiteral("e"), "E", 10); // a fourth entry: the oldest, a, goes
    EXPECT_EQ(cache.data(QStringLiteral("a")), std::nullopt);
    EXPECT_EQ(cache.totalCost(), 95);
    // The total would be 115 with four entries. Dropping d leaves 105, still over 100, so c goes
    // too and e with 10 and f with 20 remain.
    cache.setData(QStringLiteral("f"), "F", 20); // over the cost limit: d, then c go
    EXPECT_EQ(cache.data(QStringLiteral("d")), std::nullopt);
    EXPECT_EQ(cache.data(QStringLiteral("c")), std::nullopt);
    EXPECT_EQ(cache.totalCost(), 30);

    cache.setData(QStringLiteral("huge"), "H", 101); // more than the whole limit: not kept, nothing dropped
    EXPECT_EQ(cache.data(QStringLiteral("huge")), std::nullopt);
    EXPECT_EQ(cache.count(), 2);
}

} // namespace
} // namespace kelvara
