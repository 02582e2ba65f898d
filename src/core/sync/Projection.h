#pragma once

#include "core/sync/ProjectionAssetRef.h"
#include "core/foundation/types/Result.h"

#include <QList>
#include <QMap>
#include <mutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace kelvara {

class MxStorage;
struct ProjectionTransaction;

// The version and writer of a field's current value, as the sync history of
// a database record keeps them per field. A bare version (no cid) was
// written by the local client.
struct ProjectionHistorySlot
{
    qint64 version = 0;
    std::optional<QString> cid;

    friend bool operator==(const ProjectionHistorySlot &, const ProjectionHistorySlot &) = default;
};

// One record of the log: its kind and its current field values under the
// names the transaction files use ("_deleted" and "hide" included), with the
// per-field history. A plain value; readers get copies.
struct ProjectionRecord
{
    QString id;
    QString type;
    QVariantMap fields;
    QMap<QString, ProjectionHistorySlot> history;
    qint64 version = 0;
    std::optional<qint64> created; // the earliest transaction time that touched it
    std::optional<qint64> updated; // the latest

    // Typed readers; a missing field or one of another kind gives the default.
    std::optional<QString> string(const QString &field) const;  // text only (numbers stay numbers)
    std::optional<qint64> integer(const QString &field) const;  // numbers only (text is not parsed)
    bool flag(const QString &field) const;                      // a number's truth, else false
    std::optional<double> doubleValue(const QString &field) const; // numbers, or text read as it stands
    std::optional<QVariantMap> dictionary(const QString &field) const;

    std::optional<QString> doctype() const { return string(QStringLiteral("doctype")); }
    bool credit() const { return flag(QStringLiteral("credit")); }
    std::optional<QString> contact() const { return string(QStringLiteral("contact")); }
    std::optional<QString> category() const { return string(QStringLiteral("category")); }
    std::optional<QString> currency() const { return string(QStringLiteral("currency")); }
    std::optional<QString> title() const { return string(QStringLiteral("title")); }
    std::optional<QString> name() const { return string(QStringLiteral("name")); }
    std::optional<QString> notes() const { return string(QStringLiteral("notes")); }
    std::optional<QString> content() const { return string(QStringLiteral("content")); }
    std::optional<QString> reference() const { return string(QStringLiteral("reference")); }
    std::optional<qint64> date() const { return integer(QStringLiteral("date")); }               // yyyymmdd
    std::optional<qint64> paymentDate() const { return integer(QStringLiteral("paymentDate")); } // yyyymmdd
    bool star() const { return flag(QStringLiteral("star")); }
    // The keys of the "tags" object whose values are numbers that are true, sorted.
    QStringList tags() const;
    std::optional<ProjectionAssetRef> asset() const;

    friend bool operator==(const ProjectionRecord &, const ProjectionRecord &) = default;
};

// A change parked until its record appears (a change without "_type"
// cannot make its record).
struct ProjectionPendingChange
{
    QVariantMap change;
    qint64 version = 0;   // the change's "_v"
    qint64 timestamp = 0; // the header's "t"
    QString cid;          // the writing client
    quint64 idx = 0;      // the transaction index
};

// A tax value gathered while reading ("taxvalue" changes).
struct ProjectionTaxValue
{
    double percent = 0;
    double amount = 0;
    friend bool operator==(const ProjectionTaxValue &, const ProjectionTaxValue &) = default;
};

// An in-memory picture of a library's transaction log that needs no
// database: records by id with their latest values, the read position and
// chain state of every client, and the tables the read loop also keeps.
//
// Filling: readStorage() reads every client's files from its cursor on, as
// far as they are consecutive; applyTransaction() applies one parsed file.
// Fields are merged with the same per-field rule as the database path
// (FieldConflictRule.h), so every reader of the same log gets the same
// values whatever the order of the clients. A field is replaced whole (the
// nested keys of JSON-object fields are not merged one by one).
//
// Thread-safe: every function takes `stateLock` (recursive, so one
// operation may call another while holding it).
class Projection
{
public:
    Projection(QString workspaceId, QString localClientId);
    Q_DISABLE_COPY_MOVE(Projection)

    const QString &workspaceId() const { return m_workspaceId; }
    const QString &localClientId() const { return m_localClientId; }

    // `records(ofType:)`: copies of the records of `kind`, in no particular order.
    QList<ProjectionRecord> records(const QString &kind) const;
    // Without the records whose "_deleted" or "hide" is a number that is true.
    QList<ProjectionRecord> liveRecords(const QString &kind) const;
    QList<ProjectionRecord> contacts() const { return liveRecords(QStringLiteral("contact")); }
    QList<ProjectionRecord> categories() const { return liveRecords(QStringLiteral("category")); }
    QList<ProjectionRecord> tags() const { return liveRecords(QStringLiteral("tag")); }
    QList<ProjectionRecord> doctypes() const { return liveRecords(QStringLiteral("doctype")); }

    std::optional<ProjectionRecord> record(const QString &id) const;

    // Reads the transaction files of every client of `storage` from its
    // cursor until the first missing index. A file that cannot be opened or
    // parsed is remembered in skipped() and passed over; a file whose "p"
    // does not name the stored bytes of the client's previous file is still
    // applied, with a warning. A storage error (listing, reading) is returned.
    Result<void> readStorage(MxStorage &storage);

    // Applies transaction `index` of `clientId` (its stored-file hash
    // `storedHash`) and moves the client's cursor past it.
    void applyTransaction(const QString &clientId, quint64 index, const QString &storedHash,
                          const ProjectionTransaction &transaction);

    quint64 cursor(const QString &clientId) const;
    // A copy of every client's cursor.
    QMap<QString, quint64> cursors() const;
    QSet<quint64> skipped(const QString &clientId) const;
    QMap<QString, QList<ProjectionPendingChange>> pending() const;
    QMap<QString, QString> clientDevices() const;
    QMap<QString, QList<quint64>> entryTransactions(const QString &id) const;
    std::optional<QString> remoteHash(const QString &clientId) const;
    std::optional<ProjectionTaxValue> taxValue(const QString &id) const;

private:
    void applyChangeLocked(const QVariantMap &change, qint64 timestamp, const QString &clientId, quint64 index);
    void applyToRecordLocked(ProjectionRecord &record, const QVariantMap &change, qint64 version, qint64 timestamp,
                             const QString &clientId, quint64 index);
    bool remoteWinsLocked(const std::optional<ProjectionHistorySlot> &stored, qint64 version,
                          const QString &clientId) const;

    const QString m_workspaceId;
    const QString m_localClientId;
    mutable std::recursive_mutex stateLock;
    QMap<QString, ProjectionRecord> _records;                            // guarded by stateLock
    QMap<QString, QSet<QString>> _idsByType;                             // guarded by stateLock
    QMap<QString, quint64> _cursor;                                      // guarded by stateLock
    QMap<QString, QSet<quint64>> _skipped;                               // guarded by stateLock
    QMap<QString, QList<ProjectionPendingChange>> _pending;              // guarded by stateLock
    QMap<QString, QString> _clientDevice;                                // guarded by stateLock
    QMap<QString, QMap<QString, QList<quint64>>> _entryTransactions;     // guarded by stateLock
    QMap<QString, QString> _remoteHash;                                  // guarded by stateLock
    QMap<QString, ProjectionTaxValue> _taxValues;                        // guarded by stateLock
};

} // namespace kelvara
