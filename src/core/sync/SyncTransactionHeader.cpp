#include "core/sync/SyncTransactionHeader.h"

#include "core/sync/SyncRecord.h"

namespace kelvara {
namespace {

const QString kApp = QStringLiteral("app");
const QString kBuild = QStringLiteral("b");
const QString kChecksum = QStringLiteral("c");
const QString kDeviceId = QStringLiteral("did");
const QString kPrevious = QStringLiteral("p");
const QString kSize = QStringLiteral("s");
const QString kTime = QStringLiteral("t");
const QString kVersion = QStringLiteral("v");

// Both header models share one decoder and one encoder.
template<typename Header>
Result<Header> decodeHeader(const QVariantMap &object)
{
    SyncRecordReader reader(object);
    Header header;
    header.app = reader.optionalText(kApp);
    header.b = reader.optionalUInt32(kBuild);
    header.c = reader.text(kChecksum);
    header.did = reader.optionalText(kDeviceId);
    header.p = reader.optionalText(kPrevious);
    header.s = reader.integer(kSize);
    header.t = reader.integer(kTime);
    header.v = reader.integer(kVersion);
    return reader.result(std::move(header));
}

template<typename Header>
QVariantMap encodeHeader(const Header &header)
{
    QVariantMap object;
    insertIfPresent(object, kApp, header.app);
    insertIfPresent(object, kBuild, header.b);
    object.insert(kChecksum, header.c);
    insertIfPresent(object, kDeviceId, header.did);
    insertIfPresent(object, kPrevious, header.p);
    object.insert(kSize, header.s);
    object.insert(kTime, header.t);
    object.insert(kVersion, header.v);
    return object;
}

} // namespace

Result<SyncTransactionHeader> SyncTransactionHeader::fromJsonObject(const QVariantMap &object)
{
    return decodeHeader<SyncTransactionHeader>(object);
}

QVariantMap SyncTransactionHeader::toJsonObject() const
{
    return encodeHeader(*this);
}

Result<ProjectionTransactionHeader> ProjectionTransactionHeader::fromJsonObject(const QVariantMap &object)
{
    return decodeHeader<ProjectionTransactionHeader>(object);
}

QVariantMap ProjectionTransactionHeader::toJsonObject() const
{
    return encodeHeader(*this);
}

SyncTransactionHeader ProjectionTransactionHeader::toSyncHeader() const
{
    return SyncTransactionHeader{app, b, c, did, p, s, t, v};
}

} // namespace kelvara
