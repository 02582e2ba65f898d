#include "core/sync/SyncTransactionHeader.h"

#include "core/sync/SyncRecord.h"

namespace kelvara {

Result<SyncTransactionHeader> SyncTransactionHeader::fromJsonObject(const QVariantMap &object)
{
    SyncRecordReader reader(object);
    SyncTransactionHeader header;
    header.appCode = reader.optionalText(kTransactionHeaderAppKey);
    header.buildNumber = reader.optionalUInt32(kTransactionHeaderBuildKey);
    header.checksum = reader.text(kTransactionHeaderChecksumKey);
    header.deviceId = reader.optionalText(kTransactionHeaderDeviceIdKey);
    header.previousHash = reader.optionalText(kTransactionHeaderPreviousHashKey);
    header.bodySize = reader.integer(kTransactionHeaderSizeKey);
    header.timestamp = reader.integer(kTransactionHeaderTimeKey);
    header.version = reader.integer(kTransactionHeaderVersionKey);
    return reader.result(std::move(header));
}

QVariantMap SyncTransactionHeader::toJsonObject() const
{
    QVariantMap object;
    insertIfPresent(object, kTransactionHeaderAppKey, appCode);
    insertIfPresent(object, kTransactionHeaderBuildKey, buildNumber);
    object.insert(kTransactionHeaderChecksumKey, checksum);
    insertIfPresent(object, kTransactionHeaderDeviceIdKey, deviceId);
    insertIfPresent(object, kTransactionHeaderPreviousHashKey, previousHash);
    object.insert(kTransactionHeaderSizeKey, bodySize);
    object.insert(kTransactionHeaderTimeKey, timestamp);
    object.insert(kTransactionHeaderVersionKey, version);
    return object;
}

} // namespace kelvara
