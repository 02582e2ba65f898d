#include "app/WebViewsModule.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/MainThread.h"
#include "core/pdf/web2pdf/WebEngineStartup.h"
#include "core/pdf/web2pdf/mxWebToPDF.h"
#include "gui/ui/WebViews.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <dlfcn.h>

#include <future>

namespace kelvara {

namespace {

struct LoadState
{
    bool installed = false;
    bool tried = false;
    WebViews *views = nullptr;
};

LoadState &loadState()
{
    static LoadState state;
    return state;
}

// Loads the module on the main thread for a worker; false when it could
// not be loaded or the program is quitting.
bool loadFromWorker()
{
    try {
        return mxMainActor([] { return WebViewsModule::load() != nullptr; });
    } catch (const std::future_error &) {
        return false;
    }
}

// Runs `work` without Qt's warning that Qt::AA_ShareOpenGLContexts comes
// after the application object (the loader sets it, and QtWebEngineCore
// sets it once more as it starts): the attribute is meant for the OpenGL
// contexts made after it, and none was made before (that is the point of
// loading the web engine late).
template<typename Work>
auto withoutLateAttributeWarning(Work work)
{
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
        if (previous && !message.contains(QLatin1String("AA_ShareOpenGLContexts")))
            previous(type, context, message);
    });
    const auto restore = qScopeGuard([] { qInstallMessageHandler(previous); });
    return work();
}

} // namespace

void WebViewsModule::install()
{
    // Where the web engine would end the program, the modern engine makes
    // nothing and the legacy engine renders through the usual fallback; no
    // web view is made.
    if (const std::optional<WebEngineStartup::Plan> plan = WebEngineStartup::preparedPlan(); plan && !plan->canStart) {
        mxWebToPDF::setModernEngine([reason = plan->reason](const mxWebToPDFSource &, const mxWebToPDFOptions &) {
            log.warning(QStringLiteral("WebViewsModule: the web engine cannot start here: ") + reason);
            return mxWebToPDFModernOutcome{};
        });
        return;
    }
    if (!QFileInfo(path()).isFile()) {
        log.warning(QStringLiteral("WebViewsModule: no ") + path()
                    + QStringLiteral(": no web views, the legacy HTML engine"));
        return;
    }
    loadState().installed = true;
    WebViews::setSource([] { return load(); });
    // The module's entry replaces this hook with the engine itself.
    mxWebToPDF::setModernEngine([](const mxWebToPDFSource &source, const mxWebToPDFOptions &options) {
        if (!loadFromWorker())
            return mxWebToPDFModernOutcome{};
        const mxWebToPDF::ModernEngine engine = mxWebToPDF::modernEngine();
        return engine ? engine(source, options) : mxWebToPDFModernOutcome{};
    });
}

WebViews *WebViewsModule::load()
{
    Q_ASSERT(isMainThread());
    LoadState &state = loadState();
    if (!state.installed || state.tried)
        return state.views;
    state.tried = true;
    // Without the module the legacy engine renders HTML, without a report
    // for every document.
    const auto unavailable = [](const QString &why) {
        log.warning(QStringLiteral("WebViewsModule: not loaded, no web views and the legacy HTML engine: ") + why);
        mxWebToPDF::setModernEngine({});
        return nullptr;
    };
    const QByteArray file = QFile::encodeName(path());
    QString failure;
    state.views = withoutLateAttributeWarning([&]() -> WebViews * {
        // The web engine shares its OpenGL contexts with the application's
        // windows; its library makes the shared context as it loads.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        // Every symbol is bound now: one the program lacks fails here, not
        // at some later call.
        void *handle = dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            failure = QString::fromLocal8Bit(dlerror());
            return nullptr;
        }
        const auto entry = reinterpret_cast<Entry>(dlsym(handle, kEntryName));
        if (!entry) {
            failure = path() + QStringLiteral(" has no ") + QLatin1String(kEntryName);
            return nullptr;
        }
        return entry();
    });
    if (!failure.isEmpty())
        return unavailable(failure);
    if (!state.views)
        return unavailable(path() + QStringLiteral(" made no web views"));
    log.info(QStringLiteral("WebViewsModule: loaded ") + path());
    return state.views;
}

QString WebViewsModule::path()
{
    return QCoreApplication::applicationDirPath() + u'/' + QLatin1String(kFileName);
}

} // namespace kelvara
