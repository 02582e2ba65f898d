/*
 * Answers whether a file is here or still on its way, and reports changes to it. The base class
 * derives isLocal(), isDownloading() and waitUntilLocal() from the virtual itemStatus(), so a
 * back-end supplies little more than the status. Watches listen to the file's folder with inotify
 * and hand events over to the main thread. The service shared by the process sits behind a mutex
 * and is created when first asked for.
 */
#include "core/storage/UbiquityService.h"

#include "core/storage/InotifyWatcher.h"
#include "core/foundation/threading/MainThread.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <mutex>
#include <thread>

namespace kelvara {

namespace {

std::mutex g_currentLock;
std::shared_ptr<UbiquityService> g_current; // guarded by g_currentLock

// Watches the folder of one file with inotify; events about that file are
// passed on to the main thread while the watch is alive.
class FolderWatch final : public UbiquityWatch
{
public:
    // The folder is watched rather than the file, so a file that does not exist yet can be watched
    // too. The alive flag and the callback are shared with the lambdas because a queued call can
    // outlast this object.
    FolderWatch(const QString &filePath, std::function<void()> onEvent)
        : m_alive(std::make_shared<std::atomic<bool>>(true))
    {
        const QString target = QFileInfo(filePath).absoluteFilePath();
        auto alive = m_alive;
        auto callback = std::make_shared<std::function<void()>>(std::move(onEvent));
        m_watcher = std::make_unique<InotifyWatcher>(
            QFileInfo(target).absolutePath(),
            [target, alive, callback](InotifyWatcher::Change change, const QString &path) {
                // The folder's other files report here as well. The target was made absolute above
                // so that this plain string comparison can match.
                if (change == InotifyWatcher::Change::rootDeleted || path != target)
                    return;
                mxOnMainAsync([alive, callback] {
                    // Tested when the call runs, not when it is posted, so an event still queued
                    // when the watch is destroyed is dropped.
                    if (alive->load())
                        (*callback)();
                });
            });
    }
    ~FolderWatch() override
    {
        // The flag goes down before the watcher stops, so an event arriving between the two steps
        // no longer reaches the callback.
        m_alive->store(false);
        m_watcher->stop();
    }

    bool start() { return m_watcher->start().ok(); }

private:
    std::shared_ptr<std::atomic<bool>> m_alive;
    std::unique_ptr<InotifyWatcher> m_watcher;
};

} // namespace

std::unique_ptr<UbiquityWatch> UbiquityService::watchItem(const QString &path, std::function<void()> onEvent)
{
    // Only the parent folder has to exist; the file itself may be absent.
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
        return nullptr;
    auto watch = std::make_unique<FolderWatch>(path, std::move(onEvent));
    if (!watch->start())
        return nullptr;
    return watch;
}

std::optional<QString> UbiquityService::containerDocumentsPath() const
{
    return std::nullopt;
}

QString UbiquityService::placeholderPathFor(const QString &path)
{
    const QFileInfo info(path);
    // "/a/b.txt" gives "/a/.b.txt.icloud".
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".icloud");
}

std::optional<QString> UbiquityService::existingPlaceholder(const QString &path) const
{
    const QString placeholder = placeholderPathFor(path);
    if (QFileInfo::exists(placeholder))
        return placeholder;
    return std::nullopt;
}

bool UbiquityService::isLocal(const QString &path) const
{
    // An unreadable status counts as local, so waitUntilLocal() does not sit out its timeout on an
    // error.
    const auto info = itemStatus(path);
    if (!info)
        return true;
    switch (info.value().status) {
    case UbiquityItemStatus::notCloudItem:
    case UbiquityItemStatus::current:
    case UbiquityItemStatus::downloaded:
        return true;
    case UbiquityItemStatus::notDownloaded:
        return false;
    }
    return true;
}

bool UbiquityService::isDownloading(const QString &path) const
{
    const auto info = itemStatus(path);
    return info && info.value().status == UbiquityItemStatus::notDownloaded && info.value().isDownloading;
}

bool UbiquityService::waitUntilLocal(const QString &path, std::chrono::milliseconds timeout,
                                     std::chrono::milliseconds pollInterval) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Tested before the deadline, so a timeout of 0 still gets one test, and a file that
        // arrives during the last sleep is still found.
        if (isLocal(path))
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        // The sleep is cut to the time left: with a timeout of 250 ms and an interval of 100 ms it
        // sleeps 100, 100 and 50.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pollInterval, deadline - now));
    }
}

std::shared_ptr<UbiquityService> UbiquityService::current()
{
    std::lock_guard guard(g_currentLock);
    // Also reached after setCurrent(nullptr), which is how the default comes back. Callers get
    // their own share, so a service replaced meanwhile lives on until they let go.
    if (!g_current)
        g_current = std::make_shared<PlainFolderUbiquityService>();
    return g_current;
}

void UbiquityService::setCurrent(std::shared_ptr<UbiquityService> service)
{
    std::lock_guard guard(g_currentLock);
    g_current = std::move(service);
}

Result<UbiquityItemInfo> PlainFolderUbiquityService::itemStatus(const QString &) const
{
    return UbiquityItemInfo{};
}

Result<void> PlainFolderUbiquityService::startDownloading(const QString &)
{
    return {};
}

SyncFolderUbiquityService::SyncFolderUbiquityService(QString root)
    : m_root(QDir::cleanPath(QFileInfo(root).absoluteFilePath()))
{
}

bool SyncFolderUbiquityService::contains(const QString &path) const
{
    const QString cleaned = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The added "/" keeps "/sync2/x" out of the root "/sync". A root of "/" would become "//" and
    // match nothing, hence its own test.
    return cleaned == m_root || cleaned.startsWith(m_root + QLatin1Char('/')) || m_root == QLatin1String("/");
}

Result<UbiquityItemInfo> SyncFolderUbiquityService::itemStatus(const QString &path) const
{
    if (!contains(path))
        return UbiquityItemInfo{};
    if (QFileInfo::exists(path))
        return UbiquityItemInfo{UbiquityItemStatus::current, false};
    // The sync client brings missing files by itself: they are on their way.
    return UbiquityItemInfo{UbiquityItemStatus::notDownloaded, true};
}

Result<void> SyncFolderUbiquityService::startDownloading(const QString &)
{
    return {};
}

} // namespace kelvara
