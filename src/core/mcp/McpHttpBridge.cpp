/*
 * Answers MCP messages sent as JSON-RPC over HTTP. A request goes through handle, which sets the
 * time limit, to processRequest, where the header checks, if still due, precede the parsing of the
 * body; answerMessage then validates the envelope and answerMethod picks the method. Tool calls go
 * on to the dispatcher, which is given an offload function for moving work to a worker thread.
 * Refused headers and malformed messages get an HTTP error status, while errors in a well-formed
 * request with an id travel in a body with status 200. CORS headers are added last.
 */
#include "core/mcp/McpHttpBridge.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/json/JsonStringTracker.h"
#include "core/foundation/logging/MxLogger.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace kelvara {

namespace {

using Json = nlohmann::ordered_json;

// The lambda takes an unsigned char because std::tolower is undefined for negative values, which a
// plain char above 127 can be.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    // Text of whitespace alone has no first character to keep, and substr would throw if given
    // npos as its start. For " a b " first is 1 and last is 3, which gives the three characters "a
    // b".
    if (first == std::string::npos)
        return std::string();
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

const char kInvalidRequest[] = "Invalid Request: ";

// Objects and arrays nested deeper than this are not built: every later copy
// and walk of a message recurses once per level.
constexpr int kMaxNesting = 64;

// The deepest nesting of objects and arrays in `body` read as JSON (the
// brackets within strings left out). Exact for JSON; for other text it may
// be anything, and the parse finds the text wrong whatever it is.
int nestingOf(const std::string &body)
{
    int depth = 0;
    int deepest = 0;
    JsonStringTracker strings;
    for (const char c : body) {
        if (strings.withinString(c))
            continue;
        // For [{"a":"["}] the depth goes to 1 and 2, and the bracket in the string is skipped, so
        // the result is 2. Stray closing brackets can take depth below zero, but deepest starts at
        // 0 and does not follow.
        if (c == '{' || c == '[')
            deepest = std::max(deepest, ++depth);
        else if (c == '}' || c == ']')
            --depth;
    }
    return deepest;
}

// The message, with every object and array below kMaxNesting levels left
// out; `tooDeep` tells whether one was.
Json parseMessage(const std::string &body, bool &tooDeep)
{
    tooDeep = false;
    // A parse that asks at every value whether to keep it takes twice as
    // long; messages within the bound (all but a hostile few) need not ask.
    if (nestingOf(body) <= kMaxNesting)
        return Json::parse(body, nullptr, false);
    return Json::parse(
        body,
        [&tooDeep](int depth, Json::parse_event_t event, Json &) {
            // The depth given is that of the enclosing level, 0 for the outermost value. The 64th
            // level arrives with 63 and is kept, the 65th with 64 and is dropped. Returning false
            // leaves out that value while the parse goes on, so the rest is still checked and an
            // id after it can be read.
            if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start)
                && depth >= kMaxNesting) {
                tooDeep = true;
                return false;
            }
            return true;
        },
        false);
}

// For refusals made from the headers alone, before an id is known; -32600 is the JSON-RPC code for
// an invalid request.
McpHttpResponse validatorError(int status, const std::string &detail)
{
    return McpHttpBridge::errorResponse(status, -32600, kInvalidRequest + detail);
}

// The answer to a request with an id: its result or its error.
Json rpcAnswer(const Json &id, Json result)
{
    Json answer = Json::object();
    answer["jsonrpc"] = "2.0";
    answer["id"] = id;
    answer["result"] = std::move(result);
    return answer;
}

// Unlike errorResponse, this carries the id of the request, so the client can match the error to
// its call.
Json rpcError(const Json &id, int code, const std::string &message)
{
    Json answer = Json::object();
    answer["jsonrpc"] = "2.0";
    answer["id"] = id;
    answer["error"] = Json{{"code", code}, {"message", message}};
    return answer;
}

McpHttpResponse jsonResponse(int status, const Json &body)
{
    McpHttpResponse response;
    response.status = status;
    response.headers.emplace_back("Content-Type", "application/json");
    // By default dump throws on invalid UTF-8. Messages can quote the request, such as its
    // protocol version header, so bad bytes are replaced instead. The -1 keeps the body on one
    // line.
    response.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    return response;
}

// The host of a Host header value without its port: "127.0.0.1",
// "localhost", "[::1]".
std::string hostWithoutPort(const std::string &value)
{
    // A malformed value gives an empty string, which isLoopbackHost matches with no allowed host.
    const std::string host = trimmed(value);
    // An IPv6 address has colons of its own, so the port is looked for after the bracket.
    // "[::1]:8080" closes at 4, leaves ":8080" and returns "[::1]"; "[::1]x" and "[::1]:" return
    // nothing.
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string::npos)
            return std::string();
        const std::string rest = host.substr(close + 1);
        if (!rest.empty() && (rest.front() != ':' || rest.size() == 1
                              || !std::all_of(rest.begin() + 1, rest.end(), ::isdigit)))
            return std::string();
        return host.substr(0, close + 1);
    }
    // "localhost:8080" is cut at 9. An address without brackets such as "::1" is cut at 0, which
    // leaves ":1" as the port; that is not all digits, so the value is refused.
    const auto colon = host.find(':');
    if (colon == std::string::npos)
        return host;
    const std::string port = host.substr(colon + 1);
    if (port.empty() || !std::all_of(port.begin(), port.end(), ::isdigit))
        return std::string();
    return host.substr(0, colon);
}

// The main type of a media type, in lower case: "application/json".
std::string mediaType(const std::string &value)
{
    // "Application/JSON; charset=utf-8" is cut at 16 and becomes "application/json". Without a
    // semicolon, find gives npos and the whole value is taken.
    return lower(trimmed(value.substr(0, value.find(';'))));
}

bool acceptsJson(const std::string &accept)
{
    std::size_t start = 0;
    // In "text/html, application/json;q=0.9" the comma is at 9, so the second part starts at 10.
    // After a trailing comma start equals the size, which substr still allows and answers with an
    // empty part.
    while (start <= accept.size()) {
        const auto comma = accept.find(',', start);
        const std::string part = accept.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (mediaType(part) == "application/json")
            return true;
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return false;
}

} // namespace

bool McpHeaderNameLess::operator()(const std::string &a, const std::string &b) const
{
    // ASCII letters only, as std::tolower() folds them in the "C" locale,
    // without a call per character: every header read compares names.
    const auto folded = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c | 0x20 : c; };
    // Setting bit 0x20 turns 'A' (65) into 'a' (97), so "Host" and "HOST" come out with neither
    // less than the other, which is how an ordered map tells that two keys are the same.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](unsigned char x, unsigned char y) { return folded(x) < folded(y); });
}

std::optional<std::string> McpHttpRequest::header(const std::string &name) const
{
    const auto found = headers.find(name);
    return found == headers.end() ? std::nullopt : std::optional(found->second);
}

std::optional<std::string> McpHttpResponse::header(const std::string &name) const
{
    for (const auto &[key, value] : headers) {
        // The headers are a list here, so equality is derived from the order: two names are the
        // same when neither is less. If a name occurs twice, the first one counts.
        if (!McpHeaderNameLess()(key, name) && !McpHeaderNameLess()(name, key))
            return value;
    }
    return std::nullopt;
}

// The lambda reads m_options, so the class must declare m_options before m_dispatcher: members are
// initialized in the order of their declaration. A settings hook already supplied is kept;
// otherwise the dispatcher gets the bridge's own source, so that both ask the same function.
McpHttpBridge::McpHttpBridge(Options options)
    : m_options(std::move(options)), m_dispatcher([this] {
          McpToolDispatcher::Hooks hooks = m_options.dispatcherHooks;
          if (!hooks.settings)
              hooks.settings = m_options.settings;
          return hooks;
      }())
{
}

// Nothing is cached here: initialize and tools/list ask anew for each request.
McpAccessSettings McpHttpBridge::settings() const
{
    return m_options.settings ? m_options.settings() : McpAccessSettings::read(UserDefaults::standard());
}

// The order matters: answerMethod offers the first entry to a client that asks for none of these.
// refuseBeforeBody accepts the same list, so a version added here counts in both places.
const std::vector<std::string> &McpHttpBridge::supportedProtocolVersions()
{
    static const std::vector<std::string> versions{"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
    return versions;
}

const char *McpHttpBridge::httpReasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 500:
        return "Internal Server Error";
    case 504:
        return "Gateway Timeout";
    default:
        return "";
    }
}

QString McpHttpBridge::mcpInstructions(const McpAccessSettings &settings)
{
    // Creating is mentioned only for writing without a selection, in line with updateReceipt,
    // which makes no new entries for a limited caller.
    if (settings.readWrite)
        return settings.scopeSelection
                   ? QStringLiteral("Search, read and update the receipts currently selected in the open Kelvara "
                                    "library.")
                   : QStringLiteral("Search, read, create and update receipts, documents, categories, contacts and "
                                    "tags in the open Kelvara library.");
    return settings.scopeSelection
               ? QStringLiteral("Search and read the receipts currently selected in the open Kelvara library.")
               : QStringLiteral("Search and read receipts and documents from the open Kelvara library.");
}

QString McpHttpBridge::mcpServerVersion()
{
    // The application may have set no version; the fallback keeps the field in the initialize
    // answer from being empty.
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("0.0") : version;
}

// The id is null because this serves failures where the request's id is unknown or unusable.
// rpcError is the counterpart for a request with a usable id.
McpHttpResponse McpHttpBridge::errorResponse(int status, int code, const std::string &message)
{
    Json body = Json::object();
    body["jsonrpc"] = "2.0";
    body["error"] = Json{{"code", code}, {"message", message}};
    body["id"] = nullptr;
    return jsonResponse(status, body);
}

bool McpHttpBridge::isAllowedOrigin(const std::string &origin)
{
    const QUrl url(QString::fromStdString(origin), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    const QString host = url.host();
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1");
}

bool McpHttpBridge::isLoopbackHost(const std::string &hostHeader)
{
    const std::string host = lower(hostWithoutPort(hostHeader));
    // The IPv6 address is compared with its brackets here, since hostWithoutPort keeps them,
    // unlike QUrl::host() in isAllowedOrigin.
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

// Without these headers a browser withholds the answer from the page, so an origin that is not
// allowed gets none of them. Refusals get them as well, which lets a page from an allowed origin
// read the reason.
McpHeaders McpHttpBridge::corsHeaders(const McpHttpRequest &request)
{
    McpHeaders headers;
    const std::optional<std::string> origin = request.header("origin");
    if (!origin || !isAllowedOrigin(*origin))
        return headers;
    headers.emplace("Access-Control-Allow-Origin", *origin);
    headers.emplace("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
    // The header names a preflight asks for are echoed; the fixed list serves requests that name
    // none.
    headers.emplace("Access-Control-Allow-Headers",
                    request.header("access-control-request-headers")
                        .value_or("Authorization, Content-Type, Accept, mcp-session-id, mcp-protocol-version"));
    headers.emplace("Access-Control-Expose-Headers", "mcp-session-id, mcp-protocol-version");
    headers.emplace("Access-Control-Max-Age", "86400");
    headers.emplace("Vary", "Origin");
    return headers;
}

std::optional<std::string> McpHttpBridge::bearerToken(const std::string &authorization)
{
    const auto start = authorization.find_first_not_of(' ');
    if (start == std::string::npos)
        return std::nullopt;
    // For "Bearer  abc " start is 0 and space is 6; the scheme is compared without regard to case,
    // and the rest is trimmed to "abc". A scheme alone, or one followed by a tab, has no space to
    // split at and gives no token.
    const auto space = authorization.find(' ', start);
    if (space == std::string::npos)
        return std::nullopt;
    if (lower(authorization.substr(start, space - start)) != "bearer")
        return std::nullopt;
    std::string token = trimmed(authorization.substr(space + 1));
    if (token.empty())
        return std::nullopt;
    return token;
}

// Goes through the longer length without leaving early, so the time taken does not show where the
// first difference lies.
bool McpHttpBridge::tokensEqual(const std::string &a, const std::string &b)
{
    const std::size_t length = std::max(a.size(), b.size());
    // Bytes past the end of the shorter text read as 0, so without this start value "a" would
    // equal "a" followed by a zero byte.
    unsigned int difference = a.size() == b.size() ? 0u : 1u;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        difference |= static_cast<unsigned int>(x ^ y);
    }
    return difference == 0;
}

// Needs the method and the headers but not the body, so it can run before the body has arrived; a
// caller that has done so tells handle through `checked`. The token comes first, so a request
// without it learns nothing of the later checks. An empty configured token refuses every request
// that gets here.
std::optional<McpHttpResponse> McpHttpBridge::refuseBeforeBody(const McpHttpRequest &request) const
{
    const std::optional<std::string> authorization = request.header("Authorization");
    const std::optional<std::string> presented = authorization ? bearerToken(*authorization) : std::nullopt;
    if (!presented || m_options.token.empty() || !tokensEqual(*presented, m_options.token))
        return validatorError(401, "Unauthorized");
    // A browser sends the host name of the address it was given, so a foreign name that resolves
    // to this machine is caught here even though the connection is local.
    if (const std::optional<std::string> host = request.header("Host"); !host || !isLoopbackHost(*host))
        return validatorError(421, "Misdirected Request: Host header not allowed");
    if (const std::optional<std::string> origin = request.header("Origin")) {
        const QUrl url(QString::fromStdString(*origin), QUrl::StrictMode);
        if (url.scheme() != QLatin1String("http") || !isAllowedOrigin(*origin))
            return validatorError(403, "Forbidden: Origin not allowed");
    }
    if (request.method != "POST") {
        McpHttpResponse refused = errorResponse(405, -32000, "Method not allowed.");
        refused.headers.emplace_back("Allow", "POST, OPTIONS");
        return refused;
    }
    if (!acceptsJson(request.header("Accept").value_or(std::string())))
        return validatorError(406, "Not Acceptable: Client must accept application/json");
    if (mediaType(request.header("Content-Type").value_or(std::string())) != "application/json")
        return validatorError(415, "Unsupported Media Type: Content-Type must be application/json");
    // A missing version header passes, as a client has yet to agree on a version when it sends
    // initialize.
    if (const std::optional<std::string> version = request.header("mcp-protocol-version")) {
        const auto &versions = supportedProtocolVersions();
        if (std::find(versions.begin(), versions.end(), trimmed(*version)) == versions.end())
            return validatorError(400, "Bad Request: Unsupported protocol version: " + *version);
    }
    return std::nullopt;
}

McpHttpResponse McpHttpBridge::processRequest(const McpHttpRequest &request) const
{
    return processRequest(request, {}, Checked::notYet);
}

McpHttpResponse McpHttpBridge::processRequest(const McpHttpRequest &request, const McpToolDispatcher::Offload &offload,
                                              Checked checked) const
{
    McpHttpResponse response;
    // Preflight requests carry no Authorization header, so they have to be answered before the
    // token check would refuse them.
    if (request.method == "OPTIONS") {
        response.status = 204;
    } else if (std::optional<McpHttpResponse> refused =
                   checked == Checked::notYet ? refuseBeforeBody(request) : std::nullopt) {
        response = std::move(*refused);
    } else {
        response = answerMessage(request, offload);
    }
    // CORS on top: a CORS header replaces the answer's header of that name.
    const McpHeaders cors = corsHeaders(request);
    std::erase_if(response.headers, [&](const auto &header) { return cors.count(header.first) > 0; });
    for (const auto &[name, value] : cors)
        response.headers.emplace_back(name, value);
    return response;
}

McpHttpResponse McpHttpBridge::handle(const McpHttpRequest &request, Checked checked) const
{
    // Without workers the work runs on the calling thread and no time limit applies. This path
    // does not pass `checked` on, so the header checks run here in any case.
    if (request.method == "OPTIONS" || !m_options.workers)
        return processRequest(request);

    // The status of a request whose work on a worker gave no answer.
    std::optional<int> unanswered;
    if (m_cancelled) {
        unanswered = 503;
    } else {
        // Taken once before processing starts, so checks, parsing and the offloaded work share one
        // time limit.
        const auto deadline = std::chrono::steady_clock::now() + m_options.timeout;
        const McpToolDispatcher::Offload offload = [&](std::function<Json()> work) -> std::optional<Json> {
            struct Box
            {
                std::mutex mutex;
                std::condition_variable ready;
                std::optional<Json> value;
                bool done = false;
            };
            // Shared by both threads because the wait can end first: the worker then finishes
            // later and still needs the box to write to. It holds the bridge for the same reason,
            // which requires the bridge to be owned by a shared_ptr.
            auto box = std::make_shared<Box>();
            m_options.workers->start([self = shared_from_this(), box, work = std::move(work)] {
                // Runs before the lock is taken, since the waiting thread needs the mutex each
                // time it wakes to look at the deadline.
                Json value = work();
                const std::lock_guard lock(box->mutex);
                box->value = std::move(value);
                box->done = true;
                box->ready.notify_all();
            });
            std::unique_lock lock(box->mutex);
            // Waits in slices, so that a stopping server need not wait for a tool.
            while (!box->done && !m_cancelled && std::chrono::steady_clock::now() < deadline)
                box->ready.wait_until(
                    lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(100)));
            if (box->done && box->value)
                return std::move(*box->value);
            // Records why there is no answer for the code after processRequest. When a stop and
            // the deadline coincide, the stop is reported.
            unanswered = box->done ? 500 : m_cancelled ? 503 : 504;
            return std::nullopt;
        };
        McpHttpResponse response = processRequest(request, offload, checked);
        // Once the work went unanswered, whatever processRequest made of the empty result is
        // dropped in favour of the status below.
        if (!unanswered)
            return response;
    }
    McpHttpResponse answer;
    answer.status = *unanswered;
    if (answer.status == 504)
        log.warning(QStringLiteral("#mcp request timed out after ")
                    + QString::number(std::chrono::duration<double>(m_options.timeout).count(), 'f', 1)
                    + QStringLiteral("s"));
    for (const auto &[name, value] : corsHeaders(request))
        answer.headers.emplace_back(name, value);
    return answer;
}

McpHttpResponse McpHttpBridge::answerMessage(const McpHttpRequest &request,
                                             const McpToolDispatcher::Offload &offload) const
{
    bool tooDeep = false;
    const Json message = parseMessage(request.body, tooDeep);
    // With exceptions turned off, a failed parse shows itself as a discarded value, so this has to
    // come before the other tests.
    if (message.is_discarded() || request.body.empty())
        return errorResponse(400, -32700, "Parse error: Invalid JSON");
    if (message.is_array())
        return errorResponse(400, -32600, std::string(kInvalidRequest) + "Batch requests are not supported");
    // value() throws on anything but an object, so the type is tested first. A missing "jsonrpc"
    // is read as null, which differs from "2.0" and is refused.
    if (!message.is_object() || message.value("jsonrpc", Json()) != "2.0")
        return errorResponse(400, -32600, std::string(kInvalidRequest) + "Not a JSON-RPC 2.0 message");

    const auto method = message.find("method");
    const auto id = message.find("id");
    // A notification, or an answer to a request of ours: nothing to say.
    if (id == message.end() || method == message.end()) {
        if (method != message.end() && !method->is_string())
            return errorResponse(400, -32600, std::string(kInvalidRequest) + "Not a JSON-RPC 2.0 message");
        // Status 202 goes out without a body. A notification nested too deep ends here as well,
        // before tooDeep is looked at.
        McpHttpResponse accepted;
        accepted.status = 202;
        return accepted;
    }
    // Null and fractional ids are refused, so the answers below can return the id as it came.
    if (!method->is_string() || !(id->is_string() || id->is_number_integer()))
        return errorResponse(400, -32600, std::string(kInvalidRequest) + "Not a JSON-RPC 2.0 message");

    // Asked only now that the id is known, so that the error can carry it.
    if (tooDeep)
        return jsonResponse(200, rpcError(*id, -32602,
                                          "Invalid params: nested deeper than " + std::to_string(kMaxNesting)
                                              + " levels"));
    const auto params = message.find("params");
    // A named object, so that both sides of the conditional below are lvalues of one type and the
    // params are not copied.
    const Json noParams = Json::object();
    if (params != message.end() && !params->is_object())
        return jsonResponse(200, rpcError(*id, -32602, "Invalid params"));
    std::optional<std::pair<int, std::string>> error;
    Json result =
        answerMethod(method->get<std::string>(), params == message.end() ? noParams : *params, error, offload);
    // When error is set the result is an empty placeholder and must not be sent.
    if (error)
        return jsonResponse(200, rpcError(*id, error->first, error->second));
    return jsonResponse(200, rpcAnswer(*id, std::move(result)));
}

Json McpHttpBridge::answerMethod(const std::string &method, const Json &params,
                                 std::optional<std::pair<int, std::string>> &error,
                                 const McpToolDispatcher::Offload &offload) const
{
    if (method == "initialize") {
        const McpAccessSettings access = settings();
        const auto &versions = supportedProtocolVersions();
        std::string version = versions.front();
        // A version the list knows is given back as asked. One that is unknown, missing or not a
        // string gets the first entry, and the client decides whether to go on.
        if (const auto asked = params.find("protocolVersion"); asked != params.end() && asked->is_string()
            && std::find(versions.begin(), versions.end(), asked->get<std::string>()) != versions.end())
            version = asked->get<std::string>();
        // The client's description serves only the log, so a wrong type gives empty text and does
        // not fail the request. A title is preferred to the name.
        if (const auto client = params.find("clientInfo"); client != params.end() && client->is_object()) {
            const auto text = [&](const char *key) {
                const auto found = client->find(key);
                return found != client->end() && found->is_string() ? QString::fromStdString(found->get<std::string>())
                                                                     : QString();
            };
            const QString title = text("title");
            log.userNote(QStringLiteral("#mcp ") + (title.isEmpty() ? text("name") : title) + u' ' + text("version")
                         + QStringLiteral(" connected"));
        }
        Json result = Json::object();
        result["protocolVersion"] = version;
        result["capabilities"] = Json{{"tools", Json{{"listChanged", false}}}};
        result["serverInfo"] = Json{{"name", "Kelvara"}, {"version", mcpServerVersion().toStdString()}};
        result["instructions"] = mcpInstructions(access).toStdString();
        return result;
    }
    if (method == "ping")
        return Json::object();
    if (method == "tools/list")
        return Json{{"tools", McpToolCatalogue::mcpToolList(settings())}};
    if (method == "tools/call") {
        const auto name = params.find("name");
        const auto arguments = params.find("arguments");
        // Null arguments are let through like missing ones, while an array or a plain value is
        // refused. The name must be a string.
        if (name == params.end() || !name->is_string()
            || (arguments != params.end() && !arguments->is_object() && !arguments->is_null())) {
            error = std::pair(-32602, std::string("Invalid params"));
            return Json();
        }
        return m_dispatcher.handleCall(QString::fromStdString(name->get<std::string>()),
                                       arguments == params.end() ? Json() : *arguments, offload);
    }
    error = std::pair(-32601, std::string("Method not found"));
    return Json();
}

} // namespace kelvara
