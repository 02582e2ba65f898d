/*
 * Joins the PDF pages and tags of several source documents into one target document and archives
 * the sources. Pages, tags and archive marks are first gathered in memory and in the context. The
 * joined PDF is stored next, and only then are the tags written and the context saved to its
 * parent. A failure up to the storing ends in a reset of the context, which drops the archive
 * marks already set. The operation at the end runs this work in a private context of its own, so
 * the library's context sees nothing before the save.
 */
#include "core/importer/DocumentMerge.h"

#include "core/foundation/environment/AppWebsite.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/MxAsyncOperation.h"
#include "core/library/Library.h"
#include "core/model/Context.h"
#include "core/model/DocumentSchema.h"
#include "core/model/DocumentTags.h"
#include "core/pdf/SmartPDFDocument.h"
#include "core/storage/AssetLoading.h"
#include "core/storage/DocumentAssetFiles.h"

#include <QSet>

namespace kelvara {

namespace {

QVariant notFoundHelpLink()
{
    return QVariant(appWebsiteURL(isBetaBuild() ? QStringLiteral("/help-draft?ref=app#errnotfound")
                                                : QStringLiteral("/help?ref=app#errnotfound")));
}

// Null stands for missing or empty bytes as well as for a failed parse. Callers ask hasFile()
// first, so for them null means that there is a file but it cannot be used.
std::shared_ptr<SmartPDFDocument> readPdf(DocumentSchema &document)
{
    const std::optional<QByteArray> bytes = mxAssetData(document);
    return bytes && !bytes->isEmpty() ? SmartPDFDocument::fromData(*bytes) : nullptr;
}

// Separates a document without any file, which is a normal case in a merge, from one whose file
// fails to load.
bool hasFile(const DocumentSchema &document) { return !document.asset().value_or(QString()).isEmpty(); }

} // namespace

void mergeDocuments(Context &moc, const QString &targetUid, const QStringList &sourceUids)
{
    DocumentSchema *target = DocumentSchema::mxGetRecord(&moc, targetUid);
    if (!target) {
        log.warning(QStringLiteral("merge.targetNotFound uid=") + targetUid);
        return;
    }
    std::shared_ptr<SmartPDFDocument> merged;
    if (hasFile(*target)) {
        merged = readPdf(*target);
        // Leaves before any record was touched, so no reset is needed here.
        if (!merged) {
            log.userWarning(QStringLiteral("Merge aborted: the target document could not be loaded, keeping it "
                                           "unchanged to avoid data loss"),
                            notFoundHelpLink());
            return;
        }
    } else {
        // A target without a file starts from an empty PDF, so the first source page becomes its
        // page one.
        merged = SmartPDFDocument::make();
    }
    // The list keeps the order and the set answers whether a tag is already there: target tags a,
    // b and source tags b, c give a, b, c.
    QStringList tags = mxTagsUIDList(*target);
    QSet<QString> seen(tags.begin(), tags.end());
    for (const QString &uid : sourceUids) {
        DocumentSchema *source = DocumentSchema::mxGetRecord(&moc, uid);
        if (!source) {
            log.warning(QStringLiteral("merge.sourceNotFound uid=") + uid);
            continue;
        }
        // A source without a file still takes part: it adds no pages, but its tags are collected
        // and it is archived.
        if (hasFile(*source)) {
            const std::shared_ptr<SmartPDFDocument> pages = readPdf(*source);
            if (!pages) {
                log.userWarning(QStringLiteral("Skipping a document in the merge: it could not be loaded and was "
                                               "left unchanged to avoid data loss"),
                                notFoundHelpLink());
                continue;
            }
            // The page count is read anew for each page, so the order is kept: onto 3 pages, a
            // source of 2 pages goes to the indexes 3 and 4.
            for (const std::shared_ptr<SmartPDFPage> &page : pages->smartPages())
                merged->insertPage(page, merged->pageCount());
            log.info(QStringLiteral("merge.appendedPages count=%1 from=%2").arg(pages->pageCount()).arg(uid));
        }
        for (const QString &tag : mxTagsUIDList(*source)) {
            if (!seen.contains(tag)) {
                seen.insert(tag);
                tags.append(tag);
            }
        }
        // So far this is a change in the context only; the reset below can still undo it.
        source->setMxIsArchived(true);
        log.info(QStringLiteral("merge.archivedSource uid=") + uid);
    }
    // Archiving a source is only safe once its pages are stored in the target.
    QString failure;
    // The conditions run in turn and the first that fails sets the text. The bytes declared in the
    // second condition stay in scope for the third, which uses them only after they proved present
    // and not empty. Without pages nothing is written, for example when neither the target nor a
    // source has a file.
    if (merged->pageCount() == 0) {
        failure = QStringLiteral("the merged document has no pages");
    } else if (const std::optional<QByteArray> data = merged->dataRepresentation(); !data || data->isEmpty()) {
        failure = QStringLiteral("the merged document could not be written");
    } else if (const Result<QString> stored =
                   mxStoreAsset(*target, *data, std::nullopt, QStringLiteral("application/pdf"));
               !stored.ok()) {
        failure = stored.error().message;
    } else {
        log.info(QStringLiteral("merge.savedPDF pages=%1 to=%2").arg(merged->pageCount()).arg(targetUid));
    }
    if (!failure.isEmpty()) {
        log.userWarning(QStringLiteral("Merging PDF failed: ") + failure);
        moc.reset();
        return;
    }
    // Written after the PDF is stored, so a failed merge leaves the target's tags as they were.
    mxSetTagsUIDList(*target, tags);
    // Only a private context is saved into a parent here; in a context of another kind the changes
    // stay pending.
    if (auto *privateMoc = dynamic_cast<MVPrivateManagedObjectContext *>(&moc))
        privateMoc->mxSaveToParent();
    log.info(QStringLiteral("merge.complete target=%1 sourceCount=%2").arg(targetUid).arg(sourceUids.size()));
}

std::shared_ptr<MxAsyncOperation> makeMergeOperation(std::weak_ptr<Library> library, const QString &targetUid,
                                                     const QStringList &sourceUids)
{
    return std::make_shared<BlockOperation>(
        [library = std::move(library), targetUid, sourceUids] {
            // The locked pointer keeps the library alive until the merge has ended.
            const std::shared_ptr<Library> owner = library.lock();
            const std::shared_ptr<Context> moc = owner ? owner->moc() : nullptr;
            if (!owner || owner->isClosing() || !moc) {
                log.warning(QStringLiteral("merge.noMOC"));
                return;
            }
            const std::shared_ptr<MVPrivateManagedObjectContext> privateMoc = moc->mxCreatePrivateManagedObjectContext();
            // The call waits for the block, so capturing the local values by reference is sound.
            privateMoc->performAndWait([&] { mergeDocuments(*privateMoc, targetUid, sourceUids); });
            privateMoc->performAndWait([&] { privateMoc->reset(); });
        },
        QStringLiteral("merge"));
}

} // namespace kelvara
