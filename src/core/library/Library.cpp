/*
 * Builds and tears down the library object and keeps the values that other threads read, each
 * behind its own lock. The getters return copies, so a shared pointer obtained here stays usable
 * while the field is replaced. Setters that others react to store first and tell afterwards: a
 * state change is queued to the event loop, a new document count is posted at once. Opening the
 * database feeds the context and manager fields, on which the count, the record reload block and
 * safeMOC() depend. Sync progress, settings migration and the import queue are only passed on to
 * the shared loading status, the service hooks and the lifecycle observer.
 */
#include "core/library/Library.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/threading/OperationQueue.h"

#include "core/foundation/logging/MxLogHub.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/Notifications.h"
#include "core/foundation/types/Identifiers.h"
#include "core/foundation/threading/MainThread.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/library/CurrentLibrarySlot.h"
#include "core/library/MxLoadingStatus.h"
#include "core/library/UserLogStore.h"
#include "core/model/AppWorkspace.h"
#include "core/model/Context.h"
#include "core/model/CoreDataStack.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/MxCoreDataManager.h"
#include "core/model/ContextHelpers.h"
#include "core/model/MxSafeArrayController.h"
#include "core/model/StandardPredicates.h"
#include "core/sync/MxSyncManager.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <utility>

namespace kelvara {
namespace {

// The number the next library of this process gets.
std::atomic<qint64> nextInstanceCount{0};

// Deletes a library on the main thread, where it lives: at once there, else
// on the main thread's next turn (the last reference may go on a sync or
// import thread). A queued call rather than deleteLater(), whose deferred
// deletion waits for the event loop level it was asked at.
struct LibraryDeleter
{
    void operator()(Library *library) const
    {
        QCoreApplication *application = QCoreApplication::instance();
        // Without an application object there is no event loop to queue on, so the deletion
        // happens in place whatever the thread.
        if (!application || QThread::currentThread() == library->thread()) {
            delete library;
            return;
        }
        QMetaObject::invokeMethod(application, [library] { delete library; }, Qt::QueuedConnection);
    }
};

} // namespace

std::shared_ptr<Library> Library::create(LibraryServices services)
{
    std::shared_ptr<Library> library(new Library(std::move(services)), LibraryDeleter());
    // Has to follow the construction of the shared pointer: inside the constructor
    // weak_from_this() is still empty, and the block registered there would never find its
    // library.
    library->observeRecordReloads();
    return library;
}

// fetch_add() returns the value before the increment, so the first library gets 0 and the next 1,
// even when two are made at once. The log handler factory receives the library before a shared
// pointer owns it; calling shared_from_this() in there would throw.
Library::Library(LibraryServices services)
    : m_services(std::move(services)),
      m_instanceCount(nextInstanceCount.fetch_add(1)),
      m_uid(mxUUID().left(6)),
      m_workspace(std::make_shared<AppWorkspace>()),
      m_userLog(std::make_shared<UserLogStore>())
{
    log.info(QStringLiteral("#lib init ") + logLabel());
    if (m_services.makeUserLogHandler) {
        m_userLogHandler = m_services.makeUserLogHandler(*this);
        if (m_userLogHandler)
            MxLogHub::shared()->addHandler(m_userLogHandler);
    }
}

Library::~Library()
{
    log.info(QStringLiteral("#lib #open #deinit ") + logLabel());
    // A URL still set here is only reported; the destructor reopens nothing.
    const QUrl reopen = reopenLibraryAt();
    if (!reopen.isEmpty())
        log.warning(QStringLiteral("#open pending reopen URL still set at deinit: ") + reopen.toString());
    // Lookups made through the context from now on find nothing.
    if (const std::shared_ptr<Context> context = moc())
        context->setMxTearingDown(true);
    // Undoes the registration made in the constructor, which exists only when the factory returned
    // a handler.
    if (m_userLogHandler)
        MxLogHub::shared()->removeHandler(m_userLogHandler);
    m_observers.removeObservers();
}

void Library::observeRecordReloads()
{
    // The library owns m_observers, so a strong pointer captured in the block would keep the
    // library alive through its own observer list.
    const std::weak_ptr<Library> weak = weak_from_this();
    m_observers.addObserver(QString(mx_shouldReloadRecords), NotificationCenter::Delivery::Main,
                            [weak](const Notification &notification) {
        // The lock holds the library for the length of the block. Reloads sent by another
        // library's context, or arriving before a context is set, are ignored by the sender check.
        const std::shared_ptr<Library> library = weak.lock();
        if (!library || !library->moc() || notification.sender != library->moc().get())
            return;
        NotificationCenter::defaultCenter().post(QString(mx_didChangeCurrencyUsed));
        for (const QLatin1String name : {mx_shouldUpdateTree, mx_shouldUpdateView, mx_shouldUpdateBadge,
                                         mx_shouldCheckDocumentCount})
            NotificationCenter::defaultCenter().post(QString(name));
    });
}

QString Library::logLabel() const
{
    return QString::number(m_instanceCount) + u'.' + m_uid;
}

// --- State ----------------------------------------------------------------------------

LibraryState Library::libraryState() const
{
    return m_state.value();
}

void Library::setLibraryState(LibraryState state)
{
    // Old and new value are swapped under one lock, so concurrent callers each learn the state
    // they really replaced. The check comes after the swap and exists only in builds with
    // assertions; elsewhere a forbidden change is stored and announced like the others.
    const LibraryState oldState = m_state.mutate([state](LibraryState &stored) { return std::exchange(stored, state); });
    Q_ASSERT_X(isLibraryStateChangeAllowed(oldState, state), "Library::setLibraryState",
               qPrintable(QStringLiteral("no way back: ") + libraryStateText(oldState) + QStringLiteral(" \u2192 ")
                          + libraryStateText(state) + QStringLiteral(" breaks the state machine (Library.h)")));
    log.info(QStringLiteral("#lib state: ") + libraryStateText(oldState) + QStringLiteral(" \u2192 ")
             + libraryStateText(state));
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return; // no event loop to announce on
    // Both states travel with the call because the library may have moved on by then: with ready
    // and closing set back to back, observers are told of ready while libraryState() already
    // answers closing.
    QMetaObject::invokeMethod(
        application, [self = shared_from_this(), state, oldState] { self->announceState(state, oldState); },
        Qt::QueuedConnection);
}

void Library::announceState(LibraryState state, LibraryState oldState)
{
    NotificationCenter::defaultCenter().post(
        QString(MVLibraryStateDidChange), this,
        QVariantMap{{QString(kLibraryStateKey), int(state)}, {QString(kLibraryOldStateKey), int(oldState)}});
    Q_EMIT libraryStateDidChange(state, oldState);
}

bool Library::isClosing() const
{
    const LibraryState state = libraryState();
    return state == LibraryState::closing || state == LibraryState::closed;
}

bool Library::isReady() const
{
    return libraryState() == LibraryState::ready;
}

// --- Fields other threads read ---------------------------------------------------------

QUrl Library::fileURL() const
{
    return m_fileURL.value();
}

std::shared_ptr<MxStorage> Library::storage() const
{
    return m_storage.value();
}

std::shared_ptr<MxSyncPresenter> Library::presenter() const
{
    return m_presenter.value();
}

void Library::attachPackage(const QUrl &url, std::shared_ptr<MxStorage> storage,
                            std::shared_ptr<MxSyncPresenter> presenter)
{
    // The three fields are replaced one after the other, not as a unit; a reader on another thread
    // can meet the new URL together with the previous storage.
    m_fileURL.setValue(url);
    m_storage.setValue(std::move(storage));
    m_presenter.setValue(std::move(presenter));
}

std::shared_ptr<Context> Library::moc() const
{
    return m_moc.value();
}

std::shared_ptr<MxCoreDataManager> Library::core() const
{
    return m_core.value();
}

std::shared_ptr<Context> Library::safeMOC() const
{
    if (isReady())
        return moc();
    log.debug(QStringLiteral("#moc safeMOC denied - state=") + libraryStateText(libraryState()));
    return nullptr;
}

void Library::setMoc(std::shared_ptr<Context> moc, std::shared_ptr<MxCoreDataManager> core)
{
    // The manager first: whoever sees the new context finds its manager.
    m_core.setValue(std::move(core));
    m_moc.setValue(std::move(moc));
}

void Library::openDatabase(const QUrl &sqliteUrl)
{
    // When the setup throws, adoptContext() is not reached and the context and manager fields keep
    // what they had.
    adoptContext(mxSetupCoreDataStack(sqliteUrl, m_workspace, createLibrarySingletons));
}

void Library::adoptContext(std::shared_ptr<Context> context)
{
    // The manager takes its copy of the pointer before the next line moves it away; swapping the
    // two would hand it null.
    auto manager = std::make_shared<MxCoreDataManager>(context);
    setMoc(std::move(context), std::move(manager));
    // The cached used currencies may be another library's.
    NotificationCenter::defaultCenter().post(QString(mx_didChangeCurrencyUsed));
}

std::shared_ptr<MxSyncManager> Library::sync() const
{
    return m_sync.value();
}

void Library::setSync(std::shared_ptr<MxSyncManager> sync)
{
    m_sync.setValue(std::move(sync));
}

std::shared_ptr<AssetSyncAccess> Library::assetSync() const
{
    return sync();
}

QUrl Library::reopenLibraryAt() const
{
    return m_reopenLibraryAt.value();
}

void Library::setReopenLibraryAt(const QUrl &url)
{
    m_reopenLibraryAt.setValue(url);
}

// --- Document count ---------------------------------------------------------------------

qint64 Library::documentCount() const
{
    return m_documentCount.value();
}

void Library::setDocumentCount(qint64 count)
{
    // The lambda answers whether the value differed: with 5 stored and 7 set, exchange() returns 5
    // and 5 != 7 is true. The count starts at 0, so a first result of 0 counts as unchanged and
    // posts nothing.
    const bool changed = m_documentCount.mutate([count](qint64 &stored) { return std::exchange(stored, count) != count; });
    if (!changed) {
        log.debug(QStringLiteral("Document count = unchanged"));
        return;
    }
    log.userNote(QStringLiteral("Document count is now ") + QString::number(count));
    NotificationCenter::defaultCenter().post(QString(mx_didChangeDocumentCount), this,
                                             QVariantMap{{QStringLiteral("count"), count}});
}

// Counts inside the context without waiting for it: when the context is busy, the attempt gives up
// and a timer repeats it, so the main thread is not blocked.
void Library::handleDocumentsCount()
{
    Q_ASSERT_X(isMainThread(), "Library::handleDocumentsCount", "the context lives on the main thread");
    qint64 count = 0;
    if (const std::shared_ptr<Context> context = moc()) {
        const bool counted = context->tryPerformAndWait([&context, &count] {
            context->processPendingChanges();
            count = mxCount(*context, QStringLiteral("DocumentSchema"), mxPredicateActive());
        });
        if (!counted) {
            // A background save holds the context: count a moment later
            // (once, however many requests come meanwhile).
            if (!std::exchange(m_documentCountRetryQueued, true)) {
                // Having the library as the timer's context object cancels the retry when the
                // library is deleted first.
                QTimer::singleShot(Context::kBusyRetryMs, this, [this] {
                    // Cleared before the new attempt, so that a context still busy can queue
                    // another retry; left set, it would block every later one.
                    m_documentCountRetryQueued = false;
                    handleDocumentsCount();
                });
            }
            // Leaves the last count standing; going on would publish 0 for a library that was
            // merely busy.
            return;
        }
    }
    setDocumentCount(count);
}

// --- Sync -------------------------------------------------------------------------------

void Library::syncTransactionTotal(qint64 filesCounted)
{
    MxLoadingStatus::shared().setTransactionTotal(filesCounted);
}

void Library::syncTransactionApplied()
{
    MxLoadingStatus::shared().transactionApplied();
}

void Library::syncFinishTransactions()
{
    MxLoadingStatus::shared().finishTransactions();
}

void Library::migrateSettings()
{
    if (m_services.migrateSettings) {
        m_services.migrateSettings(*this);
        return;
    }
    log.info(QStringLiteral("#lib ") + logLabel() + QStringLiteral(" no settings to migrate"));
}

// The count is signed and edited means not 0. Two changes and one undo give 1; an undo right after
// a save gives -1, which is edited too, and redoing it returns to 0.
void Library::updateChangeCount(int changeKind)
{
    switch (changeKind) {
    case kDocumentChangeDone:
    case kDocumentChangeRedone:
        ++m_changeCount;
        return;
    case kDocumentChangeUndone:
        --m_changeCount;
        return;
    case kDocumentChangeCleared:
        m_changeCount.store(0);
        return;
    default:
        return; // kinds that say nothing about unsaved changes
    }
}

// --- Modules ----------------------------------------------------------------------------

OperationQueue *Library::importQueue() const
{
    // The observer is held only during this call; the returned raw pointer does not keep the queue
    // or its owner alive. The result is null when no observer is set or it has gone.
    const std::shared_ptr<LibraryLifecycleObserver> observer = lifecycleObserver();
    return observer ? observer->importQueue() : nullptr;
}

void Library::setLifecycleObserver(std::weak_ptr<LibraryLifecycleObserver> observer)
{
    m_lifecycle.setValue(std::move(observer));
}

} // namespace kelvara
