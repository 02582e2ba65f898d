#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <QtGlobal>

#include <functional>

namespace kelvara {

// Identifiers and the base-32 texts they are written in.
//
// Records, devices, libraries, sync clients and files are named by a 26-character
// id: a fresh UUID's 16 bytes read as one big-endian unsigned number and written
// in base 32 over the id alphabet "0123456789abcdefghjkmnpqrtuvwxyz" (no i, l, o,
// s). Digests and tokens use the plain bit-packed form over the same alphabet.
// The two forms give different texts for the same bytes: never mix them for one
// purpose, since other devices compare and hash these texts byte for byte.
//
// All functions are reentrant and may be called from any thread.

// The id alphabet; the index of a character is its digit value.
inline constexpr char kIdAlphabet[] = "0123456789abcdefghjkmnpqrtuvwxyz";

// The bytes as one big-endian unsigned number in base 32 over the id alphabet,
// without leading zeros ("0" for zero or no bytes), then left-padded with "0"
// to `minLength`. A longer text is returned whole. Every id passes 26, which
// 16 bytes always fit; the first character then encodes the top 3 bits (0-7).
QString mxBase32Integer(const QByteArray &data, int minLength);

// A new 26-character id from a fresh random UUID.
QString mxUUID();

// The UUID's 16 bytes in its own (big-endian, RFC 4122) byte order.
QByteArray mxData(const QUuid &uuid);

// The bytes as a bit stream, most significant bit first, 5 bits per character
// of the id alphabet; a last group of 1 to 4 bits is padded with zero bits. No
// "=" padding: ceil(8 * n / 5) characters, 52 for a SHA-256 digest. Empty
// data gives the empty text.
QString mxBase32Encode(const QByteArray &data);

// A fresh random UUID in its usual text form: upper-case hex, 8-4-4-4-12
// with hyphens, no braces.
QString uuid();

// A fresh random UUID's 16 bytes as 32 lower-case hex digits, no hyphens.
QString uuidShort();

// A source of uniformly distributed 32-bit random numbers.
using Random32 = std::function<quint32()>;

// A pronounceable random word of 2 to 11 lower-case letters: consonants from
// "bcdfghjklmnpqrstvwxz" and vowels from "aeiouy" alternate and the word ends
// in a vowel. Draws from the system's cryptographically secure generator
// unless a source is given (tests pass a fixed sequence).
QString randomString();
QString randomString(const Random32 &random);

namespace detail {
// Bit packing as mxBase32Encode does it, over any 32-character alphabet.
QString base32Pack(const QByteArray &data, const char *alphabet);
} // namespace detail

} // namespace kelvara
