#pragma once

// Fixtures of the storage tests: a library host for coordinating storages,
// the asset store's view of the sync manager and of the open library, a
// scripted random source and a helper that runs code off the main thread.
// The log recorder and the package folder are the shared ones of
// tests/support.

#include "core/storage/AssetLoading.h"
#include "core/storage/AssetStore.h"
#include "core/storage/StorageLibraryHost.h"
#include "core/storage/MxStorageSystem.h"
#include "core/storage/MxSyncPresenter.h"
#include "core/storage/SyncEncryptionInfo.h"
#include "support/LogRecorder.h"
#include "support/PackageFolder.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>

namespace kelvara::storagetest {

// The id of the device the storage tests run on.
inline const QString kClientId = QStringLiteral("0abcdefghjkmnpqrtuvwxyz012");

// The open library as a coordinating storage sees it: a package URL and a
// real presenter of that package (not started unless a test starts it).
class FakeLibrary : public StorageLibraryHost
{
public:
    explicit FakeLibrary(const QUrl &url) : m_url(url), m_presenter(std::make_shared<MxSyncPresenter>(url)) {}

    QUrl fileURL() const override
    {
        std::lock_guard locker(m_lock);
        return m_url;
    }
    std::shared_ptr<MxSyncPresenter> presenter() const override
    {
        std::lock_guard locker(m_lock);
        return m_presenter;
    }
    void setPresenter(std::shared_ptr<MxSyncPresenter> presenter)
    {
        std::lock_guard locker(m_lock);
        m_presenter = std::move(presenter);
    }

private:
    mutable std::mutex m_lock;
    QUrl m_url;
    std::shared_ptr<MxSyncPresenter> m_presenter;
};

// The sync manager as the asset store sees it: two ids and a counter.
class FakeAssetSync : public AssetSyncAccess
{
public:
    static inline const QString kWorkspaceId = QStringLiteral("1workspace0000000000000000");
    static inline const QString kClientId = QStringLiteral("0abcdefghjkmnpqrtuvwxyz012");

    QString syncWorkspaceId() const override { return kWorkspaceId; }
    QString syncLocalClientId() const override { return kClientId; }
    qint64 takeLocalAssetIndex() override { return counter++; }

    std::atomic<qint64> counter{0};
};

// The open library as the document helpers find it: package, storage
// (extension ".dat"), asset store, the shared settings record if given, no
// local settings.
class AssetLibrary : public AssetCurrentLibrary, public AssetLibraryHost
{
public:
    explicit AssetLibrary(const QUrl &folder, SettingsSchema *share = nullptr)
        : url(folder), settings(share), storageValue(std::make_shared<MxStorageSystem>(folder, QStringLiteral(".dat"))),
          sync(std::make_shared<FakeAssetSync>()), store(*this)
    {
    }

    SettingsSchema *settingsShare() override { return settings; }
    LocalSchema *settingsLocal() override { return nullptr; }
    AssetStore &assetStore() override { return store; }
    std::shared_ptr<MxStorage> storage() const override { return storageValue; }
    QUrl fileURL() const override { return url; }
    std::shared_ptr<AssetSyncAccess> assetSync() const override { return sync; }

    QUrl url;
    SettingsSchema *settings;
    std::shared_ptr<MxStorage> storageValue;
    std::shared_ptr<FakeAssetSync> sync;
    AssetStore store;
};

// Hands out the given byte blocks in order, one per call; each request must
// ask for exactly the length of the next block.
inline RandomBytesSource scriptedRandom(QList<QByteArray> blocks)
{
    auto queue = std::make_shared<QList<QByteArray>>(std::move(blocks));
    return [queue](qsizetype count) {
        EXPECT_FALSE(queue->isEmpty()) << "more random bytes asked for than scripted";
        if (queue->isEmpty())
            return QByteArray(count, '\0');
        const QByteArray next = queue->takeFirst();
        EXPECT_EQ(next.size(), count);
        return next;
    };
}

// Runs `body` on a thread of its own and returns its result: the coordinating
// storage only coordinates off the main thread.
template<typename F>
auto offMain(F &&body)
{
    return std::async(std::launch::async, std::forward<F>(body)).get();
}

// Bytes 0, 1, 2, ... `count` - 1 starting at `first`.
inline QByteArray countingBytes(int first, int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(char(first + i));
    return bytes;
}

} // namespace kelvara::storagetest
