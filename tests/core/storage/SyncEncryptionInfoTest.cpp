/*
 * Pins the byte layout of sealed boxes and the way an encryption set-up and a password lead back
 * to the key. The sealing tests use fixed keys and nonces, so results can be compared byte for
 * byte. The unlock tests start from one known set-up, change a member and pass it to tryUnlock,
 * which answers with a bool, log lines and the stored key, or to mxRestoreKey, which hands back
 * the key or the error itself.
 */
#include "core/storage/SyncEncryptionInfo.h"

#include "core/foundation/data/DataHelpers.h"
#include "core/foundation/data/KeyDerivation.h"
#include "core/storage/MxStorage.h"
#include "core/storage/MxStorageSystem.h"
#include "core/storage/Sealing.h"
#include "StorageTestSupport.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using storagetest::countingBytes;
using test::LogRecorder;
using test::PackageFolder;
using storagetest::scriptedRandom;

SymmetricKey keyFromHex(const char *hex)
{
    // Takes the value without a check, so the hex must decode to a length that a key accepts; here
    // that is 64 digits for 32 bytes.
    return SymmetricKey::fromData(QByteArray::fromHex(hex)).value();
}

TEST(Sealing, SealedBytesMatchKnownAnswers)
{
    // Test cases 13 to 15 of the GCM specification (AES-256, 96-bit IV, no
    // additional data), stored as nonce | ciphertext | tag.
    const struct {
        const char *name;
        const char *key;
        const char *nonce;
        const char *plain;
        // The 16-byte tag follows the ciphertext directly, so for empty content these 32 digits
        // are the tag alone.
        const char *cipherAndTag;
    } cases[] = {
        {"empty content", "0000000000000000000000000000000000000000000000000000000000000000",
         "000000000000000000000000", "", "530f8afbc74536b9a963b4f1c4cb738b"},
        {"one zero block", "0000000000000000000000000000000000000000000000000000000000000000",
         "000000000000000000000000", "00000000000000000000000000000000",
         "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
        {"four blocks", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
         "cafebabefacedbaddecaf888",
         "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
         "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015adb094dac5d93471bdec1a502270e3cc6c"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const SymmetricKey key = keyFromHex(c.key);
        const QByteArray plain = QByteArray::fromHex(c.plain);
        const QByteArray sealed = sealBox(plain, key, QByteArray::fromHex(c.nonce)).value();
        // toHex writes lower-case digits, so the expected values must be in lower case as well.
        EXPECT_EQ(sealed.toHex(), QByteArray(c.nonce) + c.cipherAndTag);
        // A box is 12 bytes of nonce and 16 of tag longer than its content: one block of 16 gives
        // 44.
        EXPECT_EQ(sealed.size(), plain.size() + 28);
        EXPECT_EQ(openBox(sealed, key).value(), plain);
    }
}

TEST(Sealing, DamagedOrShortBoxesNeverOpen)
{
    const SymmetricKey key = keyFromHex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
    const QByteArray sealed = sealBox("transaction content", key, countingBytes(1, 12)).value();

    // The 19 bytes of text make a box of 47. Positions 0 and 11 are the ends of the nonce, 12 is
    // the first ciphertext byte, 23 lies within the ciphertext and 46 ends the tag, so damage in
    // each part is tried.
    for (const qsizetype position : {qsizetype(0), qsizetype(11), qsizetype(12), sealed.size() / 2, sealed.size() - 1}) {
        SCOPED_TRACE(position);
        QByteArray flipped = sealed;
        // Flipping one bit makes sure that the byte differs, whatever it was.
        flipped[position] = char(flipped[position] ^ 0x01);
        const Result<QByteArray> opened = openBox(flipped, key);
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error().domain, QLatin1String(kSealErrorDomain));
        EXPECT_EQ(opened.error().code, int(SealError::authenticationFailure));
    }
    const Result<QByteArray> otherKey = openBox(sealed, keyFromHex("00000000000000000000000000000000000000000000000000000000000000ff"));
    ASSERT_FALSE(otherKey.ok());
    EXPECT_EQ(otherKey.error().code, int(SealError::authenticationFailure));

    // Sealed empty text has 28 bytes, the least a box can have, so 27 is the longest that is too
    // short. It is refused for its size and not as a failed authentication.
    for (const int length : {0, 27}) {
        SCOPED_TRACE(length);
        const Result<QByteArray> opened = openBox(sealBox("", key, countingBytes(1, 12)).value().repeated(2).left(length), key);
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error().code, int(SealError::incorrectParameterSize));
    }
    // A nonce one byte short of 12 is refused when sealing.
    EXPECT_EQ(sealBox("x", key, countingBytes(1, 11)).error().code, int(SealError::incorrectParameterSize));
}

TEST(SyncEncryptionInfo, ProofConstantNeverChanges)
{
    // Every encrypted library's verify value seals these bytes.
    EXPECT_EQ(QByteArray(kSyncEncryptionProofConstant), QByteArray("kelvara library key proof 1"));
}

TEST(SyncEncryptionInfo, NewSetUpHasTheWrittenValues)
{
    PackageFolder package;
    MxStorageSystem storage(package.url());
    const SyncEncryptionInfo info = storage.createEncryptionInfo(QStringLiteral("secret")).value();
    EXPECT_EQ(info.algorithm, QStringLiteral("aes-256-gcm"));
    EXPECT_EQ(info.kdf, QStringLiteral("pbkdf2"));
    EXPECT_EQ(info.kdfHash, QStringLiteral("sha256"));
    EXPECT_EQ(info.kdfIterations, 100000);
    ASSERT_TRUE(info.salt && info.verify);
    // 16 salt bytes take 24 base64 characters, of which the last two are fill; without the fill 22
    // remain.
    EXPECT_EQ(info.salt->size(), 22);
    EXPECT_FALSE(info.salt->contains(u'=') || info.verify->contains(u'='));
    // The sealed proof is 28 bytes longer than its text. sizeof also counts the closing NUL, hence
    // the minus 1: 28 + 27 = 55.
    EXPECT_EQ(dataFromCanonicalBase64(*info.verify)->size(), 28 + qsizetype(sizeof kSyncEncryptionProofConstant) - 1);
    ASSERT_TRUE(storage.encryptionKey());
    // Creating the set-up also stores the key, and deriving it again from the password and the
    // written values must give the same one.
    EXPECT_EQ(storage.mxRestoreKey(QStringLiteral("secret"), info).value(), storage.encryptionKey());
}

// Each test starts with a storage that has no key, and with its own copy of the known set-up,
// which it may change freely.
class SyncEncryptionUnlockTest : public ::testing::Test
{
protected:
    // Salt 00..0f, nonce 10..1b, password "correct horse": the values of the
    // encrypted info-file golden.
    static SyncEncryptionInfo goldenInfo()
    {
        SyncEncryptionInfo info;
        info.algorithm = QStringLiteral("aes-256-gcm");
        info.kdf = QStringLiteral("pbkdf2");
        info.kdfHash = QStringLiteral("sha256");
        info.kdfIterations = 100000;
        info.salt = QStringLiteral("AAECAwQFBgcICQoLDA0ODw");
        info.verify = QStringLiteral("EBESExQVFhcYGRobGcFxfD/vJSG639ywCPwXoWR2ommCIDVSQMB8ElufmD1o1iW2kOuFJdSQ0A");
        return info;
    }
    // What PBKDF2 gives for the password, salt and iteration count of the set-up above.
    static QByteArray goldenKey() { return QByteArray::fromHex("57f2c2f0739748d516419b062a884666323c583ea4ae165504a81f7b53c62a09"); }

    // Declared before the storage, which takes its URL while it is constructed.
    PackageFolder package;
    MxStorageSystem storage{package.url()};
    LogRecorder logs;
};

TEST_F(SyncEncryptionUnlockTest, RightPasswordUnlocksWhateverTheSaltsForm)
{
    // Every case must lead to the same key: fill characters in the salt make no difference, a
    // missing iteration count works like 100000, and the algorithm name has no influence.
    const struct {
        const char *name;
        QString salt;
        std::optional<qint64> iterations;
        std::optional<QString> algorithm;
    } cases[] = {
        {"as written", QStringLiteral("AAECAwQFBgcICQoLDA0ODw"), 100000, QStringLiteral("aes-256-gcm")},
        {"with fill", QStringLiteral("AAECAwQFBgcICQoLDA0ODw=="), 100000, QStringLiteral("aes-256-gcm")},
        {"no iteration count", QStringLiteral("AAECAwQFBgcICQoLDA0ODw"), std::nullopt, QStringLiteral("aes-256-gcm")},
        {"another algorithm named", QStringLiteral("AAECAwQFBgcICQoLDA0ODw"), 100000, QStringLiteral("rot13")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SyncEncryptionInfo info = goldenInfo();
        info.salt = c.salt;
        info.kdfIterations = c.iterations;
        info.algorithm = c.algorithm;
        // Removes the key of the round before, which would otherwise hide an unlock that stored
        // nothing.
        storage.setEncryptionKey(std::nullopt);
        EXPECT_TRUE(storage.tryUnlock(QStringLiteral("correct horse"), info));
        ASSERT_TRUE(storage.encryptionKey());
        EXPECT_EQ(storage.encryptionKey()->toData(), goldenKey());
    }
    // One line for each of the four cases above.
    EXPECT_EQ(logs.count(MxLogLevel_info, QStringLiteral("Unlock successful")), 4);

    // The URL-safe alphabet: a salt with "+" and "/" written with "-" and "_".
    const QByteArray salt = QByteArray::fromHex("fbfffefb00000000000000000000003e");
    // The salt starts with fb ff fe, which splits into the 6-bit values 62, 63, 63, 62. That is
    // "+//+" in the standard alphabet and "-__-" in the URL-safe one, so the two forms really
    // differ.
    SyncEncryptionInfo info = goldenInfo();
    const SymmetricKey key = SymmetricKey::fromData(mxDeriveKeyPBKDF2("pw", salt, 100000).value()).value();
    // The proof of the known set-up belongs to another key, so a new one is sealed with the key
    // derived here.
    info.verify = toBase64String(sealBox(kSyncEncryptionProofConstant, key, countingBytes(0, 12)).value());
    for (const QString &form : {toBase64String(salt), canonicalBase64String(salt)}) {
        SCOPED_TRACE(form.toStdString());
        info.salt = form;
        EXPECT_EQ(storage.mxRestoreKey(QStringLiteral("pw"), info).value(), key);
    }
}

TEST_F(SyncEncryptionUnlockTest, WrongPasswordIsRefusedAndChangesNothing)
{
    // Differs from the right password only in the case of its first letter.
    EXPECT_FALSE(storage.tryUnlock(QStringLiteral("Correct horse"), goldenInfo()));
    EXPECT_FALSE(storage.encryptionKey());
    EXPECT_EQ(logs.count(MxLogLevel_warning, QStringLiteral("Unlock error: ")), 1);
    // The same failure seen directly: a wrong password derives a wrong key, and the proof then
    // fails its authentication. tryUnlock turns that into false and a warning.
    const Result<std::optional<SymmetricKey>> restored = storage.mxRestoreKey(QStringLiteral("wrong"), goldenInfo());
    ASSERT_FALSE(restored.ok());
    EXPECT_EQ(restored.error().code, int(SealError::authenticationFailure));
}

TEST_F(SyncEncryptionUnlockTest, UnusableSetUpsAreRefusedWithTheirWarning)
{
    const SymmetricKey key = SymmetricKey::fromData(goldenKey()).value();
    // Sealed with the right key, so the box opens, and only the comparison with the proof text can
    // refuse it.
    const QString otherProof = toBase64String(sealBox("another text", key, countingBytes(0, 12)).value());
    const struct {
        const char *name;
        std::optional<QString> salt;
        std::optional<QString> verify;
        const char *warning;
    } cases[] = {
        {"no salt", std::nullopt, goldenInfo().verify, "Encryption info creation salt failed"},
        {"salt no base64", QStringLiteral("AAECAwQFBgcICQoLDA0OD"), goldenInfo().verify, "Encryption info creation salt failed"},
        {"no verify", goldenInfo().salt, std::nullopt, "Encryption info creation verify missing"},
        {"verify no base64", goldenInfo().salt, QStringLiteral("%%%%"), "Encryption info creation verify missing"},
        {"proof of other bytes", goldenInfo().salt, otherProof, "Encryption info creation verify failed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SyncEncryptionInfo info = goldenInfo();
        info.salt = c.salt;
        info.verify = c.verify;
        // A recorder for each round, so that the counts of 1 cannot include lines of an earlier
        // case.
        const LogRecorder caseLogs;
        EXPECT_FALSE(storage.tryUnlock(QStringLiteral("correct horse"), info));
        EXPECT_FALSE(storage.encryptionKey());
        EXPECT_EQ(caseLogs.count(MxLogLevel_warning, QLatin1String(c.warning)), 1);
        // These set-ups end in this info line, whereas a password that fails to open the proof
        // ends in the "Unlock error: " warning.
        EXPECT_EQ(caseLogs.count(MxLogLevel_info, QStringLiteral("Unlock failed: wrong password")), 1);
    }
}

TEST_F(SyncEncryptionUnlockTest, ShortProofValueIsTheSizeError)
{
    SyncEncryptionInfo info = goldenInfo();
    // Valid base64, but at 27 bytes one short of nonce and tag together, so it is the box that
    // refuses it and not the decoding.
    info.verify = toBase64String(QByteArray(27, 'x'));
    const Result<std::optional<SymmetricKey>> restored = storage.mxRestoreKey(QStringLiteral("correct horse"), info);
    ASSERT_FALSE(restored.ok());
    EXPECT_EQ(restored.error().code, int(SealError::incorrectParameterSize));
}

TEST_F(SyncEncryptionUnlockTest, IterationCountsOutsideTheAcceptedRangeFailCleanly)
{
    // Counts no derivation can take, and counts far above what any writer
    // uses (refused as damaged before any work, so none of these takes time).
    const struct {
        qint64 iterations;
        // Tells which check refuses the count: zero and below fail in the key derivation, and
        // counts above the maximum fail before it.
        const char *domain;
    } cases[] = {
        {0, kKeyDerivationErrorDomain},
        {-1, kKeyDerivationErrorDomain},
        {std::numeric_limits<qint64>::min(), kKeyDerivationErrorDomain},
        {kSyncEncryptionMaxIterations + 1, kSyncEncryptionErrorDomain},
        {4294967295, kSyncEncryptionErrorDomain},
        {4294967296, kSyncEncryptionErrorDomain},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.iterations);
        SyncEncryptionInfo info = goldenInfo();
        info.kdfIterations = c.iterations;
        const LogRecorder caseLogs;
        EXPECT_FALSE(storage.tryUnlock(QStringLiteral("correct horse"), info));
        EXPECT_FALSE(storage.encryptionKey());
        EXPECT_EQ(caseLogs.count(MxLogLevel_warning, QStringLiteral("Unlock error: ")), 1);
        // Another password gives the same error, since the count is refused before the password
        // could matter.
        const Result<std::optional<SymmetricKey>> restored = storage.mxRestoreKey(QStringLiteral("x"), info);
        ASSERT_FALSE(restored.ok());
        EXPECT_EQ(restored.error().domain, QLatin1String(c.domain));
    }
}

TEST(SyncEncryptionInfo, JsonObjectLeavesAbsentMembersOut)
{
    SyncEncryptionInfo info;
    info.salt = QStringLiteral("s");
    info.kdfIterations = 5;
    const QVariantMap object = info.toJsonObject();
    // QVariantMap keeps its keys sorted, so the order here is not the order in which the members
    // were set.
    EXPECT_EQ(object.keys(), (QStringList{QStringLiteral("kdfIterations"), QStringLiteral("salt")}));
    // Members left out of the object come back as absent, so the round trip gives an equal value.
    EXPECT_EQ(SyncEncryptionInfo::fromJsonObject(object).value(), info);
}

} // namespace
} // namespace kelvara
