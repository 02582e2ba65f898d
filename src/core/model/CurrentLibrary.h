#pragma once

#include <functional>
#include <memory>

namespace kelvara {

class LocalSchema;
class SettingsSchema;

// What the document model needs of an open library document: its shared and
// per-device settings records. The library document implements it; the
// records belong to the library's context and are used on its queue.
//
// Implementations answer nullptr while the library has no context (and log
// a warning naming the library then).
class CurrentLibrary
{
public:
    virtual ~CurrentLibrary() = default;

    // The library's shared settings record, fetched once and kept.
    virtual SettingsSchema *settingsShare() = 0;
    // This device's local settings record, fetched once and kept.
    virtual LocalSchema *settingsLocal() = 0;
};

// Answers the library document whose reading started last and that is not
// yet closed, or nullptr; called under whatever lock the library documents
// keep their list with.
using CurrentLibraryProvider = std::function<std::shared_ptr<CurrentLibrary>()>;

// Installs the provider (the library documents do, when the application
// starts); an empty function removes it. Thread-safe.
void setCurrentLibraryProvider(CurrentLibraryProvider provider);

// The current library document as the provider answers it; nullptr when
// there is none or no provider is installed, after the warning "#lib nil
// currentLibrary" when debug mode is on. Thread-safe: the provider is
// called outside this module's lock.
std::shared_ptr<CurrentLibrary> currentLibrary();

} // namespace kelvara
