#pragma once

#include "core/foundation/types/Result.h"
#include "core/sync/SyncChangeLine.h"
#include "core/sync/SyncTransactionHeader.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <limits>
#include <optional>

namespace kelvara {

// The transaction file: every client of a library appends numbered files of
// its own, and every other client reads them, so the bytes are fixed.
//
// Layout (before sealing):
//  1. the header line, one JSON object (SyncTransactionHeader.h);
//  2. one line feed (0x0A);
//  3. the body: the change lines (SyncChange.h), each one JSON object,
//     joined by single line feeds, none after the last. A transaction without
//     changes has an empty body, so its file ends with the line feed of 2.
// All JSON is MxJSONEncoder's compact form: no white space, object members
// sorted by their member text, "/" unescaped, nulls kept.
//
// Hash chain of one client: the "p" of file 0 is the content hash of the
// stored "info.json" (MxStorage::infoFileHash()), the "p" of file n the
// content hash of the stored bytes of file n - 1 (sealed in an encrypted
// library), as writeSyncTransaction() and readSyncTransaction() give them.
//
// Everything here is stateless and may be called from any thread.

// The "app" code of this program: written, with "did", into a client's first
// file.
inline constexpr char kSyncTransactionAppCode[] = "qz";
// The format version written under "v".
inline constexpr int kSyncTransactionFormatVersion = 1;

// A parsed transaction as the sync engine uses it.
struct SyncTransactionDescription
{
    SyncTransactionHeader header;
    SyncChangeLines lines; // the change objects, in file order
};

// parseTransactionFile() with the hash dropped and each change read straight
// into its typed line; numbers with a fraction or an exponent are exact
// Decimals, so amounts keep every digit the writer sent. The parser's errors
// come back as SyncTransactionError values: missingData and invalidHeader as
// themselves, sizeMismatch and invalidLine as dataCorruption,
// checksumMismatch as invalidChecksum.
Result<SyncTransactionDescription> parseTransactionData(const QByteArray &data, bool skipChecks);

// The single writer of the format: the body is each change's compact JSON,
// joined by line feeds; the header holds "b" = build, "c" = the body's hash,
// "s" = the body's length, "t" = ts, "v" = 1, and "p", "did" and "app" only
// when given.
QByteArray encodeTransactionFile(const QList<QVariantMap> &changes, qint64 ts,
                                 const std::optional<QString> &previousHash,
                                 const std::optional<QString> &deviceId, const std::optional<QString> &app,
                                 quint32 build);

// The file of a transaction made by the write loop (and by library copies):
// the blocks that are string-keyed maps, in order (the others are dropped
// with the warning "#sync Dropped <n> line(s) that are not change objects"),
// at `ts` or, without it, now (whole Unix seconds), by this program's build.
QByteArray mxTransactionToData(const QVariantList &blocks, const std::optional<qint64> &ts,
                               const std::optional<QString> &previousHash,
                               const std::optional<QString> &deviceId, const std::optional<QString> &app);

// The first file of a client of a newly made library, with `previousHash`
// the hash of the "info.json" just written. Each change must be a map with a
// text "_type" (a map without one is skipped with the warning "Skipping
// change without _type: <map>"; other values silently); a missing or
// mistyped "_v" becomes 0, "_id" a new id, "_deleted" false; null members are
// dropped (mxJSONCompatible). Written now, with this device's id and the app
// code "qz".
QByteArray transactionInitalChanges(const QVariantList &changes, const std::optional<QString> &previousHash);

// The same first file built one change at a time: each change is encoded
// as it is appended, so that a maker of many changes (the conversion of an
// earlier library) holds only the bytes it will write, not the maps.
// finish() gives the bytes transactionInitalChanges() gives for the same
// changes. A plain value; one thread at a time.
class InitialTransactionWriter
{
public:
    enum class Outcome { appended, skipped, full };
    // Appends `change` under the rules of transactionInitalChanges():
    // skipped as that function skips it; full, and not appended, when its
    // line would make the lines take more than `maxSize` bytes.
    Outcome append(const QVariantMap &change, qint64 maxSize = std::numeric_limits<qint64>::max());
    // The bytes of the lines appended so far.
    qint64 size() const { return m_body.size(); }
    qint64 count() const { return m_count; }
    // The whole file, written now with this device's id; the lines are
    // given up (the writer is empty afterwards).
    QByteArray finish(const std::optional<QString> &previousHash);

private:
    QByteArray m_body;
    qint64 m_count = 0;
};

// This program's build number: its bundle's "CFBundleVersion" read as a
// decimal number from 0 to 4294967295; 0 when missing or not such a number.
// Computed once per process.
quint32 appBuildNumber();
// The same rule over a given bundle information map.
quint32 appBuildNumber(const QVariantMap &bundleInfo);

} // namespace kelvara
