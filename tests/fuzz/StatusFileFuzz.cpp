// Fuzz target: the sync status file, decoded, and written back when it
// decodes.
#include "core/sync/SyncStatus.h"

#include <QByteArray>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const kelvara::Result<kelvara::SyncStatus> status = kelvara::SyncStatus::decode(bytes);
    if (status)
        (void)status.value().encoded();
    return 0;
}
