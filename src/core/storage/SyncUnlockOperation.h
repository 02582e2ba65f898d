#pragma once

#include "core/foundation/threading/MxAsyncOperation.h"
#include "core/storage/SyncEncryptionInfo.h"

#include <QString>

#include <atomic>
#include <memory>

namespace kelvara {

class MxStorage;

// Unlocks an encrypted library off the calling thread: the key derivation
// costs the iteration count that the synced "info.json" names (a fraction of
// a second at our 100,000, seconds at the accepted ceiling), which must never
// block the main thread. The body is MxStorage::tryUnlock(), so the outcome,
// the log lines and the keyed storage are the same; cancel() stops the
// derivation within a few thousand iterations and leaves the storage without
// key.
//
// Start it with start() or an OperationQueue; the completion block runs on
// the worker thread. unlocked() may be read once the operation has finished.
// Holds the storage strongly until it finishes.
class SyncUnlockOperation : public MxAsyncOperation
{
public:
    SyncUnlockOperation(std::shared_ptr<MxStorage> storage, QString password, SyncEncryptionInfo encryption);

    // True when the password was proven and the storage keyed.
    bool unlocked() const { return m_unlocked.load(); }

protected:
    void mainAsync() override;

private:
    std::shared_ptr<MxStorage> m_storage;
    const QString m_password;
    const SyncEncryptionInfo m_encryption;
    std::atomic<bool> m_unlocked{false};
};

} // namespace kelvara
