/*
 * Paths are handled in two steps that may lie far apart in time. openDroppedFiles() splits them
 * into libraries and files and settles whether the window comes forward; importOpenedFiles() later
 * tests the files again to choose their route into the import module. Both use the same small
 * tests on type, name and folder content, so a change to one of these affects sorting and import
 * alike. The session passed in is shared by the whole batch.
 */
#include "app/inbound/OpenedFiles.h"

#include "app/inbound/ScriptImportCommand.h"
#include "app/inbound/SharePackage.h"
#include "core/foundation/types/URLTypeOperations.h"
#include "core/library/MVImportSession.h"
#include "core/storage/SyncInfoFile.h"

#include <QDir>
#include <QFileInfo>

namespace kelvara {
namespace {

bool isExistingFile(const QUrl &url)
{
    const QFileInfo info(url.toLocalFile());
    return info.exists() && !info.isDir();
}

bool isExistingFolder(const QUrl &url) { return QFileInfo(url.toLocalFile()).isDir(); }

bool isMoveMarked(const QUrl &url)
{
    // A folder with the prefix in its name does not count as marked.
    return isExistingFile(url) && url.fileName().startsWith(kMoveMarkerPrefix);
}

// `isLibraryFolderURL`: a folder that holds ".info.json" or a folder "transactions".
bool isLibraryFolderURL(const QUrl &url)
{
    if (!url.isLocalFile() || !isExistingFolder(url))
        return false;
    const QDir folder(url.toLocalFile());
    return QFileInfo(folder.filePath(QStringLiteral(".info.json"))).exists()
           || QFileInfo(folder.filePath(QStringLiteral("transactions"))).isDir();
}

bool conformsTo(const UTType &type, const std::optional<UTType> &other)
{
    // An empty `other` means that the type is not known here, and nothing conforms to it.
    return other && type.conforms(*other);
}

bool isLibrary(const QUrl &url, const UTType &type)
{
    // The content of a folder is tried before its type, so a folder with a readable info file is a
    // library whatever it is called.
    if (isExistingFolder(url) && readInfoFile(url))
        return true;
    return type.conforms(UTType::libraryPackage()) || conformsTo(type, UTType::legacyLibraryPackage())
           || isLibraryFolderURL(url);
}

bool isGrandTotalExport(const QUrl &url)
{
    return isExistingFile(url) && mxConforms(url, {UTType::importItem()});
}

} // namespace

SortedOpenedFiles openDroppedFiles(const QStringList &paths)
{
    SortedOpenedFiles sorted;
    for (const QString &path : paths) {
        const QUrl url = QUrl::fromLocalFile(path);
        const UTType type = mxContentType(url);
        if (isLibrary(url, type)) {
            sorted.libraries.append(url);
            continue;
        }
        sorted.files.append(url);
        // Each recognised file overwrites `display`, so the last one decides: an export followed
        // by a share package ends with false, the reverse order with true. A plain file leaves the
        // value alone, and a batch of plain files keeps the default true.
        if (isGrandTotalExport(url))
            sorted.display = true;
        else if (type.conforms(UTType::importPackage()) || type.conforms(UTType::importJSON()))
            sorted.display = false;
        else if (isMoveMarked(url))
            sorted.display = false;
    }
    return sorted;
}

void importOpenedFiles(const QList<QUrl> &urls, const LibraryImportModule::Session &session,
                       LibraryImportModule *module)
{
    QList<QUrl> collected;
    int packageItems = 0;
    for (const QUrl &url : urls) {
        if (isGrandTotalExport(url)) {
            handleGrandTotalImport(url, module);
            continue;
        }
        if (mxContentType(url).conforms(UTType::importPackage())) {
            packageItems += handlePackageImport(url, session, module);
            continue;
        }
        if (isExistingFile(url) && mxConforms(url, {UTType::importJSON()}))
            continue; // recognised, but what it should become is not settled
        collected.append(url);
        // Must be set before addImportURLs() below receives the session.
        if (isMoveMarked(url))
            session->deleteAfterImport = true;
    }
    // Packages were already handled in the loop, so one package with three items plus a.pdf comes
    // here with only a.pdf collected; the package alone skips this branch and reaches the next
    // with packageItems at 3.
    if (!collected.isEmpty() && module) {
        // The run of the files ends with the report, after the packages'
        // items too.
        module->addImportURLs(collected, session);
        return;
    }
    // Packages alone: their run ends with the report of its own, which names
    // a file the package lists and does not hold.
    if (packageItems > 0 && module && session) {
        // The operation is stored in the session first, because queueCompletion() is given nothing
        // but the session and the module.
        session->completionOperation = module->makeImportCompletionOperation(session);
        ScriptImportCommand::queueCompletion(session, *module);
    }
}

} // namespace kelvara
