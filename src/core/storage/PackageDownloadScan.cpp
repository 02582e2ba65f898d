#include "core/storage/PackageDownloadScan.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/storage/UbiquityService.h"

#include <QDir>
#include <QFileInfo>

namespace kelvara {
namespace {

constexpr int kScanMaximumDepth = 32;

// The file a stand-in ".<name>.icloud" stands for, when `entry` is one and
// that file is missing; else empty.
QString missingFileOfStandIn(const QFileInfo &entry)
{
    const QString name = entry.fileName();
    const QLatin1String suffix(".icloud");
    // The suffix has 7 characters, so a name needs at least 9 to leave something between the dot
    // and the suffix: ".a.icloud" gives "a", while ".icloud" alone is turned away.
    if (name.size() <= 1 + suffix.size() || !name.startsWith(u'.') || !name.endsWith(suffix))
        return QString();
    const QString file = entry.dir().filePath(name.mid(1, name.size() - 1 - suffix.size()));
    return QFileInfo::exists(file) ? QString() : file;
}

} // namespace

PackageDownloadScan::PackageDownloadScan(std::shared_ptr<UbiquityService> service, QStringList excludedDirectories)
    : m_service(std::move(service))
{
    // Lower-cased once here because walk() lower-cases each folder name before looking it up; an
    // entry kept as "Assets" would never match.
    for (const QString &name : excludedDirectories)
        m_excludedDirectories.append(name.toLower());
}

bool PackageDownloadScan::needsDownload(const QString &folder) const
{
    bool needed = false;
    walk(folder, 0, false, {}, [&needed](const QString &path) {
        log.info(QStringLiteral("#icloud Found file needing download: ") + QFileInfo(path).fileName());
        needed = true;
        return Walk::stop;
    });
    return needed;
}

QStringList PackageDownloadScan::collect(const QString &folder, const std::function<bool()> &isCancelled) const
{
    QStringList files;
    walk(folder, 0, true, isCancelled, [&files](const QString &path) {
        files.append(path);
        return Walk::goOn;
    });
    return files;
}

bool PackageDownloadScan::hasArrived(const QString &path) const
{
    const Result<UbiquityItemInfo> status = m_service->itemStatus(path);
    if (!status)
        return false;
    switch (status.value().status) {
    case UbiquityItemStatus::current:
        return true;
    case UbiquityItemStatus::notCloudItem:
        return QFileInfo(path).isFile();
    // Counted as pending, just as needsDownloadByStatus() counts it as needing download, so a
    // collected file leaves the pending set only once it is current.
    case UbiquityItemStatus::downloaded:
    case UbiquityItemStatus::notDownloaded:
        return false;
    }
    return false;
}

PackageDownloadScan::Walk PackageDownloadScan::walk(const QString &folder, int depth, bool logDetails,
                                                    const std::function<bool()> &isCancelled,
                                                    const std::function<Walk(const QString &path)> &found) const
{
    if (folder.isEmpty())
        return Walk::goOn; // QDir would read the working directory
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (isCancelled && isCancelled())
            return Walk::stop;
        // Tested before isDir() and isFile(), which answer for a link's target; a link to a parent
        // folder would otherwise be walked again and again down to the depth limit.
        if (entry.isSymLink())
            continue;
        const bool hidden = entry.fileName().startsWith(u'.');
        if (entry.isDir()) {
            const QString name = entry.fileName().toLower();
            if (m_excludedDirectories.contains(name)) {
                if (logDetails)
                    log.debug(QStringLiteral("#icloud Skipping excluded directory: ") + name);
                continue;
            }
            // The starting folder has depth 0, so a folder 32 levels below it is still read but
            // its subfolders are not entered.
            if (hidden || depth >= kScanMaximumDepth)
                continue;
            // A stop has to pass up through every level, or the parent folders would carry on with
            // their remaining entries.
            if (walk(entry.filePath(), depth + 1, logDetails, isCancelled, found) == Walk::stop)
                return Walk::stop;
            continue;
        }
        if (!entry.isFile())
            continue;
        if (hidden) {
            const QString missing = missingFileOfStandIn(entry);
            if (!missing.isEmpty() && found(missing) == Walk::stop)
                return Walk::stop;
            continue;
        }
        if (needsDownloadByStatus(entry.filePath(), logDetails) && found(entry.filePath()) == Walk::stop)
            return Walk::stop;
    }
    return Walk::goOn;
}

bool PackageDownloadScan::needsDownloadByStatus(const QString &path, bool logDetails) const
{
    const Result<UbiquityItemInfo> status = m_service->itemStatus(path);
    if (!status) {
        if (logDetails)
            log.debug(QStringLiteral("#icloud Could not get resource values for ") + path + QStringLiteral(": ")
                      + status.error().message);
        return false;
    }
    switch (status.value().status) {
    case UbiquityItemStatus::notCloudItem:
    case UbiquityItemStatus::current:
        return false;
    case UbiquityItemStatus::downloaded:
    case UbiquityItemStatus::notDownloaded:
        return true;
    }
    return false;
}

} // namespace kelvara
