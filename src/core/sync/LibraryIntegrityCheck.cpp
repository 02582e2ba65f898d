/*
 * Checks a library's stored files in one background run and logs what it finds. The entry point
 * claims the in-progress flag and queues an operation, whose completion block releases the flag.
 * The run first walks each client's transaction files, following the hash chain and gathering
 * asset references, then walks the asset files and compares their checksums with those references.
 * Both walks fill one result object, from which the missing and orphaned assets are computed and
 * the report is written.
 */
#include "core/sync/LibraryIntegrityCheck.h"

#include "core/storage/AssetContent.h"
#include "core/storage/AssetInfo.h"
#include "core/foundation/threading/MxAsyncOperation.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/storage/MxStorage.h"
#include "core/foundation/threading/OperationQueue.h"
#include "core/storage/Sealing.h"
#include "core/sync/SyncTransactionFile.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

namespace kelvara {
namespace {

// A client's scan ends after this many missing indexes in a row.
constexpr int kMaxConsecutiveMissing = 1000;

// Client "c1" and index 5 give "c1.5". Found and referenced assets must both be keyed this way, or
// they would not match up.
QString fileKey(const QString &clientId, qint64 index)
{
    return clientId + u'.' + QString::number(index);
}

// The completion always runs later on the main thread, never inside the
// caller's stack.
void callCompletionOnMain(std::function<void()> completion)
{
    if (!completion)
        return;
    // The application object is both the receiver and the owner of the event loop; without one
    // there is nothing to queue on, and the completion is dropped.
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, std::move(completion), Qt::QueuedConnection);
}

// Holds the library weakly while waiting in the queue, so a pending check does not keep a closed
// library alive; a strong reference is taken only for the run.
class VerificationOperation final : public MxAsyncOperation
{
public:
    explicit VerificationOperation(std::weak_ptr<LibraryVerificationHost> library)
        : m_library(std::move(library))
    {
    }

protected:
    void mainAsync() override
    {
        // Held until the run ends.
        const std::shared_ptr<LibraryVerificationHost> library = m_library.lock();
        if (!library)
            return;
        // The local shared pointer keeps the storage alive until the run below has returned.
        const std::shared_ptr<MxStorage> storage = library->storage();
        if (!storage) {
            log.userWarning(QStringLiteral("Verify: Storage is not available"));
            return;
        }
        (void)runLibraryVerification(*storage);
    }

private:
    std::weak_ptr<LibraryVerificationHost> m_library;
};

// Takes the lock itself, so it must not be called with the lock held: the mutex is not recursive.
void clearInProgress(LibraryVerificationHost &library)
{
    LibraryVerificationState &state = library.verificationState();
    std::lock_guard locker(state.verificationLock);
    state.verificationInProgress = false;
}

} // namespace

void verifyLibraryIntegrity(const std::shared_ptr<LibraryVerificationHost> &library,
                            std::function<void()> completion)
{
    Q_ASSERT_X(library, "verifyLibraryIntegrity", "called without a library");
    {
        LibraryVerificationState &state = library->verificationState();
        std::lock_guard locker(state.verificationLock);
        // Testing and setting the flag under one lock keeps two callers from both starting a
        // check.
        if (state.verificationInProgress) {
            log.userNote(QStringLiteral("Verify: Integrity check already running"));
            // Calling this under the lock is possible because the completion is only queued; it
            // runs later and may itself ask for a new check without a deadlock.
            callCompletionOnMain(std::move(completion));
            return;
        }
        state.verificationInProgress = true;
    }

    // The flag is already set and the lock released at this point, so each way out from here on
    // has to clear the flag.
    OperationQueue *queue = library->importQueue();
    if (!queue) {
        clearInProgress(*library);
        callCompletionOnMain(std::move(completion));
        return;
    }

    std::weak_ptr<LibraryVerificationHost> weakLibrary = library;
    auto operation = std::make_shared<VerificationOperation>(weakLibrary);
    // The completion block runs however the operation ends, also when the
    // queue cancels it before its body began: the flag never stays set.
    operation->setCompletionBlock([weakLibrary, completion = std::move(completion)]() mutable {
        // The flag is cleared before the completion is queued, so a completion that starts another
        // check is not turned away by this one.
        if (const std::shared_ptr<LibraryVerificationHost> held = weakLibrary.lock())
            clearInProgress(*held);
        callCompletionOnMain(std::move(completion));
    });
    queue->addOperation(std::move(operation));
}

std::optional<LibraryVerificationResult> runLibraryVerification(MxStorage &storage)
{
    log.userNote(QStringLiteral("Verify: Starting library integrity check..."));
    LibraryVerificationResult result;
    // The transactions must come first: they fill the references that the asset pass compares
    // checksums with. In the other order no asset would have an expected checksum.
    Result<void> checked = verifyTransactions(storage, result);
    if (checked)
        checked = enumerateAssetFiles(storage, result);
    // An error from either pass discards the counts gathered so far, since missing and orphaned
    // assets can only be told from two complete walks.
    if (!checked) {
        log.userWarning(QStringLiteral("Verify: Failed with error: ") + checked.error().message);
        return std::nullopt;
    }
    computeMissingAndOrphanedAssets(result);
    reportVerificationResults(result);
    return result;
}

Result<void> verifyTransactions(MxStorage &storage, LibraryVerificationResult &result)
{
    const std::optional<QString> infoHash = storage.infoFileHash();
    const QString infoName = QStringLiteral("info.json");

    const Result<QStringList> clientIds = storage.mxStorageClientIdList(MxStorageType::transaction);
    if (!clientIds)
        return clientIds.error();

    for (const QString &clientId : clientIds.value()) {
        // Each client has a chain of its own that starts again from the info file, so the expected
        // hash and the predecessor's name are reset here.
        std::optional<QString> expectedHash = infoHash;
        QString predecessor = infoName;
        int missing = 0;
        // With files 0 to 4 present, the scan ends once 5 to 1004 are all missing; a file at 1004
        // would still be found and restart the count.
        for (qint64 index = 0; missing < kMaxConsecutiveMissing; ++index) {
            Result<std::optional<SyncTransactionRead>> read =
                readSyncTransaction(storage, clientId, index, /*skipChecks=*/false);
            if (!read)
                return read.error();
            if (!read.value()) {
                // A gap leaves the expected hash alone: if 3 is present and 4 is missing, file 5
                // is compared with the hash of file 3.
                ++missing;
                continue;
            }
            missing = 0;
            ++result.transactionsChecked;
            const SyncTransactionRead &file = *read.value();
            const QString name = fileKey(clientId, index);

            // The file is present here but could not be parsed, which is counted as a finding and
            // does not stop the run as a storage error does.
            if (!file.transaction) {
                ++result.transactionErrors;
                log.userWarning(QStringLiteral("Verify: Failed to parse transaction ") + name + QStringLiteral(": ")
                                + file.transaction.error().message);
            } else {
                const std::optional<QString> &previous = file.transaction.value().header.previousHash;
                // The comparison needs both hashes; a file that names no predecessor is not
                // counted as a mismatch.
                if (expectedHash && previous && *expectedHash != *previous) {
                    ++result.hashMismatches;
                    log.userWarning(QStringLiteral("Verify: Hash mismatch at ") + name + QStringLiteral(" - expected ")
                                    + *expectedHash + QStringLiteral(" (") + predecessor + QStringLiteral("), got ")
                                    + *previous);
                }
                collectAssetReferences(file.transaction.value().lines, result);
            }
            // The next file names the stored bytes of this one, parsed or not.
            predecessor = name;
            expectedHash = file.hash;
        }
    }
    return {};
}

Result<void> enumerateAssetFiles(MxStorage &storage, LibraryVerificationResult &result)
{
    const Result<QStringList> clientIds = storage.mxStorageClientIdList(MxStorageType::asset);
    if (!clientIds)
        return clientIds.error();
    const QString extension = storage.fileExtension();
    const std::optional<SymmetricKey> key = storage.encryptionKey();

    for (const QString &clientId : clientIds.value()) {
        int missing = 0;
        for (qint64 index = 0; missing < kMaxConsecutiveMissing; ++index) {
            const Result<QStringList> path = numberedFilePath(MxStorageType::asset, clientId, index, extension);
            if (!path)
                return path.error();
            Result<std::optional<QByteArray>> stored = storage.readRaw(path.value(), /*relaxed=*/true, /*mapped=*/true);
            if (!stored)
                return stored.error();
            if (!stored.value()) {
                ++missing;
                continue;
            }
            QByteArray content = *stored.value();
            if (key) {
                Result<QByteArray> opened = openBox(content, *key);
                // Unlike a damaged transaction, an asset that cannot be opened ends the whole run.
                if (!opened)
                    return opened.error();
                // The checksum below is taken over the opened content, not over the sealed bytes
                // as stored.
                content = opened.value();
            }
            const QString assetKey = fileKey(clientId, index);
            // Recorded before the checksum is compared, so an asset with the wrong content still
            // counts as found.
            result.assetsFound.insert(assetKey);
            const auto referenced = result.assetsReferenced.constFind(assetKey);
            // An asset that no transaction refers to has no expected checksum, so it is only
            // recorded.
            if (referenced != result.assetsReferenced.cend()) {
                const QString computed = assetContentChecksum(content);
                if (computed != *referenced) {
                    ++result.assetChecksumMismatches;
                    log.userWarning(QStringLiteral("Verify: Asset checksum mismatch at ") + assetKey
                                    + QStringLiteral(" - expected ") + *referenced + QStringLiteral(", got ")
                                    + computed);
                }
            }
            missing = 0;
        }
    }
    return {};
}

void collectAssetReferences(const QList<QVariantMap> &lines, LibraryVerificationResult &result)
{
    static const QString fields[] = {QStringLiteral("asset"), QStringLiteral("assetOriginal"),
                                     QStringLiteral("assetExtraction")};
    for (const QVariantMap &change : lines) {
        for (const QString &field : fields) {
            const QVariant value = change.value(field);
            // Absent, null and non-text values are passed over without being counted; only a text
            // that fails to parse as an asset URL is an unparseable reference.
            if (value.typeId() != QMetaType::QString)
                continue;
            const std::optional<AssetInfo> info = assetInfoFromAssetUrl(value.toString());
            if (!info) {
                ++result.assetReferencesUnparseable;
                continue;
            }
            // Several changes may name the same asset; they share one entry, and the insert
            // replaces the checksum from the earlier one.
            result.assetsReferenced.insert(fileKey(info->clientId, info->index), info->checksum);
        }
    }
}

} // namespace kelvara
