#include "core/library/Library.h"

#include "core/foundation/logging/MxLogHub.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/Notifications.h"
#include "core/foundation/types/Identifiers.h"
#include "core/library/CurrentLibrarySlot.h"
#include "core/library/MxLoadingStatus.h"
#include "core/model/AppWorkspace.h"
#include "core/model/Context.h"
#include "core/model/CoreDataStack.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/MxCoreDataManager.h"
#include "core/model/MxSafeArrayController.h"
#include "core/sync/MxSyncManager.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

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
        if (!application || QThread::currentThread() == library->thread()) {
            delete library;
            return;
        }
        QMetaObject::invokeMethod(application, [library] { delete library; }, Qt::QueuedConnection);
    }
};

// Makes a module through its factory; nothing without one.
template<typename Module>
void makeModule(const LibraryServices::Factory<Module> &factory, Library &library, std::unique_ptr<Module> &module)
{
    if (factory)
        module = factory(library);
}

} // namespace

std::shared_ptr<Library> Library::create(LibraryServices services)
{
    std::shared_ptr<Library> library(new Library(std::move(services)), LibraryDeleter());
    library->observeWebServerRequests();
    library->observeRecordReloads();
    return library;
}

Library::Library(LibraryServices services)
    : m_services(std::move(services)),
      m_instanceCount(nextInstanceCount.fetch_add(1)),
      m_uid(mxUUID().left(6)),
      m_workspace(std::make_shared<AppWorkspace>())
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
    const QUrl reopen = reopenLibraryAt();
    if (!reopen.isEmpty())
        log.warning(QStringLiteral("#open pending reopen URL still set at deinit: ") + reopen.toString());
    // Lookups made through the context from now on find nothing.
    if (const std::shared_ptr<Context> context = moc())
        context->setMxTearingDown(true);
    if (m_userLogHandler)
        MxLogHub::shared()->removeHandler(m_userLogHandler);
    m_observers.removeObservers();
}

void Library::observeWebServerRequests()
{
    const std::weak_ptr<Library> weak = weak_from_this();
    m_observers.addObserver(QString(mx_startWebServer), NotificationCenter::Delivery::Main, [weak](const Notification &) {
        const std::shared_ptr<Library> library = weak.lock();
        if (library && !library->m_webServer)
            library->webServerPort();
    });
}

void Library::observeRecordReloads()
{
    const std::weak_ptr<Library> weak = weak_from_this();
    m_observers.addObserver(QString(mx_shouldReloadRecords), NotificationCenter::Delivery::Main,
                            [weak](const Notification &notification) {
        const std::shared_ptr<Library> library = weak.lock();
        if (!library || !library->moc() || notification.sender != library->moc().get())
            return;
        library->invalidateUsedCurrenciesCache();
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
    std::lock_guard locker(m_stateLock);
    return m_state;
}

void Library::setLibraryState(LibraryState state)
{
    LibraryState oldState;
    {
        std::lock_guard locker(m_stateLock);
        oldState = m_state;
        m_state = state;
    }
    log.info(QStringLiteral("#lib state: ") + libraryStateText(oldState) + QStringLiteral(" \u2192 ")
             + libraryStateText(state));
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return; // no event loop to announce on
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
    std::lock_guard locker(m_fieldsLock);
    return m_fileURL;
}

std::shared_ptr<MxStorage> Library::storage() const
{
    std::lock_guard locker(m_fieldsLock);
    return m_storage;
}

std::shared_ptr<MxSyncPresenter> Library::presenter() const
{
    std::lock_guard locker(m_fieldsLock);
    return m_presenter;
}

void Library::attachPackage(const QUrl &url, std::shared_ptr<MxStorage> storage,
                            std::shared_ptr<MxSyncPresenter> presenter)
{
    std::lock_guard locker(m_fieldsLock);
    m_fileURL = url;
    m_storage = std::move(storage);
    m_presenter = std::move(presenter);
}

std::shared_ptr<Context> Library::moc() const
{
    std::lock_guard locker(m_fieldsLock);
    return m_moc;
}

std::shared_ptr<MxCoreDataManager> Library::core() const
{
    std::lock_guard locker(m_fieldsLock);
    return m_core;
}

void Library::setMoc(std::shared_ptr<Context> moc, std::shared_ptr<MxCoreDataManager> core)
{
    std::lock_guard locker(m_fieldsLock);
    m_moc = std::move(moc);
    m_core = std::move(core);
}

void Library::openDatabase(const QUrl &sqliteUrl)
{
    adoptContext(mxSetupCoreDataStack(sqliteUrl, m_workspace, mxCreateLibrarySingletons));
}

void Library::adoptContext(std::shared_ptr<Context> context)
{
    auto manager = std::make_shared<MxCoreDataManager>(context);
    setMoc(std::move(context), std::move(manager));
    // The cache may hold another library's currencies.
    invalidateUsedCurrenciesCache();
}

std::shared_ptr<MxSyncManager> Library::sync() const
{
    std::lock_guard locker(m_fieldsLock);
    return m_sync;
}

void Library::setSync(std::shared_ptr<MxSyncManager> sync)
{
    std::lock_guard locker(m_fieldsLock);
    m_sync = std::move(sync);
}

std::shared_ptr<MxAssetSyncAccess> Library::assetSync() const
{
    return sync();
}

QUrl Library::reopenLibraryAt() const
{
    std::lock_guard locker(m_fieldsLock);
    return m_reopenLibraryAt;
}

void Library::setReopenLibraryAt(const QUrl &url)
{
    std::lock_guard locker(m_fieldsLock);
    m_reopenLibraryAt = url;
}

qint64 Library::documentCount() const
{
    std::lock_guard locker(m_fieldsLock);
    return m_documentCount;
}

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
    const std::shared_ptr<LibraryImportModule> module = importModule();
    return module ? &module->importQueue() : nullptr;
}

std::shared_ptr<LibraryImportModule> Library::importModule() const
{
    std::lock_guard locker(m_fieldsLock);
    return m_import;
}

void Library::makeImportModule()
{
    if (!m_services.makeImportModule)
        return;
    std::shared_ptr<LibraryImportModule> module = m_services.makeImportModule(*this);
    std::lock_guard locker(m_fieldsLock);
    m_import = std::move(module);
}

void Library::makeSourcesModule()
{
    makeModule(m_services.makeSourcesModule, *this, m_sources);
}

void Library::makeReportModule()
{
    makeModule(m_services.makeReportModule, *this, m_report);
}

void Library::makeExportModule()
{
    makeModule(m_services.makeExportModule, *this, m_exporter);
}

void Library::makeSpotlightController()
{
    makeModule(m_services.makeSpotlightController, *this, m_spotlight);
}

qint64 Library::webServerPort()
{
    if (!m_webServer && m_services.makeWebServer)
        m_webServer = m_services.makeWebServer(*this);
    return m_webServer ? m_webServer->port() : 0;
}

void Library::stopWebServer()
{
    if (m_webServer && m_webServer->port() > 0)
        m_webServer->stop();
    m_webServer.reset();
}

} // namespace kelvara
