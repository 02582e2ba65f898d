/*
 * Stores the bytes of an edited PDF as the asset of its document, on an operation queue.
 * updateDocumentInDatabase() rejects empty input and queues the work; storeEditedPdf() then checks
 * again whether the library is still open and the write still wanted, and writes inside the core's
 * perform(). Failures end as a user warning, and the caller gets no result.
 */
#include "core/library/PdfWriteBack.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/MxAsyncOperation.h"
#include "core/foundation/threading/OperationQueue.h"
#include "core/library/Library.h"
#include "core/model/DocumentSchema.h"
#include "core/model/MxCoreDataManager.h"
#include "core/storage/DocumentAssetFiles.h"

namespace kelvara {

namespace {

class StoreFailure : public std::exception
{
public:
    explicit StoreFailure(const QString &message) : m_utf8(message.toUtf8()) {}
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    // Owns the bytes that what() points to, so the text stays valid as long as the exception.
    QByteArray m_utf8;
};

void storeEditedPdf(const std::weak_ptr<Library> &weakLibrary, const QString &uid, const QByteArray &bytes,
                    const QString &reason, const std::function<bool()> &stillWanted)
{
    const std::shared_ptr<Library> library = weakLibrary.lock();
    // Checked when the operation runs, since the library may have closed while it was queued. An
    // empty stillWanted counts as wanted.
    if (!library || library->isClosing() || (stillWanted && !stillWanted()))
        return;
    const std::shared_ptr<MxCoreDataManager> core = library->core();
    if (!core)
        return;
    try {
        core->perform([&](Context &context) {
            // No record for the uid means there is nothing to update, and the write ends silently.
            DocumentSchema *document = DocumentSchema::mxGetRecord(&context, uid);
            if (!document)
                return;
            const Result<QString> stored =
                mxStoreAsset(*document, bytes, reason, QStringLiteral("application/pdf"));
            // An exception carries the error out of the block, whose plain return would look like
            // success, to the handler below.
            if (!stored)
                throw StoreFailure(stored.error().message);
        });
    } catch (const std::exception &error) {
        log.userWarning(QStringLiteral("Failed to update PDF in database: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace

void updateDocumentInDatabase(const std::shared_ptr<Library> &library, OperationQueue &queue, const QString &uid,
                              const QByteArray &bytes, const QString &reason, std::function<bool()> stillWanted)
{
    if (!library || uid.isEmpty() || bytes.isEmpty())
        return;
    // Captured weakly so that a queued write does not keep a closed library alive.
    std::weak_ptr<Library> weakLibrary = library;
    queue.addOperation(std::make_shared<BlockOperation>(
        [weakLibrary, uid, bytes, reason, stillWanted = std::move(stillWanted)] {
            storeEditedPdf(weakLibrary, uid, bytes, reason, stillWanted);
        },
        QStringLiteral("updateDocumentInDatabase")));
}

} // namespace kelvara
