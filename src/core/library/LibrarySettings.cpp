// The library's settings records.
#include "core/library/Library.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/model/Context.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/LocalSchema.h"
#include "core/model/SettingsSchema.h"

namespace kelvara {

// The cached record, else the one the context finds or makes, cached for
// next time. The record is fetched outside the cache's lock: the fetch takes
// the context's lock, and a thread inside a perform of the context may ask
// for the record too.
template<typename Record>
Record *Library::settingsRecord(MxThreadSafe<Record *> &cache, const QString &accessorName)
{
    if (Record *cached = cache.value())
        return cached;
    const std::shared_ptr<Context> context = moc();
    if (!context) {
        if (isReady())
            log.warning(QStringLiteral("#lib ") + logLabel() + u' ' + accessorName + QStringLiteral(" nil"));
        return nullptr;
    }
    Record *record = mxSingletonWithMoc<Record>(context.get());
    return cache.mutate([record](Record *&cached) {
        if (!cached)
            cached = record; // none stays none: the next request tries again
        return cached;
    });
}

SettingsSchema *Library::settingsShare()
{
    return settingsRecord(m_shared, QStringLiteral("settingsShare"));
}

LocalSchema *Library::settingsLocal()
{
    return settingsRecord(m_local, QStringLiteral("settingsLocal"));
}

void Library::clearSettingsCaches()
{
    m_shared.setValue(nullptr);
    m_local.setValue(nullptr);
}

} // namespace kelvara
