/*
 * Reads and writes a plain package folder at a fixed URL, taking no lock and telling no presenter.
 * Each raw operation resolves the package root first and returns that error before touching the
 * file.
 */
#include "core/storage/MxStorageSystem.h"

#include "core/storage/PackageFiles.h"

namespace kelvara {

MxStorageSystem::MxStorageSystem(const QUrl &url, const QString &fileExtension)
    : MxStorage(fileExtension)
    , _url(url)
{
}

std::optional<QUrl> MxStorageSystem::url() const
{
    if (_url.isEmpty())
        return std::nullopt;
    return _url;
}

Result<void> MxStorageSystem::writeRaw(const QStringList &path, const QByteArray &data, bool /*readonly*/)
{
    Result<QString> root = packageRootFor(path);
    if (!root)
        return root.error();
    return writePackageFile(root.value(), path, data);
}

Result<std::optional<QByteArray>> MxStorageSystem::readRaw(const QStringList &path, bool relaxed, bool /*mapped*/,
                                                           qint64 maxSize)
{
    Result<QString> root = packageRootFor(path);
    if (!root)
        return root.error();
    return readPackageFile(root.value(), path, relaxed, maxSize);
}

Result<QStringList> MxStorageSystem::mxStorageClientIdList(MxStorageType type)
{
    // Drops the error, so a caller cannot tell a failed listing from a package without clients.
    return clientIdFolders(type).valueOr(QStringList());
}

} // namespace kelvara
