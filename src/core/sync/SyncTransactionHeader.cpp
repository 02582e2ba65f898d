/*
 * Turns the JSON object of a header line into a SyncTransactionHeader and back. Both directions
 * use the same key constants, so a header that is decoded and encoded again keeps its eight
 * values, while keys unknown to the struct are dropped on the way.
 */
#include "core/sync/SyncTransactionHeader.h"

#include "core/sync/SyncRecord.h"

namespace kelvara {

Result<SyncTransactionHeader> SyncTransactionHeader::fromJsonObject(const QVariantMap &object)
{
    SyncRecordReader reader(object);
    // A braced list is evaluated left to right: the reader meets the keys
    // in this order, as the first failing one is reported.
    SyncTransactionHeader header{reader.optionalText(kTransactionHeaderAppKey),
                                 reader.optionalUInt32(kTransactionHeaderBuildKey),
                                 reader.text(kTransactionHeaderChecksumKey),
                                 reader.optionalText(kTransactionHeaderDeviceIdKey),
                                 reader.optionalText(kTransactionHeaderPreviousHashKey),
                                 reader.integer(kTransactionHeaderSizeKey),
                                 reader.integer(kTransactionHeaderTimeKey),
                                 reader.integer(kTransactionHeaderVersionKey)};
    // All members are filled by now, even after a key failed. The reader decides here whether the
    // caller gets this header or the error, so a half-read header does not get out.
    return reader.result(std::move(header));
}

QVariantMap SyncTransactionHeader::toJsonObject() const
{
    QVariantMap object;
    insertIfPresent(object, kTransactionHeaderAppKey, appCode);
    insertIfPresent(object, kTransactionHeaderBuildKey, buildNumber);
    // The required keys go in unconditionally: a default header gives an empty "c" and zeros for
    // "s", "t" and "v".
    object.insert(kTransactionHeaderChecksumKey, checksum);
    insertIfPresent(object, kTransactionHeaderDeviceIdKey, deviceId);
    insertIfPresent(object, kTransactionHeaderPreviousHashKey, previousHash);
    object.insert(kTransactionHeaderSizeKey, bodySize);
    object.insert(kTransactionHeaderTimeKey, timestamp);
    object.insert(kTransactionHeaderVersionKey, version);
    return object;
}

} // namespace kelvara
