/*
 * Holds one process-wide function that answers the current library, and calls it on request.
 */
#include "core/model/CurrentLibrary.h"

#include "core/foundation/logging/MxLogger.h"

#include <mutex>

namespace kelvara {
namespace {

std::mutex providerLock; // leaf lock: guards `provider` only
CurrentLibraryProvider provider;

} // namespace

void setCurrentLibraryProvider(CurrentLibraryProvider newProvider)
{
    std::lock_guard locker(providerLock);
    provider = std::move(newProvider);
}

std::shared_ptr<CurrentLibrary> currentLibrary()
{
    // The copy keeps the function alive if another thread replaces it meanwhile, and lets the
    // provider take its own locks without nesting them in this one.
    CurrentLibraryProvider current;
    {
        std::lock_guard locker(providerLock);
        current = provider;
    }
    std::shared_ptr<CurrentLibrary> library = current ? current() : nullptr;
    if (!library && mxIsDebug())
        log.warning(QStringLiteral("#lib nil currentLibrary"));
    return library;
}

} // namespace kelvara
