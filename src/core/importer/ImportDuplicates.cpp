// The duplicate tests of an import: early on the source, late on the
// converted content, and the mark a found document gets.

#include "core/importer/MVImportOperation.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/MainThread.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/foundation/time/DateCalendar.h"
#include "core/foundation/time/DayNumber.h"
#include "core/importer/ImportReservations.h"
#include "core/library/Library.h"
#include "core/library/MVImportSession.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/model/SettingsRecords.h"
#include "core/model/StandardPredicates.h"

#include <chrono>
#include <future>

namespace kelvara {
namespace {

constexpr qint64 kDuplicateStatusCode = 333;

// `sDuplicateDetection`; a missing value (no settings, no store) is on.
bool duplicateDetectionOn(Context *moc)
{
    const std::optional<QVariant> value = mxSettingsValue(moc, QStringLiteral("sDuplicateDetection"));
    return !value || !value->isValid() || value->toBool();
}

} // namespace

bool MVImportOperation::applyDuplicateMark(const QString &foundUid, bool lateTest)
{
    // A placeholder met an instant before its import stored the document
    // stands for that document.
    const std::shared_ptr<Library> owner = library();
    const DuplicateCache::Claim claim = owner ? owner->duplicatesCache()->claimOf(foundUid)
                                              : DuplicateCache::Claim{foundUid, false};
    const QString &uid = claim.uid;
    const bool watchedFolder = importSession && importSession->sourceID.has_value();
    if (!duplicateDetectionOn(privateMOC.get())) {
        // A watched folder offers its known files again at every start; they
        // are skipped whatever the setting, or each start would import them
        // all once more.
        if (watchedFolder)
            return true;
        log.info(QStringLiteral("Duplicate detection disabled, allowing import of duplicate: ") + uid);
        return false;
    }
    if (watchedFolder)
        return true;
    // A placeholder the cache handed out an instant ago may not be held yet
    // by the import that reserved it, and a document an import stored an
    // instant ago may not be seen here yet: the cache knows both.
    if (claim.pending || ImportReservations::isHeld(foundUid)) {
        // Another import brings the same content right now.
        log.info(QStringLiteral("#import %1 is the content of an import in progress").arg(logName()));
        return true;
    }
    DocumentSchema *existing = DocumentSchema::mxGetRecord(privateMOC.get(), uid);
    if (!existing) {
        log.warning((lateTest ? QStringLiteral("Post-extraction duplicate cache inconsistency: UID ")
                              : QStringLiteral("Duplicate cache inconsistency: UID "))
                    + uid + QStringLiteral(" not found in database"));
        return false;
    }
    if (existing->mxIsArchived() && importSession && importSession->isManualMode)
        existing->setMxIsArchived(false);
    const QDateTime groupDate = importSession ? importSession->date : QDateTime::currentDateTime();
    existing->setImportGroupDate(mxDayNumber(groupDate, Calendar::current()));
    existing->setStatusCode(kDuplicateStatusCode);
    privateMOC->mxSaveToParent();
    mxOnMainAsync([weakLibrary = m_library] {
        const std::shared_ptr<Library> current = weakLibrary.lock();
        NotificationCenter::defaultCenter().post(QString(mx_shouldUpdateView), current.get());
    });
    return true;
}

bool MVImportOperation::isDuplicate()
{
    const std::shared_ptr<Library> owner = library();
    const QString description = QStringLiteral("MVImportOperation ") + logName();
    if (!owner) {
        log.warning(QStringLiteral("Library is nil in ") + description);
        return false;
    }
    if (!privateMOC) {
        log.warning(QStringLiteral("Private MOC is nil in ") + description);
        return false;
    }
    if (!importSession) {
        log.warning(QStringLiteral("Import session is nil in ") + description);
        return false;
    }
    DuplicateCache *cache = owner->duplicatesCache();
    std::optional<DuplicateReservation> reservation;
    std::optional<QString> uid;
    if (assetOriginal && !assetOriginal->isEmpty())
        uid = cache->findDuplicate(QUrl::fromLocalFile(*assetOriginal), &reservation);
    else if (originalData)
        uid = cache->findDuplicate(*originalData, &reservation);
    else
        return false;
    if (reservation) {
        ImportReservations::hold(*reservation);
        m_reservations.push_back(*reservation);
    }
    if (!uid)
        return false;
    return applyDuplicateMark(*uid, false);
}

Result<bool> MVImportOperation::handleDuplicateIfNeeded()
{
    if (objectUID && importSession && importSession->isUnattended)
        return false;
    if (!isDuplicate())
        return false;
    log.info(QStringLiteral("#import ") + logName() + QStringLiteral(" is a duplicate, skipping import."));
    if (!importSession || importSession->selectAfterImport.load())
        return true;
    if (isCancelledOrClosing())
        return (importFailure(ImportError::Kind::operationCancelled));
    const bool importAnyway = askImportDuplicate();
    if (isCancelledOrClosing())
        return (importFailure(ImportError::Kind::operationCancelled));
    return !importAnyway;
}

bool MVImportOperation::askImportDuplicate()
{
    // The question is asked on the main thread, which goes on with its event
    // loop while the user thinks; this thread waits for the answer. An
    // answer that can no longer come (the program quits) is a no, and an
    // operation cancelled meanwhile stops waiting.
    const std::weak_ptr<MxAsyncOperation> weakSelf = weak_from_this();
    const std::shared_ptr<ImportQuestions> questions = services().questions;
    auto promise = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = promise->get_future();
    mxOnMainAsync([weakSelf, questions, promise]() mutable {
        const auto self = std::static_pointer_cast<MVImportOperation>(weakSelf.lock());
        if (!self || self->isCancelledOrClosing() || !self->library()) {
            promise->set_value(false);
            return;
        }
        if (!questions) {
            log.warning(QStringLiteral("#import No one to ask about a duplicate, skipping it"));
            promise->set_value(false);
            return;
        }
        questions->askImportDuplicate([promise](bool importAnyway) { promise->set_value(importAnyway); });
    });
    promise.reset();
    while (answer.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (isCancelledOrClosing())
            return false;
    }
    try {
        return answer.get();
    } catch (const std::future_error &) {
        return false;
    }
}

bool MVImportOperation::isPostExtractionDuplicate()
{
    const std::shared_ptr<Library> owner = library();
    if (!owner || !privateMOC || !importSession)
        return false;
    if (data && !(originalData && *originalData == *data)) {
        std::optional<DuplicateReservation> reservation;
        const std::optional<QString> uid = owner->duplicatesCache()->findDuplicate(*data, &reservation);
        if (reservation) {
            ImportReservations::hold(*reservation);
            m_reservations.push_back(*reservation);
        }
        if (uid)
            return applyDuplicateMark(*uid, true);
    }
    const QString address = doc ? doc->urlString().value_or(QString()) : QString();
    if (!address.startsWith(QLatin1String("message://")))
        return false;
    const Result<Predicate> predicate = mxActivePredicate(QStringLiteral("urlString == %@ AND uid != %@"),
                                                          {address, doc->uid().value_or(QString())});
    if (!predicate)
        return false;
    const QList<DocumentSchema *> same = mxFetchRecords<DocumentSchema>(*privateMOC, predicate.value());
    if (same.isEmpty())
        return false;
    const std::optional<QString> uid = same.first()->uid();
    if (!uid || uid->isEmpty())
        return false;
    return applyDuplicateMark(*uid, true);
}

bool MVImportOperation::handlePostExtractionDuplicateIfNeeded()
{
    if (!isPostExtractionDuplicate())
        return false;
    log.info(QStringLiteral("#import ") + logName()
             + QStringLiteral(" is a post-extraction duplicate, removing incomplete document."));
    if (doc && (!importSession || importSession->selectAfterImport.load())) {
        privateMOC->deleteObject(doc);
        doc = nullptr;
        privateMOC->mxSaveToParent();
    }
    return true;
}

void MVImportOperation::releaseDuplicateReservations()
{
    if (m_reservations.empty())
        return;
    if (const std::shared_ptr<Library> owner = library()) {
        for (const DuplicateReservation &reservation : m_reservations)
            owner->duplicatesCache()->releaseReservation(reservation);
    }
    ImportReservations::forget(m_reservations);
    m_reservations.clear();
}

} // namespace kelvara
