#pragma once

#include "core/sync/Projection.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace kelvara {

class WorkspaceStorage;

// The state of a writer of one client's transactions into a workspace
// storage: the client it writes for, the projection of the workspace's log,
// the storage, and what its transaction headers carry (device id, product
// code "app", build "b", and the clock that gives "t"). Everything is fixed
// at creation; the files it writes follow the transaction file format.
//
// Shares the projection and the storage with its creator; thread-safe as
// far as they are (the writer itself holds no mutable state).
class ProjectionWriter
{
public:
    using Clock = std::function<qint64()>;

    ProjectionWriter(QString cid, std::shared_ptr<Projection> projection, std::shared_ptr<WorkspaceStorage> storage,
                     QString deviceId, QString app, quint32 build, Clock now);

    const QString &cid() const { return m_cid; }
    Projection &projection() const { return *m_projection; }
    WorkspaceStorage &storage() const { return *m_storage; }
    const QString &deviceId() const { return m_deviceId; }
    const QString &app() const { return m_app; }
    quint32 build() const { return m_build; }
    qint64 now() const { return m_now(); }

private:
    QString m_cid;
    std::shared_ptr<Projection> m_projection;
    std::shared_ptr<WorkspaceStorage> m_storage;
    QString m_deviceId;
    QString m_app;
    quint32 m_build;
    Clock m_now;
};

} // namespace kelvara
