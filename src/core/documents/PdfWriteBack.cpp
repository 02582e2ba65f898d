#include "core/documents/PdfWriteBack.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/MxAsyncOperation.h"
#include "core/foundation/threading/OperationQueue.h"
#include "core/library/Library.h"
#include "core/model/DocumentSchema.h"
#include "core/model/MxCoreDataManager.h"
#include "core/storage/DocumentAssetFiles.h"

#include <QHash>

#include <mutex>

namespace kelvara {

namespace {

class StoreFailure : public std::exception
{
public:
    explicit StoreFailure(const QString &message) : m_utf8(message.toUtf8()) {}
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QByteArray m_utf8;
};

// The import queue runs several operations at once once the library is
// ready, so the writes of one document may start out of order. Each write
// carries the whole PDF, so the newest write queued must be the last one
// stored: writes run one at a time, and one that finds a newer write of its
// document stored already is dropped.
struct WriteOrder
{
    std::mutex queueLock;               // a leaf lock, never held long
    QHash<QString, quint64> lastQueued; // by document uid; guarded by queueLock
    std::mutex writeLock;               // held for a whole write
    QHash<QString, quint64> lastStored; // by document uid; guarded by writeLock
};

WriteOrder &writeOrder()
{
    static WriteOrder order;
    return order;
}

void storeEditedPdf(const std::weak_ptr<Library> &weakLibrary, const QString &uid, const QByteArray &bytes,
                    const QString &reason, const std::function<bool()> &stillWanted, quint64 sequence)
{
    WriteOrder &order = writeOrder();
    const std::lock_guard locker(order.writeLock);
    if (order.lastStored.value(uid) > sequence)
        return;
    order.lastStored.insert(uid, sequence);
    const std::shared_ptr<Library> library = weakLibrary.lock();
    if (!library || library->isClosing() || (stillWanted && !stillWanted()))
        return;
    const std::shared_ptr<MxCoreDataManager> core = library->core();
    if (!core)
        return;
    try {
        core->perform([&](Context &context) {
            DocumentSchema *document = DocumentSchema::mxGetRecord(&context, uid);
            if (!document)
                return;
            const Result<QString> stored =
                mxStoreAsset(*document, bytes, reason, QStringLiteral("application/pdf"));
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
    std::weak_ptr<Library> weakLibrary = library;
    quint64 sequence = 0;
    {
        WriteOrder &order = writeOrder();
        const std::lock_guard locker(order.queueLock);
        sequence = ++order.lastQueued[uid];
    }
    queue.addOperation(std::make_shared<BlockOperation>(
        [weakLibrary, uid, bytes, reason, sequence, stillWanted = std::move(stillWanted)] {
            storeEditedPdf(weakLibrary, uid, bytes, reason, stillWanted, sequence);
        },
        QStringLiteral("updateDocumentInDatabase")));
}

} // namespace kelvara
