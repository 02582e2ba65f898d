#pragma once

#include "core/foundation/environment/MountTable.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace kelvara {

// Where a folder or file lives. The text form of a kind is its name exactly
// as written here; the library's diagnostics and log show it.
//
// iCloud is a kind other devices may report; nothing on this system is
// classified as iCloud.
enum class MxStorageKind { local, iCloud, cloudStorage, syncFolder, network, external, unknown };

QString toString(MxStorageKind kind);

// The result of mxClassifyStorageLocation(): the kind, with
//   provider    the cloud drive's name (cloudStorage), the sync tool's name
//               (syncFolder) or the volume's name (network, external);
//               absent for local and unknown;
//   volumeType  the file-system type name ("ext4", "nfs4", "fuse.rclone"),
//               absent for unknown and whenever it cannot be read.
struct MxStorageLocation
{
    MxStorageKind kind = MxStorageKind::unknown;
    std::optional<QString> provider;
    std::optional<QString> volumeType;

    // "local (ext4)", "syncFolder (Dropbox, btrfs)", "unknown": the kind,
    // then the present ones of provider and volume type in parentheses.
    QString description() const;

    friend bool operator==(const MxStorageLocation &, const MxStorageLocation &) = default;
};

// Where the classifier reads the facts about volumes. A test describes its
// own mount layout and sysfs tree; current() is the running system.
struct StorageProbe
{
    // Absent when the mount table could not be read; statfs(2) is asked
    // instead, which knows the file-system type but no mount or device.
    std::optional<MountTable> mounts;
    // The sysfs root: "<root>/dev/block/<major:minor>" tells whether a
    // device is removable and on which bus it sits.
    QString sysfsRoot = QStringLiteral("/sys");

    static StorageProbe current();
};

// Classifies a local URL. `home` is the user's home folder: the home
// directory of the account's entry in the user database, else the process's
// home (see accountHomePath()). Never fails: a location about which nothing
// can be read and that no path rule recognises is unknown.
//
// The rules, of which the first that applies decides:
//  1. a cloud drive: a provider folder (mxCloudStorageProvider()), or a
//     mount of a cloud drive (rclone, onedriver, google-drive-ocamlfuse,
//     GNOME's Google Drive and OneDrive) -> cloudStorage;
//  2. a volume whose data lives on another machine (NFS, SMB/CIFS, SSHFS,
//     9P, Ceph, AFS, WebDAV, a GNOME network share, ...) -> network;
//  3. a folder a sync tool keeps (its marker folder or file, else
//     mxSyncFolderName(), else a Linux client's own folder name) -> syncFolder;
//  4. a removable, USB or desktop-mounted volume (/media, /run/media), or a
//     phone or camera mounted by GNOME -> external;
//  5. anything else that exists -> local;
//  6. otherwise unknown.
// The iCloud rules of other devices (mxICloudLocationName(), ubiquitous
// items) are not applied here.
//
// Keeps no state; may run on any thread. It reads the file system (the
// mount table, sysfs, the sync tools' markers) but opens no file the user
// keeps.
MxStorageLocation mxClassifyStorageLocation(const QUrl &url, const QString &home);
MxStorageLocation mxClassifyStorageLocation(const QUrl &url, const QString &home, const StorageProbe &probe);

// The home directory of the current user's entry in the user database;
// else the process's home ($HOME).
QString accountHomePath();

// --- The path rules, over a path's components (split at "/", no empty ones)

// For ".../Library/CloudStorage/<provider>[-<account>]/...": the provider,
// the component after the first "CloudStorage" up to its first "-" (leading
// "-" skipped). Absent when that "CloudStorage" is the first component, does
// not follow "Library" or is the last.
std::optional<QString> mxCloudStorageProvider(const QStringList &components);

// For ".../Mobile Documents/<container>/...": "iCloud Drive" for the
// container "com~apple~CloudDocs" ("iCloud Drive Desktop" or "iCloud Drive
// Documents" inside those folders of it), else "iCloud app container".
std::optional<QString> mxICloudLocationName(const QStringList &components);

// The sync tool whose folder the path lies in, judged by the name of the
// first folder below `home` (or by the volume name of "/Volumes/<name>/...").
// That name matches a tool's name when it equals it or continues it with a
// blank, "-" or "(" ("Dropbox (Personal)", "Syncthing-Data"); the tools are
// tried in a fixed order and the tool's own spelling is given.
std::optional<QString> mxSyncFolderName(const QStringList &components, const QString &home);

} // namespace kelvara
