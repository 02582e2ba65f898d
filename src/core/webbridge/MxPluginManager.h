#pragma once

#include "core/webbridge/MxPlugin.h"

#include <memory>
#include <vector>

namespace kelvara {

// The plugins of one web view, in registration order. At most one plugin of
// each name: a second one is refused (with a warning) and never set up.
//
// Main thread only.
class MxPluginManager
{
public:
    MxPluginManager() = default;
    ~MxPluginManager();
    Q_DISABLE_COPY_MOVE(MxPluginManager)

    const std::vector<std::unique_ptr<MxPluginProtocol>> &plugins() const { return m_plugins; }

    // Registers the plugin and sets it up; false when one of its name is
    // registered already.
    bool setupPlugin(std::unique_ptr<MxPluginProtocol> plugin);
    // Tears every plugin down, in order, and forgets them.
    void teardownPlugins();

private:
    std::vector<std::unique_ptr<MxPluginProtocol>> m_plugins;
};

} // namespace kelvara
