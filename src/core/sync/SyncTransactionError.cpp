/*
 * Names the failures of the transaction file parser and of the sync engine, maps the first family
 * to the second, and wraps either as an Error with its own domain. The mapping loses detail: two
 * parser codes become dataCorruption, so the engine's error alone does not tell a wrong size from
 * an unreadable line.
 */
#include "core/sync/SyncTransactionError.h"

namespace kelvara {

QString projectionTransactionErrorName(ProjectionTransactionError code)
{
    switch (code) {
    case ProjectionTransactionError::missingData:
        return QStringLiteral("missingData");
    case ProjectionTransactionError::invalidHeader:
        return QStringLiteral("invalidHeader");
    case ProjectionTransactionError::sizeMismatch:
        return QStringLiteral("sizeMismatch");
    case ProjectionTransactionError::checksumMismatch:
        return QStringLiteral("checksumMismatch");
    case ProjectionTransactionError::invalidLine:
        return QStringLiteral("invalidLine");
    }
    // Reached only by a value outside the enum, which a cast from a number can produce; the name
    // is then empty.
    return QString();
}

QString syncTransactionErrorName(SyncTransactionError code)
{
    switch (code) {
    case SyncTransactionError::invalidChecksum:
        return QStringLiteral("invalidChecksum");
    case SyncTransactionError::invalidHeader:
        return QStringLiteral("invalidHeader");
    case SyncTransactionError::dataCorruption:
        return QStringLiteral("dataCorruption");
    case SyncTransactionError::missingData:
        return QStringLiteral("missingData");
    }
    return QString();
}

// Maps case by case because the numbers differ between the families: missingData is 1 for the
// parser and 4 for the engine.
SyncTransactionError syncTransactionError(ProjectionTransactionError code)
{
    switch (code) {
    case ProjectionTransactionError::missingData:
        return SyncTransactionError::missingData;
    case ProjectionTransactionError::invalidHeader:
        return SyncTransactionError::invalidHeader;
    case ProjectionTransactionError::sizeMismatch:
        return SyncTransactionError::dataCorruption;
    case ProjectionTransactionError::checksumMismatch:
        return SyncTransactionError::invalidChecksum;
    case ProjectionTransactionError::invalidLine:
        return SyncTransactionError::dataCorruption;
    }
    // A number that matches no parser case, such as 9 cast to the enum, counts as corruption.
    return SyncTransactionError::dataCorruption;
}

Error projectionTransactionError(ProjectionTransactionError code)
{
    return Error::make(QString::fromLatin1(kProjectionTransactionErrorDomain), code,
                       projectionTransactionErrorName(code));
}

Error syncTransactionError(SyncTransactionError code)
{
    return Error::make(QString::fromLatin1(kSyncTransactionErrorDomain), code, syncTransactionErrorName(code));
}

} // namespace kelvara
