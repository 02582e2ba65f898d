/*
 * Ties a storage to a library document through a weak reference, resolving the document's URL or
 * presenter anew on each call.
 */
#include "core/storage/MxStorageLibrary.h"

namespace kelvara {

MxStorageLibrary::MxStorageLibrary(std::weak_ptr<StorageLibraryHost> library, const QString &fileExtension)
    : MxStorage(fileExtension)
    , m_library(std::move(library))
{
}

std::optional<QUrl> MxStorageLibrary::url() const
{
    const std::shared_ptr<StorageLibraryHost> host = m_library.lock();
    if (!host)
        return std::nullopt;
    const QUrl url = host->fileURL();
    if (url.isEmpty())
        return std::nullopt;
    return url;
}

Result<MxStorageLibrary::BoundLibrary> MxStorageLibrary::boundLibrary() const
{
    // A library that is gone leaves the presenter null too, so the single presenter check below
    // covers both failures.
    BoundLibrary bound{m_library.lock(), nullptr};
    if (bound.library)
        bound.presenter = bound.library->presenter();
    if (!bound.presenter)
        return storageError(MxStorageError::missingLibrary);
    return bound;
}

} // namespace kelvara
