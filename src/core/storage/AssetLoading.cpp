/*
 * Loads the bytes behind a document's asset URL, from the cache or else from storage, and follows
 * downloads of files that the sync folder does not hold in their current state. A lazy load that
 * meets such a file starts the download, marks the URL as loading and returns nothing; a watch,
 * one early look or a time-out settles it later as ready or failed. States, watches and time-outs
 * sit in one process-wide registry keyed by asset URL, so documents with the same URL share them.
 * Observers are called and watches destroyed outside its lock, because either may lead back into
 * functions that take it.
 */
#include "core/storage/AssetLoading.h"

#include "core/foundation/environment/AppWebsite.h"
#include "core/storage/AssetContent.h"
#include "core/storage/AssetInfo.h"
#include "core/model/Context.h"
#include "core/model/DocumentSchema.h"
#include "core/foundation/threading/MainThread.h"
#include "core/storage/AssetStore.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/storage/MxStorage.h"
#include "core/foundation/files/PathHelpers.h"
#include "core/storage/UbiquityService.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QMap>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <mutex>

namespace kelvara {

namespace {

// The document, held without keeping it: its context and id, looked up again
// when a watch event or the time-out comes.
struct WeakDocument
{
    explicit WeakDocument(DocumentSchema &document)
        : context(document.managedObjectContext()), id(document.objectID())
    {
    }

    DocumentSchema *lock() const
    {
        // QPointer turns null when the context is destroyed, and the id is looked up anew at each
        // call, so no document pointer is stored that could outlive its object. Callers must test
        // the result.
        Context *alive = context.data();
        return alive ? record_cast<DocumentSchema>(alive->registeredObject(id)) : nullptr;
    }

    QPointer<Context> context;
    ObjectID id;
};

// A time-out that has not fired yet; cancelling it keeps its handler from
// doing anything.
struct PendingTimeout
{
    // Atomic, because a watch may be stopped on one thread while the timer reads the flag on the
    // main thread.
    std::atomic<bool> cancelled{false};
};

// `assetLoadingStates`, `assetDownloadWatchers` and `assetDownloadTimeouts`
// under `assetLoadingLock`.
struct AssetLoadingRegistry
{
    std::mutex assetLoadingLock;
    QHash<QString, MxAssetLoadingState> assetLoadingStates;
    // A std::map because unique_ptr cannot be copied, while Qt's containers copy their values when
    // they detach.
    std::map<QString, std::unique_ptr<UbiquityWatch>> assetDownloadWatchers;
    QHash<QString, std::shared_ptr<PendingTimeout>> assetDownloadTimeouts;
};

AssetLoadingRegistry &registry()
{
    // Never deleted, so a callback that runs while other statics are being destroyed still finds a
    // valid lock.
    static AssetLoadingRegistry *const shared = new AssetLoadingRegistry; // lives until the process ends
    return *shared;
}

// In effect for watches started after a change; atomic so that it can be set and read without a
// lock.
std::atomic<qint64> g_timeoutMilliseconds{30'000};

struct KeyObservers
{
    std::mutex lock;
    // Only counts up, so the id of a removed observer is not given out again. QMap is sorted by
    // key, which means observers are called in the order they were added.
    int nextId = 1;
    QMap<int, DocumentKeyObserver> observers;
};

KeyObservers &keyObservers()
{
    static KeyObservers shared;
    return shared;
}

QVariant notFoundHelpLink()
{
    return QVariant(appWebsiteURL(isBetaBuild() ? QStringLiteral("/help-draft?ref=app#errnotfound")
                                                : QStringLiteral("/help?ref=app#errnotfound")));
}

void note(const QString &message)
{
    log.userWarning(message, notFoundHelpLink());
}

bool isEmptyUrl(const std::optional<QString> &url)
{
    return !url || url->isEmpty();
}

// The time-out of a watched download, 30 s after the watch began.
void onDownloadTimeout(const WeakDocument &weak, const QString &assetUrl)
{
    log.warning(QStringLiteral("Sync folder download timeout for asset: ") + assetUrl);
    // The watch ends also when the document has gone: nothing would ever
    // end it otherwise.
    stopDownloadWatcher(assetUrl);
    // Not final: a later lazy load does not look at this state, checks the file again and may
    // start a new download.
    if (DocumentSchema *document = weak.lock())
        setMxAssetLoadingState(*document, MxAssetLoadingState::failed);
}

} // namespace

std::optional<MxAssetLoadingState> assetLoadingStateFromRaw(int raw)
{
    // The numbers are spelled out, so reordering the enum would not change what a raw value means.
    switch (raw) {
    case 0:
        return MxAssetLoadingState::ready;
    case 1:
        return MxAssetLoadingState::loading;
    case 2:
        return MxAssetLoadingState::failed;
    default:
        return std::nullopt;
    }
}

std::shared_ptr<AssetCurrentLibrary> currentAssetLibrary()
{
    // Null when there is no current library and also when it is of another kind; mxAssetToData
    // then returns nothing without a note.
    return std::dynamic_pointer_cast<AssetCurrentLibrary>(currentLibrary());
}

int addDocumentKeyObserver(DocumentKeyObserver observer)
{
    KeyObservers &shared = keyObservers();
    std::lock_guard guard(shared.lock);
    const int id = shared.nextId++;
    shared.observers.insert(id, std::move(observer));
    return id;
}

void removeDocumentKeyObserver(int id)
{
    KeyObservers &shared = keyObservers();
    std::lock_guard guard(shared.lock);
    shared.observers.remove(id);
}

void announceDocumentKeyChange(DocumentSchema &document, const QString &key, DocumentKeyChange phase)
{
    // Called from a copy, outside the lock, so an observer may add or remove observers without a
    // deadlock. One that is removed during the round may still be called in it.
    QList<DocumentKeyObserver> observers;
    {
        KeyObservers &shared = keyObservers();
        std::lock_guard guard(shared.lock);
        observers = shared.observers.values();
    }
    for (const DocumentKeyObserver &observer : observers)
        observer(document, key, phase);
}

// Tries the cheap sources first and returns at the first obstacle. An empty URL or no library
// gives nothing silently, a started download gives nothing for now, and each other way to fail
// tells the user.
std::optional<QByteArray> mxAssetToData(DocumentSchema &document, const std::optional<QString> &asset, bool lazy)
{
    if (isEmptyUrl(asset))
        return std::nullopt;
    const QString &url = *asset;
    const std::shared_ptr<AssetCurrentLibrary> library = currentAssetLibrary();
    if (!library)
        return std::nullopt;

    // A hit skips the parse, the file checks and the checksum comparison.
    if (std::optional<QByteArray> cached = library->assetStore().assetCache().data(url))
        return cached;

    const std::optional<AssetInfo> info = assetInfoFromAssetUrl(url);
    if (!info) {
        note(QStringLiteral("Invalid asset info for asset: ") + url);
        return std::nullopt;
    }

    const std::shared_ptr<MxStorage> storage = library->storage();
    if (!storage) {
        note(QStringLiteral("Error reading asset data for asset: ") + url);
        return std::nullopt;
    }
    const Result<QStringList> path
        = numberedFilePath(MxStorageType::asset, info->clientId, info->index, storage->fileExtension());
    if (!path) {
        note(QStringLiteral("Invalid asset info for asset: ") + url);
        return std::nullopt;
    }
    // A storage that gives no file URL here only skips the link and download checks; the read
    // below still runs and reports its own error.
    if (const Result<QUrl> fileUrl = storage->fileUrl(path.value())) {
        if (mxIsSymbolicLink(fileUrl.value()))
            note(QStringLiteral("Asset file is a symbolic link, not a regular file: ") + url);
        // True means the current bytes are still on their way. The caller gets nothing now and
        // learns of the arrival through the "asset" key change that checkDownloadComplete
        // announces.
        if (lazy && checkAndStartICloudDownload(document, fileUrl.value(), url))
            return std::nullopt;
    }

    const Result<std::optional<QByteArray>> bytes = storage->read(path.value(), false, true, info->size);
    if (!bytes) {
        note(QStringLiteral("Error reading data for asset: ") + url + QStringLiteral(", error: ")
             + bytes.error().message + QStringLiteral("."));
        return std::nullopt;
    }
    // Reading can succeed and still yield no bytes; that is a different case from the error above
    // and has its own note.
    if (!bytes.value()) {
        note(QStringLiteral("Error reading asset data for asset: ") + url);
        return std::nullopt;
    }
    if (!assetValidateLoadedData(*bytes.value(), *info, url))
        return std::nullopt;

    // Only a URL that already has a state is set to ready, so an ordinary load announces no
    // change. The answer is carried out of the block because setMxAssetLoadingState takes the same
    // lock, and std::mutex is not recursive.
    bool hasState = false;
    {
        AssetLoadingRegistry &shared = registry();
        std::lock_guard guard(shared.assetLoadingLock);
        hasState = shared.assetLoadingStates.contains(url);
    }
    if (hasState)
        setMxAssetLoadingState(document, MxAssetLoadingState::ready);
    return bytes.value();
}

std::optional<QByteArray> mxAssetData(DocumentSchema &document)
{
    return mxAssetToData(document, document.asset(), false);
}

// Differs from mxAssetData only in the sync folder check before the read, which may return nothing
// and start a download instead.
std::optional<QByteArray> mxAssetDataLazy(DocumentSchema &document)
{
    return mxAssetToData(document, document.asset(), true);
}

MxAssetLoadingState mxAssetLoadingState(const DocumentSchema &document)
{
    const std::optional<QString> url = document.asset();
    if (isEmptyUrl(url))
        return MxAssetLoadingState::ready;
    AssetLoadingRegistry &shared = registry();
    std::lock_guard guard(shared.assetLoadingLock);
    // A URL that never had a download has no entry and counts as ready.
    return shared.assetLoadingStates.value(*url, MxAssetLoadingState::ready);
}

// Stores the state under the URL the document holds at the time of the call. Observers that read
// the state see the old value at willChange and the new one at didChange, and they are told even
// when the two are equal.
void setMxAssetLoadingState(DocumentSchema &document, MxAssetLoadingState state)
{
    const std::optional<QString> url = document.asset();
    if (isEmptyUrl(url))
        return;
    const QString key = QStringLiteral("mxAssetLoadingState");
    announceDocumentKeyChange(document, key, DocumentKeyChange::willChange);
    {
        AssetLoadingRegistry &shared = registry();
        std::lock_guard guard(shared.assetLoadingLock);
        shared.assetLoadingStates.insert(*url, state);
    }
    announceDocumentKeyChange(document, key, DocumentKeyChange::didChange);
}

// The result tells the caller whether to wait: true when a download is under way, false when the
// file should be read now. A failed status query or a failed start also gives false, so that the
// read itself decides.
bool checkAndStartICloudDownload(DocumentSchema &document, const QUrl &fileUrl, const QString &assetUrl)
{
    const std::shared_ptr<UbiquityService> service = UbiquityService::current();
    const QString path = fileUrl.toLocalFile();
    const Result<UbiquityItemInfo> item = service->itemStatus(path);
    if (!item) {
        log.debug(QStringLiteral("Not a file of the sync folder or error checking status: ") + item.error().message);
        return false;
    }
    switch (item.value().status) {
    case UbiquityItemStatus::notCloudItem:
    case UbiquityItemStatus::current:
        return false;
    // Even `downloaded` does not count as finished; only `current` lets the read go on.
    case UbiquityItemStatus::downloaded:
    case UbiquityItemStatus::notDownloaded:
        break;
    }

    log.info(QStringLiteral("Asset needs sync folder download: ") + assetUrl);
    // A download that is already running is not started again, but it is still watched below.
    if (!item.value().isDownloading) {
        if (const Result<void> started = service->startDownloading(path); !started) {
            log.debug(QStringLiteral("Not a file of the sync folder or error checking status: ") + started.error().message);
            return false;
        }
        log.userNote(QStringLiteral("Started sync folder download for: ") + assetNoteShortPath(path));
    }
    // Set before the watch begins. In the other order a quick completion could report ready and
    // then be overwritten with loading.
    setMxAssetLoadingState(document, MxAssetLoadingState::loading);
    startDownloadWatcher(document, fileUrl, assetUrl);
    return true;
}

void startDownloadWatcher(DocumentSchema &document, const QUrl &fileUrl, const QString &assetUrl)
{
    // At most one watch and one time-out exist per URL, so a repeated lazy load begins a fresh
    // time-out.
    stopDownloadWatcher(assetUrl);

    const WeakDocument weak(document);
    const QString path = fileUrl.toLocalFile();
    std::unique_ptr<UbiquityWatch> watch = UbiquityService::current()->watchItem(path, [weak, fileUrl, assetUrl] {
        if (DocumentSchema *alive = weak.lock())
            checkDownloadComplete(*alive, fileUrl, assetUrl);
    });
    if (!watch) {
        log.warning(QStringLiteral("Could not open file descriptor for sync folder monitoring: ") + path);
        return;
    }

    // Shared by the registry and the timer's handler, so the flag can still be read after the
    // registry entry is gone.
    auto timeout = std::make_shared<PendingTimeout>();
    std::unique_ptr<UbiquityWatch> replaced;
    {
        AssetLoadingRegistry &shared = registry();
        std::lock_guard guard(shared.assetLoadingLock);
        // Another thread may have registered a watch since the stop above. Indexing creates an
        // empty entry if there is none, and the exchange brings out whatever was there.
        replaced = std::exchange(shared.assetDownloadWatchers[assetUrl], std::move(watch));
        if (auto previous = shared.assetDownloadTimeouts.value(assetUrl))
            previous->cancelled = true;
        shared.assetDownloadTimeouts.insert(assetUrl, timeout);
    }
    replaced.reset(); // a watch made by a concurrent start, ended outside the lock

    // Read now, so a later setAssetDownloadTimeout leaves this watch alone.
    const auto delay = assetDownloadTimeout();
    // The timer needs an event loop, which the calling thread may not have. The delay counts from
    // the moment the main thread gets to this step.
    mxOnMainAsync([weak, assetUrl, timeout, delay] {
        if (!QCoreApplication::instance())
            return;
        QTimer::singleShot(delay, QCoreApplication::instance(), [weak, assetUrl, timeout] {
            // The timer itself is not stopped when a download ends early; it still fires and finds
            // the flag set.
            if (!timeout->cancelled)
                onDownloadTimeout(weak, assetUrl);
        });
    });

    // The file may have arrived before the watch began; look once now.
    mxOnMainAsync([weak, fileUrl, assetUrl] {
        // The watch may have ended before this runs; without the test the completion could be
        // announced twice.
        if (DocumentSchema *alive = weak.lock(); alive && hasAssetDownloadWatcher(assetUrl))
            checkDownloadComplete(*alive, fileUrl, assetUrl);
    });
}

void checkDownloadComplete(DocumentSchema &document, const QUrl &fileUrl, const QString &assetUrl)
{
    const Result<UbiquityItemInfo> item = UbiquityService::current()->itemStatus(fileUrl.toLocalFile());
    // An error leaves the watch and the time-out in place, so the next event or the time-out
    // settles the matter.
    if (!item) {
        log.warning(QStringLiteral("Error checking download status: ") + item.error().message);
        return;
    }
    if (item.value().status != UbiquityItemStatus::current)
        return;

    log.info(QStringLiteral("Sync folder download complete for: ") + assetUrl);
    // Comes before the state change, so that the time-out is cancelled and cannot turn ready into
    // failed afterwards.
    stopDownloadWatcher(assetUrl);
    setMxAssetLoadingState(document, MxAssetLoadingState::ready);
    // The URL itself has not changed; the announcement prompts observers to load the asset again,
    // now that the file is there.
    const QString key = QStringLiteral("asset");
    announceDocumentKeyChange(document, key, DocumentKeyChange::willChange);
    announceDocumentKeyChange(document, key, DocumentKeyChange::didChange);
}

// Takes watch and time-out out of the registry in one locked step, so no one sees one without the
// other. Harmless for a URL without a watch: both locals then stay null.
void stopDownloadWatcher(const QString &assetUrl)
{
    std::unique_ptr<UbiquityWatch> watch;
    std::shared_ptr<PendingTimeout> timeout;
    {
        AssetLoadingRegistry &shared = registry();
        std::lock_guard guard(shared.assetLoadingLock);
        if (auto found = shared.assetDownloadWatchers.find(assetUrl); found != shared.assetDownloadWatchers.end()) {
            watch = std::move(found->second);
            shared.assetDownloadWatchers.erase(found);
        }
        timeout = shared.assetDownloadTimeouts.take(assetUrl);
    }
    if (timeout)
        timeout->cancelled = true;
    watch.reset(); // ended outside the lock
}

QString assetNoteShortPath(const QString &path, const QString &home)
{
    const QString full = mxGetNormalizedPath(path).value_or(path);
    const QString container = QStringLiteral("com~apple~CloudDocs");
    // Tested before the home folder, which may contain this one: "/Users/u/Library/Mobile
    // Documents/com~apple~CloudDocs/Docs/a.pdf" becomes "Sync folder/Docs/a.pdf".
    if (const qsizetype at = full.indexOf(container); at >= 0)
        return QStringLiteral("Sync folder") + full.mid(at + container.size());
    const QString homePath = home.isEmpty() ? QDir::homePath() : home;
    // The added "/" keeps a neighbour whole: with home "/home/u", "/home/u/a" is shortened but
    // "/home/u2/a" is not. The sign put in front is U+02DC, not the ASCII "~", so the result is
    // for display and not a path to open.
    if (!homePath.isEmpty() && homePath != QLatin1String("/")
        && (full == homePath || full.startsWith(homePath + QLatin1Char('/'))))
        return QString(QChar(0x02DC)) + full.mid(homePath.size());
    return full;
}

std::chrono::milliseconds assetDownloadTimeout()
{
    return std::chrono::milliseconds(g_timeoutMilliseconds.load());
}

void setAssetDownloadTimeout(std::chrono::milliseconds timeout)
{
    g_timeoutMilliseconds = timeout.count();
}

bool hasAssetDownloadWatcher(const QString &assetUrl)
{
    AssetLoadingRegistry &shared = registry();
    std::lock_guard guard(shared.assetLoadingLock);
    return shared.assetDownloadWatchers.contains(assetUrl);
}

// True from the start of a watch until stopDownloadWatcher, which onDownloadTimeout calls as well,
// so a time-out that has fired does not linger here.
bool hasAssetDownloadTimeout(const QString &assetUrl)
{
    AssetLoadingRegistry &shared = registry();
    std::lock_guard guard(shared.assetLoadingLock);
    return shared.assetDownloadTimeouts.contains(assetUrl);
}

} // namespace kelvara
