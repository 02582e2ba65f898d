/*
 * Converts a record's change history to JSON and back in two stages: structs to a variant map, and
 * the map to text. Writing stops at the first value JSON cannot hold and returns its error.
 * Reading goes through a SyncRecordReader, which carries a failure along until result() hands out
 * either the finished struct or the error. Both directions share the key constants, so a key
 * cannot differ between them.
 */
#include "core/sync/SyncHistoryInfo.h"

#include "core/foundation/json/JsonReader.h"
#include "core/foundation/json/MxAnyCodable.h"
#include "core/foundation/json/MxJSONEncoder.h"
#include "core/sync/SyncRecord.h"

namespace kelvara {
namespace {

const QString kChange = QStringLiteral("change");
const QString kClientId = QStringLiteral("cid");
const QString kDeviceId = QStringLiteral("did");
const QString kDeviceTitle = QStringLiteral("didTitle");
const QString kIndex = QStringLiteral("idx");
const QString kTimestamp = QStringLiteral("ts");
const QString kVersion = QStringLiteral("v");

const QString kId = QStringLiteral("_id");
const QString kCurrent = QStringLiteral("current");
const QString kDefaultCurrency = QStringLiteral("defaultCurrency");
const QString kIsRevisionSafety = QStringLiteral("isRevisionSafety");
const QString kReferences = QStringLiteral("references");
const QString kTransactions = QStringLiteral("transactions");

// An object of any JSON values, checked member by member.
Result<QVariant> encodedObject(const QVariantMap &object)
{
    return MxAnyCodable{QVariant(object)}.encode();
}

} // namespace

Result<QVariantMap> SyncHistoryTransaction::toJsonObject() const
{
    // The change is the one member of open type, so it is the one that can fail; encoding it first
    // means no half-filled object is built.
    Result<QVariant> encodedChange = MxAnyCodable{change}.encode();
    if (!encodedChange)
        return encodedChange.error();
    QVariantMap object;
    object.insert(kChange, encodedChange.value());
    object.insert(kClientId, cid);
    insertIfPresent(object, kDeviceId, did);
    insertIfPresent(object, kDeviceTitle, didTitle);
    object.insert(kIndex, idx);
    object.insert(kTimestamp, ts);
    object.insert(kVersion, v);
    return object;
}

Result<SyncHistoryTransaction> SyncHistoryTransaction::fromJsonObject(const QVariantMap &object)
{
    // The reads below are not checked one by one. The closing result() call decides for all of
    // them, so a partly filled transaction does not reach the caller.
    SyncRecordReader reader(object);
    SyncHistoryTransaction transaction;
    transaction.change = reader.any(kChange);
    transaction.cid = reader.text(kClientId);
    transaction.did = reader.optionalText(kDeviceId);
    transaction.didTitle = reader.optionalText(kDeviceTitle);
    transaction.idx = reader.integer(kIndex);
    transaction.ts = reader.integer(kTimestamp);
    transaction.v = reader.integer(kVersion);
    return reader.result(std::move(transaction));
}

Result<QVariantMap> SyncHistoryInfo::toJsonObject() const
{
    QVariantMap object;
    object.insert(kId, _id);
    // Presence decides, not content: a map that is set but empty is still written, and only an
    // unset one leaves the key out.
    if (current) {
        Result<QVariant> encoded = encodedObject(*current);
        if (!encoded)
            return encoded.error();
        object.insert(kCurrent, encoded.value());
    }
    insertIfPresent(object, kDefaultCurrency, defaultCurrency);
    insertIfPresent(object, kIsRevisionSafety, isRevisionSafety);
    if (references) {
        Result<QVariant> encoded = encodedObject(*references);
        if (!encoded)
            return encoded.error();
        object.insert(kReferences, encoded.value());
    }
    QVariantList list;
    list.reserve(transactions.size());
    for (const SyncHistoryTransaction &transaction : transactions) {
        // One transaction that cannot be encoded fails the whole history; it is not dropped
        // silently from the list.
        Result<QVariantMap> encoded = transaction.toJsonObject();
        if (!encoded)
            return encoded.error();
        list.append(encoded.value());
    }
    // Written even when the list is empty, unlike the optional members.
    object.insert(kTransactions, list);
    return object;
}

Result<SyncHistoryInfo> SyncHistoryInfo::fromJsonObject(const QVariantMap &object)
{
    SyncRecordReader reader(object);
    SyncHistoryInfo info;
    info._id = reader.text(kId);
    info.current = reader.optionalObject(kCurrent);
    info.defaultCurrency = reader.optionalText(kDefaultCurrency);
    info.isRevisionSafety = reader.optionalBool(kIsRevisionSafety);
    info.references = reader.optionalObject(kReferences);
    const QVariantList list = reader.list(kTransactions);
    for (const QVariant &element : list) {
        // Catches a failure of the reads above, before any element is decoded; failures inside the
        // loop leave it at once.
        if (!reader.ok())
            break;
        // Without this test toMap() would turn a text or a number into an empty map, and the error
        // would then speak of missing members instead of the wrong type.
        if (element.typeId() != QMetaType::QVariantMap) {
            reader.fail(Error::make(QString::fromLatin1(kJsonErrorDomain), JsonError::typeMismatch,
                                    QStringLiteral("Expected an object in \"transactions\"")));
            break;
        }
        Result<SyncHistoryTransaction> transaction = SyncHistoryTransaction::fromJsonObject(element.toMap());
        if (!transaction) {
            // Hands the inner error to the outer reader, so that result() returns it for the whole
            // history.
            reader.fail(transaction.error());
            break;
        }
        info.transactions.append(std::move(transaction).value());
    }
    return reader.result(std::move(info));
}

Result<QByteArray> SyncHistoryInfo::encoded() const
{
    Result<QVariantMap> object = toJsonObject();
    if (!object)
        return object.error();
    return MxJSONEncoder{}.encodeToData(object.value());
}

Result<SyncHistoryInfo> SyncHistoryInfo::decode(const QByteArray &json)
{
    // Text that does not parse to a JSON object ends here; the members are checked in
    // fromJsonObject.
    Result<QVariantMap> object = SyncRecordReader::parseObject(json);
    if (!object)
        return object.error();
    return fromJsonObject(object.value());
}

} // namespace kelvara
