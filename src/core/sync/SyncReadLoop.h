#pragma once

#include "core/storage/MxStorage.h"
#include "core/sync/SyncApply.h"
#include "core/sync/SyncStatus.h"
#include "core/sync/SyncTransaction.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace kelvara {

class Context;
class MxSyncManager;
struct SyncReadLoopState;

// The values that live for one read round and are handed through every
// step that applies changes.
struct SyncReadRound
{
    std::shared_ptr<Context> moc;                            // the round's context; not saved here
    qint64 appliedChanges = 0;                               // changes applied so far
    SyncTaxValueCache taxValueCache;                         // filled and read by the apply step
    QMap<QString, QList<PendingChangeData>> pendingChanges; // working copy of SyncStatus::pendingChanges
    QMap<QString, qint64> expectedCounts;                    // client id -> files on disk (fresh build only)
};

// Applies one parsed transaction of `clientId` (file `index`) to the round's
// context. An error leaves the file to be retried like one that does not
// parse.
using SyncApplyTransactionLines = std::function<Result<void>(
    const SyncTransactionDescription &transaction, const QString &clientId, qint64 index, SyncReadRound &round)>;

// What the read loop calls outside itself. Only applyTransactionLines is
// required; an empty hook is skipped.
struct SyncReadLoopHooks
{
    SyncApplyTransactionLines applyTransactionLines;
    // Applies the changes parked for records that did not exist yet.
    std::function<void(SyncReadRound &round)> processPendingChanges;
    // Merges the package's conflict copies (default resolveConflictsAt()).
    std::function<bool(const QUrl &package)> resolveConflicts;
    // Fills the library's duplicate cache after the first round.
    std::function<void(const std::shared_ptr<Context> &moc)> fillDuplicatesCache;
    // Asks the file-sync service to fetch a package file; true when accepted.
    std::function<bool(const QUrl &file)> startDownloading;
    // Progress of the loading view: the number of files counted in a fresh
    // build, each file applied, the end of the round.
    std::function<void(qint64 total)> transactionTotal;
    std::function<void()> transactionApplied;
    std::function<void()> finishTransactions;
};

// The read phase of a sync round: brings the round's context up to date
// with the transaction files every other client of the library wrote since
// the last round.
//
// For each other client (the folders under "transactions", the local client
// left out) it reads the files from the client's read position on, in index
// order, checks each file's "p" against the hash of the stored bytes of the
// file before it (the info file's hash for file 0) and hands each parsed
// transaction to the apply step. It stops a client at its first unreadable
// file; a damaged file (one that does not parse, fails its size or checksum,
// or, sealed, does not authenticate) is logged once, skipped and retried
// silently in later rounds. In
// fresh-build mode (the local database was rebuilt) it passes over up to 999
// unreadable files in a row while fewer files than counted on disk were
// processed.
//
// Invariants:
//  1. a client's position (remoteClientIndex, remoteClientHash) only moves
//     forward, and only at the end of reading that client, in one status
//     step together with the client's skipped indexes;
//  2. an index is in the skipped set (in memory and in the status file's
//     "skippedTransactions") exactly while its file lies below the client's
//     position and has not been applied; a restart reloads the set;
//  3. the loop never saves the context: a round whose changes are thrown
//     away restores ReadPositions taken before it.
//
// Threads: runs on the manager's sync queue, one round at a time (the
// manager's syncActiveStorage flag refuses a second); every status access
// takes the status lock for one short step. The manager must outlive it.
class SyncReadLoop
{
public:
    // `state` is the manager's read-loop state (SyncReadLoopState.h).
    SyncReadLoop(MxSyncManager &manager, SyncReadLoopState &state, SyncReadLoopHooks hooks);

    // One read round in `moc`. Never fails; problems are logged.
    void applyRemoteChanges(const std::shared_ptr<Context> &moc);

    // Client id -> number of transaction files on disk; empty outside
    // fresh-build mode.
    QMap<QString, qint64> countExpectedTransactions(const QStringList &clientIds);

    void processRemoteClient(const QString &clientId, qint64 expectedCount, SyncReadRound &round);
    void retrySkippedTransactions(const QString &clientId, SyncReadRound &round);

    // Asks for the download of one package file; false without storage, or
    // when the path cannot be made or the request was not accepted.
    bool requestDownload(MxStorageType type, const QString &clientId, qint64 index);

private:
    bool isClosing() const;
    void loadSkippedFromStatus();
    void storeSkipped(const QString &clientId);
    void markApplied(const QString &clientId, qint64 index);
    void checkChain(const QString &clientId, qint64 index, const std::optional<QString> &previous,
                    const std::optional<QString> &expected);

    MxSyncManager &m_manager;
    SyncReadLoopState &m_state;
    SyncReadLoopHooks m_hooks;
};

} // namespace kelvara
