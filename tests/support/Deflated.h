#pragma once

// Compressing test data with zlib, in one call. The suite links ZLIB::ZLIB.

#include <QByteArray>

#include <zlib.h>

namespace kelvara::test {

// `raw` deflated whole; `windowBits` as for deflateInit2(): 15 a zlib
// stream, -15 raw DEFLATE, 31 (16 + 15) a gzip member.
inline QByteArray deflated(const QByteArray &raw, int windowBits, int level = Z_DEFAULT_COMPRESSION)
{
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out(qsizetype(deflateBound(&stream, uLong(raw.size()))) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(raw.constData()));
    stream.avail_in = uInt(raw.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

} // namespace kelvara::test
