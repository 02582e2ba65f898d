#include "core/storage/MxStorageSystem.h"

#include "core/storage/AtomicFile.h"
#include "core/foundation/files/PathHelpers.h"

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
    Result<QUrl> file = fileUrl(path);
    if (!file)
        return file.error();
    return mxWriteFileAtomicallyEnsuringFolder(file.value().toLocalFile(), data);
}

Result<std::optional<QByteArray>> MxStorageSystem::readRaw(const QStringList &path, bool relaxed, bool /*mapped*/)
{
    Result<QUrl> file = fileUrl(path);
    if (!file)
        return file.error();
    if (relaxed && !mxIsFile(file.value()))
        return std::optional<QByteArray>();
    Result<QByteArray> bytes = mxReadWholeFile(file.value().toLocalFile());
    if (!bytes)
        return bytes.error();
    return std::optional<QByteArray>(std::move(bytes).value());
}

Result<QStringList> MxStorageSystem::mxStorageClientIdList(MxStorageType type)
{
    Result<QUrl> folder = fileUrl({mxStorageFolderName(type)});
    if (!folder)
        return QStringList();
    return clientIdFolders(folder.value().toLocalFile()).valueOr(QStringList());
}

} // namespace kelvara
