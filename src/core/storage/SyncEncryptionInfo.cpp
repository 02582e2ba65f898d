/*
 * Creates, stores and checks the settings that turn a library password into its key.
 * makeSyncEncryptionSetup() derives a key from a new salt and seals a known text under it;
 * restoreSyncEncryptionKey() repeats the derivation from the stored salt and iteration count and
 * accepts the key if the sealed text opens to the same bytes. Between the two, the settings travel
 * as a JSON object through toJsonObject() and fromJsonObject(). The member decoders in `detail`
 * keep an absent value apart from one of the wrong type, so that callers can decide whether
 * absence is an error.
 */
#include "core/storage/SyncEncryptionInfo.h"

#include "core/foundation/data/DataHelpers.h"
#include "core/foundation/json/JsonReader.h"
#include "core/foundation/data/KeyDerivation.h"
#include "core/foundation/types/LenientConversions.h"
#include "core/foundation/logging/MxLogger.h"

#include <openssl/crypto.h>

#include <cmath>
#include <limits>
#include <utility>

namespace kelvara {

namespace {

const QString kAlgorithm = QStringLiteral("algorithm");
const QString kKdf = QStringLiteral("kdf");
const QString kKdfHash = QStringLiteral("kdfHash");
const QString kKdfIterations = QStringLiteral("kdfIterations");
const QString kSalt = QStringLiteral("salt");
const QString kVerify = QStringLiteral("verify");

Error typeMismatch(const QString &key, const char *expected)
{
    return Error::make(QString::fromLatin1(kJsonErrorDomain), JsonError::typeMismatch,
                       QStringLiteral("Expected %1 for the key \"%2\"").arg(QLatin1String(expected), key));
}

// Standard base64 without "=": how the salt and the proof value are written.
QString unpaddedBase64(const QByteArray &data)
{
    // A 16-byte salt encodes to 24 characters ending in "==", which leaves 22 here.
    QString text = toBase64String(data);
    while (text.endsWith(u'='))
        text.chop(1);
    return text;
}

// Either alphabet, with or without "=".
std::optional<QByteArray> lenientBase64(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    return dataFromCanonicalBase64(*text);
}

// The derived key as a key value; the intermediate bytes are wiped.
Result<SymmetricKey> deriveKey(const QString &password, const QByteArray &salt, qint64 iterations,
                                 const CancellationCheck &isCancelled = {})
{
    Result<QByteArray> derived = mxDeriveKeyPBKDF2(password.toUtf8(), salt, iterations, isCancelled);
    if (!derived)
        return derived.error();
    // QByteArray shares its buffer between copies: if another copy still held it, data() below
    // would detach and the wipe would reach just the new buffer. Hence the move.
    QByteArray bytes = std::move(derived).value();
    std::optional<SymmetricKey> key = SymmetricKey::fromData(bytes);
    OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
    // fromData() gives nullopt for any length but 32, so the dereference below relies on the
    // derivation returning exactly 32 bytes.
    Q_ASSERT_X(key, "deriveKey", "PBKDF2 gave a key of another length than 32 bytes");
    return *key;
}

} // namespace

namespace detail {

Error missingKeyError(const QString &key)
{
    return Error::make(QString::fromLatin1(kJsonErrorDomain), JsonError::keyNotFound,
                       QStringLiteral("No value for the key \"%1\"").arg(key));
}

// There are three outcomes: a number, an empty optional for a missing or null member, and an error
// for a value of another kind. A caller that needs the member must check for the empty optional
// itself.
Result<std::optional<qint64>> decodeOptionalInteger(const QVariantMap &object, const QString &key)
{
    const auto found = object.constFind(key);
    if (found == object.cend())
        return std::optional<qint64>();
    const QVariant &value = *found;
    switch (variantKind(value)) {
    case VariantKind::Absent:
    case VariantKind::Null:
        return std::optional<qint64>();
    case VariantKind::Integer:
        return std::optional<qint64>(value.toLongLong());
    case VariantKind::Unsigned:
        // A larger value would turn negative in the cast: 9223372036854775807 passes,
        // 9223372036854775808 is refused.
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return typeMismatch(key, "an integer");
        return std::optional<qint64>(qint64(value.toULongLong()));
    case VariantKind::Double: {
        // 5.0 passes and gives 5; 5.5 differs from its truncated value and is refused, as are NaN
        // and the infinities. The range has to be checked before the cast, since converting a
        // double that does not fit is undefined behaviour. The lower bound, -2^63, is itself a
        // valid qint64 and is accepted.
        const double number = value.toDouble();
        // 2^63 itself is out of range: the upper bound is exclusive.
        if (!std::isfinite(number) || std::trunc(number) != number || number < -9223372036854775808.0
            || number >= 9223372036854775808.0)
            return typeMismatch(key, "an integer");
        return std::optional<qint64>(qint64(number));
    }
    // With each kind listed and no default label, a compiler can warn here when a new kind is
    // added to the enum.
    case VariantKind::Bool:
    case VariantKind::Decimal:
    case VariantKind::Text:
    case VariantKind::Data:
    case VariantKind::Date:
    case VariantKind::Url:
    case VariantKind::Map:
    case VariantKind::List:
    case VariantKind::Encodable:
    case VariantKind::Other:
        return typeMismatch(key, "an integer");
    }
    return typeMismatch(key, "an integer");
}

Result<std::optional<QString>> decodeOptionalText(const QVariantMap &object, const QString &key)
{
    const auto found = object.constFind(key);
    if (found == object.cend())
        return std::optional<QString>();
    switch (variantKind(*found)) {
    case VariantKind::Absent:
    case VariantKind::Null:
        return std::optional<QString>();
    // Nothing is converted to text: the number 5 is a mismatch, not "5". An empty text counts as
    // present.
    case VariantKind::Text:
        return std::optional<QString>(found->toString());
    case VariantKind::Bool:
    case VariantKind::Integer:
    case VariantKind::Unsigned:
    case VariantKind::Double:
    case VariantKind::Decimal:
    case VariantKind::Data:
    case VariantKind::Date:
    case VariantKind::Url:
    case VariantKind::Map:
    case VariantKind::List:
    case VariantKind::Encodable:
    case VariantKind::Other:
        return typeMismatch(key, "a text");
    }
    return typeMismatch(key, "a text");
}

} // namespace detail

QVariantMap SyncEncryptionInfo::toJsonObject() const
{
    // QVariantMap sorts by key, so the order of the inserts has no effect on the result.
    QVariantMap object;
    if (algorithm)
        object.insert(kAlgorithm, *algorithm);
    if (kdf)
        object.insert(kKdf, *kdf);
    if (kdfHash)
        object.insert(kKdfHash, *kdfHash);
    if (kdfIterations)
        object.insert(kKdfIterations, *kdfIterations);
    if (salt)
        object.insert(kSalt, *salt);
    if (verify)
        object.insert(kVerify, *verify);
    return object;
}

Result<SyncEncryptionInfo> SyncEncryptionInfo::fromJsonObject(const QVariant &value)
{
    if (variantKind(value) != VariantKind::Map)
        return typeMismatch(QStringLiteral("encryption"), "an object");
    const QVariantMap object = value.toMap();

    SyncEncryptionInfo info;
    // Each pair ties a JSON key to the member it fills, and the first mismatch ends the decoding.
    // A new text member needs a pair here and an insert in toJsonObject(), or it is lost between
    // writing and reading.
    for (const auto &[key, member] : {std::pair{&kAlgorithm, &info.algorithm}, std::pair{&kKdf, &info.kdf},
                                      std::pair{&kKdfHash, &info.kdfHash}, std::pair{&kSalt, &info.salt},
                                      std::pair{&kVerify, &info.verify}}) {
        Result<std::optional<QString>> text = detail::decodeOptionalText(object, *key);
        if (!text)
            return text.error();
        *member = text.value();
    }
    Result<std::optional<qint64>> iterations = detail::decodeOptionalInteger(object, kKdfIterations);
    if (!iterations)
        return iterations.error();
    info.kdfIterations = iterations.value();
    return info;
}

Result<SyncEncryptionSetup> makeSyncEncryptionSetup(const QString &password, const RandomBytesSource &random)
{
    // The source is asked twice, for the salt first and for the nonce later; a source that replays
    // fixed bytes depends on this order.
    const QByteArray salt = random(kKeyDerivationSaltLength);
    Result<SymmetricKey> key = deriveKey(password, salt, kSyncEncryptionDefaultIterations);
    if (!key)
        return key.error();
    // The constant goes in without its terminating NUL, as 27 bytes, so the sealed proof has 55. A
    // source that returns a nonce of another length makes sealBox() fail, and that error is
    // returned.
    Result<QByteArray> proof
        = sealBox(QByteArray(kSyncEncryptionProofConstant), key.value(), random(kSealNonceLength));
    if (!proof)
        return proof.error();

    SyncEncryptionInfo info;
    info.algorithm = QStringLiteral("aes-256-gcm");
    info.kdf = QStringLiteral("pbkdf2");
    info.kdfHash = QStringLiteral("sha256");
    info.kdfIterations = kSyncEncryptionDefaultIterations;
    info.salt = unpaddedBase64(salt);
    info.verify = unpaddedBase64(proof.value());
    return SyncEncryptionSetup{std::move(info), key.value()};
}

Result<std::optional<SymmetricKey>> restoreSyncEncryptionKey(const QString &password,
                                                               const SyncEncryptionInfo &info,
                                                               const CancellationCheck &isCancelled)
{
    const std::optional<QByteArray> salt = lenientBase64(info.salt);
    if (!salt) {
        log.warning(QStringLiteral("Encryption info creation salt failed"));
        return std::optional<SymmetricKey>();
    }
    // An absent count means 100000. A stored 10000000 is still accepted and 10000001 is refused;
    // zero and negative counts pass this check and are left to the derivation.
    const qint64 iterations = info.kdfIterations.value_or(kSyncEncryptionDefaultIterations);
    if (iterations > kSyncEncryptionMaxIterations) {
        const QString message = QStringLiteral("The library's encryption settings are damaged: %1 key derivation "
                                               "iterations are far more than any writer uses (at most %2 are "
                                               "accepted)")
                                    .arg(iterations)
                                    .arg(kSyncEncryptionMaxIterations);
        log.error(QStringLiteral("#lib ") + message);
        return Error::make(QString::fromLatin1(kSyncEncryptionErrorDomain), SyncEncryptionError::iterationCountTooHigh,
                           message);
    }
    Result<SymmetricKey> key = deriveKey(password, *salt, iterations, isCancelled);
    if (!key)
        return key.error();

    // Looked at after the derivation, so a derivation error or a cancellation is reported ahead of
    // a missing proof value.
    const std::optional<QByteArray> verify = lenientBase64(info.verify);
    if (!verify) {
        log.warning(QStringLiteral("Encryption info creation verify missing"));
        return std::optional<SymmetricKey>();
    }
    // A wrong password normally ends here: its key differs, the tag does not match, and the caller
    // gets authenticationFailure rather than nullopt.
    Result<QByteArray> proof = openBox(*verify, key.value());
    if (!proof)
        return proof.error();
    // Reached with a key that did authenticate the box, so a difference means that another text
    // was sealed, not that the password was mistyped.
    if (proof.value() != QByteArray(kSyncEncryptionProofConstant)) {
        log.warning(QStringLiteral("Encryption info creation verify failed"));
        return std::optional<SymmetricKey>();
    }
    return std::optional<SymmetricKey>(key.value());
}

} // namespace kelvara
