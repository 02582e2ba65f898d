/*
 * Asks the sync service for the application's documents folder, creates it if needed and remembers
 * the answer for the whole process. The prewarm call runs that lookup on a pool thread, and the
 * cached getter hands out whatever the latest finished lookup stored.
 */
#include "core/storage/ICloudLibraryContainer.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/storage/UbiquityService.h"

#include <QDir>
#include <QThreadPool>

#include <mutex>

namespace kelvara {

namespace {

struct ICloudContainerCache
{
    std::mutex lock;
    std::optional<QString> resolved; // guarded by lock
};

ICloudContainerCache &containerCache()
{
    static ICloudContainerCache cache;
    return cache;
}

} // namespace

std::optional<QString> ICloudLibraryContainer::documentsURL()
{
    std::optional<QString> result = UbiquityService::current()->containerDocumentsPath();
    if (!result) {
        log.info(QStringLiteral("#workspace No sync folder container - no sync service keeps a folder for this app"));
    } else if (!QDir().mkpath(*result)) {
        log.warning(QStringLiteral("#workspace Cannot create the sync folder container: ")
                    % QStringLiteral("cannot create the folder ") % *result);
    }
    ICloudContainerCache &cache = containerCache();
    // Locked only after the service and the disk have answered, so cachedDocumentsURL() waits at
    // most for the copy of a string.
    std::lock_guard guard(cache.lock);
    cache.resolved = result;
    return result;
}

void ICloudLibraryContainer::prewarmICloudContainer()
{
    QThreadPool::globalInstance()->start([] { documentsURL(); });
}

std::optional<QString> ICloudLibraryContainer::cachedDocumentsURL()
{
    ICloudContainerCache &cache = containerCache();
    std::lock_guard guard(cache.lock);
    return cache.resolved;
}

} // namespace kelvara
