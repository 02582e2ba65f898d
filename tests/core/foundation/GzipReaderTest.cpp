/*
 * Checks gzip and raw DEFLATE decoding with zlib as the independent reference. Input comes in two
 * kinds: streams that zlib wraps itself, and members joined byte by byte, so that a header flag or
 * a kind of damage can be set alone. The helpers build on one another: handMember puts the output
 * of deflated between a fixed header and a trailer made with zlibCrc and le32, and the tests cut
 * or overwrite that result at known offsets. A refused member is compared as a whole error, code
 * and message.
 */
#include "core/foundation/data/GzipReader.h"
#include "support/Printers.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

namespace kelvara {
namespace {

// Some script-like text plus incompressible bytes, long enough to need
// several 64 KiB output steps.
QByteArray sampleContent()
{
    // The text lines come to 310,890 bytes and the random bytes add 70,000, so the output fills
    // five steps of 65,536 bytes and part of a sixth.
    QByteArray content;
    for (int line = 0; line < 6000; ++line)
        content += "function step" + QByteArray::number(line) + "(doc) { return doc.total * 1.19; }\n";
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 generator(7);
    for (int i = 0; i < 70000; ++i)
        content += static_cast<char>(generator() & 0xFF);
    return content;
}

// windowBits -15 gives raw DEFLATE, 15 + 16 the gzip wrapper.
QByteArray deflated(const QByteArray &content, int windowBits, gz_header *header = nullptr)
{
    // Zeroed allocator fields make zlib use its own allocation functions; they must be set before
    // deflateInit2 reads them.
    z_stream stream {};
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    if (header) {
        // zlib accepts a header only for the gzip wrapper, after deflateInit2 and before the first
        // deflate. It keeps the pointer, so the header and its strings must live until deflate has
        // run.
        EXPECT_EQ(deflateSetHeader(&stream, header), Z_OK);
    }
    // Asked for after the header is set, the bound covers the header fields too. That lets one
    // deflate call finish the whole stream.
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, content.size())) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(content.constData()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    // Z_STREAM_END means that all input was taken and the end of the stream was written; an output
    // buffer that is too small would give another code.
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// Low byte first, as the gzip trailer stores its numbers: 0x12345678 becomes 78 56 34 12.
QByteArray le32(quint32 value)
{
    QByteArray bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes += static_cast<char>((value >> shift) & 0xFF);
    return bytes;
}

// The starting value 0 is zlib's initial CRC, so empty content gives 0.
quint32 zlibCrc(const QByteArray &content)
{
    return static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef *>(content.constData()),
                                      static_cast<uInt>(content.size())));
}

// A gzip member put together by hand: the fixed header with `flags`, the
// optional fields as given, raw DEFLATE data of `content` and the trailer.
QByteArray handMember(quint8 flags, const QByteArray &optionalFields, const QByteArray &content)
{
    // These three bytes, the flags and the six below make a header of 10 bytes. Without optional
    // fields the compressed data thus starts at index 10, an offset the damage tests rely on.
    QByteArray member("\x1f\x8b\x08", 3);
    member += static_cast<char>(flags);
    member += QByteArray("\x00\x00\x00\x00\x02\x03", 6); // time, extra flags, system
    member += optionalFields;
    member += deflated(content, -MAX_WBITS);
    member += le32(zlibCrc(content));
    member += le32(static_cast<quint32>(content.size()));
    return member;
}

// The method number is part of the text, so these messages fit a damaged method byte of 9 and no
// other value.
QString messageOf(MxGzipError code)
{
    switch (code) {
    case MxGzipError::unsupportedMethod:
        return QStringLiteral("Unsupported gzip compression method 9");
    case MxGzipError::notGzip:
        return QStringLiteral("Not a gzip stream");
    case MxGzipError::corrupt:
        return QStringLiteral("Damaged gzip stream");
    case MxGzipError::checksumMismatch:
        return QStringLiteral("Gzip checksum does not match");
    case MxGzipError::unavailable:
        return QStringLiteral("Compression is unavailable");
    }
    return {};
}

TEST(GzipReader, DecodesMembersWrittenByZlib)
{
    const QByteArray content = sampleContent();
    char name[] = "analysis.js";
    char comment[] = "packed for the resources";
    // One subfield: two identifying bytes, the length 2 with its low byte first, then two bytes of
    // data.
    Bytef extra[] = {'K', 'v', 2, 0, 'o', 'k'};

    gz_header nameAndComment {};
    nameAndComment.name = reinterpret_cast<Bytef *>(name);
    nameAndComment.comment = reinterpret_cast<Bytef *>(comment);
    // The copy shares the name and comment pointers, so both headers depend on the arrays above
    // staying alive.
    gz_header everything = nameAndComment;
    everything.extra = extra;
    everything.extra_len = sizeof extra;
    everything.hcrc = 1;

    const struct {
        const char *name;
        gz_header *header;
        quint8 expectedFlags;
    } cases[] = {
        {"plain", nullptr, 0x00},
        {"file name and comment", &nameAndComment, 0x18},
        {"extra field, name, comment and header CRC", &everything, 0x1E},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray gzip = deflated(content, MAX_WBITS + 16, c.header);
        // Proves that zlib really wrote the fields before the reader is judged: 0x08 for the name
        // plus 0x10 for the comment is 0x18, and 0x04 for the extra field plus 0x02 for the header
        // CRC makes 0x1E.
        ASSERT_EQ(static_cast<quint8>(gzip.at(3)), c.expectedFlags);
        const Result<QByteArray> result = mxGunzipped(gzip);
        ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
        EXPECT_EQ(result.value(), content);
    }
}

TEST(GzipReader, SkipsEachOptionalHeaderField)
{
    const QByteArray content("let total = 42;\n");
    // The literal is split because the escape \x00 would otherwise take the hex digits a and b
    // with it. Explicit lengths here and below keep the zero bytes in the data.
    const QByteArray extra("\x04\x00" "ab\x00z", 6); // length 4, the data may hold zero bytes
    const QByteArray name("script.js\0", 10);
    const QByteArray comment("a comment\0", 10);
    const QByteArray headerCrc("\xde\xad", 2); // wrong on purpose: never checked

    const struct {
        const char *name;
        quint8 flags;
        QByteArray fields;
    } cases[] = {
        {"no optional field", 0x00, {}},
        {"extra field", 0x04, extra},
        {"file name", 0x08, name},
        {"comment", 0x10, comment},
        {"header CRC, not checked", 0x02, headerCrc},
        {"all four, in their order", 0x1E, extra + name + comment + headerCrc},
        {"text flag and reserved bits ignored", 0xE1, {}},
    };
    // In the last case, 0xE1 is the text flag 0x01 plus the three reserved bits 0xE0, none of
    // which adds a field to skip.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Result<QByteArray> result = mxGunzipped(handMember(c.flags, c.fields, content));
        ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
        EXPECT_EQ(result.value(), content);
    }
}

TEST(GzipReader, EmptyContentAndOutputStepBoundaries)
{
    // The sizes lie just below, on and just above one output step. At 65536 and 196608 the content
    // fills its steps exactly, where a reader could stop too early or add a surplus step.
    for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(65535), qsizetype(65536),
                                 qsizetype(65537), qsizetype(3 * 65536)}) {
        SCOPED_TRACE(size);
        const QByteArray content(size, 'x');
        const Result<QByteArray> result = mxGunzipped(deflated(content, MAX_WBITS + 16));
        ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
        EXPECT_EQ(result.value(), content);
    }
}

TEST(GzipReader, RefusesDamagedOrForeignData)
{
    const QByteArray content("var rules = [\"invoice\", \"receipt\"];\n");
    const QByteArray good = handMember(0x00, {}, content);
    // Index of the first CRC byte: the trailer is four bytes of CRC followed by four of length.
    const qsizetype trailer = good.size() - 8;

    // Works on a copy, so each case has one changed byte and the good member stays intact for the
    // next.
    auto changedAt = [&good](qsizetype index, char value) {
        QByteArray bytes = good;
        bytes[index] = value;
        return bytes;
    };
    QByteArray methodNine = changedAt(2, 9);
    // Keeps the header, half of the compressed data and the intact trailer, so the refusal must
    // come from the stream itself and not from a missing trailer.
    QByteArray truncatedStream = good.left(10 + (trailer - 10) / 2) + good.right(8);
    QByteArray damagedStream = good;
    damagedStream[10] = '\xff'; // a final block of the reserved block type 3
    // The first six of the twenty letters fill up the fixed header; the other fourteen are a name
    // that never ends.
    QByteArray nameWithoutEnd = QByteArray("\x1f\x8b\x08\x08", 4) + QByteArray(20, 'n');
    QByteArray commentWithoutEnd = QByteArray("\x1f\x8b\x08\x18", 4) + QByteArray(6, '\0') + QByteArray("name\0", 5)
        + QByteArray(20, 'c');
    // The field claims 0x00FF, that is 255 bytes, more than the whole member holds.
    QByteArray extraPastEnd = handMember(0x04, QByteArray("\xff\x00", 2), content);
    // Exactly 18 bytes, the least that holds a header and a trailer; the case of 17 bytes below is
    // one short of it.
    QByteArray onlyHeaderAndTrailer = handMember(0x00, {}, {}).left(10) + good.right(8);
    // The name ends at index 15, just where the trailer begins, which leaves no byte for
    // compressed data.
    QByteArray headerFieldsReachTrailer = handMember(0x08, {}, {}).left(10) + QByteArray("name\0", 5)
        + good.right(8);

    // The content is short, so the high byte of its stored length is 0 and writing 1 there is sure
    // to change it.
    const struct {
        const char *name;
        QByteArray data;
        MxGzipError expected;
    } cases[] = {
        {"empty data", {}, MxGzipError::notGzip},
        {"a single 0x1F byte", QByteArray("\x1f", 1), MxGzipError::notGzip},
        {"wrong magic", changedAt(1, '\x8c'), MxGzipError::notGzip},
        {"17 bytes, too short for header and trailer", QByteArray("\x1f\x8b", 2) + QByteArray(15, '\0'),
         MxGzipError::corrupt},
        {"method 9", methodNine, MxGzipError::unsupportedMethod},
        {"file name without its zero byte", nameWithoutEnd, MxGzipError::corrupt},
        {"comment without its zero byte", commentWithoutEnd, MxGzipError::corrupt},
        {"extra field longer than the data", extraPastEnd, MxGzipError::corrupt},
        {"no compressed data at all", onlyHeaderAndTrailer, MxGzipError::corrupt},
        {"header fields run into the trailer", headerFieldsReachTrailer, MxGzipError::corrupt},
        {"CRC changed", changedAt(trailer, static_cast<char>(good.at(trailer) ^ 0x01)),
         MxGzipError::checksumMismatch},
        {"last length byte changed", changedAt(good.size() - 1, '\x01'), MxGzipError::checksumMismatch},
        {"stream cut short", truncatedStream, MxGzipError::corrupt},
        {"damaged stream", damagedStream, MxGzipError::corrupt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Result<QByteArray> result = mxGunzipped(c.data);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), Error::make(QStringLiteral("MxGzipError"), c.expected, messageOf(c.expected)));
    }
}

TEST(GzipReader, RawInflateOnItsOwn)
{
    const QByteArray content = sampleContent();
    const QByteArray raw = deflated(content, -MAX_WBITS);

    const Result<QByteArray> whole = mxRawInflated(raw);
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(whole.value(), content);

    // Empty raw input succeeds with empty output, whereas a gzip member without compressed data is
    // refused as corrupt.
    const Result<QByteArray> empty = mxRawInflated({});
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty.value(), QByteArray());

    // Cut short, the stream has no end: no partial output comes back.
    const Result<QByteArray> cut = mxRawInflated(raw.left(raw.size() - 3));
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error().code, static_cast<int>(MxGzipError::corrupt));
    EXPECT_EQ(cut.error().message, QStringLiteral("Damaged gzip stream"));
}

TEST(GzipReader, MagicAndCrc32)
{
    EXPECT_FALSE(mxIsGzip({}));
    EXPECT_FALSE(mxIsGzip(QByteArray("\x1f", 1)));
    EXPECT_FALSE(mxIsGzip(QByteArray("\x8b\x1f", 2)));
    EXPECT_TRUE(mxIsGzip(QByteArray("\x1f\x8b", 2)));

    EXPECT_EQ(mxCRC32({}), 0u);
    EXPECT_EQ(mxCRC32("123456789"), 0xCBF43926u); // the published check value
    // Includes the bytes from 0x80 up, which become negative in a signed char and would pick a
    // wrong table entry if they were not made unsigned first.
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte += static_cast<char>(b);
    EXPECT_EQ(mxCRC32(everyByte), zlibCrc(everyByte));
}

} // namespace
} // namespace kelvara
