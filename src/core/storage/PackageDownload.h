#pragma once

#include "core/foundation/types/Result.h"
#include "core/storage/PackageDownloadScan.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace kelvara {

class UbiquityService;

// Waits for the files of a library package that its sync client has not
// delivered yet, before the library's first sync round reads them. Runs on
// a worker of the global thread pool, so that neither the walk nor the
// polling holds the main thread:
//  1. log "#icloud Scanning for files to download at <folder>", collect the
//     files (PackageDownloadScan::collect(), stopped by a cancel) and report
//     their number (scanned());
//  2. none: log "#icloud No files need downloading" and finish;
//  3. log "#icloud Found <n> files to download"; ask the service to start
//     downloading each file (a refused request is ignored: that file just
//     stays pending); a cancel here fails;
//  4. log "#icloud Started all downloads, waiting for completion"; then,
//     while files are pending and less than the time limit has passed since
//     (the clock read at the top of each pass): a cancel fails; files that
//     have arrived leave the pending set, and when any did, progressed()
//     reports how many arrived so far ("#icloud Progress: <k>/<n> files
//     downloaded" at debug level); then wait one poll interval, which a
//     cancel cuts short with a failure;
//  5. files still pending after the time limit: the warning "#icloud
//     Timeout: <n> files still pending"; the load goes on without them;
//  6. log "#icloud All downloads complete" and finish.
// A failure is the cancelled error (kPackageDownloadErrorDomain).
//
// Events are delivered on the main thread, in this order: scanned(),
// progressed() any number of times, finished() once. cancel() may be called
// from any thread, at any time. The download keeps itself alive until
// finished() has been delivered.
class PackageDownload : public std::enable_shared_from_this<PackageDownload>
{
public:
    struct Settings
    {
        std::chrono::milliseconds pollInterval{250};
        std::chrono::milliseconds timeLimit{300'000};
        // Milliseconds of some clock; the wall clock when empty.
        std::function<qint64()> clockMs;
        // UbiquityService::current() when null.
        std::shared_ptr<UbiquityService> service;
        QStringList excludedDirectories{QStringLiteral("assets")};
    };

    struct Events
    {
        std::function<void(int total)> scanned;
        std::function<void(int downloaded, int total)> progressed;
        std::function<void(const Result<void> &outcome)> finished;
    };

    static std::shared_ptr<PackageDownload> start(const QString &folder, Settings settings, Events events);
    Q_DISABLE_COPY_MOVE(PackageDownload)

    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }

private:
    PackageDownload(QString folder, Settings settings, Events events);

    Result<void> run();
    Result<void> waitForArrivals(const QStringList &files);
    // Waits one poll interval; false when a cancel cut it short.
    bool sleepUnlessCancelled();
    // Calls `event` on the main thread with this download kept alive.
    void deliver(std::function<void(const Events &events)> event);

    const QString m_folder;
    const Settings m_settings;
    const PackageDownloadScan m_scan;
    const Events m_events; // called on the main thread only

    std::atomic<bool> m_cancelled{false};
    std::mutex m_sleepLock;
    std::condition_variable m_wake;
};

inline const QString kPackageDownloadErrorDomain = QStringLiteral("kelvara.download");
enum class PackageDownloadError {
    cancelled = 1,
};

} // namespace kelvara
