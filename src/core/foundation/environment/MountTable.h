#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace kelvara {

// One mounted file system, as the kernel lists it in /proc/self/mountinfo.
struct MountEntry
{
    QString mountPoint;     // "/run/media/anna/USB STICK" (escapes decoded)
    QString fileSystemType; // "ext4", "nfs4", "fuse.sshfs", "fuse.rclone"
    QString source;         // "/dev/sdb1", "//nas/Paperwork", "gdrive:"
    QString device;         // "<major>:<minor>" of the file system, "8:17"

    friend bool operator==(const MountEntry &, const MountEntry &) = default;
};

// The mount table of a process: which file system holds which folder.
//
// Made from the text of a mountinfo file, so tests can describe any mount
// layout; current() reads the running process's table. A plain value:
// copy it freely and use it from any thread.
class MountTable
{
public:
    MountTable() = default;

    // The entries of a mountinfo text, in its order. Lines that do not
    // have the mountinfo form are skipped.
    static MountTable fromMountInfo(QByteArrayView text);
    // Reads a mountinfo file; absent when it cannot be read.
    static std::optional<MountTable> read(const QString &mountInfoPath);
    // read("/proc/self/mountinfo").
    static std::optional<MountTable> current();

    const QList<MountEntry> &entries() const { return m_entries; }

    // The file system that holds an absolute, clean path: the entry with the
    // longest mount point at or above it; of equal mount points the later
    // one, which is mounted over the earlier. Absent when no entry holds it.
    std::optional<MountEntry> mountContaining(const QString &path) const;

private:
    QList<MountEntry> m_entries;
};

} // namespace kelvara
