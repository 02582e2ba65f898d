#pragma once

#include "core/storage/WorkspaceStorage.h"

#include <QString>

#include <functional>
#include <optional>

namespace kelvara {

// A workspace on a plain folder (`root`), in the layout of a library
// package: "<root>/info.json" and "<root>/<strand>/<cid>/<c>/<g1>/.../<gc>.dat".
//
// Every call goes to the disk; there is no cache and no coordination. Writes
// are atomic (hidden temporary file, then rename), so a reader sees the old
// or the new bytes of a file, never a part; of two writers of one index the
// last one wins. Any index may be overwritten: the caller decides.
//
// A client id holding "/", "\", NUL, or being "", "." or "..", is refused
// (PathComponent error) before it becomes part of a path, since the ids come
// from web views and synced files. Nothing below `root` is followed if it is
// a symbolic link, files must be regular and reads are capped
// (PackageFiles.h): the root may be a synced library package.
//
// Thread-safe: no mutable state; one instance may serve several threads.
class FileSystemWorkspaceStorage : public WorkspaceStorage
{
public:
    explicit FileSystemWorkspaceStorage(QString root);

    const QString &root() const { return m_root; }

    Result<std::optional<QByteArray>> readInfo() override;
    Result<void> writeInfo(const QByteArray &data) override;
    // Never fails: unreadable folders and unparsable names are left out.
    Result<WorkspaceStorageStatus> status() override;
    Result<void> writeTransaction(const QString &cid, quint64 idx, const QByteArray &data) override;
    Result<QByteArray> readTransaction(const QString &cid, quint64 idx) override;
    Result<void> writeAsset(const QString &cid, quint64 idx, const QByteArray &data) override;
    Result<QByteArray> readAsset(const QString &cid, quint64 idx) override;

    // The absolute path of a strand file below `root`; a client id that is no
    // safe path component is the PathComponent error.
    Result<QString> filePath(WorkspaceStrand strand, const QString &cid, quint64 idx) const;

    // Maps a name in a last-level folder to the plain file name it stands
    // for ("41.dat"), or nothing when the name is to be ignored.
    using FileNameRule = std::function<std::optional<QString>(const QString &name)>;

    // The status walk over `root` for one strand: for each (not hidden)
    // client folder, one more than the highest index present. It descends the
    // largest-numbered folder first and backs out of empty ones, so its cost
    // does not grow with the files below the highest. A client whose highest
    // file cannot be expressed as a count (index 2^64 - 1, or groups beyond
    // the 64-bit range) falls back to the next smaller group count.
    // `fileName` (default: every name as it is) lets a back-end count stand-ins
    // of files not delivered yet.
    static QMap<QString, quint64> strandStatus(const QString &root, WorkspaceStrand strand,
                                               const FileNameRule &fileName = {});

private:
    Result<void> writeFile(WorkspaceStrand strand, const QString &cid, quint64 idx, const QByteArray &data);
    Result<QByteArray> readFile(WorkspaceStrand strand, const QString &cid, quint64 idx);

    const QString m_root;
};

} // namespace kelvara
