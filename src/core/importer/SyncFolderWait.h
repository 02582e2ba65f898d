#pragma once

#include "core/foundation/types/Result.h"

#include <QString>

#include <chrono>
#include <functional>

namespace kelvara {

class UbiquityService;

// `ensureICloudFileIsDownloaded(url:)`: before an import reads a file of a
// sync folder, makes sure its content is here: a file that is no item of a
// sync folder, or whose latest version is here, passes at once; otherwise
// the download is started (unless one runs) and its arrival polled every
// half second for at most a minute. The wait ends within one poll when the
// import is cancelled.
//
// Blocks the calling thread (the import's); never the GUI thread.
struct SyncFolderWait
{
    static constexpr std::chrono::milliseconds kPoll{500};
    static constexpr std::chrono::milliseconds kLimit{60'000};

    // Asked at every poll; true ends the wait with operationCancelled.
    std::function<bool()> isCancelled;
    // The clock and the pause between polls (tests make time pass).
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
    std::function<void(std::chrono::milliseconds)> sleep;

    Result<void> ensureFileIsDownloaded(UbiquityService &service, const QString &path) const;
    Result<void> waitForDownload(UbiquityService &service, const QString &path) const;
};

} // namespace kelvara
