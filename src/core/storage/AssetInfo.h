#pragma once

#include "core/storage/AssetContent.h"
#include "core/foundation/types/Result.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace kelvara {

// What an asset URL says: where a document's file lies in the package (the
// client that stored it and the file's index in that client's folder) and
// what it holds (byte count of the plain content, MIME type, content
// checksum, the name it was stored under).
//
// The asset URL, one line of text that other devices parse:
//
//   "asset:///" E(clientId) "/" index "/" E(name) "?t=" E(type) "&s=" size "&d=" E(checksum)
//
//  1. The authority is empty: the client id is the first path segment.
//  2. index and size are decimal, "-" for negative values, no leading zeros.
//  3. E keeps exactly A-Z a-z 0-9 - . _ ~ and writes every other UTF-8 byte
//     as "%" and two upper-case hex digits ("/" in a MIME type is "%2F").
//  4. The three parameters are always there, in the order t, s, d.
//
// A plain value; every function here is pure (apart from the log) and may
// run on any thread.
struct AssetInfo
{
    QString clientId;
    qint64 index = 0;
    qint64 size = 0;
    QString type;
    QString checksum;
    QString name;

    // The asset URL of these fields. Parsing it gives these fields back.
    QString assetUrl() const;

    // {"clientId", "index", "size", "type", "checksum", "name"}; decoding
    // needs every key with a value of its kind.
    QVariantMap toJsonObject() const;
    static Result<AssetInfo> fromJsonObject(const QVariant &object);

    friend bool operator==(const AssetInfo &, const AssetInfo &) = default;
};

// The asset URL of content stored as file `index` of client `clientId`.
QString assetUrl(const QString &clientId, qint64 index, const AssetContent &content);

// The fields of an asset URL; nothing (after one warning naming the first
// missing or wrong part) for a text that does not follow the grammar, and
// nothing without a warning for no text or an empty one. Parameters may come
// in any order; the last occurrence of a name counts and one without "="
// removes it; a missing "t" reads as "application/octet-stream". Each path
// piece is decoded on its own, so a name with "/" anywhere in it comes back
// whole; a client id that could not name a folder ("..", one with "/") is
// refused. Never throws.
std::optional<AssetInfo> assetInfoFromAssetUrl(const std::optional<QString> &text);

} // namespace kelvara
