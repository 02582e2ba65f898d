#pragma once

// A cloud drive the tests drive: per-path status and download flag, refused
// status reads or downloads, delivery now, after a delay or at a given
// status read (the file is written and its status flips to current), and
// watch events on demand.

#include "core/foundation/threading/MainThread.h"
#include "core/storage/UbiquityService.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <stop_token>
#include <thread>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kelvara::storagetest {

class FakeUbiquityService : public UbiquityService
{
public:
    // Paths not set explicitly answer `defaultInfo` (no cloud item).
    UbiquityItemInfo defaultInfo;

    void setStatus(const QString &path, UbiquityItemStatus status, bool isDownloading = false)
    {
        std::lock_guard guard(m_lock);
        m_items[key(path)] = UbiquityItemInfo{status, isDownloading};
    }
    // Status reads of `path` fail (nullopt: they succeed again).
    void setStatusError(const QString &path, std::optional<QString> message)
    {
        std::lock_guard guard(m_lock);
        if (message)
            m_statusErrors[key(path)] = *message;
        else
            m_statusErrors.remove(key(path));
    }
    // Download requests fail with `message` (nullopt: they succeed).
    void setDownloadError(std::optional<QString> message)
    {
        std::lock_guard guard(m_lock);
        m_downloadError = std::move(message);
    }
    // Watching fails (watchItem gives nullptr).
    void setWatchable(bool watchable)
    {
        std::lock_guard guard(m_lock);
        m_watchable = watchable;
    }

    // Delivers the file now: writes `bytes` (when given) to `path`, removes a
    // placeholder, sets the status current and sends a watch event.
    void deliver(const QString &path, std::optional<QByteArray> bytes = std::nullopt)
    {
        {
            std::lock_guard guard(m_lock);
            deliverLocked(key(path), bytes);
        }
        fireEvent(path);
    }
    // Delivers the file once `delay` has passed: a thread of the fake does
    // it then (the watch event follows on the main thread), or a status read
    // that comes first (the event is then sent on the reading thread).
    void deliverAfter(const QString &path, std::chrono::milliseconds delay, std::optional<QByteArray> bytes = std::nullopt)
    {
        const QString k = key(path);
        const auto at = std::chrono::steady_clock::now() + delay;
        {
            std::lock_guard guard(m_lock);
            m_pending[k] = Pending{at, std::move(bytes)};
        }
        m_deliverers.emplace_back([this, k, at](std::stop_token stop) {
            std::mutex sleepLock;
            std::condition_variable_any wake;
            std::unique_lock sleeping(sleepLock);
            if (wake.wait_until(sleeping, stop, at, [] { return false; }) || stop.stop_requested())
                return;
            {
                std::lock_guard guard(m_lock);
                const auto pending = m_pending.constFind(k);
                if (pending == m_pending.constEnd() || pending->at != at)
                    return; // delivered already, or rescheduled
                deliverLocked(k, pending->bytes);
            }
            mxOnMainAsync([this, alive = m_alive, k] {
                if (*alive)
                    fireEvent(k);
            });
        });
    }

    // Delivers the file (its status flips to current) at the `reads`-th
    // status read of it from now on, the one that answers current.
    void deliverAtRead(const QString &path, int reads)
    {
        std::lock_guard guard(m_lock);
        m_readsUntilDelivery[key(path)] = reads;
    }
    int statusReads(const QString &path) const
    {
        std::lock_guard guard(m_lock);
        return m_statusReads.value(key(path));
    }

    ~FakeUbiquityService() override
    {
        *m_alive = false;
        for (auto &deliverer : m_deliverers)
            deliverer.request_stop();
        m_deliverers.clear(); // joins
    }

    // Sends a watch event for `path` to its watchers, on the calling thread.
    void fireEvent(const QString &path)
    {
        std::vector<std::function<void()>> callbacks;
        {
            std::lock_guard guard(m_lock);
            for (const auto &watcher : m_watchers) {
                if (watcher->path == key(path) && watcher->alive)
                    callbacks.push_back(watcher->onEvent);
            }
        }
        for (const auto &callback : callbacks)
            callback();
    }

    int downloadRequests(const QString &path) const
    {
        std::lock_guard guard(m_lock);
        return m_downloadRequests.value(key(path));
    }
    int activeWatches(const QString &path) const
    {
        std::lock_guard guard(m_lock);
        int count = 0;
        for (const auto &watcher : m_watchers)
            count += watcher->path == key(path) && watcher->alive ? 1 : 0;
        return count;
    }

    Result<UbiquityItemInfo> itemStatus(const QString &path) const override
    {
        const QString k = key(path);
        bool delivered = false;
        Result<UbiquityItemInfo> result = UbiquityItemInfo{};
        {
            std::lock_guard guard(m_lock);
            auto *self = const_cast<FakeUbiquityService *>(this);
            self->m_statusReads[k] += 1;
            if (self->m_readsUntilDelivery.contains(k) && --self->m_readsUntilDelivery[k] <= 0) {
                self->m_readsUntilDelivery.remove(k);
                self->deliverLocked(k, std::nullopt);
            }
            const auto pending = m_pending.constFind(k);
            if (pending != m_pending.constEnd() && std::chrono::steady_clock::now() >= pending->at) {
                const_cast<FakeUbiquityService *>(this)->deliverLocked(k, pending->bytes);
                delivered = true;
            }
            if (m_statusErrors.contains(k))
                result = Error::make(kUbiquityErrorDomain, UbiquityErrorCode::statusUnreadable, m_statusErrors.value(k));
            else
                result = m_items.value(k, defaultInfo);
        }
        if (delivered)
            const_cast<FakeUbiquityService *>(this)->fireEvent(path);
        return result;
    }

    Result<void> startDownloading(const QString &path) override
    {
        std::lock_guard guard(m_lock);
        m_downloadRequests[key(path)] += 1;
        if (m_downloadError)
            return Error::make(kUbiquityErrorDomain, UbiquityErrorCode::downloadRefused, *m_downloadError);
        auto &info = m_items[key(path)];
        if (info.status == UbiquityItemStatus::notDownloaded || info.status == UbiquityItemStatus::downloaded)
            info.isDownloading = true;
        return {};
    }

    std::unique_ptr<UbiquityWatch> watchItem(const QString &path, std::function<void()> onEvent) override
    {
        std::lock_guard guard(m_lock);
        if (!m_watchable)
            return nullptr;
        auto watcher = std::make_shared<Watcher>(Watcher{key(path), std::move(onEvent), true});
        m_watchers.push_back(watcher);
        return std::make_unique<Watch>(this, watcher);
    }

private:
    struct Watcher
    {
        QString path;
        std::function<void()> onEvent;
        bool alive = true;
    };
    struct Watch final : UbiquityWatch
    {
        Watch(FakeUbiquityService *service, std::shared_ptr<Watcher> entry) : owner(service), watcher(std::move(entry)) {}
        ~Watch() override
        {
            std::lock_guard guard(owner->m_lock);
            watcher->alive = false;
            std::erase(owner->m_watchers, watcher);
        }
        FakeUbiquityService *owner;
        std::shared_ptr<Watcher> watcher;
    };
    struct Pending
    {
        std::chrono::steady_clock::time_point at;
        std::optional<QByteArray> bytes;
    };

    static QString key(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

    // Takes the bytes by value: callers pass the pending entry's own bytes,
    // which the removal below destroys.
    void deliverLocked(const QString &k, std::optional<QByteArray> bytes)
    {
        m_pending.remove(k);
        if (bytes) {
            QDir().mkpath(QFileInfo(k).absolutePath());
            QFile file(k);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(*bytes);
        }
        QFile::remove(placeholderPathFor(k));
        m_items[k] = UbiquityItemInfo{UbiquityItemStatus::current, false};
    }

    mutable std::recursive_mutex m_lock;
    QHash<QString, UbiquityItemInfo> m_items;
    QHash<QString, QString> m_statusErrors;
    QHash<QString, int> m_downloadRequests;
    QHash<QString, Pending> m_pending;
    QHash<QString, int> m_readsUntilDelivery;
    QHash<QString, int> m_statusReads;
    std::optional<QString> m_downloadError;
    bool m_watchable = true;
    std::vector<std::shared_ptr<Watcher>> m_watchers;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // main thread only
    std::vector<std::jthread> m_deliverers;                         // last: joined first
};

// Installs a service as the process's current one while it lives.
class ScopedUbiquityService
{
public:
    explicit ScopedUbiquityService(std::shared_ptr<UbiquityService> service) { UbiquityService::setCurrent(std::move(service)); }
    ~ScopedUbiquityService() { UbiquityService::setCurrent(nullptr); }
    ScopedUbiquityService(const ScopedUbiquityService &) = delete;
    ScopedUbiquityService &operator=(const ScopedUbiquityService &) = delete;
};

} // namespace kelvara::storagetest
