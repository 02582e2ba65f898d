/*
 * Maps workspace ids to weakly held sources, so registering does not keep a source alive; callers
 * get a shared pointer that does while they hold it.
 */
#include "core/desktopsearch/SpotlightEntityRegistry.h"

namespace kelvara {

SpotlightEntityRegistry &SpotlightEntityRegistry::shared()
{
    static SpotlightEntityRegistry registry;
    return registry;
}

void SpotlightEntityRegistry::registerSource(const std::shared_ptr<SpotlightSource> &source, const QString &indexPath)
{
    m_sources.insert(source->domain(), Box{source, indexPath});
}

void SpotlightEntityRegistry::unregister(const QString &workspaceId)
{
    m_sources.remove(workspaceId);
}

QList<SpotlightEntityRegistry::Entry> SpotlightEntityRegistry::liveSources()
{
    QList<Entry> live;
    for (auto it = m_sources.begin(); it != m_sources.end();) {
        // Locking once both tests and keeps the source. Erasing already yields the next iterator,
        // so only this branch advances.
        if (std::shared_ptr<SpotlightSource> locked = it->source.lock()) {
            live.append(Entry{it.key(), std::move(locked), it->indexPath});
            ++it;
        } else {
            it = m_sources.erase(it);
        }
    }
    return live; // a QMap walks its keys in ascending order
}

std::shared_ptr<SpotlightSource> SpotlightEntityRegistry::source(const QString &workspaceId) const
{
    // An unknown id yields an empty box, hence null, just as a dead source does.
    return m_sources.value(workspaceId).source.lock();
}

} // namespace kelvara
