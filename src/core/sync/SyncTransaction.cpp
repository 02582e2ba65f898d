/*
 * Turns lists of changes into the bytes of a transaction file, and such bytes back into a header
 * and typed change lines. Both ways of writing, from a whole list or one change at a time through
 * InitialTransactionWriter, end in transactionFileOfBody(), which computes the header from the
 * finished body. Reading leaves the splitting and the header to splitTransactionFile(), then reads
 * each body line on its own and reports failures as SyncTransactionError values.
 */
#include "core/sync/SyncTransaction.h"

#include "core/foundation/environment/BundleInfo.h"
#include "core/foundation/json/JsonReader.h"
#include "core/model/DeviceIdentity.h"
#include "core/foundation/types/Identifiers.h"
#include "core/foundation/types/LenientConversions.h"
#include "core/foundation/json/MxJSONEncoder.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/storage/MxStorage.h"
#include "core/sync/ProjectionTransaction.h"
#include "core/sync/SyncChange.h"
#include "core/sync/SyncTransactionError.h"

#include <QDateTime>

#include <limits>
#include <utility>

namespace kelvara {
namespace {

bool isStringKeyedMap(const QVariant &value)
{
    return variantKind(value) == VariantKind::Map;
}

// True for values that fit a qint64: an unsigned 9223372036854775807 passes, one more does not. A
// double such as 3.0 is refused even though it is whole. The kinds are listed without a default,
// so that a compiler can point out a newly added one.
bool isInteger(const QVariant &value)
{
    switch (variantKind(value)) {
    case VariantKind::Integer:
        return true;
    case VariantKind::Unsigned:
        return value.toULongLong() <= quint64(std::numeric_limits<qint64>::max());
    case VariantKind::Absent:
    case VariantKind::Null:
    case VariantKind::Bool:
    case VariantKind::Double:
    case VariantKind::Decimal:
    case VariantKind::Text:
    case VariantKind::Data:
    case VariantKind::Date:
    case VariantKind::Url:
    case VariantKind::Map:
    case VariantKind::List:
    case VariantKind::Encodable:
    case VariantKind::Other:
        break;
    }
    return false;
}

// The file of a transaction of the encoded lines `body`.
QByteArray transactionFileOfBody(const QByteArray &body, qint64 ts, const std::optional<QString> &previousHash,
                                 const std::optional<QString> &deviceId, const std::optional<QString> &app,
                                 quint32 build)
{
    const MxJSONEncoder encoder;
    QVariantMap header;
    header.insert(kTransactionHeaderBuildKey, build);
    // Hash and size cover the body alone, without the line feed after the header. Two lines of 10
    // and 20 bytes give a size of 31, counting the line feed between them.
    header.insert(kTransactionHeaderChecksumKey, contentHash(body));
    header.insert(kTransactionHeaderSizeKey, qint64(body.size()));
    header.insert(kTransactionHeaderTimeKey, ts);
    header.insert(kTransactionHeaderVersionKey, kSyncTransactionFormatVersion);
    if (previousHash)
        header.insert(kTransactionHeaderPreviousHashKey, *previousHash);
    if (deviceId)
        header.insert(kTransactionHeaderDeviceIdKey, *deviceId);
    if (app)
        header.insert(kTransactionHeaderAppKey, *app);

    QByteArray file = encoder.encodeToData(header);
    file.reserve(file.size() + 1 + body.size());
    file += '\n';
    file += body;
    return file;
}

} // namespace

Result<SyncTransactionDescription> parseTransactionData(const QByteArray &data, bool skipChecks)
{
    // Reads the numeric code back as a ProjectionTransactionError before mapping it, so it fits
    // only errors of that family. The two enums number their cases differently: checksumMismatch
    // is 4, which as a SyncTransactionError would mean missingData.
    const auto failed = [](const Error &error) {
        return syncTransactionError(syncTransactionError(ProjectionTransactionError(error.code)));
    };
    Result<TransactionFileParts> parts = splitTransactionFile(data, skipChecks);
    if (!parts)
        return failed(parts.error());

    // Read as parseTransactionFile() reads the lines, exact decimals on.
    static const JsonReader lineReader(JsonReader::Options{.allowFragments = false, .json5 = false, .decimals = true});
    SyncTransactionDescription transaction{std::move(parts.value().header), {}};
    transaction.lines.reserve(parts.value().pieces.size());
    // The pieces are views, so the bytes they point to must stay alive and unchanged until the
    // loop ends.
    for (const QByteArrayView piece : std::as_const(parts.value().pieces)) {
        Result<std::optional<JsonReader::Members>> members = lineReader.readObjectMembers(piece);
        if (!members) {
            // With skipChecks, one unreadable line out of three still gives the other two; without
            // it, the whole file is refused.
            if (skipChecks)
                continue;
            return failed(projectionTransactionError(ProjectionTransactionError::invalidLine));
        }
        if (!members.value())
            continue; // an array: no change object
        QList<SyncChangeLine::Member> line;
        line.reserve(members.value()->size());
        for (auto &[name, value] : *members.value())
            line.append(SyncChangeLine::Member{std::move(name), std::move(value)});
        transaction.lines.append(SyncChangeLine::fromMembers(std::move(line)));
    }
    return transaction;
}

// Encodes the changes as they are, in list order; default members are filled in by
// InitialTransactionWriter::append(), not here.
QByteArray encodeTransactionFile(const QList<QVariantMap> &changes, qint64 ts,
                                 const std::optional<QString> &previousHash,
                                 const std::optional<QString> &deviceId, const std::optional<QString> &app,
                                 quint32 build)
{
    const MxJSONEncoder encoder; // nulls kept
    QByteArray body;
    for (qsizetype i = 0; i < changes.size(); ++i) {
        if (i > 0)
            body += '\n';
        body += encoder.encodeToData(changes.at(i));
    }
    return transactionFileOfBody(body, ts, previousHash, deviceId, app, build);
}

QByteArray mxTransactionToData(const QVariantList &blocks, const std::optional<qint64> &ts,
                               const std::optional<QString> &previousHash,
                               const std::optional<QString> &deviceId, const std::optional<QString> &app)
{
    QList<QVariantMap> changes;
    changes.reserve(blocks.size());
    for (const QVariant &block : blocks) {
        if (isStringKeyedMap(block))
            changes.append(block.toMap());
    }
    // Five blocks of which three are maps give a count of 2. If none is a map, a file with an
    // empty body is still made.
    if (const qsizetype dropped = blocks.size() - changes.size(); dropped > 0)
        log.warning(QStringLiteral("#sync Dropped %1 line(s) that are not change objects").arg(dropped));

    // Tests whether a time was given, not its value, so a given 0 is written as 0.
    const qint64 time = ts ? *ts : QDateTime::currentSecsSinceEpoch();
    return encodeTransactionFile(changes, time, previousHash, deviceId, app, appBuildNumber());
}

QByteArray transactionInitalChanges(const QVariantList &changes, const std::optional<QString> &previousHash)
{
    InitialTransactionWriter writer;
    // The outcome of append() can be ignored: it logs the maps it skips, and the default size
    // limit leaves room for every line.
    for (const QVariant &value : changes) {
        if (isStringKeyedMap(value))
            writer.append(value.toMap());
    }
    return writer.finish(previousHash);
}

InitialTransactionWriter::Outcome InitialTransactionWriter::append(const QVariantMap &given, qint64 maxSize)
{
    // Works on a copy, so the caller's map never receives the defaults. An id made here is lost
    // when the outcome is full, and appending the same map again makes another.
    QVariantMap change = given;
    if (variantKind(change.value(kSyncChangeTypeKey)) != VariantKind::Text) {
        log.warning(QStringLiteral("Skipping change without _type: ") + objectDescription(change));
        return Outcome::skipped;
    }
    // A version of 3 is kept, while the text "3" or the double 3.0 is replaced by 0.
    if (!isInteger(change.value(kSyncChangeVersionKey)))
        change.insert(kSyncChangeVersionKey, qint64(0));
    if (variantKind(change.value(kSyncChangeIdKey)) != VariantKind::Text)
        change.insert(kSyncChangeIdKey, mxUUID());
    if (variantKind(change.value(kSyncChangeDeletedKey)) != VariantKind::Bool)
        change.insert(kSyncChangeDeletedKey, false);

    const QVariant compatible = mxJSONCompatible(change);
    if (!isStringKeyedMap(compatible)) {
        log.warning(QStringLiteral("Could not strip nils from change: ") + objectDescription(change));
        return Outcome::skipped;
    }
    const QByteArray line = MxJSONEncoder().encodeToData(compatible.toMap());
    // The line feed counts towards the limit. With maxSize 100 and 60 bytes held, a line of 39
    // bytes fits and one of 40 is full; into an empty writer a line of 100 bytes fits. A full
    // outcome leaves body and count as they were, so finish() can still write what is held.
    const qint64 separator = m_count > 0 ? 1 : 0;
    if (line.size() + separator > maxSize - m_body.size())
        return Outcome::full;
    if (separator)
        m_body += '\n';
    m_body += line;
    ++m_count;
    return Outcome::appended;
}

QByteArray InitialTransactionWriter::finish(const std::optional<QString> &previousHash)
{
    // Body and count must be reset together: append() decides by the count whether a line feed is
    // due, so a count left above 0 would start the next body with an empty line.
    const QByteArray body = std::exchange(m_body, QByteArray());
    m_count = 0;
    return transactionFileOfBody(body, QDateTime::currentSecsSinceEpoch(), previousHash, currentDeviceId(),
                                 QString::fromLatin1(kSyncTransactionAppCode), appBuildNumber());
}

quint32 appBuildNumber(const QVariantMap &bundleInfo)
{
    const QVariant version = bundleInfo.value(QStringLiteral("CFBundleVersion"));
    if (variantKind(version) != VariantKind::Text)
        return 0;
    QString text = version.toString();
    // A whole decimal number: an optional "+", then digits only.
    if (text.startsWith(u'+'))
        text.remove(0, 1);
    // 20 digits are enough for the largest 64-bit unsigned number. The limit counts leading zeros
    // too, so a longer text gives 0 whatever its value.
    if (text.isEmpty() || text.size() > 20)
        return 0;
    // Checked by hand because toULongLong() also accepts surrounding white space. "+42" gives 42,
    // while "++42", "4 2" and "1.2" give 0.
    for (const QChar character : text) {
        if (character < u'0' || character > u'9')
            return 0;
    }
    bool converted = false;
    const qulonglong number = text.toULongLong(&converted);
    // The conversion fails for 20 nines, which overflow 64 bits; 4294967296 converts but is one
    // too large for the result.
    if (!converted || number > std::numeric_limits<quint32>::max())
        return 0;
    return quint32(number);
}

quint32 appBuildNumber()
{
    // A function-local static is initialised once even when several threads make the first call
    // together.
    static const quint32 build = appBuildNumber(mainBundleInfo());
    return build;
}

} // namespace kelvara
