#pragma once

#include "core/storage/MxStorage.h"

namespace kelvara {

// A storage on a plain package folder, without coordination: used while a
// library is created, duplicated, migrated or rescued, before it is opened
// with its own coordinating storage. Owned by the flow that made it.
//
// Writes are atomic (AtomicFile.h); reads go straight to the disk. Listing
// client ids never fails: a tree that is missing or cannot be listed gives
// the empty list.
//
// Threads: as MxStorage; the URL is fixed at creation.
class MxStorageSystem : public MxStorage
{
public:
    explicit MxStorageSystem(const QUrl &url, const QString &fileExtension = kStorageFileExtension);

    std::optional<QUrl> url() const override;
    Result<void> writeRaw(const QStringList &path, const QByteArray &data, bool readonly) override;
    using MxStorage::readRaw;
    Result<std::optional<QByteArray>> readRaw(const QStringList &path, bool relaxed, bool mapped,
                                              qint64 maxSize) override;
    Result<QStringList> mxStorageClientIdList(MxStorageType type) override;

private:
    const QUrl _url;
};

} // namespace kelvara
