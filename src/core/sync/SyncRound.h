#pragma once

#include "core/foundation/threading/MxAsyncOperation.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <memory>
#include <mutex>
#include <optional>

namespace kelvara {

class Context;
class MVPrivateManagedObjectContext;
class MxSyncEnvironment;
class MxSyncManager;
struct SyncReadLoopState;

// The read phase of one round with the real apply step: a SyncReadLoop over
// `manager` and its read-loop `state` whose hooks apply each transaction's lines (TransactionLines.h)
// and then the parked changes (PendingChanges.h) with one SyncChangeApplier
// and one tax value cache for the round. The applier is made on first use,
// after the read loop has raised the round number; the histories it changes
// are written into their records once, at the end. Never saves `moc` into
// its parent; a round that brings many records writes them straight to the
// store in batches (SyncStoreBatches.h).
// Runs on the sync queue (MxSyncManager::applyRemoteChanges()).
void runSyncReadRound(MxSyncManager &manager, SyncReadLoopState &state, const std::shared_ptr<Context> &moc);

// Whether a folder synced by some service still holds files that have not
// reached this device (PackageDownloadScan::needsDownload() with the
// process's UbiquityService): files the sync client reports as not current,
// and the hidden stand-ins ".<name>.icloud" that other systems leave for
// files not downloaded yet; the "assets" folders are not looked into.
bool mxDirectoryNeedsICloudDownload(const QUrl &folder);

// The ISO code of the current locale's currency; "USD" when it has none.
QString systemCurrencyCode();

// One sync round of an open library, run on the manager's syncQueue (so
// rounds never overlap). mainAsync():
//  1. stops at once when the library is closing or has no main context;
//  2. on the first operation of an opening of a freshly rebuilt database,
//     when the package's files have not all reached this device, shows the
//     library's download dialog instead of reading;
//  3. runs the read loop in a private child of the main context whose
//     author is kSyncRemoteChangesAuthor;
//  4. saves that context into the main context with remoteChangesDepth
//     raised (so the write loop makes no transaction of it) and on to the
//     store (mxSaveToParent()); a round that brought many records has
//     written those the main context does not hold straight to the store
//     (SyncStoreBatches.h) and posts mx_shouldReloadRecords once instead;
//     the history cache then drops what the main context holds as well;
//  5. refreshes the workspace's default currency from the settings record
//     and, after the first complete round of the opening, migrates old
//     settings, completes the initial set-up and posts
//     mx_didFinishStartupSync (the library as sender).
// When the round's changes are thrown away (the library closing after the
// read loop, a failed save into the main context, or a main context whose
// save to the store failed) the read loop's part of the status is put back
// as it was before the round (ReadPositions), so a later round reads those
// files again instead of the status claiming them as read.
//
// Holds the manager and the library strongly while it runs only; both are
// let go on the main thread, so the manager is never destroyed by its own
// queue. Every path ends normally; nothing is thrown.
// Threads: made on the main thread (it counts the library's opCount);
// mainAsync() on a worker of syncQueue; the steps that touch the settings
// record, the workspace and the library's set-up hop to the main thread and
// wait for it.
class SyncOperation : public MxAsyncOperation
{
public:
    SyncOperation(const std::shared_ptr<MxSyncManager> &syncManager,
                  const std::shared_ptr<MxSyncEnvironment> &environment);

    // Six characters naming the round in log lines.
    QString operationId() const { return m_operationId; }
    // The library's opCount when the operation was made (0: the first of
    // the opening).
    qint64 operationNumber() const { return m_operationNumber; }
    // When the body began; nothing before. Thread-safe.
    std::optional<QDateTime> startedAt() const;

    // Whether the library folder needs files downloaded before the first
    // read: never for a folder on a local disk.
    static bool needsICloudDownload(const QUrl &folder);

protected:
    void mainAsync() override;

private:
    struct SaveOutcome
    {
        bool saved = false;     // the save into the main context succeeded
        bool notStored = false; // some of the round's changes did not reach the store
    };

    void runRound(MxSyncManager &manager, MxSyncEnvironment &environment);
    // Saves the round's context into the main context and on to the store.
    // Inside the context's perform.
    SaveOutcome saveRound(MVPrivateManagedObjectContext &context, MxSyncManager &manager);
    // Main thread.
    static void refreshDefaultCurrency(MxSyncEnvironment &environment);
    static void completeInitialSetup(MxSyncEnvironment &environment);

    std::weak_ptr<MxSyncManager> m_syncManager;
    std::weak_ptr<MxSyncEnvironment> m_environment;
    const QString m_operationId;
    const qint64 m_operationNumber;
    mutable std::mutex m_startedLock;
    std::optional<QDateTime> m_startedAt; // guarded by m_startedLock
};

} // namespace kelvara
