/*
 * Connects the web pages of a view to the library and the desktop: the plugins register request
 * routes or bridge commands on their controller. Requests for records and sums look up the library
 * anew through provider functions, so they follow the library the controller has at that moment.
 * File requests are moved to the main thread, where a dialog takes over the request and answers it
 * when the user closes it. The environment goes out in two ways, by a route and by an event, both
 * built by the same method.
 */
#include "gui/web/LibraryPlugins.h"

#include "core/documents/DashboardAmounts.h"
#include "core/foundation/files/AtomicFile.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/MainThread.h"
#include "core/library/Library.h"
#include "core/model/AppWorkspace.h"
#include "core/model/Context.h"
#include "core/model/Store.h"
#include "core/webbridge/BridgeEnvironment.h"
#include "core/webbridge/BridgeValue.h"
#include "core/webbridge/LibraryWebSources.h"
#include "core/webbridge/WebViewBridge.h"
#include "gui/ui/MxAppearanceObserver.h"
#include "gui/ui/MxSystemColors.h"
#include "gui/web/VueBaseViewController.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeDatabase>

namespace kelvara {

// --- PluginBridge ---------------------------------------------------------------

PluginBridge::PluginBridge(VueBaseViewController *context) : MxPlugin(QStringLiteral("PluginBridge"), context) {}

void PluginBridge::setupPlugin()
{
    VueBaseViewController *controller = context();
    if (!controller)
        return;
    // The providers hold the controller through a QPointer and walk from it to the data on each
    // call, so a controller that has gone or a library that is not there gives null or nullopt
    // instead of a stale object.
    QPointer<VueBaseViewController> weak(controller);
    m_context = std::make_shared<const LibraryWebRoutes::ContextProvider>([weak]() -> std::shared_ptr<Context> {
        if (!weak)
            return nullptr;
        const std::shared_ptr<Library> library = weak->library();
        return library ? library->moc() : nullptr;
    });
    LibraryWebRoutes::registerRecordsRoutes(controller->restHandler(), m_context, controller->changedRecords());
    m_dashboard = std::make_shared<const LibraryWebRoutes::DashboardSourceProvider>(
        [weak]() -> std::optional<LibraryWebRoutes::DashboardSource> {
            const std::shared_ptr<Library> library = weak ? weak->library() : nullptr;
            const std::shared_ptr<Context> moc = library ? library->moc() : nullptr;
            const std::shared_ptr<Store> store = moc ? moc->persistentStoreCoordinator() : nullptr;
            if (!store)
                return std::nullopt;
            // Only the store is required: without a workspace the currency falls back to USD. The
            // library needs no test here, because the store was reached through it.
            const std::shared_ptr<AppWorkspace> workspace = library->workspace();
            return LibraryWebRoutes::DashboardSource{store->path(),
                                                     workspace ? workspace->defaultCurrency() : QStringLiteral("USD"),
                                                     DashboardAmounts::net(library.get())};
        });
    LibraryWebRoutes::registerDashboardRoute(controller->restHandler(), m_dashboard);
}

void PluginBridge::teardownPlugin()
{
    m_context.reset();
    m_dashboard.reset();
    MxPlugin::teardownPlugin();
}

// --- PluginFiles ----------------------------------------------------------------

PluginFiles::PluginFiles(VueBaseViewController *context) : MxPlugin(QStringLiteral("PluginFiles"), context) {}

PluginFiles::~PluginFiles()
{
    // The dialog's parent is the window, not the plugin, so it is deleted by hand. The QPointer is
    // null once a closed dialog has deleted itself, and deleting null does nothing.
    delete m_dialog.data();
}

QFileDialog *PluginFiles::openDialog() const
{
    return m_dialog.data();
}

void PluginFiles::setupPlugin()
{
    VueBaseViewController *controller = context();
    if (!controller) {
        log.error(QStringLiteral("#web No context"));
        return;
    }
    LibraryWebRoutes::registerImportRoute(controller->restHandler(), controller->importSources());
    // A token without meaning of its own: the route functions hold it weakly, and it expires at
    // teardown or when the plugin is destroyed. The plugin is touched only after the token was
    // checked, which holds as long as both of those also happen on the main thread.
    const std::weak_ptr<int> alive = m_alive;
    // The dialogs belong to the main thread; the plugin is looked at there.
    const auto onMain = [this, alive](void (PluginFiles::*step)(const std::shared_ptr<AppRESTOperation> &)) {
        return [this, alive, step](const std::shared_ptr<AppRESTOperation> &operation) {
            mxOnMainAsync([this, alive, step, operation] {
                if (!alive.lock()) {
                    operation->responseError(QStringLiteral("Fail"), 404);
                    return;
                }
                (this->*step)(operation);
            });
        };
    };
    controller->restHandler().setRoute(QStringLiteral("POST_/export"), onMain(&PluginFiles::exportData));
    controller->restHandler().setRoute(QStringLiteral("GET_/file"), onMain(&PluginFiles::chooseFile));
}

void PluginFiles::teardownPlugin()
{
    // Expiring the token first makes requests still queued for the main thread answer 404 instead
    // of opening a dialog for a plugin that has been torn down.
    m_alive.reset();
    delete m_dialog.data();
    MxPlugin::teardownPlugin();
}

void PluginFiles::exportData(const std::shared_ptr<AppRESTOperation> &operation)
{
    const QString name = operation->query().value(QStringLiteral("name"), QStringLiteral("untitled.bin"));
    const QString open = operation->query().value(QStringLiteral("open"));
    if (!operation->body()) {
        operation->responseError(QStringLiteral("Fail"), 404);
        return;
    }
    VueBaseViewController *controller = context();
    QWidget *window = controller ? controller->window() : nullptr;
    // Handing the data to this program itself has no receiver here, and a
    // view without window has nowhere to ask: the page hears of the failure
    // rather than waiting for ever.
    if (open == QLatin1String("kelvara") || !window || m_dialog) {
        // m_dialog is shared with chooseFile, so one open sheet of either kind makes both routes
        // refuse until it is gone.
        operation->responseError(QStringLiteral("Fail"), 404);
        return;
    }
    auto *dialog = new QFileDialog(window);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(name);
    dialog->setWindowModality(Qt::WindowModal);
    // The dialog deletes itself after closing, which also clears m_dialog and lets the next
    // request through. The deletion is deferred, so the finished handler can still read the
    // dialog.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog = dialog;
    const QByteArray data = *operation->body();
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, operation, data](int result) {
        const QStringList files = dialog->selectedFiles();
        // A cancelled dialog can still report a selected name, so the result code is tested as
        // well as the list.
        if (result != QDialog::Accepted || files.isEmpty()) {
            log.warning(QStringLiteral("#web Cannot get URL ") + dialog->windowTitle());
            operation->responseError(QStringLiteral("Fail"), 404);
            return;
        }
        if (const Result<void> written = writeFileAtomically(files.first(), data); !written.ok()) {
            log.warning(QStringLiteral("#web Export error ") + written.error().message);
            operation->responseError(QStringLiteral("Fail"), 404);
            return;
        }
        operation->respond(QByteArrayLiteral("{\n  \"success\" : true\n}"), QStringLiteral("application/json"), 201);
    });
    dialog->open();
}

void PluginFiles::chooseFile(const std::shared_ptr<AppRESTOperation> &operation)
{
    VueBaseViewController *controller = context();
    QWidget *window = controller ? controller->window() : nullptr;
    // A window proves that the controller exists too, which the untested importSources call
    // further down relies on.
    if (!window || m_dialog) {
        operation->responseError(QStringLiteral("Fail"), 404);
        return;
    }
    auto *dialog = new QFileDialog(window);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    const auto accept = operation->query().constFind(QStringLiteral("accept"));
    if (accept != operation->query().constEnd()) {
        // Each piece a MIME type, taken as written (a blank makes it unknown).
        static const QMimeDatabase database;
        QStringList types;
        for (const QString &piece : accept.value().split(u',', Qt::SkipEmptyParts)) {
            if (database.mimeTypeForName(piece).isValid())
                types.append(piece);
        }
        if (!types.isEmpty())
            dialog->setMimeTypeFilters(types);
    }
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog = dialog;
    // Taken as a shared pointer now, so that the handler needs neither the plugin nor the
    // controller.
    const std::shared_ptr<LibraryWebRoutes::ImportSources> sources = controller->importSources();
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, operation, sources](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result != QDialog::Accepted || files.isEmpty()) {
            operation->responseError(QStringLiteral("Fail"), 404);
            return;
        }
        const QFileInfo info(files.first());
        QFile file(info.filePath());
        // The size is tested before anything is read, so a file over the limit is refused unread;
        // one of exactly kMaxBytes still passes. Opening comes last and is tried only when the
        // other tests let the file through.
        if (!info.isFile() || info.size() > LibraryWebRoutes::ImportSources::kMaxBytes || !file.open(QIODevice::ReadOnly)) {
            operation->responseError(QStringLiteral("Fail"), 404);
            return;
        }
        const QByteArray data = file.readAll();
        // Done only after the file could be opened, and before the answer leaves, so the path is
        // already known when the page reacts to it.
        sources->allowChosenFile(info.filePath());
        operation->respond(data, LibraryWebRoutes::contentTypeForName(info.fileName()), 200, info.fileName());
    });
    dialog->open();
}

// --- PluginEnv ------------------------------------------------------------------

PluginEnv::PluginEnv(VueBaseViewController *context) : MxPlugin(QStringLiteral("PluginEnv"), context) {}

// Defined here because the header only forward-declares MxAppearanceObserver, and unique_ptr needs
// the whole type to delete it.
PluginEnv::~PluginEnv() = default;

void PluginEnv::setupPlugin()
{
    VueBaseViewController *controller = context();
    if (!controller)
        return;
    // This callback and the provider below hold the plugin by plain pointer, so teardownPlugin
    // lets go of both before the base class tears down.
    m_appearanceObserver = std::make_unique<MxAppearanceObserver>([this](bool isDark, const QMap<QString, QString> &) {
        log.debug(QStringLiteral("#web Appearance changed to ") + (isDark ? QStringLiteral("dark") : QStringLiteral("light")));
        emitEnv();
    });
    m_env = std::make_shared<const LibraryWebRoutes::EnvProvider>([this] { return makeEnvResponse(); });
    LibraryWebRoutes::registerEnvRoute(controller->restHandler(), m_env);
    emitEnv();
}

void PluginEnv::teardownPlugin()
{
    m_env.reset();
    m_appearanceObserver.reset();
    MxPlugin::teardownPlugin();
}

// Works without a controller, passing on a null library. The dark flag and the system colours are
// filled in here because they come from the application's appearance, not from the library.
BridgeEnvResponse PluginEnv::makeEnvResponse() const
{
    VueBaseViewController *controller = context();
    BridgeEnvSources sources = LibraryWebSources::envSources(controller ? controller->library() : nullptr);
    sources.dark = isDarkAppearance();
    sources.systemColors = MxSystemColors::currentColorsDict();
    // The qualified name is needed: inside the class, makeEnvResponse alone would name this
    // member, which takes no argument.
    return kelvara::makeEnvResponse(sources);
}

void PluginEnv::emitEnv()
{
    VueBaseViewController *controller = context();
    if (!controller || !controller->bridge())
        return;
    try {
        controller->bridge()->_emit(QStringLiteral("updateEnv"), encodeBridgeValue(makeEnvResponse()));
    } catch (const std::exception &) {
        // An environment that cannot be written is not sent.
    }
}

// --- PluginTree -----------------------------------------------------------------

PluginTree::PluginTree(VueBaseViewController *context) : MxPlugin(QStringLiteral("PluginTree"), context) {}

// The handler captures nothing, so it does not depend on the plugin's lifetime.
void PluginTree::setupPlugin()
{
    VueBaseViewController *controller = context();
    if (!controller || !controller->bridge())
        return;
    controller->bridge()->_on(QStringLiteral("selectTreeItem"), [](const std::optional<QString> &value) {
        const auto item = decodeBridgeValue<BridgeOnSelectTreeItemInfo>(value);
        // The key held now decides, not the page's "alt".
        const bool optionHeld = QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier;
        LibraryWebSources::postTreeItemSelection(item, optionHeld);
    });
}

} // namespace kelvara
