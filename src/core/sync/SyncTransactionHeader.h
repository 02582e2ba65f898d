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
// from this model: encodeTransactionFile() builds the line itself.
//
// SyncTransactionHeader is the sync engine's view, ProjectionTransactionHeader
// the parser's; both hold the same eight fields. Plain values.
struct SyncTransactionHeader
{
    std::optional<QString> app;
    std::optional<quint32> b;
    QString c;
    std::optional<QString> did;
    std::optional<QString> p;
    qint64 s = 0;
    qint64 t = 0;
    qint64 v = 0;

    // Decoding as the record rules of SyncRecordReader say: "c", "s", "t"
    // and "v" required, each value of its kind ("b" a whole number from 0 to
    // 4294967295), unknown keys ignored. A JsonError otherwise.
    static Result<SyncTransactionHeader> fromJsonObject(const QVariantMap &object);
    // The eight keys, absent optionals left out.
    QVariantMap toJsonObject() const;

    friend bool operator==(const SyncTransactionHeader &, const SyncTransactionHeader &) = default;
};

struct ProjectionTransactionHeader
{
    std::optional<QString> app;
    std::optional<quint32> b;
    QString c;
    std::optional<QString> did;
    std::optional<QString> p;
    qint64 s = 0;
    qint64 t = 0;
    qint64 v = 0;

    static Result<ProjectionTransactionHeader> fromJsonObject(const QVariantMap &object);
    QVariantMap toJsonObject() const;

    // The same fields as the sync engine's header.
    SyncTransactionHeader toSyncHeader() const;

    friend bool operator==(const ProjectionTransactionHeader &, const ProjectionTransactionHeader &) = default;
};

} // namespace kelvara
