/*
 * Reads the bytes of one transaction file in two stages. splitTransactionFile() decodes the header
 * line, checks the body against it and cuts the body into views; parseTransactionFile() calls it,
 * then reads the pieces as JSON and collects the objects. Errors of the first stage are passed on
 * unchanged.
 */
#include "core/sync/ProjectionTransaction.h"

#include "core/foundation/json/JsonReader.h"
#include "core/foundation/types/LenientConversions.h"
#include "core/storage/MxStorage.h"
#include "core/sync/SyncRecord.h"
#include "core/sync/SyncTransactionError.h"

namespace kelvara {

Result<TransactionFileParts> splitTransactionFile(const QByteArray &data, bool skipChecks)
{
    if (data.isEmpty())
        return projectionTransactionError(ProjectionTransactionError::missingData);
    const qsizetype lineFeed = data.indexOf('\n');
    if (lineFeed <= 0)
        return projectionTransactionError(ProjectionTransactionError::invalidHeader);

    // Views, not copies: the pieces returned point into the buffer of `data`, which must stay
    // alive and unchanged while they are in use.
    const QByteArrayView headerLine = QByteArrayView(data).first(lineFeed);
    const QByteArrayView body = QByteArrayView(data).sliced(lineFeed + 1);

    Result<QVariantMap> headerObject = SyncRecordReader::parseObject(headerLine);
    if (!headerObject)
        return projectionTransactionError(ProjectionTransactionError::invalidHeader);
    Result<SyncTransactionHeader> header = SyncTransactionHeader::fromJsonObject(headerObject.value());
    if (!header)
        return projectionTransactionError(ProjectionTransactionError::invalidHeader);

    if (!skipChecks) {
        // The size is compared first, so a truncated body is refused without being hashed.
        if (header.value().bodySize != body.size())
            return projectionTransactionError(ProjectionTransactionError::sizeMismatch);
        if (header.value().checksum != contentHash(body))
            return projectionTransactionError(ProjectionTransactionError::checksumMismatch);
    }

    TransactionFileParts parts{std::move(header).value(), {}};
    qsizetype start = 0;
    // For the body "a\n\nb" (size 4) start runs 0, 2, 3, 5: "a" is kept, the empty piece at 2
    // dropped, "b" ends at the body's size, and 5 ends the loop.
    while (start <= body.size()) {
        qsizetype end = body.indexOf('\n', start);
        if (end < 0)
            end = body.size();
        if (end > start)
            parts.pieces.append(body.sliced(start, end - start));
        start = end + 1;
    }
    return parts;
}

Result<ProjectionTransaction> parseTransactionFile(const QByteArray &data, bool skipChecks,
                                                   TransactionFileHashing hashing, bool exactDecimals)
{
    Result<TransactionFileParts> parts = splitTransactionFile(data, skipChecks);
    if (!parts)
        return parts.error();

    // Plain JSON with an object or array at the top; no JSON5, no fragments.
    const JsonReader lineReader(
        JsonReader::Options{.allowFragments = false, .json5 = false, .decimals = exactDecimals});
    // Moving the header out leaves the pieces valid, since they view `data`. This hash covers
    // header and body, unlike the header's checksum, which covers the body alone.
    ProjectionTransaction transaction{std::move(parts.value().header), {},
                                      hashing == TransactionFileHashing::compute ? contentHash(data) : QString()};
    for (const QByteArrayView piece : std::as_const(parts.value().pieces)) {
        Result<QVariant> line = lineReader.read(piece);
        if (!line) {
            if (skipChecks)
                continue;
            return projectionTransactionError(ProjectionTransactionError::invalidLine);
        }
        if (variantKind(line.value()) == VariantKind::Map)
            transaction.changes.append(line.value().toMap());
    }
    return transaction;
}

} // namespace kelvara
