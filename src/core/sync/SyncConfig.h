#pragma once

#include <QString>
#include <QUrl>

namespace kelvara {

// The folders and ids of one device's sync of one open library, fixed when
// the sync manager is made. A rebuild of the local database gives the device
// a new client id, and so new local folders in the package.
//
// A plain value; the manager keeps one constant copy that any thread may read.
struct SyncConfig
{
    QString workspaceId;          // of the package's "info.json"
    QString localClientId;        // this device's 26-character client id for this library
    QUrl statusFileUrl;           // status-21.json in the library's local folder
    QUrl transactionsFolderUrl;   // package + "transactions"
    QUrl filesFolderUrl;          // package + "assets"
    QUrl localChangesFolderUrl;   // transactionsFolderUrl + localClientId
    QUrl localFilesFolderUrl;     // filesFolderUrl + localClientId

    // The configuration of `libraryUrl` (a package folder) for the ids.
    static SyncConfig make(const QString &workspaceId, const QString &localClientId, const QUrl &statusFileUrl,
                           const QUrl &libraryUrl);

    friend bool operator==(const SyncConfig &, const SyncConfig &) = default;
};

} // namespace kelvara
