#pragma once

#include <QString>

namespace kelvara {

class WebViews;

// The program's part that runs the web engine: gui/web's web views and the
// modern HTML-to-PDF engine, in the module "kelvara-webviews.so" beside the
// program. The web engine and its OpenGL context cost more memory than the
// rest of an idle program; a run that never shows a web page or renders
// HTML (the first-launch window, an empty library, the script commands)
// maps neither.
//
// install() makes gui/ui's WebViews and mxWebToPDF's modern engine ask for
// the module; it is loaded when the first of them is needed, only from the
// program's own folder (never from a path the environment, a file or an
// argument names). Where it cannot be loaded (missing, built for another
// program, a symbol missing) the log says why and the program goes on
// without web views: the classic window, the native dashboard summary, the
// legacy HTML engine.
//
// Main thread, apart from the modern engine's hook, which loads the module
// on the main thread for the worker it runs on.
class WebViewsModule
{
public:
    static constexpr char kFileName[] = "kelvara-webviews.so";
    // The module's one entry (kelvara::WebViews *kelvara_webviews_start()):
    // sets the modern HTML-to-PDF engine, makes the web engine's schemes
    // known and starts its OpenGL context, and answers the web views.
    static constexpr char kEntryName[] = "kelvara_webviews_start";
    using Entry = WebViews *(*)();

    // Where WebEngineStartup found that the web engine cannot start, only
    // the modern engine is set: it makes nothing, the legacy engine renders.
    static void install();

    // Loads the module on its first call after install(); every call
    // answers the web views, or nullptr where there are none.
    static WebViews *load();

    // <the program's folder>/kelvara-webviews.so
    static QString path();
};

} // namespace kelvara
