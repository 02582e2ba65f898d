#pragma once

#include "core/foundation/threading/MxNotificationObserver.h"
#include "core/foundation/threading/MxThreadSafe.h"
#include "core/foundation/threading/StepChain.h"
#include "core/library/ErrorPresentation.h"
#include "core/library/LibraryLifecycleObserver.h"
#include "core/library/LibraryModules.h"
#include "core/library/LibraryState.h"
#include "core/library/OpenLibrary.h"
#include "core/storage/AssetLoading.h"
#include "core/storage/AssetStore.h"
#include "core/storage/StorageLibraryHost.h"
#include "core/storage/SyncEncryptionInfo.h"
#include "core/sync/DuplicateCache.h"
#include "core/sync/LibraryIntegrityCheck.h"
#include "core/sync/MxSyncEnvironment.h"
#include "core/sync/SyncTriggers.h"

#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantList>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace kelvara {

class AppWorkspace;
class Context;
class LibraryWindows;
class LocalSchema;
class MxCoreDataManager;
class MxLogHandler;
class MxSafeArrayController;
class MxStorage;
class MxSyncManager;
class MxSyncPresenter;
class SettingsSchema;
class Store;
class UserLogStore;

// The document of one open library package: it owns everything of that
// library while it is open (storage and presenter of the package, the local
// database's context and its manager, the sync manager, the asset store
// with its cache, the duplicate cache) and announces the library's state.
// Its modules (import, watched folders, report, export, desktop search, web
// server) belong to whoever opened it (LibraryModuleRegistry, held by
// LibraryController), which the library tells of the steps of its load and
// close (LibraryLifecycleObserver). What a window does with its library (its commands, its
// search text, its pickers, its close check) is LibraryCommands'; the rules
// over its documents live in core/documents (its currencies and reference
// numbers among them, free functions over the context or the library);
// its display name and diagnostic texts (LibraryInfo.h) and the answers to
// the two waits of a load (LibraryUnlock.h) are free functions here.
//
// The sync engine, the storage and the asset code reach it through their
// interfaces (MxSyncEnvironment, StorageLibraryHost, AssetLibraryHost,
// AssetCurrentLibrary, LibraryVerificationHost, SyncLibraryDocument),
// the sidebar through OpenLibrary; everything else asks for the current
// library (CurrentLibrarySlot.h).
//
// The road of one opening (LibraryController makes the library and reads it):
//   readFromURL()          checks the package; on a later turn of the main
//                          thread continueWithFinishRead(), or for an
//                          encrypted library the unlock hook first
//                          (LibraryReading.cpp);
//   continueWithFinishRead() builds the sync manager and the database, tells
//                          the lifecycle observer, and starts the first
//                          sync round
//                          (LibraryLoading.cpp);
//   didFinishStartupSync() at the end of that round (the notification
//                          mx_didFinishStartupSync with this library as
//                          sender): ready (LibraryStartup.cpp);
//   close()                the ordered close, a chain of steps that ends
//                          with closeDidEnd() (LibraryClosing.cpp).
//
// State machine (LibraryState; every change logs "#lib state: <old> →
// <new>" and is announced, see setLibraryState()):
//   (new) -> initializing -> ready -> closing -> closed, and initializing ->
//   closing for a load that failed. No way back: reopening makes a new
//   object. Invariants, checked by setLibraryState() in debug builds
//   (isLibraryStateChangeAllowed(); a wrong change stops the program with
//   "no way back: <old> → <new>"):
//   1. A library starts initializing and changes state only forward along
//      the arrows above; setting the state it has is allowed (it announces
//      again), skipping closing is not.
//   2. ready is reached only from initializing, once, at the end of the
//      first sync round; a round that ends while closing changes nothing.
//   3. closing is entered once, by close(), from initializing or ready;
//      from then on isClosing() is true and stays true.
//   4. closed follows closing at the end of close() and is final: the
//      context and the sync manager are gone, and the lifecycle observer
//      has been told to let go, by then.
//
// Ownership: made only by create(); the library controller holds the one
// shared pointer, everyone else a weak one. The last reference may go on
// any thread: the object is then deleted on its own (the main) thread.
// Its windows are LibraryWindows, held by whoever opened it (the library
// controller) and reached here weakly for the steps of a save and a close;
// the window controllers hold the library weakly. A window's
// LibraryCommands belong to its window.
//
// Threads and locks. Main thread: the initialiser and destruction, the
// lifecycle steps, the windows, saving. Any thread: the state, the
// package and database fields, the sync counters, the settings records,
// the caches. Each field other threads read is an MxThreadSafe box (or an
// atomic) with its own leaf lock, held only while the value is copied or
// replaced: the state, the package (URL, storage, presenter), the database
// (context, manager), the sync manager, the lifecycle observer, the reopen URL,
// the document count, the pending encryption record and the two cached
// settings records. No lock of the library is held while another is taken;
// besides them the verification flag and the asset store's folder have
// their own locks.
class Library : public QObject,
                public MxSyncEnvironment,
                public StorageLibraryHost,
                public AssetLibraryHost,
                public AssetCurrentLibrary,
                public LibraryVerificationHost,
                public SyncLibraryDocument,
                public OpenLibrary,
                public std::enable_shared_from_this<Library>
{
    Q_OBJECT

public:
    // The change kinds of updateChangeCount() (the document's unsaved-change
    // count): a change made, undone, redone; cleared by a save.
    static constexpr int kDocumentChangeDone = 0;
    static constexpr int kDocumentChangeUndone = 1;
    static constexpr int kDocumentChangeCleared = kChangeCountCleared;
    static constexpr int kDocumentChangeRedone = 5;

    // A new library, initializing, with the next instance number; logs
    // "#lib init <n>.<uid>". Main thread.
    static std::shared_ptr<Library> create(LibraryServices services = {});
    ~Library() override;
    Q_DISABLE_COPY_MOVE(Library)

    // --- Identity -------------------------------------------------------------------

    // The number of this library among those made in this process (0, 1, ...).
    qint64 libInstanceCount() const { return m_instanceCount; }
    // 6 characters of a fresh id, naming this instance in log lines.
    const QString &uid() const override { return m_uid; }
    // "<instance number>.<uid>"; log lines about the library begin with
    // "#lib " and this.
    QString logLabel() const override;

    // --- State ----------------------------------------------------------------------

    LibraryState libraryState() const;
    // Stores the state and logs the change (a change the state machine
    // forbids stops a debug build, see above), then queues the announcement to
    // the main thread's event loop (also when called there), so observers
    // hear of it after this call has returned, in the order of the calls:
    // the notification MVLibraryStateDidChange and the signal
    // libraryStateDidChange(). Setting the state it already has announces
    // again. The queued announcement keeps the library alive. Any thread.
    void setLibraryState(LibraryState state);
    // True while closing or closed (one reading of the state).
    bool isClosing() const override;
    bool isReady() const override;

    // --- Package --------------------------------------------------------------------

    QUrl fileURL() const override;
    std::shared_ptr<MxStorage> storage() const override;
    // The package being read: its folder, the storage of it and its presenter.
    void attachPackage(const QUrl &url, std::shared_ptr<MxStorage> storage, std::shared_ptr<MxSyncPresenter> presenter);

    // --- Reading (LibraryReading.cpp) -------------------------------------------------

    // `readFromURL:ofType:error:`: reads the package at `url` as this
    // library's file. Nothing when the package is accepted: the load then
    // goes on by itself on a later turn of the main thread. Otherwise the
    // error that refused it, for the caller to show: a DocumentReadError, the
    // error of reading "info.json", or the user-cancelled error (domain
    // kCocoaErrorDomain, code kUserCancelledErrorCode) for a refusal already
    // handled here (the earlier product's library, the rescue offer), which
    // is never shown. Main thread.
    std::optional<PresentableError> readFromURL(const QUrl &url, const QString &typeName);
    // The encryption record of "info.json" while the password is asked for;
    // emptied once a password was accepted. Any thread.
    std::optional<SyncEncryptionInfo> pendingEncryption() const;
    void setPendingEncryption(std::optional<SyncEncryptionInfo> encryption);
    // When reading began; none before and once the load duration was recorded.
    std::optional<QDateTime> loadStartTime() const { return m_loadStartTime; }

    // --- Loading (LibraryLoading.cpp, main thread) --------------------------------------

    // Finishes the load of a read (and, when encrypted, unlocked) package:
    // the sync manager, the local database (rebuilt once when it cannot be
    // opened), the lifecycle observer's libraryDidOpenDatabase() (the
    // modules made), and the first sync round. A failure logs "#lib
    // finishRead failed: <error>", shows the error and closes the library.
    void continueWithFinishRead();

    // --- Database -------------------------------------------------------------------

    std::shared_ptr<Context> moc() const override;
    std::shared_ptr<MxCoreDataManager> core() const;
    // The context, handed out only while the library is ready.
    std::shared_ptr<Context> safeMOC() const;
    std::shared_ptr<AppWorkspace> workspace() const override { return m_workspace; }
    // Opens the local database (mxSetupCoreDataStack() with the library's
    // workspace and the library singletons) and keeps its context and a
    // manager for it; drops the cached used currencies. Throws what the stack
    // throws (CoreDataError::problemsWithStore: the database must be
    // rebuilt). Main thread.
    void openDatabase(const QUrl &sqliteUrl);

    // --- Sync -----------------------------------------------------------------------

    std::shared_ptr<MxSyncManager> sync() const override;
    void setSync(std::shared_ptr<MxSyncManager> sync);
    // Where the close reopens the library (a full sync); empty otherwise.
    QUrl reopenLibraryAt() const;
    DuplicateCache *duplicatesCache() override { return &m_duplicatesCache; }

    // The unsaved-change count: kDocumentChange... kinds; other kinds change nothing.
    void updateChangeCount(int changeKind) override;
    bool isDocumentEdited() const { return m_changeCount.load() != 0; }

    // --- Assets and verification ----------------------------------------------------

    AssetStore &assetStore() override { return m_assetStore; }
    OperationQueue *importQueue() const override;

    // --- Services (main thread) -----------------------------------------------------

    // The factories and hooks the library was made with.
    const LibraryServices &services() const { return m_services; }

    // The library's activity log, made with the library and never replaced.
    // Main thread.
    const std::shared_ptr<UserLogStore> &userLog() const { return m_userLog; }

    // --- Settings records --------------------------------------------------------------

    // The library's shared settings record and this device's local one, in
    // the main context: fetched (made when missing) on the first request
    // after the context exists, then kept until clearSettingsCaches().
    // Without a context nothing, with the warning "#lib <label> settingsShare
    // nil" (or "settingsLocal nil") while the library is ready. Any thread.
    SettingsSchema *settingsShare() override;
    LocalSchema *settingsLocal() override;
    void clearSettingsCaches();

    // --- Document count and diagnostics -----------------------------------------------

    // `count`: the number of active documents, as last counted. Setting
    // another value logs the user note "Document count is now <n>" and posts
    // mx_didChangeDocumentCount with the library as sender and the count in
    // the user info under "count"; the same value changes nothing.
    qint64 documentCount() const;
    void setDocumentCount(qint64 count);
    // Counts the active documents anew (mx_shouldCheckDocumentCount); 0
    // without a context. Main thread.
    void handleDocumentsCount();

    // --- Saving (main thread) ---------------------------------------------------------

    // `saveDocument:`: ends the editing in the first window, saves the
    // pending changes of the main context, and clears the unsaved-change
    // count (also when nothing was saved). Never saves anything else; there
    // is no autosave.
    void saveDocument();

    // --- Sleep and wake (LibrarySleepWake.cpp, main thread) ------------------------------

    // Observes the system's sleep and wake (SleepWakeNotifier) once; the
    // handlers act only while the library is ready: going to sleep cancels
    // the delayed work of the windows' array controllers.
    void registerSleepWakeObservers();

    // A window of the library became the active one: from the second time
    // on the sync manager is asked for a round, while the library observes
    // windows (from the end of its load to its close).
    void triggerSyncWindowActive();

    // --- Closing (LibraryClosing.cpp, main thread) ----------------------------------------

    // Starts the ordered close and returns; see LibraryClosing.cpp. Its
    // steps run on later turns of the main thread, each wait bounded by the
    // services' closeTimings, and closeDidEnd() follows the last one. From
    // the first step on the library takes no input: the import module is
    // none and the commands do nothing. A second call does nothing.
    void close() override;

Q_SIGNALS:
    // The announcement of setLibraryState(), on the main thread.
    void libraryStateDidChange(kelvara::LibraryState state, kelvara::LibraryState oldState);
    // The reference counter was advanced (updateNextReferenceNumber() of
    // core/documents/ReferenceNumbering.h).
    void nextReferenceNumberChanged();
    // The close has ended: the state is closed, the windows are gone and the
    // document controller has let go. Once per library.
    void closeDidEnd();

private:
    // --- What only the interfaces reach ---------------------------------------------
    // The sync engine (MxSyncEnvironment, SyncLibraryDocument), the storage
    // (StorageLibraryHost), the asset store (AssetLibraryHost) and the
    // integrity check (LibraryVerificationHost) call these through their
    // interfaces; they are no part of what the rest of the program asks of
    // a library.

    std::shared_ptr<MxSyncPresenter> presenter() const override;
    std::shared_ptr<AssetSyncAccess> assetSync() const override;
    qint64 opCount() const override { return m_opCount.load(); }
    void setOpCount(qint64 count) override { m_opCount.store(count); }
    bool didCompleteInitialSetup() const override { return m_didCompleteInitialSetup.load(); }
    void setDidCompleteInitialSetup(bool done) override { m_didCompleteInitialSetup.store(done); }
    void setReopenLibraryAt(const QUrl &url) override;
    // The library itself, as the sender of the engine's notifications about it.
    const void *notificationSender() const override { return this; }
    // The first round's progress goes to the shared loading status.
    void syncTransactionTotal(qint64 filesCounted) override;
    void syncTransactionApplied() override;
    void syncFinishTransactions() override;
    // The download hook, which answers through packageFilesArrived() and
    // cancelPackageFilesWait() of LibraryUnlock.h. When it cannot show the
    // wait, the internal-database error is shown and the library closes on a
    // later turn; without the hook, a warning, and the library stays
    // initializing.
    void showICloudDownloadDialog() override;
    void migrateSettings() override;
    LibraryVerificationState &verificationState() override { return m_verification; }

    explicit Library(LibraryServices services);
    // The end of the first sync round (LibraryStartup.cpp, main thread): the
    // load duration recorded, documents left busy fixed, the documents
    // counted, the state ready, then the sleep and wake observers, the
    // lifecycle observer's libraryDidFinishStartup() (the modules started),
    // and the report of imports an earlier run cut short.
    // Once: ignored while closing and once ready.
    void didFinishStartupSync();
    // The steps of reading, loading and closing (their files).
    void read(const QString &typeName);
    // Asks for the password of an encrypted library (the unlock hook, which
    // answers through unlock() and cancelUnlock() of LibraryUnlock.h);
    // without the hook the library stays initializing.
    void unlockLibrary();
    void readInfoFile(MxStorage &storage, const QString &displayPath);
    void finishRead();
    void openLocalDatabase(const QUrl &sqliteUrl);
    void observeDocumentNotifications();
    void recordLoadDuration();
    // Removes the documents of this device's imports that were cut short and
    // frees the other busy ones; answers the names of what those imports
    // did not bring in.
    QStringList fixBusyDocuments(Context &context);
    // Tells the user once what imports of an earlier run did not bring in:
    // a user note, and the reportImportsCutShort hook.
    void reportImportsCutShort(const QStringList &names);
    // The steps of the close, in their order (LibraryClosing.cpp); each
    // answers what it waits for before the next one.
    StepChain::Wait settlePendingWork();
    std::optional<StepChain::Wait> stopModules();
    std::optional<StepChain::Wait> stopSyncing();
    std::optional<StepChain::Wait> detachDatabase();
    void releaseDatabase();
    void finishClose();
    void unbindArrayControllers();
    void removeSleepWakeObservers();
    void handleWillSleep();
    void handleDidWake();
    // The windows attached by whoever opened the library, while they live.
    std::shared_ptr<LibraryWindows> windows() const { return m_windows.lock(); }
    // Registers the block that reloads what the library shows when its sync
    // wrote many records straight to the store (mx_shouldReloadRecords).
    void observeRecordReloads();
    void announceState(LibraryState state, LibraryState oldState);
    // Who is told of the steps of the load and the close at which the
    // modules are made, started, stopped and released; held weakly. Set by
    // LibraryModuleRegistry::attach() before the read; without one those
    // steps do nothing.
    void setLifecycleObserver(std::weak_ptr<LibraryLifecycleObserver> observer);
    // The observer set above, while it lives; a registry finds itself here.
    std::shared_ptr<LibraryLifecycleObserver> lifecycleObserver() const { return m_lifecycle.value().lock(); }
    friend class LibraryModuleRegistry;
    friend class LibraryWindows;
    void setMoc(std::shared_ptr<Context> moc, std::shared_ptr<MxCoreDataManager> core);
    // Keeps the opened database's context, with a manager for it.
    void adoptContext(std::shared_ptr<Context> context);
    // settingsShare() and settingsLocal() (LibrarySettings.cpp).
    template<typename Record>
    Record *settingsRecord(MxThreadSafe<Record *> &cache, const QString &accessorName);

    const LibraryServices m_services;
    const qint64 m_instanceCount;
    const QString m_uid;
    const std::shared_ptr<AppWorkspace> m_workspace;

    MxThreadSafe<LibraryState> m_state{LibraryState::initializing};
    MxThreadSafe<QUrl> m_fileURL{QUrl()};
    MxThreadSafe<std::shared_ptr<MxStorage>> m_storage{nullptr};
    MxThreadSafe<std::shared_ptr<MxSyncPresenter>> m_presenter{nullptr};
    MxThreadSafe<std::shared_ptr<Context>> m_moc{nullptr};
    MxThreadSafe<std::shared_ptr<MxCoreDataManager>> m_core{nullptr};
    MxThreadSafe<std::shared_ptr<MxSyncManager>> m_sync{nullptr};
    MxThreadSafe<QUrl> m_reopenLibraryAt{QUrl()};
    MxThreadSafe<qint64> m_documentCount{0};
    bool m_documentCountRetryQueued = false; // main thread only
    MxThreadSafe<std::optional<SyncEncryptionInfo>> m_pendingEncryption{std::nullopt};
    // Records of m_moc, fetched on the first request.
    MxThreadSafe<SettingsSchema *> m_shared{nullptr};
    MxThreadSafe<LocalSchema *> m_local{nullptr};

    std::atomic<qint64> m_opCount{0};
    std::atomic<bool> m_didCompleteInitialSetup{false};
    std::atomic<qint64> m_changeCount{0};

    DuplicateCache m_duplicatesCache;
    LibraryVerificationState m_verification;
    AssetStore m_assetStore{*this};
    const std::shared_ptr<UserLogStore> m_userLog;
    std::shared_ptr<MxLogHandler> m_userLogHandler;

    MxThreadSafe<std::weak_ptr<LibraryLifecycleObserver>> m_lifecycle{{}};
    // Main thread.
    std::weak_ptr<LibraryWindows> m_windows; // set by LibraryWindows::attach()
    MxNotificationObserver m_observers{QStringLiteral("library")};
    std::optional<QDateTime> m_loadStartTime;
    QMetaObject::Connection m_willSleepObserver;
    QMetaObject::Connection m_didWakeObserver;
    bool m_observesWindows = false;
    std::unique_ptr<StepChain> m_closeChain;   // the close, once begun
    std::shared_ptr<Store> m_closingStore;     // detached from the context, released by the close
};

} // namespace kelvara
