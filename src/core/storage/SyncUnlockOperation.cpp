/*
 * Tests a library password on a worker thread: mainAsync() hands the stored inputs to the storage
 * and records the outcome.
 */
#include "core/storage/SyncUnlockOperation.h"

#include "core/storage/MxStorage.h"

namespace kelvara {

SyncUnlockOperation::SyncUnlockOperation(std::shared_ptr<MxStorage> storage, QString password,
                                         SyncEncryptionInfo encryption)
    : m_storage(std::move(storage))
    , m_password(std::move(password))
    , m_encryption(std::move(encryption))
{
}

void SyncUnlockOperation::mainAsync()
{
    if (isCancelled() || !m_storage)
        return;
    // The lambda lets a cancel() during the derivation be seen, not just one before it.
    m_unlocked = m_storage->tryUnlock(m_password, m_encryption, [this] { return isCancelled(); });
    m_storage.reset();
}

} // namespace kelvara
