#pragma once

#include "core/model/SyncHistory.h"
#include "core/sync/SyncChangeLine.h"

#include <QSet>
#include <QString>

namespace kelvara {

// The one rule by which every device decides, field by field, whether a
// change read from another client replaces the value stored here. Each field
// of a record keeps in its sync history the [version, client id] of the
// change that last set it ("<attribute>" for a plain field,
// "<attribute>.<inner key>" for one key of a nested map):
//  1. no readable version stored: the remote value is used;
//  2. a lower remote version: the stored value stays;
//  3. an equal version: the stored writer (this client when the entry is a
//     bare version number) keeps the field when its id orders before the
//     remote client's id (code-point order); the remote value wins when it
//     orders after it, or when both are the same client;
//  4. a higher remote version: the remote value is used.
// Because every device applies the same rule to the same log, all of them
// end with the same value, whatever order they read the clients in.
//
// A plain value made for one change; it refers to the change, which must
// outlive it. Not shared between threads.
struct FieldConflictRule
{
    qint64 vtRemote = 0;                   // the change's "_v"
    QString remoteClientId;                // the client that wrote the change
    QString localClientId;                 // this device's client id (the writer of bare entries)
    bool freshBuild = false;               // no log lines while the database is built from the log
    QString typeName;                      // the record's entity, for the log lines
    QString uid;                           // the record, for the log lines
    const SyncChangeLine *change = nullptr; // the change object, for the conflict log line

    // `changeNewerAsHistory(key:)`: true when the remote value is used; then
    // history[key] becomes [vtRemote, remoteClientId] and `key` joins
    // `affectedKeys`. False leaves both as they are.
    bool changeNewerAsHistory(const QString &key, SyncHistoryMap &history, QSet<QString> &affectedKeys) const;
};

} // namespace kelvara
