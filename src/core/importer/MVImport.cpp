#include "core/importer/MVImport.h"

#include "core/documentrecord/DocumentJSONReader.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/importer/GrandTotalImport.h"
#include "core/importer/MVImportOperation.h"
#include "core/library/Library.h"
#include "core/library/MVImportSession.h"
#include "core/model/Context.h"
#include "core/model/MVUndoManager.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace kelvara {

// What the queue's observer and the bodies of the module's operations share
// with the module: they hold it weakly and find the module through it on
// the main thread, where the module is destroyed (and `owner` cleared).
struct MVImport::Shared
{
    MVImport *owner = nullptr;              // main thread only
    std::atomic<qsizetype> importCount{0};  // import operations on the queue
    std::atomic<qsizetype> totalCount{0};   // all operations on the queue
    std::atomic<bool> refreshQueued{false}; // a refresh is on its way to the main thread
};

namespace {

bool isImportOperation(const MxAsyncOperation &operation)
{
    return dynamic_cast<const MVImportOperation *>(&operation) != nullptr
           || operation.name().startsWith(QLatin1String("import."));
}

// Runs `work` on the main thread while the module behind `shared` lives.
void onMainWhileAlive(const std::weak_ptr<void> &shared, std::function<void()> work)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return;
    QMetaObject::invokeMethod(
        application,
        [shared, work = std::move(work)] {
            if (!shared.expired())
                work();
        },
        Qt::QueuedConnection);
}

} // namespace

MVImport::MVImport(Library &library, ImportModuleServices services)
    : m_library(library.weak_from_this())
    , m_services(std::move(services))
    , m_shared(std::make_shared<Shared>())
    , m_queue(std::make_shared<OperationQueue>(1))
{
    m_shared->owner = this;
    if (!m_services.fillFromJSON)
        m_services.fillFromJSON = fromJSONObject;
    m_queue->setCountObserver([weak = std::weak_ptr<Shared>(m_shared)](const MxAsyncOperation &operation, int change) {
        const std::shared_ptr<Shared> shared = weak.lock();
        if (!shared)
            return;
        shared->totalCount += change;
        if (isImportOperation(operation))
            shared->importCount += change;
        if (shared->refreshQueued.exchange(true))
            return;
        onMainWhileAlive(weak, [weak] {
            if (const std::shared_ptr<Shared> live = weak.lock(); live && live->owner) {
                live->refreshQueued = false;
                live->owner->refreshOperationProgress();
            }
        });
    });
}

MVImport::~MVImport()
{
    log.debug(QStringLiteral("#deinit MVImport"));
    m_shared->owner = nullptr;
    m_library.reset();
    m_queue->cancelAllOperations();
}

void MVImport::detachLibrary()
{
    m_library.reset();
}

// --- Progress and undo -----------------------------------------------------------------

void MVImport::refreshOperationProgress()
{
    const qsizetype total = std::max<qsizetype>(0, m_shared->totalCount.load());
    const qsizetype imports = std::max<qsizetype>(0, m_shared->importCount.load());
    log.debug(QStringLiteral("Observed operation count change: total=") + QString::number(total)
              + QStringLiteral(", import=") + QString::number(imports));
    updateOperationCount(int(imports));
}

void MVImport::updateOperationCount(int count)
{
    log.debug(QStringLiteral("Operation count ") + QString::number(count));
    if (count < 1) {
        m_progressMax = 0;
        m_progressValue = 0;
        setLongUndoGroup(false);
        log.info(QStringLiteral("Progress: Finished progress"));
    } else {
        m_progressMax = std::max(m_progressMax, count);
        m_progressValue = m_progressMax - count;
        setLongUndoGroup(true);
        log.info(QStringLiteral("Progress: ") + QString::number(m_progressValue) + QStringLiteral(" of ")
                 + QString::number(m_progressMax));
    }
    Q_EMIT progressChanged(m_progressMax, m_progressValue);
    NotificationCenter::defaultCenter().post(QString(mx_shouldUpdateProgressUI), nullptr,
                                             {{QStringLiteral("max"), m_progressMax},
                                              {QStringLiteral("value"), m_progressValue}});
}

void MVImport::selectRecentImports()
{
    if (m_services.selectRecentImports)
        m_services.selectRecentImports();
    else
        LibraryImportModule::selectRecentImports();
}

void MVImport::importFromGrandTotal(const QVariantList &invoices)
{
    const std::shared_ptr<Library> owner = library();
    const std::shared_ptr<Context> moc = owner ? owner->moc() : nullptr;
    kelvara::importFromGrandTotal(*this, moc.get(), invoices, false);
}

void MVImport::setLongUndoGroup(bool open)
{
    const std::shared_ptr<Library> owner = library();
    const std::shared_ptr<Context> context = owner ? owner->moc() : nullptr;
    MVUndoManager *undo = context ? context->undoManager() : nullptr;
    // Only a change of the group needs the context's changes settled first:
    // settling waits for the context, which the imports' saves hold.
    if (!undo || undo->isLongGroupActive() == open)
        return;
    if (const std::shared_ptr<Context> moc = owner->moc())
        moc->performAndWait([&moc] { moc->processPendingChanges(); });
    if (open)
        undo->beginLongGroup();
    else
        undo->endLongGroup();
}

void MVImport::stopAll(std::function<void()> completion)
{
    log.debug(QStringLiteral("Stop all imports ") + QString::number(m_queue->operationCount())
              + QStringLiteral(" operation(s)"));
    m_queue->cancelAllOperations();
    if (!completion)
        return;
    // The queue tells on the thread that finished its last operation (or at
    // once, here); the block always runs on a background thread.
    m_queue->whenEmpty([weak = std::weak_ptr<Shared>(m_shared), completion = std::move(completion)] {
        QThreadPool::globalInstance()->start([weak, completion] {
            if (!weak.expired())
                completion();
        });
    });
}

// --- The completion of a session -------------------------------------------------------

std::shared_ptr<MxAsyncOperation> MVImport::makeImportCompletionOperation(const Session &session)
{
    const std::shared_ptr<Library> owner = library();
    auto operation = std::make_shared<BlockOperation>(
        [session, owner, weak = std::weak_ptr<Shared>(m_shared)] {
            onMainWhileAlive(weak, [session, owner, weak] {
                const std::shared_ptr<Shared> shared = weak.lock();
                if (shared && shared->owner && owner)
                    shared->owner->finishImportSession(session, *owner);
            });
        },
        QStringLiteral("import.completion"));
    return operation;
}

} // namespace kelvara
