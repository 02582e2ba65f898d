#include "core/foundation/environment/MxStorageLocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <array>
#include <initializer_list>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace kelvara {
namespace {

// The sync tools, in the order they are tried: a name that continues
// another ("Google Drive" / "GoogleDrive", "Sync" / "Syncthing") must be
// judged by the rule in matchingSyncTool(), not by a prefix.
constexpr std::array<const char *, 19> syncToolNames{
    "Box Sync", "Creative Cloud Files", "Dropbox",  "Google Drive", "GoogleDrive", "Jottacloud", "Koofr",
    "MEGA",     "Nextcloud",            "OneDrive", "ProtonDrive",  "Resilio Sync", "Seafile",   "Sync",
    "Syncthing", "Tresorit",            "Yandex.Disk", "ownCloud",  "pCloud Drive",
};

std::optional<QString> matchingSyncTool(const QString &candidate)
{
    for (const char *name : syncToolNames) {
        const QLatin1String tool(name);
        if (candidate == tool)
            return QString(tool);
        if (candidate.startsWith(tool) && candidate.size() > tool.size()) {
            const QChar next = candidate.at(tool.size());
            if (next == u' ' || next == u'-' || next == u'(')
                return QString(tool);
        }
    }
    return std::nullopt;
}

QStringList componentsOf(const QString &path)
{
    return path.split(u'/', Qt::SkipEmptyParts);
}

QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString lastComponentOf(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// The absolute, clean path with symbolic links resolved. A path that does
// not exist (yet) keeps its missing tail below its nearest existing folder.
QString resolvedPath(const QString &path)
{
    if (path.isEmpty() || !path.startsWith(u'/'))
        return {};
    QString existing = QDir::cleanPath(path);
    QString tail;
    while (existing != QLatin1String("/")) {
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty())
            return QDir::cleanPath(canonical + tail);
        tail.prepend(u'/' + lastComponentOf(existing));
        existing = parentOf(existing);
    }
    return QDir::cleanPath(existing + tail);
}

bool exists(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0;
}

bool isDir(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool isFile(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

// --- Volume facts ----------------------------------------------------------

// What the classifier knows of the volume holding an existing path. Each
// value is absent when it cannot be found out.
struct VolumeValues
{
    std::optional<QString> typeName;
    std::optional<bool> isLocal;    // false: the data lives on another machine
    std::optional<bool> isInternal; // false: mounted where the desktop mounts plugged-in volumes
    std::optional<bool> isRemovable;
    std::optional<bool> isEjectable; // on a bus that is unplugged (USB)
    std::optional<QString> name;
    std::optional<QString> cloudProvider; // a cloud drive's own mount
};

bool isNetworkFileSystemType(const QString &type)
{
    static const QStringList types{
        QStringLiteral("nfs"),         QStringLiteral("nfs4"),           QStringLiteral("cifs"),
        QStringLiteral("smb3"),        QStringLiteral("smbfs"),          QStringLiteral("ncpfs"),
        QStringLiteral("9p"),          QStringLiteral("ceph"),           QStringLiteral("afs"),
        QStringLiteral("coda"),        QStringLiteral("glusterfs"),      QStringLiteral("fuse.glusterfs"),
        QStringLiteral("lustre"),      QStringLiteral("gpfs"),           QStringLiteral("beegfs"),
        QStringLiteral("fuse.sshfs"),  QStringLiteral("sshfs"),          QStringLiteral("davfs"),
        QStringLiteral("fuse.s3fs"),   QStringLiteral("fuse.curlftpfs"), QStringLiteral("fuse.smbnetfs"),
    };
    return types.contains(type);
}

// The cloud drive that a mount of this type and source is, if any.
std::optional<QString> cloudDriveOf(const QString &type, const QString &source)
{
    if (type == QLatin1String("fuse.rclone")) {
        // rclone names its mounts after the remote: "gdrive:" or "gdrive:Sub/Folder".
        const QString remote = source.left(source.indexOf(u':'));
        return remote.isEmpty() ? QStringLiteral("rclone") : remote;
    }
    if (type == QLatin1String("fuse.onedriver"))
        return QStringLiteral("OneDrive");
    if (type == QLatin1String("fuse.google-drive-ocamlfuse"))
        return QStringLiteral("Google Drive");
    return std::nullopt;
}

// A network mount's name: the share or exported folder at the end of its
// source ("//nas/Paperwork" -> "Paperwork", "nas:/export/docs" -> "docs",
// "anna@host:" -> "anna@host").
std::optional<QString> networkVolumeName(const MountEntry &mount)
{
    QString source = mount.source;
    source.replace(u':', u'/');
    const QStringList parts = componentsOf(source);
    if (!parts.isEmpty())
        return parts.constLast();
    const QString name = lastComponentOf(mount.mountPoint);
    return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
}

// GNOME's gvfs shows every location it has mounted as one folder below its
// single FUSE mount: "<mount>/smb-share:server=nas,share=paperwork/...".
// The backend before ":" says what the location is.
void applyGvfsLocation(const QString &location, VolumeValues &values)
{
    const qsizetype colon = location.indexOf(u':');
    if (colon <= 0)
        return;
    const QString backend = location.left(colon);
    QHash<QString, QString> parameters;
    for (const QString &pair : location.mid(colon + 1).split(u',', Qt::SkipEmptyParts)) {
        const qsizetype equals = pair.indexOf(u'=');
        if (equals > 0)
            parameters.insert(pair.left(equals), QUrl::fromPercentEncoding(pair.mid(equals + 1).toUtf8()));
    }
    const auto firstParameter = [&parameters](std::initializer_list<const char *> keys) -> std::optional<QString> {
        for (const char *key : keys) {
            const QString value = parameters.value(QLatin1String(key));
            if (!value.isEmpty())
                return value;
        }
        return std::nullopt;
    };

    if (backend == QLatin1String("google-drive")) {
        values.cloudProvider = QStringLiteral("Google Drive");
        return;
    }
    if (backend == QLatin1String("onedrive")) {
        values.cloudProvider = QStringLiteral("OneDrive");
        return;
    }
    static const QStringList networkBackends{
        QStringLiteral("smb-share"), QStringLiteral("smb-server"), QStringLiteral("sftp"),
        QStringLiteral("ftp"),       QStringLiteral("ftps"),       QStringLiteral("dav"),
        QStringLiteral("davs"),      QStringLiteral("dav+sd"),     QStringLiteral("davs+sd"),
        QStringLiteral("nfs"),       QStringLiteral("afp-volume"), QStringLiteral("afp-server"),
    };
    if (networkBackends.contains(backend)) {
        values.isLocal = false;
        values.name = firstParameter({"share", "volume", "host", "server"});
        return;
    }
    static const QStringList deviceBackends{QStringLiteral("mtp"), QStringLiteral("gphoto2"), QStringLiteral("afc")};
    if (deviceBackends.contains(backend)) {
        values.isInternal = false;
        values.name = firstParameter({"host"});
    }
}

// Reads "<sysfs>/dev/block/<major:minor>": whether the disk holding the file
// system is removable, and whether it hangs on USB.
void applyBlockDevice(const QString &sysfsRoot, const QString &device, VolumeValues &values)
{
    // Major 0 is the kernel's unnamed devices (tmpfs, FUSE, NFS, btrfs
    // sub-volumes): there is no disk to ask.
    if (device.isEmpty() || device.startsWith(QLatin1String("0:")))
        return;
    QString disk = QFileInfo(sysfsRoot + QLatin1String("/dev/block/") + device).canonicalFilePath();
    if (disk.isEmpty())
        return;
    if (exists(disk + QLatin1String("/partition")))
        disk = parentOf(disk);
    QFile removable(disk + QLatin1String("/removable"));
    if (removable.open(QIODevice::ReadOnly)) {
        const QByteArray flag = removable.readAll().trimmed();
        if (flag == "1" || flag == "0")
            values.isRemovable = flag == "1";
    }
    // "/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/...": a disk below a USB
    // host controller is unplugged like a removable one.
    bool onUsb = false;
    for (const QString &component : componentsOf(disk)) {
        bool digits = false;
        if (component.startsWith(QLatin1String("usb")))
            component.mid(3).toUInt(&digits);
        onUsb = onUsb || digits;
    }
    values.isEjectable = onUsb;
}

VolumeValues valuesFromMount(const QString &path, const MountEntry &mount, const QString &sysfsRoot)
{
    VolumeValues values;
    values.typeName = mount.fileSystemType;
    values.isLocal = !isNetworkFileSystemType(mount.fileSystemType);
    values.cloudProvider = cloudDriveOf(mount.fileSystemType, mount.source);
    // udisks mounts plugged-in volumes below /media/<user> or /run/media/<user>.
    values.isInternal = !mount.mountPoint.startsWith(QLatin1String("/media/"))
        && !mount.mountPoint.startsWith(QLatin1String("/run/media/"));
    values.name = *values.isLocal ? std::optional<QString>(lastComponentOf(mount.mountPoint)) : networkVolumeName(mount);
    if (values.name && values.name->isEmpty())
        values.name.reset();
    applyBlockDevice(sysfsRoot, mount.device, values);

    if (mount.fileSystemType == QLatin1String("fuse.gvfsd-fuse") && path.size() > mount.mountPoint.size()) {
        const QString below = path.mid(mount.mountPoint.size() + 1);
        applyGvfsLocation(below.left(below.indexOf(u'/')), values);
    }
    return values;
}

// Without a mount table, statfs(2) still tells the file-system type by its
// magic number, though not the mount or its device.
VolumeValues valuesFromStatfs(const struct statfs &volume)
{
    static const struct {
        quint32 magic;
        const char *name;
        bool network;
    } knownTypes[] = {
        {0xEF53u, "ext4", false},        {0x9123683Eu, "btrfs", false},  {0x58465342u, "xfs", false},
        {0x2FC12FC1u, "zfs", false},     {0xF2F52010u, "f2fs", false},   {0x01021994u, "tmpfs", false},
        {0x794C7630u, "overlay", false}, {0x4D44u, "vfat", false},       {0x2011BAB0u, "exfat", false},
        {0x5346544Eu, "ntfs", false},    {0x73717368u, "squashfs", false}, {0x65735546u, "fuse", false},
        {0x6969u, "nfs", true},          {0x517Bu, "smbfs", true},       {0xFF534D42u, "cifs", true},
        {0xFE534D42u, "smb3", true},     {0x01021997u, "9p", true},      {0x00C36400u, "ceph", true},
        {0x5346414Fu, "afs", true},      {0x6B414653u, "afs", true},     {0x73757245u, "coda", true},
        {0x564Cu, "ncpfs", true},
    };
    VolumeValues values;
    values.isLocal = true;
    for (const auto &known : knownTypes) {
        if (static_cast<quint32>(volume.f_type) == known.magic) {
            values.typeName = QLatin1String(known.name);
            values.isLocal = !known.network;
        }
    }
    return values;
}

// The values of the volume that holds an existing path; absent when the
// path does not exist or its volume cannot be asked.
std::optional<VolumeValues> readVolumeValues(const QString &path, const StorageProbe &probe)
{
    if (path.isEmpty() || !exists(path))
        return std::nullopt;
    if (probe.mounts) {
        const std::optional<MountEntry> mount = probe.mounts->mountContaining(path);
        if (!mount)
            return std::nullopt;
        return valuesFromMount(path, *mount, probe.sysfsRoot);
    }
    struct statfs volume;
    if (::statfs(QFile::encodeName(path).constData(), &volume) != 0)
        return std::nullopt;
    return valuesFromStatfs(volume);
}

// --- Sync folders ------------------------------------------------------------

enum class Marker { none, tool, journal };

// What the sync clients leave in the top folder they keep. The
// Nextcloud and ownCloud clients share their journal's name, so it is told
// apart by the folder's name where it can be (see syncFolderTool()).
Marker markerIn(const QString &folder, QString &tool)
{
    if (isDir(folder + QLatin1String("/.stfolder"))) {
        tool = QStringLiteral("Syncthing");
        return Marker::tool;
    }
    if (isFile(folder + QLatin1String("/.dropbox")) || isDir(folder + QLatin1String("/.dropbox.cache"))) {
        tool = QStringLiteral("Dropbox");
        return Marker::tool;
    }
    if (isFile(folder + QLatin1String("/.sync/IgnoreList"))) {
        tool = QStringLiteral("Resilio Sync");
        return Marker::tool;
    }
    if (isDir(folder + QLatin1String("/.debris"))) {
        tool = QStringLiteral("MEGA");
        return Marker::tool;
    }
    const QStringList journals = QDir(folder).entryList({QStringLiteral(".sync_*.db"), QStringLiteral("._sync_*.db")},
                                                        QDir::Files | QDir::Hidden);
    return journals.isEmpty() ? Marker::none : Marker::journal;
}

// The Linux clients whose folder is not named after the tool.
std::optional<QString> linuxClientFolderTool(const QStringList &components, const QStringList &home)
{
    if (components.size() <= home.size() || components.mid(0, home.size()) != home)
        return std::nullopt;
    const QString &folder = components.at(home.size());
    if (folder == QLatin1String("pCloudDrive"))
        return QStringLiteral("pCloud Drive");
    if (folder == QLatin1String("MEGAsync"))
        return QStringLiteral("MEGA");
    if (folder == QLatin1String("SeaDrive"))
        return QStringLiteral("Seafile");
    // Insync keeps "~/Insync/<account>/<drive>", the drive being "Google
    // Drive", "OneDrive" or "Dropbox".
    if (folder == QLatin1String("Insync") && components.size() > home.size() + 2)
        return matchingSyncTool(components.at(home.size() + 2));
    return std::nullopt;
}

std::optional<QString> syncFolderTool(const QString &path, const QStringList &components, const QString &home)
{
    // The nearest folder with a marker decides. The home folder itself is
    // skipped: it holds the clients' own settings (~/.dropbox is Dropbox's
    // configuration, not a synced folder).
    Marker marker = Marker::none;
    QString tool;
    for (QString folder = path; folder != QLatin1String("/") && marker == Marker::none; folder = parentOf(folder)) {
        if (folder != home && isDir(folder))
            marker = markerIn(folder, tool);
    }
    if (marker == Marker::tool)
        return tool;
    if (std::optional<QString> named = mxSyncFolderName(components, home))
        return named;
    if (std::optional<QString> named = linuxClientFolderTool(components, componentsOf(home)))
        return named;
    if (marker == Marker::journal)
        return QStringLiteral("Nextcloud");
    return std::nullopt;
}

MxStorageLocation located(MxStorageKind kind, std::optional<QString> provider, const std::optional<VolumeValues> &values)
{
    return {kind, std::move(provider), values ? values->typeName : std::nullopt};
}

} // namespace

QString toString(MxStorageKind kind)
{
    switch (kind) {
    case MxStorageKind::local:
        return QStringLiteral("local");
    case MxStorageKind::iCloud:
        return QStringLiteral("iCloud");
    case MxStorageKind::cloudStorage:
        return QStringLiteral("cloudStorage");
    case MxStorageKind::syncFolder:
        return QStringLiteral("syncFolder");
    case MxStorageKind::network:
        return QStringLiteral("network");
    case MxStorageKind::external:
        return QStringLiteral("external");
    case MxStorageKind::unknown:
        return QStringLiteral("unknown");
    }
    return QStringLiteral("unknown");
}

QString MxStorageLocation::description() const
{
    QStringList details;
    if (provider)
        details.append(*provider);
    if (volumeType)
        details.append(*volumeType);
    if (details.isEmpty())
        return toString(kind);
    return toString(kind) + QLatin1String(" (") + details.join(QLatin1String(", ")) + u')';
}

StorageProbe StorageProbe::current()
{
    return StorageProbe{MountTable::current(), QStringLiteral("/sys")};
}

MxStorageLocation mxClassifyStorageLocation(const QUrl &url, const QString &home)
{
    return mxClassifyStorageLocation(url, home, StorageProbe::current());
}

MxStorageLocation mxClassifyStorageLocation(const QUrl &url, const QString &home, const StorageProbe &probe)
{
    const QString path = url.isLocalFile() ? resolvedPath(url.toLocalFile()) : QString();
    // The home folder is resolved like the path, or no path below a linked
    // home folder would ever be found below it.
    const QString homePath = home.isEmpty() ? QString() : resolvedPath(home);
    const QStringList components = componentsOf(path);
    const std::optional<VolumeValues> values = readVolumeValues(path, probe);

    if (std::optional<QString> provider = mxCloudStorageProvider(components))
        return located(MxStorageKind::cloudStorage, std::move(provider), values);
    if (values && values->cloudProvider)
        return located(MxStorageKind::cloudStorage, values->cloudProvider, values);
    if (values && values->isLocal == false)
        return located(MxStorageKind::network, values->name, values);
    if (!path.isEmpty()) {
        if (std::optional<QString> tool = syncFolderTool(path, components, homePath))
            return located(MxStorageKind::syncFolder, std::move(tool), values);
    }
    if (values && (values->isInternal == false || values->isRemovable == true || values->isEjectable == true))
        return located(MxStorageKind::external, values->name, values);
    if (values)
        return located(MxStorageKind::local, std::nullopt, values);
    return {};
}

QString accountHomePath()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    QByteArray buffer(size > 0 ? size : 16384, Qt::Uninitialized);
    struct passwd entry;
    struct passwd *found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), size_t(buffer.size()), &found) == 0 && found && found->pw_dir
        && *found->pw_dir)
        return QFile::decodeName(found->pw_dir);
    return QDir::homePath();
}

// --- Path rules ----------------------------------------------------------------

std::optional<QString> mxCloudStorageProvider(const QStringList &components)
{
    const qsizetype at = components.indexOf(QLatin1String("CloudStorage"));
    if (at <= 0 || components.at(at - 1) != QLatin1String("Library") || at + 1 >= components.size())
        return std::nullopt;
    const QStringList parts = components.at(at + 1).split(u'-', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return std::nullopt;
    return parts.constFirst();
}

std::optional<QString> mxICloudLocationName(const QStringList &components)
{
    const qsizetype at = components.indexOf(QLatin1String("Mobile Documents"));
    if (at < 0 || at + 1 >= components.size())
        return std::nullopt;
    if (components.at(at + 1) != QLatin1String("com~apple~CloudDocs"))
        return QStringLiteral("iCloud app container");
    if (at + 2 < components.size()) {
        const QString &folder = components.at(at + 2);
        if (folder == QLatin1String("Desktop") || folder == QLatin1String("Documents"))
            return QLatin1String("iCloud Drive ") + folder;
    }
    return QStringLiteral("iCloud Drive");
}

std::optional<QString> mxSyncFolderName(const QStringList &components, const QString &home)
{
    const QStringList homeComponents = componentsOf(home);
    if (components.size() > homeComponents.size() && components.mid(0, homeComponents.size()) == homeComponents)
        return matchingSyncTool(components.at(homeComponents.size()));
    if (components.size() >= 2 && components.constFirst() == QLatin1String("Volumes"))
        return matchingSyncTool(components.at(1));
    return std::nullopt;
}

} // namespace kelvara
