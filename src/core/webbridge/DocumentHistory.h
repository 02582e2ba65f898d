#pragma once

#include "core/sync/SyncHistoryInfo.h"

#include <QList>
#include <QString>

#include <memory>

namespace kelvara {

class Context;
class MxStorage;
class MxSyncManager;
struct SyncStatus;

// One transaction file that touched a record: its client and index.
struct HistoryTransactionRef
{
    QString clientId;
    qint64 index = 0;

    friend bool operator==(const HistoryTransactionRef &, const HistoryTransactionRef &) = default;
};

// The transaction files the status's history index names for `uid`, client
// by client, each client's indexes in recorded order; empty when the index
// or the uid is missing.
QList<HistoryTransactionRef> historyTransactionRefs(const SyncStatus &status, const QString &uid);

// What the history of a record is read from: the open library's sync
// manager, main context and storage.
struct DocumentHistorySources
{
    std::shared_ptr<MxSyncManager> sync;
    std::shared_ptr<Context> moc;
    std::shared_ptr<MxStorage> storage;
};

// Every change any device wrote for the record `uid`, read back from the
// transaction files that the history index names (and only those), with who
// wrote each change and when, the record's present JSON record when it is a
// document that is not deleted, the contacts, categories and tags the files'
// lines name, and the library's default currency and revision-safety mode.
//
// Never fails: a file that is missing or cannot be read, opened or parsed is
// logged ("#history ...") and left out. Entries come grouped by client, each
// client's files in recorded order, lines in file order. The device of an
// entry is named by its device record's title, else by the first 8
// characters of its device id.
//
// Any thread but the context's: it holds the status lock only to copy, and
// reads records inside the context's performAndWait().
SyncHistoryInfo loadRawHistory(const QString &uid, const DocumentHistorySources &sources);

// How the history names a local file that is gone: its normalised path,
// with the home folder written as "˜" (a small tilde, so it is not
// taken for a path the shell expands).
QString historyDisplayPath(const QString &path, const QString &home);

} // namespace kelvara
