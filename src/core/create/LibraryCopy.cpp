/*
 * Copies a library by writing it anew, file by file, into another folder. The info file comes
 * first, because its hash starts the hash chain of each client's transactions. A first pass over
 * the transactions then collects the assets they link to, those assets are copied under new
 * consecutive numbers, and a second pass writes the transactions with their links changed to
 * match. Assets without a link can finally be turned into new documents. The steps share their
 * tables through the members of LibraryCopier, so their order matters.
 */
#include "core/create/LibraryCopy.h"

#include "core/foundation/environment/AppWebsite.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/types/Identifiers.h"
#include "core/storage/AssetContent.h"
#include "core/storage/AssetInfo.h"
#include "core/storage/MxStorageSystem.h"
#include "core/storage/Sealing.h"
#include "core/storage/SyncInfoFile.h"
#include "core/sync/ProjectionTransaction.h"
#include "core/sync/SyncTransaction.h"
#include "core/sync/SyncTransactionFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QSet>

#include <optional>

namespace kelvara {
namespace {

// A client's files end where this many indices in a row are missing.
constexpr qint64 kClientEndMisses = 1000;

// Fields that rewriteChangeForCopy() takes out of a change whether or not asset links are kept.
const QStringList &copyExcludedChangeFields()
{
    static const QStringList fields{QStringLiteral("assetExtraction"), QStringLiteral("busy"), QStringLiteral("net")};
    return fields;
}
// Shared by the scan and the rewriting, which must agree: a link that is rewritten but was not
// collected would have no entry in the URL map and be dropped.
const QStringList &assetLinkFields()
{
    static const QStringList fields{QStringLiteral("asset"), QStringLiteral("assetOriginal")};
    return fields;
}

// Client `c1` with index 12 gives `c1.12`. The same form names transactions in messages and assets
// in the tables, so a key alone does not say which of the two is meant.
QString assetKey(const QString &clientId, qint64 index) { return clientId + u'.' + QString::number(index); }

// One numbered file of the source as the copy sees it.
struct SourceFile
{
    enum class State { missing, present, damaged } state = State::missing;
    QByteArray data;  // opened bytes, when present
    Error problem;    // when damaged
};

// The transaction file parsed for copying: nothing for a damaged file in
// repair mode (logged with the repair link); its error in normal mode.
Result<std::optional<ProjectionTransaction>> parseTransactionForCopy(const QByteArray &data, const QString &clientId,
                                                                     qint64 index, bool repairMode)
{
    Result<ProjectionTransaction> parsed
        = parseTransactionFile(data, false, TransactionFileHashing::skip, /*exactDecimals=*/true);
    if (parsed)
        return std::optional<ProjectionTransaction>(std::move(parsed).value());
    if (!repairMode) {
        // Takes over the parser's error with its other details and only puts the transaction's key
        // before the message.
        Error error = parsed.error();
        error.message = QStringLiteral("Transaction %1 is damaged: ").arg(assetKey(clientId, index)) + error.message;
        return error;
    }
    log.userWarning(QStringLiteral("Copy library: Skipped damaged transaction %1: %2")
                        .arg(assetKey(clientId, index), parsed.error().message),
                    helpURL(QStringLiteral("repair")));
    return std::optional<ProjectionTransaction>();
}

// The asset links of the changes: key -> fields of the URL (a later one wins).
void collectReferencedAssets(const QList<QVariantMap> &lines, QMap<QString, AssetInfo> &table)
{
    for (const QVariantMap &line : lines) {
        for (const QString &field : assetLinkFields()) {
            const QVariant value = line.value(field);
            if (value.typeId() != QMetaType::QString)
                continue;
            if (const std::optional<AssetInfo> info = assetInfoFromAssetUrl(value.toString()))
                table.insert(assetKey(info->clientId, info->index), *info);
        }
    }
}

// Takes the change by value and returns the altered copy, so the parsed transaction stays as it
// was. A string that is no asset URL is left alone.
QVariantMap rewriteChangeForCopy(QVariantMap change, bool keepAssetLinks, const QMap<QString, QString> &assetUrlMap)
{
    for (const QString &field : copyExcludedChangeFields())
        change.remove(field);
    // With the asset check skipped, no assets were copied and the URL map is empty; going on would
    // remove the links instead of keeping them.
    if (keepAssetLinks)
        return change;
    for (const QString &field : assetLinkFields()) {
        const QVariant value = change.value(field);
        if (value.typeId() != QMetaType::QString)
            continue;
        const std::optional<AssetInfo> info = assetInfoFromAssetUrl(value.toString());
        if (!info)
            continue;
        const auto mapped = assetUrlMap.constFind(assetKey(info->clientId, info->index));
        // An asset without an entry was not copied. Removing the field leaves a document without a
        // file rather than one whose link leads to nothing, or to another asset that now has the
        // old number.
        if (mapped == assetUrlMap.cend())
            change.remove(field);
        else
            change.insert(field, *mapped);
    }
    return change;
}

// Good for one run: counters and tables grow in the members and are not reset. The source is held
// by reference and must outlive the copier.
class LibraryCopier
{
public:
    LibraryCopier(MxStorage &source, const QUrl &sourceUrl, const QUrl &dest, const LibraryCopyOptions &options,
                  const LibraryCopyProgress &progress)
        : m_source(source), m_sourceUrl(sourceUrl), m_destUrl(dest), m_dest(dest), m_options(options), m_progress(progress)
    {
    }

    // Stops at the first error and returns it; what has been written to the destination by then
    // stays there.
    Result<LibraryCopyResult> run()
    {
        log.userNote(QStringLiteral("Copy library: skipAssetCheck=")
                     + (m_options.skipAssetCheck ? QStringLiteral("true") : QStringLiteral("false")));
        // A source whose info file cannot be read is still copied, with an info recovered from its
        // folder.
        SyncInfoFile info = m_source.readInfo().valueOr(recoveredInfoFile(m_sourceUrl));

        const QString destPath = m_destUrl.toLocalFile();
        if (!QFileInfo(destPath).isDir() && !QDir().mkpath(destPath))
            return Error::make(QStringLiteral("files"), 1,
                               QStringLiteral("The folder %1 could not be created.").arg(destPath));
        if (const Result<void> readme = m_dest.writeReadme(); !readme)
            return readme.error();

        // The copy describes itself, not the source: it states the current version, and the
        // source's encryption details are dropped because the source files are opened before they
        // are written again. Without a password in the options the copy's info file names no
        // encryption; with one, new details are made first, since they are part of the info file.
        info.apiVersion = kSyncInfoApiVersion;
        info.encryption.reset();
        if (m_options.password) {
            Result<SyncEncryptionInfo> encryption = m_dest.createEncryptionInfo(*m_options.password);
            if (!encryption)
                return encryption.error();
            info.encryption = std::move(encryption).value();
        }
        const Result<QString> infoHash = m_dest.writeInfoFile(info);
        if (!infoHash)
            return infoHash.error();
        // Kept for later: it is the previous hash for the first transaction of each client,
        // including the one made for orphans.
        m_infoHash = infoHash.value();

        // The scan must come before copyAssets(), which goes through what it found, and both
        // before copyTransactions(), which needs the new URLs.
        if (!m_options.skipAssetCheck) {
            if (const Result<void> scanned = scanReferencedAssets(); !scanned)
                return scanned.error();
            if (const Result<void> copied = copyAssets(); !copied)
                return copied.error();
        }
        if (const Result<void> copied = copyTransactions(); !copied)
            return copied.error();
        if (m_options.reimportOrphans) {
            if (const Result<void> recovered = reimportOrphans(); !recovered)
                return recovered.error();
        }
        return m_result;
    }

private:
    // The opened bytes of a numbered source file. Missing: relaxed in both
    // modes. A file that cannot be read or opened is damaged; the caller
    // decides whether that ends the copy.
    Result<SourceFile> readSource(MxStorageType type, const QString &clientId, qint64 index)
    {
        const Result<QStringList> path = numberedFilePath(type, clientId, index, m_source.fileExtension());
        if (!path)
            return path.error();
        SourceFile file;
        // Three outcomes: a failure becomes the damaged state, an empty optional leaves the state
        // at missing, and bytes are taken as present. Just a path that cannot be formed is
        // returned as an error of the method itself.
        Result<std::optional<QByteArray>> raw = m_source.readRaw(path.value(), true, false);
        if (!raw) {
            file.state = SourceFile::State::damaged;
            file.problem = raw.error();
            return file;
        }
        if (!raw.value())
            return file;
        file.state = SourceFile::State::present;
        file.data = std::move(*raw.value());
        // Without a key the bytes are used as read. With one, a box that does not open counts as
        // damaged, and the still sealed bytes are cleared so that no caller can take them for
        // content.
        if (const std::optional<SymmetricKey> key = m_source.encryptionKey()) {
            Result<QByteArray> opened = openBox(file.data, *key);
            if (!opened) {
                file.state = SourceFile::State::damaged;
                file.problem = opened.error();
                file.data.clear();
                return file;
            }
            file.data = std::move(opened).value();
        }
        return file;
    }

    Result<QStringList> clientIds(MxStorageType type) { return m_source.mxStorageClientIdList(type); }

    Result<void> scanReferencedAssets()
    {
        const Result<QStringList> clients = clientIds(MxStorageType::transaction);
        if (!clients)
            return clients.error();
        for (const QString &clientId : clients.value()) {
            qint64 misses = 0;
            // Numbering may have holes, so one missing index does not end a client. The count is
            // of misses in a row: a file that exists, even a damaged one, sets it back to 0.
            for (qint64 index = 0; misses < kClientEndMisses; ++index) {
                const Result<SourceFile> file = readSource(MxStorageType::transaction, clientId, index);
                if (!file)
                    return file.error();
                switch (file.value().state) {
                case SourceFile::State::missing:
                    ++misses;
                    // `continue` inside the switch goes on with the next index, while the `break`
                    // of the present case leaves just the switch and reaches the parsing below.
                    continue;
                case SourceFile::State::damaged:
                    misses = 0;
                    if (!m_options.repairMode)
                        return file.value().problem;
                    continue; // counted when the transactions are copied
                case SourceFile::State::present:
                    break;
                }
                misses = 0;
                const Result<std::optional<ProjectionTransaction>> parsed
                    = parseQuietly(file.value().data, clientId, index);
                if (!parsed)
                    return parsed.error();
                if (parsed.value())
                    collectReferencedAssets(parsed.value()->changes, m_referenced);
            }
        }
        log.userNote(QStringLiteral("Copy library: Found %1 referenced asset(s).").arg(m_referenced.size()));
        return {};
    }

    // The scan reads every file once more when copying; a damaged file is
    // logged there, not twice.
    Result<std::optional<ProjectionTransaction>> parseQuietly(const QByteArray &data, const QString &clientId,
                                                              qint64 index)
    {
        Result<ProjectionTransaction> parsed
            = parseTransactionFile(data, false, TransactionFileHashing::skip, /*exactDecimals=*/true);
        if (parsed)
            return std::optional<ProjectionTransaction>(std::move(parsed).value());
        if (m_options.repairMode)
            return std::optional<ProjectionTransaction>();
        // Parses the same bytes a second time, now in normal mode, purely to get the error with
        // the transaction's key in its message.
        return parseTransactionForCopy(data, clientId, index, false);
    }

    Result<void> copyAssets()
    {
        qint64 mismatches = 0;
        qint64 copied = 0;
        // The next free number for each client in the copy. Assets keep their client but are
        // numbered afresh, so skipped ones leave no holes. Keys sort as text: when `c1.2` and
        // `c1.10` are both present, `c1.10` comes first and becomes index 0, and `c1.2` becomes
        // index 1.
        QMap<QString, qint64> nextIndex;
        for (auto entry = m_referenced.cbegin(); entry != m_referenced.cend(); ++entry) {
            const AssetInfo &info = entry.value();
            const Result<SourceFile> file = readSource(MxStorageType::asset, info.clientId, info.index);
            if (!file)
                return file.error();
            if (file.value().state == SourceFile::State::damaged && !m_options.repairMode)
                return file.value().problem;
            // Reached for a missing file in both modes and for a damaged one in repair mode. It
            // gets no entry in the URL map, so links to it are removed later.
            if (file.value().state != SourceFile::State::present) {
                log.userWarning(QStringLiteral("Copy library: Referenced asset %1 not found, skipping.").arg(entry.key()),
                                helpURL(QStringLiteral("errnotfound")));
                ++m_result.skippedAssets;
                continue;
            }
            const QByteArray &bytes = file.value().data;
            // Size and checksum are worked out from the bytes actually found. If they differ from
            // the link, the file is copied all the same and the new URL carries the found values,
            // so link and file agree in the copy.
            AssetContent content = AssetContent::fromData(bytes, info.type, info.name);
            if (content.size != info.size || content.checksum != info.checksum) {
                log.userWarning(
                    QStringLiteral("Copy library: Asset checksum mismatch at %1, correcting checksum.").arg(entry.key()),
                    helpURL(QStringLiteral("errchecksum")));
                ++mismatches;
            }
            content.type = info.type; // type and name stay the link's
            content.name = info.name;

            const qint64 newIndex = nextIndex.value(info.clientId, 0);
            nextIndex.insert(info.clientId, newIndex + 1);
            const Result<QStringList> path
                = numberedFilePath(MxStorageType::asset, info.clientId, newIndex, kStorageFileExtension);
            if (!path)
                return path.error();
            if (const Result<QByteArray> written = m_dest.write(path.value(), bytes); !written)
                return written.error();
            ++copied;
            if (m_progress && copied % 10 == 0)
                m_progress(lcc(QStringLiteral("busy.copy.progressAssets"), {copied}));
            // Entered after the write has succeeded, so a URL in the map always has its file in
            // the copy.
            m_assetUrlMap.insert(entry.key(), assetUrl(info.clientId, newIndex, content));
        }
        if (mismatches >= 1)
            log.userWarning(
                QStringLiteral("Copy library: %1 asset(s) had checksum mismatches that were corrected.").arg(mismatches),
                helpURL(QStringLiteral("errchecksum")));
        log.userNote(QStringLiteral("Copy library: Copied %1 asset(s), skipped %2.")
                         .arg(m_assetUrlMap.size())
                         .arg(m_result.skippedAssets));
        return {};
    }

    Result<void> copyTransactions()
    {
        const Result<QStringList> clients = clientIds(MxStorageType::transaction);
        if (!clients)
            return clients.error();
        qint64 total = 0;
        for (const QString &clientId : clients.value()) {
            // `index` counts the source's files and `newIndex` those written. They part at the
            // first skipped file: with 0, 1 and 3 present in repair mode, the copy has 0, 1 and 2.
            qint64 newIndex = 0;
            // Chains are separate for each client and start again from the info file's hash.
            QString previousHash = m_infoHash;
            qint64 lastFound = -1;
            for (qint64 index = 0;; ++index) {
                const Result<SourceFile> file = readSource(MxStorageType::transaction, clientId, index);
                if (!file)
                    return file.error();
                if (file.value().state == SourceFile::State::missing) {
                    if (index > lastFound + kClientEndMisses)
                        break;
                    continue;
                }
                // With `lastFound` 4 and a file at 7, the gap is 2 and the range reads `5-6`.
                // Because `lastFound` starts at -1, a client whose first file is 3 has a gap of 3,
                // `0-2`: an error in normal mode, passed without a count in repair mode.
                if (index > lastFound + 1) {
                    const qint64 gap = index - lastFound - 1;
                    const QString range = QStringLiteral("%1-%2").arg(lastFound + 1).arg(index - 1);
                    if (!m_options.repairMode)
                        return Error::make(QString::fromLatin1(kLibraryCopyErrorDomain),
                                           LibraryCopyError::missingTransaction,
                                           QStringLiteral("Copy library: %1 missing transaction(s) at index %2 for client %3")
                                               .arg(gap)
                                               .arg(range, clientId));
                    if (lastFound >= 0) { // files missing before the first present one are not counted
                        m_result.skippedTransactions += gap;
                        log.userWarning(QStringLiteral("Copy library: Skipped %1 missing transaction(s) at index %2 for client %3")
                                            .arg(gap)
                                            .arg(range, clientId),
                                        helpURL(QStringLiteral("repair")));
                    }
                }
                // Set before the file is judged, so a damaged file counts once as skipped and not
                // again as part of a gap before the next one.
                lastFound = index;
                if (file.value().state == SourceFile::State::damaged) {
                    if (!m_options.repairMode)
                        return file.value().problem;
                    log.userWarning(QStringLiteral("Copy library: Skipped damaged transaction %1: %2")
                                        .arg(assetKey(clientId, index), file.value().problem.message),
                                    helpURL(QStringLiteral("repair")));
                    ++m_result.skippedTransactions;
                    continue;
                }
                const Result<std::optional<ProjectionTransaction>> parsed
                    = parseTransactionForCopy(file.value().data, clientId, index, m_options.repairMode);
                if (!parsed)
                    return parsed.error();
                // The warning has already been logged by parseTransactionForCopy(); just the count
                // is left to do.
                if (!parsed.value()) {
                    ++m_result.skippedTransactions;
                    continue;
                }
                const ProjectionTransaction &transaction = *parsed.value();
                QVariantList blocks;
                blocks.reserve(transaction.changes.size());
                for (const QVariantMap &change : transaction.changes)
                    blocks.append(rewriteChangeForCopy(change, m_options.skipAssetCheck, m_assetUrlMap));
                // Timestamp and app code are kept from the source. The device ID goes into the
                // first file written for the client, which need not be the source's file 0 when
                // that was skipped; it then comes from the header of the file that took its place.
                const QByteArray bytes = mxTransactionToData(
                    blocks, transaction.header.timestamp, previousHash,
                    newIndex == 0 ? transaction.header.deviceId : std::nullopt, transaction.header.appCode);
                const Result<QString> hash = writeSyncTransaction(m_dest, clientId, newIndex, bytes);
                if (!hash)
                    return hash.error();
                // The next file must name the hash of this one as written, not that of the source
                // file, whose bytes differ. A skipped file does not reach this line, so the chain
                // closes over it.
                previousHash = hash.value();
                ++newIndex;
                ++total;
                if (m_progress && total % 25 == 0)
                    m_progress(lcc(QStringLiteral("busy.copy.progressDocuments"), {total}));
            }
            log.info(QStringLiteral("Copy library: Successfully copied %1 transactions for clientID=%2.")
                         .arg(newIndex)
                         .arg(clientId));
        }
        return {};
    }

    // Puts the files that no change links to under a new client ID, so that their numbers and the
    // new transaction cannot collide with those copied from the source. One transaction holds the
    // new documents together.
    Result<void> reimportOrphans()
    {
        if (m_progress)
            m_progress(lc(QStringLiteral("busy.copy.recovering")));
        const QString newClientId = mxUUID();
        const Result<QStringList> clients = clientIds(MxStorageType::asset);
        if (!clients)
            return clients.error();
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QVariantList changes;
        qint64 recovered = 0;
        for (const QString &clientId : clients.value()) {
            qint64 misses = 0;
            for (qint64 index = 0; misses < kClientEndMisses; ++index) {
                const Result<SourceFile> file = readSource(MxStorageType::asset, clientId, index);
                if (!file)
                    return file.error();
                if (file.value().state == SourceFile::State::missing) {
                    ++misses;
                    continue;
                }
                misses = 0;
                if (file.value().state == SourceFile::State::damaged) {
                    if (!m_options.repairMode)
                        return file.value().problem;
                    // A damaged file has no content to recover, so repair mode passes over it and
                    // leaves the counts as they are.
                    continue;
                }
                // Tests what was linked, not what was copied, which is why the table of the scan
                // is used here and not the URL map.
                if (m_referenced.contains(assetKey(clientId, index)))
                    continue;
                const QByteArray &bytes = file.value().data;
                // Without a link there is no stored type or name, so the type is detected from the
                // bytes and the name made from a localized text, a number and the extension.
                // `recovered` is also the asset's index: the file at index 0 has `-1` in its name.
                const auto [type, extension] = detectMimeType(bytes);
                const QString name = lc(QStringLiteral("library.rescue.recoveredFile")) + u'-'
                    + QString::number(recovered + 1) + u'.' + extension;
                const AssetContent content = AssetContent::fromData(bytes, type, name);
                const Result<QStringList> path
                    = numberedFilePath(MxStorageType::asset, newClientId, recovered, kStorageFileExtension);
                if (!path)
                    return path.error();
                if (const Result<QByteArray> written = m_dest.write(path.value(), bytes); !written)
                    return written.error();
                QVariantMap change;
                change.insert(QStringLiteral("_type"), QStringLiteral("doc"));
                change.insert(QStringLiteral("title"), lc(QStringLiteral("library.rescue.recoveredTitle")));
                change.insert(QStringLiteral("asset"), assetUrl(newClientId, recovered, content));
                change.insert(QStringLiteral("created"), now);
                change.insert(QStringLiteral("updated"), now);
                changes.append(change);
                ++recovered;
            }
        }
        m_result.reimportedOrphans = recovered;
        // Without orphans no transaction is written, so the new client ID leaves no trace in the
        // copy.
        if (changes.isEmpty())
            return {};
        // Written after the assets, so the documents do not appear before their files. It is the
        // first and only transaction of its client, hence index 0 and the info file's hash as the
        // previous one.
        const QByteArray bytes = transactionInitalChanges(changes, m_infoHash);
        if (const Result<QString> written = writeSyncTransaction(m_dest, newClientId, 0, bytes); !written)
            return written.error();
        log.userNote(QStringLiteral("Copy library: Recovered %1 orphaned asset(s) as new document(s).").arg(recovered));
        return {};
    }

    MxStorage &m_source;
    const QUrl m_sourceUrl;
    const QUrl m_destUrl;
    MxStorageSystem m_dest;
    const LibraryCopyOptions m_options;
    const LibraryCopyProgress m_progress;
    QString m_infoHash;
    QMap<QString, AssetInfo> m_referenced; // sorted by key as plain text
    // Key in the source -> URL in the copy.
    QMap<QString, QString> m_assetUrlMap;
    LibraryCopyResult m_result;
};

} // namespace

// Makes a new copier for each call, so no counts or tables carry over from an earlier copy.
Result<LibraryCopyResult> mxCopyLibrary(MxStorage &source, const QUrl &sourceUrl, const QUrl &dest,
                                        const LibraryCopyOptions &options, const LibraryCopyProgress &progress)
{
    return LibraryCopier(source, sourceUrl, dest, options, progress).run();
}

} // namespace kelvara
