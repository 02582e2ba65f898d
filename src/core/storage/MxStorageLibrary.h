#pragma once

#include "core/storage/MxStorage.h"
#include "core/storage/StorageLibraryHost.h"

#include <memory>

namespace kelvara {

// A storage bound to an open library document: its package URL is the
// document's file URL, looked up on every call (the document may be moved).
// Not made by itself; MxStorageFileCoordinator is the concrete class.
//
// Threads: as MxStorage; the library reference is fixed at creation.
class MxStorageLibrary : public MxStorage
{
public:
    // The document's file URL; nullopt when the library is gone or has no file.
    std::optional<QUrl> url() const override;

protected:
    MxStorageLibrary(std::weak_ptr<StorageLibraryHost> library, const QString &fileExtension);

    // The library and its presenter, held for the length of one operation.
    struct BoundLibrary
    {
        std::shared_ptr<StorageLibraryHost> library;
        std::shared_ptr<MxSyncPresenter> presenter;
    };
    // missingLibrary when the library is gone or has no presenter.
    Result<BoundLibrary> boundLibrary() const;

private:
    const std::weak_ptr<StorageLibraryHost> m_library;
};

} // namespace kelvara
