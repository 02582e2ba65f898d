/*
 * Gives an open library access to its package files, putting reads and writes made off the main
 * thread in order through a lock looked up by canonical package path. Both raw operations bind the
 * library and presenter, resolve the file and package root, then either go straight to disk on the
 * main thread or use the lock elsewhere. Writes are also bracketed for the presenter on both
 * routes. A read that cannot get the lock in time continues without it, so a timeout costs
 * ordering and not the result.
 */
#include "core/storage/MxStorageFileCoordinator.h"

#include "core/foundation/files/AtomicFile.h"
#include "core/storage/PackageFiles.h"
#include "core/foundation/threading/MainThread.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/storage/MxSyncPresenter.h"
#include "core/storage/PackageLock.h"

#include <cerrno>

namespace kelvara {
namespace {

constexpr qint64 kMainThreadWarningMs = 250;

// Counts from an arbitrary starting point, so only the difference between two readings means
// anything.
qint64 steadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString lastComponent(const QUrl &file)
{
    return file.fileName();
}

// Brackets one write for the presenter, on every way out.
class OwnWrite
{
public:
    // The shared pointer keeps the presenter alive until the destructor has ended the bracket.
    // Copying is deleted because a copy would end the same bracket twice.
    OwnWrite(std::shared_ptr<MxSyncPresenter> presenter, QString path)
        : m_presenter(std::move(presenter)), m_path(std::move(path))
    {
        m_presenter->beginOwnWrite(m_path);
    }
    ~OwnWrite() { m_presenter->endOwnWrite(m_path); }
    OwnWrite(const OwnWrite &) = delete;
    OwnWrite &operator=(const OwnWrite &) = delete;

private:
    std::shared_ptr<MxSyncPresenter> m_presenter;
    QString m_path;
};

} // namespace

MxStorageFileCoordinator::MxStorageFileCoordinator(std::weak_ptr<StorageLibraryHost> library,
                                                   const QString &fileExtension,
                                                   StorageCoordinationOptions options)
    : MxStorageLibrary(std::move(library), fileExtension)
    , m_options([&options] {
        // The clock has to be filled in here because m_options is const and is called later
        // without a null check.
        if (!options.monotonicMilliseconds)
            options.monotonicMilliseconds = steadyMilliseconds;
        // The lambda holds options by reference, so without the explicit move the clock function
        // would be copied.
        return std::move(options);
    }())
{
}

void MxStorageFileCoordinator::reportMainThreadTime(qint64 startMs, const char *verb, const QUrl &file) const
{
    // The limit is inclusive: a start of 1000 and a clock of 1250 give 250 and a warning, while
    // 1249 gives 249 and silence.
    const qint64 elapsed = m_options.monotonicMilliseconds() - startMs;
    if (elapsed >= kMainThreadWarningMs)
        log.warning(QStringLiteral("🪵 #co Blocked the main thread for %1ms %2 %3")
                        .arg(elapsed)
                        .arg(QLatin1String(verb), lastComponent(file)));
}

Result<void> MxStorageFileCoordinator::writeRaw(const QStringList &path, const QByteArray &data, bool /*readonly*/)
{
    // Holding the bound library and presenter in a local keeps both alive for the whole write,
    // even if the document is closed on another thread meanwhile.
    Result<BoundLibrary> bound = boundLibrary();
    if (!bound)
        return bound.error();
    Result<QUrl> file = fileUrl(path);
    if (!file)
        return file.error();
    const QString root = packageRootFor(path).value();
    // Declared before the locker, so it is destroyed after it: the bracket opens before the wait
    // for the lock and closes once the lock is released. The whole disk operation therefore lies
    // inside it.
    const OwnWrite ownWrite(bound.value().presenter, file.value().toLocalFile());
    if (isMainThread()) {
        const qint64 start = m_options.monotonicMilliseconds();
        Result<void> written = writePackageFile(root, path, data);
        reportMainThreadTime(start, "writing", file.value());
        return written;
    }
    // Two storages that reach the same package by different paths must get the same lock, hence
    // the canonical path. The shared pointer is declared before the locker so that the lock
    // outlives the unlock.
    const std::shared_ptr<QReadWriteLock> lock
        = PackageLockRegistry::shared().lockFor(canonicalPackagePath(bound.value().library->fileURL()));
    QWriteLocker locker(lock.get());
    return writePackageFile(root, path, data);
}

Result<std::optional<QByteArray>> MxStorageFileCoordinator::readRaw(const QStringList &path, bool relaxed,
                                                                     bool /*mapped*/, qint64 maxSize)
{
    Result<BoundLibrary> bound = boundLibrary();
    if (!bound)
        return bound.error();
    Result<QUrl> file = fileUrl(path);
    if (!file)
        return file.error();
    const QString root = packageRootFor(path).value();
    // A file that is not there needs no lock (a link or a special file goes
    // on to the read, which reports it).
    if (relaxed) {
        // This shortcut gives a successful but empty result for a missing file or a folder. The
        // check runs unlocked, so a file that appears just after it still counts as absent for
        // this call. Reads that are not relaxed skip it and leave the outcome to readPackageFile.
        const std::optional<PackageEntry::Kind> kind = packageEntryKind(root, path);
        if (!kind || *kind == PackageEntry::Kind::folder)
            return std::optional<QByteArray>();
    }
    if (isMainThread()) {
        const qint64 start = m_options.monotonicMilliseconds();
        Result<std::optional<QByteArray>> bytes = readPackageFile(root, path, relaxed, maxSize);
        reportMainThreadTime(start, "reading", file.value());
        return bytes;
    }
    const std::shared_ptr<QReadWriteLock> lock
        = PackageLockRegistry::shared().lockFor(canonicalPackagePath(bound.value().library->fileURL()));
    // With the default options this waits up to 5000 ms. The lock is released by hand after the
    // read, so any return added in this block must unlock first.
    if (lock->tryLockForRead(int(m_options.readTimeout.count()))) {
        Result<std::optional<QByteArray>> bytes = readPackageFile(root, path, relaxed, maxSize);
        lock->unlock();
        return bytes;
    }
    log.warning(QStringLiteral("🪵 #co File coordination timeout for ") + lastComponent(file.value())
                + QLatin1String(", attempting direct read"));
    return readPackageFile(root, path, relaxed, maxSize);
}

Result<QStringList> MxStorageFileCoordinator::mxStorageClientIdList(MxStorageType type)
{
    // Two failures are turned into an empty list below, and other errors go to the caller
    // unchanged. The domain is compared as well as the code because a number such as ENOENT has
    // its meaning only within its domain.
    Result<QStringList> clientIds = clientIdFolders(type);
    if (!clientIds && clientIds.error() == storageError(MxStorageError::storageNotAvailable)) {
        log.warning(QStringLiteral("#sync #read 💥 No ") + storageTypeName(type) + QLatin1String(" folder URL"));
        return QStringList();
    }
    if (!clientIds && type == MxStorageType::asset && clientIds.error().domain == QLatin1String(kAtomicFileErrorDomain)
        && clientIds.error().code == ENOENT)
        return QStringList();
    return clientIds;
}

} // namespace kelvara
