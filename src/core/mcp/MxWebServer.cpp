/*
 * Serves a library's document files over loopback HTTP by passing each lookup from a server thread
 * to the main thread and back. The constructor registers the same routes on an IPv4 and, where it
 * binds, an IPv6 server; both use one Shared block. The asset route posts assetForDocument() to
 * the main thread and polls a future until the result, the time limit or a stop. stop() must raise
 * the flag before it joins the server threads, because a route may be waiting for the very thread
 * that is joining.
 */
#include "core/mcp/MxWebServer.h"

#include "core/foundation/environment/ProductWebsite.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/MainThread.h"
#include "core/foundation/types/MxUTI.h"
#include "core/library/Library.h"
#include "core/mcp/BoundedHttpServer.h"
#include "core/mcp/McpHttpBridge.h"
#include "core/model/Context.h"
#include "core/model/DocumentSchema.h"
#include "core/storage/AssetInfo.h"
#include "core/storage/AssetStore.h"

#include <atomic>
#include <future>

namespace kelvara {

// What the routes hold: the library, weakly, and whether the server is
// stopping (a waiting route then gives up at once).
struct MxWebServer::Shared
{
    // Weak, so that a request does not keep a closing library alive; a failed lock in the lookup
    // ends as a 404.
    std::weak_ptr<Library> library;
    // Atomic because stop() writes it while route threads poll it.
    std::atomic<bool> stopping{false};
    // Set by the constructor before a server listens and not written afterwards, so the routes
    // read it without a lock.
    std::chrono::milliseconds lookupLimit{10000};
};

namespace {

// A method added here also needs its own branch in onEveryMethod(), whose last branch registers
// whatever is left as OPTIONS.
const char *const kMethods[] = {"GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"};

QString htmlEscaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// The request as the welcome page's comment shows it.
QString describeRequest(const httplib::Request &request)
{
    QString text = QString::fromStdString(request.method + " " + request.target + " " + request.version);
    for (const auto &[name, value] : request.headers)
        text += u'\n' + QString::fromStdString(name + ": " + value);
    return text;
}

void welcome(const httplib::Request &request, httplib::Response &response)
{
    const QString site = QString::fromLatin1(kAppWebsiteBase);
    // The echoed request is text the client chose. Escaping turns ">" into "&gt;", so a header
    // value holding "-->" does not end the HTML comment early.
    const QString body = QStringLiteral("Welcome to Kelvara web server.<br><br>Learn more at <a href=\"") + site
                         + QStringLiteral("\">") + site + QStringLiteral("</a>. <!-- ")
                         + htmlEscaped(describeRequest(request)) + QStringLiteral(" -->");
    response.set_content(QString(QStringLiteral("<html><body>") + body + QStringLiteral("</body></html>")).toStdString(),
                         "text/html");
}

template<typename Handler>
void onEveryMethod(httplib::Server &server, const std::string &pattern, Handler handler)
{
    for (const char *method : kMethods) {
        const std::string name(method);
        if (name == "GET")
            server.Get(pattern, handler);
        else if (name == "POST")
            server.Post(pattern, handler);
        else if (name == "PUT")
            server.Put(pattern, handler);
        else if (name == "PATCH")
            server.Patch(pattern, handler);
        else if (name == "DELETE")
            server.Delete(pattern, handler);
        else
            server.Options(pattern, handler);
    }
}

void registerRoutes(httplib::Server &server, const std::shared_ptr<MxWebServer::Shared> &shared)
{
    // A name that does not mean this machine: a page that rebinds its own
    // name to 127.0.0.1 gets nothing.
    server.set_pre_routing_handler([](const httplib::Request &request, httplib::Response &response) {
        if (McpHttpBridge::isLoopbackHost(request.get_header_value("Host")))
            return httplib::Server::HandlerResponse::Unhandled;
        response.status = 404;
        return httplib::Server::HandlerResponse::Handled;
    });
    onEveryMethod(server, "/", welcome);
    std::weak_ptr<MxWebServer::Shared> weakShared = shared;
    onEveryMethod(server, R"(/asset/([^/]+))", [weakShared](const httplib::Request &request, httplib::Response &response) {
        // Set first, so that each early return below is a 404 without body; only a found asset
        // changes it to 200.
        response.status = 404;
        // Held for the whole request, so the flag and the limit stay valid while the loop below
        // polls them.
        const std::shared_ptr<MxWebServer::Shared> owner = weakShared.lock();
        if (!owner || owner->stopping)
            return;
        const QString uid = QString::fromStdString(request.matches.size() > 1 ? request.matches[1].str() : std::string());
        const bool original = request.has_param("original");
        // Shared with the posted lookup, which can run after this route has given up; its
        // set_value() then still has a live promise, and the result is dropped.
        auto promise = std::make_shared<std::promise<std::optional<MxWebServer::Asset>>>();
        std::future<std::optional<MxWebServer::Asset>> found = promise->get_future();
        // Captures copies and the weak library, nothing by reference, since the route's stack may
        // be gone when this runs.
        mxOnMainAsync([promise, library = owner->library, uid, original] {
            const std::shared_ptr<Library> held = library.lock();
            if (!held) {
                log.error(QStringLiteral("Library is nil"));
                promise->set_value(std::nullopt);
                return;
            }
            promise->set_value(MxWebServer::assetForDocument(held, uid, original));
        });
        // Waits in steps of 50 ms rather than once for the whole limit. While stop() joins on the
        // main thread the posted lookup cannot run there, so a single wait would hold up the stop
        // for up to the full limit, 10 s by default; this way the flag is seen after about 50 ms.
        const auto deadline = std::chrono::steady_clock::now() + owner->lookupLimit;
        while (found.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            if (owner->stopping || std::chrono::steady_clock::now() >= deadline)
                return;
        }
        std::optional<MxWebServer::Asset> asset;
        try {
            asset = found.get();
        } catch (const std::future_error &) {
            // If the posted lookup is destroyed without running, its promise is broken and get()
            // throws; the answer stays 404.
            return;
        }
        if (!asset)
            return;
        response.status = 200;
        response.set_content(asset->bytes.constData(), size_t(asset->bytes.size()), asset->mimeType.toStdString().c_str());
    });
}

} // namespace

std::optional<MxWebServer::Asset> MxWebServer::assetForDocument(const std::shared_ptr<Library> &library,
                                                                const QString &uid, bool original)
{
    if (uid.isEmpty()) {
        log.error(QStringLiteral("No UID provided in request: {}"));
        return std::nullopt;
    }
    const std::shared_ptr<Context> moc = library->moc();
    if (!moc) {
        log.error(QStringLiteral("Library moc is nil"));
        return std::nullopt;
    }
    DocumentSchema *document = DocumentSchema::mxGetRecord(moc.get(), uid);
    if (!document) {
        log.error(QStringLiteral("Document not found for UID: ") + uid);
        return std::nullopt;
    }
    if (original)
        log.debug(QStringLiteral("Original asset requested for UID: ") + uid);
    const std::optional<QString> assetUrl = original ? document->assetOriginal() : document->asset();
    // Read through this library's own store (its cache, then its package,
    // opened when sealed): with two libraries open the document need not be
    // the current library's.
    const std::optional<QByteArray> bytes =
        assetUrl ? library->assetStore().mxAssetDataForUrl(*assetUrl) : std::optional<QByteArray>();
    // Left empty when there is no URL or no data, so the one check below covers those cases and a
    // URL that yields no info.
    const std::optional<AssetInfo> info = bytes ? assetInfoFromAssetUrl(assetUrl) : std::nullopt;
    if (!info) {
        log.error(QStringLiteral("Asset data not found for document UID: ") + uid);
        return std::nullopt;
    }
    // Falls back to the file's type identifier itself when no MIME type is known for it.
    return Asset{*bytes, MxUTI::mimeType(info->type).value_or(info->type)};
}

MxWebServer::MxWebServer(Library &library, Options options) : m_shared(std::make_shared<Shared>())
{
    // Needs a library already owned by a shared_ptr; otherwise this pointer is empty and asset
    // requests end as 404.
    m_shared->library = library.weak_from_this();
    m_shared->lookupLimit = options.lookupLimit;
    m_v4 = std::make_unique<BoundedHttpServer>(options.serverLimits);
    m_v4->set_address_family(AF_INET);
    registerRoutes(*m_v4, m_shared);
    const int port = m_v4->bind_to_any_port("127.0.0.1");
    // m_port stays -1 and no IPv6 server is made, which is why stop() checks both pointers.
    if (port <= 0) {
        log.error(QStringLiteral("Failed to start web server: could not listen on 127.0.0.1"));
        m_v4.reset();
        return;
    }
    m_port = port;
    m_v4->listenInBackground();
    // The same port on the IPv6 loopback, where the system has one.
    m_v6 = std::make_unique<BoundedHttpServer>(options.serverLimits);
    m_v6->set_address_family(AF_INET6);
    registerRoutes(*m_v6, m_shared);
    // "localhost" may resolve to ::1 first, so the links need the same port there. If the bind
    // fails, the IPv4 server carries on alone.
    if (m_v6->bind_to_port("::1", port))
        m_v6->listenInBackground();
    else
        m_v6.reset();
    log.info(QStringLiteral("Server has started. Open at http://localhost:") + QString::number(m_port)
             + QStringLiteral("/"));
}

MxWebServer::~MxWebServer()
{
    stop();
    log.debug(QStringLiteral("#deinit mxWebServer"));
}

// Also called by the destructor, so it can run twice on one object. It leaves m_port as it was:
// port() still gives the old number after a stop.
void MxWebServer::stop()
{
    m_shared->stopping = true;
    for (auto *server : {m_v4.get(), m_v6.get()}) {
        if (server)
            server->stopAndJoin();
    }
}

} // namespace kelvara
