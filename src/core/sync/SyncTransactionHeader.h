#pragma once

#include "core/foundation/types/Result.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace kelvara {

// The header line of a transaction file: one JSON object with these keys
// (other devices read them; the names never change).
//
//   "app"  text, optional     product code of the writing application ("qz"),
//                             only in a client's first file
//   "b"    unsigned 32-bit    build number of the writing application; optional
//                             when read, always written (0 when unknown)
//   "c"    text, required     base64url SHA-256 of the body (43 characters)
//   "did"  text, optional     device id of the writing device, with "app"
//   "p"    text, optional     hash of the client's previous stored file; for
//                             file 0 the hash of the stored "info.json"
//   "s"    int64, required    length of the body in bytes
//   "t"    integer, required  time of the transaction, whole Unix seconds
//   "v"    integer, required  format version, 1
//
// Readers ignore keys not listed here and never look at "v". An absent
// optional key is left out, never written as null. Files are never written
// from this model: encodeTransactionFile() builds the line itself, with
// the keys below.

// The wire keys, one constant each.
inline const QString kTransactionHeaderAppKey = QStringLiteral("app");
inline const QString kTransactionHeaderBuildKey = QStringLiteral("b");
inline const QString kTransactionHeaderChecksumKey = QStringLiteral("c");
inline const QString kTransactionHeaderDeviceIdKey = QStringLiteral("did");
inline const QString kTransactionHeaderPreviousHashKey = QStringLiteral("p");
inline const QString kTransactionHeaderSizeKey = QStringLiteral("s");
inline const QString kTransactionHeaderTimeKey = QStringLiteral("t");
inline const QString kTransactionHeaderVersionKey = QStringLiteral("v");

// The header as the parser, the read loop and the projection use it, each
// member named for what it holds, with its key. A plain value.
struct SyncTransactionHeader
{
    std::optional<QString> appCode;      // "app"
    std::optional<quint32> buildNumber;  // "b"
    QString checksum;                    // "c": hash of the body
    std::optional<QString> deviceId;     // "did"
    std::optional<QString> previousHash; // "p": hash of the previous stored file
    qint64 bodySize = 0;                 // "s": body length in bytes
    qint64 timestamp = 0;                // "t": Unix seconds
    qint64 version = 0;                  // "v"

    // Decoding as the record rules of SyncRecordReader say: "c", "s", "t"
    // and "v" required, each value of its kind ("b" a whole number from 0 to
    // 4294967295), unknown keys ignored. A JsonError otherwise.
    static Result<SyncTransactionHeader> fromJsonObject(const QVariantMap &object);
    // The eight keys, absent optionals left out.
    QVariantMap toJsonObject() const;

    friend bool operator==(const SyncTransactionHeader &, const SyncTransactionHeader &) = default;
};

} // namespace kelvara
