#pragma once

namespace kelvara {

// Makes the bridge's two schemes known to the web engine, which takes
// schemes only before it starts: call before the first profile (the
// program's web views' module does as it loads).
// "app-http" (host and port, 8080 by default) serves the bundled web
// application's files; "app-rest" (host) answers its requests for data.
// Once is enough; later calls change nothing.
class WebBridgeSchemes
{
public:
    static void registerSchemes();
};

} // namespace kelvara
