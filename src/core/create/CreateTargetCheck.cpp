/*
 * Decides whether a new library may be created at a chosen place, and clears that place once the
 * user has agreed. Both steps share one existence test, so they agree on when a path is occupied.
 */
#include "core/create/CreateTargetCheck.h"

#include "core/create/StateCreate.h"
#include "core/library/LibraryController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kelvara {

bool somethingExistsAt(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows a link, so a dangling one would count as absent; isSymLink() catches it.
    return info.exists() || info.isSymLink();
}

std::optional<CreateTargetRefusal> checkCreateTarget(const QUrl &url, const StateCreate *state)
{
    using Code = CreateTargetRefusal::Code;
    if (!state)
        return std::nullopt;
    if (!state->isPasswordValid())
        return CreateTargetRefusal{Code::passwordMismatch, QStringLiteral("s.passwordMismatch")};
    if (!url.isLocalFile())
        return std::nullopt;
    const QString path = url.toLocalFile();
    if (!somethingExistsAt(path))
        return std::nullopt;
    if (isLibraryLocation(url))
        return CreateTargetRefusal{Code::existingLibrary, QStringLiteral("library.create.overwrite.library")};
    if (QFileInfo(path).isDir()) {
        const QDir folder(path);
        // QDir::System adds entries such as sockets and dangling links, which AllEntries alone
        // leaves out.
        if (!folder.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).isEmpty())
            return CreateTargetRefusal{Code::nonEmptyFolder, QStringLiteral("library.create.overwrite.folder")};
    }
    return std::nullopt;
}

bool moveTargetToTrash(const QUrl &url, QString *error)
{
    if (!url.isLocalFile())
        return true;
    const QString path = url.toLocalFile();
    if (!somethingExistsAt(path))
        return true;
    QFile item(path);
    if (item.moveToTrash())
        return true;
    if (error)
        *error = item.errorString();
    return false;
}

} // namespace kelvara
