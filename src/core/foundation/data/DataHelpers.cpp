/*
 * Turns bytes into text and back, hashes them, guesses a type and reads a device up to a bound.
 * The conversions build on one another: canonical Base64 is rewritten to the standard form before
 * decoding, and the text digests encode to UTF-8 and go on to the byte versions, which meet in one
 * local helper. No state is kept between calls; only the bounded read changes its argument, by
 * advancing the device.
 */
#include "core/foundation/data/DataHelpers.h"

#include "core/foundation/logging/LogAssert.h"

#include <QCryptographicHash>
#include <QStringDecoder>

#include <algorithm>

namespace kelvara {

namespace {

bool isBase64Letter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+'
        || c == u'/';
}

// The digest functions all end here, so the check for empty data covers the text overloads too.
QByteArray digest(const QByteArray &data, QCryptographicHash::Algorithm algorithm)
{
    KELVARA_ASSERT(!data.isEmpty());
    return QCryptographicHash::hash(data, algorithm);
}

} // namespace

QString toBase64String(const QByteArray &data)
{
    return QString::fromLatin1(data.toBase64());
}

QString canonicalBase64String(const QByteArray &data)
{
    return QString::fromLatin1(data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<QByteArray> dataFromBase64(const QString &text)
{
    const qsizetype length = text.size();
    // Empty text passes this test and decodes to an empty array, not to nullopt.
    if (length % 4 != 0)
        return std::nullopt;
    // Up to two "=" close the text; everything before them is the alphabet.
    qsizetype padding = 0;
    // Stopping at two leaves a third "=" to the alphabet check: "QQ==" has padding 2 and decodes,
    // while "Q===" is refused at its second character.
    while (padding < 2 && padding < length && text.at(length - 1 - padding) == u'=')
        ++padding;
    for (qsizetype i = 0; i < length - padding; ++i) {
        if (!isBase64Letter(text.at(i).unicode()))
            return std::nullopt;
    }
    // The loop above let only ASCII through, so toLatin1() loses nothing here.
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded.decoded);
}

std::optional<QByteArray> dataFromCanonicalBase64(const QString &text)
{
    QString standard = text;
    standard.replace(u'-', u'+').replace(u'_', u'/');
    // "-_8" becomes "+/8=" and gives 0xFB 0xFF. A remainder of 1 can't be valid: "A" grows to
    // "A===", which dataFromBase64 refuses.
    while (standard.size() % 4 != 0)
        standard.append(u'=');
    return dataFromBase64(standard);
}

std::optional<QString> string(const QByteArray &data)
{
    if (data.isEmpty())
        return std::nullopt;
    // Decode the bytes exactly: a leading byte-order mark is kept as U+FEFF,
    // and a sequence cut off at the end is an error, not pending input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(data);
    if (!utf8.hasError())
        return text;
    // A lone 0xE9 is no valid UTF-8 and becomes "é" here; 0xC3 0xA9 gives the same letter above.
    return QString::fromLatin1(data);
}

QString mvSHA1HexString(const QByteArray &data)
{
    return QString::fromLatin1(digest(data, QCryptographicHash::Sha1).toHex());
}

QByteArray mvSHA256Data(const QByteArray &data)
{
    return digest(data, QCryptographicHash::Sha256);
}

QString mvSHA256HexString(const QByteArray &data)
{
    return QString::fromLatin1(mvSHA256Data(data).toHex());
}

QString mvSHA2HexString(const QByteArray &data)
{
    return mvSHA256HexString(data);
}

QString mvSHA2Base64String(const QByteArray &data)
{
    return toBase64String(mvSHA256Data(data));
}

QString mvSHA1HexString(const QString &text)
{
    return mvSHA1HexString(text.toUtf8());
}

QString mvSHA256HexString(const QString &text)
{
    return mvSHA256HexString(text.toUtf8());
}

QString mvSHA2HexString(const QString &text)
{
    return mvSHA256HexString(text.toUtf8());
}

std::optional<QString> guessMimeType(const QByteArray &data)
{
    if (data.isEmpty())
        return std::nullopt;
    // Without the cast, a signed char would make 0x89 negative and miss its case.
    switch (static_cast<quint8>(data.at(0))) {
    case 0x25:
        return QStringLiteral("application/pdf");
    case 0x46:
        return QStringLiteral("text/plain");
    case 0x47:
        return QStringLiteral("image/gif");
    case 0x49:
    case 0x4D:
        return QStringLiteral("image/tiff");
    case 0x89:
        return QStringLiteral("image/png");
    case 0xD0:
        return QStringLiteral("application/vnd");
    case 0xFF:
        return QStringLiteral("image/jpeg");
    default:
        return QStringLiteral("application/octet-stream");
    }
}

QByteArray readAtMost(QIODevice &device, qint64 limit)
{
    constexpr qint64 kChunk = 64 * 1024;
    QByteArray data;
    // A file says how much is left: read that at once (and one byte more,
    // which finds a file that grew).
    qint64 want = device.isSequential() ? kChunk : std::max<qint64>(device.size() - device.pos(), 0) + 1;
    while (data.size() <= limit) {
        // Never asks beyond limit + 1 in total: with a limit of 100 and a 1000-byte file, want
        // drops from 1001 to 101, and the 101 bytes read end the loop.
        want = std::min(want, limit + 1 - qint64(data.size()));
        const qsizetype had = data.size();
        data.resize(had + want);
        const qint64 got = device.read(data.data() + had, want);
        data.resize(had + std::max<qint64>(got, 0));
        // A short read alone doesn't end the loop, since a sequential device may deliver more
        // later. An error counts as zero bytes and keeps what was read before it.
        if (got <= 0 || (got < want && device.atEnd()))
            break;
        want = kChunk;
    }
    if (data.capacity() - data.size() > kChunk)
        data.squeeze();
    return data;
}

} // namespace kelvara
