// The steps of an import that deal with the document itself: the existing
// document, bytes handed over, the new document, and the stored assets.

#include "core/importer/MVImportOperation.h"

#include "core/foundation/files/PathHelpers.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/time/DateCalendar.h"
#include "core/foundation/time/DayNumber.h"
#include "core/foundation/types/MxUTI.h"
#include "core/library/Library.h"
#include "core/library/MVImportSession.h"
#include "core/library/UnfinishedImports.h"
#include "core/model/Context.h"
#include "core/model/DocumentCreation.h"
#include "core/model/DocumentSchema.h"
#include "core/model/DocumentTags.h"

namespace kelvara {
namespace {

// Folds an empty text into a missing one, so the steps below need a single test for "not set".
std::optional<QString> nonEmpty(const std::optional<QString> &text)
{
    if (text && !text->isEmpty())
        return text;
    return std::nullopt;
}

} // namespace

// Without an objectUID this does nothing and createDocument() makes the document. With one, the
// record found here becomes doc, and createDocument() then leaves its title, notes, tags and
// import date alone.
Result<void> MVImportOperation::loadExistingDocument()
{
    if (!objectUID)
        return {};
    if (!privateMOC)
        return importFailure(ImportError::Kind::noPrivateMOC);
    DocumentSchema *existing = DocumentSchema::mxGetRecord(privateMOC.get(), *objectUID);
    if (!existing)
        return importFailure(ImportError::Kind::objectNotFound);
    // Changed only once the record is found, so a failed lookup leaves context and session as they
    // were. The cleared session flag also matters later: handlePostExtractionDuplicateIfNeeded()
    // deletes doc while it is set, which must not happen to a document that was there before.
    context.needsValuesFromFeatures = false;
    if (importSession)
        importSession->selectAfterImport = false;
    doc = existing;
    return {};
}

void MVImportOperation::takeImportData()
{
    // Bytes and type count only together; if either is missing, the operation's data and types
    // stay unchanged.
    if (!importData || importData->isEmpty() || !importUTI)
        return;
    // Original and working copy start out equal. Later steps replace only data and uti, and
    // storeAssets() compares the two to see whether a conversion took place.
    originalData = importData;
    data = importData;
    originalUTI = importUTI;
    uti = importUTI;
}

Result<void> MVImportOperation::createDocument()
{
    if (!privateMOC)
        return importFailure(ImportError::Kind::noPrivateMOC);
    if (!doc) {
        // The namespace is needed: the plain name would find this member function instead of the
        // free one.
        doc = kelvara::createDocument(privateMOC.get());
        if (!doc)
            return importFailure(ImportError::Kind::documentCreationFailed);
        doc->setVia(importSession && !importSession->via.isEmpty() ? importSession->via : QStringLiteral("import"));
        if (suggestedTitle)
            doc->setTitle(*suggestedTitle);
        else if (url)
            doc->setTitle(mxGetLastPathComponent(url->path()));
        if (importSession && !importSession->notes.isEmpty())
            doc->setNotes(importSession->notes);
        else if (context.notes)
            doc->setNotes(*context.notes);
        // The session's date is preferred so that its documents share one day number, even when
        // the import runs past midnight.
        const QDateTime groupDate = importSession ? importSession->date : QDateTime::currentDateTime();
        doc->setImportGroupDate(mxDayNumber(groupDate, Calendar::current()));
        // The library's currency is the new document's currency already
        // (createDocument()).
        mxSetTagTitles(*doc, context.tagNames.value_or(QStringList()));
    }
    // Applies to existing documents too; finishDocument() takes the mark away once the assets are
    // stored.
    doc->setBusy(true);
    // An address already set wins, then the source address handed over, then the import's own URL.
    // The last is used only without an original asset path; with one, finishDocument() fills in
    // the file's URL for imports that are not remote.
    if (!nonEmpty(doc->urlString())) {
        if (const std::optional<QString> source = nonEmpty(sourceURLString))
            doc->setUrlString(*source);
        else if (!nonEmpty(assetOriginal) && url)
            doc->setUrlString(url->toString(QUrl::FullyEncoded));
    }
    // Last check before anything is saved. The pointer keeps the library alive to the end of this
    // step, and the busy mark set above is taken back on the way out.
    const std::shared_ptr<Library> owner = library();
    if (isCancelled() || !owner) {
        doc->setBusy(false);
        return importFailure(ImportError::Kind::operationCancelled);
    }
    // Listed before its first save: should the program end before the
    // import does, the next load removes the hollow document.
    if (!objectUID && doc->uid()) {
        // Only a document made here is listed. Listing an existing one would let the next load
        // remove it, content and all.
        m_createdUID = doc->uid();
        unfinishedImports(*owner).add(*m_createdUID, importedName());
    }
    // The busy document reaches the library before any content is read.
    privateMOC->mxSaveToParent();
    return {};
}

QString MVImportOperation::importedName() const
{
    // The suggested title comes first, then the local path or the URL, then the document's title;
    // the result is empty when none of them is there.
    if (const std::optional<QString> title = nonEmpty(suggestedTitle))
        return *title;
    if (url)
        return url->isLocalFile() ? url->toLocalFile() : url->toString();
    return doc ? doc->title().value_or(QString()) : QString();
}

Result<void> MVImportOperation::finishDocument()
{
    if (!doc)
        return {};
    // Runs before storeAssets(), while assetOriginal still stands for the source path.
    // FullyEncoded writes a space in the path as %20.
    if (!context.isRemoteURL && !nonEmpty(doc->urlString()) && assetOriginal)
        doc->setUrlString(QUrl::fromLocalFile(*assetOriginal).toString(QUrl::FullyEncoded));
    // A storing error returns before the busy mark is cleared, so the document is still busy when
    // the caller sees the failure.
    if (Result<void> stored = storeAssets(); !stored)
        return stored;
    doc->setBusy(false);
    return {};
}

// Stores the PDF, and next to it the source bytes if they differ. Without a library, document or
// data it stores nothing and still reports success.
Result<void> MVImportOperation::storeAssets()
{
    const std::shared_ptr<Library> owner = library();
    if (!owner || !doc || !data)
        return {};
    QString baseName = QStringLiteral("unnamed");
    if (assetOriginal)
        baseName = mxGetLastPathComponent(*assetOriginal).value_or(*assetOriginal);
    // The test ignores case and the old extension is kept: "Invoice.PDF" stays as it is,
    // "scan.jpg" becomes "scan.jpg.pdf", and an import without an original path becomes
    // "unnamed.pdf".
    const QString pdfName = baseName.toLower().endsWith(QLatin1String(".pdf")) ? baseName
                                                                                : baseName + QStringLiteral(".pdf");
    Result<QString> pdf = owner->assetStore().mxAssetStoreInLibrary(*data, pdfName, QStringLiteral("application/pdf"),
                                                                   nonEmpty(doc->asset()));
    if (!pdf)
        return pdf.error();
    doc->setAsset(pdf.value());
    log.debug(QStringLiteral("#import storeAssets original type %1, original data %2")
                  .arg(originalUTI.value_or(QStringLiteral("nil")),
                       originalData ? QStringLiteral("exists") : QStringLiteral("nil")));
    // Compares the bytes themselves. A PDF taken over unchanged equals its original and is stored
    // once; an image or mail turned into a PDF differs, so its source is kept as well.
    if (!originalUTI || !originalData || *originalData == *data)
        return {};
    std::optional<QString> originalName;
    if (assetOriginal)
        originalName = baseName;
    Result<QString> original = owner->assetStore().mxAssetStoreInLibrary(
        *originalData, originalName, MxUTI::mimeType(*originalUTI), nonEmpty(doc->assetOriginal()));
    // By now the PDF is stored and set on the document; this error does not undo that.
    if (!original)
        return original.error();
    doc->setAssetOriginal(original.value());
    return {};
}

} // namespace kelvara
