#pragma once

#include <QReadWriteLock>
#include <QString>
#include <QUrl>

#include <map>
#include <memory>
#include <mutex>

namespace kelvara {

// The reader/writer locks that order reads and writes of library packages
// within this process, one per package. A package is named by its canonical
// path (canonicalPackagePath()), so two URLs of the same folder share a lock.
//
// The locks live only in memory: nothing is written into the package for them,
// since every file there is carried to other devices. Other processes (the
// sync client) are kept from half-written files by atomic writes instead.
//
// A lock lives as long as someone holds its shared pointer; the registry keeps
// only weak references and drops expired entries as it goes.
//
// Thread-safe: every public function locks `m_mutex`.
class PackageLockRegistry
{
public:
    PackageLockRegistry() = default;
    Q_DISABLE_COPY_MOVE(PackageLockRegistry)

    // The process-wide registry, made on first use and never destroyed.
    static PackageLockRegistry &shared();

    // The lock of the package at `canonicalPath`, made on first request.
    std::shared_ptr<QReadWriteLock> lockFor(const QString &canonicalPath);

private:
    std::mutex m_mutex;
    std::map<QString, std::weak_ptr<QReadWriteLock>> m_locks; // guarded by m_mutex
};

// The package folder's path with symbolic links resolved, without a trailing
// "/"; a folder that does not exist (yet) gives its cleaned absolute path.
// Empty for a URL that is not a file URL.
QString canonicalPackagePath(const QUrl &packageUrl);

} // namespace kelvara
