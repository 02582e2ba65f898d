/*
 * Unpacks gzip data held in memory and verifies the result. mxGunzipped walks the header to find
 * where the deflate body starts, has mxRawInflated unpack it through zlib, then compares length
 * and CRC-32 with the trailer. Failures come back as errors of the gzip domain, so unpacked bytes
 * are handed out only after both checks pass. The CRC table is the only shared data and is
 * constant once built.
 */
#include "core/foundation/data/GzipReader.h"

#include <zlib.h>

#include <array>
#include <limits>
#include <memory>

namespace kelvara {
namespace {

constexpr int kOutputStep = 65536;
constexpr qsizetype kHeaderLength = 10;
constexpr qsizetype kTrailerLength = 8;

constexpr quint8 kMethodDeflate = 8;
constexpr quint8 kFlagHeaderCrc = 0x02;
constexpr quint8 kFlagExtra = 0x04;
constexpr quint8 kFlagName = 0x08;
constexpr quint8 kFlagComment = 0x10;

// The method number matters only for unsupportedMethod; other codes leave it at 0.
Error gzipError(MxGzipError code, quint8 method = 0)
{
    QString message;
    switch (code) {
    case MxGzipError::unsupportedMethod:
        message = QStringLiteral("Unsupported gzip compression method ") + QString::number(method);
        break;
    case MxGzipError::notGzip:
        message = QStringLiteral("Not a gzip stream");
        break;
    case MxGzipError::corrupt:
        message = QStringLiteral("Damaged gzip stream");
        break;
    case MxGzipError::checksumMismatch:
        message = QStringLiteral("Gzip checksum does not match");
        break;
    case MxGzipError::unavailable:
        message = QStringLiteral("Compression is unavailable");
        break;
    }
    return Error::make(QString::fromLatin1(kGzipErrorDomain), code, message);
}

quint8 byteAt(const QByteArray &data, qsizetype offset)
{
    return static_cast<quint8>(data.at(offset));
}

// Gzip stores its numbers low byte first: 78 56 34 12 (hex) reads as 0x12345678.
quint32 uint32At(const QByteArray &data, qsizetype offset)
{
    return quint32(byteAt(data, offset)) | quint32(byteAt(data, offset + 1)) << 8
        | quint32(byteAt(data, offset + 2)) << 16 | quint32(byteAt(data, offset + 3)) << 24;
}

// Moves offset past the next zero byte; false when there is none before the end.
bool skipZeroTerminated(const QByteArray &data, qsizetype &offset)
{
    // The offset can already lie past the end, because the extra field's length is added
    // unchecked.
    if (offset >= data.size())
        return false;
    const qsizetype zero = data.indexOf('\0', offset);
    if (zero < 0)
        return false;
    offset = zero + 1;
    return true;
}

// Built on the first call; C++ makes that initialization thread-safe. Each entry is the CRC step
// for one byte value, low bit first: 128 shifts down to 1 in seven rounds, and the eighth gives
// 0xEDB88320.
const std::array<quint32, 256> &mxCRC32Table()
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> entries {};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    return table;
}

// Only for streams that inflateInit2 accepted: zlib's own state has to be released before the
// struct that points to it.
struct InflateEnd
{
    void operator()(z_stream *stream) const noexcept
    {
        inflateEnd(stream);
        delete stream;
    }
};

} // namespace

bool mxIsGzip(const QByteArray &data)
{
    return data.size() >= 2 && byteAt(data, 0) == 0x1F && byteAt(data, 1) == 0x8B;
}

Result<QByteArray> mxGunzipped(const QByteArray &data)
{
    if (!mxIsGzip(data))
        return gzipError(MxGzipError::notGzip);
    // At least 18 bytes from here on, so the fixed header, the two extra length bytes at 10 and 11
    // and the trailer can be read without further checks.
    if (data.size() < kHeaderLength + kTrailerLength)
        return gzipError(MxGzipError::corrupt);
    const quint8 method = byteAt(data, 2);
    if (method != kMethodDeflate)
        return gzipError(MxGzipError::unsupportedMethod, method);

    const quint8 flags = byteAt(data, 3);
    qsizetype offset = kHeaderLength;
    if (flags & kFlagExtra) {
        // The optional fields must be skipped in this order, as each starts where the last one
        // ended. Length bytes 04 01 (hex) mean 260, so the next field starts at 272.
        const qsizetype extraLength = qsizetype(byteAt(data, 10)) | qsizetype(byteAt(data, 11)) << 8;
        offset = 12 + extraLength;
    }
    if ((flags & kFlagName) && !skipZeroTerminated(data, offset))
        return gzipError(MxGzipError::corrupt);
    if ((flags & kFlagComment) && !skipZeroTerminated(data, offset))
        return gzipError(MxGzipError::corrupt);
    if (flags & kFlagHeaderCrc)
        offset += 2; // other writers' header CRCs are not checked

    const qsizetype trailer = data.size() - kTrailerLength;
    // Also catches an extra length or header CRC that ran past the data, before the subtraction
    // below could go negative.
    if (offset >= trailer)
        return gzipError(MxGzipError::corrupt);
    const quint32 expectedCrc = uint32At(data, trailer);
    const quint32 expectedLength = uint32At(data, trailer + 4);

    // fromRawData makes a view without copying; it stays valid because data outlives this call.
    Result<QByteArray> inflated =
        mxRawInflated(QByteArray::fromRawData(data.constData() + offset, trailer - offset));
    if (!inflated)
        return inflated;
    // The trailer keeps the length modulo 2^32.
    if (static_cast<quint32>(inflated.value().size()) != expectedLength
        || mxCRC32(inflated.value()) != expectedCrc)
        return gzipError(MxGzipError::checksumMismatch);
    return inflated;
}

Result<QByteArray> mxRawInflated(const QByteArray &data)
{
    if (data.isEmpty())
        return QByteArray();

    std::unique_ptr<z_stream, InflateEnd> stream;
    {
        auto fresh = std::make_unique<z_stream>();
        // Negative window bits tell zlib to expect bare deflate data without header or checksum.
        // Until this succeeds, the plain unique_ptr owns the struct, so a failure frees it without
        // calling inflateEnd.
        if (inflateInit2(fresh.get(), -MAX_WBITS) != Z_OK)
            return gzipError(MxGzipError::unavailable);
        stream.reset(fresh.release());
    }

    const auto *input = reinterpret_cast<const Bytef *>(data.constData());
    qsizetype inputLeft = data.size();
    // Does nothing while zlib still has input. The pointer and count here run ahead of zlib by the
    // slice it was last given.
    const auto feed = [&] {
        // zlib counts input in uInt; larger buffers go in slices.
        if (stream->avail_in > 0 || inputLeft == 0)
            return;
        const auto slice = static_cast<uInt>(std::min<qsizetype>(inputLeft, std::numeric_limits<uInt>::max()));
        stream->next_in = const_cast<Bytef *>(input);
        stream->avail_in = slice;
        input += slice;
        inputLeft -= slice;
    };

    QByteArray result;
    auto buffer = std::make_unique<Bytef[]>(kOutputStep);
    for (;;) {
        feed();
        stream->next_out = buffer.get();
        stream->avail_out = kOutputStep;
        const int status = inflate(stream.get(), Z_NO_FLUSH);
        const int produced = kOutputStep - static_cast<int>(stream->avail_out);
        // Appended before the status is looked at, since the call that reports the end may also
        // deliver the last bytes. An output of 100000 bytes arrives as 65536 and then 34464 at the
        // latest split.
        result.append(reinterpret_cast<const char *>(buffer.get()), produced);
        if (status == Z_STREAM_END)
            return result;
        if (status != Z_OK)
            // Z_BUF_ERROR here means all input is used and the stream has not
            // ended: it was cut short.
            return gzipError(MxGzipError::corrupt);
    }
}

// Starts with all bits set and inverts at the end, as gzip's CRC-32 requires: "123456789" gives
// 0xCBF43926, and empty data gives 0.
quint32 mxCRC32(const QByteArray &data)
{
    const auto &table = mxCRC32Table();
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data)
        crc = table[(crc ^ static_cast<quint8>(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

} // namespace kelvara
