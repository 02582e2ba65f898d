// The sync manager's triggers and observers: when rounds start, and how the
// manager is connected to its library and disconnected at the close.

#include "core/sync/MxSyncManager.h"

#include "core/model/Context.h"
#include "core/foundation/threading/MainThread.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/sync/SyncTriggers.h"
#include "core/sync/SyncWriteLoop.h"
#include "core/foundation/environment/UserDefaults.h"


namespace kelvara {

namespace {

// A round is queued or running while syncQueue holds an operation that has
// not finished. (A finished round stays in the queue for the moment its
// completion runs; it no longer counts.)
bool roundInProgress(OperationQueue &syncQueue)
{
    for (const std::shared_ptr<MxAsyncOperation> &operation : syncQueue.operations()) {
        if (!operation->isFinished())
            return true;
    }
    return false;
}

// Whether `path` lies at or below the folder `folder` (a plain text prefix
// test, as other devices' folder names never extend one another).
bool pathBeginsWith(const QString &path, const QUrl &folder)
{
    const QString folderPath = folder.toLocalFile();
    return !folderPath.isEmpty() && path.startsWith(folderPath);
}

} // namespace

void MxSyncManager::triggerSyncExecute(const QString &reason)
{
    if (roundInProgress(m_syncQueue)) {
        log.debug(QStringLiteral("#sync Skip (already in progress)"));
        m_triggerRequest.mutate([&](SyncTriggerRequest &request) {
            request.triggerRequested = true;
            request.triggerRequestedMsg = reason;
        });
        return;
    }
    log.debug(QStringLiteral("#sync Execute: ") + reason);
    // Local transactions still queued are written before the round reads.
    flushUnwrittenTransactions();
    m_lazySyncDebouncer->cancel();
    m_intervalSyncDebouncer->cancel();
    m_triggerRequest.setValue(SyncTriggerRequest{});
    enqueueSyncRound(reason);
}

void MxSyncManager::triggerSyncImmediate(const std::optional<QString> &reason)
{
    triggerSyncExecute(reason.value_or(kSyncReasonImmediate));
}

void MxSyncManager::syncRoundDidComplete(const std::optional<QDateTime> &startedAt)
{
    if (startedAt) {
        log.info(QStringLiteral("#sync Completed in ")
                 + QString::number(startedAt->msecsTo(QDateTime::currentDateTimeUtc())) + QStringLiteral("ms"));
    }
    // The follow-up is decided on the main thread, where every start is
    // made, so no start can slip between the decision and the hand-over.
    mxOnMainAsync([weak = weak_from_this()] {
        const std::shared_ptr<MxSyncManager> self = weak.lock();
        if (!self)
            return;
        // A round started meanwhile: its own completion decides.
        if (roundInProgress(self->m_syncQueue))
            return;
        const SyncTriggerRequest request = self->m_triggerRequest.value();
        const std::weak_ptr<MxSyncManager> again = self;
        if (request.triggerRequested) {
            const QString reason = request.triggerRequestedMsg.value_or(kSyncReasonPendingRequest);
            self->m_intervalSyncDebouncer->cancel();
            self->m_lazySyncDebouncer->debounce([again, reason] {
                if (const std::shared_ptr<MxSyncManager> manager = again.lock())
                    manager->triggerSyncExecute(reason);
            });
            return;
        }
        self->m_intervalSyncDebouncer->debounce([again] {
            if (const std::shared_ptr<MxSyncManager> manager = again.lock())
                manager->triggerSyncExecute(kSyncReasonInterval);
        });
    });
}

void MxSyncManager::presenterDidChange(const QString &reason, const std::optional<QUrl> &url)
{
    mxOnMainAsync([weak = weak_from_this(), reason, url] {
        const std::shared_ptr<MxSyncManager> self = weak.lock();
        if (!self)
            return;
        if (UserDefaults::standard().boolValue(kSyncIgnoreFileChangesKey))
            return;
        if (!url || !url->isLocalFile())
            return;
        const QString path = url->toLocalFile();
        // Only other clients' transaction folders count.
        if (!pathBeginsWith(path, self->m_config.transactionsFolderUrl))
            return;
        if (pathBeginsWith(path, self->m_config.localChangesFolderUrl))
            return;
        self->m_triggerRequest.mutate([](SyncTriggerRequest &request) { request.triggerRequested = true; });
        self->m_intervalSyncDebouncer->cancel();
        const QString roundReason = reason + QStringLiteral(" for ") + url->toString();
        self->m_lazySyncDebouncer->debounce([weak, roundReason] {
            if (const std::shared_ptr<MxSyncManager> manager = weak.lock())
                manager->triggerSyncExecute(roundReason);
        });
    });
}

void MxSyncManager::triggerSyncWindowActive(const QString &libraryLabel)
{
    ++m_windowActiveCount;
    if (m_windowActiveCount < 2)
        return;
    if (UserDefaults::standard().boolValue(kSyncIgnoreWindowActiveKey))
        return;
    log.debug(QStringLiteral("#lib #sync ") + libraryLabel + QStringLiteral(" sync trigger window active"));
    triggerSyncImmediate(kSyncReasonWindowActive);
}

void MxSyncManager::addObservers()
{
    const std::shared_ptr<MxSyncEnvironment> library = environment();
    const std::shared_ptr<Context> moc = library ? library->moc() : nullptr;
    if (!moc || !moc->persistentStoreCoordinator()) {
        log.debug(QStringLiteral("Skip observer setup - no persistent store"));
        return;
    }
    QObject::disconnect(m_localChangesConnection);
    m_localChangesConnection = observeLocalChanges(*moc, shared_from_this());
    if (const std::shared_ptr<MxSyncPresenter> presenter = library->presenter()) {
        presenter->setDelegate(std::weak_ptr<MxSyncPresenterDelegate>(shared_from_this()));
        presenter->startPresenting();
    }
}

bool MxSyncManager::removeObservers()
{
    m_triggerRequest.mutate([](SyncTriggerRequest &request) { request.triggerRequested = false; });
    m_intervalSyncDebouncer->dispose();
    m_lazySyncDebouncer->dispose();
    const std::shared_ptr<MxSyncEnvironment> library = environment();
    if (const std::shared_ptr<MxSyncPresenter> presenter = library ? library->presenter() : nullptr) {
        presenter->stopPresenting();
        presenter->setDelegate({});
    }
    QObject::disconnect(m_localChangesConnection);
    m_localChangesConnection = {};
    // Flushes the queued transactions, waits for writeQueue, writes the status.
    const bool saved = writeStatusAtClose();
    if (saved)
        log.info(QStringLiteral("#sync Status saved to disk"));
    return saved;
}

} // namespace kelvara
