#pragma once

#include "core/storage/MxStorageLibrary.h"

#include <chrono>
#include <functional>

namespace kelvara {

// The waits of a coordinating storage; tests shorten them.
struct StorageCoordinationOptions
{
    // How long a read waits for the package's lock before it reads directly.
    std::chrono::milliseconds readTimeout{5000};
    // A monotonic clock in milliseconds, to time main-thread reads and writes
    // (default: std::chrono::steady_clock).
    std::function<qint64()> monotonicMilliseconds;
};

// The storage of an open library: reads and writes of its package are
// ordered with every other coordinating storage of the same package in this
// process, and the library's package presenter is told of the library's own
// writes so that it does not report them.
//
// Coordination (per package, PackageLockRegistry, keyed by the canonical
// package path):
//  1. a write takes the package's write lock and waits for it without limit;
//  2. a read takes the read lock but waits at most readTimeout (5 s); then it
//     logs the warning "🪵 #co File coordination timeout for <name>,
//     attempting direct read" and reads the file directly: a slow writer
//     never blocks a reader for long, and the file it reads is whole, since
//     every write is atomic;
//  3. the main thread never waits: it reads and writes directly and logs
//     "🪵 #co Blocked the main thread for <n>ms reading|writing <name>" when
//     that took 250 ms or more;
//  4. every write, on any thread, is bracketed by the presenter's
//     beginOwnWrite()/endOwnWrite() with the file's absolute path.
// Every operation first loads the library and its presenter; without either
// it fails with missingLibrary and touches nothing.
//
// Threads: as MxStorage.
class MxStorageFileCoordinator : public MxStorageLibrary
{
public:
    explicit MxStorageFileCoordinator(std::weak_ptr<StorageLibraryHost> library,
                                      const QString &fileExtension = kStorageFileExtension,
                                      StorageCoordinationOptions options = {});

    Result<void> writeRaw(const QStringList &path, const QByteArray &data, bool readonly) override;
    using MxStorage::readRaw;
    Result<std::optional<QByteArray>> readRaw(const QStringList &path, bool relaxed, bool mapped,
                                              qint64 maxSize) override;

    // As MxStorage describes it, with these differences: without a library
    // or package URL the warning "#sync #read 💥 No <asset|transaction>
    // folder URL" is logged and the list is empty; a missing "assets" folder
    // gives the empty list, a missing "transactions" folder the ENOENT error.
    Result<QStringList> mxStorageClientIdList(MxStorageType type) override;

private:
    // Logs the main-thread warning when `startMs` was 250 ms or more ago.
    void reportMainThreadTime(qint64 startMs, const char *verb, const QUrl &file) const;

    const StorageCoordinationOptions m_options;
};

} // namespace kelvara
