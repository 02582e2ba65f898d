#pragma once

#include "core/sync/LocalFolderLock.h"
#include "core/foundation/text/MXStringMapper.h"
#include "core/storage/AssetStore.h"
#include "core/foundation/threading/MxDebouncer.h"
#include "core/sync/MxSyncEnvironment.h"
#include "core/sync/MxSyncHistoryCache.h"
#include "core/storage/MxSyncPresenter.h"
#include "core/foundation/threading/MxThreadSafe.h"
#include "core/foundation/threading/OperationQueue.h"
#include "core/foundation/types/Result.h"
#include "core/sync/SyncConfig.h"
#include "core/sync/SyncReadLoopState.h"
#include "core/sync/SyncStatus.h"

#include <QDateTime>
#include <QMetaObject>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kelvara {

class Context;
struct ChangeEvent;
class SyncWriteLoop;

// How long the triggers wait before a round (MxDebouncer intervals, in
// seconds): after a round during which another was asked for, or a package
// change, and after a round without requests.
struct SyncTriggerIntervals
{
    double lazySeconds = 0.5;
    double intervalSeconds = 8.0;
};

// A sync round asked for while another ran, and the reason given with it.
struct SyncTriggerRequest
{
    bool triggerRequested = false;
    std::optional<QString> triggerRequestedMsg;
};

// The sync engine of one open library: everything the engine keeps between
// two saves or two sync rounds.
//
//  - the per-device status (SyncStatus) in `statusStorage`, whose lock is
//    THE status lock: the write loop, the read loop, the asset store, the
//    history service and the close each take it for one short step, and
//    nothing else is locked while it is held;
//  - the configuration (SyncConfig): the ids and folders of this client;
//  - two serial queues, `writeQueue` (transaction files, one after the
//    other) and `syncQueue` (sync rounds), independent of each other;
//  - two debouncers pacing rounds: `lazySyncDebouncer` 0.5 s (a round asked
//    for while one ran), `intervalSyncDebouncer` 8.0 s (the next regular
//    round); Setup::triggerIntervals, which tests shorten;
//  - the history cache (MxSyncHistoryCache), the read loop's own state
//    (SyncReadLoopState: caches, skipped files, round counter), the boxes
//    `syncActiveStorage` (the read loop runs) and `remoteChangesDepth` (> 0
//    while other clients' changes are being saved, so the write loop makes no
//    transaction of them), and the three name maps of the change objects.
//
// Making a manager is the moment the engine decides whether the local
// database stays or is rebuilt from the library's log (LocalFolder.h); the
// manager also holds the local folder's lock for its whole life, so no other
// opening of the library (in this process or another) uses the same folder.
// It starts no round and observes nothing: the library opens its database
// and starts the observers afterwards.
//
// The write loop, the read loop and the sync round are built on this state.
// Their entry points are the virtual functions at the end (seams), which do
// nothing here; a manager with the loops is a subclass made by create<>().
//
// Ownership: the library document holds the manager (std::shared_ptr) and
// drops it when it closes; the manager holds the library weakly, so there is
// no cycle. Never copied.
// Threads: created and destroyed on the main thread (the debouncers are
// main-thread objects). The boxes, the history cache and the queues are
// thread-safe; the read loop's state is handed only to the round on
// syncQueue (one round at a time, guarded by `syncActiveStorage`); the write
// loop and its unwritten transactions belong to operations on `writeQueue`;
// the trigger request and the debouncers to the triggers.
class MxSyncManager : public AssetSyncAccess,
                      public MxSyncPresenterDelegate,
                      public std::enable_shared_from_this<MxSyncManager>
{
public:
    // What create() works out before a manager exists.
    struct Setup
    {
        std::weak_ptr<MxSyncEnvironment> environment;
        SyncConfig config;
        SyncStatus status;
        bool freshBuild = false;
        LocalFolderLock localFolderLock;
        SyncTriggerIntervals triggerIntervals;
    };

    // Sets up the sync of the environment's library, in this order:
    //  1. no file URL: error "Library URL is nil";
    //  2. information "#sync init <package URL>";
    //  3. no storage, or "info.json" unreadable: error "Library does not
    //     contain an info file" (no file of the local folder is touched);
    //  4. the local folder of the workspace id and package URL (a workspace
    //     id that could leave its folder fails, see localWorkspaceHash());
    //  5. the local folder's lock; held by another opening: that error;
    //  6. loadOrCreateStatus() with status-21.json, the caller's rebuild
    //     request and the storage: keep or rebuild;
    //  7. the configuration for the status's client id;
    //  8. a status without localPreviousHash gets the hash of the stored
    //     "info.json" (stays absent when that cannot be read): the previous
    //     hash of this client's first transaction file;
    //  9. information "#sync init ready url=<URL>, firstRun=<true|false>,
    //     workspaceId=<id>".
    // Failures 1 and 3 carry the MxThrowException error with their text.
    // Nothing is written but the removal of stale local files. A manager of
    // the same library made earlier must be released first: it holds the
    // local folder until it is destroyed. A subclass receives `arguments`
    // after the set-up in its constructor.
    template<typename Manager = MxSyncManager, typename... Arguments>
    static Result<std::shared_ptr<Manager>> create(const std::shared_ptr<MxSyncEnvironment> &environment,
                                                   bool forceRebuild, Arguments &&...arguments)
    {
        Result<Setup> setup = prepare(environment, forceRebuild);
        if (!setup)
            return setup.error();
        return std::shared_ptr<Manager>(new Manager(std::move(setup).value(), std::forward<Arguments>(arguments)...));
    }

    ~MxSyncManager() override;
    Q_DISABLE_COPY_MOVE(MxSyncManager)

    // The library; null once it is gone.
    std::shared_ptr<MxSyncEnvironment> environment() const { return m_environment.lock(); }
    const SyncConfig &config() const { return m_config; }

    MxThreadSafe<SyncStatus> &statusStorage() { return m_statusStorage; }
    MxSyncHistoryCache &historyCache() { return m_historyCache; }
    MxThreadSafe<bool> &syncActiveStorage() { return m_syncActiveStorage; }
    MxThreadSafe<qint64> &remoteChangesDepth() { return m_remoteChangesDepth; }
    // The write loop (SyncWriteLoop.h) behind collectLocalChanges() and
    // flushUnwrittenTransactions().
    SyncWriteLoop &writeLoop() { return *m_writeLoop; }
    MxThreadSafe<SyncTriggerRequest> &triggerRequest() { return m_triggerRequest; }
    // The read loop's state, to look at; only the round changes it
    // (applyRemoteChanges()).
    const SyncReadLoopState &readLoopState() const { return m_readLoopState; }
    // The number of unsaved records at which a round starts writing its
    // records straight to the store (SyncStoreBatches.h). Set while no round
    // runs.
    void setStoreBatchSize(qsizetype records) { m_readLoopState.storeBatchSize = records; }

    // True from a rebuild of the local database until the first read round
    // that completes clears it.
    bool freshBuild() const { return m_freshBuild.load(); }
    void setFreshBuild(bool freshBuild) { m_freshBuild.store(freshBuild); }

    OperationQueue &writeQueue() { return m_writeQueue; }
    OperationQueue &syncQueue() { return m_syncQueue; }
    MxDebouncer &lazySyncDebouncer() { return *m_lazySyncDebouncer; }
    MxDebouncer &intervalSyncDebouncer() { return *m_intervalSyncDebouncer; }

    // Entity name <-> "_type" kind, and attribute <-> field name for reading
    // and for writing (SyncFieldMap.h).
    const MXStringMapper &mapKind() const { return m_mapKind; }
    const MXStringMapper &mapFieldRead() const { return m_mapFieldRead; }
    const MXStringMapper &mapFieldWrite() const { return m_mapFieldWrite; }

    // --- The status as the read loop uses it (each under the status lock) -----------

    // The index of the client's next file to read; nothing without an entry.
    std::optional<qint64> remoteClientIndex(const QString &clientId);
    void setRemoteClientIndex(qint64 index, const QString &clientId);
    // The hash of the last file read from the client; nothing without one.
    std::optional<QString> remoteClientHash(const QString &clientId);

    // --- The asset store's window on the status ---------------------------------------

    QString syncWorkspaceId() const override { return m_config.workspaceId; }
    QString syncLocalClientId() const override { return m_config.localClientId; }
    // localAssetIndex, raised by 1 in the same step under the status lock.
    qint64 takeLocalAssetIndex() override;

    // --- Closing -------------------------------------------------------------------------

    // The status reaches the disk here and nowhere else: after
    // flushUnwrittenTransactions() and once writeQueue has run dry, a copy of
    // the status is written to the status file (writeSyncStatus()), with the
    // transactions that still could not be written (written first at the
    // next opening, when the manager is made). False
    // when it could not be written (the next opening then rebuilds). Blocks
    // until the write queue is empty: call it where no write operation waits
    // for the calling thread. The observers are removed before.
    bool writeStatusAtClose();

    // --- Seams of the loops built on this manager ------------------------------------

    // Write loop: turns one change event of the main context into the
    // change objects of one transaction and queues it for writing
    // (SyncWriteLoop::collectLocalChanges()). Main thread, inside the event.
    virtual void collectLocalChanges(const ChangeEvent &event);
    // Write loop: queues on writeQueue one flush of the collected
    // transactions (returns at once).
    virtual void flushUnwrittenTransactions();
    // Write loop: calls `written` once every transaction collected before
    // this call is in a file of this client in the package (those still
    // waiting after a failure are tried once more first), or with the error
    // that stopped the loop at one of them. `written` runs on writeQueue and
    // must not wait for the main thread. Returns at once; any thread.
    void whenLocalChangesWritten(std::function<void(Result<void>)> written);
    // Sync round: queues one round on syncQueue for `reason`. The queued
    // round calls syncRoundDidComplete() when it finishes, however it
    // finished (cancelled included). triggerSyncExecute() has already queued
    // the flush of local transactions on writeQueue.
    virtual void enqueueSyncRound(const QString &reason);
    // Sync round: the read loop with the apply step (runSyncReadRound(),
    // SyncRound.h) in the round's private context `moc`, which it does not
    // save; the one place the read loop's state is handed out. Only on
    // syncQueue.
    void applyRemoteChanges(const std::shared_ptr<Context> &moc);

    // --- Triggers and observers (MxSyncManagerObservers.cpp) ------------------------------
    //
    // When rounds start. One round is queued or running at a time; a start
    // asked for meanwhile is remembered in triggerRequest() (flag and last
    // reason), and the round's completion hands exactly one follow-up to a
    // debouncer: lazySyncDebouncer (0.5 s) when one was asked for, else
    // intervalSyncDebouncer (8 s, "Interval"). Every start cancels both.
    // Main thread, except syncRoundDidComplete() (the round's finishing
    // thread) and presenterDidChange() (the presenter's thread).

    // Starts a round for `reason` unless one is queued or running.
    void triggerSyncExecute(const QString &reason);
    // The library's entry point: "Immediate" when no reason is given.
    void triggerSyncImmediate(const std::optional<QString> &reason = std::nullopt);
    // The completion of a round; `startedAt` is when its body began (nothing
    // when it never ran).
    void syncRoundDidComplete(const std::optional<QDateTime> &startedAt);
    // A change the package presenter saw; only files in other clients'
    // transaction folders ask for a round (on the main thread, later).
    void presenterDidChange(const QString &reason, const std::optional<QUrl> &url) override;
    // A window became key (the GUI calls it for every window). The first call
    // after opening starts nothing; later ones start a round unless the user
    // default "SyncIgnoreWindowActive" is set. `libraryLabel` is the
    // library's "<instance count>.<uid>" for the log.
    void triggerSyncWindowActive(const QString &libraryLabel);
    // Connects the manager to its library once the library's database is
    // open: the write loop to the main context's change events, and the
    // manager as the presenter's delegate.
    void addObservers();
    // Disconnects everything addObservers() made, disposes the debouncers (no
    // round starts any more), then writes the status (writeStatusAtClose()).
    // Returns whether the status was written. A running round is not waited for.
    bool removeObservers();
    // Calls `released` once the manager is gone and every member of it (the
    // local folder's lock among them) has been released, on the thread that
    // destroyed it (the main thread). Main thread, while holding the manager.
    void whenReleased(std::function<void()> released) { m_releaseNotice.callbacks.push_back(std::move(released)); }

protected:
    explicit MxSyncManager(Setup setup);

private:
    // Takes and restores the read loop's skipped indexes around a round.
    friend struct ReadPositions;

    static Result<Setup> prepare(const std::shared_ptr<MxSyncEnvironment> &environment, bool forceRebuild);

    // Calls its callbacks when it goes: declared first, so only once every
    // other member, the local folder's lock among them, has been released.
    struct ReleaseNotice
    {
        ReleaseNotice() = default;
        Q_DISABLE_COPY_MOVE(ReleaseNotice)
        ~ReleaseNotice()
        {
            for (const std::function<void()> &released : callbacks)
                released();
        }
        std::vector<std::function<void()>> callbacks;
    };

    ReleaseNotice m_releaseNotice; // main thread, like the manager's destruction
    const std::weak_ptr<MxSyncEnvironment> m_environment;
    const SyncConfig m_config;
    MxThreadSafe<SyncStatus> m_statusStorage;
    MxSyncHistoryCache m_historyCache;
    std::atomic<bool> m_freshBuild;
    SyncReadLoopState m_readLoopState{m_freshBuild};
    MxThreadSafe<bool> m_syncActiveStorage{false};
    MxThreadSafe<SyncTriggerRequest> m_triggerRequest{SyncTriggerRequest{}};
    MxThreadSafe<qint64> m_remoteChangesDepth{0};
    const MXStringMapper m_mapKind;
    const MXStringMapper m_mapFieldRead;
    const MXStringMapper m_mapFieldWrite;
    std::unique_ptr<MxDebouncer> m_lazySyncDebouncer;
    std::unique_ptr<MxDebouncer> m_intervalSyncDebouncer;
    LocalFolderLock m_localFolderLock; // released after the queues have stopped
    std::unique_ptr<SyncWriteLoop> m_writeLoop; // used by bodies of m_writeQueue
    // The triggers' own state (main thread).
    QMetaObject::Connection m_localChangesConnection;
    qint64 m_windowActiveCount = 0;
    // Declared last: destroyed first, so no operation runs on the state above
    // while it is torn down.
    OperationQueue m_writeQueue{1};
    OperationQueue m_syncQueue{1};
};

} // namespace kelvara
