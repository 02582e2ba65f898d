/*
 * Checks password-based key derivation: known keys, the defaults, refused round counts and
 * cancellation. Each test calls mxDeriveKeyPBKDF2 directly and receives a Result that holds either
 * the key bytes or an error. Keys are compared as lower-case hex, so a mismatch prints as readable
 * text. The tests share no state, so their order does not matter.
 */
#include "core/foundation/data/KeyDerivation.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(KeyDerivation, MatchesPublishedAndReferenceKeys)
{
    const struct {
        const char *name;
        QByteArray password;
        QByteArray salt;
        qint64 rounds;
        QByteArray expectedHex;
    } cases[] = {
        // RFC 7914 section 11, the first 32 of the 64 bytes given there.
        {"RFC 7914, one round", "passwd", "salt", 1,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"},
        {"RFC 7914, 80000 rounds", "Password", "NaCl", 80000,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"},
        // As a library is encrypted: 16-byte salt, 100000 rounds (checked
        // against two independent PBKDF2 implementations).
        {"library defaults", "correct horse", QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"),
         kKeyDerivationRounds, "57f2c2f0739748d516419b062a884666323c583ea4ae165504a81f7b53c62a09"},
        {"empty password and salt", {}, {}, 1,
         "f7ce0b653d2d72a4108cf5abe912ffdd777616dbbb27a70e8204f3ae2d0f6fad"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Result<QByteArray> key = mxDeriveKeyPBKDF2(c.password, c.salt, c.rounds);
        // Fatal on purpose: value() below is read only once the result is known to hold a key. A
        // failure here also skips the remaining cases.
        ASSERT_TRUE(key.ok()) << key.error().message.toStdString();
        EXPECT_EQ(key.value().toHex(), c.expectedHex);
    }
}

TEST(KeyDerivation, DefaultsAreThoseOfLibraryEncryption)
{
    EXPECT_EQ(kDerivedKeyLength, 32);
    EXPECT_EQ(kKeyDerivationRounds, 100000);
    EXPECT_EQ(kKeyDerivationSaltLength, 16);

    const QByteArray salt = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    // The round count is left out, so the key must equal the "library defaults" row above, which
    // passes kKeyDerivationRounds explicitly.
    const Result<QByteArray> key = mxDeriveKeyPBKDF2("correct horse", salt);
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(key.value().toHex(), "57f2c2f0739748d516419b062a884666323c583ea4ae165504a81f7b53c62a09");
}

TEST(KeyDerivation, RefusesIterationCountsOutsideTheUnsigned32BitRange)
{
    // 0 and -1 lie below the range, and 0x100000000 is 4294967296, one above the largest accepted
    // count. Cut to 32 bits it would become 0, so the check has to happen on the 64-bit value.
    for (const qint64 rounds : {qint64(0), qint64(-1), qint64(0x100000000)}) {
        SCOPED_TRACE(rounds);
        const Result<QByteArray> key = mxDeriveKeyPBKDF2("passwd", "salt", rounds);
        ASSERT_FALSE(key.ok());
        EXPECT_EQ(key.error().domain, QStringLiteral("MxKeyDerivationError"));
        EXPECT_EQ(key.error().code, static_cast<int>(KeyDerivationError::invalidRounds));
        EXPECT_EQ(key.error().message,
                  QStringLiteral("Key derivation needs an iteration count from 1 to 4294967295, not ")
                      + QString::number(rounds));
    }
}

TEST(KeyDerivation, StopsWhenItsCancellationCheckAnswersTrue)
{
    // A count that would take many seconds; the first check stops it.
    int asked = 0;
    // The first call compares 1 > 1 and lets the work go on; the second compares 2 > 1 and
    // cancels.
    const Result<QByteArray> key = mxDeriveKeyPBKDF2("passwd", "salt", 4294967295, [&asked] { return ++asked > 1; });
    ASSERT_FALSE(key.ok());
    EXPECT_EQ(key.error().code, static_cast<int>(KeyDerivationError::cancelled));
    // Exactly two calls: once the check has answered true, it is not asked again.
    EXPECT_EQ(asked, 2);

    // A check that never answers true changes nothing.
    const Result<QByteArray> full = mxDeriveKeyPBKDF2("Password", "NaCl", 80000, [] { return false; });
    EXPECT_EQ(full.value().toHex(), "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56");
}

} // namespace
} // namespace kelvara
