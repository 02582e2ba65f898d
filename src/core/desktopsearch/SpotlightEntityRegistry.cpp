#include "core/desktopsearch/SpotlightEntityRegistry.h"

namespace kelvara {

SpotlightEntityRegistry &SpotlightEntityRegistry::shared()
{
    static SpotlightEntityRegistry registry;
    return registry;
}

void SpotlightEntityRegistry::registerSource(const std::shared_ptr<SpotlightSource> &source)
{
    m_sources.insert(source->domain(), source);
}

void SpotlightEntityRegistry::unregister(const QString &workspaceId)
{
    m_sources.remove(workspaceId);
}

QList<std::shared_ptr<SpotlightSource>> SpotlightEntityRegistry::sources() const
{
    QList<std::shared_ptr<SpotlightSource>> live;
    for (const std::weak_ptr<SpotlightSource> &source : m_sources) {
        if (std::shared_ptr<SpotlightSource> locked = source.lock())
            live.append(std::move(locked));
    }
    return live;
}

std::shared_ptr<SpotlightSource> SpotlightEntityRegistry::source(const QString &workspaceId) const
{
    return m_sources.value(workspaceId).lock();
}

} // namespace kelvara
