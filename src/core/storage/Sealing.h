#pragma once

#include "core/foundation/types/Result.h"

#include <QByteArray>

#include <array>
#include <optional>

namespace kelvara {

// The sealed form of an encrypted library's numbered files (transactions and
// document files) and of its proof value: AES-256-GCM with a 96-bit nonce, a
// 128-bit tag and no additional authenticated data, stored as
//
//   bytes 0..11        the nonce (fresh random bytes for every seal)
//   bytes 12..12+n-1   the ciphertext, as long as the plain content
//   last 16 bytes      the authentication tag
//
// so a sealed file is exactly 28 bytes longer than its content. Other devices
// open these bytes, so the layout never changes.
//
// Stateless; every function may be called from any thread.

inline constexpr int kSealNonceLength = 12;
inline constexpr int kSealTagLength = 16;
inline constexpr int kSealOverhead = kSealNonceLength + kSealTagLength;

inline constexpr char kSealErrorDomain[] = "MxSealError";

enum class SealError {
    incorrectParameterSize = 1, // sealed data shorter than 28 bytes, a nonce that is not 12 bytes
    authenticationFailure,      // wrong key, or the sealed bytes were changed
    cryptoLibraryFailure,       // the cipher library itself failed
};

// A 256-bit key. The bytes are wiped when the key is destroyed; copies are
// independent and wiped on their own. A plain value otherwise.
class SymmetricKey
{
public:
    static constexpr int kLength = 32;

    // The key of exactly 32 bytes; nullopt for any other length.
    static std::optional<SymmetricKey> fromData(const QByteArray &bytes);

    SymmetricKey(const SymmetricKey &) = default;
    SymmetricKey &operator=(const SymmetricKey &) = default;
    ~SymmetricKey();

    const unsigned char *data() const { return m_bytes.data(); }
    QByteArray toData() const;

    friend bool operator==(const SymmetricKey &, const SymmetricKey &) = default;

private:
    SymmetricKey() = default;

    std::array<unsigned char, kLength> m_bytes{};
};

// Seals `plain` under `key` with `nonce` (12 bytes; any other length is
// incorrectParameterSize). Callers pass fresh random bytes for every seal.
Result<QByteArray> sealBox(const QByteArray &plain, const SymmetricKey &key, const QByteArray &nonce);

// The plain content of sealed bytes: incorrectParameterSize below 28 bytes,
// authenticationFailure when the tag does not match. Nothing of a box that
// fails is ever returned.
Result<QByteArray> openBox(const QByteArray &sealed, const SymmetricKey &key);

} // namespace kelvara
