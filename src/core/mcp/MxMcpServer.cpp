/*
 * Runs the local HTTP endpoint of the MCP server and reports its state through statusChanged.
 * start() passes through the event loop and the token store before listen() builds the bridge,
 * registers the routes that lead to it and binds the port. Requests are copied into the bridge's
 * own type, answered there and written back. A generation number ties the delayed steps to the
 * start that began them; stop() raises it, so that an unfinished start comes to nothing.
 */
#include "core/mcp/MxMcpServer.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/MainThread.h"
#include "core/mcp/BoundedHttpServer.h"
#include "core/mcp/McpSelectionTracker.h"
#include "core/settings/MxDefaults.h"

#include <QTimer>

#include <cerrno>
#include <cstring>

namespace kelvara {

namespace {

// 32 MiB, or 33,554,432 bytes: the checks below let a body of exactly this size pass and refuse
// one byte more.
constexpr std::size_t kMaxBodyBytes = 32u * 1024u * 1024u;

McpHttpRequest copyRequest(const httplib::Request &request)
{
    McpHttpRequest copy;
    copy.method = request.method;
    for (const auto &[name, value] : request.headers)
        copy.headers.emplace(name, value);
    copy.path = request.path;
    return copy;
}

void writeResponse(const McpHttpResponse &answer, httplib::Response &response)
{
    response.status = answer.status;
    std::string contentType;
    for (const auto &[name, value] : answer.headers) {
        // When neither name sorts before the other they are equal, so only Content-Type reaches
        // the else. It is held back because set_content writes that header itself.
        if (McpHeaderNameLess()(name, "Content-Type") || McpHeaderNameLess()("Content-Type", name))
            response.set_header(name.c_str(), value);
        else
            contentType = value;
    }
    if (!answer.body.empty())
        response.set_content(answer.body, contentType.c_str());
    else if (!contentType.empty())
        response.set_header("Content-Type", contentType);
}

// The route "/mcp" for every method. The token, host and origin are checked
// before a body is read; a body over the limit is refused unread.
void registerRoutes(BoundedHttpServer &server, const std::shared_ptr<McpHttpBridge> &bridge)
{
    const auto plain = [bridge](const httplib::Request &request, httplib::Response &response) {
        writeResponse(bridge->handle(copyRequest(request)), response);
    };
    const auto withBody = [bridge](const httplib::Request &request, httplib::Response &response,
                                   const httplib::ContentReader &reader) {
        McpHttpRequest copy = copyRequest(request);
        if (std::optional<McpHttpResponse> refused = bridge->refuseBeforeBody(copy)) {
            McpHttpResponse answer = bridge->processRequest(copy); // the refusal with its CORS headers
            writeResponse(answer, response);
            // The body has not been read; on a connection kept open its bytes could be taken for
            // the next request.
            response.set_header("Connection", "close");
            return;
        }
        // The declared length allows an early refusal; a request without one is caught by the
        // count in the reader below. A number too large for strtoull becomes its maximum and is
        // refused too.
        if (request.get_header_value_count("Content-Length") > 0
            && std::strtoull(request.get_header_value("Content-Length").c_str(), nullptr, 10) > kMaxBodyBytes) {
            response.status = 413;
            response.set_header("Connection", "close");
            return;
        }
        bool tooLarge = false;
        const bool read = reader([&](const char *data, size_t length) {
            // Tested before the append, so the buffer never exceeds the limit: with 33,554,430
            // bytes held, a piece of 3 is refused.
            if (copy.body.size() + length > kMaxBodyBytes) {
                tooLarge = true;
                return false;
            }
            copy.body.append(data, length);
            return true;
        });
        if (tooLarge || !read) {
            response.status = tooLarge ? 413 : 400;
            response.set_header("Connection", "close");
            return;
        }
        writeResponse(bridge->handle(copy, McpHttpBridge::Checked::beforeBody), response);
    };
    server.Get("/mcp", plain);
    server.Options("/mcp", plain);
    server.Delete("/mcp", plain);
    server.Post("/mcp", withBody);
    server.Put("/mcp", withBody);
    server.Patch("/mcp", withBody);
}

} // namespace

MxMcpServer::MxMcpServer(Options options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    m_tokenStore = new McpTokenStore(m_options.tokenStore, this);
    m_workers.setMaxThreadCount(16);
}

MxMcpServer::~MxMcpServer()
{
    stop();
    // Work in the pool may outlive the wait of the request that began it; it must end before the
    // members are destroyed.
    m_workers.waitForDone();
}

MxMcpServer &MxMcpServer::shared()
{
    // Never deleted, so the destructor does not run at exit; call stop() to end the listening in
    // good order.
    static MxMcpServer *instance = new MxMcpServer(Options{});
    return *instance;
}

UserDefaults &MxMcpServer::defaults() const
{
    return m_options.defaults ? *m_options.defaults : UserDefaults::standard();
}

void MxMcpServer::setStatus(Status status)
{
    if (m_status == status)
        return;
    m_status = std::move(status);
    Q_EMIT statusChanged(m_status);
}

void MxMcpServer::start()
{
    if (m_status.kind == Status::Kind::running || m_status.kind == Status::Kind::starting)
        return;
    McpSelectionTracker::shared();
    setStatus(Status{Status::Kind::starting, 0, QString()});
    const quint64 generation = ++m_generation;
    QTimer::singleShot(0, this, [this, generation] { startInternal(generation); });
}

void MxMcpServer::startInternal(quint64 generation)
{
    m_tokenStore->loadOrCreateMcpToken([this, generation](Result<QString> token) {
        // A start, a stop and a start count 1, 2, 3: the first start's token arrives with 1 and is
        // dropped, and only the one with 3 goes on to listen.
        if (generation != m_generation)
            return;
        if (!token) {
            fail(token.error().message);
            return;
        }
        listen(generation, token.value());
    });
}

void MxMcpServer::fail(const QString &description)
{
    log.error(QStringLiteral("#mcp server failed to start: ") + description);
    setStatus(Status{Status::Kind::failed, 0, description});
}

void MxMcpServer::listen(quint64 generation, const QString &token)
{
    Q_ASSERT(generation == m_generation && !m_server);
    Q_UNUSED(generation);
    const qint64 port = MxDefaults::effectiveMcpServerPort(defaults());
    if (port > 65535) {
        fail(QStringLiteral("The port %1 is not a TCP port (1 to 65535). Choose another port for the MCP server.")
                 .arg(port));
        return;
    }

    McpHttpBridge::Options bridgeOptions;
    bridgeOptions.token = token.toStdString();
    auto settingsReader = std::make_shared<McpAccessSettingsReader>(defaults());
    bridgeOptions.settings = [settingsReader] { return settingsReader->read(); };
    bridgeOptions.dispatcherHooks = m_options.dispatcherHooks;
    bridgeOptions.timeout = m_options.requestTimeout;
    bridgeOptions.workers = &m_workers;
    auto bridge = std::make_shared<McpHttpBridge>(std::move(bridgeOptions));

    auto server = std::make_unique<BoundedHttpServer>(m_options.serverLimits);
    server->set_address_family(AF_INET);
    server->set_payload_max_length(kMaxBodyBytes);
    registerRoutes(*server, bridge);
    // Cleared so that a failed bind does not report an error left by an earlier call; the value is
    // copied below before other calls can change it.
    errno = 0;
    if (!server->bind_to_port("127.0.0.1", int(port))) {
        const int error = errno;
        fail(QStringLiteral("Could not listen on 127.0.0.1:%1 (%2).")
                 .arg(port)
                 .arg(error ? QString::fromLocal8Bit(std::strerror(error)) : QStringLiteral("unknown error")));
        return;
    }
    // The members are set only after the bind, so a failure leaves nothing to undo, and before the
    // status changes, so a listener that calls stop() finds the server.
    m_bridge = std::move(bridge);
    m_server = std::move(server);
    m_token = token;
    m_server->listenInBackground();
    setStatus(Status{Status::Kind::running, int(port), QString()});
    log.info(QStringLiteral("#mcp server listening on http://127.0.0.1:") + QString::number(port)
             + QStringLiteral("/mcp"));
}

void MxMcpServer::stop()
{
    // Raised even when no server exists yet, which cancels a start still waiting for its token.
    ++m_generation;
    if (m_server) {
        // The bridge is cancelled first: its requests may be waiting for the main thread, and
        // joining the server's threads from there meanwhile would leave each side waiting for the
        // other.
        m_bridge->cancel();
        m_server->stopAndJoin();
        m_server.reset();
        m_bridge.reset();
    }
    if (m_status.kind == Status::Kind::stopped)
        return;
    setStatus(Status{});
    log.info(QStringLiteral("#mcp server stopped"));
}

} // namespace kelvara
