/*
 * Answers each storage call by forwarding it to one or both layers and letting the upper layer's
 * result decide whether the lower one is asked. Transaction and asset reads share layeredRead(),
 * so both strands follow the same fallback rule. Nothing is cached, so each call asks the layers
 * afresh.
 */
#include "core/storage/LayeredWorkspaceStorage.h"

#include <algorithm>

namespace kelvara {

LayeredWorkspaceStorage::LayeredWorkspaceStorage(std::shared_ptr<WorkspaceStorage> base,
                                                 std::shared_ptr<WorkspaceStorage> overlay)
    : m_base(std::move(base))
    , m_overlay(std::move(overlay))
{
    Q_ASSERT_X(m_base && m_overlay, "LayeredWorkspaceStorage", "both layers are required");
}

Result<std::optional<QByteArray>> LayeredWorkspaceStorage::readInfo()
{
    auto info = m_overlay->readInfo();
    // A failed read is returned as it is, so the base's info never masks an overlay error. Only a
    // successful read holding an empty optional falls through.
    if (!info || info.value())
        return info;
    return m_base->readInfo();
}

Result<void> LayeredWorkspaceStorage::writeInfo(const QByteArray &data)
{
    return m_overlay->writeInfo(data);
}

Result<WorkspaceStorageStatus> LayeredWorkspaceStorage::status()
{
    auto merged = m_base->status();
    // A failure of either layer fails the whole call, so no caller takes one layer's counts for
    // the merged ones.
    if (!merged)
        return merged;
    const auto overlay = m_overlay->status();
    if (!overlay)
        return overlay;
    for (const WorkspaceStrand strand : {WorkspaceStrand::transactions, WorkspaceStrand::assets}) {
        QMap<QString, quint64> &counts = merged.value().counts(strand);
        const QMap<QString, quint64> &upper = overlay.value().counts(strand);
        // A client missing from the base counts as 0 there: base {a: 5, b: 2} and overlay {a: 3,
        // c: 1} give {a: 5, b: 2, c: 1}.
        for (auto it = upper.cbegin(); it != upper.cend(); ++it)
            counts.insert(it.key(), std::max(counts.value(it.key(), 0), it.value()));
    }
    return merged;
}

Result<void> LayeredWorkspaceStorage::writeTransaction(const QString &cid, quint64 idx, const QByteArray &data)
{
    return m_overlay->writeTransaction(cid, idx, data);
}

Result<QByteArray> LayeredWorkspaceStorage::readTransaction(const QString &cid, quint64 idx)
{
    return layeredRead(WorkspaceStrand::transactions, cid, idx);
}

Result<void> LayeredWorkspaceStorage::writeAsset(const QString &cid, quint64 idx, const QByteArray &data)
{
    return m_overlay->writeAsset(cid, idx, data);
}

Result<QByteArray> LayeredWorkspaceStorage::readAsset(const QString &cid, quint64 idx)
{
    return layeredRead(WorkspaceStrand::assets, cid, idx);
}

Result<QByteArray> LayeredWorkspaceStorage::layeredRead(WorkspaceStrand strand, const QString &cid, quint64 idx)
{
    auto data = m_overlay->read(strand, cid, idx);
    // Success is tested first, so error() is asked only of a failed read.
    if (data || !isWorkspaceStorageError(data.error(), WorkspaceStorageError::Kind::notFound))
        return data;
    return m_base->read(strand, cid, idx);
}

} // namespace kelvara
