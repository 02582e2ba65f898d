#pragma once

#include "core/foundation/types/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace kelvara {

// The change history of one record, as the history view of the web
// interface receives it: the record's uid, the transactions that touched it
// and the JSON forms it needs to show them. Records of the sync records'
// rules (SyncRecord.h): optional fields without value are left out, never
// written as null.

// One transaction in a record's history.
//   change    any JSON value: the record's change object in that transaction
//   cid       client id of the client that wrote it
//   did       device id of that client, optional
//   didTitle  display title of that device, optional
//   idx       index of the transaction file among the client's files
//   ts        time stamp of the transaction, Unix seconds
//   v         format version of the transaction file (its header's "v"); the
//             record version stays inside `change` as "_v"
struct SyncHistoryTransaction
{
    QVariant change;
    QString cid;
    std::optional<QString> did;
    std::optional<QString> didTitle;
    qint64 idx = 0;
    qint64 ts = 0;
    qint64 v = 0;

    // JsonError unsupportedType when `change` holds something JSON cannot.
    Result<QVariantMap> toJsonObject() const;
    static Result<SyncHistoryTransaction> fromJsonObject(const QVariantMap &object);

    friend bool operator==(const SyncHistoryTransaction &, const SyncHistoryTransaction &) = default;
};

// A record's change history.
//   _id               uid of the record
//   current           the record's present JSON record, optional
//   defaultCurrency   the library's default currency code, optional
//   isRevisionSafety  whether revision-safety mode is on, optional
//   references        JSON records of the records the history refers to
//                     (contacts, categories, tags), keyed by uid, optional
//   transactions      the transactions that touched the record
struct SyncHistoryInfo
{
    QString _id;
    std::optional<QVariantMap> current;
    std::optional<QString> defaultCurrency;
    std::optional<bool> isRevisionSafety;
    std::optional<QVariantMap> references;
    QList<SyncHistoryTransaction> transactions;

    Result<QVariantMap> toJsonObject() const;
    static Result<SyncHistoryInfo> fromJsonObject(const QVariantMap &object);

    // The JSON text the history view receives (compact, members sorted), or
    // the JsonError of a value JSON cannot hold.
    Result<QByteArray> encoded() const;
    static Result<SyncHistoryInfo> decode(const QByteArray &json);

    friend bool operator==(const SyncHistoryInfo &, const SyncHistoryInfo &) = default;
};

} // namespace kelvara
