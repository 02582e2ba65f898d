/*
 * Fills an array slice by slice from RAND_bytes and, if a slice fails, refills all of it from
 * std::random_device.
 */
#include "core/foundation/data/RandomBytes.h"

#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <random>

namespace kelvara {
namespace {

bool fillFromOpenSsl(QByteArray &bytes)
{
    auto *out = reinterpret_cast<unsigned char *>(bytes.data());
    qsizetype left = bytes.size();
    while (left > 0) {
        // RAND_bytes takes an int count; larger requests go in slices.
        const int slice = static_cast<int>(std::min<qsizetype>(left, INT_MAX));
        // Failure can be -1 as well as 0, so a plain non-zero test would accept unfilled bytes.
        if (RAND_bytes(out, slice) != 1)
            return false;
        out += slice;
        left -= slice;
    }
    return true;
}

} // namespace

QByteArray mxRandomBytes(qsizetype count)
{
    Q_ASSERT_X(count >= 0, "mxRandomBytes", "negative byte count");
    if (count <= 0)
        return QByteArray();

    QByteArray bytes(count, '\0');
    if (fillFromOpenSsl(bytes))
        return bytes;

    std::random_device system;
    // Starts over at the first byte, replacing slices already filled; each draw gives one byte,
    // its low eight bits.
    for (char &byte : bytes)
        byte = static_cast<char>(system() & 0xFF);
    return bytes;
}

} // namespace kelvara
