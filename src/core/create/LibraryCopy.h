#pragma once

#include "core/foundation/types/Result.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace kelvara {

class MxStorage;

// The copy engine: builds a new library at a destination from a library
// package, file by file. "info.json" is written anew (same identity, new or
// no encryption), the document files the transactions refer to are checked
// and copied under new consecutive indices, every client's transactions are
// copied with a new hash chain from the new info hash, and asset files that
// no document refers to can be taken in as new documents.
//
// Only reads the source; writes the destination in the order README,
// "info.json", assets, transactions, re-imported orphans; a copy that fails
// leaves what it wrote (the callers decide). Runs on the calling thread
// (never the main thread with a large library: the import queue, or a
// worker for a rescue) and calls `progress` there.

struct LibraryCopyOptions
{
    // Damaged and missing transaction files are skipped and counted instead
    // of ending the copy.
    bool repairMode = false;
    // Set: the copy is encrypted with a new salt and key.
    std::optional<QString> password;
    // Asset files no document refers to become new documents.
    bool reimportOrphans = false;
    // No asset file is checked or copied; asset links stay as they are.
    bool skipAssetCheck = false;
};

struct LibraryCopyResult
{
    qint64 skippedTransactions = 0; // damaged files and files of gaps
    qint64 skippedAssets = 0;       // referenced asset files not found
    qint64 reimportedOrphans = 0;   // orphaned asset files taken in

    friend bool operator==(const LibraryCopyResult &, const LibraryCopyResult &) = default;
};

// The copy's own failure (the others are the storage's, the seal's and the
// transaction parser's errors, passed on).
inline constexpr char kLibraryCopyErrorDomain[] = "LibraryCopy";
enum class LibraryCopyError {
    // Normal mode: a client's transaction files have a gap (a missing file
    // before a present one).
    missingTransaction = 1,
};

// A localised line of progress ("busy.copy.progressAssets" ...).
using LibraryCopyProgress = std::function<void(const QString &text)>;

// The copy of the package at `sourceUrl`, read through `source` (which holds
// the key of an encrypted source), to `dest`. Returns the three counts or
// the first error it does not skip: a write failure, a sealed source file
// that does not open (in repair mode a damaged transaction file is skipped),
// and in normal mode a transaction file that is damaged or missing before a
// later present one (a gap). The end of a client's files is where 1000
// indices in a row are missing, in both modes.
Result<LibraryCopyResult> mxCopyLibrary(MxStorage &source, const QUrl &sourceUrl, const QUrl &dest,
                                        const LibraryCopyOptions &options,
                                        const LibraryCopyProgress &progress = {});

} // namespace kelvara
