#pragma once

#include "core/foundation/types/Result.h"

#include <QByteArray>
#include <QString>

namespace kelvara {

// Reading of gzip data (RFC 1952), one member per buffer.
//
// The analysis scripts ship among the resources as one-member gzip files;
// nothing in the program writes gzip, so this is a reader only. Every
// function is stateless apart from the CRC-32 table, which is built once on
// first use (thread-safe); all may be called from any thread.
//
// Failures come back as an Error of the domain kGzipErrorDomain, whose code
// is an MxGzipError and whose message is the text shown to the user. No
// partial output is ever returned with a failure.

inline constexpr char kGzipErrorDomain[] = "MxGzipError";

enum class MxGzipError {
    unsupportedMethod = 1, // message: "Unsupported gzip compression method <method byte>"
    notGzip,               // "Not a gzip stream"
    corrupt,               // "Damaged gzip stream"
    checksumMismatch,      // "Gzip checksum does not match"
    unavailable,           // "Compression is unavailable"
};

// True when the data has at least 2 bytes and starts with 0x1F 0x8B.
bool mxIsGzip(const QByteArray &data);

// The uncompressed content of a one-member gzip file. The header's optional
// fields are skipped (its CRC is not checked); the trailer is always the last
// 8 bytes of the data, and the content must match its CRC-32 and length.
Result<QByteArray> mxGunzipped(const QByteArray &data);

// Raw DEFLATE data (RFC 1951, no zlib or gzip wrapper) to its content. Empty
// input gives empty output. A stream that is damaged or ends early is
// `corrupt`; input after the end of the stream is ignored.
Result<QByteArray> mxRawInflated(const QByteArray &data);

// The CRC-32 of ISO 3309 / IEEE 802.3 (reflected, polynomial 0xEDB88320)
// over all bytes, as the gzip trailer stores it.
quint32 mxCRC32(const QByteArray &data);

} // namespace kelvara
