#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace kelvara {

class Library;
class OperationQueue;

// Stores the bytes of an edited PDF as the new current file of a document,
// one block on the library's import queue per edit.
//
// The caller takes the bytes on its own thread before queueing, so a later
// edit never changes a queued write. Writes run one at a time, and the
// newest write of a document is the last one stored: an older write that
// starts after it (the queue runs several operations at once) is dropped. When the block runs: a library that has
// gone or is closing, or a caller that no longer lives (`stillWanted`
// answers false), drops the write silently; otherwise a private child of the
// library context finds the document by uid (not deleted) and stores the
// bytes with mxStoreAsset() under "<reason>.pdf", type "application/pdf",
// and saves into the library context. A closed manager or a failed store is
// logged as a warning for the user ("Failed to update PDF in database:
// <error>"); the document keeps its previous file.
//
// The change reasons of the page operations: "rotated-left",
// "rotated-right", "removed-page", "moved-page-up", "moved-page-down",
// "added-page".
//
// Threading: queue from any thread; `stillWanted` is called on the queue's
// thread and must be thread-safe.
void updateDocumentInDatabase(const std::shared_ptr<Library> &library, OperationQueue &queue, const QString &uid,
                              const QByteArray &bytes, const QString &reason,
                              std::function<bool()> stillWanted = {});

} // namespace kelvara
