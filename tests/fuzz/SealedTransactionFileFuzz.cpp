// Fuzz target: a sealed transaction file of an encrypted library, opened
// with the library key and parsed as the read loop does. The seeds are sealed
// under FuzzSealKey.h's key.
#include "core/storage/Sealing.h"
#include "core/sync/SyncTransaction.h"
#include "FuzzSealKey.h"

#include <QByteArray>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const kelvara::SymmetricKey key = kelvara::fuzz::sealKey();
    const QByteArray sealed(reinterpret_cast<const char *>(data), qsizetype(size));
    const kelvara::Result<QByteArray> plain = kelvara::openBox(sealed, key);
    if (plain)
        (void)kelvara::parseTransactionData(plain.value(), false);
    return 0;
}
