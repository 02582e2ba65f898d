#include "core/model/MxCoreDataManager.h"

#include "core/foundation/types/ExceptionBridge.h"

#include <chrono>
#include <thread>

namespace kelvara {

void MxCoreDataManager::waitUntilIdle() const
{
    while (m_atomicCounter.load() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

void MxCoreDataManager::saveOrThrow(Context &context)
{
    if (Result<void> saved = context.save(); !saved)
        throw ContextSaveFailure(saved.error());
}

void MxCoreDataManager::logFailure(const std::exception &error)
{
    QString text;
    if (const auto *thrown = dynamic_cast<const MxThrowException *>(&error))
        text = thrown->message();
    else if (const auto *bridged = dynamic_cast<const MxError *>(&error))
        text = bridged->description();
    else
        text = QString::fromUtf8(error.what());
    log.warning(QStringLiteral("CoreData operation failed: ") % text);
}

} // namespace kelvara
