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

inline constexpr int kMxSealNonceLength = 12;
inline constexpr int kMxSealTagLength = 16;
inline constexpr int kMxSealOverhead = kMxSealNonceLength + kMxSealTagLength;

inline constexpr char kMxSealErrorDomain[] = "MxSealError";

enum class MxSealError {
    incorrectParameterSize = 1, // sealed data shorter than 28 bytes, a nonce that is not 12 bytes
    authenticationFailure,      // wrong key, or the sealed bytes were changed
    cryptoLibraryFailure,       // the cipher library itself failed
};

// A 256-bit key. The bytes are wiped when the key is destroyed; copies are
// independent and wiped on their own. A plain value otherwise.
class MxSymmetricKey
{
public:
    static constexpr int kLength = 32;

    // The key of exactly 32 bytes; nullopt for any other length.
    static std::optional<MxSymmetricKey> fromData(const QByteArray &bytes);

    MxSymmetricKey(const MxSymmetricKey &) = default;
    MxSymmetricKey &operator=(const MxSymmetricKey &) = default;
    ~MxSymmetricKey();

    const unsigned char *data() const { return m_bytes.data(); }
    QByteArray toData() const;

    friend bool operator==(const MxSymmetricKey &, const MxSymmetricKey &) = default;

private:
    MxSymmetricKey() = default;

    std::array<unsigned char, kLength> m_bytes{};
};

// Seals `plain` under `key` with `nonce` (12 bytes; any other length is
// incorrectParameterSize). Callers pass fresh random bytes for every seal.
Result<QByteArray> mxSealBox(const QByteArray &plain, const MxSymmetricKey &key, const QByteArray &nonce);

// The plain content of sealed bytes: incorrectParameterSize below 28 bytes,
// authenticationFailure when the tag does not match. Nothing of a box that
// fails is ever returned.
Result<QByteArray> mxOpenBox(const QByteArray &sealed, const MxSymmetricKey &key);

} // namespace kelvara
