/*
 * Brings the transactions written by other clients into this device's library, one round per call
 * of applyRemoteChanges. A round resolves file conflicts, loads the skipped indexes from the
 * status and then walks each remote client's numbered files from its stored index. Each parsed
 * file is checked against the hash chain and given to the apply hook; one that fails is remembered
 * and tried again in a later round. Index, last hash and skipped set are written back to the
 * status when a client's turn ends, so the next round continues from there.
 */
#include "core/sync/SyncReadLoop.h"

#include "core/foundation/environment/AppWebsite.h"
#include "core/storage/ConflictVersions.h"
#include "core/foundation/threading/MainThread.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/sync/MxSyncEnvironment.h"
#include "core/sync/MxSyncManager.h"
#include "core/foundation/files/PathHelpers.h"
#include "core/sync/SyncTransactionFile.h"
#include "core/sync/TransactionPrefetcher.h"

#include <QElapsedTimer>

#include <algorithm>

namespace kelvara {

namespace {

// A fresh build passes over at most this many unreadable files in a row.
constexpr qint64 kMaxGapRun = 999;

// The anchor picks the section of the page: "repair" gives "/help?ref=app#repair", or the same
// under "/help-draft" in a beta build.
QVariant helpLink(const QString &anchor)
{
    return QVariant(appWebsiteURL((isBetaBuild() ? QStringLiteral("/help-draft") : QStringLiteral("/help"))
                                  + QStringLiteral("?ref=app#") + anchor));
}

// A short name for log messages, such as "abc.12" for client "abc" and index 12. The path on disk
// comes from numberedFilePath.
QString fileName(const QString &clientId, qint64 index)
{
    return clientId + u'.' + QString::number(index);
}

} // namespace

SyncReadLoop::SyncReadLoop(MxSyncManager &manager, SyncReadLoopState &state, SyncReadLoopHooks hooks)
    : m_manager(manager), m_state(state), m_hooks(std::move(hooks))
{
    // applyTransactionLines is called without a test later on. The other hooks either get a
    // default here or are tested before each call, so they may be left empty.
    Q_ASSERT_X(m_hooks.applyTransactionLines, "SyncReadLoop", "the apply step is required");
    if (!m_hooks.resolveConflicts)
        m_hooks.resolveConflicts = [](const QUrl &package) { return resolveConflictsAt(package); };
}

bool SyncReadLoop::isClosing() const
{
    // A library whose environment is already gone counts as closing, so the loops stop in that
    // case too.
    const std::shared_ptr<MxSyncEnvironment> environment = m_manager.environment();
    return !environment || environment->isClosing();
}

void SyncReadLoop::applyRemoteChanges(const std::shared_ptr<Context> &moc)
{
    const bool alreadyActive = m_manager.syncActiveStorage().mutate([](bool &active) { return active; });
    if (alreadyActive) {
        log.warning(QStringLiteral("#sync #read #panic Already active, skipping"));
        return;
    }
    // The flag stays set until the last line of this method. A return added in between has to
    // clear it, or every later round would be skipped as already active.
    m_manager.syncActiveStorage().setValue(true);

    const qint64 round = ++m_state.syncRound;
    const bool freshBuild = m_manager.freshBuild();
    if (freshBuild)
        log.info(QStringLiteral("#sync #read Fresh build starting"));

    const std::shared_ptr<MxSyncEnvironment> environment = m_manager.environment();
    const QUrl packageUrl = environment ? environment->fileURL() : QUrl();
    // Without an environment the URL is empty, which is not a local file, so the step is passed
    // over.
    if (packageUrl.isLocalFile()) {
        QElapsedTimer timer;
        timer.start();
        m_hooks.resolveConflicts(packageUrl);
        log.info(QStringLiteral("#sync #read Resolved conflicts in ") + QString::number(timer.elapsed())
                 + QStringLiteral("ms"));
    }

    m_state.entityCaches.clearEntityCaches();
    loadSkippedFromStatus();

    SyncReadRound values;
    values.moc = moc;
    // The round carries this copy to the apply hook with each transaction; it goes back into the
    // status after the last client.
    values.pendingChanges = m_manager.statusStorage().mutate([](SyncStatus &status) { return status.pendingChanges; });

    QStringList clientIds;
    if (const std::shared_ptr<MxStorage> storage = environment ? environment->storage() : nullptr) {
        // A failed listing leaves the list empty: the round then reads no client but still runs
        // its closing steps.
        Result<QStringList> listed = storage->mxStorageClientIdList(MxStorageType::transaction);
        if (listed)
            clientIds = listed.value();
    }
    // This device's own folder lies beside those of the other clients, and its changes are not to
    // be applied as remote ones.
    clientIds.removeAll(m_manager.config().localClientId);

    values.expectedCounts = countExpectedTransactions(clientIds);
    for (const QString &clientId : std::as_const(clientIds)) {
        if (isClosing()) {
            log.info(QStringLiteral("#sync #read #panic Aborting applyRemoteChanges: library is closing"));
            // Leaves the loop rather than the method, so the pending changes are still stored and
            // the active flag is cleared.
            break;
        }
        processRemoteClient(clientId, values.expectedCounts.value(clientId, 0), values);
    }

    // Has to come before processPendingChanges: written afterwards, this copy would replace
    // whatever the hook had put into the status.
    m_manager.statusStorage().mutate([&values](SyncStatus &status) { status.pendingChanges = values.pendingChanges; });
    if (m_hooks.processPendingChanges)
        m_hooks.processPendingChanges(values);

    if (values.appliedChanges > 0)
        log.userNote(QStringLiteral("#sync #read applied ") + QString::number(values.appliedChanges)
                     + QStringLiteral(" remote changes."));

    if (round <= 1 && m_hooks.fillDuplicatesCache) {
        m_hooks.fillDuplicatesCache(moc);
        log.info(QStringLiteral("#sync #read Duplicates cache filled after initial sync round"));
    }

    if (freshBuild) {
        log.info(QStringLiteral("#sync #read Fresh build complete"));
        // Reset only after all clients, because countExpectedTransactions and processRemoteClient
        // ask the manager for this flag during the round.
        m_manager.setFreshBuild(false);
        m_manager.statusStorage().mutate([](SyncStatus &status) { status.initialSyncComplete = true; });
    }

    if (m_hooks.finishTransactions)
        m_hooks.finishTransactions();
    // The document counts as unedited again; the loop does not wait for it.
    mxOnMainAsync([weakEnvironment = std::weak_ptr<MxSyncEnvironment>(environment)] {
        // The block runs later on the main thread. The weak pointer does not keep the library
        // alive until then, and a library gone by that time is simply passed over.
        if (const std::shared_ptr<MxSyncEnvironment> library = weakEnvironment.lock())
            library->updateChangeCount(kChangeCountCleared);
    });

    m_manager.syncActiveStorage().setValue(false);
}

QMap<QString, qint64> SyncReadLoop::countExpectedTransactions(const QStringList &clientIds)
{
    QMap<QString, qint64> counts;
    // Outside a fresh build the map stays empty, and the caller then takes 0 as the expected
    // count.
    if (!m_manager.freshBuild())
        return counts;
    const std::shared_ptr<MxSyncEnvironment> environment = m_manager.environment();
    const std::shared_ptr<MxStorage> storage = environment ? environment->storage() : nullptr;
    if (!storage || !storage->url())
        return counts;

    QElapsedTimer timer;
    timer.start();
    qint64 sum = 0;
    for (const QString &clientId : clientIds) {
        const Result<QUrl> folder = storage->fileUrl({storageFolderName(MxStorageType::transaction), clientId});
        if (!folder)
            continue;
        const qint64 count = mxCountFilesRecursively(folder.value(), true, true);
        // Subtracting the earlier count keeps a client listed twice from being summed twice: with
        // 5 files it adds 5 the first time and 0 the second.
        sum += count - counts.value(clientId, 0);
        counts.insert(clientId, count);
    }
    if (m_hooks.transactionTotal)
        m_hooks.transactionTotal(sum);
    log.info(QStringLiteral("#sync #read Counted ") + QString::number(sum) + QStringLiteral(" transaction file(s) in ")
             + QString::number(timer.elapsed()) + QStringLiteral("ms"));
    return counts;
}

void SyncReadLoop::processRemoteClient(const QString &clientId, qint64 expectedCount, SyncReadRound &round)
{
    // The stored index is that of the next file to read: after files 0 to 4 it is 5. A client
    // without one starts at 0.
    const qint64 startIndex = m_manager.remoteClientIndex(clientId).value_or(0);
    const bool freshBuild = m_manager.freshBuild();
    // A fresh build drops the indexes loaded from the status. Otherwise the old gaps are tried
    // first, ahead of the client's new files.
    if (freshBuild)
        m_state.skippedTransactions.insert(clientId, {});
    else
        retrySkippedTransactions(clientId, round);

    const std::shared_ptr<MxSyncEnvironment> environment = m_manager.environment();
    const std::shared_ptr<MxStorage> storage = environment ? environment->storage() : nullptr;
    std::optional<QString> expectedPrevious;
    const std::optional<QString> storedHash = m_manager.remoteClientHash(clientId);
    // A stored hash counts only when reading continues after an earlier file. At index 0 the chain
    // starts from the hash of the info file instead.
    if (storedHash && startIndex != 0)
        expectedPrevious = storedHash;
    else if (storage)
        expectedPrevious = storage->infoFileHash();

    qint64 index = startIndex;
    qint64 processed = 0;
    qint64 skipped = 0;
    qint64 gapRun = 0;
    // Taken after the retry above, which may erase the client's entry; operator[] then creates an
    // empty one. The reference points into the hash, so no entry may be added or removed while it
    // is in use.
    QSet<qint64> &skippedSet = m_state.skippedTransactions[clientId];
    // The files ahead are read, hashed and parsed on a worker thread while
    // this one applies.
    std::optional<TransactionPrefetcher> prefetcher;
    if (storage)
        prefetcher.emplace(storage, clientId, startIndex);

    while (true) {
        if (isClosing()) {
            log.info(QStringLiteral("#sync #read #panic Aborting processRemoteClient: library is closing"));
            break;
        }

        std::optional<SyncTransactionRead> read;
        if (prefetcher) {
            // A failed read and a file that is not there both leave `read` empty. A file that was
            // read but did not parse has a value without a transaction and is handled further
            // down.
            Result<std::optional<SyncTransactionRead>> result = prefetcher->read(index);
            if (result)
                read = std::move(result).value();
        }

        if (!read) {
            // Also reached at the regular end of the sequence, where the next index has no file
            // yet.
            requestDownload(MxStorageType::transaction, clientId, index);
            // Gaps are crossed only while counted files are still outstanding. With files 0, 1 and
            // 3, expectedCount is 3: at index 2 processed is 2, so it is noted as a gap; file 3
            // raises processed to 3, and the unreadable index 4 ends the loop. Outside a fresh
            // build the first unreadable file ends it, and the index stays there for the next
            // round.
            if (freshBuild && processed < expectedCount && gapRun != kMaxGapRun) {
                skippedSet.insert(index);
                ++index;
                ++skipped;
                ++gapRun;
                continue;
            }
            break;
        }

        // Passes over a file that was read but could not be used, and keeps its index for a retry.
        // Its hash still becomes the expected predecessor, so the chain check of the following
        // file holds. Call it only once `read` has a value, and leave the increment after the
        // message and the insert, which need the old index.
        const auto failed = [&] {
            log.userWarning(QStringLiteral("Sync: Failed to process sync data for ") + fileName(clientId, index)
                                + QStringLiteral("."),
                            helpLink(QStringLiteral("repair")));
            skippedSet.insert(index);
            expectedPrevious = read->hash;
            ++index;
            ++processed;
            ++skipped;
            gapRun = 0;
        };
        if (!read->transaction) {
            failed();
            continue;
        }
        const SyncTransactionDescription &transaction = read->transaction.value();

        // A header without a device id leaves an earlier entry for the client in place.
        if (transaction.header.deviceId) {
            const QString deviceId = *transaction.header.deviceId;
            m_manager.statusStorage().mutate([&clientId, &deviceId](SyncStatus &status) {
                if (!status.clientToDeviceId)
                    status.clientToDeviceId.emplace();
                status.clientToDeviceId->insert(clientId, deviceId);
            });
        }

        // Only reports: a broken chain does not keep the transaction from being applied.
        checkChain(clientId, index, transaction.header.previousHash, expectedPrevious);

        // A transaction the apply step could not take is retried like one
        // that does not parse, instead of being passed over for good.
        if (!m_hooks.applyTransactionLines(transaction, clientId, index, round)) {
            failed();
            continue;
        }

        skippedSet.remove(index);
        ++index;
        ++processed;
        if (m_hooks.transactionApplied)
            m_hooks.transactionApplied();
        expectedPrevious = read->hash;
        // Any file that could be read ends the run, so the limit applies to neighbouring gaps and
        // not to their total.
        gapRun = 0;
    }

    // One message at most: the count of missing files is given only when nothing was skipped.
    if (skipped > 0) {
        log.userWarning(QStringLiteral("Sync: ") + QString::number(skipped) + QStringLiteral(" transaction(s) for ")
                            + clientId
                            + QStringLiteral(" could not be read yet and will be retried. If this keeps repeating, "
                                             "use 'Repair Library'."),
                        helpLink(QStringLiteral("repair")));
    } else if (freshBuild && expectedCount > 0 && processed != expectedCount) {
        log.userWarning(QStringLiteral("Sync: ") + QString::number(expectedCount - processed)
                            + QStringLiteral(" files have not been imported for ") + clientId
                            + QStringLiteral(". Maybe some files are still downloading from your sync solution?"),
                        helpLink(QStringLiteral("repair")));
    }

    // Removes the entry skippedSet refers to, so the reference must not be used below this line.
    if (skippedSet.isEmpty())
        m_state.skippedTransactions.remove(clientId);
    // Runs after an abort as well, so the next round continues where this one stopped. The index
    // and the hash stored next belong together: the hash is that of the last file read before this
    // index.
    m_manager.setRemoteClientIndex(index, clientId);
    m_manager.statusStorage().mutate([&clientId, &expectedPrevious](SyncStatus &status) {
        if (expectedPrevious) {
            if (!status.remoteClientHash)
                status.remoteClientHash.emplace();
            status.remoteClientHash->insert(clientId, *expectedPrevious);
        } else if (status.remoteClientHash) {
            // With no hash known, an old entry is removed, or the next round would compare against
            // it.
            status.remoteClientHash->remove(clientId);
        }
    });
    storeSkipped(clientId);
}

void SyncReadLoop::checkChain(const QString &clientId, qint64 index, const std::optional<QString> &previous,
                              const std::optional<QString> &expected)
{
    const qint64 apiVersion = m_manager.statusStorage().mutate([](SyncStatus &status) { return status.apiVersion; });
    const QString name = fileName(clientId, index);
    // From 5 on a missing hash on either side is itself reported to the user. Below 5 only two
    // hashes that are both present and differ are noted, as plain information.
    if (apiVersion >= 5) {
        if (!previous) {
            log.userWarning(QStringLiteral("Sync inconsistency for ") + name
                                + QStringLiteral(": missing required previous hash."),
                            helpLink(QStringLiteral("sync")));
        } else if (!expected) {
            log.userWarning(QStringLiteral("Sync inconsistency for ") + name
                                + QStringLiteral(": missing expected previous hash."),
                            helpLink(QStringLiteral("sync")));
        } else if (*previous != *expected) {
            log.warning(QStringLiteral("Sync: Previous hash mismatch for ") + name + QStringLiteral(". Expected ")
                        + *expected + QStringLiteral(", got ") + *previous + QStringLiteral("."));
            log.userWarning(QStringLiteral("Sync inconsistency for ") + name + QStringLiteral(": hash mismatch."),
                            helpLink(QStringLiteral("sync")));
        }
        return;
    }
    if (previous && expected && *previous != *expected)
        log.info(QStringLiteral("Sync: Previous hash mismatch for ") + name
                 + QStringLiteral(". This may indicate data corruption."));
}

void SyncReadLoop::retrySkippedTransactions(const QString &clientId, SyncReadRound &round)
{
    const auto found = m_state.skippedTransactions.constFind(clientId);
    if (found == m_state.skippedTransactions.cend() || found->isEmpty())
        return;
    // A sorted copy, because markApplied changes the set during the loop, and because lower
    // indexes are to be applied before higher ones.
    QList<qint64> indexes = found->values();
    std::sort(indexes.begin(), indexes.end());

    const std::shared_ptr<MxSyncEnvironment> environment = m_manager.environment();
    const std::shared_ptr<MxStorage> storage = environment ? environment->storage() : nullptr;
    for (const qint64 index : std::as_const(indexes)) {
        if (isClosing())
            break;
        std::optional<SyncTransactionRead> read;
        if (storage) {
            Result<std::optional<SyncTransactionRead>> result = readSyncTransaction(*storage, clientId, index, false);
            if (result)
                read = std::move(result).value();
        }
        // Unreadable and unparsable files are treated alike here: the download is requested and
        // the index stays in the set for the next round.
        if (!read || !read->transaction) {
            requestDownload(MxStorageType::transaction, clientId, index);
            continue;
        }
        log.userNote(QStringLiteral("Sync: Recovered transaction ") + fileName(clientId, index)
                     + QStringLiteral(" that could not be read earlier."));
        if (!m_hooks.applyTransactionLines(read->transaction.value(), clientId, index, round))
            continue;
        markApplied(clientId, index);
    }
    // Also reached when closing ends the loop early, so indexes already recovered are not tried
    // again.
    storeSkipped(clientId);
}

void SyncReadLoop::markApplied(const QString &clientId, qint64 index)
{
    QHash<QString, QSet<qint64>> &skipped = m_state.skippedTransactions;
    const auto found = skipped.find(clientId);
    if (found == skipped.end())
        return;
    // A client without gaps has no entry: removing 7 from {7} erases the client, while an index
    // that was not in the set changes nothing.
    if (found->remove(index) && found->isEmpty())
        skipped.erase(found);
}

// Returns false as soon as storage, path, URL or hook is missing, otherwise the hook's answer. The
// loops above ignore the result, since the index comes up again in a later round.
bool SyncReadLoop::requestDownload(MxStorageType type, const QString &clientId, qint64 index)
{
    const std::shared_ptr<MxSyncEnvironment> environment = m_manager.environment();
    const std::shared_ptr<MxStorage> storage = environment ? environment->storage() : nullptr;
    if (!storage)
        return false;
    const Result<QStringList> path = numberedFilePath(type, clientId, index, storage->fileExtension());
    if (!path)
        return false;
    const Result<QUrl> url = storage->fileUrl(path.value());
    if (!url || !m_hooks.startDownloading)
        return false;
    return m_hooks.startDownloading(url.value());
}

void SyncReadLoop::loadSkippedFromStatus()
{
    const std::optional<QMap<QString, QList<qint64>>> stored =
        m_manager.statusStorage().mutate([](SyncStatus &status) { return status.skippedTransactions; });
    if (!stored)
        return;
    // Adds to the sets in memory without replacing them: {1, 4} there and 4, 7 in the status give
    // {1, 4, 7}.
    QHash<QString, QSet<qint64>> &skipped = m_state.skippedTransactions;
    for (auto client = stored->cbegin(); client != stored->cend(); ++client) {
        for (const qint64 index : client.value())
            skipped[client.key()].insert(index);
    }
}

void SyncReadLoop::storeSkipped(const QString &clientId)
{
    // A client without an entry yields an empty list, which clears its indexes from the status
    // below. Sorting is needed because a QSet has no fixed order.
    QList<qint64> indexes = m_state.skippedTransactions.value(clientId).values();
    std::sort(indexes.begin(), indexes.end());
    m_manager.statusStorage().mutate([&clientId, &indexes](SyncStatus &status) {
        if (indexes.isEmpty()) {
            if (status.skippedTransactions) {
                // When the last client goes, the whole map is unset, so loadSkippedFromStatus
                // finds nothing to load.
                status.skippedTransactions->remove(clientId);
                if (status.skippedTransactions->isEmpty())
                    status.skippedTransactions.reset();
            }
            return;
        }
        if (!status.skippedTransactions)
            status.skippedTransactions.emplace();
        status.skippedTransactions->insert(clientId, indexes);
    });
}

} // namespace kelvara
