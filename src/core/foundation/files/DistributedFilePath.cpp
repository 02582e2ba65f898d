/*
 * Splits an index into its digits by repeated division, and holds the two refusals, which log an
 * error and return an empty list.
 */
#include "core/foundation/files/DistributedFilePath.h"

#include "core/foundation/logging/MxLogger.h"

namespace kelvara::detail {

QStringList distributedFilePath(std::uint64_t index, std::uint64_t maxEntriesPerFolder)
{
    Q_ASSERT(maxEntriesPerFolder >= 2);
    QStringList path;
    // The test comes last, so index 0 still gives one digit.
    do {
        path.prepend(QString::number(index % maxEntriesPerFolder));
        index /= maxEntriesPerFolder;
    } while (index > 0);
    // Counted before the count itself goes in: 12345 in base 1000 yields 345, then 12, so "2" is
    // put in front.
    path.prepend(QString::number(path.size()));
    return path;
}

QStringList refuseNegativeDistributedIndex()
{
    log.error(QStringLiteral("Only numbers >= 0 supported"));
    return {};
}

QStringList refuseDistributedBase(std::int64_t maxEntriesPerFolder)
{
    log.error(QStringLiteral("mxDistributedFilePath needs at least 2 entries per folder, not %1").arg(maxEntriesPerFolder));
    return {};
}

} // namespace kelvara::detail
