/*
 * Compares the assets that transactions refer to with the asset files present in storage, and
 * writes the outcome of a verification run to the user log. computeMissingAndOrphanedAssets()
 * derives the two difference sets inside the result. reportVerificationResults() only reads them,
 * so it has to run second, once the counters and both input collections are filled.
 */
#include "core/sync/LibraryVerificationResult.h"

#include "core/foundation/logging/MxLogger.h"

#include <QStringList>

#include <algorithm>

namespace kelvara {
namespace {

QString count(qsizetype value)
{
    return QString::number(value);
}

// The sorted keys, the first 20 each on its own line, then how many more.
void reportKeys(const QSet<QString> &keys, const QString &prefix)
{
    // A QSet has no defined order, so the keys are copied and sorted to give the same report for
    // the same result. The order is by character, not by number: a key ending in ".10" comes
    // before one ending in ".2".
    QStringList sorted(keys.cbegin(), keys.cend());
    std::sort(sorted.begin(), sorted.end());
    const qsizetype listed = std::min<qsizetype>(sorted.size(), kVerificationListedKeys);
    for (qsizetype i = 0; i < listed; ++i)
        log.userWarning(prefix + sorted.at(i));
    // With 23 keys, 20 are listed and this line says 3 more; with exactly 20 it is left out.
    if (sorted.size() > kVerificationListedKeys)
        log.userWarning(QStringLiteral("  ... and ") + count(sorted.size() - kVerificationListedKeys)
                        + QStringLiteral(" more"));
}

} // namespace

// Only keys are compared; the checksums stored as values in assetsReferenced play no part. With
// references a.0 and a.1 and files a.1 and a.2, a.0 becomes missing and a.2 orphaned.
void computeMissingAndOrphanedAssets(LibraryVerificationResult &result)
{
    // Both sets are emptied first, so calling this again on the same result replaces the earlier
    // outcome instead of adding to it.
    result.missingAssets.clear();
    result.orphanedAssets.clear();
    for (auto it = result.assetsReferenced.cbegin(); it != result.assetsReferenced.cend(); ++it) {
        if (!result.assetsFound.contains(it.key()))
            result.missingAssets.insert(it.key());
    }
    for (const QString &key : result.assetsFound) {
        if (!result.assetsReferenced.contains(key))
            result.orphanedAssets.insert(key);
    }
}

void reportVerificationResults(const LibraryVerificationResult &result)
{
    const QString warn = QStringLiteral("Verify: ⚠️ ");
    log.userNote(QStringLiteral("Verify: Checked ") + count(result.transactionsChecked)
                 + QStringLiteral(" transactions"));
    if (result.transactionErrors > 0)
        log.userWarning(warn + count(result.transactionErrors) + QStringLiteral(" transaction(s) could not be parsed"));
    if (result.hashMismatches > 0)
        log.userWarning(warn + count(result.hashMismatches) + QStringLiteral(" hash chain mismatch(es) detected"));
    if (result.assetChecksumMismatches > 0)
        log.userWarning(warn + count(result.assetChecksumMismatches)
                        + QStringLiteral(" asset checksum mismatch(es) detected"));
    if (result.assetReferencesUnparseable > 0)
        log.userWarning(warn + count(result.assetReferencesUnparseable)
                        + QStringLiteral(" asset reference(s) could not be parsed - their backing files were not checked"));
    log.userNote(QStringLiteral("Verify: Found ") + count(result.assetsReferenced.size())
                 + QStringLiteral(" asset reference(s) in transactions"));
    log.userNote(QStringLiteral("Verify: Found ") + count(result.assetsFound.size())
                 + QStringLiteral(" asset file(s) in storage"));

    if (!result.missingAssets.isEmpty()) {
        log.userWarning(QStringLiteral("Verify: ❌ ") + count(result.missingAssets.size())
                        + QStringLiteral(" missing asset(s):"));
        reportKeys(result.missingAssets, QStringLiteral("  Missing: "));
    }
    // An asset counts against the library in four ways, and each of them must be zero for the
    // passed line.
    const bool assetsClean = result.missingAssets.isEmpty() && result.assetChecksumMismatches == 0
                             && result.orphanedAssets.isEmpty() && result.assetReferencesUnparseable == 0;
    if (assetsClean) {
        // When assets are missing or mismatched but none is orphaned, neither branch runs and the
        // report goes straight to the completed line.
        log.userNote(QStringLiteral("Verify: ✅ Library integrity check passed - all assets accounted for"));
    } else if (!result.orphanedAssets.isEmpty()) {
        log.userWarning(warn + count(result.orphanedAssets.size())
                        + QStringLiteral(" orphaned asset(s) (not referenced in transactions):"));
        reportKeys(result.orphanedAssets, QStringLiteral("  Orphaned: "));
    }
    log.userNote(QStringLiteral("Verify: Library integrity check completed"));
}

} // namespace kelvara
