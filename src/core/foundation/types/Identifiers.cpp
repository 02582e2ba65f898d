/*
 * Makes random identifiers and words and writes bytes as base-32 text. mxUUID passes a fresh
 * UUID's bytes through mxData to mxBase32Integer, which treats them as one number, while
 * mxBase32Encode hands its bytes to base32Pack, which treats them as a stream of bits. The single
 * byte 0xff shows the difference: "7z" as a number, "zw" as a stream.
 */
#include "core/foundation/types/Identifiers.h"

#include <QRandomGenerator>

#include <deque>

namespace kelvara {

QString mxBase32Integer(const QByteArray &data, int minLength)
{
    // Base-32 digits, most significant first; the number starts as zero.
    std::deque<quint32> digits{0};
    for (const char c : data) {
        // number = number * 256 + byte, digit by digit from the low end.
        quint32 carry = static_cast<quint8>(c);
        for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
            // A digit is at most 31 and the carry at most 255, so v stays at or below 8191. For
            // the bytes 01 00 the digit 1 gives v = 256, leaving digit 0 and carry 8, which reads
            // "80".
            const quint32 v = *it * 256 + carry;
            *it = v % 32;
            carry = v / 32;
        }
        // A carry of up to 255 can need two more digits, the lower one pushed first.
        while (carry > 0) {
            digits.push_front(carry % 32);
            carry /= 32;
        }
    }
    while (digits.size() > 1 && digits.front() == 0)
        digits.pop_front();

    QString text;
    const qsizetype padding = qMax<qsizetype>(0, minLength - qsizetype(digits.size()));
    text.reserve(padding + qsizetype(digits.size()));
    text.fill(u'0', padding);
    for (const quint32 d : digits)
        text.append(QLatin1Char(kIdAlphabet[d]));
    return text;
}

QByteArray mxData(const QUuid &uuid)
{
    return uuid.toRfc4122();
}

QString mxUUID()
{
    return mxBase32Integer(mxData(QUuid::createUuid()), 26);
}

QString detail::base32Pack(const QByteArray &data, const char *alphabet)
{
    QString text;
    text.reserve((data.size() * 8 + 4) / 5);
    quint32 buffer = 0; // the bits not yet written, in the low `bits` bits
    int bits = 0;
    for (const char c : data) {
        buffer = (buffer << 8) | static_cast<quint8>(c);
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            text.append(QLatin1Char(alphabet[(buffer >> bits) & 0x1f]));
        }
        // At most 4 bits stay pending, so the buffer never grows beyond 12 bits.
        buffer &= (1u << bits) - 1;
    }
    if (bits > 0)
        text.append(QLatin1Char(alphabet[(buffer << (5 - bits)) & 0x1f]));
    return text;
}

QString mxBase32Encode(const QByteArray &data)
{
    return detail::base32Pack(data, kIdAlphabet);
}

QString uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString uuidShort()
{
    return QString::fromLatin1(QUuid::createUuid().toRfc4122().toHex());
}

QString randomString()
{
    // QRandomGenerator::system() reads the kernel's cryptographic generator.
    return randomString([] { return QRandomGenerator::system()->generate(); });
}

QString randomString(const Random32 &random)
{
    static constexpr char consonants[] = "bcdfghjklmnpqrstvwxz";
    static constexpr char vowels[] = "aeiouy";
    constexpr quint32 consonantCount = sizeof(consonants) - 1;
    constexpr quint32 vowelCount = sizeof(vowels) - 1;

    // The first draw sets the length and each later one picks a letter: 1, 4, 0, 1 gives length 3
    // and "ube".
    const int length = int(random() % 10) + 2;
    QString word;
    word.reserve(length);
    // Counting down to 2 makes the last letter a vowel whatever the length.
    for (int k = length + 1; k >= 2; --k) {
        if (k % 2 == 1)
            word.append(QLatin1Char(consonants[random() % consonantCount]));
        else
            word.append(QLatin1Char(vowels[random() % vowelCount]));
    }
    return word;
}

} // namespace kelvara
