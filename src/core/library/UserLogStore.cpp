#include "core/library/UserLogStore.h"

#include "core/foundation/logging/MxLogHub.h"
#include "core/library/Library.h"

namespace kelvara {

std::optional<qint64> userLogProblemCount(const Library &library)
{
    const auto *store = dynamic_cast<const UserLogStore *>(library.userLogHandler().get());
    return store ? std::optional<qint64>(store->problemCount()) : std::nullopt;
}

} // namespace kelvara
