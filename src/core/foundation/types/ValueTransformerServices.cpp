/*
 * Keeps one process-wide set of services behind a mutex and picks the set a transformer uses: its
 * own, or else the shared one. Readers copy the shared_ptr under the lock, so the set they hold
 * stays alive even when setShared() replaces it meanwhile.
 */
#include "core/foundation/types/ValueTransformerServices.h"

#include <mutex>

namespace kelvara {

namespace {

struct SharedServices
{
    std::mutex mutex;
    std::shared_ptr<const ValueTransformerServices> services = std::make_shared<const ValueTransformerServices>();
};

SharedServices &sharedServices()
{
    static SharedServices shared;
    return shared;
}

} // namespace

QString ValueTransformerServices::currency() const
{
    const std::optional<QString> code = currencyCode ? currencyCode() : std::nullopt;
    return code && !code->isEmpty() ? *code : QStringLiteral("EUR");
}

std::shared_ptr<const ValueTransformerServices> ValueTransformerServices::shared()
{
    SharedServices &shared = sharedServices();
    std::lock_guard locker(shared.mutex);
    return shared.services;
}

void ValueTransformerServices::setShared(std::shared_ptr<const ValueTransformerServices> services)
{
    SharedServices &shared = sharedServices();
    std::lock_guard locker(shared.mutex);
    // Null installs an empty set, so shared() never returns a null pointer and its result can be
    // dereferenced unchecked.
    shared.services = services ? std::move(services) : std::make_shared<const ValueTransformerServices>();
}

std::shared_ptr<const ValueTransformerServices>
ValueTransformerServices::ownOrShared(const std::shared_ptr<const ValueTransformerServices> &own)
{
    return own ? own : shared();
}

} // namespace kelvara
