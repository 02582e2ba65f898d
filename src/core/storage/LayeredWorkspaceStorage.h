#pragma once

#include "core/storage/WorkspaceStorage.h"

#include <memory>

namespace kelvara {

// A writable overlay over a read-only base: a web view writes into its own
// folder while it reads through to the open library's package, which is never
// changed this way.
//
// Reads ask the overlay first; a strand read falls back to the base only when
// the overlay reports notFound (any other error, notDownloaded included, is
// returned unchanged), readInfo() when the overlay has no "info.json". Every
// write goes to the overlay. The status is the base's merged with the
// overlay's, per client the larger count.
//
// Holds no state of its own and takes no lock; as thread-safe as its layers.
class LayeredWorkspaceStorage : public WorkspaceStorage
{
public:
    LayeredWorkspaceStorage(std::shared_ptr<WorkspaceStorage> base, std::shared_ptr<WorkspaceStorage> overlay);

    const std::shared_ptr<WorkspaceStorage> &base() const { return m_base; }
    const std::shared_ptr<WorkspaceStorage> &overlay() const { return m_overlay; }

    Result<std::optional<QByteArray>> readInfo() override;
    Result<void> writeInfo(const QByteArray &data) override;
    Result<WorkspaceStorageStatus> status() override;
    Result<void> writeTransaction(const QString &cid, quint64 idx, const QByteArray &data) override;
    Result<QByteArray> readTransaction(const QString &cid, quint64 idx) override;
    Result<void> writeAsset(const QString &cid, quint64 idx, const QByteArray &data) override;
    Result<QByteArray> readAsset(const QString &cid, quint64 idx) override;

private:
    Result<QByteArray> layeredRead(WorkspaceStrand strand, const QString &cid, quint64 idx);

    const std::shared_ptr<WorkspaceStorage> m_base;
    const std::shared_ptr<WorkspaceStorage> m_overlay;
};

} // namespace kelvara
