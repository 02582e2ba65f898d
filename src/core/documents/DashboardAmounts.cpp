/*
 * Reads and stores the dashboard's net amounts flag in the library's local settings; without a
 * library or those settings it reads as false and storing does nothing.
 */
#include "core/documents/DashboardAmounts.h"

#include "core/library/Library.h"
#include "core/model/ContextHelpers.h"
#include "core/model/LocalSchema.h"

namespace kelvara::DashboardAmounts {

bool net(Library *library)
{
    const LocalSchema *local = library ? library->settingsLocal() : nullptr;
    return local && local->lDashboardAmountsNet();
}

void setNet(Library *library, bool net)
{
    LocalSchema *local = library ? library->settingsLocal() : nullptr;
    if (!local)
        return;
    local->setLDashboardAmountsNet(net);
    // Without a context the flag is set but not saved.
    if (const std::shared_ptr<Context> moc = library->moc())
        mxSaveAndHandleError(*moc);
}

} // namespace kelvara::DashboardAmounts
