#pragma once

// The open library document as the sync engine, the asset store, a
// coordinating storage and the benchmarks see it, without a user interface.

#include "core/model/Context.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/SettingsSchema.h"
#include "core/storage/AssetStore.h"
#include "core/storage/StorageLibraryHost.h"
#include "core/sync/DuplicateCache.h"
#include "core/sync/MxSyncEnvironment.h"
#include "core/sync/MxSyncManager.h"

#include <QUrl>

#include <atomic>
#include <memory>
#include <mutex>

namespace kelvara::test {

// A library document: package URL and storage (both replaceable), the main
// context once set (none at first), presenter and workspace once set, its
// duplicate cache, and the counters a round keeps in the document. A test
// reads `migrations` to see the one-time set-up, and makes the library close
// with `closing`, or while a given manager's read loop runs with
// `closeAfterReadOf`. The dialogs do nothing.
// Thread-safe as MxSyncEnvironment asks; `migrations` is read on the main
// thread once the round that changes it has finished.
class TestLibrary : public MxSyncEnvironment, public AssetLibraryHost, public StorageLibraryHost
{
public:
    TestLibrary(const QUrl &url, std::shared_ptr<MxStorage> storage) : m_url(url), m_storage(std::move(storage)) {}

    QUrl fileURL() const override { return locked(m_url); }
    std::shared_ptr<MxStorage> storage() const override { return locked(m_storage); }
    std::shared_ptr<Context> moc() const override { return locked(m_moc); }
    bool isClosing() const override
    {
        if (closing.load())
            return true;
        // The library starts closing while the read loop runs: asked after
        // the read loop, it reads as closing.
        if (const std::shared_ptr<MxSyncManager> reader = closeAfterReadOf.lock()) {
            if (reader->syncActiveStorage().value())
                m_sawRead = true;
            else if (m_sawRead)
                return true;
        }
        return false;
    }
    qint64 opCount() const override { return m_opCount; }
    void setOpCount(qint64 count) override { m_opCount = count; }
    bool didCompleteInitialSetup() const override { return m_setupDone; }
    void setDidCompleteInitialSetup(bool done) override { m_setupDone = done; }
    std::shared_ptr<MxSyncPresenter> presenter() const override { return locked(m_presenter); }
    std::shared_ptr<AppWorkspace> workspace() const override { return locked(m_workspace); }
    SettingsSchema *settingsShare() override
    {
        const std::shared_ptr<Context> context = moc();
        return context ? context->performAndWait([&] { return mxSingletonWithMoc<SettingsSchema>(context.get()); })
                       : nullptr;
    }
    DuplicateCache *duplicatesCache() override { return &m_duplicates; }
    void showICloudDownloadDialog() override {}
    void migrateSettings() override { ++migrations; }
    void updateChangeCount(int) override {}

    // The library's `sync` property, as the asset store reaches it.
    std::shared_ptr<AssetSyncAccess> assetSync() const override { return locked(m_sync); }
    void setSync(std::shared_ptr<AssetSyncAccess> sync) { assign(m_sync, std::move(sync)); }

    void setUrl(const QUrl &url) { assign(m_url, url); }
    void setStorage(std::shared_ptr<MxStorage> storage) { assign(m_storage, std::move(storage)); }
    void setMoc(std::shared_ptr<Context> moc) { assign(m_moc, std::move(moc)); }
    void setPresenter(std::shared_ptr<MxSyncPresenter> presenter) { assign(m_presenter, std::move(presenter)); }
    void setWorkspace(std::shared_ptr<AppWorkspace> workspace) { assign(m_workspace, std::move(workspace)); }

    std::atomic<bool> closing{false};
    // Set: the library closes while this manager's read loop runs.
    std::weak_ptr<MxSyncManager> closeAfterReadOf;
    int migrations = 0;

private:
    template<typename T>
    T locked(const T &member) const
    {
        std::lock_guard locker(m_lock);
        return member;
    }
    template<typename T>
    void assign(T &member, T value)
    {
        std::lock_guard locker(m_lock);
        member = std::move(value);
    }

    mutable std::mutex m_lock;
    QUrl m_url;                                   // guarded by m_lock
    std::shared_ptr<MxStorage> m_storage;         // guarded by m_lock
    std::shared_ptr<Context> m_moc;               // guarded by m_lock
    std::shared_ptr<MxSyncPresenter> m_presenter; // guarded by m_lock
    std::shared_ptr<AppWorkspace> m_workspace;    // guarded by m_lock
    std::shared_ptr<AssetSyncAccess> m_sync;    // guarded by m_lock
    std::atomic<qint64> m_opCount{0};
    std::atomic<bool> m_setupDone{false};
    mutable std::atomic<bool> m_sawRead{false};
    DuplicateCache m_duplicates;
};

} // namespace kelvara::test
