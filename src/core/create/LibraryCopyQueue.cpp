/*
 * Puts the copying of an open library on its import queue and brings the outcome back to the main
 * thread. Both functions take the same path: refuse without a queue, capture the library weakly,
 * lock it when the operation runs, copy, then post the outcome to `done`. They part where the
 * storage is missing: the full copy ends with a warning and no call of `done`, while the stripped
 * copy hands `done` an error.
 */
#include "core/create/LibraryCopyQueue.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/MainThread.h"
#include "core/foundation/threading/MxAsyncOperation.h"
#include "core/foundation/threading/OperationQueue.h"
#include "core/library/Library.h"

namespace kelvara {

bool queueFullCopy(const std::shared_ptr<Library> &library, const QUrl &dest, const LibraryCopyOptions &options,
                   bool openAfter, LibraryCopyProgress progress, FullCopyDone done)
{
    OperationQueue *queue = library ? library->importQueue() : nullptr;
    if (!queue)
        return false;
    // A strong pointer in the operation would keep the library alive for as long as the operation
    // waits in the queue.
    const std::weak_ptr<Library> weak = library;
    queue->addOperation(std::make_shared<BlockOperation>(
        [weak, dest, options, openAfter, progress = std::move(progress), done = std::move(done)] {
            // From here the library is held until the copy ends, so it cannot be destroyed in the
            // middle of it.
            const std::shared_ptr<Library> strong = weak.lock();
            if (!strong)
                return;
            const std::shared_ptr<MxStorage> storage = strong->storage();
            if (!storage) {
                log.warning(QStringLiteral("Storage is nil, cannot create full copy"));
                return;
            }
            const QUrl sourceUrl = strong->fileURL().isEmpty() ? dest : strong->fileURL();
            FullCopyOutcome outcome = runFullCopy(*storage, sourceUrl, dest, options, openAfter, progress);
            // The outcome is moved into the posted call, since this operation is over by the time
            // the main thread may get to it.
            if (done)
                mxOnMainAsync([done, outcome = std::move(outcome)] { done(outcome); });
        },
        QStringLiteral("library.copy")));
    // True says that the copy was queued, not that it succeeded or even started.
    return true;
}

bool queueStrippedCopy(const std::shared_ptr<Library> &library, const QUrl &dest, const StrippedCopyOptions &options,
                       StrippedCopyDone done)
{
    OperationQueue *queue = library ? library->importQueue() : nullptr;
    if (!queue)
        return false;
    const std::weak_ptr<Library> weak = library;
    queue->addOperation(std::make_shared<BlockOperation>(
        [weak, dest, options, done = std::move(done)] {
            const std::shared_ptr<Library> strong = weak.lock();
            if (!strong)
                return;
            // Asked once, before the copy starts; `done` is not called in this case.
            if (strong->isClosing()) {
                log.info(QStringLiteral("#lib ") + strong->logLabel()
                         + QStringLiteral(" createStrippedCopy aborted: library is closing"));
                return;
            }
            const std::shared_ptr<MxStorage> storage = strong->storage();
            // The missing storage is put into the same result type as a failed copy, so `done`
            // needs just one way of handling errors.
            Result<StrippedCopyResult> result = storage
                ? createStrippedCopy(strong->moc(), *storage, dest, options)
                : Result<StrippedCopyResult>(Error{QStringLiteral("LibraryCopy"), 3,
                                                  QStringLiteral("Storage is nil, cannot create stripped copy")});
            if (done)
                mxOnMainAsync([done, result = std::move(result)] { done(result); });
        },
        QStringLiteral("library.copy.stripped")));
    return true;
}

} // namespace kelvara
