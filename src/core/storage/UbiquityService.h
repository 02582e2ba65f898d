#pragma once

#include "core/foundation/types/Result.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kelvara {

// What the application asks of the cloud drive a library or workspace lives
// in: is a file here, is it on its way, please fetch it. On Linux there is no
// system cloud drive; a folder is either a plain folder (every file present)
// or a folder kept by a sync client (Nextcloud, Syncthing, Dropbox, a network
// share), where a missing file may still be delivered later.
//
// Conflict copies are not answered here (ConflictVersions does that).
//
// Threading: every function may be called from any thread. Watch events are
// delivered on the main thread.

enum class UbiquityItemStatus {
    notCloudItem,  // the file is no item of a cloud drive: read it as it is
    current,       // the latest version is here
    downloaded,    // a version is here, but not the latest
    notDownloaded, // the file has not been delivered yet
};

struct UbiquityItemInfo
{
    UbiquityItemStatus status = UbiquityItemStatus::notCloudItem;
    bool isDownloading = false;

    friend bool operator==(const UbiquityItemInfo &, const UbiquityItemInfo &) = default;
};

// Error codes of the domain kUbiquityErrorDomain.
enum class UbiquityErrorCode {
    statusUnreadable = 1,
    downloadRefused = 2,
};
inline const QString kUbiquityErrorDomain = QStringLiteral("kelvara.ubiquity");

// An active watch of one file; events stop when it is destroyed.
class UbiquityWatch
{
public:
    virtual ~UbiquityWatch() = default;
};

class UbiquityService
{
public:
    virtual ~UbiquityService() = default;

    // The download status of the file at the absolute path `path` (which need
    // not exist). An error when the status cannot be read.
    virtual Result<UbiquityItemInfo> itemStatus(const QString &path) const = 0;

    // Asks for the file to be delivered; an error when that is refused.
    virtual Result<void> startDownloading(const QString &path) = 0;

    // Watches the file at `path` (present or not) and calls `onEvent` on the
    // main thread whenever it may have changed (written, grown, attributes
    // changed, appeared). nullptr when the file cannot be watched.
    virtual std::unique_ptr<UbiquityWatch> watchItem(const QString &path, std::function<void()> onEvent);

    // The folder where this device's cloud drive keeps the application's
    // documents, or nullopt when there is none (the default).
    virtual std::optional<QString> containerDocumentsPath() const;

    // The hidden stand-in "<folder>/.<name>.icloud" of a file not delivered yet.
    // Sync clients on Linux do not make such files, but folders synced from
    // other systems may hold them.
    static QString placeholderPathFor(const QString &path);

    // The placeholder path of `path` when such a file exists, else nullopt.
    std::optional<QString> existingPlaceholder(const QString &path) const;

    // True when the file is here (status notCloudItem, current or downloaded,
    // or a status that cannot be read).
    bool isLocal(const QString &path) const;
    // True when the file is not here and a download is under way.
    bool isDownloading(const QString &path) const;

    // Blocks until the file is here, or `timeout` has passed (then false). A
    // timeout of 0 or less only tests. Polls with `pollInterval`.
    bool waitUntilLocal(const QString &path, std::chrono::milliseconds timeout,
                        std::chrono::milliseconds pollInterval = std::chrono::milliseconds(100)) const;

    // The service used by the whole process; by default a
    // PlainFolderUbiquityService. Tests install their own; nullptr restores
    // the default.
    static std::shared_ptr<UbiquityService> current();
    static void setCurrent(std::shared_ptr<UbiquityService> service);
};

// A plain local folder: every file is present, nothing is ever downloaded.
class PlainFolderUbiquityService : public UbiquityService
{
public:
    Result<UbiquityItemInfo> itemStatus(const QString &path) const override;
    Result<void> startDownloading(const QString &path) override;
};

// A folder kept by a sync client. Files in or below `root` are cloud items:
// a present file is current; a missing file (or one with only a placeholder)
// is not downloaded and, since the sync client delivers on its own, on its
// way. Starting a download cannot be asked of the client and succeeds
// without doing anything. Files outside `root` are no cloud items.
class SyncFolderUbiquityService : public UbiquityService
{
public:
    explicit SyncFolderUbiquityService(QString root);

    Result<UbiquityItemInfo> itemStatus(const QString &path) const override;
    Result<void> startDownloading(const QString &path) override;

    const QString &root() const { return m_root; }

private:
    bool contains(const QString &path) const;

    QString m_root; // absolute, cleaned, without a trailing "/"
};

} // namespace kelvara
