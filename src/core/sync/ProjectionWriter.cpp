/*
 * Sets up the fixed state that the accessors in the header hand out.
 */
#include "core/sync/ProjectionWriter.h"

#include "core/storage/WorkspaceStorage.h"

namespace kelvara {

ProjectionWriter::ProjectionWriter(QString cid, std::shared_ptr<Projection> projection,
                                   std::shared_ptr<WorkspaceStorage> storage, QString deviceId, QString app,
                                   quint32 build, Clock now)
    : m_cid(std::move(cid))
    , m_projection(std::move(projection))
    , m_storage(std::move(storage))
    , m_deviceId(std::move(deviceId))
    , m_app(std::move(app))
    , m_build(build)
    , m_now(std::move(now))
{
    // projection(), storage() and now() use these three without a test of their own, so a creator
    // must supply them; release builds leave this assertion out.
    Q_ASSERT_X(m_projection && m_storage && m_now, "ProjectionWriter", "made without projection, storage or clock");
}

} // namespace kelvara
