#pragma once

#include "core/foundation/types/Result.h"
#include "core/sync/SyncTransaction.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvara {

class MxStorage;

// Transaction files in a library package, through its storage:
// "transactions"/<client id>/<distributed path of the index>, the last
// component followed by the storage's file extension ("1/0.dat",
// "2/12/345.dat"). In an encrypted library the storage seals on writing and
// opens on reading; hashes are always taken over the bytes as stored, which
// is what the next file's "p" must name.
//
// Any thread; the storage coordinates its own file access.

// The path of transaction `index` of `clientId`. A client id that is no safe
// path component is the PathComponent error, a negative index pathEmpty.
Result<QStringList> syncTransactionPath(const MxStorage &storage, const QString &clientId, qint64 index);

// Stores `file` (the bytes of encodeTransactionFile() or
// mxTransactionToData()) as transaction `index` of `clientId` and returns the
// content hash of the bytes as stored: the "p" of the client's next file.
Result<QString> writeSyncTransaction(MxStorage &storage, const QString &clientId, qint64 index,
                                     const QByteArray &file);

// One transaction file as read back: the content hash of the stored bytes
// (known even when the content does not parse, so a reader can go on along
// the chain) and the parsed transaction, its SyncTransactionError, or for a
// sealed file that does not open (changed or cut short) the SealError.
struct SyncTransactionRead
{
    QString hash;
    Result<SyncTransactionDescription> transaction;
};

// Reads transaction `index` of `clientId` (MxStorage::readTransaction) and
// parses it (parseTransactionData with `skipChecks`). Nullopt when there is
// no such file; an error when it cannot be read. A sealed file that does not
// authenticate is a file read back with its SealError: damaged, like a
// plain file whose checksum fails.
Result<std::optional<SyncTransactionRead>> readSyncTransaction(MxStorage &storage, const QString &clientId,
                                                               qint64 index, bool skipChecks);

} // namespace kelvara
