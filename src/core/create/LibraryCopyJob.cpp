/*
 * Produces second copies of a library and turns what happened into values a caller can log or
 * present. The full copy and the rescue both hand the work to mxCopyLibrary(), the first on the
 * calling thread, the second on a pool thread with repair mode forced on. The stripped copy goes
 * another way: it reads records from a child context, copies the files they link to, and writes
 * the records as one transaction. In that path the info file has to come first, because the
 * transaction is built from its hash, and the files have to come before the transaction, because
 * the records carry the new links.
 */
#include "core/create/LibraryCopyJob.h"

#include "core/foundation/environment/AppWebsite.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/types/Identifiers.h"
#include "core/model/BaseSchema.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/model/JsonRecords.h"
#include "core/model/Predicate.h"
#include "core/storage/AssetContent.h"
#include "core/storage/AssetInfo.h"
#include "core/storage/MxStorageSystem.h"
#include "core/sync/SyncTransaction.h"
#include "core/sync/SyncTransactionFile.h"

#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QThreadPool>

namespace kelvara {

// The two counts are tested separately, so 0 skipped and 3 reimported give just the second line,
// and two zeros give an empty list.
QStringList copySummaryLines(qint64 skipped, qint64 reimported)
{
    QStringList lines;
    if (skipped >= 1)
        lines.append(lcc(QStringLiteral("library.copy.skipped.message"), {skipped}));
    if (reimported >= 1)
        lines.append(lcc(QStringLiteral("library.rescue.recovered.message"), {reimported}));
    return lines;
}

FullCopyOutcome runFullCopy(MxStorage &source, const QUrl &sourceUrl, const QUrl &dest,
                            const LibraryCopyOptions &options, bool openAfter, const LibraryCopyProgress &progress)
{
    FullCopyOutcome outcome;
    outcome.result = mxCopyLibrary(source, sourceUrl, dest, options, progress);
    if (!outcome.result) {
        log.warning(QStringLiteral("Copy library failed: ") + outcome.result.error().message);
        // A run that already was in repair mode offers no retry, since repeating it would use the
        // same options.
        outcome.offerRepairRetry = !options.repairMode;
        return outcome;
    }
    // This refers into outcome.result, so that member must not be replaced or moved from while the
    // counts are in use.
    const LibraryCopyResult &counts = outcome.result.value();
    outcome.openCopy = openAfter;
    // The alert shows one sum while the log keeps the kinds apart: 2 transactions and 3 assets
    // give a line with 5, and a warning naming 2 and 3.
    const qint64 skipped = counts.skippedTransactions + counts.skippedAssets;
    if (skipped > 0)
        log.userWarning(QStringLiteral("Copy library: %1 transaction(s) and %2 asset(s) were skipped.")
                            .arg(counts.skippedTransactions)
                            .arg(counts.skippedAssets),
                        helpURL(QStringLiteral("repair")));
    outcome.summaryLines = copySummaryLines(skipped, counts.reimportedOrphans);
    return outcome;
}

namespace {

// The plain bytes of a document's file as its link names them, read from
// the library's storage; nothing when the link does not parse or the file
// is missing, damaged or holds other bytes than the link's checksum.
std::optional<QByteArray> linkedFileBytes(MxStorage &source, const AssetInfo &info)
{
    // Client id and index come from the link, but the extension comes from the source storage,
    // which may differ from the one the copy is written with.
    const Result<QStringList> path = numberedFilePath(MxStorageType::asset, info.clientId, info.index,
                                                      source.fileExtension());
    if (!path)
        return std::nullopt;
    Result<std::optional<QByteArray>> bytes = source.read(path.value(), true, true);
    // The order of the tests matters: the optional may be looked at only when the read succeeded,
    // and the bytes only when the optional holds some.
    if (!bytes || !bytes.value() || !assetChecksumMatches(*bytes.value(), info.checksum))
        return std::nullopt;
    return std::move(bytes).value();
}

// Holds the state of one copy: run() sets the client id before it visits a record, and copyLink()
// combines it with the running index to name the next file. Index and counter are not reset, so an
// object serves a single run(). The source is held by reference and must outlive the object.
class StrippedCopier
{
public:
    StrippedCopier(MxStorage &source, const QUrl &dest, const StrippedCopyOptions &options)
        : m_source(source), m_destUrl(dest), m_dest(dest), m_options(options)
    {
    }

    // An error in the folder, README, info file or transaction ends the run and leaves on disk
    // what was written so far. A document file that cannot be copied does not end it, but shows up
    // in the returned count.
    Result<StrippedCopyResult> run(Context &context)
    {
        const QString workspaceId = mxUUID();
        m_clientId = mxUUID(); // after the workspace id
        const QString destPath = m_destUrl.toLocalFile();
        if (!QFileInfo(destPath).isDir() && !QDir().mkpath(destPath))
            return Error::make(QStringLiteral("files"), 1,
                               QStringLiteral("The folder %1 could not be created.").arg(destPath));
        if (const Result<void> readme = m_dest.writeReadme(); !readme)
            return readme.error();
        const Result<QString> infoHash = m_dest.createInfoFile(workspaceId, m_clientId, m_options.password);
        if (!infoHash)
            return infoHash.error();

        QVariantList changes;
        // The block fills `changes` by reference and the list is used right after, so the call has
        // to wait until the block is done.
        context.performAndWait([&] {
            const Result<Predicate> notDeleted = Predicate::fromFormat(QStringLiteral("(deleted_ <> TRUE)"));
            for (BaseSchema *record : mxFetchRecords<BaseSchema>(context, notDeleted.value())) {
                // A record without a JSON form is left out of the transaction; the result has no
                // count for it, as it counts files.
                std::optional<QVariantMap> json = toJsonRecord(*record);
                if (!json)
                    continue;
                if (auto *document = record_cast<DocumentSchema>(record)) {
                    copyLink(*json, QStringLiteral("asset"), document->asset());
                    // The field is removed, not left alone, because the old link names a file
                    // under the source's client id, which the copy does not contain.
                    if (m_options.stripOriginalAssets)
                        json->remove(QStringLiteral("assetOriginal"));
                    else
                        copyLink(*json, QStringLiteral("assetOriginal"), document->assetOriginal());
                }
                changes.append(*json);
            }
        });
        const QByteArray transaction = transactionInitalChanges(changes, infoHash.value());
        if (const Result<QString> written = writeSyncTransaction(m_dest, m_clientId, 0, transaction); !written)
            return written.error();
        return m_result;
    }

private:
    // Replaces the link in `field` by the link of the file's copy; a file
    // that cannot be read or written leaves the record without the field,
    // and is counted and logged.
    void copyLink(QVariantMap &json, const QString &field, const std::optional<QString> &link)
    {
        // Removing the field before the checks means that every early return below leaves no link
        // to a file of the source.
        json.remove(field);
        if (!link || link->isEmpty())
            return;
        const std::optional<AssetInfo> info = assetInfoFromAssetUrl(*link);
        const std::optional<QByteArray> bytes = info ? linkedFileBytes(m_source, *info) : std::nullopt;
        const Result<QStringList> path
            = numberedFilePath(MxStorageType::asset, m_clientId, m_nextAsset, kStorageFileExtension);
        // An unparsable link, unreadable bytes and a path that could not be built become one error
        // value here, so the branch below treats them like a failed write.
        Result<QByteArray> written = bytes && path ? m_dest.write(path.value(), *bytes)
                                                   : Result<QByteArray>(Error{QStringLiteral("LibraryCopy"), 2,
                                                                             QStringLiteral("the file is not available")});
        if (!written) {
            ++m_result.unwrittenFiles;
            log.userWarning(QStringLiteral("Stripped copy: the file %1 was not copied: %2").arg(*link, written.error().message),
                            helpURL(QStringLiteral("repair")));
            return;
        }
        // The old link's details still describe the copy, because linkedFileBytes() returned the
        // bytes only after they matched that checksum. What changes is the client id and the
        // index.
        AssetContent content{info->size, info->type, info->name, info->checksum};
        json.insert(field, assetUrl(m_clientId, m_nextAsset, content));
        // Advancing only after a successful write keeps the indices consecutive: if the second of
        // three files fails, the first gets 0 and the third gets 1.
        ++m_nextAsset;
    }

    MxStorage &m_source;
    const QUrl m_destUrl;
    MxStorageSystem m_dest;
    const StrippedCopyOptions m_options;
    QString m_clientId;
    // Both link fields draw from this index, so a document with a file and an original can take,
    // say, 4 and 5.
    qint64 m_nextAsset = 0;
    StrippedCopyResult m_result;
};

} // namespace

Result<StrippedCopyResult> createStrippedCopy(const std::shared_ptr<Context> &moc, MxStorage &source,
                                              const QUrl &dest, const StrippedCopyOptions &options)
{
    // Checked before the copier exists, so without a context nothing is created at the
    // destination.
    if (!moc) {
        log.warning(QStringLiteral("MOC is nil, cannot create stripped copy"));
        return Error{QStringLiteral("LibraryCopy"), 3, QStringLiteral("MOC is nil, cannot create stripped copy")};
    }
    const std::shared_ptr<Context> privateMoc = Context::makeChild(moc);
    Result<StrippedCopyResult> result = StrippedCopier(source, dest, options).run(*privateMoc);
    // Done before the result is examined, so the child context is reset after a failure as well as
    // after a success.
    privateMoc->performAndWait([&] { privateMoc->reset(); });
    if (!result) {
        // Changes the message of a copy of the error; domain and code stay, so a caller can still
        // tell the cause.
        Error error = result.error();
        error.message = QStringLiteral("Failed to create stripped copy at ") + dest.toLocalFile() + QStringLiteral(": ")
            + error.message;
        log.error(error.message);
        return error;
    }
    return result;
}

QFuture<Result<LibraryCopyResult>> rescueLibraryCopy(const QUrl &damaged, const QUrl &dest,
                                                     const LibraryCopyOptions &options,
                                                     const LibraryCopyProgress &progress)
{
    // QPromise cannot be copied; sharing it keeps the queued lambda copyable and the promise alive
    // until the worker has finished it.
    auto promise = std::make_shared<QPromise<Result<LibraryCopyResult>>>();
    QFuture<Result<LibraryCopyResult>> future = promise->future();
    promise->start();
    LibraryCopyOptions repair = options;
    repair.repairMode = true;
    // Everything is captured by value because this function returns while the worker may not have
    // started.
    QThreadPool::globalInstance()->start([promise, damaged, dest, repair, progress] {
        // A storage without key on the damaged package: it is only read.
        MxStorageSystem source(damaged);
        Result<LibraryCopyResult> result = mxCopyLibrary(source, damaged, dest, repair, progress);
        if (!result)
            log.warning(QStringLiteral("Library rescue failed: ") + result.error().message);
        // A failure also travels as an ordinary result, so whoever waits on the future must check
        // the Result inside it. The warning above has to come first, as the result is moved away
        // here.
        promise->addResult(std::move(result));
        promise->finish();
    });
    return future;
}

} // namespace kelvara
