/*
 * Converts a library's info record to and from JSON, reads it from a package, and builds a
 * substitute record. readInfoFile() works out the package folder from the URL, fetches the bytes
 * with readPackageFile() and passes them to SyncInfoFile::decode(), which stops at the first
 * member that is missing or of the wrong type. Reading failures are logged and end as nullopt, so
 * a caller learns that there is no usable record but not why. recoveredInfoFile() needs no file:
 * it fills a record from the URL, the clock and the device id.
 */
#include "core/storage/SyncInfoFile.h"

#include "core/foundation/files/AtomicFile.h"
#include "core/storage/MxStorage.h"
#include "core/storage/PackageFiles.h"
#include "core/model/DeviceIdentity.h"
#include "core/foundation/types/Identifiers.h"
#include "core/foundation/json/JsonReader.h"
#include "core/foundation/types/LenientConversions.h"
#include "core/foundation/json/MxJSONEncoder.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/files/PathHelpers.h"

#include <QDateTime>
#include <QVariantMap>

#include <cerrno>

namespace kelvara {

namespace {

const QString kApiVersion = QStringLiteral("apiVersion");
const QString kCreateClientId = QStringLiteral("createClientId");
const QString kCreateDate = QStringLiteral("createDate");
const QString kCreateDeviceId = QStringLiteral("createDeviceId");
const QString kEncryption = QStringLiteral("encryption");
const QString kWorkspaceId = QStringLiteral("workspaceId");
const QString kWorkspaceType = QStringLiteral("workspaceType");

// Turns the empty optional into a keyNotFound error, so a member that is null is reported as
// missing, not as a type mismatch.
Result<qint64> requiredInteger(const QVariantMap &object, const QString &key)
{
    Result<std::optional<qint64>> value = detail::decodeOptionalInteger(object, key);
    if (!value)
        return value.error();
    if (!value.value())
        return detail::missingKeyError(key);
    return *value.value();
}

Result<QString> requiredText(const QVariantMap &object, const QString &key)
{
    Result<std::optional<QString>> value = detail::decodeOptionalText(object, key);
    if (!value)
        return value.error();
    // This tests for presence, not content: an empty text is accepted.
    if (!value.value())
        return detail::missingKeyError(key);
    return *value.value();
}

} // namespace

QByteArray SyncInfoFile::encoded() const
{
    // The members inserted without a condition are the ones decode() requires; leaving one out
    // would make the written file unreadable here.
    QVariantMap object;
    object.insert(kApiVersion, apiVersion);
    if (createClientId)
        object.insert(kCreateClientId, *createClientId);
    object.insert(kCreateDate, createDate);
    if (createDeviceId)
        object.insert(kCreateDeviceId, *createDeviceId);
    if (encryption)
        object.insert(kEncryption, encryption->toJsonObject());
    object.insert(kWorkspaceId, workspaceId);
    object.insert(kWorkspaceType, workspaceType);
    // Only texts, integers and objects: the pretty writer cannot refuse them.
    const std::optional<QByteArray> bytes = toJSONDataPretty(object);
    Q_ASSERT_X(bytes, "SyncInfoFile::encoded", "the pretty JSON writer refused the info record");
    // Where assertions are compiled out, a refusal by the writer would give an empty array.
    return bytes.value_or(QByteArray());
}

Result<SyncInfoFile> SyncInfoFile::decode(const QByteArray &bytes)
{
    const JsonReader reader(JsonReader::Options{true, false, false});
    Result<QVariant> parsed = reader.read(bytes);
    if (!parsed)
        return parsed.error();
    if (variantKind(parsed.value()) != VariantKind::Map)
        return Error::make(QString::fromLatin1(kJsonErrorDomain), JsonError::typeMismatch,
                           QStringLiteral("Expected an object for the info file"));
    const QVariantMap object = parsed.value().toMap();

    SyncInfoFile info;
    Result<qint64> apiVersion = requiredInteger(object, kApiVersion);
    if (!apiVersion)
        return apiVersion.error();
    info.apiVersion = apiVersion.value();

    Result<std::optional<QString>> createClientId = detail::decodeOptionalText(object, kCreateClientId);
    if (!createClientId)
        return createClientId.error();
    info.createClientId = createClientId.value();

    Result<qint64> createDate = requiredInteger(object, kCreateDate);
    if (!createDate)
        return createDate.error();
    info.createDate = createDate.value();

    Result<std::optional<QString>> createDeviceId = detail::decodeOptionalText(object, kCreateDeviceId);
    if (!createDeviceId)
        return createDeviceId.error();
    info.createDeviceId = createDeviceId.value();

    // value() gives an invalid QVariant for a missing key. Missing and null both leave
    // `info.encryption` unset, while any other value that is not an object fails in
    // fromJsonObject().
    const QVariant encryption = object.value(kEncryption);
    if (encryption.isValid() && variantKind(encryption) != VariantKind::Null) {
        Result<SyncEncryptionInfo> decoded = SyncEncryptionInfo::fromJsonObject(encryption);
        if (!decoded)
            return decoded.error();
        info.encryption = decoded.value();
    }

    Result<QString> workspaceId = requiredText(object, kWorkspaceId);
    if (!workspaceId)
        return workspaceId.error();
    info.workspaceId = workspaceId.value();

    Result<QString> workspaceType = requiredText(object, kWorkspaceType);
    if (!workspaceType)
        return workspaceType.error();
    info.workspaceType = workspaceType.value();
    return info;
}

std::optional<SyncInfoFile> readInfoFile(const QUrl &url)
{
    // An empty URL is answered without a log entry, unlike the failures below.
    if (url.isEmpty())
        return std::nullopt;
    QString package = url.toLocalFile();
    // Trailing slashes must go first, or the last component compared below would be empty. The
    // size check keeps a lone "/" intact.
    while (package.size() > 1 && package.endsWith(u'/'))
        package.chop(1);
    // The URL may name the package folder or the info file in it; in the second case the file name
    // is cut off, so both lead to the same folder.
    if (package.mid(package.lastIndexOf(u'/') + 1) == kSyncInfoFileName)
        package = package.left(package.lastIndexOf(u'/'));

    const auto fail = [&url](const Error &error) -> std::optional<SyncInfoFile> {
        log.info(QStringLiteral("Error reading file: ") + url.toString() + u' ' + error.message);
        return std::nullopt;
    };
    // toLocalFile() gives an empty text for a URL of another scheme, so `package` is of no use
    // then and must not reach readPackageFile().
    if (!url.isLocalFile())
        return fail(Error{QString::fromLatin1(kAtomicFileErrorDomain), EINVAL, QStringLiteral("Not a file URL")});
    Result<std::optional<QByteArray>> bytes = readPackageFile(package, {kSyncInfoFileName}, false, kInfoFileSizeLimit);
    if (!bytes)
        return fail(bytes.error());
    Result<SyncInfoFile> info = SyncInfoFile::decode(*bytes.value());
    if (!info)
        return fail(info.error());
    return info.value();
}

// Nothing is written here, and members not assigned below keep their defaults from SyncInfoFile.
// The creation date is the time of the call in whole seconds, so two calls for one URL can differ
// in it.
SyncInfoFile recoveredInfoFile(const QUrl &url)
{
    SyncInfoFile info;
    info.apiVersion = kSyncInfoApiVersion;
    info.createDate = QDateTime::currentSecsSinceEpoch();
    info.createDeviceId = currentDeviceId();
    // Hashing the URL makes the id repeatable: the same URL text gives the same workspace id on
    // each call, with no state kept. A different spelling of the URL, such as an added trailing
    // slash, gives a different id.
    info.workspaceId = QStringLiteral("recovered-") + mxBase32Encode(mxSHA256(url.toString(QUrl::FullyEncoded).toUtf8()));
    return info;
}

} // namespace kelvara
