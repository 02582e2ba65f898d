#pragma once

// Fixtures of the sync manager tests: a library package made the way the
// creation flows make one, and the library document as the sync engine and
// the asset store see it.

#include "core/sync/DuplicateCache.h"
#include "core/storage/MxAssetStore.h"
#include "core/storage/MxStorageSystem.h"
#include "core/sync/MxSyncEnvironment.h"
#include "core/storage/StorageTestSupport.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace kelvara::synctest {

using storagetest::LogRecorder;
using storagetest::PackageFolder;

// A package with its README and "info.json" (workspace `workspaceId`,
// unencrypted), opened with a plain storage.
class Package
{
public:
    explicit Package(const QString &workspaceId = QStringLiteral("0workspace0000000000000001"))
        : storage(std::make_shared<MxStorageSystem>(folder.url()))
    {
        EXPECT_TRUE(storage->writeReadme().ok());
        const Result<QString> hash = storage->createInfoFile(workspaceId, std::nullopt, std::nullopt);
        EXPECT_TRUE(hash.ok());
        infoHash = hash.valueOr(QString());
    }

    QUrl url() const { return folder.url(); }

    PackageFolder folder;
    std::shared_ptr<MxStorage> storage;
    QString infoHash;
};

// The library document: a package URL and storage, its duplicate cache, the
// rest empty.
class FakeLibrary : public MxSyncEnvironment, public MxAssetLibraryHost
{
public:
    FakeLibrary(const QUrl &url, std::shared_ptr<MxStorage> storage) : m_url(url), m_storage(std::move(storage)) {}

    QUrl fileURL() const override
    {
        std::lock_guard locker(m_lock);
        return m_url;
    }
    std::shared_ptr<MxStorage> storage() const override
    {
        std::lock_guard locker(m_lock);
        return m_storage;
    }
    std::shared_ptr<Context> moc() const override { return nullptr; }
    bool isClosing() const override { return false; }
    qint64 opCount() const override { return 0; }
    void setOpCount(qint64) override {}
    bool didCompleteInitialSetup() const override { return false; }
    void setDidCompleteInitialSetup(bool) override {}
    std::shared_ptr<MxSyncPresenter> presenter() const override { return nullptr; }
    std::shared_ptr<AppWorkspace> workspace() const override { return nullptr; }
    SettingsSchema *settingsShare() override { return nullptr; }
    void showICloudDownloadDialog() override {}
    void migrateSettings() override {}
    void updateChangeCount(int) override {}
    DuplicateCache *duplicatesCache() override { return &m_duplicates; }

    std::shared_ptr<MxAssetSyncAccess> assetSync() const override
    {
        std::lock_guard locker(m_lock);
        return m_sync;
    }

    void setUrl(const QUrl &url)
    {
        std::lock_guard locker(m_lock);
        m_url = url;
    }
    void setStorage(std::shared_ptr<MxStorage> storage)
    {
        std::lock_guard locker(m_lock);
        m_storage = std::move(storage);
    }
    // The library's `sync` property, as the asset store reaches it.
    void setSync(std::shared_ptr<MxAssetSyncAccess> sync)
    {
        std::lock_guard locker(m_lock);
        m_sync = std::move(sync);
    }

private:
    mutable std::mutex m_lock;
    QUrl m_url;
    std::shared_ptr<MxStorage> m_storage;
    std::shared_ptr<MxAssetSyncAccess> m_sync;
    DuplicateCache m_duplicates;
};

} // namespace kelvara::synctest
