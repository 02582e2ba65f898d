/*
 * Owns the plugins of one web view and drives them through their two steps: registration moves a
 * plugin into the list and sets it up, and teardown detaches the plugins from their context before
 * the list destroys them.
 */
#include "core/webbridge/MxPluginManager.h"

#include "core/foundation/logging/MxLogger.h"

namespace kelvara {

MxPluginManager::~MxPluginManager()
{
    log.debug(QStringLiteral("#deinit MxPluginManager"));
    teardownPlugins();
}

bool MxPluginManager::setupPlugin(std::unique_ptr<MxPluginProtocol> plugin)
{
    if (!plugin)
        return false;
    for (const auto &registered : m_plugins) {
        if (registered->name() == plugin->name()) {
            log.warning(QStringLiteral("Plugin %1 is already registered.").arg(plugin->name()));
            return false;
        }
    }
    // Stored before its setup runs, so plugins() already lists it while it installs its handlers.
    m_plugins.push_back(std::move(plugin));
    m_plugins.back()->setupPlugin();
    return true;
}

void MxPluginManager::teardownPlugins()
{
    for (const auto &plugin : m_plugins)
        plugin->teardownPlugin();
    m_plugins.clear();
}

} // namespace kelvara
