#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <optional>

namespace kelvara {

// Base64 in two forms, SHA digests, a first-byte guess of a file's type and
// a bounded read.
//
// Standard base64 is RFC 4648 section 4 with "=" padding and no line breaks.
// Canonical base64 is the URL-safe alphabet of section 5 ("-" for "+", "_"
// for "/") with every "=" removed; identifiers and stored JSON data use it, so
// other devices read these texts back. Digest hex is lower-case, two digits a
// byte. Text digests are taken over the text's UTF-8 bytes.
//
// Stateless; every function may be called from any thread.

// Standard base64.
QString toBase64String(const QByteArray &data);

// Canonical base64: 0xFB 0xFF gives "-_8".
QString canonicalBase64String(const QByteArray &data);

// The bytes of standard base64 text (length a multiple of 4, "=" only as the
// last one or two characters); nullopt for anything else, white space
// included: no character is skipped.
std::optional<QByteArray> dataFromBase64(const QString &text);

// The bytes of canonical base64 text: "-" and "_" mapped back, "=" appended
// up to a multiple of four, then decoded as dataFromBase64 does.
std::optional<QByteArray> dataFromCanonicalBase64(const QString &text);

// The bytes as UTF-8 text, else (when they are no valid UTF-8) as ISO Latin 1,
// which always succeeds; nullopt for empty data.
std::optional<QString> string(const QByteArray &data);

// Digests. Empty data is reported as a failed check in the log (a caller
// hashing nothing is usually a fault), then the digest of no bytes is given.
QString mvSHA1HexString(const QByteArray &data);
QByteArray mvSHA256Data(const QByteArray &data);
QString mvSHA256HexString(const QByteArray &data);
QString mvSHA2HexString(const QByteArray &data); // the same as mvSHA256HexString
QString mvSHA2Base64String(const QByteArray &data); // SHA-256 in standard base64

QString mvSHA1HexString(const QString &text);
QString mvSHA256HexString(const QString &text);
QString mvSHA2HexString(const QString &text);

// A MIME type guessed from the first byte alone: "%" PDF, "F" plain text,
// "G" GIF, "I" or "M" TIFF, 0x89 PNG, 0xD0 "application/vnd", 0xFF JPEG,
// anything else "application/octet-stream"; nullopt for empty data.
std::optional<QString> guessMimeType(const QByteArray &data);

// The rest of `device`, but at most `limit` + 1 bytes: more than `limit`
// bytes tell the caller the source is too large. Unlike
// QIODevice::read(limit + 1), whose buffer keeps room for the whole limit as
// long as the bytes live, the buffer holds only what was read.
QByteArray readAtMost(QIODevice &device, qint64 limit);

} // namespace kelvara
