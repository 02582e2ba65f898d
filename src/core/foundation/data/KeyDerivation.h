#pragma once

#include "core/foundation/types/Result.h"

#include <QByteArray>
#include <QtGlobal>

#include <functional>

namespace kelvara {

// PBKDF2 (RFC 8018) over HMAC-SHA-256, the derivation of a library's
// encryption key from its password. Other devices derive the same key from the
// same password bytes, salt and iteration count, so the output is exactly the
// standard value with a key length of 32 bytes.

inline constexpr int kDerivedKeyLength = 32;          // bytes of the key
inline constexpr qint64 kKeyDerivationRounds = 100000; // what library storage uses
inline constexpr int kKeyDerivationSaltLength = 16;    // a fresh salt, from mxRandomBytes

// Failures of the cryptography library carry its own error code (OpenSSL's
// packed ERR code, -1 when it queued none) in this domain.
inline constexpr char kCryptoLibraryErrorDomain[] = "OpenSSL";

// Failures found before the library is called.
inline constexpr char kKeyDerivationErrorDomain[] = "MxKeyDerivationError";
enum class KeyDerivationError {
    invalidRounds = 1, // the iteration count is not in 1...4294967295
    cancelled = 2,     // the caller's cancellation check answered true
};

// Asked every few thousand iterations; true stops the derivation.
using CancellationCheck = std::function<bool()>;

// The 32-byte key for `password` (UTF-8 bytes of the user's text) and `salt`
// after `rounds` iterations. Any password and salt bytes are accepted, empty
// ones included. Costs the full iteration count on the calling thread, so
// callers with a count from outside run it off the main thread; when
// `isCancelled` answers true the derivation stops within
// kKeyDerivationCheckInterval iterations with the `cancelled` error.
// Reentrant, any thread.
inline constexpr qint64 kKeyDerivationCheckInterval = 4096;
Result<QByteArray> mxDeriveKeyPBKDF2(const QByteArray &password, const QByteArray &salt,
                                     qint64 rounds = kKeyDerivationRounds,
                                     const CancellationCheck &isCancelled = {});

} // namespace kelvara
