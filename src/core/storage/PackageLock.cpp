/*
 * Gives callers in this process one shared reader/writer lock per package path, and turns a
 * package URL into the path that serves as its key.
 */
#include "core/storage/PackageLock.h"

#include <QDir>
#include <QFileInfo>

namespace kelvara {

PackageLockRegistry &PackageLockRegistry::shared()
{
    // Leaked on purpose: storages on other threads may still ask at exit.
    static PackageLockRegistry *registry = new PackageLockRegistry;
    return *registry;
}

std::shared_ptr<QReadWriteLock> PackageLockRegistry::lockFor(const QString &canonicalPath)
{
    std::lock_guard locker(m_mutex);
    std::erase_if(m_locks, [](const auto &entry) { return entry.second.expired(); });
    // A new path gets an empty weak pointer here; lock() gives null for it as for an expired one,
    // so both take the branch below.
    std::weak_ptr<QReadWriteLock> &slot = m_locks[canonicalPath];
    std::shared_ptr<QReadWriteLock> lock = slot.lock();
    if (!lock) {
        lock = std::make_shared<QReadWriteLock>();
        slot = lock;
    }
    return lock;
}

QString canonicalPackagePath(const QUrl &packageUrl)
{
    if (!packageUrl.isLocalFile())
        return QString();
    const QString path = packageUrl.toLocalFile();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(path).absolutePath()) : canonical;
}

} // namespace kelvara
