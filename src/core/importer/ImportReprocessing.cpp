// The queued run that recognises stored documents again.

#include "core/importer/MVImport.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/MxAsyncOperation.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/foundation/threading/OperationQueue.h"
#include "core/importer/ImportOperationServices.h"
#include "core/library/Library.h"
#include "core/model/Context.h"
#include "core/model/DocumentSchema.h"
#include "core/storage/DocumentAssetFiles.h"
#include "core/storage/DocumentAssetUrls.h"

#include <QCoreApplication>

#include <functional>

namespace kelvara {

namespace {

// The work on one document, inside its context's perform.
using DocumentStep = std::function<void(ImportRecognition &, DocumentSchema &)>;

// How often a document is read when its file keeps being replaced while it
// is read.
constexpr int kReadings = 3;

// Handles the documents one after another in one private context: mark busy, read with `step`,
// save if the file is still the one that was read, otherwise read again. A library that begins to
// close ends the run before the next document, and the remaining uids are left as they are.
void runReprocessing(const std::weak_ptr<Library> &weakLibrary, const std::shared_ptr<ImportRecognition> &recognition,
                     const QStringList &uids, const DocumentStep &step)
{
    const std::shared_ptr<Library> library = weakLibrary.lock();
    const std::shared_ptr<Context> moc = library ? library->moc() : nullptr;
    if (!library || library->isClosing() || !moc) {
        log.warning(QStringLiteral("reprocess.noMOC"));
        return;
    }
    const std::shared_ptr<MVPrivateManagedObjectContext> privateMOC = moc->mxCreatePrivateManagedObjectContext();
    for (const QString &uid : uids) {
        if (library->isClosing())
            break;
        privateMOC->performAndWait([&] {
            if (DocumentSchema *doc = DocumentSchema::mxGetRecord(privateMOC.get(), uid))
                doc->setBusy(true);
        });
        // Saved before the slow reading starts, so that the parent context has the busy mark while
        // the work goes on.
        privateMOC->mxSaveToParent();
        // What was read from a file that has been replaced since is dropped,
        // and the newer file is read instead.
        bool stored = false;
        for (int reading = 0; reading < kReadings && !stored; ++reading) {
            if (reading > 0 && library->isClosing())
                break;
            std::optional<QString> readAsset;
            bool found = false;
            privateMOC->performAndWait([&] {
                DocumentSchema *doc = DocumentSchema::mxGetRecord(privateMOC.get(), uid);
                if (!doc) {
                    log.warning(QStringLiteral("reprocess.notFound uid=") + uid);
                    return;
                }
                found = true;
                // Noted before `step` runs, because `step` may itself store a new file for the
                // document; the save below needs the file this reading began with.
                readAsset = mxAsset(*doc);
                // Without a recognition nothing is read, but the busy mark still comes off.
                if (recognition)
                    step(*recognition, *doc);
                doc->setBusy(false);
            });
            // A document that is gone counts as stored, which ends the loop without another lookup
            // and without the warning below. When the file was replaced during readings 0, 1 and
            // 2, `stored` is still false and the loop gives up.
            stored = found ? mxSaveToParentIfFileUnchanged(*privateMOC, uid, readAsset) : true;
        }
        if (!stored) {
            if (!library->isClosing())
                log.userWarning(QStringLiteral("The text of a document was not recognized again because its file was "
                                               "replaced while it was being read."));
            // The cleared busy mark belonged to the readings that were dropped, so it is cleared
            // once more and saved below, also when the library is closing.
            privateMOC->performAndWait([&] {
                if (DocumentSchema *doc = DocumentSchema::mxGetRecord(privateMOC.get(), uid))
                    doc->setBusy(false);
            });
        }
        privateMOC->mxSaveToParent();
    }
    privateMOC->performAndWait([&] { privateMOC->reset(); });
    // The run is on the queue's thread, so the notification is posted through the application's
    // event loop, once for the whole run and not per document.
    QMetaObject::invokeMethod(
        qApp, [] { NotificationCenter::defaultCenter().post(QString(mx_shouldUpdateView)); }, Qt::QueuedConnection);
}

} // namespace

void MVImport::reprocess(const QString &documentUID, bool forceOCR, bool applyValues)
{
    reprocessDocuments({documentUID}, forceOCR, applyValues);
}

void MVImport::reprocessDocuments(const QStringList &uids, bool forceOCR, bool applyValues)
{
    queueReprocessing(uids, [forceOCR, applyValues](ImportRecognition &recognition, DocumentSchema &doc) {
        recognition.reprocess(doc, forceOCR, applyValues);
    });
}

void MVImport::reprocessAppendedPages(const QString &documentUID, int firstNewPage)
{
    queueReprocessing({documentUID}, [firstNewPage](ImportRecognition &recognition, DocumentSchema &doc) {
        recognition.reprocessAppendedPages(doc, firstNewPage);
    });
}

// Empty uids are dropped, and nothing is queued when none remain or there is no queue. The others
// share one operation: "a", "" and "b" give a single block that handles a and then b.
void MVImport::queueReprocessing(const QStringList &uids,
                                 const std::function<void(ImportRecognition &, DocumentSchema &)> &step)
{
    QStringList kept;
    for (const QString &uid : uids) {
        if (!uid.isEmpty())
            kept.append(uid);
    }
    if (kept.isEmpty() || !m_queue)
        return;
    std::shared_ptr<ImportRecognition> recognition;
    if (m_services.operationServices)
        recognition = m_services.operationServices->recognition;
    // The block runs after the caller has returned, so it owns copies of the list and the step.
    // The library is held weakly and locked only when the run starts.
    m_queue->addOperation(std::make_shared<BlockOperation>(
        [library = m_library, recognition, kept, step] { runReprocessing(library, recognition, kept, step); },
        QStringLiteral("reprocess")));
}

} // namespace kelvara
