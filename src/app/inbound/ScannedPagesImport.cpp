/*
 * Turns a list of scanned page images into library content. Depending on the destination, the
 * pages become one new PDF handed to the import module, or an operation on that module's import
 * queue which adds them to the selected document's PDF. The queued part works in a private context
 * made from the library's own. It reads the document's file, appends the pages and saves on
 * condition that the file has not been replaced meanwhile, starting again when it has. Its last
 * step, on the main thread, posts a request to select the document.
 */
#include "app/inbound/ScannedPagesImport.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/MainThread.h"
#include "core/foundation/threading/MxAsyncOperation.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/foundation/threading/OperationQueue.h"
#include "core/foundation/types/MxUTI.h"
#include "core/library/Library.h"
#include "core/library/LibraryModuleRegistry.h"
#include "core/library/LibraryWindows.h"
#include "core/library/MVImportSession.h"
#include "core/model/DocumentSchema.h"
#include "core/model/MVUndoManager.h"
#include "core/pdf/ScannedPagesPdf.h"
#include "core/foundation/environment/AppWebsite.h"
#include "core/storage/AssetLoading.h"
#include "core/storage/DocumentAssetFiles.h"
#include "core/storage/DocumentAssetUrls.h"

#include <algorithm>

namespace kelvara {
namespace {

// How often the pages are appended when the document's file keeps being
// replaced while they are appended.
constexpr int kAppendAttempts = 3;

// Joins the pages into one PDF. When that cannot be built, each page goes in as a PNG of its own,
// and the shared session still ties those entries together.
void importAsNewDocument(Library &library, const QList<QByteArray> &pages)
{
    const std::shared_ptr<LibraryImportModule> module = importModuleOf(library);
    // Without an import module there is nowhere to put the pages, so they are dropped without a
    // message.
    if (!module)
        return;
    auto session = std::make_shared<MVImportSession>();
    if (const std::optional<QByteArray> pdf = ScannedPagesPdf::build(pages)) {
        module->addImportData(*pdf, MxUTI::pdf, session, std::nullopt);
        return;
    }
    for (const QByteArray &page : pages)
        module->addImportData(page, MxUTI::png, session, std::nullopt);
}

// The append step, inside the work context: false when the document's file
// was replaced while the pages were appended to it, and nothing was saved.
bool appendInContext(MVPrivateManagedObjectContext &context, Library &library, const QList<QByteArray> &pages,
                     const QString &uid)
{
    // Looked up anew on each attempt, so that a retry starts from the document's current file and
    // not from the one that was replaced.
    DocumentSchema *document = DocumentSchema::mxGetRecord(&context, uid);
    if (!document) {
        log.warning(QStringLiteral("scan.append.targetNotFound uid=") + uid);
        // True means that there is nothing to retry, not that pages were saved: a missing document
        // or an unreadable file would fail the same way again.
        return true;
    }
    // Remembered before the bytes are read. The save further down compares against this value, so
    // a replacement at any point after this line is noticed.
    const std::optional<QString> readAsset = mxAsset(*document);
    std::shared_ptr<SmartPDFDocument> pdf;
    // A document without a file gets a fresh, empty PDF. One that names a file must have it
    // readable, otherwise the append would replace the old pages with the new ones alone.
    if (readAsset.value_or(QString()).isEmpty()) {
        pdf = SmartPDFDocument::make();
    } else {
        const std::optional<QByteArray> bytes = mxAssetData(*document);
        pdf = bytes && !bytes->isEmpty() ? SmartPDFDocument::fromData(*bytes) : nullptr;
        if (!pdf) {
            log.userWarning(ScannedPagesImport::kCannotAppendMessage, helpURL(QStringLiteral("errnotfound")));
            return true;
        }
    }
    // Taken before the append, since afterwards the old and new pages can no longer be told apart:
    // with 4 pages in the file and 2 scanned ones this stays 4, while the log line below counts 6.
    const int firstNewPage = pdf->pageCount();
    ScannedPagesPdf::appendPages(*pdf, pages);
    std::optional<Result<QString>> stored;
    if (const std::optional<QByteArray> data = pdf->dataRepresentation())
        stored = mxStoreAsset(*document, *data, std::nullopt, QStringLiteral("application/pdf"));
    // Saved before the reprocessing is asked for, so that it reads the new
    // file rather than the one the library still pointed at; and only over
    // the file the pages were appended to.
    if (stored && stored->ok()) {
        // The one path that asks for another attempt; reprocessing has not been requested at this
        // point.
        if (!mxSaveToParentIfFileUnchanged(context, uid, readAsset))
            return false;
    } else {
        context.mxSaveToParent();
    }
    if (!stored)
        return true;
    if (!stored->ok()) {
        log.userWarning(QStringLiteral("Appending scanned pages failed: ") + stored->error().message);
        return true;
    }
    log.info(QStringLiteral("scan.append.savedPDF pages=%1 to=%2").arg(pdf->pageCount()).arg(uid));
    // Only the new pages are read: the ones before keep their text, and the
    // new ones are read wherever they stand.
    if (const std::shared_ptr<LibraryImportModule> module = importModuleOf(library))
        module->reprocessAppendedPages(uid, firstNewPage);
    return true;
}

} // namespace

const QString ScannedPagesImport::kCannotAppendMessage = QStringLiteral(
    "Cannot append scanned pages: the existing document could not be loaded, aborting to avoid overwriting it");

std::optional<QString> ScannedPagesImport::selectedDocumentUID(Library &library)
{
    const std::shared_ptr<LibraryWindows> windows = LibraryWindows::of(library);
    LibraryWindowController *window = windows ? windows->firstWindow() : nullptr;
    if (!window)
        return std::nullopt;
    return window->selectedDocumentUID();
}

void ScannedPagesImport::importScannedPages(Library &library, QList<QByteArray> pages, ScanDestination destination)
{
    // Empty pages are removed before anything else, so a scan that consists of nothing but empty
    // pages ends here and creates no document.
    pages.erase(std::remove_if(pages.begin(), pages.end(), [](const QByteArray &page) { return page.isEmpty(); }),
                pages.end());
    if (pages.isEmpty())
        return;
    if (destination == ScanDestination::currentDocument) {
        // The uid is fixed now, on the main thread. A selection that changes while the operation
        // waits in the queue does not redirect the pages.
        const std::optional<QString> uid = selectedDocumentUID(library);
        const std::shared_ptr<LibraryImportModule> module = importModuleOf(library);
        if (uid && module) {
            // The operation holds a weak pointer, so a queued append does not keep the library
            // alive after it has been closed.
            auto append = std::make_shared<BlockOperation>(
                [weak = library.weak_from_this(), pages, uid = *uid] { appendScannedPages(weak, pages, uid); });
            module->importQueue().addOperation(std::move(append));
            return;
        }
    }
    // Also reached for the current document when nothing is selected or there is no import module,
    // so that a scan without a target still becomes a new document.
    importAsNewDocument(library, pages);
}

void ScannedPagesImport::appendScannedPages(const std::weak_ptr<Library> &weakLibrary, const QList<QByteArray> &pages,
                                            const QString &uid)
{
    const std::shared_ptr<Library> library = weakLibrary.lock();
    // A closing library counts the same as one that is gone: no new work is started on its
    // context.
    const std::shared_ptr<Context> moc = library && !library->isClosing() ? library->moc() : nullptr;
    if (!moc) {
        log.warning(QStringLiteral("scan.append.noMOC"));
        return;
    }
    const std::shared_ptr<MVPrivateManagedObjectContext> work = moc->mxCreatePrivateManagedObjectContext();
    work->setUndoManager(nullptr);
    bool appended = false;
    // The loop ends as soon as an attempt needs no repeat, which includes attempts that failed for
    // good and have already logged why. The warning after it is for the file that kept changing,
    // or for a library that began to close between attempts.
    for (int attempt = 0; attempt < kAppendAttempts && !appended; ++attempt) {
        if (attempt > 0 && library->isClosing())
            break;
        work->performAndWait([&] { appended = appendInContext(*work, *library, pages, uid); });
    }
    if (!appended)
        log.userWarning(QStringLiteral("Appending scanned pages failed: the document's file was replaced while they "
                                       "were appended."));
    // The reset runs inside the context's own block, like the rest of the work on it.
    work->performAndWait([&] { work->reset(); });
    // Posted after failed attempts as well. The library is locked again on the main thread because
    // it may have gone in the meantime, and the lock keeps it alive while observers run.
    mxOnMainAsync([weakLibrary, uid] {
        const std::shared_ptr<Library> owner = weakLibrary.lock();
        NotificationCenter::defaultCenter().post(QString(mx_shouldSelectDocumentByUID), owner.get(),
                                                 {{QStringLiteral("uid"), uid}});
    });
}

} // namespace kelvara
