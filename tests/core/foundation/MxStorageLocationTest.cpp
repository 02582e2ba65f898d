/*
 * Checks how a path is sorted into kinds of storage, such as local, network, external, cloud or
 * sync folder. It goes from the parts to the whole: first the rules that look at path components
 * alone, then the wording of a result and the parsing of mount table text. The fixture then builds
 * a folder tree with matching mount text and a small sysfs, and passes both in a StorageProbe so
 * that results do not depend on the machine. The last test uses the real mount table instead.
 */
#include "core/foundation/environment/MxStorageLocation.h"

#include "core/foundation/environment/MountTable.h"
#include "support/Printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// Splits a path into components without the empty one before the leading slash: "/Users/anna"
// gives "Users" and "anna".
QStringList parts(const char *path)
{
    return QString::fromUtf8(path).split(u'/', Qt::SkipEmptyParts);
}

// A provider name skips leading dashes and ends at the next one: "--Box-x" gives "Box". The first
// CloudStorage folder under Library decides, and it needs a child. A sync folder must sit directly
// in the given home or under /Volumes, match in case, and end its name there or go on with a
// separator: "Dropbox (Personal)" counts, "Synchronised" and "dropbox" do not.
TEST(MxStorageLocation, PathRules)
{
    const QString home = QStringLiteral("/Users/anna");
    const struct {
        const char *path;
        std::optional<QString> cloud, iCloud, sync;
    } cases[] = {
        {"/Users/anna/Library/CloudStorage/OneDrive-Personal/x", QStringLiteral("OneDrive"), {}, {}},
        {"/Users/anna/Library/CloudStorage/GoogleDrive-anna@example.org", QStringLiteral("GoogleDrive"), {}, {}},
        {"/Users/anna/Library/CloudStorage/--Box-x/y", QStringLiteral("Box"), {}, {}},
        {"/Users/anna/Library/CloudStorage/Dropbox/Library/CloudStorage/Box", QStringLiteral("Dropbox"), {}, {}},
        {"/Users/anna/Library/CloudStorage", {}, {}, {}},
        {"/Users/anna/CloudStorage/OneDrive/x", {}, {}, {}},
        {"/CloudStorage/OneDrive", {}, {}, {}},
        {"/Users/anna/Library/Mobile Documents/com~apple~CloudDocs/Documents/x", {},
         QStringLiteral("iCloud Drive Documents"), {}},
        {"/Users/anna/Library/Mobile Documents/com~apple~CloudDocs/Desktop", {}, QStringLiteral("iCloud Drive Desktop"),
         {}},
        {"/Users/anna/Library/Mobile Documents/com~apple~CloudDocs/Work/Documents", {}, QStringLiteral("iCloud Drive"),
         {}},
        {"/Users/anna/Library/Mobile Documents/iCloud~com~example~app/x", {}, QStringLiteral("iCloud app container"),
         {}},
        {"/Users/anna/Library/Mobile Documents", {}, {}, {}},
        {"/Users/anna/Dropbox (Personal)/Paperwork", {}, {}, QStringLiteral("Dropbox")},
        {"/Users/anna/Google Drive/x", {}, {}, QStringLiteral("Google Drive")},
        {"/Users/anna/GoogleDrive-anna/x", {}, {}, QStringLiteral("GoogleDrive")},
        {"/Users/anna/Syncthing-Data/x", {}, {}, QStringLiteral("Syncthing")},
        {"/Users/anna/Sync/x", {}, {}, QStringLiteral("Sync")},
        {"/Users/anna/Synchronised/x", {}, {}, {}},
        {"/Users/anna/dropbox/x", {}, {}, {}},
        {"/Users/anna/Documents/Dropbox/x", {}, {}, {}},
        {"/Users/anna/pCloud Drive", {}, {}, QStringLiteral("pCloud Drive")},
        {"/Users/anna", {}, {}, {}},
        {"/Volumes/MEGA/x", {}, {}, QStringLiteral("MEGA")},
        {"/Volumes/MEGA", {}, {}, QStringLiteral("MEGA")},
        {"/Volumes", {}, {}, {}},
        {"/Users/bob/Dropbox/x", {}, {}, {}},
    };
    // Each path goes through all three functions, so a row also checks that the other rules stay
    // silent.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(mxCloudStorageProvider(parts(c.path)), c.cloud);
        EXPECT_EQ(mxICloudLocationName(parts(c.path)), c.iCloud);
        EXPECT_EQ(mxSyncFolderName(parts(c.path), home), c.sync);
    }
}

// The details are provider and then volume type, joined by a comma. An absent one leaves no gap,
// and with neither the brackets disappear as well.
TEST(MxStorageLocation, DescriptionNamesKindThenPresentDetails)
{
    const struct {
        MxStorageLocation location;
        const char *expected;
    } cases[] = {
        {{MxStorageKind::local, {}, QStringLiteral("apfs")}, "local (apfs)"},
        {{MxStorageKind::iCloud, QStringLiteral("iCloud Drive Documents"), QStringLiteral("apfs")},
         "iCloud (iCloud Drive Documents, apfs)"},
        {{MxStorageKind::cloudStorage, QStringLiteral("GoogleDrive"), QStringLiteral("apfs")},
         "cloudStorage (GoogleDrive, apfs)"},
        {{MxStorageKind::syncFolder, QStringLiteral("Dropbox"), {}}, "syncFolder (Dropbox)"},
        {{MxStorageKind::network, QStringLiteral("Scans"), QStringLiteral("cifs")}, "network (Scans, cifs)"},
        {{MxStorageKind::external, QStringLiteral("USB"), QStringLiteral("vfat")}, "external (USB, vfat)"},
        {{MxStorageKind::unknown, {}, {}}, "unknown"},
        {{MxStorageKind::local, {}, {}}, "local"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.location.description(), QString::fromUtf8(c.expected));
    }
}

TEST(MountTable, ReadsMountInfoLinesAndFindsTheMountHoldingAPath)
{
    // The number of optional fields before the lone "-" varies: the cifs line has none, the nfs4
    // line two. The type therefore has to be found from the separator and not by a fixed position.
    // Spaces inside fields are written as octal \040.
    const QByteArray text = "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
                            "30 22 0:50 / /mnt/a\\040b rw - cifs //nas/My\\040Share rw,vers=3.0\n"
                            "31 22 0:51 / /mnt/a rw master:2 shared:3 - nfs4 nas:/export rw\n"
                            "this is not a mount line\n"
                            "32 22 0:52 / /mnt/a rw - tmpfs tmpfs rw\n"
                            "\n";
    const MountTable table = MountTable::fromMountInfo(text);
    // Six lines go in; the one that is no mount line and the empty one are skipped.
    ASSERT_EQ(table.entries().size(), 4);
    EXPECT_EQ(table.entries().at(1),
              (MountEntry{QStringLiteral("/mnt/a b"), QStringLiteral("cifs"), QStringLiteral("//nas/My Share"),
                          QStringLiteral("0:50")}));

    // The deepest mount point that holds the path wins, compared by whole components, and of two
    // mounts on the same point the later one: "/mnt/a/x" lies on both the nfs4 and the tmpfs mount
    // and yields tmpfs.
    const struct {
        const char *path;
        const char *type;
    } cases[] = {
        {"/", "ext4"},
        {"/home/anna", "ext4"},
        {"/mnt/a b/x", "cifs"},
        {"/mnt/a", "tmpfs"}, // mounted over the NFS share
        {"/mnt/a/x", "tmpfs"},
        {"/mnt/ab", "ext4"}, // not below /mnt/a
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const std::optional<MountEntry> mount = table.mountContaining(QString::fromUtf8(c.path));
        ASSERT_TRUE(mount);
        EXPECT_EQ(mount->fileSystemType, QString::fromUtf8(c.type));
    }
    // This table has no root mount, so a path outside /mnt/x belongs to no entry.
    EXPECT_FALSE(MountTable::fromMountInfo("30 22 0:50 / /mnt/x rw - nfs nas:/x rw\n").mountContaining(
        QStringLiteral("/home")));
    // A file that cannot be read gives no table at all, which is not the same as an empty one.
    EXPECT_FALSE(MountTable::read(QStringLiteral("/nonexistent/mountinfo")));
}

// A folder tree with its own mount table and sysfs: a system disk, a NAS
// share, USB and card-reader volumes, cloud-drive mounts and GNOME's gvfs.
class StorageClassification : public ::testing::Test
{
protected:
    // Builds the tree in dependent steps: root and home first, then the root mount line to which
    // mount() appends, then the folders, and last the files and the link that need those folders.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Links are resolved before classification, so the mount points must be written with the
        // resolved root. Otherwise a temporary folder reached through a link would match none of
        // them.
        root = QFileInfo(dir.path()).canonicalFilePath();
        home = root + QLatin1String("/home/anna");

        // sysfs: an internal SATA disk, a USB disk that does not call itself
        // removable, and a card reader's removable card.
        disk("8:2", "devices/pci0000:00/0000:00:17.0/ata1/host0/block/sda", "sda2", "0");
        disk("8:17", "devices/pci0000:00/0000:00:14.0/usb2/2-1/host6/block/sdb", "sdb1", "0");
        disk("179:1", "devices/platform/soc/mmc0/mmc0:0001/block/mmcblk0", "mmcblk0p1", "1");

        // Holds everything that no later line covers, which is why plain folders in the tree come
        // out as ext4.
        mountinfo = "1 0 8:2 / / rw - ext4 /dev/sda2 rw\n";
        mount("/nas", "nfs4", "nas:/export/Paperwork", "0:50");
        // A mount whose name matches a sync tool, to see which rule comes first.
        mount("/home/anna/Dropbox", "cifs", "//nas/Dropbox", "0:51");
        mount("/usb", "exfat", "/dev/sdb1", "8:17");
        // The same device as /usb, mounted at a sync tool's folder name: the device alone would
        // make both external.
        mount("/home/anna/MEGA", "exfat", "/dev/sdb1", "8:17");
        mount("/card", "vfat", "/dev/mmcblk0p1", "179:1");
        mount("/home/anna/gdrive", "fuse.rclone", "gdrive:Paperwork", "0:60");
        mount("/home/anna/OneDrive", "fuse.onedriver", "onedriver", "0:61");
        mount("/run/gvfs", "fuse.gvfsd-fuse", "gvfsd-fuse", "0:62");
        mount("/ssd", "ext4", "/dev/nvme0n1p1", "259:1"); // no sysfs entry

        // Some of these folders are themselves markers that reveal a sync tool to the folders
        // around them, such as .stfolder for Syncthing, .dropbox.cache for Dropbox and .debris for
        // MEGA.
        for (const char *folder : {"nas/2024", "home/anna/Dropbox/x", "usb/x", "home/anna/MEGA/x", "card/DCIM",
                                   "home/anna/gdrive/x", "home/anna/OneDrive/x", "ssd/x", "home/anna/Documents",
                                   "home/anna/.dropbox", "home/anna/Sync/.stfolder", "home/anna/Sync/x",
                                   "data/shared/.stfolder", "data/shared/x/y", "data/box/.dropbox.cache",
                                   "data/cloud/x", "home/anna/ownCloud/x", "home/anna/Dropbox (Personal)/Paperwork",
                                   "home/anna/Insync/anna@example.org/Google Drive/x", "home/anna/pCloudDrive/x",
                                   "home/anna/Library/CloudStorage/OneDrive-Personal/x",
                                   "home/anna/Library/Mobile Documents/com~apple~CloudDocs/Documents",
                                   "run/gvfs/google-drive:host=example.org,user=anna/x",
                                   "run/gvfs/smb-share:server=nas,share=scans%20old/x", "run/gvfs/mtp:host=Phone_123/x",
                                   "resilio/.sync", "mega/.debris"})
            ASSERT_TRUE(QDir().mkpath(root + u'/' + QLatin1String(folder)));
        // A file, to check that classification is not limited to folders.
        file(QStringLiteral("home/anna/Documents/a.pdf"));
        // The same journal name in two places: the folder called ownCloud is taken for ownCloud,
        // the neutral "cloud" for Nextcloud.
        file(QStringLiteral("data/cloud/.sync_0a1b2c3d.db"));
        file(QStringLiteral("home/anna/ownCloud/.sync_0a1b2c3d.db"));
        file(QStringLiteral("resilio/.sync/IgnoreList"));
        ASSERT_TRUE(QFile::link(root + QLatin1String("/home/anna/Dropbox (Personal)"),
                                root + QLatin1String("/home/anna/Paperwork-link")));
    }

    // Parses the mount text anew on each call, so it reflects whatever mount() has added so far,
    // and reads device details from the tree's own sys folder.
    MxStorageLocation classify(const QString &relative) const
    {
        const StorageProbe probe{MountTable::fromMountInfo(mountinfo), root + QLatin1String("/sys")};
        return mxClassifyStorageLocation(QUrl::fromLocalFile(root + u'/' + relative), home, probe);
    }

    // Appends one mountinfo line, for example "2 1 8:17 / ROOT/usb rw - exfat /dev/sdb1 rw". The
    // ids are the same on each line, so the order of calls is what tells later mounts from earlier
    // ones. The source is not escaped and must contain no space.
    void mount(const char *point, const char *type, const char *source, const char *device)
    {
        QByteArray escaped = QFile::encodeName(root + QLatin1String(point));
        // Fields are separated by spaces, so a space in the temporary path would otherwise shift
        // those after it.
        escaped.replace(" ", "\\040");
        mountinfo += "2 1 " + QByteArray(device) + " / " + escaped + " rw - " + type + ' ' + source + " rw\n";
    }

    // Copies the sysfs layout of a partition. For "8:17", dev/block/8:17 links to the folder sdb1,
    // which holds a file named partition, while the removable flag lies one level up in sdb. The
    // disk path matters too: its usb2 component is what marks this disk as external although the
    // flag is 0.
    void disk(const char *device, const char *diskPath, const char *partition, const char *removable)
    {
        const QString disk = root + QLatin1String("/sys/") + QLatin1String(diskPath);
        ASSERT_TRUE(QDir().mkpath(disk + u'/' + QLatin1String(partition)));
        // file() puts the root in front again, so it is cut off here together with the slash: with
        // the root "/t/r", "/t/r/sys/a" becomes "sys/a".
        file(QString(disk + QLatin1String("/removable")).mid(root.size() + 1), removable);
        file(QString(disk + u'/' + QLatin1String(partition) + QLatin1String("/partition")).mid(root.size() + 1), "1");
        ASSERT_TRUE(QDir().mkpath(root + QLatin1String("/sys/dev/block")));
        // The first argument is the target and the second the link to create.
        ASSERT_TRUE(QFile::link(disk + u'/' + QLatin1String(partition),
                                root + QLatin1String("/sys/dev/block/") + QLatin1String(device)));
    }

    // The parent folder must exist, because opening a file for writing does not create it. The
    // content is flushed when f goes out of scope.
    void file(const QString &relative, const QByteArray &content = "x")
    {
        QFile f(root + u'/' + relative);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    // Deletes the whole tree when the fixture is destroyed, after each test.
    QTemporaryDir dir;
    QString root;
    QString home;
    // Mount table text, collected line by line and parsed when a probe is made.
    QByteArray mountinfo;
};

TEST_F(StorageClassification, ClassifiesByVolumeAndFolderInRuleOrder)
{
    // The rows pin down the order of the rules: a network mount beats a sync folder's name, which
    // in turn beats an external volume. Network names come from the end of the mount source, so
    // "nas:/export/Paperwork" gives "Paperwork", and external ones from the mount point. Names
    // under gvfs are percent-decoded: "scans%20old" becomes "scans old".
    const struct {
        const char *path;
        const char *expected;
    } cases[] = {
        {"home/anna/Documents", "local (ext4)"},
        {"home/anna/Documents/a.pdf", "local (ext4)"},
        {"ssd/x", "local (ext4)"},
        {"nas/2024", "network (Paperwork, nfs4)"},
        // a share named like a sync tool is still the network
        {"home/anna/Dropbox/x", "network (Dropbox, cifs)"},
        {"usb/x", "external (usb, exfat)"},     // on USB, though not "removable"
        {"card/DCIM", "external (card, vfat)"}, // a removable card
        // a sync tool's folder on an external volume is the sync folder
        {"home/anna/MEGA/x", "syncFolder (MEGA, exfat)"},
        {"home/anna/gdrive/x", "cloudStorage (gdrive, fuse.rclone)"},
        {"home/anna/OneDrive/x", "cloudStorage (OneDrive, fuse.onedriver)"},
        {"run/gvfs/google-drive:host=example.org,user=anna/x", "cloudStorage (Google Drive, fuse.gvfsd-fuse)"},
        {"run/gvfs/smb-share:server=nas,share=scans%20old/x", "network (scans old, fuse.gvfsd-fuse)"},
        {"run/gvfs/mtp:host=Phone_123/x", "external (Phone_123, fuse.gvfsd-fuse)"},
        {"run/gvfs", "local (fuse.gvfsd-fuse)"},
        {"home/anna/Library/CloudStorage/OneDrive-Personal/x", "cloudStorage (OneDrive, ext4)"},
        // nothing here is iCloud, whatever its path
        {"home/anna/Library/Mobile Documents/com~apple~CloudDocs/Documents", "local (ext4)"},
        {"home/anna/Dropbox (Personal)/Paperwork", "syncFolder (Dropbox, ext4)"},
        {"home/anna/Paperwork-link", "syncFolder (Dropbox, ext4)"}, // links are resolved first
        // Syncthing's marker beats the folder name "Sync"
        {"home/anna/Sync/x", "syncFolder (Syncthing, ext4)"},
        {"data/shared/x/y", "syncFolder (Syncthing, ext4)"},
        {"data/box", "syncFolder (Dropbox, ext4)"},
        {"resilio", "syncFolder (Resilio Sync, ext4)"},
        {"mega", "syncFolder (MEGA, ext4)"},
        // the shared Nextcloud/ownCloud journal: the folder name decides where it can
        {"data/cloud/x", "syncFolder (Nextcloud, ext4)"},
        {"home/anna/ownCloud/x", "syncFolder (ownCloud, ext4)"},
        {"home/anna/Insync/anna@example.org/Google Drive/x", "syncFolder (Google Drive, ext4)"},
        {"home/anna/pCloudDrive/x", "syncFolder (pCloud Drive, ext4)"},
        // ~/.dropbox is the client's settings, not a synced folder
        {"home/anna", "local (ext4)"},
        // nothing can be read about what does not exist
        {"home/anna/Dropbox (Personal)/not yet", "syncFolder (Dropbox)"},
        {"missing/x", "unknown"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        // Comparing the description checks kind, provider and volume type at once.
        EXPECT_EQ(classify(QString::fromUtf8(c.path)).description(), QString::fromUtf8(c.expected));
    }
}

TEST_F(StorageClassification, WhatIsNoLocalFileIsUnknown)
{
    const StorageProbe probe{MountTable::fromMountInfo(mountinfo), root + QLatin1String("/sys")};
    // Equality with a default object also rules out a leftover provider or volume type.
    EXPECT_EQ(mxClassifyStorageLocation(QUrl(QStringLiteral("https://example.org/x")), home, probe),
              MxStorageLocation{});
    EXPECT_EQ(mxClassifyStorageLocation(QUrl(), home, probe), MxStorageLocation{});
    // An empty mount table holds nothing, so nothing can be read.
    EXPECT_EQ(mxClassifyStorageLocation(QUrl::fromLocalFile(home), home, StorageProbe{MountTable(), root}).kind,
              MxStorageKind::unknown);
}

TEST_F(StorageClassification, RunningSystemClassifiesATemporaryFolder)
{
    const QUrl folder = QUrl::fromLocalFile(home + QLatin1String("/Documents"));
    const std::optional<MountTable> mounts = MountTable::current();
    ASSERT_TRUE(mounts);
    // Looked up for home, which stands for the Documents folder as well, since SetUp creates that
    // on the same file system.
    const std::optional<MountEntry> mount = mounts->mountContaining(home);
    ASSERT_TRUE(mount);
    // Compares the volume type and not the kind, because the kind depends on where the machine
    // keeps its temporary folders.
    EXPECT_EQ(mxClassifyStorageLocation(folder, home).volumeType, mount->fileSystemType);

    // Without a mount table statfs still tells a local folder.
    const MxStorageLocation fromStatfs = mxClassifyStorageLocation(folder, home, StorageProbe{std::nullopt});
    // nullopt means that no table is available and leads to the statfs fallback, whereas an empty
    // table gives unknown.
    EXPECT_NE(fromStatfs.kind, MxStorageKind::unknown);
    EXPECT_EQ(fromStatfs.provider, std::nullopt);
}

} // namespace
} // namespace kelvara
