#pragma once

#include "core/create/LibraryCopyJob.h"

#include <QUrl>

#include <functional>
#include <memory>

namespace kelvara {

class Library;

// Saving a copy of the open library: the copy runs as one operation on the
// library's import queue (one operation at a time), which holds the library
// weakly: a library gone by then is not copied, and `done` is not called.
// `done` runs on the main thread with what the copy came to; `progress` is
// called on the queue's thread.
//
// Both answer false, and queue nothing, when the library has no import
// queue. Main thread.

using FullCopyDone = std::function<void(const FullCopyOutcome &outcome)>;
using StrippedCopyDone = std::function<void(const Result<StrippedCopyResult> &result)>;

// runFullCopy() on the library's storage, from its package URL (the
// destination when it has none). Without a storage: the warning "Storage is
// nil, cannot create full copy", and nothing else.
bool queueFullCopy(const std::shared_ptr<Library> &library, const QUrl &dest, const LibraryCopyOptions &options,
                   bool openAfter, LibraryCopyProgress progress, FullCopyDone done);

// createStrippedCopy() on the library's context and storage. A library that
// is closing by then is not copied ("#lib <label> createStrippedCopy
// aborted: library is closing").
bool queueStrippedCopy(const std::shared_ptr<Library> &library, const QUrl &dest, const StrippedCopyOptions &options,
                       StrippedCopyDone done);

} // namespace kelvara
