#pragma once

#include "core/sync/LibraryVerificationResult.h"
#include "core/foundation/types/Result.h"

#include <QList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kelvara {

class MxStorage;
class OperationQueue;

// The library's verification flag: set while an integrity check of the
// library is queued or running, so that only one runs at a time. The flag is
// read and written only under `verificationLock`.
struct LibraryVerificationState
{
    std::mutex verificationLock;
    bool verificationInProgress = false; // guarded by verificationLock
};

// What the integrity check uses of its library document, and nothing more.
// The library implements it; tests use a fake.
//
// Threads: storage() and importQueue() may be called from any thread.
class LibraryVerificationHost
{
public:
    virtual ~LibraryVerificationHost() = default;

    // The library's storage; null when it has none.
    virtual std::shared_ptr<MxStorage> storage() const = 0;
    // The import module's queue, which runs one operation at a time; null
    // without an import module. It outlives every operation added to it.
    virtual OperationQueue *importQueue() const = 0;
    virtual LibraryVerificationState &verificationState() = 0;
};

// `verifyLibraryIntegrity(completion:)`: checks the library's package and
// writes the report to the log ("Verify: ..." lines); nothing is changed.
// Called on the main thread; returns at once.
//  1. A check of the library already queued or running: logs "Verify:
//     Integrity check already running" and calls the completion.
//  2. No import queue: the flag is cleared again, the completion called, no
//     message.
//  3. Otherwise one operation on the import queue, holding the library
//     weakly, runs runLibraryVerification() on the library's storage (or logs
//     "Verify: Storage is not available" without one; a library that is gone
//     when it starts is not checked). Once it has ended, however it ended
//     (cancelled too), the flag is cleared while the library exists.
// The completion, when given, runs exactly once, always queued to the main
// thread's event loop, after the run.
void verifyLibraryIntegrity(const std::shared_ptr<LibraryVerificationHost> &library,
                            std::function<void()> completion = {});

// The checking steps of one run, on the calling thread: logs "Verify:
// Starting library integrity check...", verifies the transactions, then the
// asset files, computes the missing and orphaned keys and reports. An error
// of the storage (listing, reading, opening a sealed file) stops the run with
// "Verify: Failed with error: <description>" and no report: nullopt.
std::optional<LibraryVerificationResult> runLibraryVerification(MxStorage &storage);

// `verifyTransactions(storage:result:)`: every client's transaction files
// from index 0 until 1000 indexes in a row are missing. Each present file is
// counted and parsed as the read loop parses it, sizes and checksums checked:
//  1. a damaged file (one that does not parse, whose body does not match its
//     size or checksum, or that is sealed and does not authenticate) is
//     counted in transactionErrors and logged "Verify: Failed to parse
//     transaction <cid>.<idx>: <SyncTransactionError or SealError>", and
//     the check goes on;
//  2. a parsed file whose "p" differs from the expected hash (both present)
//     is counted in hashMismatches and logged with the expected hash and the
//     predecessor's name ("info.json" for a client's first file);
//  3. the asset references of a parsed file's changes are collected.
// The expected hash of a client's first file is the hash of the stored
// "info.json" (none when it cannot be read: not compared); of every later
// file the hash of the stored bytes of the client's previous present file,
// whether or not that one parsed, as the read loop checks the chain.
// A storage error is returned at once.
Result<void> verifyTransactions(MxStorage &storage, LibraryVerificationResult &result);

// `enumerateAssetFiles(storage:result:)`: every client's asset files from
// index 0 until 1000 indexes in a row are missing; each present file, opened
// when the storage has a key, joins assetsFound, and a referenced one whose
// content checksum differs is counted in assetChecksumMismatches and logged
// "Verify: Asset checksum mismatch at <key> - expected <x>, got <y>". A
// storage or seal error is returned at once.
Result<void> enumerateAssetFiles(MxStorage &storage, LibraryVerificationResult &result);

// `collectAssetReferences(lines:result:)`: the texts under "asset",
// "assetOriginal" and "assetExtraction" of each change, in this order, parsed
// as asset URLs: an unparseable one adds 1 to assetReferencesUnparseable, a
// parsed one sets assetsReferenced[<cid>.<idx>] to its checksum (the newest
// reference read wins).
void collectAssetReferences(const QList<QVariantMap> &lines, LibraryVerificationResult &result);

} // namespace kelvara
