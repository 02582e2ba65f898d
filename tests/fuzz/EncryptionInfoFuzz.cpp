// Fuzz target: the "encryption" object of an encrypted library's
// "info.json", read as JSON and decoded (the key is not derived: that costs
// what the iteration count says).
#include "core/foundation/json/JsonReader.h"
#include "core/storage/SyncEncryptionInfo.h"

#include <QByteArray>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    const kelvara::Result<QVariant> object = kelvara::mxJSONDecoder().read(bytes);
    if (!object)
        return 0;
    const kelvara::Result<kelvara::SyncEncryptionInfo> info = kelvara::SyncEncryptionInfo::fromJsonObject(object.value());
    if (info)
        (void)info.value().toJsonObject();
    return 0;
}
