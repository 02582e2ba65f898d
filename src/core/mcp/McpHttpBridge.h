#pragma once

#include "core/mcp/McpToolCatalogue.h"
#include "core/mcp/McpToolDispatcher.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QThreadPool;

namespace kelvara {

// Header names compare without regard to case.
struct McpHeaderNameLess
{
    bool operator()(const std::string &a, const std::string &b) const;
};
using McpHeaders = std::multimap<std::string, std::string, McpHeaderNameLess>;

// One request to "/mcp" as the endpoint sees it: method, headers, body
// (empty for none) and path. Query and peer are not needed.
struct McpHttpRequest
{
    std::string method;
    McpHeaders headers;
    std::string body;
    std::string path = "/mcp";

    std::optional<std::string> header(const std::string &name) const;
};

// The answer: status, headers in order, body.
struct McpHttpResponse
{
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::optional<std::string> header(const std::string &name) const;
};

// The assistant's endpoint without sockets: JSON-RPC 2.0 over the stateless
// streamable-HTTP transport, answered with JSON only. Each request stands
// alone: no session ids, and the instructions and tool list follow the
// access settings of the moment.
//
// A POST passes the validators in this order: the bearer token (401), the
// Host and Origin of a loopback client (421, 403), Accept (406),
// Content-Type (415), the protocol version header (400); then its body is
// read as one JSON-RPC message (no batches). OPTIONS is a CORS preflight
// (204); other methods get 405 once the token and the origin passed. The
// CORS headers, given only to loopback origins, win over the answer's own.
//
// Threads: any thread. handle() answers on its caller (a server thread)
// what needs nothing of the main thread: the validators, the message, the
// methods but "tools/call", and the read tools while their own read
// connections see all there is. The work of every other call (writes,
// imports, calls limited to the selection, reads that need the main
// context) runs on the worker pool, which may wait for the main thread,
// while the caller waits for it at most the time limit (504; a late answer
// is dropped). The main thread waits for the server threads when it stops
// the endpoint, so no server thread ever waits for it.
class McpHttpBridge : public std::enable_shared_from_this<McpHttpBridge>
{
public:
    struct Options
    {
        std::string token;
        std::function<McpAccessSettings()> settings; // empty: the standard user defaults
        McpToolDispatcher::Hooks dispatcherHooks;
        std::chrono::milliseconds timeout{60000};
        QThreadPool *workers = nullptr; // where requests run; required for handle()
    };

    explicit McpHttpBridge(Options options);

    // Whether the caller has asked refuseBeforeBody() of this very request
    // already (and been told nothing to refuse), so that it need not be
    // asked again.
    enum class Checked { notYet, beforeBody };

    // The answer to one request, waiting at most the time limit for work
    // on the worker pool (503 once cancelled). The bridge must be owned by a
    // shared_ptr: the work on a worker holds it until it ends.
    McpHttpResponse handle(const McpHttpRequest &request, Checked checked = Checked::notYet) const;
    // Ends every wait of handle() now and refuses later ones (the server stops).
    void cancel() { m_cancelled = true; }
    // The answer computed on this thread, without a time limit.
    McpHttpResponse processRequest(const McpHttpRequest &request) const;
    // The checks that need no body (token, host, origin): their refusal, or
    // nothing when the request may be read on. For a server that reads the
    // body only after them.
    std::optional<McpHttpResponse> refuseBeforeBody(const McpHttpRequest &request) const;

    static McpHeaders corsHeaders(const McpHttpRequest &request);
    static bool isAllowedOrigin(const std::string &origin);
    static bool isLoopbackHost(const std::string &hostHeader);
    static const char *httpReasonPhrase(int status);
    static QString mcpInstructions(const McpAccessSettings &settings);
    static QString mcpServerVersion();
    // The protocol versions answered, newest first.
    static const std::vector<std::string> &supportedProtocolVersions();
    // The error body of the transport: {"jsonrpc":"2.0","error":{code,message},"id":null}.
    static McpHttpResponse errorResponse(int status, int code, const std::string &message);

    // "Bearer <token>", the scheme in any case, blanks around the token.
    static std::optional<std::string> bearerToken(const std::string &authorization);
    // Equal texts, compared in time that does not depend on where they differ.
    static bool tokensEqual(const std::string &a, const std::string &b);

private:
    // processRequest() with the work of calls that may wait for the main
    // thread run through `offload` (on this thread without one).
    McpHttpResponse processRequest(const McpHttpRequest &request, const McpToolDispatcher::Offload &offload,
                                   Checked checked) const;
    McpHttpResponse answerMessage(const McpHttpRequest &request, const McpToolDispatcher::Offload &offload) const;
    nlohmann::ordered_json answerMethod(const std::string &method, const nlohmann::ordered_json &params,
                                        std::optional<std::pair<int, std::string>> &error,
                                        const McpToolDispatcher::Offload &offload) const;
    McpAccessSettings settings() const;

    Options m_options;
    McpToolDispatcher m_dispatcher;
    std::atomic<bool> m_cancelled{false};
};

} // namespace kelvara
