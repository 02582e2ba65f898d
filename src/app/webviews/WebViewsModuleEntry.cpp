// The entry of the module "kelvara-webviews.so" (see app/WebViewsModule.h):
// everything of the program that runs the web engine is linked into the
// module, the rest it takes from the program.
#include "app/WebViewsModule.h"
#include "core/pdf/web2pdf/mxWebToPDFModern.h"
#include "gui/web/BundledWebViews.h"
#include "gui/web/WebBridgeSchemes.h"

#include <QCoreApplication>

#include <type_traits>

namespace QtWebEngineCore {
// Makes the OpenGL context the web engine shares with the application
// (exported by QtWebEngineCore, declared in its private headers only).
Q_DECL_IMPORT void initialize();
} // namespace QtWebEngineCore

extern "C" Q_DECL_EXPORT kelvara::WebViews *kelvara_webviews_start()
{
    static_assert(std::is_same_v<decltype(&kelvara_webviews_start), kelvara::WebViewsModule::Entry>);
    // The web engine takes its schemes before its first profile, and needs
    // the shared OpenGL context (Qt::AA_ShareOpenGLContexts, set by the
    // loader before it opened the module) before its first view;
    // QtWebEngineCore made the context as it loaded: this changes nothing
    // then.
    QtWebEngineCore::initialize();
    kelvara::mxWebToPDFModern::registerResourceScheme();
    kelvara::WebBridgeSchemes::registerSchemes();
    kelvara::installModernWebToPDF();
    return &kelvara::BundledWebViews::shared();
}
