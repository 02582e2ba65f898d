// Finishing the load of a read package: the sync manager, the local
// database, the observers and modules, and the first sync round. The
// library becomes ready when that round ends (LibraryStartup.cpp).
#include "core/library/Library.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/files/PrivateFiles.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/foundation/threading/OperationQueue.h"
#include "core/library/DocumentReadError.h"
#include "core/library/MxLoadingStatus.h"
#include "core/model/Context.h"
#include "core/model/CoreDataStack.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/MxCoreDataManager.h"
#include "core/sync/LocalFolder.h"
#include "core/sync/MxSyncManager.h"
#include "core/sync/SyncTriggers.h"

namespace kelvara {
namespace {

// A sync manager for the library, or the error that kept it from being made.
std::shared_ptr<MxSyncManager> makeSyncManager(const std::shared_ptr<Library> &library, bool forceRebuild)
{
    Result<std::shared_ptr<MxSyncManager>> made = MxSyncManager::create(library, forceRebuild);
    if (!made)
        throw PresentableErrorException(presentableError(made.error()));
    return std::move(made).value();
}

} // namespace

void Library::continueWithFinishRead()
{
    try {
        finishRead();
    } catch (const std::exception &error) {
        const PresentableError presentable = presentableError(error);
        log.error(QStringLiteral("#lib finishRead failed: ") + presentable.debugText);
        mxPresentError(presentable);
        close();
    }
}

void Library::unlockLibrary()
{
    if (m_services.unlockLibrary) {
        m_services.unlockLibrary(*this);
        return;
    }
    log.error(QStringLiteral("#lib ") + logLabel() + QStringLiteral(" no unlock step; the library stays locked"));
}

void Library::finishRead()
{
    const QString prefix = QStringLiteral("#lib ") + logLabel();
    const QUrl url = fileURL();
    if (url.isEmpty()) {
        log.error(prefix + QStringLiteral(" read no fileURL"));
        throw DocumentReadError(DocumentReadError::Case::invalidFormat);
    }
    log.info(QStringLiteral("#startup Loading library contents (Overlay start)"));
    log.userNote(QStringLiteral("Loading library contents"));
    MxLoadingStatus &status = MxLoadingStatus::shared();
    status.setMessage(lc(QStringLiteral("overlay.loading.sync")));

    // The end of the first round, from this library only; registered before
    // the sync manager exists.
    const std::weak_ptr<Library> weak = weak_from_this();
    m_observers.addObserver(QString(mx_didFinishStartupSync), NotificationCenter::Delivery::Main,
                            [weak](const Notification &notification) {
                                const std::shared_ptr<Library> library = weak.lock();
                                if (library && notification.sender == library.get())
                                    library->didFinishStartupSync();
                            });

    setSync(makeSyncManager(shared_from_this(), false));
    const Result<QUrl> database = localDatabaseUrl(sync()->config().workspaceId, url);
    if (!database)
        throw PresentableErrorException(presentableError(database.error()));
    log.info(QStringLiteral("databaseURL=") + database.value().toString());

    status.setMessage(lc(QStringLiteral("overlay.loading.database")));
    // Made 0600 before SQLite makes it (its journal files take its mode).
    makePrivateFile(database.value().toLocalFile());
    openLocalDatabase(database.value());

    log.info(QStringLiteral("#startup Setting up sync observers"));
    sync()->addObservers();
    log.info(prefix + QStringLiteral(" read doc load"));
    observeDocumentNotifications();

    status.setMessage(lc(QStringLiteral("overlay.loading.modules")));
    log.info(QStringLiteral("#startup Initializing modules"));
    if (const std::shared_ptr<LibraryLifecycleObserver> observer = lifecycleObserver())
        observer->libraryDidOpenDatabase(*this);

    // Reset before the round starts: a quick round's counts and its end
    // would otherwise be wiped out by a reset after it.
    status.reset(lc(QStringLiteral("overlay.loading")));
    sync()->triggerSyncImmediate(kSyncReasonInitialSetup);
    m_observesWindows = true;
    if (m_services.enqueueFakePdfOperations)
        m_services.enqueueFakePdfOperations(*this);
    log.info(QStringLiteral("#startup Library read complete, waiting for initial sync"));

    if (mxIsDebug() && m_services.showDatabaseBrowser)
        m_services.showDatabaseBrowser(*this, moc());
}

void Library::openLocalDatabase(const QUrl &sqliteUrl)
{
    const auto setUp = [this, &sqliteUrl] {
        if (m_services.setupCoreDataStack)
            return m_services.setupCoreDataStack(sqliteUrl, m_workspace);
        return mxSetupCoreDataStack(sqliteUrl, m_workspace, createLibrarySingletons);
    };
    std::shared_ptr<Context> context;
    try {
        context = setUp();
    } catch (const CoreDataError &error) {
        if (error.kind() != CoreDataError::Case::problemsWithStore)
            throw DocumentReadError(DocumentReadError::Case::internalDatabase);
        log.info(QStringLiteral("Problem with existing database, fresh full sync."));
        // The first manager holds the local folder: it goes before the
        // second one rebuilds the folder.
        setSync(nullptr);
        try {
            setSync(makeSyncManager(shared_from_this(), true));
            context = setUp();
        } catch (const std::exception &) {
            throw DocumentReadError(DocumentReadError::Case::internalDatabaseNoRepair);
        }
    } catch (const std::exception &) {
        throw DocumentReadError(DocumentReadError::Case::internalDatabase);
    }
    if (!context)
        throw DocumentReadError(DocumentReadError::Case::internalDatabase);
    adoptContext(std::move(context));
}

void Library::observeDocumentNotifications()
{
    const std::weak_ptr<Library> weak = weak_from_this();
    const auto forLibrary = [weak](void (Library::*handler)()) {
        return [weak, handler](const Notification &) {
            if (const std::shared_ptr<Library> library = weak.lock())
                (library.get()->*handler)();
        };
    };
    m_observers.addObserver(QString(mx_shouldSaveDocument), NotificationCenter::Delivery::Main,
                            forLibrary(&Library::saveDocument));
    // On the main thread, where the context lives, whichever thread posts.
    m_observers.addObserver(QString(mx_shouldCheckDocumentCount), NotificationCenter::Delivery::Main,
                            forLibrary(&Library::handleDocumentsCount));
}

} // namespace kelvara
