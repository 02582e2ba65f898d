#pragma once

#include <QString>

#include <optional>

namespace kelvara {

// The documents folder this device's cloud drive keeps for the application
// (UbiquityService::containerDocumentsPath()), resolved once in the
// background at launch and kept in a process-wide cache, so that the library
// creation panel can propose it without waiting for the drive.
//
// Thread-safe: the cache is guarded by one mutex.
class ICloudLibraryContainer
{
public:
    // Resolves the folder (may block), creates it when missing, stores the
    // result in the cache (nothing when there is no container) and returns it.
    // Call it off the main thread.
    static std::optional<QString> documentsURL();

    // Starts one documentsURL() on the thread pool and returns at once.
    static void prewarmICloudContainer();

    // The last result of documentsURL(); nothing before the first one ended.
    // Never resolves, never blocks on the drive.
    static std::optional<QString> cachedDocumentsURL();
};

} // namespace kelvara
