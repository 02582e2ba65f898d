#pragma once

#include <QStringList>

#include <concepts>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace kelvara {

namespace detail {
QStringList distributedFilePath(std::uint64_t index, std::uint64_t maxEntriesPerFolder); // base >= 2
QStringList refuseNegativeDistributedIndex();
QStringList refuseDistributedBase(std::int64_t maxEntriesPerFolder);
} // namespace detail

// Where numbered files (transactions, assets) lie below their folder, so that
// no folder holds more than `maxEntriesPerFolder` entries: the decimal count
// of the digits, then the index's digits in base `maxEntriesPerFolder`, most
// significant first, each as a decimal text without leading zeros.
//
// With base 1000: 0 -> ["1", "0"], 999 -> ["1", "999"], 1000 -> ["2", "1", "0"],
// 12345 -> ["2", "12", "345"]. The result has no file extension; callers put
// it below their folder and client id and append their extension to the last
// item (transaction 12345 of a client: transactions/<client>/2/12/345.dat).
// Other devices find their files by this rule, so it never changes. Every
// caller passes 1000.
//
// Any integer type is accepted, so every index from 0 to 2^64 - 1 has its
// path. A negative index logs the error "Only numbers >= 0 supported" and
// gives the empty list; a base below 2 (which would never end) logs an error
// and gives the empty list too. Stateless; any thread.
template<std::integral Index, std::integral Base>
    requires(!std::is_same_v<Index, bool> && !std::is_same_v<Base, bool>)
QStringList mxDistributedFilePath(Index index, Base maxEntriesPerFolder)
{
    if constexpr (std::is_signed_v<Index>) {
        if (index < 0)
            return detail::refuseNegativeDistributedIndex();
    }
    if (std::cmp_less(maxEntriesPerFolder, 2))
        return detail::refuseDistributedBase(static_cast<std::int64_t>(maxEntriesPerFolder));
    return detail::distributedFilePath(static_cast<std::uint64_t>(index),
                                       static_cast<std::uint64_t>(maxEntriesPerFolder));
}

} // namespace kelvara
