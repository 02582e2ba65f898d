#include "core/foundation/data/KeyDerivation.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>

namespace kelvara {
namespace {

struct KdfFree
{
    void operator()(EVP_KDF *kdf) const noexcept { EVP_KDF_free(kdf); }
};
struct KdfCtxFree
{
    void operator()(EVP_KDF_CTX *ctx) const noexcept { EVP_KDF_CTX_free(ctx); }
};

// The error OpenSSL queued for this thread, as an Error with its code; the
// queue is emptied so later calls start clean.
Error cryptoLibraryError()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return Error{QString::fromLatin1(kMxCryptoLibraryErrorDomain), -1,
                     QStringLiteral("Key derivation failed")};
    char reason[256] = {};
    ERR_error_string_n(code, reason, sizeof reason);
    return Error{QString::fromLatin1(kMxCryptoLibraryErrorDomain), static_cast<int>(code),
                 QStringLiteral("Key derivation failed: ") + QString::fromLatin1(reason)};
}

} // namespace

Result<QByteArray> mxDeriveKeyPBKDF2(const QByteArray &password, const QByteArray &salt, qint64 rounds)
{
    if (rounds < 1 || rounds > qint64(0xFFFFFFFF))
        return Error::make(QString::fromLatin1(kMxKeyDerivationErrorDomain), MxKeyDerivationError::invalidRounds,
                           QStringLiteral("Key derivation needs an iteration count from 1 to 4294967295, not ")
                               + QString::number(rounds));

    // EVP_KDF rather than PKCS5_PBKDF2_HMAC: the latter takes the count as an
    // int and so cannot pass counts above 2^31 - 1.
    const std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_PBKDF2, nullptr));
    if (!kdf)
        return cryptoLibraryError();
    const std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(kdf.get()));
    if (!ctx)
        return cryptoLibraryError();

    char digest[] = "SHA256";
    uint64_t iterations = static_cast<uint64_t>(rounds);
    // Plain RFC 8018 without the SP 800-132 minimums (salt length, count),
    // which the default provider would otherwise enforce.
    int pkcs5 = 1;
    // OSSL_PARAM wants non-const pointers; the empty QByteArray's data is a
    // valid empty string, never null.
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, const_cast<char *>(password.constData()),
                                          static_cast<size_t>(password.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char *>(salt.constData()),
                                          static_cast<size_t>(salt.size())),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_ITER, &iterations),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS5, &pkcs5),
        OSSL_PARAM_construct_end(),
    };

    QByteArray key(kMxDerivedKeyLength, '\0');
    if (EVP_KDF_derive(ctx.get(), reinterpret_cast<unsigned char *>(key.data()), static_cast<size_t>(key.size()),
                       params)
        != 1)
        return cryptoLibraryError();
    return key;
}

} // namespace kelvara
