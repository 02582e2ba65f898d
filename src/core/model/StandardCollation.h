#pragma once

#include <string_view>

namespace kelvara {

// localizedStandardCompare() on texts held as UTF-8 (as the database holds
// them), with the same order, without turning them into QStrings: the
// database's collation "mx_standard" runs it for every comparison of a sort.
// Thread-safe.
int localizedStandardCompareUtf8(std::string_view a, std::string_view b);

} // namespace kelvara
