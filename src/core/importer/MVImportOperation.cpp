#include "core/importer/MVImportOperation.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/files/PathHelpers.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/MainThread.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/foundation/types/UTType.h"
#include "core/importer/ImportReservations.h"
#include "core/library/Library.h"
#include "core/library/MVImportSession.h"
#include "core/library/UnfinishedImports.h"
#include "core/model/Context.h"
#include "core/model/DocumentSchema.h"
#include "core/model/MVExchangeRate.h"
#include "core/model/MVUndoManager.h"
#include "core/model/TitleCache.h"

#include <QTimer>
#include <QVariant>

namespace kelvara {

namespace {

// Main thread: the exchange rate of an imported document. The other imports'
// saves hold the library context for whole writes to the store, one after
// the other: the main thread does not queue up behind them but comes back a
// moment later.
void updateExchangeRateWhenFree(const std::weak_ptr<Library> &weakLibrary, const QString &uid)
{
    const std::shared_ptr<Library> current = weakLibrary.lock();
    if (!current || current->isClosing())
        return;
    const std::shared_ptr<Context> main = current->moc();
    if (!main)
        return;
    DocumentSchema *document = nullptr;
    if (!main->tryPerformAndWait([&] { document = DocumentSchema::mxGetRecord(main.get(), uid); })) {
        QTimer::singleShot(Context::kBusyRetryMs, current.get(),
                           [weakLibrary, uid] { updateExchangeRateWhenFree(weakLibrary, uid); });
        return;
    }
    if (document)
        MVExchangeRate::shared().asyncUpdateExchangeRateForDocument(*document);
}

} // namespace

Result<std::shared_ptr<MVImportOperation>> MVImportOperation::make(const std::shared_ptr<Library> &library,
                                                                    std::shared_ptr<const ImportOperationServices> services)
{
    if (!library) {
        const QString message = QStringLiteral("MVImportOperation: Library is nil");
        log.warning(message);
        return Error{QString::fromLatin1(kImportErrorDomain), 0, message};
    }
    if (!services)
        services = std::make_shared<const ImportOperationServices>();
    return std::shared_ptr<MVImportOperation>(new MVImportOperation(library, std::move(services)));
}

MVImportOperation::MVImportOperation(std::weak_ptr<Library> library,
                                     std::shared_ptr<const ImportOperationServices> services)
    : m_library(std::move(library)), m_services(std::move(services))
{
}

MVImportOperation::~MVImportOperation() = default;

bool MVImportOperation::utiConforms(const QStringList &identifiers) const
{
    if (!uti)
        return false;
    const std::optional<UTType> type = UTType::fromIdentifier(*uti);
    if (!type)
        return false;
    for (const QString &identifier : identifiers) {
        if (const std::optional<UTType> other = UTType::fromIdentifier(identifier); other && type->conforms(*other))
            return true;
    }
    return false;
}

bool MVImportOperation::isCancelledOrClosing() const
{
    if (isCancelled())
        return true;
    const std::shared_ptr<Library> owner = library();
    return owner && owner->isClosing();
}

Result<void> MVImportOperation::checkCancellation() const
{
    if (isCancelledOrClosing())
        return importFailure(ImportError::Kind::operationCancelled);
    return {};
}

MVImportOperation::Outcome MVImportOperation::outcome() const
{
    std::lock_guard locker(m_outcomeLock);
    return m_outcome;
}

std::optional<QString> MVImportOperation::importedDocumentUID() const
{
    std::lock_guard locker(m_outcomeLock);
    return m_importedUID;
}

std::optional<QString> MVImportOperation::errorMessage() const
{
    std::lock_guard locker(m_outcomeLock);
    return m_errorMessage;
}

void MVImportOperation::setOutcome(Outcome outcome, std::optional<QString> uid, std::optional<QString> message)
{
    std::lock_guard locker(m_outcomeLock);
    m_outcome = outcome;
    m_importedUID = std::move(uid);
    m_errorMessage = std::move(message);
}

QString MVImportOperation::logName() const
{
    const QString text = name();
    return text.isEmpty() ? QStringLiteral("unknown") : text;
}

void MVImportOperation::mainAsync()
{
    if (isCancelled())
        return;
    std::shared_ptr<Context> moc;
    {
        const std::shared_ptr<Library> owner = library();
        if (!owner) {
            log.warning(QStringLiteral("#import Library is nil, cannot perform import"));
            setOutcome(Outcome::skipped);
            return;
        }
        if (owner->isClosing()) {
            cancel();
            setOutcome(Outcome::skipped);
            return;
        }
        moc = owner->moc();
    }
    if (!moc) {
        log.warning(QStringLiteral("#import Library moc is nil, cannot perform import"));
        setOutcome(Outcome::skipped);
        return;
    }
    // In-memory values win on a merge: the default of our child contexts.
    privateMOC = moc->mxCreatePrivateManagedObjectContext();
    privateMOC->setUndoManager(nullptr);
    moc.reset();

    const Result<void> steps = performImportSteps();
    if (!steps.ok()) {
        if (isCancelled())
            handleCancellation();
        else
            handleImportError(steps.error());
    } else {
        handleSuccessfulImport();
    }
    cleanupImport();
}

Result<void> MVImportOperation::performImportSteps()
{
    if (Result<void> r = checkCancellation(); !r)
        return r;
    assetOriginal.reset();
    originalData.reset();
    data.reset();
    if (Result<void> r = loadExistingDocument(); !r)
        return r;
    takeImportData();
    if (Result<void> r = prepareDataFromURL(); !r)
        return r;
    if (Result<void> r = checkCancellation(); !r)
        return r;
    const Result<bool> early = handleDuplicateIfNeeded();
    if (!early.ok())
        return early.error();
    if (early.value())
        return {};
    if (Result<void> r = createDocument(); !r)
        return r;
    if (Result<void> r = checkCancellation(); !r)
        return r;
    if (Result<void> r = context.isRemoteURL ? processRemoteContent() : processLocalContent(); !r)
        return r;
    if (!data)
        return importFailure(ImportError::Kind::fileHasNoContent);
    removeSidecarBorderIfNeeded();
    if (handlePostExtractionDuplicateIfNeeded())
        return {};
    if (services().recognition) {
        if (Result<void> r = services().recognition->extractFeaturesAndText(*this); !r)
            return r;
    }
    if (Result<void> r = checkCancellation(); !r)
        return r;
    if (services().recognition)
        services().recognition->applyFoundValues(*this);
    if (Result<void> r = checkCancellation(); !r)
        return r;
    if (Result<void> r = finishDocument(); !r)
        return r;
    m_assetsStored = true;
    trashSourceFileIfNeeded();
    return {};
}

void MVImportOperation::handleSuccessfulImport()
{
    if (!m_assetsStored)
        releaseDuplicateReservations();
    if (!doc) {
        log.debug(QStringLiteral("#import doc is nil, no imports?"));
        setOutcome(Outcome::succeeded);
        return;
    }
    const bool select = importSession ? importSession->selectAfterImport.load() : true;
    doc->setBusy(false);
    doc->setStatusMessage(std::nullopt);
    const QString uid = doc->uid().value_or(QString());
    if (importSession) {
        if (!uid.isEmpty())
            importSession->recordImportedUID(uid);
        ++importSession->importCount;
    }
    privateMOC->mxSaveToParent();
    // The stored content's keys name its document in the cache from now on
    // (before the sync engine writes it, an import of the same content meets
    // the document, not a placeholder whose import has ended), and stop
    // counting as an import in progress.
    if (const std::shared_ptr<Library> owner = library(); owner && !uid.isEmpty()) {
        for (const DuplicateReservation &reservation : m_reservations)
            owner->duplicatesCache()->claimReservation(reservation, uid);
    }
    ImportReservations::forget(m_reservations);
    m_reservations.clear();
    if (uid.isEmpty()) {
        log.warning(QStringLiteral("#import Error during import: could not retrieve docUID"));
        setOutcome(Outcome::succeeded);
        return;
    }
    setOutcome(Outcome::succeeded, uid);
    const std::shared_ptr<Library> owner = library();
    const bool closing = owner ? owner->isClosing() : true;
    // The blocks below hold the library weakly and take what they need by
    // value: the queue lets go of a finished operation at once, so a block
    // that needed the operation itself would find it gone.
    const std::weak_ptr<Library> weakLibrary = m_library;
    if (select && !closing) {
        mxOnMainAsync([weakLibrary, uid] { updateExchangeRateWhenFree(weakLibrary, uid); });
    }
    std::shared_ptr<MVImportSession> session = importSession ? importSession : std::make_shared<MVImportSession>();
    mxOnMainAsync([weakLibrary, uid, session, select] {
        const std::shared_ptr<Library> current = weakLibrary.lock();
        if (!current || current->isClosing())
            return;
        NotificationCenter::defaultCenter().post(
            QString(mx_didImportItem), current.get(),
            {{QStringLiteral("docUID"), uid}, {QStringLiteral("session"), QVariant::fromValue(session)}});
        if (select)
            NotificationCenter::defaultCenter().post(QString(mx_shouldSelectDocumentByUID), current.get(),
                                                     {{QStringLiteral("uid"), uid}});
    });
}

void MVImportOperation::handleImportError(const Error &error)
{
    const QString message = error.message;
    log.warning(QStringLiteral("Error during import: ") + message);
    // The entry names what failed: the document's title, else the file (an
    // import that failed before its document existed), else "Unknown".
    QString title = doc ? doc->title().value_or(QString()) : QString();
    if (title.isEmpty() && (assetOriginal || m_sourcePath))
        title = mxGetLastPathComponent(m_sourcePath.value_or(*assetOriginal)).value_or(QString());
    if (title.isEmpty() && url)
        title = url->isLocalFile() ? mxGetLastPathComponent(url->path()).value_or(QString()) : url->toString();
    if (title.isEmpty())
        title = QStringLiteral("Unknown");
    setOutcome(Outcome::failed, std::nullopt, message);
    if (importSession) {
        const QString entry = title + QStringLiteral(": ") + message;
        mxOnMainAsync([session = importSession, entry] { session->errorMessages.append(entry); });
    }
    handleCancellation();
}

void MVImportOperation::handleCancellation()
{
    releaseDuplicateReservations();
    if (outcome() == Outcome::pending)
        setOutcome(Outcome::cancelled);
    if (!doc)
        return;
    // A document of its own that the library's close cut short is left as
    // its first save stored it: busy, without a file, and listed as
    // unfinished. The close may already have stopped the sync, and a removal
    // saved now would reach this device's database but never the library's
    // folder, where the other devices would keep the hollow document. The
    // next load removes it while syncing.
    const std::shared_ptr<Library> owner = library();
    if (m_createdUID && (!owner || owner->isClosing())) {
        m_leftForNextLoad = true;
        doc = nullptr;
        log.debug(QStringLiteral("#import Left the incomplete document for the next load to remove"));
        return;
    }
    doc->setBusy(false);
    if (!importSession || importSession->selectAfterImport.load()) {
        privateMOC->deleteObject(doc);
        doc = nullptr;
        log.debug(QStringLiteral("#import Deleted incomplete document due to cancellation"));
    }
    privateMOC->mxSaveToParent();
}

void MVImportOperation::cleanupImport()
{
    doc = nullptr;
    // The created document's last state was saved to the store unless the
    // store went first (the library closed meanwhile): then it stays listed.
    if (m_createdUID) {
        const std::shared_ptr<Library> owner = library();
        if (owner && !m_leftForNextLoad && privateMOC && privateMOC->hasUsableStore())
            unfinishedImports(*owner).remove(*m_createdUID);
        else
            UnfinishedImports::leaveListed(UserDefaults::standard());
    }
    m_createdUID.reset();
    if (privateMOC) {
        privateMOC->performAndWait([this] { privateMOC->reset(); });
        if (const std::shared_ptr<Library> owner = library()) {
            if (const std::shared_ptr<Context> main = owner->moc())
                TitleCache::forContext(*main)->invalidateAll();
        }
    }
    privateMOC.reset();
    data.reset();
    originalData.reset();
    uti.reset();
    originalUTI.reset();
    assetOriginal.reset();
    log.info(QStringLiteral("#import Import operation finished"));
}

} // namespace kelvara
