/*
 * Tests each candidate folder on disk at the moment of the call and falls through to the next,
 * ending at the home folder, which is returned unchecked.
 */
#include "core/create/NewLibraryFolder.h"

#include "core/storage/ICloudLibraryContainer.h"

#include <QDir>
#include <QStandardPaths>

#include <optional>

namespace kelvara {

QString newLibraryStartFolder(bool debug)
{
    if (!debug) {
        // A cached path can outlive its folder, hence the second test on disk.
        const std::optional<QString> synced = ICloudLibraryContainer::cachedDocumentsURL();
        if (synced && QDir(*synced).exists())
            return *synced;
    }
    const QString folder = QStandardPaths::writableLocation(debug ? QStandardPaths::DownloadLocation
                                                                  : QStandardPaths::DocumentsLocation);
    return QDir(folder).exists() ? folder : QDir::homePath();
}

} // namespace kelvara
