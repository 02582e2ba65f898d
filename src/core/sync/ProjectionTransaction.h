#pragma once

#include "core/foundation/types/Result.h"
#include "core/sync/SyncTransactionHeader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QVariantMap>

namespace kelvara {

// One transaction file as the parser gives it: the header, the change
// objects in file order, and the base64url SHA-256 of the whole byte string
// that was parsed (header, line feed and body; for an encrypted library the
// opened bytes, so not the stored-file hash of the chain).
//
// A plain value.
struct ProjectionTransaction
{
    SyncTransactionHeader header;
    QList<QVariantMap> changes;
    QString hash;
};

// Parses the bytes of one transaction file (before sealing):
//  1. empty input: missingData;
//  2. no line feed, or a line feed as the first byte: invalidHeader;
//  3. the header (before the first line feed) must decode as
//     SyncTransactionHeader, else invalidHeader; key order, white
//     space and unknown keys do not matter;
//  4. unless `skipChecks`: "s" must equal the body length (sizeMismatch) and
//     "c" the body's hash, compared as text (checksumMismatch);
//  5. the body is split at every line feed, empty pieces dropped (blank lines
//     and a trailing line feed are tolerated); each piece is read as plain
//     JSON whose top level is an object or an array: an object is a change,
//     an array is passed over; a piece that is no JSON is invalidLine, or is
//     passed over with `skipChecks`.
// Errors are Error values of the ProjectionTransactionError domain, nothing
// is logged: the caller decides. Numbers in changes come out as integers
// (qint64, or quint64 above its range) or doubles; with `exactDecimals` a
// number with a fraction or an exponent is a Decimal read from its digits
// instead (a double only when no Decimal can hold it, such as 1e300).
//
// `hashing` skip leaves `hash` empty, for callers that have the stored
// file's hash already (hashing is a good part of reading a file).
//
// Pure; any thread.
enum class TransactionFileHashing { compute, skip };
Result<ProjectionTransaction> parseTransactionFile(const QByteArray &data, bool skipChecks,
                                                   TransactionFileHashing hashing = TransactionFileHashing::compute,
                                                   bool exactDecimals = false);

// Steps 1 to 4 of parseTransactionFile(): the header, and the body cut into
// its non-empty pieces (views into `data`), for parsers that read the
// pieces in a form of their own. The errors of those steps.
struct TransactionFileParts
{
    SyncTransactionHeader header;
    QList<QByteArrayView> pieces;
};
Result<TransactionFileParts> splitTransactionFile(const QByteArray &data, bool skipChecks);

} // namespace kelvara
