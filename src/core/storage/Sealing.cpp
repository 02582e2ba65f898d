/*
 * Seals and opens byte arrays with AES-256-GCM through OpenSSL's EVP interface. A key enters as 32
 * raw bytes through SymmetricKey::fromData() and wipes its own copy when destroyed. sealBox()
 * writes nonce, ciphertext and tag into one buffer; openBox() finds the three parts by position
 * and returns the content once the tag has been checked. Failures come back as errors of one
 * domain, with OpenSSL's reason added when it recorded one.
 */
#include "core/storage/Sealing.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace kelvara {
namespace {

struct CipherContextFree
{
    void operator()(EVP_CIPHER_CTX *ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// EVP_*Update take an int length; larger contents go in pieces of this size.
constexpr qsizetype kUpdateChunk = qsizetype(1) << 30;

Error sealError(SealError code, const QString &message)
{
    return Error::make(QString::fromLatin1(kSealErrorDomain), code, message);
}

Error libraryError(const char *step)
{
    // This takes the oldest entry of the thread's error queue; the rest is cleared so that it
    // cannot be reported for a later, unrelated failure.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    QString message = QStringLiteral("AES-GCM failed in ") + QLatin1String(step);
    if (code != 0) {
        char reason[256] = {};
        ERR_error_string_n(code, reason, sizeof reason);
        message += QLatin1String(": ") + QString::fromLatin1(reason);
    }
    return sealError(SealError::cryptoLibraryFailure, message);
}

unsigned char *bytes(QByteArray &data, qsizetype offset = 0)
{
    return reinterpret_cast<unsigned char *>(data.data()) + offset;
}

const unsigned char *bytes(const QByteArray &data, qsizetype offset = 0)
{
    return reinterpret_cast<const unsigned char *>(data.constData()) + offset;
}

} // namespace

std::optional<SymmetricKey> SymmetricKey::fromData(const QByteArray &data)
{
    if (data.size() != kLength)
        return std::nullopt;
    SymmetricKey key;
    std::copy_n(reinterpret_cast<const unsigned char *>(data.constData()), kLength, key.m_bytes.begin());
    return key;
}

SymmetricKey::~SymmetricKey()
{
    // A plain memset on an object about to die may be optimized away; OPENSSL_cleanse() is not.
    OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
}

QByteArray SymmetricKey::toData() const
{
    return QByteArray(reinterpret_cast<const char *>(m_bytes.data()), kLength);
}

Result<QByteArray> sealBox(const QByteArray &plain, const SymmetricKey &key, const QByteArray &nonce)
{
    if (nonce.size() != kSealNonceLength)
        return sealError(SealError::incorrectParameterSize,
                         QStringLiteral("A sealing nonce has 12 bytes, not %1").arg(nonce.size()));

    const CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return libraryError("EVP_CIPHER_CTX_new");
    // A 12-byte IV is GCM's default, so no IV length needs to be set.
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), bytes(nonce)) != 1)
        return libraryError("EVP_EncryptInit_ex");

    // Left uninitialized because the steps below fill it completely. For 27 bytes of content it
    // has 55: the nonce at 0, the ciphertext from 12 and the tag from 39.
    QByteArray sealed(kSealOverhead + plain.size(), Qt::Uninitialized);
    std::copy_n(nonce.constData(), kSealNonceLength, sealed.data());
    qsizetype out = kSealNonceLength;
    for (qsizetype in = 0; in < plain.size();) {
        // At most 2^30, so the cast to int cannot overflow: 2.5 GiB goes in as pieces of 1, 1 and
        // 0.5 GiB. Empty content skips the loop and gives a 28-byte box.
        const int piece = int(std::min(kUpdateChunk, plain.size() - in));
        int written = 0;
        if (EVP_EncryptUpdate(ctx.get(), bytes(sealed, out), &written, bytes(plain, in), piece) != 1)
            return libraryError("EVP_EncryptUpdate");
        in += piece;
        out += written;
    }
    int finalWritten = 0;
    // GCM writes no further bytes here, but this call completes the tag, which cannot be fetched
    // before it.
    if (EVP_EncryptFinal_ex(ctx.get(), bytes(sealed, out), &finalWritten) != 1)
        return libraryError("EVP_EncryptFinal_ex");
    out += finalWritten;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kSealTagLength, bytes(sealed, out)) != 1)
        return libraryError("EVP_CTRL_GCM_GET_TAG");
    Q_ASSERT_X(out + kSealTagLength == sealed.size(), "sealBox", "GCM wrote another length than its input");
    return sealed;
}

Result<QByteArray> openBox(const QByteArray &sealed, const SymmetricKey &key)
{
    if (sealed.size() < kSealOverhead)
        return sealError(SealError::incorrectParameterSize,
                         QStringLiteral("Sealed data of %1 bytes is too short; it has at least 28").arg(sealed.size()));

    // Not negative after the check above; a box of exactly 28 bytes has empty content.
    const qsizetype contentLength = sealed.size() - kSealOverhead;
    const CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return libraryError("EVP_CIPHER_CTX_new");
    // The box starts with its nonce, so the start of `sealed` serves as the 12-byte IV.
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), bytes(sealed)) != 1)
        return libraryError("EVP_DecryptInit_ex");

    QByteArray plain(contentLength, Qt::Uninitialized);
    qsizetype out = 0;
    for (qsizetype in = 0; in < contentLength;) {
        const int piece = int(std::min(kUpdateChunk, contentLength - in));
        int written = 0;
        if (EVP_DecryptUpdate(ctx.get(), bytes(plain, out), &written, bytes(sealed, kSealNonceLength + in), piece)
            != 1)
            return libraryError("EVP_DecryptUpdate");
        in += piece;
        out += written;
    }
    // The tag is only read; OpenSSL's interface takes a non-const pointer.
    QByteArray tag = sealed.right(kSealTagLength);
    // The expected tag has to be set before EVP_DecryptFinal_ex(), which compares it with the
    // computed one. Until that succeeds, `plain` holds unauthenticated bytes.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kSealTagLength, bytes(tag)) != 1)
        return libraryError("EVP_CTRL_GCM_SET_TAG");
    int finalWritten = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), bytes(plain, out), &finalWritten) != 1) {
        // A mismatch is an expected outcome, so nothing it queued may turn up in a later
        // libraryError().
        ERR_clear_error();
        // The plaintext of a box that does not authenticate is never handed out.
        OPENSSL_cleanse(plain.data(), static_cast<size_t>(plain.size()));
        return sealError(SealError::authenticationFailure,
                         QStringLiteral("Sealed data did not authenticate (wrong key or damaged data)"));
    }
    return plain;
}

} // namespace kelvara
