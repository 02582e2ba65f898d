/*
 * Derives the folder URLs of one device's sync from the package URL and the client id. make() goes
 * down two levels through childUrl: first the folder of a storage type, then the client's own
 * folder inside it.
 */
#include "core/sync/SyncConfig.h"

#include "core/storage/MxStorage.h"

#include <QDir>

namespace kelvara {

namespace {

QUrl childUrl(const QUrl &folder, const QString &name)
{
    // cleanPath collapses the doubled slash of a folder that already ends in one: "/a/Lib/" and
    // "x" give "/a/Lib/x".
    if (folder.isLocalFile())
        return QUrl::fromLocalFile(QDir::cleanPath(folder.toLocalFile() + u'/' + name));
    QUrl child = folder;
    QString path = child.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    child.setPath(path + name);
    return child;
}

} // namespace

SyncConfig SyncConfig::make(const QString &workspaceId, const QString &localClientId, const QUrl &statusFileUrl,
                            const QUrl &libraryUrl)
{
    SyncConfig config;
    config.workspaceId = workspaceId;
    config.localClientId = localClientId;
    config.statusFileUrl = statusFileUrl;
    config.transactionsFolderUrl = childUrl(libraryUrl, storageFolderName(MxStorageType::transaction));
    config.filesFolderUrl = childUrl(libraryUrl, storageFolderName(MxStorageType::asset));
    // Needs transactionsFolderUrl and filesFolderUrl, so it stays below them.
    config.localChangesFolderUrl = childUrl(config.transactionsFolderUrl, localClientId);
    config.localFilesFolderUrl = childUrl(config.filesFolderUrl, localClientId);
    return config;
}

} // namespace kelvara
