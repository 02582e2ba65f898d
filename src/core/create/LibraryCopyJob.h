#pragma once

#include "core/create/LibraryCopy.h"
#include "core/foundation/types/Result.h"

#include <QFuture>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace kelvara {

class Context;
class MxStorage;

// The decisions of saving a copy and of rescuing a package, for the GUI to
// present: what ran, what to ask, what to show. Nothing here shows anything.

// One run of a full copy ("save a copy"), on the import queue.
struct FullCopyOutcome
{
    Result<LibraryCopyResult> result = LibraryCopyResult{};
    // A normal-mode copy failed: ask ("library.copy.error.title" /
    // "library.copy.error.message"); on OK move the destination to the Trash
    // and run the copy again with repairMode set.
    bool offerRepairRetry = false;
    // Open the destination: only after a successful run with openAfter.
    bool openCopy = false;
    // The lines of the summary alert ("library.copy.skipped.title"); empty:
    // no alert.
    QStringList summaryLines;
};

// Runs mxCopyLibrary() with the options and logs its outcome (the skipped
// counts with the repair help link). A failed repair-mode run is for
// mxPresentError().
FullCopyOutcome runFullCopy(MxStorage &source, const QUrl &sourceUrl, const QUrl &dest,
                            const LibraryCopyOptions &options, bool openAfter,
                            const LibraryCopyProgress &progress = {});

// The summary lines: "library.copy.skipped.message" with `skipped` when it
// is at least 1, then "library.rescue.recovered.message" with `reimported`
// when it is at least 1.
QStringList copySummaryLines(qint64 skipped, qint64 reimported);

// A stripped copy: the records of the library's database that are not
// deleted, as transaction 0 of a new client in a new workspace, and the
// documents' files (the originals unless stripOriginalAssets).
struct StrippedCopyOptions
{
    bool stripOriginalAssets = false;
    std::optional<QString> password;
};
struct StrippedCopyResult
{
    // Document files that could not be read or written: the copy lacks them
    // (and its documents the links to them).
    qint64 unwrittenFiles = 0;
};
// Reads the records in a private context of `moc` and the files through
// `source`. Runs on the import queue. An error ends the copy: it is logged
// "Failed to create stripped copy at <path>: <error>" and returned; the
// copy is opened only after a success.
Result<StrippedCopyResult> createStrippedCopy(const std::shared_ptr<Context> &moc, MxStorage &source,
                                              const QUrl &dest, const StrippedCopyOptions &options);

// The rescue of a package whose "info.json" cannot be read: a repair-mode
// copy of it to `dest` through a storage without key, with the substitute
// info record (options.repairMode is ignored: always on). The damaged
// package is only read. Runs on a worker thread;
// the future ends with the counts (for copySummaryLines()) or the error
// (for mxPresentError(), after the warning "Library rescue failed: ..."
// which this logs). `progress` is called on the worker.
QFuture<Result<LibraryCopyResult>> rescueLibraryCopy(const QUrl &damaged, const QUrl &dest,
                                                 const LibraryCopyOptions &options,
                                                 const LibraryCopyProgress &progress = {});

} // namespace kelvara
