#include "core/storage/MxStorageFileCoordinator.h"

#include "core/storage/AtomicFile.h"
#include "core/foundation/threading/MainThread.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/storage/MxSyncPresenter.h"
#include "core/storage/PackageLock.h"
#include "core/foundation/files/PathHelpers.h"

#include <QFileInfo>

namespace kelvara {
namespace {

constexpr qint64 kMainThreadWarningMs = 250;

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

// The relaxed test: a path that is no existing regular file gives nothing.
Result<std::optional<QByteArray>> readDirectly(const QUrl &file, bool relaxed)
{
    if (relaxed && !mxIsFile(file))
        return std::optional<QByteArray>();
    Result<QByteArray> bytes = mxReadWholeFile(file.toLocalFile());
    if (!bytes)
        return bytes.error();
    return std::optional<QByteArray>(std::move(bytes).value());
}

// Brackets one write for the presenter, on every way out.
class OwnWrite
{
public:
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

MxStorageFileCoordinator::MxStorageFileCoordinator(std::weak_ptr<MxStorageLibraryHost> library,
                                                   const QString &fileExtension,
                                                   MxStorageCoordinationOptions options)
    : MxStorageLibrary(std::move(library), fileExtension)
    , m_options([&options] {
        if (!options.monotonicMilliseconds)
            options.monotonicMilliseconds = steadyMilliseconds;
        return std::move(options);
    }())
{
}

void MxStorageFileCoordinator::reportMainThreadTime(qint64 startMs, const char *verb, const QUrl &file) const
{
    const qint64 elapsed = m_options.monotonicMilliseconds() - startMs;
    if (elapsed >= kMainThreadWarningMs)
        log.warning(QStringLiteral("🪵 #co Blocked the main thread for %1ms %2 %3")
                        .arg(elapsed)
                        .arg(QLatin1String(verb), lastComponent(file)));
}

Result<void> MxStorageFileCoordinator::writeRaw(const QStringList &path, const QByteArray &data, bool /*readonly*/)
{
    Result<BoundLibrary> bound = boundLibrary();
    if (!bound)
        return bound.error();
    Result<QUrl> file = fileUrl(path);
    if (!file)
        return file.error();
    const QString filePath = file.value().toLocalFile();
    const OwnWrite ownWrite(bound.value().presenter, filePath);

    if (isMainThread()) {
        const qint64 start = m_options.monotonicMilliseconds();
        Result<void> written = mxWriteFileAtomicallyEnsuringFolder(filePath, data);
        reportMainThreadTime(start, "writing", file.value());
        return written;
    }

    const std::shared_ptr<QReadWriteLock> lock
        = PackageLockRegistry::shared().lockFor(canonicalPackagePath(bound.value().library->fileURL()));
    QWriteLocker locker(lock.get());
    return mxWriteFileAtomicallyEnsuringFolder(filePath, data);
}

Result<std::optional<QByteArray>> MxStorageFileCoordinator::readRaw(const QStringList &path, bool relaxed,
                                                                     bool /*mapped*/)
{
    Result<BoundLibrary> bound = boundLibrary();
    if (!bound)
        return bound.error();
    Result<QUrl> file = fileUrl(path);
    if (!file)
        return file.error();
    if (relaxed && !mxIsFile(file.value()))
        return std::optional<QByteArray>();

    if (isMainThread()) {
        const qint64 start = m_options.monotonicMilliseconds();
        Result<std::optional<QByteArray>> bytes = readDirectly(file.value(), relaxed);
        reportMainThreadTime(start, "reading", file.value());
        return bytes;
    }

    const std::shared_ptr<QReadWriteLock> lock
        = PackageLockRegistry::shared().lockFor(canonicalPackagePath(bound.value().library->fileURL()));
    if (lock->tryLockForRead(int(m_options.readTimeout.count()))) {
        Result<std::optional<QByteArray>> bytes = readDirectly(file.value(), relaxed);
        lock->unlock();
        return bytes;
    }
    log.warning(QStringLiteral("🪵 #co File coordination timeout for ") + lastComponent(file.value())
                + QLatin1String(", attempting direct read"));
    return readDirectly(file.value(), relaxed);
}

Result<QStringList> MxStorageFileCoordinator::mxStorageClientIdList(MxStorageType type)
{
    Result<QUrl> folder = fileUrl({mxStorageFolderName(type)});
    if (!folder) {
        log.warning(QStringLiteral("#sync #read 💥 No ") + mxStorageTypeName(type) + QLatin1String(" folder URL"));
        return QStringList();
    }
    const QString folderPath = folder.value().toLocalFile();
    if (type == MxStorageType::asset && !QFileInfo::exists(folderPath))
        return QStringList();
    return clientIdFolders(folderPath);
}

} // namespace kelvara
