#pragma once

// Fixtures of the storage tests: a recorder of log messages, a temporary
// package folder, a library host for coordinating storages, a scripted
// random source and a helper that runs code off the main thread.

#include "core/foundation/logging/MxLogHub.h"
#include "core/storage/MxStorageLibraryHost.h"
#include "core/storage/MxSyncPresenter.h"
#include "core/storage/SyncEncryptionInfo.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>

namespace kelvara::storagetest {

// Collects what is logged while it lives.
class LogRecorder
{
public:
    LogRecorder() : m_handler(std::make_shared<Handler>()) { MxLogHub::shared()->addHandler(m_handler); }
    ~LogRecorder() { MxLogHub::shared()->removeHandler(m_handler); }
    LogRecorder(const LogRecorder &) = delete;
    LogRecorder &operator=(const LogRecorder &) = delete;

    // The number of messages of `level` that begin with `start`.
    int count(VarIvoLevel level, const QString &start) const
    {
        QMutexLocker locker(&m_handler->lock);
        int found = 0;
        for (const auto &[entryLevel, message] : m_handler->entries)
            found += entryLevel == level && message.startsWith(start);
        return found;
    }
    QStringList messages() const
    {
        QMutexLocker locker(&m_handler->lock);
        QStringList texts;
        for (const auto &entry : m_handler->entries)
            texts.append(entry.second);
        return texts;
    }

private:
    struct Handler : MxLogHandler
    {
        void log(VarIvoLevel level, const char *, const char *, qint64, const std::optional<QString> &,
                 const QString &message, const QVariant &) override
        {
            QMutexLocker locker(&lock);
            entries.append({level, message});
        }
        void flush() override {}

        QMutex lock;
        QList<std::pair<VarIvoLevel, QString>> entries;
    };
    std::shared_ptr<Handler> m_handler;
};

// A package folder "Test.kelvara-space" in a fresh temporary folder.
class PackageFolder
{
public:
    PackageFolder() { QDir(m_root.path()).mkdir(QStringLiteral("Test.kelvara-space")); }

    QString path() const { return m_root.path() + QStringLiteral("/Test.kelvara-space"); }
    QUrl url() const { return QUrl::fromLocalFile(path()); }
    QString filePath(const QString &relative) const { return path() + u'/' + relative; }

    QByteArray contents(const QString &relative) const
    {
        QFile file(filePath(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void put(const QString &relative, const QByteArray &bytes) const
    {
        const QString full = filePath(relative);
        QDir().mkpath(full.left(full.lastIndexOf(u'/')));
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    bool exists(const QString &relative) const { return QFile::exists(filePath(relative)); }
    // Every entry below the package, hidden ones too, as relative paths, sorted.
    QStringList tree() const
    {
        QStringList entries;
        collect(path(), QString(), entries);
        entries.sort();
        return entries;
    }

private:
    static void collect(const QString &folder, const QString &prefix, QStringList &entries)
    {
        const QDir dir(folder);
        for (const QString &name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            entries.append(prefix + name);
            if (QFileInfo(dir.filePath(name)).isDir())
                collect(dir.filePath(name), prefix + name + u'/', entries);
        }
    }

    QTemporaryDir m_root;
};

// The open library as a coordinating storage sees it: a package URL and a
// real presenter of that package (not started unless a test starts it).
class FakeLibrary : public MxStorageLibraryHost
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

// Hands out the given byte blocks in order, one per call; each request must
// ask for exactly the length of the next block.
inline MxRandomBytesSource scriptedRandom(QList<QByteArray> blocks)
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
