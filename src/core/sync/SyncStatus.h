#pragma once

#include "core/foundation/types/Result.h"
#include "core/sync/EntryTransactionHistory.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace kelvara {

// The version of this device's local database format. It names the local
// database ("database-21.sqlite") and the status file ("status-21.json") and
// is stored in the status; changing it makes every local database
// unreachable, so every library is rebuilt from its log.
inline constexpr qint64 kSyncDatabaseVersion = 21;

// A change read from another client for a record that does not exist on
// this device yet, parked until the record arrives.
struct PendingChangeData
{
    QString uid;                          // the record the change is for
    QVariantMap change;                   // the change object as read (external field names); plain JSON values
    qint64 vtRemote = 0;                  // the change's record version ("_v")
    qint64 transactionTimestamp = 0;      // "t" of the transaction that carried it, Unix seconds
    QString remoteClientId;               // the writer
    std::optional<qint64> transactionIndex; // the file that carried it

    friend bool operator==(const PendingChangeData &, const PendingChangeData &) = default;
};

// Local changes collected from one change event but not yet written: the
// change objects of one transaction file and the time they were collected.
struct MxUnwrittenTransaction
{
    QList<QVariantMap> changes;
    qint64 timestamp = 0; // Unix seconds

    friend bool operator==(const MxUnwrittenTransaction &, const MxUnwrittenTransaction &) = default;
};

// What this device knows of one library's sync log: how far it has written
// its own transaction files and read those of every other client. Kept in
// the sync manager's status box while the library is open, and in the status
// file while it is closed (LocalFolder.h).
//
// JSON form: one object whose keys are the field names below; an absent
// optional field is left out (never null). Every field not marked optional
// is required: a status without one does not decode (and the local database
// is then rebuilt). Unknown keys are ignored. Only this program on this
// device reads the file.
//
// A plain value. The copy in the manager is guarded by the status lock.
struct SyncStatus
{
    qint64 apiVersion = 5;                                 // of "info.json" when this status was made (5 if unreadable)
    std::optional<QMap<QString, QString>> clientToDeviceId; // client id -> device id named in its file 0
    qint64 databaseVersion = kSyncDatabaseVersion;
    // record uid -> client id -> indexes of the transaction files that touched
    // the record, each listed once (for a record's change history).
    std::optional<EntryTransactionHistory> entryTransactionHistory;
    std::optional<bool> initialSyncComplete;               // the first complete read of all clients finished
    qint64 lastSync = 0;                                   // Unix seconds of the last write of the status
    QString libraryUrl;                                    // the package URL's text when the status was made
    qint64 localAssetIndex = 0;                            // index of this client's next asset file
    QString localClientId;                                 // this device's client id for this library
    qint64 localIndex = 0;                                 // index of this client's next transaction file
    std::optional<QString> localPreviousHash;              // hash of the last own file ("info.json" before the first)
    QMap<QString, QList<PendingChangeData>> pendingChanges; // record uid -> parked changes, in arrival order
    std::optional<QMap<QString, QString>> remoteClientHash; // client id -> hash of the last file read from it
    QMap<QString, qint64> remoteClientIndex;               // client id -> index of its next file to read
    // client id -> indexes (ascending) of files of that client that the read
    // loop passed over (not yet downloaded, or not parsing) and retries; the
    // client's position is already beyond them. Only this device reads it.
    std::optional<QMap<QString, QList<qint64>>> skippedTransactions;
    // Transactions of this client collected but not yet written when the
    // library closed, in queue order; written first at the next opening.
    // Each change object is kept as its compact JSON line, so it is written
    // later with exactly the bytes it would have had (decimals exact). Only
    // this device reads it.
    std::optional<QList<MxUnwrittenTransaction>> unwrittenTransactions;

    // Notes that transaction `index` of `clientId` touched record `uid`: the
    // index is appended to the record's list for the client (maps made when
    // absent) unless the list holds it already. The caller holds the status
    // lock.
    void addHistoryTransaction(const QString &uid, const QString &clientId, qint64 index);

    // The JSON object (absent optionals left out). Fails only for a parked
    // change holding a value that JSON cannot hold ("Unsupported type: ...").
    Result<QVariantMap> toJsonObject() const;
    static Result<SyncStatus> fromJsonObject(const QVariant &object);

    // The status file's bytes: the JSON object pretty printed (two blanks per
    // level, `"key" : value`), keys sorted at every level, "/" unescaped,
    // every value with its JSON type (true stays true, integers stay exact).
    Result<QByteArray> encoded() const;
    // Reads the status file's bytes (plain JSON). The history of the
    // records, most of the file, stays as the file's text until something
    // reads it (EntryTransactionHistory::fromStatusText()), checked now: what
    // decodes is what the whole reading would give, and what fails it fails
    // with the same error.
    static Result<SyncStatus> decode(const QByteArray &bytes);

    friend bool operator==(const SyncStatus &, const SyncStatus &) = default;
};

} // namespace kelvara
