/*
 * Links and file paths from outside are turned into library openings and imports. Links are
 * dispatched by the kind of request they parse to, while file paths all end in openFiles(), which
 * sorts them. Without a library among them, the files wait for the default library and are
 * imported there; with one, that library is opened first and the files go through openFiles() a
 * second time. The work that waits runs in callbacks, which ask for the current library only when
 * they run.
 */
#include "app/inbound/InboundRequests.h"

#include "app/inbound/OpenedFiles.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/types/MxUTI.h"
#include "core/library/Library.h"
#include "core/library/LibraryModuleRegistry.h"
#include "core/library/LibraryController.h"
#include "core/library/MVImportSession.h"

#include <QPointer>
#include <QTimer>

namespace kelvara {
namespace {

LibraryImportModule::Session manualSession()
{
    // Every request gets a session of its own: importOpenedFiles() writes to it
    // (deleteAfterImport, completionOperation), and a shared one would carry these marks into the
    // next request.
    auto session = std::make_shared<MVImportSession>();
    session->isManualMode = true;
    return session;
}

QString pathListText(const QStringList &paths)
{
    QStringList quoted;
    for (const QString &path : paths)
        quoted.append(u'"' + path + u'"');
    // Two paths give ["/a.pdf", "/b.pdf"]. The text is for the log only; quotes inside a path are
    // not escaped.
    return u'[' + quoted.join(QStringLiteral(", ")) + u']';
}

} // namespace

InboundRequests::InboundRequests(LibraryController &controller, Hooks hooks, QObject *parent)
    : QObject(parent), m_controller(controller), m_hooks(std::move(hooks))
{
}

void InboundRequests::openURLs(const QList<QUrl> &urls)
{
    log.info(QStringLiteral("#open application openURLs count=") + QString::number(urls.size()));
    QStringList paths;
    for (const QUrl &url : urls) {
        // The return also leaves behind paths gathered earlier, as openFiles() is reached only
        // after the loop: a file followed by an own link handles just the link.
        if (isOwnURLScheme(url)) {
            handleCustomURLScheme(url);
            return;
        }
        // A URL that is neither of an own scheme nor a local file is passed over without a log
        // line.
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    if (!paths.isEmpty())
        openFiles(paths);
}

void InboundRequests::handleCustomURLScheme(const QUrl &url)
{
    const CustomURLRequest request = customURLRequest(url);
    if (const auto *import = std::get_if<ImportContentRequest>(&request))
        handleImportHost(*import);
    else if (const auto *support = std::get_if<SupportFormRequest>(&request))
        handleSupportHost(*support);
    else if (const auto *unhandled = std::get_if<UnhandledHostRequest>(&request))
        log.warning(QStringLiteral("Unhandled custom URL scheme host: ") + unhandled->host.value_or(QStringLiteral("nil")));
}

void InboundRequests::handleImportHost(const ImportContentRequest &request)
{
    const LibraryImportModule::Session session = manualSession();
    if (!m_hooks.openDefaultDocumentAndDisplay)
        return;
    // The block holds copies of the hook, the content and the session instead of `this`, so it can
    // still run after this object is gone.
    m_hooks.openDefaultDocumentAndDisplay(true, [currentLibrary = m_hooks.currentLibrary, content = request.content,
                                                 session] {
        // Asked here and not before the call, since the library may only just have been opened.
        // Without a hook, a library or a module the content is dropped.
        const std::shared_ptr<Library> library = currentLibrary ? currentLibrary() : nullptr;
        if (const std::shared_ptr<LibraryImportModule> module = library ? importModuleOf(*library) : nullptr)
            module->addImportData(content, MxUTI::pdf, session, std::nullopt);
    });
}

void InboundRequests::handleSupportHost(const SupportFormRequest &request)
{
    if (m_hooks.showSupportForm)
        m_hooks.showSupportForm(request);
    else
        log.warning(QStringLiteral("#open No support form to show"));
}

void InboundRequests::openFiles(const QStringList &paths)
{
    log.info(QStringLiteral("#open FILENAMES ") + pathListText(paths));
    const LibraryImportModule::Session session = manualSession();
    const SortedOpenedFiles sorted = openDroppedFiles(paths);
    // With no library in the batch, an empty path list ends here, before any window is asked for.
    if (sorted.libraries.isEmpty()) {
        if (sorted.files.isEmpty() || !m_hooks.openDefaultDocumentAndDisplay)
            return;
        m_hooks.openDefaultDocumentAndDisplay(
            sorted.display, [self = QPointer<InboundRequests>(this), files = sorted.files, session] {
                // The block may run long after the call; the QPointer turns null once this object
                // is destroyed, and m_hooks must not be touched then.
                if (!self)
                    return;
                const std::shared_ptr<Library> library = self->m_hooks.currentLibrary ? self->m_hooks.currentLibrary()
                                                                                       : nullptr;
                // The shared pointer returned by importModuleOf() lives until the end of this
                // statement, which keeps the raw pointer valid for the whole call. A null module
                // is allowed.
                importOpenedFiles(files, session, library ? importModuleOf(*library).get() : nullptr);
            });
        return;
    }
    // Kept as paths because they go back through openFiles(), which sorts them anew, works out
    // `display` again and makes a new session.
    QStringList filePaths;
    for (const QUrl &file : sorted.files)
        filePaths.append(file.toLocalFile());
    // Of several libraries only the last is opened: A, B and a file x.pdf open B, and x.pdf
    // follows afterwards.
    m_controller.openDocument(
        sorted.libraries.last(), sorted.display,
        [self = QPointer<InboundRequests>(this), filePaths](const std::shared_ptr<Library> &library, bool,
                                                            const std::optional<PresentableError> &error) {
            if (!self)
                return;
            if (!library && error)
                self->m_controller.presentError(*error);
            // Files that came along go to the default library, whose own
            // opening shows the first-launch window should it fail too.
            if (!library && filePaths.isEmpty() && self->m_hooks.libraryOpenFailed)
                self->m_hooks.libraryOpenFailed();
            // The files follow whether or not the library opened. The zero timer lets this
            // callback return before openFiles() starts again, and with self as its context it
            // does not fire once the object is destroyed.
            if (!filePaths.isEmpty())
                QTimer::singleShot(0, self.data(), [self, filePaths] {
                    if (self)
                        self->openFiles(filePaths);
                });
        });
}

bool InboundRequests::openFile(const QString &path)
{
    log.info(QStringLiteral("#open openFile ") + path);
    openFiles({path});
    return true;
}

bool InboundRequests::openFileWithoutUI(const QString &path, bool fromApplication)
{
    log.info(QStringLiteral("#open openFileWithoutUI ") + path);
    if (!fromApplication) {
        log.warning(QStringLiteral("Invalid sender type"));
        return false;
    }
    // The true returned below says that the path was passed on, not that anything was opened or
    // imported.
    openFiles({path});
    return true;
}

} // namespace kelvara
