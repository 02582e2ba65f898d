#include "core/foundation/data/KeyDerivation.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <memory>

namespace kelvara {
namespace {

struct MacFree
{
    void operator()(EVP_MAC *mac) const noexcept { EVP_MAC_free(mac); }
};
struct MacCtxFree
{
    void operator()(EVP_MAC_CTX *ctx) const noexcept { EVP_MAC_CTX_free(ctx); }
};

// The error OpenSSL queued for this thread, as an Error with its code; the
// queue is emptied so later calls start clean.
Error cryptoLibraryError()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return Error{QString::fromLatin1(kCryptoLibraryErrorDomain), -1,
                     QStringLiteral("Key derivation failed")};
    char reason[256] = {};
    ERR_error_string_n(code, reason, sizeof reason);
    return Error{QString::fromLatin1(kCryptoLibraryErrorDomain), static_cast<int>(code),
                 QStringLiteral("Key derivation failed: ") + QString::fromLatin1(reason)};
}

// One HMAC-SHA-256 over `data` with the key `ctx` was set up with; the
// context is reset to that key first.
bool hmac(EVP_MAC_CTX *ctx, const unsigned char *data, size_t size, unsigned char *out)
{
    size_t written = 0;
    return EVP_MAC_init(ctx, nullptr, 0, nullptr) == 1 && EVP_MAC_update(ctx, data, size) == 1
           && EVP_MAC_final(ctx, out, &written, kDerivedKeyLength) == 1 && written == kDerivedKeyLength;
}

} // namespace

Result<QByteArray> mxDeriveKeyPBKDF2(const QByteArray &password, const QByteArray &salt, qint64 rounds,
                                     const CancellationCheck &isCancelled)
{
    if (rounds < 1 || rounds > qint64(0xFFFFFFFF))
        return Error::make(QString::fromLatin1(kKeyDerivationErrorDomain), KeyDerivationError::invalidRounds,
                           QStringLiteral("Key derivation needs an iteration count from 1 to 4294967295, not ")
                               + QString::number(rounds));

    // RFC 8018 by hand rather than one EVP_KDF call, so that a long
    // derivation can be stopped between iterations. The key is one block of
    // SHA-256: T = U1 ^ U2 ^ ... ^ Uc, U1 = HMAC(P, S || INT(1)),
    // Ui = HMAC(P, Ui-1).
    const std::unique_ptr<EVP_MAC, MacFree> mac(EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr));
    if (!mac)
        return cryptoLibraryError();
    const std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(EVP_MAC_CTX_new(mac.get()));
    if (!ctx)
        return cryptoLibraryError();
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };
    // The empty QByteArray's data is a valid empty string, never null, which
    // EVP_MAC_init() needs to take it as a (zero-length) key.
    if (EVP_MAC_init(ctx.get(), reinterpret_cast<const unsigned char *>(password.constData()),
                     static_cast<size_t>(password.size()), params)
        != 1)
        return cryptoLibraryError();

    QByteArray first = salt;
    first.append("\0\0\0\1", 4); // INT(1): the first and only block
    unsigned char u[kDerivedKeyLength];
    if (!hmac(ctx.get(), reinterpret_cast<const unsigned char *>(first.constData()), size_t(first.size()), u))
        return cryptoLibraryError();
    QByteArray key(reinterpret_cast<const char *>(u), kDerivedKeyLength);
    for (qint64 round = 2; round <= rounds; ++round) {
        if (round % kKeyDerivationCheckInterval == 0 && isCancelled && isCancelled()) {
            OPENSSL_cleanse(u, sizeof u);
            OPENSSL_cleanse(key.data(), size_t(key.size()));
            return Error::make(QString::fromLatin1(kKeyDerivationErrorDomain), KeyDerivationError::cancelled,
                               QStringLiteral("Key derivation cancelled"));
        }
        if (!hmac(ctx.get(), u, sizeof u, u))
            return cryptoLibraryError();
        for (int i = 0; i < kDerivedKeyLength; ++i)
            key[i] = char(key[i] ^ char(u[i]));
    }
    OPENSSL_cleanse(u, sizeof u);
    return key;
}

} // namespace kelvara
