// Fuzz target: a package's "info.json", decoded, and written back when it
// decodes.
#include "core/storage/SyncInfoFile.h"

#include <QByteArray>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const kelvara::Result<kelvara::SyncInfoFile> info = kelvara::SyncInfoFile::decode(bytes);
    if (info)
        (void)info.value().encoded();
    return 0;
}
