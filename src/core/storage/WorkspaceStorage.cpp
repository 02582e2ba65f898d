/*
 * Holds what the storage back-ends have in common: the mapping from a strand to its folder and
 * file path, the JSON form of the status, the error values and the parsing of indexes. The
 * strand's storage type is the starting point for both its raw value and its paths, so the two
 * agree. read() and write() choose the virtual method for a strand and leave the work to the
 * back-end. Nothing here touches the disk or keeps state.
 */
#include "core/storage/WorkspaceStorage.h"

#include "core/foundation/json/JsonReader.h"
#include "core/foundation/json/MxJSONEncoder.h"

#include <QCoreApplication>
#include <QVariant>
#include <QVariantMap>

namespace kelvara {

namespace {

constexpr char kTransactionsKey[] = "transactions";
constexpr char kAssetsKey[] = "assets";

Error statusDecodingError(JsonError code, const QString &message)
{
    return Error::make(QString::fromLatin1(kJsonErrorDomain), code, message);
}

// The value is stored explicitly as quint64, so counts above the signed 64-bit maximum keep their
// value.
QVariantMap countsToVariant(const QMap<QString, quint64> &counts)
{
    QVariantMap map;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        map.insert(it.key(), QVariant::fromValue<quint64>(it.value()));
    return map;
}

// Reads one strand's counts out of the status object. An empty object is valid and gives an empty
// map; the first bad count rejects the whole strand, so no partial result gets out.
Result<QMap<QString, quint64>> countsFromVariant(const QVariantMap &object, const char *key)
{
    const QString name = QString::fromLatin1(key);
    const auto found = object.constFind(name);
    if (found == object.cend())
        return statusDecodingError(JsonError::keyNotFound, QStringLiteral("workspace status: no \"%1\"").arg(name));
    if (found->typeId() != QMetaType::QVariantMap)
        return statusDecodingError(JsonError::typeMismatch, QStringLiteral("workspace status: \"%1\" is no object").arg(name));
    QMap<QString, quint64> counts;
    const QVariantMap members = found->toMap();
    for (auto it = members.cbegin(); it != members.cend(); ++it) {
        const QVariant &value = it.value();
        // Goes by the stored type rather than by whether a conversion would succeed, so a string
        // such as "5", a boolean or a floating-point value is refused. Signed and unsigned types
        // are both accepted, as long as the number is not negative.
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
            // The break leaves only the switch and so ends at the error return below it; accepted
            // values use continue to skip that return.
            if (value.toLongLong() < 0)
                break;
            counts.insert(it.key(), static_cast<quint64>(value.toLongLong()));
            continue;
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            counts.insert(it.key(), value.toULongLong());
            continue;
        default:
            break;
        }
        return statusDecodingError(JsonError::typeMismatch,
                                   QStringLiteral("workspace status: the count of \"%1\" in \"%2\" is no unsigned integer")
                                       .arg(it.key(), name));
    }
    return counts;
}

} // namespace

MxStorageType workspaceStrandStorageType(WorkspaceStrand strand)
{
    switch (strand) {
    case WorkspaceStrand::transactions:
        return MxStorageType::transaction;
    case WorkspaceStrand::assets:
        return MxStorageType::asset;
    }
    Q_UNREACHABLE();
    return MxStorageType::transaction;
}

QString workspaceStrandRawValue(WorkspaceStrand strand)
{
    return storageFolderName(workspaceStrandStorageType(strand));
}

std::optional<WorkspaceStrand> workspaceStrandFromRawValue(const QString &rawValue)
{
    // Compares with the names workspaceStrandRawValue() gives, so reading and writing a strand
    // name cannot drift apart.
    for (const WorkspaceStrand strand : {WorkspaceStrand::transactions, WorkspaceStrand::assets}) {
        if (rawValue == workspaceStrandRawValue(strand))
            return strand;
    }
    return std::nullopt;
}

Result<QStringList> workspaceFilePath(WorkspaceStrand strand, const QString &cid, quint64 idx)
{
    // Both strands share the extension; only the folder name from the storage type tells their
    // paths apart.
    return numberedFilePath(workspaceStrandStorageType(strand), cid, idx, kStorageFileExtension);
}

QMap<QString, quint64> &WorkspaceStorageStatus::counts(WorkspaceStrand strand)
{
    switch (strand) {
    case WorkspaceStrand::transactions:
        return transactions;
    case WorkspaceStrand::assets:
        return assets;
    }
    Q_UNREACHABLE();
    return transactions;
}

const QMap<QString, quint64> &WorkspaceStorageStatus::counts(WorkspaceStrand strand) const
{
    // Casting const away is harmless here: the other overload only selects a member and changes
    // nothing, and the result is const again.
    return const_cast<WorkspaceStorageStatus *>(this)->counts(strand);
}

QByteArray WorkspaceStorageStatus::toJson() const
{
    QVariantMap object;
    object.insert(QString::fromLatin1(kTransactionsKey), countsToVariant(transactions));
    object.insert(QString::fromLatin1(kAssetsKey), countsToVariant(assets));
    return MxJSONEncoder{}.encodeToData(object);
}

Result<WorkspaceStorageStatus> WorkspaceStorageStatus::fromJson(const QByteArray &json)
{
    JsonReader::Options options;
    // Strict JSON only; the JSON5 extensions are switched off.
    options.json5 = false;
    auto value = JsonReader(options).read(json);
    if (!value)
        return value.error();
    if (value.value().typeId() != QMetaType::QVariantMap)
        return statusDecodingError(JsonError::typeMismatch, QStringLiteral("workspace status: no JSON object"));
    const QVariantMap object = value.value().toMap();
    auto transactions = countsFromVariant(object, kTransactionsKey);
    if (!transactions)
        return transactions.error();
    auto assets = countsFromVariant(object, kAssetsKey);
    if (!assets)
        return assets.error();
    // The initialisers follow the order of the members. Both have the same type, so swapping them
    // would still compile.
    return WorkspaceStorageStatus{std::move(transactions).value(), std::move(assets).value()};
}

QString workspaceStorageErrorDescription(WorkspaceStorageError::Kind kind)
{
    switch (kind) {
    case WorkspaceStorageError::Kind::notFound:
        return QCoreApplication::translate("WorkspaceStorageError", "A file of this library is missing.");
    case WorkspaceStorageError::Kind::notDownloaded:
        return QCoreApplication::translate(
            "WorkspaceStorageError",
            "The sync folder has not finished loading this library yet. Please try again in a moment.");
    }
    Q_UNREACHABLE();
    return QString();
}

QString WorkspaceStorageError::description() const
{
    return workspaceStorageErrorDescription(kind);
}

Error WorkspaceStorageError::toError() const
{
    // Only the kind and its text go into the Error; strand, client id and index stay behind in
    // this struct.
    return Error::make(QString::fromLatin1(kWorkspaceStorageErrorDomain), kind, description());
}

bool isWorkspaceStorageError(const Error &error)
{
    return error.domain == QLatin1StringView(kWorkspaceStorageErrorDomain);
}

bool isWorkspaceStorageError(const Error &error, WorkspaceStorageError::Kind kind)
{
    // The domain is compared first because codes are small numbers that another domain may use
    // too.
    return isWorkspaceStorageError(error) && error.code == static_cast<int>(kind);
}

Result<QByteArray> WorkspaceStorage::read(WorkspaceStrand strand, const QString &cid, quint64 idx)
{
    switch (strand) {
    case WorkspaceStrand::transactions:
        return readTransaction(cid, idx);
    case WorkspaceStrand::assets:
        return readAsset(cid, idx);
    }
    Q_UNREACHABLE();
    return QByteArray();
}

Result<void> WorkspaceStorage::write(WorkspaceStrand strand, const QString &cid, quint64 idx, const QByteArray &data)
{
    switch (strand) {
    case WorkspaceStrand::transactions:
        return writeTransaction(cid, idx, data);
    case WorkspaceStrand::assets:
        return writeAsset(cid, idx, data);
    }
    Q_UNREACHABLE();
    return Result<void>();
}

std::optional<quint64> parseWorkspaceUInt64(QStringView text)
{
    // Takes off one sign at most: "+5" is 5, "++5" fails at the second sign, and "+" alone is
    // refused as empty.
    if (text.startsWith(u'+'))
        text = text.mid(1);
    if (text.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (const QChar c : text) {
        // Compares with the ASCII range because QChar::isDigit() would also let the digits of
        // other scripts through.
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const quint64 digit = c.unicode() - u'0';
        // Tests before multiplying, since unsigned overflow would wrap silently. With value
        // 1844674407370955161, the digit 5 gives a limit of the same number and passes, making
        // 2^64 - 1; the digit 6 gives a limit one lower and is refused.
        if (value > (std::numeric_limits<quint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace kelvara
