#pragma once

#include <QString>
#include <QStringList>

namespace kelvara {

class UserDefaults;

// The client ids this installation has written a library under, for one
// local folder (LocalFolder.h), kept in the user defaults ("OwnSyncClients"
// + a blank + the local folder's name) because every rebuild of the local
// folder forgets the previous one and starts a new client.
//
// While the sync manager holds the local folder's lock no other process of
// this installation writes below any of these clients, so a temporary file
// of an atomic write found there belongs to a write that was cut short
// (MxStorage::removeTemporaryFilesOfClients()).
//
// Each change is written to the file before it returns. Any thread; callers
// of one local folder hold its lock.
class OwnClientIds
{
public:
    OwnClientIds(const QString &localFolderName, UserDefaults &defaults);

    QStringList ids() const;
    // Adds `clientId` unless it is listed already.
    void add(const QString &clientId) const;

private:
    QString m_key;
    UserDefaults &m_defaults;
};

} // namespace kelvara
