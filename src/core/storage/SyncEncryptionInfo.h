#pragma once

#include "core/foundation/data/KeyDerivation.h"
#include "core/foundation/types/Result.h"
#include "core/storage/Sealing.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace kelvara {

// The random source of salts and nonces: `count` fresh bytes. The default is
// mxRandomBytes; tests pass fixed bytes to pin sealed goldens.
using RandomBytesSource = std::function<QByteArray(qsizetype count)>;

// The `encryption` object of an encrypted library's "info.json": how the key
// is derived from the password, and a proof value that tells a right
// password from a wrong one before any file is read.
//
// Every member is optional; absent ones are left out when written and read as
// absent. Only kdfIterations, salt and verify are consulted when unlocking.
// Base64 texts are written in the standard alphabet without "=" and read in
// either alphabet, with or without "=".
//
// A plain value; any thread.
struct SyncEncryptionInfo
{
    std::optional<QString> algorithm;    // "aes-256-gcm"
    std::optional<QString> kdf;          // "pbkdf2"
    std::optional<QString> kdfHash;      // "sha256"
    std::optional<qint64> kdfIterations; // 100000 when absent
    std::optional<QString> salt;         // 16 bytes
    std::optional<QString> verify;       // the sealed proof constant

    // The JSON object, absent members left out.
    QVariantMap toJsonObject() const;
    // Decodes the object; a member of the wrong type (a number that is no
    // whole number of the signed 64-bit range for kdfIterations, anything but
    // text for the others) is a JsonError::typeMismatch. Unknown members are
    // ignored, null members are absent.
    static Result<SyncEncryptionInfo> fromJsonObject(const QVariant &object);

    friend bool operator==(const SyncEncryptionInfo &, const SyncEncryptionInfo &) = default;
};

// The text sealed into `verify`. Opening `verify` with a derived key and
// finding these bytes again proves the password. Other devices compare
// against it, so it never changes.
inline constexpr char kSyncEncryptionProofConstant[] = "kelvara library key proof 1";

inline constexpr qint64 kSyncEncryptionDefaultIterations = 100000;

// The highest iteration count an unlock accepts. The count comes from the
// synced "info.json", so a peer could otherwise make every unlock cost up to
// 2^32 iterations (hours). Writers use 100,000; current advice for PBKDF2
// with SHA-256 is about 600,000, and a future writer may well go ten times
// beyond that: 10,000,000 (100 times our own count, some seconds of work)
// leaves that room while bounding what a damaged or hostile file can cost.
inline constexpr qint64 kSyncEncryptionMaxIterations = 10'000'000;

inline constexpr char kSyncEncryptionErrorDomain[] = "SyncEncryptionError";
enum class SyncEncryptionError {
    iterationCountTooHigh = 1, // above kSyncEncryptionMaxIterations: damaged
};

// A fresh encryption set-up: a new 16-byte salt, the key derived from the
// password with 100000 iterations, and the proof constant sealed under it
// with a fresh nonce. Derivation and sealing errors are returned.
struct SyncEncryptionSetup
{
    SyncEncryptionInfo info;
    SymmetricKey key;
};
Result<SyncEncryptionSetup> makeSyncEncryptionSetup(const QString &password, const RandomBytesSource &random);

// The key of `password` for a stored set-up, proven against `verify`:
//  - missing or undecodable salt: warning "Encryption info creation salt
//    failed", nullopt;
//  - an iteration count above kSyncEncryptionMaxIterations: the
//    iterationCountTooHigh error, before any work is done;
//  - an iteration count the derivation refuses (0, negative): the
//    derivation's error; a derivation stopped by `isCancelled`: its
//    cancelled error;
//  - missing or undecodable verify: warning "Encryption info creation verify
//    missing", nullopt;
//  - a proof value shorter than 28 bytes or one that does not authenticate
//    (a wrong password): the seal error;
//  - a proof value that opens to other bytes: warning "Encryption info
//    creation verify failed", nullopt.
Result<std::optional<SymmetricKey>> restoreSyncEncryptionKey(const QString &password,
                                                               const SyncEncryptionInfo &info,
                                                               const CancellationCheck &isCancelled = {});

namespace detail {
// Decoding one member of a JSON object read by JsonReader, as the info file
// does it: absent or null gives nullopt; a value of another kind is a
// JsonError::typeMismatch naming `key`. An integer is a whole number of the
// signed 64-bit range (an integral double too, as other writers may give
// 5.0); true and false are no integers.
Result<std::optional<qint64>> decodeOptionalInteger(const QVariantMap &object, const QString &key);
Result<std::optional<QString>> decodeOptionalText(const QVariantMap &object, const QString &key);
// A JsonError::keyNotFound naming `key`.
Error missingKeyError(const QString &key);
} // namespace detail

} // namespace kelvara
