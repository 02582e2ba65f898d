/*
 * Keeps a growing list of client ids in the user defaults, one list for each local folder name;
 * add() reads it, appends and stores it whole.
 */
#include "core/sync/OwnClientIds.h"

#include "core/foundation/environment/UserDefaults.h"

namespace kelvara {

OwnClientIds::OwnClientIds(const QString &localFolderName, UserDefaults &defaults)
    : m_key(QStringLiteral("OwnSyncClients ") + localFolderName), m_defaults(defaults)
{
}

QStringList OwnClientIds::ids() const
{
    return m_defaults.value(m_key).toStringList();
}

void OwnClientIds::add(const QString &clientId) const
{
    QStringList ids = this->ids();
    // An empty or already listed id returns before the write.
    if (clientId.isEmpty() || ids.contains(clientId))
        return;
    ids.append(clientId);
    m_defaults.setValue(m_key, ids);
}

} // namespace kelvara
