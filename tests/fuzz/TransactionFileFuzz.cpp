// Fuzz target: a plain transaction file as another device stored it, parsed
// with and without the size and checksum checks.
#include "core/sync/SyncTransaction.h"

#include <QByteArray>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray file(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)kelvara::parseTransactionData(file, false);
    (void)kelvara::parseTransactionData(file, true);
    return 0;
}
