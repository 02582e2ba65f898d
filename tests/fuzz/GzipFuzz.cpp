// Fuzz target: gzip members and raw DEFLATE streams.
#include "core/foundation/data/GzipReader.h"

#include <QByteArray>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)kelvara::mxGunzipped(bytes);
    (void)kelvara::mxRawInflated(bytes);
    return 0;
}
