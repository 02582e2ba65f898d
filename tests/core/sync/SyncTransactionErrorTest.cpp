/*
 * Checks the two steps by which a parser failure becomes the error a caller sees: parser code to
 * sync code by a table, then sync code to an Error with domain, code and message.
 */
#include "core/sync/SyncTransactionError.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(SyncTransactionErrorTest, ParserErrorsAreRethrownByTheTable)
{
    // The table is not one to one: sizeMismatch and invalidLine both become dataCorruption, so the
    // parser's code can't be recovered from the sync code.
    const struct {
        ProjectionTransactionError parser;
        SyncTransactionError sync;
    } rows[] = {
        {ProjectionTransactionError::missingData, SyncTransactionError::missingData},
        {ProjectionTransactionError::invalidHeader, SyncTransactionError::invalidHeader},
        {ProjectionTransactionError::sizeMismatch, SyncTransactionError::dataCorruption},
        {ProjectionTransactionError::checksumMismatch, SyncTransactionError::invalidChecksum},
        {ProjectionTransactionError::invalidLine, SyncTransactionError::dataCorruption},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(projectionTransactionErrorName(row.parser).toStdString());
        EXPECT_EQ(syncTransactionError(row.parser), row.sync);
        // The inner call takes the parser's code, the outer overload takes the sync code.
        const Error error = syncTransactionError(syncTransactionError(row.parser));
        EXPECT_EQ(error.domain, QLatin1String(kSyncTransactionErrorDomain));
        EXPECT_EQ(error.code, static_cast<int>(row.sync));
        EXPECT_EQ(error.message, syncTransactionErrorName(row.sync));
    }
}

} // namespace
} // namespace kelvara
