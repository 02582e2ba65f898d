#pragma once

#include "core/foundation/types/Result.h"

#include <QString>

namespace kelvara {

inline constexpr char kProjectionTransactionErrorDomain[] = "ProjectionTransactionError";
inline constexpr char kSyncTransactionErrorDomain[] = "SyncTransactionError";

// Why the transaction file parser refused a byte string. The values follow
// the declaration order and never change (they end up in logs).
enum class ProjectionTransactionError {
    missingData = 1, // the input is empty
    invalidHeader,   // no header line, or a header that does not decode
    sizeMismatch,    // "s" differs from the body length
    checksumMismatch, // "c" differs from the body's hash
    invalidLine,     // a body line is not JSON
};

// The same failures as the sync engine sees them (parseTransactionData).
enum class SyncTransactionError {
    invalidChecksum = 1,
    invalidHeader,
    dataCorruption,
    missingData,
};

// The case name ("missingData", ...), for log lines.
QString projectionTransactionErrorName(ProjectionTransactionError code);
QString syncTransactionErrorName(SyncTransactionError code);

// The sync engine's view of a parser error: a wrong size or an unreadable
// line is corruption, a wrong checksum is an invalid checksum, the rest keep
// their meaning.
SyncTransactionError syncTransactionError(ProjectionTransactionError code);

// As Error values. The message is the case name; neither family carries a
// text of its own.
Error projectionTransactionError(ProjectionTransactionError code);
Error syncTransactionError(SyncTransactionError code);

} // namespace kelvara
