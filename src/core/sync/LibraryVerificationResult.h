#pragma once

#include <QMap>
#include <QSet>
#include <QString>

namespace kelvara {

// What one run of the library integrity check counted (LibraryIntegrityCheck.h).
// Asset keys are the client id, ".", and the asset's index in decimal
// ("<client id>.12"); transactions are named the same way in messages.
//
// A plain value, filled by one run on one thread and then dropped.
struct LibraryVerificationResult
{
    int transactionsChecked = 0;             // transaction files found and read
    int transactionErrors = 0;               // transaction files that could not be parsed
    QMap<QString, QString> assetsReferenced; // asset key -> checksum of the newest reference read
    QSet<QString> assetsFound;               // asset keys of the asset files present
    QSet<QString> missingAssets;             // referenced keys without a file
    QSet<QString> orphanedAssets;            // keys of files that no transaction references
    int hashMismatches = 0;                  // files whose "p" differs from their predecessor's hash
    int assetChecksumMismatches = 0;         // asset files whose content differs from the referenced checksum
    int assetReferencesUnparseable = 0;      // asset reference texts that could not be parsed

    friend bool operator==(const LibraryVerificationResult &, const LibraryVerificationResult &) = default;
};

// At most this many keys of each list are named in the report.
inline constexpr int kVerificationListedKeys = 20;

// Fills missingAssets and orphanedAssets from assetsReferenced and assetsFound.
void computeMissingAndOrphanedAssets(LibraryVerificationResult &result);

// `reportVerificationResults(result:)`: the summary lines, in this order, as
// user notes (level 15) and user warnings (level 7):
//  1. "Verify: Checked <n> transactions";
//  2. warnings for parse errors, hash mismatches, asset checksum mismatches
//     and unparseable references, each only when its count is not zero;
//  3. the counts of references and of asset files found;
//  4. the missing keys (sorted, at most 20, then "  ... and <n> more");
//  5. the passed line when no asset is missing, mismatched, orphaned or
//     unreadable (transaction errors do not stop it), else the orphaned keys;
//  6. "Verify: Library integrity check completed".
void reportVerificationResults(const LibraryVerificationResult &result);

} // namespace kelvara
