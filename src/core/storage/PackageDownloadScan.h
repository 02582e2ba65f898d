#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace kelvara {

class UbiquityService;

// Which files of a library package its sync client has not delivered to this
// device yet. The package is walked depth-first, entries in name order:
//  1. symbolic links are never followed and count for nothing;
//  2. hidden entries (names beginning with ".") are passed over, except a
//     stand-in ".<name>.icloud" whose <name> is missing beside it: that file
//     is not here yet;
//  3. folders whose name, lower-cased, is excluded ("assets", at any depth)
//     are not entered; neither are folders more than 32 levels deep;
//  4. every other regular file needs downloading when the sync client's
//     status (UbiquityService::itemStatus()) is known and neither "current"
//     nor "not a cloud item"; a status that cannot be read counts as
//     present.
//
// The walk reads the file system and the service only; both may be used from
// any thread, and so may a scan.
class PackageDownloadScan
{
public:
    explicit PackageDownloadScan(std::shared_ptr<UbiquityService> service,
                                 QStringList excludedDirectories = {QStringLiteral("assets")});

    // True at the first file that needs downloading (logged "#icloud Found
    // file needing download: <name>"); false when there is none or the folder
    // cannot be read.
    bool needsDownload(const QString &folder) const;

    // Every file that needs downloading, in walk order. `isCancelled` is asked
    // before each entry; once it answers true the list so far is returned.
    // Logs an unreadable status and every excluded folder at debug level.
    QStringList collect(const QString &folder, const std::function<bool()> &isCancelled = {}) const;

    // Whether a file found by collect() is here now: its status is current,
    // or it exists and is no cloud item (a plain folder). A status that cannot
    // be read leaves it pending.
    bool hasArrived(const QString &path) const;

    const QStringList &excludedDirectories() const { return m_excludedDirectories; }

private:
    enum class Walk { goOn, stop };
    // Calls `found` for each file that needs downloading until it says stop.
    Walk walk(const QString &folder, int depth, bool logDetails, const std::function<bool()> &isCancelled,
              const std::function<Walk(const QString &path)> &found) const;
    bool needsDownloadByStatus(const QString &path, bool logDetails) const;

    std::shared_ptr<UbiquityService> m_service;
    QStringList m_excludedDirectories; // lower case
};

} // namespace kelvara
