/*
 * Clears the application's own data from the clipboard and the selection, then removes its
 * temporary folders. performTerminationCleanup() runs the steps in turn, and none of them reports
 * failure to the caller: a folder that cannot be removed is logged and the next step still runs.
 * What is removed depends on the folders given to the constructor and on one user default, read at
 * cleanup time.
 */
#include "app/TerminationCleanup.h"

#include "core/foundation/environment/ApplicationFolders.h"
#include "core/foundation/environment/DefaultsKeys.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/files/PrivateTemporaryFolder.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/types/PasteboardTypes.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>

namespace kelvara {

TerminationCleanup::Folders TerminationCleanup::defaultFolders()
{
    return {mxAppSupportFolder().toLocalFile(), &PrivateTemporaryFolder::shared()};
}

// Keeps a reference to `defaults` and, in `folders`, a plain pointer to the temporary folder; both
// must outlive this object.
TerminationCleanup::TerminationCleanup(UserDefaults &defaults, Folders folders)
    : m_defaults(defaults), m_folders(std::move(folders))
{
}

// One matching format is enough, whichever of the three document versions it is. Null data holds
// nothing of ours, so callers can pass on what the clipboard returns unchecked.
bool TerminationCleanup::holdsOwnData(const QMimeData *data)
{
    if (!data)
        return false;
    const QStringList formats = data->formats();
    return formats.contains(PasteboardType::documentV1) || formats.contains(PasteboardType::documentV2)
           || formats.contains(PasteboardType::documentV3);
}

void TerminationCleanup::clearPasteboards() const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    if (holdsOwnData(clipboard->mimeData(QClipboard::Clipboard))) {
        clipboard->clear(QClipboard::Clipboard);
        log.info(QStringLiteral("clearPasteboards: Cleared general pasteboard (contained our data)"));
    }
    // The selection is checked separately from the clipboard, since each can hold data from a
    // different program. Without selection support this step is skipped.
    if (clipboard->supportsSelection() && holdsOwnData(clipboard->mimeData(QClipboard::Selection))) {
        clipboard->clear(QClipboard::Selection);
        log.info(QStringLiteral("clearPasteboards: Cleared drag pasteboard (contained our data)"));
    }
}

void TerminationCleanup::removeDirectory(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows links and is false for a link whose target is gone. The isSymLink() test
    // keeps such a link from being taken for a missing folder, so it is still removed.
    if (!info.exists() && !info.isSymLink()) {
        log.info(QStringLiteral("removeDirectory: Folder does not exist at %1").arg(path));
        return;
    }
    // A link is removed itself; what it points to is not ours to remove.
    const bool removed = info.isSymLink() || !info.isDir() ? QFile::remove(path) : QDir(path).removeRecursively();
    if (removed)
        log.info(QStringLiteral("removeDirectory: Removed folder at %1").arg(path));
    else
        log.warning(QStringLiteral("removeDirectory: Error removing folder at %1: %2")
                        .arg(path, QStringLiteral("the folder or part of it could not be removed")));
}

void TerminationCleanup::performTerminationCleanup() const
{
    log.info(QStringLiteral("performTerminationCleanup: Starting cleanup"));
    clearPasteboards();
    removeDirectory(m_folders.support + QLatin1String("/tmp"));
    // With the default off, "data" stays and the next open can use the databases in it.
    if (m_defaults.boolValue(defaultsKey::tempFolderCleanup)) {
        log.info(QStringLiteral("performTerminationCleanup: Cleaning up data folder (tempFolderCleanup enabled)"));
        removeDirectory(m_folders.support + QLatin1String("/data"));
    }
    // A failure here is of no consequence; it is logged all the same.
    PrivateTemporaryFolder &temporary = m_folders.temporary ? *m_folders.temporary : PrivateTemporaryFolder::shared();
    // `removed` is false when it holds an error, so the message is read only in that case.
    if (const Result<void> removed = temporary.remove(); !removed)
        log.info(QStringLiteral("performTerminationCleanup: Temporary folder left: ") + removed.error().message);
    log.info(QStringLiteral("performTerminationCleanup: Cleanup completed"));
}

} // namespace kelvara
