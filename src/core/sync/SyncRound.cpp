#include "core/sync/SyncRound.h"

#include "core/model/AppWorkspace.h"
#include "core/model/Context.h"
#include "core/sync/DuplicateCache.h"
#include "core/foundation/types/Identifiers.h"
#include "core/foundation/threading/MainThread.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/environment/MxStorageLocation.h"
#include "core/sync/MxSyncEnvironment.h"
#include "core/sync/MxSyncManager.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/sync/PendingChanges.h"
#include "core/sync/ReadPositions.h"
#include "core/model/SettingsSchema.h"
#include "core/storage/PackageDownloadScan.h"
#include "core/storage/UbiquityService.h"
#include "core/sync/SyncApply.h"
#include "core/sync/SyncReadLoop.h"
#include "core/sync/SyncStoreBatches.h"
#include "core/sync/SyncWriteLoop.h"
#include "core/sync/TransactionLines.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>

#include <future>

namespace kelvara {

namespace {

void postNotification(QLatin1String name)
{
    NotificationCenter::defaultCenter().post(QString(name));
}

// Lets go of the round's strong references on the main thread, so that the
// last reference to the manager is never dropped by its own queue's worker.
template<typename... Held>
void releaseOnMainThread(Held &&...held)
{
    mxOnMainAsync([... kept = std::move(held)]() mutable { (kept.reset(), ...); });
}

// Runs `body` on the main thread and waits for it. A hop the shutting-down
// application never runs is dropped: the round ends normally all the same.
template<typename F>
void onMainThread(F &&body)
{
    try {
        mxMainActor(std::forward<F>(body));
    } catch (const std::future_error &) {
        log.info(QStringLiteral("#sync Main thread gone, step skipped"));
    }
}

} // namespace

void runSyncReadRound(MxSyncManager &manager, SyncReadLoopState &state, const std::shared_ptr<Context> &moc)
{
    // The library's duplicate cache; the environment is held for the round
    // so that the cache outlives it.
    const std::shared_ptr<MxSyncEnvironment> environment = manager.environment();
    DuplicateCache *duplicates = environment ? environment->duplicatesCache() : nullptr;

    // One applier per round, made once the read loop has raised the round
    // number (it copies the round number and the fresh-build flag). It keeps
    // the histories it changes back until the records are saved.
    state.recordsWrittenToStore = 0;
    state.storeWriteFailed = false;
    state.searchIndexesSuspended = false;
    SyncPendingHistories pendingHistories;
    std::optional<SyncChangeApplier> applier;
    const auto applierForRound = [&manager, &state, &applier, &pendingHistories, duplicates]() -> SyncChangeApplier & {
        if (!applier)
            applier.emplace(SyncChangeApplier::forManager(manager, state, duplicates, &pendingHistories));
        return *applier;
    };

    SyncReadLoopHooks hooks;
    hooks.applyTransactionLines = [&manager, &state, &applierForRound, &pendingHistories](
                                      const SyncTransactionDescription &transaction, const QString &clientId,
                                      qint64 index, SyncReadRound &round) -> Result<void> {
        applyTransactionLines(applierForRound(), manager.statusStorage(), transaction, clientId, index,
                              round.moc.get(), round.taxValueCache, round.pendingChanges, round.appliedChanges);
        writeRoundBatchIfFull(manager, state, *round.moc, pendingHistories);
        return {};
    };
    hooks.processPendingChanges = [&manager, &applierForRound](SyncReadRound &round) {
        const auto isClosing = [&manager] {
            const std::shared_ptr<MxSyncEnvironment> current = manager.environment();
            return !current || current->isClosing();
        };
        processPendingChanges(applierForRound(), manager.statusStorage(), isClosing, round.moc.get(),
                              round.taxValueCache, round.appliedChanges);
    };
    if (duplicates) {
        hooks.fillDuplicatesCache = [duplicates](const std::shared_ptr<Context> &roundContext) {
            duplicates->duplicatesFillCache(roundContext.get());
        };
    }
    if (environment) {
        hooks.transactionTotal = [&environment](qint64 total) { environment->syncTransactionTotal(total); };
        hooks.transactionApplied = [&environment] { environment->syncTransactionApplied(); };
        hooks.finishTransactions = [&environment] { environment->syncFinishTransactions(); };
    }
    SyncReadLoop(manager, state, std::move(hooks)).applyRemoteChanges(moc);
    pendingHistories.writeAll();
    // A round that wrote batches writes the rest the same way; the save then
    // pushes only what the library context holds. A fresh build's search
    // indexes are made from the rows before that save (by the store's next
    // open when the library is closing).
    if (state.recordsWrittenToStore > 0 && environment && !environment->isClosing())
        writeRoundToStore(manager, state, *moc);
    if (!environment || !environment->isClosing())
        restoreRoundSearchIndexes(state, *moc);
    // The records belong to the round's context, which is reset after its
    // save, and the store holds those it wrote: neither is needed until the
    // next round (after a fresh build the ids name every record).
    state.entityCaches.clearEntityCaches();
}

bool mxDirectoryNeedsICloudDownload(const QUrl &folder)
{
    if (!folder.isLocalFile())
        return false;
    return PackageDownloadScan(UbiquityService::current()).needsDownload(folder.toLocalFile());
}

QString systemCurrencyCode()
{
    const QString code = QLocale().currencySymbol(QLocale::CurrencyIsoCode);
    return code.isEmpty() ? QStringLiteral("USD") : code;
}

SyncOperation::SyncOperation(const std::shared_ptr<MxSyncManager> &syncManager,
                             const std::shared_ptr<MxSyncEnvironment> &environment)
    : m_syncManager(syncManager),
      m_environment(environment),
      m_operationId(mxUUID().left(6)),
      m_operationNumber(environment ? environment->opCount() : 0)
{
    if (environment)
        environment->setOpCount(m_operationNumber + 1);
}

std::optional<QDateTime> SyncOperation::startedAt() const
{
    std::lock_guard locker(m_startedLock);
    return m_startedAt;
}

void SyncOperation::mainAsync()
{
    {
        std::lock_guard locker(m_startedLock);
        m_startedAt = QDateTime::currentDateTimeUtc();
    }
    std::shared_ptr<MxSyncManager> manager = m_syncManager.lock();
    std::shared_ptr<MxSyncEnvironment> environment = m_environment.lock();
    if (manager && environment) {
        runRound(*manager, *environment);
    } else {
        log.info(QStringLiteral("#sync Operation ") + m_operationId + QStringLiteral(": Library is closing, abort"));
    }
    releaseOnMainThread(std::move(manager), std::move(environment));
}

void SyncOperation::runRound(MxSyncManager &manager, MxSyncEnvironment &environment)
{
    const QString prefix = QStringLiteral("#sync Operation ") + m_operationId;
    if (environment.isClosing()) {
        log.info(prefix + QStringLiteral(": Library is closing, abort"));
        return;
    }
    const std::shared_ptr<Context> moc = environment.moc();
    if (!moc) {
        log.warning(prefix + QStringLiteral(": No MOC available"));
        return;
    }

    if (m_operationNumber < 1 && manager.freshBuild()) {
        const QUrl fileUrl = environment.fileURL();
        if (!fileUrl.isEmpty() && needsICloudDownload(fileUrl)) {
            log.userNote(QStringLiteral("Sync folder downloads needed, showing download dialog before sync"));
            onMainThread([&environment] { environment.showICloudDownloadDialog(); });
            return;
        }
    }

    const std::shared_ptr<MVPrivateManagedObjectContext> context = moc->mxCreatePrivateManagedObjectContext();
    // The main context's event of this context's save is other clients'
    // changes, whenever it is handled.
    context->setTransactionAuthor(QString::fromLatin1(kSyncRemoteChangesAuthor));

    const ReadPositions before = ReadPositions::take(manager);
    manager.applyRemoteChanges(context);

    if (environment.isClosing()) {
        log.info(prefix + QStringLiteral(": Library is closing after applyRemoteChanges, abort"));
        context->performAndWait([&context] { context->reset(); });
        before.restore(manager);
        return;
    }
    if (!moc->hasUsableStore()) {
        // Records could not be made without a store: nothing of this read
        // may count as applied.
        log.warning(prefix + QStringLiteral(": No usable store after applyRemoteChanges, abort"));
        context->performAndWait([&context] { context->reset(); });
        before.restore(manager);
        return;
    }

    SaveOutcome outcome = context->performAndWait([&] { return saveRound(*context, manager); });
    outcome.notStored = outcome.notStored || manager.readLoopState().storeWriteFailed;
    const bool saved = outcome.saved;
    if (outcome.notStored) {
        // Whatever of the round did not reach the store is read again by a
        // later round (applying a change twice gives the same values), so
        // nothing is lost when the library closes without a later save.
        log.warning(prefix + QStringLiteral(": changes not stored, the files will be read again"));
        before.restore(manager);
    } else {
        before.keep(manager);
    }

    if (environment.isClosing()) {
        context->performAndWait([&context] { context->reset(); });
        return;
    }

    if (manager.readLoopState().recordsWrittenToStore > 0)
        NotificationCenter::defaultCenter().post(QString(mx_shouldReloadRecords), moc.get());
    if (!outcome.notStored)
        manager.historyCache().dropSettled(*moc);

    onMainThread([&environment] { refreshDefaultCurrency(environment); });
    if (saved && !environment.isClosing())
        onMainThread([] { postNotification(mx_shouldCheckDocumentCount); });

    context->performAndWait([&context] { context->reset(); });

    if (!environment.didCompleteInitialSetup() && !environment.isClosing()) {
        onMainThread([&environment] {
            environment.migrateSettings();
            if (!environment.didCompleteInitialSetup() && !environment.isClosing()) {
                completeInitialSetup(environment);
                environment.setDidCompleteInitialSetup(true);
            }
        });
    }
}

SyncOperation::SaveOutcome SyncOperation::saveRound(MVPrivateManagedObjectContext &context, MxSyncManager &manager)
{
    if (!context.hasChanges())
        return {};
    context.processPendingChanges();
    manager.remoteChangesDepth().mutate([](qint64 &depth) { ++depth; });
    // The main context handles the pushed changes as one event inside this
    // save, so the write loop sees them while the depth is raised.
    const Result<void> result = context.save();
    manager.remoteChangesDepth().mutate([](qint64 &depth) { --depth; });
    if (!result)
        log.warning(QStringLiteral("#sync Save error: ") + result.error().message);
    context.mxSaveToParent();
    const std::shared_ptr<Context> &parent = context.parentContext();
    const bool notStored = context.hasChanges() || (parent && parent->performAndWait([&parent] { return parent->hasChanges(); }));
    return {result.ok(), notStored};
}

bool SyncOperation::needsICloudDownload(const QUrl &folder)
{
    const MxStorageLocation location = mxClassifyStorageLocation(folder, accountHomePath());
    if (location.kind == MxStorageKind::local) {
        log.info(QStringLiteral("#sync Skipping sync folder check, library is ") + location.description());
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    const bool needed = mxDirectoryNeedsICloudDownload(folder);
    log.info(QStringLiteral("#sync Checked sync folder state in ") + QString::number(timer.elapsed())
             + QStringLiteral("ms, downloads needed=") + (needed ? QStringLiteral("true") : QStringLiteral("false")));
    return needed;
}

void SyncOperation::refreshDefaultCurrency(MxSyncEnvironment &environment)
{
    SettingsSchema *settings = environment.settingsShare();
    const std::shared_ptr<AppWorkspace> workspace = environment.workspace();
    if (!settings || !workspace)
        return;
    const std::shared_ptr<Context> moc = environment.moc();
    const std::optional<QString> currency =
        moc ? moc->performAndWait([settings] { return settings->sCurrency(); }) : settings->sCurrency();
    if (!currency || currency->isEmpty())
        return;
    if (*currency == workspace->defaultCurrency())
        return;
    log.info(QStringLiteral("#sync Library currency is ") + *currency);
    workspace->setDefaultCurrency(*currency);
    postNotification(mx_didChangeCurrencyUsed);
}

void SyncOperation::completeInitialSetup(MxSyncEnvironment &environment)
{
    SettingsSchema *settings = environment.settingsShare();
    const std::shared_ptr<AppWorkspace> workspace = environment.workspace();
    if (!settings) {
        log.warning(QStringLiteral("Settings unavailable during initial setup, using system default currency"));
        if (workspace)
            workspace->setDefaultCurrency(systemCurrencyCode());
    } else {
        const std::shared_ptr<Context> moc = environment.moc();
        const std::optional<QString> currency =
            moc ? moc->performAndWait([settings] { return settings->sCurrency(); }) : settings->sCurrency();
        if (!currency) {
            log.warning(QStringLiteral("Settings currency empty, using system default"));
            if (workspace)
                workspace->setDefaultCurrency(systemCurrencyCode());
        }
    }
    refreshDefaultCurrency(environment);
    log.userNote(QStringLiteral("Library initial setup complete"));
    NotificationCenter::defaultCenter().post(QString(mx_didFinishStartupSync), environment.notificationSender());
}

} // namespace kelvara
