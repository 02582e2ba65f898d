#pragma once

#include "core/foundation/types/Result.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <optional>
#include <utility>

namespace kelvara {

struct AssetInfo;

// The facts about bytes about to be stored as an asset: byte count, MIME
// type, file name (possibly empty) and content checksum. The asset URL
// (AssetInfo.h) carries them, so that a reader can check what it loaded.
//
// Content checksum: SHA-256 of the plain bytes (before any sealing) in
// URL-safe base64 without "=", always 43 characters. It differs from the
// storage's content hash, which is taken over the stored (possibly sealed)
// bytes.
//
// A plain value; every function here is pure (apart from the log) and may
// run on any thread.
struct AssetContent
{
    qint64 size = 0;
    QString type;
    QString name;
    QString checksum;

    // size = byte count, type = `type` or "application/octet-stream",
    // name = `name` or "", checksum of the bytes.
    static AssetContent fromData(const QByteArray &data, const std::optional<QString> &type = std::nullopt,
                                 const std::optional<QString> &name = std::nullopt);

    // The content of a file, read in 1 MiB chunks so that a large original is
    // never held whole: type from the file's content type, name from the
    // URL's last component, size from the file's attributes. A file that
    // cannot be opened, read or looked at gives the file system's error
    // (domain "files", errno as code).
    static Result<AssetContent> fromFileUrl(const QUrl &fileUrl);

    // {"size", "type", "name", "checksum"}; decoding needs every key with a
    // value of its kind (JsonError keyNotFound / typeMismatch otherwise).
    QVariantMap toJsonObject() const;
    static Result<AssetContent> fromJsonObject(const QVariant &object);

    friend bool operator==(const AssetContent &, const AssetContent &) = default;
};

// The content checksum of bytes already in memory.
QString assetContentChecksum(const QByteArray &data);

// True when `checksum` (URL-safe or standard base64, "=" optional) decodes
// to exactly the SHA-256 digest of `data`; any other text gives false.
bool assetChecksumMatches(const QByteArray &data, const QString &checksum);

// Whether loaded plain bytes may be used for the asset `info` describes.
// The checksum decides: empty bytes or a checksum mismatch are refused, each
// with a note for the user that carries the help link; a size that differs
// from the URL's alone is only noted. `context` names the asset in the notes
// (callers pass the asset URL).
bool assetValidateLoadedData(const QByteArray &data, const AssetInfo &info, const QString &context);

// The MIME type and file extension (without dot) of content, told from its
// first bytes: the magic numbers of PDF, PNG, JPEG, GIF, TIFF, BMP, HEIC,
// MP4, WebP, WAV, AVI and ZIP, else "text/plain"/"txt" when the first 512
// bytes are printable ASCII, tab, line feed or carriage return, else
// "application/octet-stream"/"dat" (also for no bytes).
std::pair<QString, QString> detectMimeType(const QByteArray &data);

// Reading the JSON objects of AssetContent and AssetInfo: the object, a
// required text member, a required 64-bit integer member.
namespace assetjson {
Result<QVariantMap> object(const QVariant &value);
Result<QString> text(const QVariantMap &object, const QString &key);
Result<qint64> integer(const QVariantMap &object, const QString &key);
} // namespace assetjson

} // namespace kelvara
