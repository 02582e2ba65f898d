#pragma once

#include <QUrl>

#include <memory>

namespace kelvara {

class MxSyncPresenter;

// What a library-bound storage needs of its open library document: the
// package folder and the package presenter. The library document implements
// it and owns the storage; the storage holds it weakly (std::weak_ptr), so a
// closed library makes the storage answer "missing library" instead of
// keeping the document alive.
//
// Threads: both functions are called from any thread (the main thread, the
// sync queues, import and export work); implementations must be thread-safe.
class StorageLibraryHost
{
public:
    virtual ~StorageLibraryHost() = default;

    // The package folder; an empty URL while the document has no file.
    virtual QUrl fileURL() const = 0;

    // The package presenter made when the document read its package; null
    // before that and after it was stopped.
    virtual std::shared_ptr<MxSyncPresenter> presenter() const = 0;
};

} // namespace kelvara
