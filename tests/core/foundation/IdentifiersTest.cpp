/*
 * Pins the text forms of identifiers with fixed vectors, then checks fresh random ones by pattern
 * and for repeats. Two base32 forms run through the tests: one writes the bytes as a big-endian
 * number, padded in front, the other packs bits from the first byte on, padded at the end. A
 * decoder written in the test confirms the number form independently. The later tests cover
 * pronounceable random strings, MIME type helpers and deep comparison of variants.
 */
#include "core/foundation/types/Identifiers.h"
#include "core/foundation/types/Vav.h"

#include "core/foundation/data/DataHelpers.h"
#include "support/Printers.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <deque>

namespace kelvara {
namespace {

// Each byte equals its index, so a swapped or reversed byte order shows at once.
QByteArray bytes0To15()
{
    return QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
}

// Other devices read these texts back: the vectors are fixed.
TEST(Identifiers, KnownVectorsOfTheThreeBase32Forms)
{
    // The bytes of "abc" are 24 bits, one short of five digits. With the zero bit in front the
    // digits are 6, 2, 24, 19, 3, or "62rk3"; with it at the end they are 12, 5, 17, 6, 6, or
    // "c5h66". The minimum length pads the number form alone.
    const QByteArray ff16(16, char(0xff));
    const struct {
        const char *name;
        QByteArray data;
        int minLength;
        QString integer, packed, vavPacked;
    } cases[] = {
        {"bytes 00 to 0f", bytes0To15(), 26, QStringLiteral("00041061050r3gg28a1c60u3gf"),
         QStringLiteral("000g40r40m30e209185gr38e1w"), QStringLiteral("000G40R40M30E209185GR38E1W")},
        {"abc without padding", QByteArrayLiteral("abc"), 0, QStringLiteral("62rk3"), QStringLiteral("c5h66"),
         QStringLiteral("C5H66")},
        {"abc padded to 26", QByteArrayLiteral("abc"), 26, QString(21, u'0') + QStringLiteral("62rk3"),
         QStringLiteral("c5h66"), QStringLiteral("C5H66")},
        {"sixteen ff", ff16, 26, u'7' + QString(25, u'z'), QString(25, u'z') + u'w',
         QString(25, u'Z') + u'W'},
        {"top bit only", QByteArray::fromHex("80000000000000000000000000000000"), 26,
         QStringLiteral("40000000000000000000000000"), QStringLiteral("g0000000000000000000000000"),
         QStringLiteral("G0000000000000000000000000")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mxBase32Integer(c.data, c.minLength), c.integer);
        EXPECT_EQ(mxBase32Encode(c.data), c.packed);
        EXPECT_EQ(Vav::base32EncodingWithData(c.data), c.vavPacked);
    }
}

TEST(Identifiers, DigestTextOfSha256IsFiftyTwoCharactersEndingInZeroOrG)
{
    const QByteArray digest = QCryptographicHash::hash(QByteArrayLiteral("abc"), QCryptographicHash::Sha256);
    EXPECT_EQ(mxBase32Encode(digest), QStringLiteral("q9w1dfwf077ymga183f5vbh24er06rd3jrbqn75m23zp3wg02ppg"));
    // The number form of a longer input is longer than the minimum and kept whole.
    EXPECT_EQ(mxBase32Integer(digest, 26), QStringLiteral("1ekr2uzry0efx90m2g6ybpq248xg0dgu75gqfaeb847zc7t005dd"));

    // A digest has 256 bits, which is 51 full digits and one bit more. That bit is followed by
    // four zero bits, so the last digit is 0 or 16, and 16 is written g.
    for (int i = 0; i < 64; ++i) {
        const QByteArray d = QCryptographicHash::hash(QByteArray::number(i), QCryptographicHash::Sha256);
        const QString text = mxBase32Encode(d);
        ASSERT_EQ(text.size(), 52);
        EXPECT_TRUE(text.endsWith(u'0') || text.endsWith(u'g')) << text.toStdString();
    }
}

TEST(Identifiers, LengthOfPackedTextIsCeilingOfEightFifthsOfTheBytes)
{
    for (int n = 1; n <= 40; ++n) {
        SCOPED_TRACE(n);
        // Adding 4 before the integer division rounds up: 16 bytes give 132 / 5 = 26 characters, 5
        // bytes give 44 / 5 = 8.
        EXPECT_EQ(mxBase32Encode(QByteArray(n, char(0xa5))).size(), (8 * n + 4) / 5);
    }
}

TEST(Identifiers, EmptyInputGivesTheDocumentedResults)
{
    // The number form has at least one digit even when the minimum is 0, and three zero bytes
    // shrink to the same "0". A caller that needs a fixed width must therefore pass the minimum.
    // For empty input the packed forms differ: one gives an empty string, the other no value.
    EXPECT_EQ(mxBase32Integer(QByteArray(), 26), QString(26, u'0'));
    EXPECT_EQ(mxBase32Integer(QByteArray(), 0), QStringLiteral("0"));
    EXPECT_EQ(mxBase32Integer(QByteArray(3, '\0'), 0), QStringLiteral("0"));
    EXPECT_EQ(mxBase32Encode(QByteArray()), QString());
    EXPECT_EQ(Vav::base32EncodingWithData(QByteArray()), std::nullopt);
}

// Independent check of the number form: repeated division of the big-endian
// number, the way a reader of the id would decode it.
TEST(Identifiers, NumberFormIsTheBigEndianNumberInBase32)
{
    // Multiplies the 16-byte number by 32 and adds the next digit, working from the last byte up.
    // For "10" the last byte becomes 1 and then 1 * 32 + 0 = 32.
    const auto decode = [](const QString &text) {
        std::deque<int> bytes(16, 0);
        for (const QChar c : text) {
            int carry = int(std::string_view(kIdAlphabet).find(char(c.unicode())));
            for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) {
                // At most 255 * 32 + 31 = 8191, so the carry stays at 31 or less. Nothing is
                // carried out of the top byte as long as the text stands for 128 bits or fewer.
                const int v = *it * 32 + carry;
                *it = v & 0xff;
                carry = v >> 8;
            }
        }
        QByteArray out;
        for (const int b : bytes)
            out.append(char(b));
        return out;
    };
    for (int i = 0; i < 50; ++i) {
        const QByteArray data = mxData(QUuid::createUuid());
        EXPECT_EQ(decode(mxBase32Integer(data, 26)), data);
    }
}

TEST(Identifiers, FreshIdsHaveTheirFormAndDoNotRepeat)
{
    // 26 digits hold 130 bits but an id has 128, so the first digit cannot exceed 7. The two
    // alphabets also differ in more than case: this one has no s, the next has S but no U, so
    // changing the case does not convert one form to the other.
    const QRegularExpression id(QStringLiteral("^[0-7][0-9abcdefghjkmnpqrtuvwxyz]{25}$"));
    const QRegularExpression vavShort(QStringLiteral("^[0-9ABCDEFGHJKMNPQRSTVWXYZ]{26}$"));
    // 16 bytes are 128 bits, which take 22 base64 characters of six bits when the padding is left
    // off.
    const QRegularExpression vavUid(QStringLiteral("^[A-Za-z0-9_-]{22}$"));
    const QRegularExpression plainUuid(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QRegularExpression hexUuid(QStringLiteral("^[0-9a-f]{32}$"));

    // One set serves all five forms, so the count of 1000 also rules out a text shared between two
    // of them.
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString values[] = {mxUUID(), Vav::uidShort(), Vav::uid(), uuid(), uuidShort()};
        EXPECT_TRUE(id.match(values[0]).hasMatch()) << values[0].toStdString();
        EXPECT_TRUE(vavShort.match(values[1]).hasMatch()) << values[1].toStdString();
        EXPECT_TRUE(vavUid.match(values[2]).hasMatch()) << values[2].toStdString();
        EXPECT_TRUE(plainUuid.match(values[3]).hasMatch()) << values[3].toStdString();
        EXPECT_TRUE(hexUuid.match(values[4]).hasMatch()) << values[4].toStdString();
        for (const QString &v : values)
            seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 5 * 200);
}

TEST(Identifiers, UuidBytesAreInRfc4122Order)
{
    // In this order the first field 00010203 gives the bytes 00 01 02 03. Copying the fields from
    // memory on a little-endian machine would give 03 02 01 00.
    const QUuid fixed(QStringLiteral("{00010203-0405-0607-0809-0a0b0c0d0e0f}"));
    EXPECT_EQ(mxData(fixed), bytes0To15());
    // The older uid is the canonical base64 of those bytes.
    EXPECT_EQ(canonicalBase64String(mxData(fixed)), QStringLiteral("AAECAwQFBgcICQoLDA0ODw"));
}

TEST(Identifiers, RandomStringAlternatesAndEndsInAVowel)
{
    // A fixed source: the first draw picks the length, the rest the letters.
    const auto sequence = [](std::initializer_list<quint32> values) {
        // The shared pointer keeps the queue alive after this lambda returns and lets copies of
        // the source draw from the same queue. Each list must hold one value for the length and
        // one for each letter, as front() on an empty queue is undefined.
        auto draws = std::make_shared<std::deque<quint32>>(values);
        return Random32([draws] {
            const quint32 v = draws->front();
            draws->pop_front();
            return v;
        });
    };
    // 3 % 10 + 2 = 5 letters; an odd length starts with a vowel. Below, 19 picks z, the last
    // consonant, and 5 picks y, which counts as a vowel. The longest word comes from 9 % 10 + 2 =
    // 11.
    EXPECT_EQ(randomString(sequence({3, 0, 0, 0, 0, 0})), QStringLiteral("ababa")); // length 5
    EXPECT_EQ(randomString(sequence({10, 19, 5})), QStringLiteral("zy"));           // 10 % 10 + 2
    EXPECT_EQ(randomString(sequence({9, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1})), QStringLiteral("ececececece")); // 11

    const QRegularExpression word(QStringLiteral("^(?:[aeiouy]?)(?:[bcdfghjklmnpqrstvwxz][aeiouy])+$"));
    for (int i = 0; i < 200; ++i) {
        const QString w = randomString();
        EXPECT_GE(w.size(), 2);
        EXPECT_LE(w.size(), 11);
        EXPECT_TRUE(word.match(w).hasMatch()) << w.toStdString();
    }
}

TEST(Vav, TypeHelpersFollowTheMimeDatabase)
{
    EXPECT_EQ(Vav::filenameExtensionForUTI(QStringLiteral("application/pdf")), QStringLiteral("pdf"));
    EXPECT_EQ(Vav::filenameExtensionForUTI(QStringLiteral("no/such-type")), QStringLiteral("bin"));

    EXPECT_EQ(Vav::mimeForURL(QUrl(QStringLiteral("file:///tmp/a.pdf"))), QStringLiteral("application/pdf"));
    EXPECT_EQ(Vav::mimeForURL(QUrl(QStringLiteral("https://x.org/site.webmanifest"))),
              QStringLiteral("application/manifest+json"));
    // Without an extension there is no value at all, not a generic type, and urlConformsTo then
    // answers false.
    EXPECT_EQ(Vav::mimeForURL(QUrl(QStringLiteral("file:///tmp/noextension"))), std::nullopt);

    // One match in the list is enough, and C source matches through its parent type text/plain. An
    // empty list matches nothing.
    EXPECT_TRUE(Vav::utiConformsTo(QStringLiteral("text/x-csrc"), {QStringLiteral("image/png"), QStringLiteral("text/plain")}));
    EXPECT_FALSE(Vav::utiConformsTo(QStringLiteral("image/png"), {QStringLiteral("text/plain")}));
    EXPECT_FALSE(Vav::utiConformsTo(QStringLiteral("image/png"), {}));

    EXPECT_TRUE(Vav::urlConformsTo(QUrl(QStringLiteral("file:///a/b.c")), {QStringLiteral("text/plain")}));
    EXPECT_FALSE(Vav::urlConformsTo(QUrl(QStringLiteral("file:///a/b")), {QStringLiteral("text/plain")}));
}

TEST(Vav, DeepEqualComparesInsideMapsAndLists)
{
    const QVariantMap inner{{QStringLiteral("n"), 1}, {QStringLiteral("list"), QVariantList{1, QStringLiteral("x")}}};
    const QVariantMap a{{QStringLiteral("inner"), inner}, {QStringLiteral("s"), QStringLiteral("t")}};
    QVariantMap b = a;
    EXPECT_TRUE(Vav::isDeepEqual(a, b));
    EXPECT_TRUE(Vav::isDeepEqual(QVariantList{1, 2.0}, QVariantList{1.0, 2})); // numbers by value

    QVariantMap changed = inner;
    changed[QStringLiteral("list")] = QVariantList{1, QStringLiteral("y")};
    // The difference lies two levels down, in a list inside the inner map. Changing b leaves a
    // untouched, since Qt containers copy on write.
    b[QStringLiteral("inner")] = changed;
    EXPECT_FALSE(Vav::isDeepEqual(a, b));
    // A list that is a mere prefix of the other is not equal to it.
    EXPECT_FALSE(Vav::isDeepEqual(QVariantList{1, 2}, QVariantList{1}));
    EXPECT_FALSE(Vav::isDeepEqual(QStringLiteral("a"), QVariantList{}));
}

} // namespace
} // namespace kelvara
