#include "core/sync/MxSyncManager.h"

#include "core/sync/LocalFolder.h"
#include "core/sync/OwnClientIds.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/files/PrivateFiles.h"
#include "core/storage/LocalWorkspaceFolder.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/storage/MxStorage.h"
#include "core/sync/SyncFieldMap.h"
#include "core/sync/SyncRound.h"
#include "core/sync/SyncWriteLoop.h"

#include <QDir>

namespace kelvara {

namespace {

Error setupFailure(const QString &message)
{
    log.error(message);
    return throwExceptionError(message);
}

} // namespace

Result<MxSyncManager::Setup> MxSyncManager::prepare(const std::shared_ptr<MxSyncEnvironment> &environment,
                                                    bool forceRebuild)
{
    const QUrl libraryUrl = environment ? environment->fileURL() : QUrl();
    if (libraryUrl.isEmpty())
        return setupFailure(QStringLiteral("Library URL is nil"));
    const QString libraryText = libraryUrlString(libraryUrl);
    log.info(QStringLiteral("#sync init ") + libraryText);

    // Why the info file could not be read is not reported further.
    const std::shared_ptr<MxStorage> storage = environment->storage();
    if (!storage)
        return setupFailure(QStringLiteral("Library does not contain an info file"));
    const Result<SyncInfoFile> info = storage->readInfo();
    if (!info)
        return setupFailure(QStringLiteral("Library does not contain an info file"));
    const QString workspaceId = info.value().workspaceId;
    // A write killed midway leaves its hidden temporary file in the shared
    // folder for good (the device then goes on under a new client id):
    // another device's after a day, this device's own at once (below).
    storage->removeStaleTemporaryFiles();

    const Result<QUrl> localFolder = localFolderUrl(workspaceId, libraryUrl);
    if (!localFolder)
        return localFolder.error();
    // This device's copy of the library is the user's alone.
    makePrivateFolder(dataFolderUrl().toLocalFile());
    makePrivateFolder(localFolder.value().toLocalFile());
    Result<LocalFolderLock> lock = LocalFolderLock::acquire(localFolder.value());
    if (!lock) {
        log.error(QStringLiteral("#sync ") + lock.error().message);
        return lock.error();
    }

    const QUrl statusFileUrl = QUrl::fromLocalFile(QDir(localFolder.value().toLocalFile()).filePath(localStatusFileName()));
    Result<LoadedSyncStatus> loaded = loadOrCreateStatus(statusFileUrl, localFolder.value(), libraryUrl, workspaceId,
                                                         forceRebuild, storage.get());
    if (!loaded)
        return loaded.error();
    SyncStatus status = std::move(loaded.value().status);
    const bool freshBuild = loaded.value().freshBuild;
    // Holding the local folder, no write of this installation is under way
    // below any client it wrote under before.
    const OwnClientIds ownClients(localFolder.value().fileName(), UserDefaults::standard());
    ownClients.add(status.localClientId);
    storage->removeTemporaryFilesOfClients(ownClients.ids());

    SyncConfig config = SyncConfig::make(workspaceId, status.localClientId, statusFileUrl, libraryUrl);
    if (!status.localPreviousHash)
        status.localPreviousHash = storage->infoFileHash();

    log.info(QStringLiteral("#sync init ready url=") + libraryText + QStringLiteral(", firstRun=")
             + (freshBuild ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(", workspaceId=")
             + workspaceId);
    return Setup{environment, std::move(config), std::move(status), freshBuild, std::move(lock).value(), {}};
}

MxSyncManager::MxSyncManager(Setup setup)
    : m_environment(std::move(setup.environment)),
      m_config(std::move(setup.config)),
      m_statusStorage(std::move(setup.status)),
      m_freshBuild(setup.freshBuild),
      m_mapKind(makeSyncKindMap()),
      m_mapFieldRead(makeSyncFieldReadMap()),
      m_mapFieldWrite(makeSyncFieldWriteMap()),
      m_lazySyncDebouncer(std::make_unique<MxDebouncer>(setup.triggerIntervals.lazySeconds)),
      m_intervalSyncDebouncer(std::make_unique<MxDebouncer>(setup.triggerIntervals.intervalSeconds)),
      m_localFolderLock(std::move(setup.localFolderLock)),
      m_writeLoop(std::make_unique<SyncWriteLoop>(*this))
{
    // Changes collected before the last close but never written go first.
    std::optional<QList<MxUnwrittenTransaction>> unwritten =
        m_statusStorage.mutate([](SyncStatus &status) { return std::exchange(status.unwrittenTransactions, {}); });
    if (unwritten && !unwritten->isEmpty()) {
        log.info(QStringLiteral("#sync Writing ") + QString::number(unwritten->size())
                 + QStringLiteral(" transaction(s) kept from the last session"));
        m_writeLoop->appendUnwrittenTransactions(*unwritten);
        flushUnwrittenTransactions();
    }
}

MxSyncManager::~MxSyncManager()
{
    m_lazySyncDebouncer->dispose();
    m_intervalSyncDebouncer->dispose();
    // The queues are members declared last: their destructors cancel what
    // waits and wait for what runs, before anything else here goes.
}

std::optional<qint64> MxSyncManager::remoteClientIndex(const QString &clientId)
{
    return m_statusStorage.mutate([&](SyncStatus &status) -> std::optional<qint64> {
        const auto found = status.remoteClientIndex.constFind(clientId);
        if (found == status.remoteClientIndex.constEnd())
            return std::nullopt;
        return found.value();
    });
}

void MxSyncManager::setRemoteClientIndex(qint64 index, const QString &clientId)
{
    m_statusStorage.mutate([&](SyncStatus &status) { status.remoteClientIndex.insert(clientId, index); });
}

std::optional<QString> MxSyncManager::remoteClientHash(const QString &clientId)
{
    return m_statusStorage.mutate([&](SyncStatus &status) -> std::optional<QString> {
        if (!status.remoteClientHash || !status.remoteClientHash->contains(clientId))
            return std::nullopt;
        return status.remoteClientHash->value(clientId);
    });
}

qint64 MxSyncManager::takeLocalAssetIndex()
{
    return m_statusStorage.mutate([](SyncStatus &status) { return status.localAssetIndex++; });
}

bool MxSyncManager::writeStatusAtClose()
{
    flushUnwrittenTransactions();
    m_writeQueue.waitUntilAllOperationsAreFinished();
    // No write operation runs now: the queue of unwritten transactions is ours.
    SyncStatus status = m_statusStorage.value();
    status.unwrittenTransactions.reset();
    const QList<MxUnwrittenTransaction> &unwritten = m_writeLoop->unwrittenTransactions();
    if (!unwritten.isEmpty()) {
        log.warning(QStringLiteral("#sync Keeping ") + QString::number(unwritten.size())
                    + QStringLiteral(" unwritten transaction(s) for the next opening"));
        status.unwrittenTransactions = unwritten;
    }
    return writeSyncStatus(m_config.statusFileUrl, status);
}

void MxSyncManager::collectLocalChanges(const ChangeEvent &event)
{
    m_writeLoop->collectLocalChanges(event);
}

void MxSyncManager::flushUnwrittenTransactions()
{
    // The queue is destroyed before the rest of the manager and waits for
    // its bodies, so `this` outlives the body.
    m_writeQueue.addOperation(
        makeWriteQueueOperation([this] { (void)m_writeLoop->flushUnwrittenTransactionsOnQueue(); }));
}

void MxSyncManager::whenLocalChangesWritten(std::function<void(Result<void>)> written)
{
    // writeQueue runs its operations one at a time in the order they came:
    // every transaction collected before this call was queued before this
    // operation, so it is written, or still waits behind a failure.
    m_writeQueue.addOperation(makeWriteQueueOperation(
        [this, written = std::move(written)] { written(m_writeLoop->flushUnwrittenTransactionsOnQueue()); }));
}

void MxSyncManager::enqueueSyncRound(const QString &)
{
    const std::shared_ptr<MxSyncEnvironment> environment = m_environment.lock();
    if (!environment)
        return;
    auto operation = std::make_shared<SyncOperation>(shared_from_this(), environment);
    operation->setCompletionBlock(
        [weakManager = weak_from_this(), weakOperation = std::weak_ptr<SyncOperation>(operation)] {
            const std::shared_ptr<SyncOperation> finished = weakOperation.lock();
            if (const std::shared_ptr<MxSyncManager> manager = weakManager.lock())
                manager->syncRoundDidComplete(finished ? finished->startedAt() : std::nullopt);
        });
    m_syncQueue.addOperation(std::move(operation));
}

void MxSyncManager::applyRemoteChanges(const std::shared_ptr<Context> &moc)
{
    runSyncReadRound(*this, m_readLoopState, moc);
}

} // namespace kelvara
