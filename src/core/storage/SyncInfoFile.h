#pragma once

#include "core/foundation/types/Result.h"
#include "core/storage/SyncEncryptionInfo.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace kelvara {

// The names of the plain files at the root of a library package.
inline const QString kSyncInfoFileName = QStringLiteral("info.json");
inline const QString kSyncInfoBackupFileName = QStringLiteral(".info.json"); // byte-identical hidden copy
inline constexpr char kSyncWorkspaceType[] = "kelvara2";
inline constexpr qint64 kSyncInfoApiVersion = 5; // what this program creates

// A library's identity: the record in "info.json".
//
// Stored form (other devices hash these bytes: every client's hash chain
// starts at the content hash of the stored file, so the layout is fixed):
//  1. UTF-8 without byte order mark, no line feed after the final "}";
//  2. one member per line, two blanks of indentation per level, written as
//     `"key" : value`, a comma ending every member line but the last;
//  3. members sorted by key at every level; absent optional members left out
//     (never null); a nested object's "}" at its parent's indentation;
//  4. integers in decimal, "/" never escaped.
// Readers never re-encode: a file with other white space still reads, and
// hashes are taken over the bytes as stored.
//
// Decoding refuses a file without a required member (apiVersion, createDate,
// workspaceId, workspaceType) or with a member of the wrong type; unknown
// members are ignored; null optional members read as absent.
//
// A plain value; any thread.
struct SyncInfoFile
{
    qint64 apiVersion = kSyncInfoApiVersion;   // a library with 2 or lower has no ".dat" on its numbered files
    std::optional<QString> createClientId;     // the client that wrote transaction 0
    qint64 createDate = 0;                     // whole seconds since 1970 UTC
    std::optional<QString> createDeviceId;     // the creating installation's device id
    std::optional<SyncEncryptionInfo> encryption; // present only for an encrypted library
    QString workspaceId;                       // 26 characters ("recovered-" + 52 for a substitute record)
    QString workspaceType = QString::fromLatin1(kSyncWorkspaceType);

    // The stored bytes, in the layout above.
    QByteArray encoded() const;
    // The record of stored bytes; a JsonError for text that is no JSON, no
    // object, or lacks or mistypes a member.
    static Result<SyncInfoFile> decode(const QByteArray &bytes);

    friend bool operator==(const SyncInfoFile &, const SyncInfoFile &) = default;
};

// The record of "info.json" at `url`, read directly from the disk (no storage,
// no coordination) and decoded. A URL whose last component is "info.json" is
// read as it is; any other URL is taken as the package folder. An empty URL
// gives nullopt; so does any read or decoding error, after the information
// "Error reading file: <url> <error>". The apiVersion rule of a storage's
// readInfo() is not applied (there is no storage).
std::optional<SyncInfoFile> readInfoFile(const QUrl &url);

// The substitute record for a package whose "info.json" cannot be read:
// apiVersion 5, created now by this device, no client id, no encryption, and
// the workspace id "recovered-" + the bit-stream base 32 of the SHA-256 of the
// URL's full text (62 characters), so the same URL always gives the same id.
SyncInfoFile recoveredInfoFile(const QUrl &url);

} // namespace kelvara
