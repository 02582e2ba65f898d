/*
 * Works out where a library's device-local files live. localWorkspaceHash() checks the workspace
 * id first, then joins it with a digest of the text from libraryUrlString(), so the folder name
 * depends on both the id and the location. The two folder URLs are function-local statics, built
 * by supportSubfolder() on the first call.
 */
#include "core/storage/LocalWorkspaceFolder.h"

#include "core/foundation/environment/ApplicationFolders.h"
#include "core/foundation/types/Identifiers.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/storage/PathComponent.h"
#include "core/foundation/files/PathHelpers.h"

#include <QDir>

namespace kelvara {

namespace {

QUrl supportSubfolder(const QString &name)
{
    return QUrl::fromLocalFile(QDir(mxAppSupportFolder().toLocalFile()).filePath(name));
}

} // namespace

QUrl dataFolderUrl()
{
    static const QUrl folder = supportSubfolder(QStringLiteral("data"));
    return folder;
}

QUrl tmpFolderUrl()
{
    static const QUrl folder = supportSubfolder(QStringLiteral("tmp"));
    return folder;
}

QString libraryUrlString(const QUrl &libraryUrl)
{
    if (!libraryUrl.isLocalFile())
        return libraryUrl.toString(QUrl::FullyEncoded);
    QString path = QDir::cleanPath(QDir(libraryUrl.toLocalFile()).absolutePath());
    // cleanPath() drops a trailing slash except on the root, so the check keeps "/" from becoming
    // "//".
    if (!path.endsWith(u'/'))
        path += u'/';
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

Result<QString> localWorkspaceHash(const QString &workspaceId, const QUrl &libraryUrl)
{
    Result<QString> checked = checkedPathComponent(workspaceId, QStringLiteral("workspace id"));
    if (!checked) {
        log.error(QStringLiteral("Could not create location hash: ") + checked.error().message);
        return checked.error();
    }
    // QString always has a UTF-8 form, so the other failure of this step
    // (a URL text without one) cannot occur here.
    const QByteArray digest = mxSHA256(libraryUrlString(libraryUrl).toUtf8());
    // 256 digest bits at 5 per character take 52 characters, 53 with the dot.
    return QString(workspaceId + u'.' + mxBase32Encode(digest));
}

} // namespace kelvara
