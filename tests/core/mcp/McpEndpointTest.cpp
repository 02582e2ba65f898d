// The assistant's endpoint over real sockets: httplib's client against the
// running server, on a library opened as the program opens it.
#include "McpLibrary.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/mcp/BoundedHttpServer.h"
#include "core/mcp/MxMcpServer.h"
#include "support/ConnectionFlood.h"
#include "support/LogRecorder.h"
#include "support/FreePort.h"
#include "support/Gate.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <functional>
#include <limits>
#include <thread>

namespace kelvara::test {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

const char kInitialize[] =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"probe","version":"1.2"}}})";
const char kSearch[] = R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"search_receipts"}})";

class EndpointTest : public McpLibrary
{
protected:
    EndpointTest() : defaults(folder.filePath(QStringLiteral("kelvara.conf")))
    {
        port = freePort();
        defaults.setValue(QStringLiteral("McpServerPort"), port);
        options.defaults = &defaults;
        options.tokenStore.useKeychain = false;
        options.tokenStore.fallbackFile = folder.filePath(QStringLiteral("token"));
    }
    ~EndpointTest() override
    {
        if (server)
            server->stop();
    }

    void startServer()
    {
        server = std::make_unique<MxMcpServer>(options);
        server->start();
        ASSERT_TRUE(processEventsUntil([&] { return server->status().kind != MxMcpServer::Status::Kind::starting; }));
        ASSERT_EQ(server->status().kind, MxMcpServer::Status::Kind::running) << server->status().failure.toStdString();
        token = server->token().toStdString();
        ASSERT_EQ(token.size(), 26u);
    }

    // Runs `request` on a client thread while this thread serves the main thread's hops.
    template<typename Request>
    auto onClient(Request request) -> decltype(request())
    {
        std::atomic<bool> done{false};
        std::optional<decltype(request())> answer;
        std::thread client([&] {
            answer.emplace(request());
            done = true;
        });
        EXPECT_TRUE(processEventsUntil([&] { return done.load(); }));
        client.join();
        return std::move(*answer);
    }

    httplib::Headers standardHeaders() const
    {
        return {{"Authorization", "Bearer " + token}, {"Accept", "application/json, text/event-stream"}};
    }

    httplib::Result post(const std::string &body, httplib::Headers headers, const char *type = "application/json")
    {
        return onClient([&] {
            httplib::Client client("127.0.0.1", port);
            return client.Post("/mcp", headers, body, type);
        });
    }

    Json rpc(const std::string &body)
    {
        const httplib::Result answer = post(body, standardHeaders());
        EXPECT_TRUE(answer);
        if (!answer)
            return Json();
        EXPECT_EQ(answer->status, 200) << answer->body;
        EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json");
        EXPECT_FALSE(answer->has_header("Mcp-Session-Id"));
        return Json::parse(answer->body, nullptr, false);
    }

    qint64 activeCount()
    {
        ReceiptSearchQuery all;
        all.limit = 0;
        return KelvaraActionServices::searchDocuments(all).value().totalCount;
    }

    QTemporaryDir folder;
    UserDefaults defaults;
    MxMcpServer::Options options;
    std::unique_ptr<MxMcpServer> server;
    int port = 0;
    std::string token;
};

std::string validatorBody(int code, const std::string &message)
{
    return Json{{"jsonrpc", "2.0"}, {"error", {{"code", code}, {"message", message}}}, {"id", nullptr}}.dump();
}

TEST_F(EndpointTest, HostileAndMalformedRequestsAreRefusedWithTheirCodes)
{
    document(QStringLiteral("D1"));
    save();
    LogRecorder logs;
    startServer();
    const std::string changed = std::string(token).replace(3, 1, token[3] == 'a' ? "b" : "a");
    std::string batch = "[";
    for (int i = 0; i < 1000; ++i)
        batch += std::string(i ? "," : "") + R"({"jsonrpc":"2.0","id":)" + std::to_string(i)
                 + R"(,"method":"tools/call","params":{"name":"create_receipt"}})";
    batch += "]";
    const std::string unauthorized = validatorBody(-32600, "Invalid Request: Unauthorized");

    const struct {
        const char *name;
        httplib::Headers headers; // added to or replacing the standard ones
        std::string body;
        const char *type;
        int status;
        std::string answer; // empty: not compared
    } cases[] = {
        {"no token", {{"Authorization", ""}}, kInitialize, "application/json", 401, unauthorized},
        {"a changed character", {{"Authorization", "Bearer " + changed}}, kInitialize, "application/json", 401,
         unauthorized},
        {"an added character", {{"Authorization", "Bearer " + token + "x"}}, kInitialize, "application/json", 401,
         unauthorized},
        {"a removed character", {{"Authorization", "Bearer " + token.substr(1)}}, kInitialize, "application/json",
         401, unauthorized},
        {"the scheme alone", {{"Authorization", "Bearer"}}, kInitialize, "application/json", 401, unauthorized},
        {"Basic with the token", {{"Authorization", "Basic " + token}}, kInitialize, "application/json", 401,
         unauthorized},
        {"a foreign host", {{"Host", "evil.example"}}, kInitialize, "application/json", 421,
         validatorBody(-32600, "Invalid Request: Misdirected Request: Host header not allowed")},
        {"a foreign origin", {{"Origin", "http://127.0.0.2"}}, kInitialize, "application/json", 403,
         validatorBody(-32600, "Invalid Request: Forbidden: Origin not allowed")},
        {"no JSON accepted", {{"Accept", "text/event-stream"}}, kInitialize, "application/json", 406,
         validatorBody(-32600, "Invalid Request: Not Acceptable: Client must accept application/json")},
        {"a text body", {}, kInitialize, "text/plain", 415,
         validatorBody(-32600, "Invalid Request: Unsupported Media Type: Content-Type must be application/json")},
        {"an old protocol", {{"mcp-protocol-version", "1999-01-01"}}, kInitialize, "application/json", 400,
         validatorBody(-32600, "Invalid Request: Bad Request: Unsupported protocol version: 1999-01-01")},
        {"malformed JSON", {}, "{\"jsonrpc\":", "application/json", 400,
         validatorBody(-32700, "Parse error: Invalid JSON")},
        {"a batch of a thousand calls", {}, batch, "application/json", 400, ""},
        {"a body over the limit", {}, std::string(33u * 1024u * 1024u, ' '), "application/json", 413, ""},
        {"a notification", {}, R"({"jsonrpc":"2.0","method":"notifications/initialized"})", "application/json", 202,
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        httplib::Headers headers = standardHeaders();
        for (const auto &[name, value] : c.headers) {
            headers.erase(name);
            if (!value.empty())
                headers.emplace(name, value);
        }
        const httplib::Result answer = post(c.body, headers, c.type);
        if (!answer && c.status == 413) {
            // Refused unread: the client may still be writing when the answer comes.
            EXPECT_EQ(answer.error(), httplib::Error::Write);
            continue;
        }
        ASSERT_TRUE(answer) << httplib::to_string(answer.error());
        EXPECT_EQ(answer->status, c.status);
        if (!c.answer.empty()) {
            EXPECT_EQ(answer->body, c.answer);
            EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json");
        }
        if (c.status == 202) {
            EXPECT_EQ(answer->body, "");
        }
    }

    for (const char *method : {"GET", "DELETE"}) {
        SCOPED_TRACE(method);
        const httplib::Result answer = onClient([&] {
            httplib::Client client("127.0.0.1", port);
            httplib::Request request;
            request.method = method;
            request.path = "/mcp";
            request.headers = standardHeaders();
            return client.send(request);
        });
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 405);
    }

    // Lower-case names, a lower-case scheme and blanks after the token pass.
    const httplib::Result passes =
        post(kInitialize, {{"authorization", "bearer " + token + " \t"}, {"accept", "application/json"}});
    ASSERT_TRUE(passes);
    EXPECT_EQ(passes->status, 200);

    EXPECT_EQ(activeCount(), 1);
    for (const QString &message : logs.messages())
        EXPECT_FALSE(message.contains(QString::fromStdString(token))) << message.toStdString();
}

// Sends `head` (the request line and headers, without the blank line that
// ends them) and a ping body over a fresh connection, byte for byte as
// given; the status of the answer, or -1 when the server closed without one.
int rawStatus(int port, const std::string &head)
{
    const int fd = connectTo(port);
    if (fd < 0)
        return -1;
    const timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    const std::string request = head + "\r\nContent-Type: application/json\r\nAccept: application/json\r\n"
                                + "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n"
                                + body;
    // A server that refuses a long head may close before it has all of it.
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += std::size_t(n);
    }
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, std::size_t(n));
    ::close(fd);
    int status = -1;
    if (std::sscanf(answer.c_str(), "HTTP/1.%*d %d", &status) != 1)
        return -1;
    return status;
}

// Sends `sent` over a fresh connection; all the server sends until it
// closes the connection (10 s at most).
std::string exchange(int port, const std::string &sent)
{
    const int fd = connectTo(port);
    if (fd < 0)
        return std::string();
    const timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    (void)!::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, std::size_t(n));
    ::close(fd);
    return answer;
}

// A request refused before its body is read (no token or a wrong one, a
// body over the limit) ends its connection with that answer: neither the
// body nor what follows it is read, a request behind it included. Before,
// the body was read as the next request.
TEST_F(EndpointTest, ARequestRefusedBeforeItsBodyEndsItsConnection)
{
    startServer();
    const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    const auto request = [&](const std::string &fields, std::size_t length) {
        return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nAccept: application/json\r\n"
               + fields + "Content-Length: " + std::to_string(length) + "\r\n\r\n" + ping;
    };
    const std::string authorized = "Authorization: Bearer " + token + "\r\n";
    const std::string behind = request(authorized + "Connection: close\r\n", ping.size());
    const struct {
        const char *name;
        std::string sent;
        const char *first;
        std::size_t answers;
    } cases[] = {
        {"no token", request("", ping.size()) + behind, "HTTP/1.1 401 ", 1},
        {"a wrong token", request("Authorization: Bearer wrong\r\n", ping.size()) + behind, "HTTP/1.1 401 ", 1},
        {"a body over the limit", request(authorized, 64u * 1024 * 1024) + behind, "HTTP/1.1 413 ", 1},
        {"the token", request(authorized, ping.size()) + behind, "HTTP/1.1 200 ", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string answer = onClient([&] { return exchange(port, c.sent); });
        EXPECT_TRUE(answer.starts_with(c.first)) << answer;
        std::size_t answers = 0;
        for (std::size_t at = answer.find("HTTP/1.1 "); at != std::string::npos; at = answer.find("HTTP/1.1 ", at + 1))
            ++answers;
        EXPECT_EQ(answers, c.answers) << answer;
    }
}

// The Authorization header as the server receives it: the scheme word in any
// case after optional blanks, one space, the token with blanks around it;
// nothing else passes, and the token is compared byte for byte.
TEST_F(EndpointTest, TheBearerTokenIsReadFromTheAuthorizationHeaderByTheRules)
{
    LogRecorder logs;
    startServer();
    const std::string &t = token;
    std::string upper = t;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    const auto replaced = [&](std::size_t at, const std::string &by) { return std::string(t).replace(at, 1, by); };
    const auto other = [&](std::size_t at) { return replaced(at, t[at] == 'a' ? "b" : "a"); };
    const std::string nul("\0", 1);

    const struct {
        const char *name;
        std::string field; // the whole header line; empty: no Authorization header
        int status;
    } cases[] = {
        {"the plain form", "Authorization: Bearer " + t, 200},
        {"a lower-case header name", "authorization: Bearer " + t, 200},
        {"an upper-case header name", "AUTHORIZATION: Bearer " + t, 200},
        {"a lower-case scheme", "Authorization: bearer " + t, 200},
        {"an upper-case scheme", "Authorization: BEARER " + t, 200},
        {"a mixed-case scheme", "Authorization: bEaReR " + t, 200},
        {"blanks before the scheme", "Authorization:    Bearer " + t, 200},
        {"blanks between scheme and token", "Authorization: Bearer  \t  " + t, 200},
        {"blanks after the token", "Authorization: Bearer " + t + " \t ", 200},

        {"no header", "", 401},
        {"an empty header", "Authorization:", 401},
        {"the scheme alone", "Authorization: Bearer", 401},
        {"the scheme and blanks", "Authorization: Bearer \t ", 401},
        {"the token alone", "Authorization: " + t, 401},
        {"a tab after the scheme", "Authorization: Bearer\t" + t, 401},
        {"a colon after the scheme", "Authorization: Bearer: " + t, 401},
        {"a scheme with a blank inside", "Authorization: Bea rer " + t, 401},
        {"another scheme", "Authorization: Basic " + t, 401},
        {"the scheme twice", "Authorization: Bearer Bearer " + t, 401},
        {"a second word after the token", "Authorization: Bearer " + t + " extra", 401},
        {"the token twice", "Authorization: Bearer " + t + "," + t, 401},
        {"a parameter after the token", "Authorization: Bearer " + t + "; realm=mcp", 401},
        {"the first character changed", "Authorization: Bearer " + other(0), 401},
        {"the last character changed", "Authorization: Bearer " + other(t.size() - 1), 401},
        {"the token in upper case", "Authorization: Bearer " + upper, 401},
        {"a character added", "Authorization: Bearer " + t + "a", 401},
        {"a character removed", "Authorization: Bearer " + t.substr(0, t.size() - 1), 401},
        {"a NUL after the token", "Authorization: Bearer " + t + nul, 401},
        {"a NUL inside the token", "Authorization: Bearer " + replaced(5, nul), 401},
        {"a non-ASCII letter in place of one", "Authorization: Bearer " + replaced(5, "\xC3\xA9"), 401},
        {"a non-ASCII letter after the token", "Authorization: Bearer " + t + "\xC3\xA9", 401},
        {"a no-break space after the token", "Authorization: Bearer " + t + "\xC2\xA0", 401},
        {"a no-break space after the scheme", "Authorization: Bearer\xC2\xA0" + t, 401},
        {"a Cyrillic letter in the scheme", "Authorization: B\xD0\xB5" "arer " + t, 401},
        {"a byte that is no UTF-8", "Authorization: Bearer " + t + "\xFF", 401},
        {"a long wrong token", "Authorization: Bearer " + std::string(7000, 'a'), 401},
        {"a long run of blanks before the token", "Authorization: Bearer " + std::string(7000, ' ') + t, 200},
    };
    const std::string start = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string head = c.field.empty() ? start : start + "\r\n" + c.field;
        EXPECT_EQ(onClient([&] { return rawStatus(port, head); }), c.status);
    }

    // A header longer than the server reads is refused whole, the token
    // right at its start included, and the server answers on.
    for (const std::size_t length : {std::size_t(64) * 1024, std::size_t(4) * 1024 * 1024}) {
        SCOPED_TRACE(length);
        const int status = onClient(
            [&] { return rawStatus(port, start + "\r\nAuthorization: Bearer " + t + std::string(length, ' ') + "x"); });
        EXPECT_NE(status, 200);
        EXPECT_EQ(onClient([&] { return rawStatus(port, start + "\r\nAuthorization: Bearer " + t); }), 200);
    }

    for (const QString &message : logs.messages())
        EXPECT_FALSE(message.contains(QString::fromStdString(t))) << message.toStdString();
}

TEST_F(EndpointTest, PreflightAndCorsAnswerOnlyLoopbackOrigins)
{
    startServer();
    const auto preflight = [&](httplib::Headers headers) {
        return onClient([&] {
            httplib::Client client("127.0.0.1", port);
            return client.Options("/mcp", headers);
        });
    };
    const httplib::Result allowed =
        preflight({{"Origin", "http://localhost:6274"}, {"Access-Control-Request-Headers", "authorization, x-custom"}});
    ASSERT_TRUE(allowed);
    EXPECT_EQ(allowed->status, 204);
    EXPECT_EQ(allowed->get_header_value("Access-Control-Allow-Origin"), "http://localhost:6274");
    EXPECT_EQ(allowed->get_header_value("Access-Control-Allow-Headers"), "authorization, x-custom");
    EXPECT_EQ(allowed->get_header_value("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");
    EXPECT_EQ(allowed->get_header_value("Access-Control-Max-Age"), "86400");
    EXPECT_EQ(allowed->get_header_value("Vary"), "Origin");

    for (const char *origin : {"http://127.0.0.2:80", "not a url", ""}) {
        SCOPED_TRACE(origin);
        httplib::Headers headers;
        if (*origin)
            headers.emplace("Origin", origin);
        const httplib::Result refused = preflight(headers);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 204);
        EXPECT_FALSE(refused->has_header("Access-Control-Allow-Origin"));
        EXPECT_FALSE(refused->has_header("Vary"));
    }
    EXPECT_TRUE(McpHttpBridge::isAllowedOrigin("http://[::1]:3000"));

    httplib::Headers headers = standardHeaders();
    headers.emplace("Origin", "http://127.0.0.1:5173");
    const httplib::Result answered = post(kInitialize, headers);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 200);
    EXPECT_EQ(answered->get_header_value("Access-Control-Allow-Origin"), "http://127.0.0.1:5173");
    EXPECT_EQ(answered->get_header_value("Access-Control-Expose-Headers"), "mcp-session-id, mcp-protocol-version");
}

TEST_F(EndpointTest, EachRequestStandsAloneUnderTheSettingsOfItsMoment)
{
    LogRecorder logs;
    startServer();
    const Json first = rpc(kInitialize);
    EXPECT_EQ(first.at("id"), 1);
    EXPECT_EQ(first.at("result").at("protocolVersion"), "2025-06-18");
    EXPECT_EQ(first.at("result").at("serverInfo").at("name"), "Kelvara");
    EXPECT_EQ(first.at("result").at("capabilities"), (Json{{"tools", {{"listChanged", false}}}}));
    EXPECT_EQ(first.at("result").at("instructions"),
              "Search and read receipts and documents from the open Kelvara library.");
    EXPECT_TRUE(logs.contains(QStringLiteral("#mcp probe 1.2 connected")));

    defaults.setValue(QStringLiteral("McpServerReadWrite"), true);
    const Json unknownVersion = rpc(R"({"jsonrpc":"2.0","id":"a","method":"initialize","params":{"protocolVersion":"2030-01-01"}})");
    EXPECT_EQ(unknownVersion.at("id"), "a");
    EXPECT_EQ(unknownVersion.at("result").at("protocolVersion"), "2025-11-25");
    EXPECT_EQ(unknownVersion.at("result").at("instructions"),
              "Search, read, create and update receipts, documents, categories, contacts and tags in the open "
              "Kelvara library.");

    // No session: a cold tools/list works.
    EXPECT_EQ(rpc(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})").at("result").at("tools").size(), 10u);
    defaults.setValue(QStringLiteral("McpServerScopeSelection"), true);
    EXPECT_EQ(rpc(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})").at("result").at("tools").size(), 6u);

    EXPECT_EQ(rpc(R"({"jsonrpc":"2.0","id":3,"method":"ping"})").at("result"), Json::object());
    EXPECT_EQ(rpc(R"({"jsonrpc":"2.0","id":4,"method":"resources/list"})").at("error").at("code"), -32601);
    EXPECT_EQ(rpc(R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"arguments":{}}})").at("error").at("code"),
              -32602);
    defaults.setValue(QStringLiteral("McpServerScopeSelection"), false);
    const Json created = rpc(R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"create_receipt","arguments":{"title":"Taxi"}}})");
    EXPECT_EQ(created.at("result").at("structuredContent").at("title"), "Taxi");
}

// The settings are kept between requests while their file stays the same:
// every writer's change, even one that leaves the file's size as it was, and
// a registered default show in the very next request.
TEST_F(EndpointTest, AccessSettingsChangedByAnyWriterShowInTheNextRequest)
{
    startServer();
    UserDefaults otherWriter(defaults.filePath()); // as another process writes the file
    const auto toolCount = [&] {
        return rpc(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})").at("result").at("tools").size();
    };
    const auto writeCall = [&] {
        return rpc(R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"create_receipt","arguments":{}}})")
            .at("result").at("content").at(0).at("text").get<std::string>();
    };
    EXPECT_EQ(toolCount(), 4u);
    const struct {
        const char *name;
        std::function<void()> change;
        std::size_t tools;
    } rows[] = {
        {"this process",
         [&] {
             defaults.setValue(QStringLiteral("McpServerReadWrite"), true);
             defaults.setValue(QStringLiteral("McpServerScopeSelection"), false);
         },
         10},
        {"another writer, same size",
         [&] {
             const std::unique_ptr<QSettings> settings = otherWriter.makeSettings();
             settings->setValue(QStringLiteral("McpServerReadWrite"), false);
             settings->setValue(QStringLiteral("McpServerScopeSelection"), true);
         },
         4},
        {"another writer", [&] { otherWriter.setValue(QStringLiteral("McpServerReadWrite"), true); }, 6},
        {"a removed key", [&] { defaults.remove(QStringLiteral("McpServerScopeSelection")); }, 10},
        {"a registered default",
         [&] {
             defaults.remove(QStringLiteral("McpServerReadWrite"));
             EXPECT_EQ(toolCount(), 4u);
             defaults.registerDefaults({{QStringLiteral("McpServerReadWrite"), true}});
         },
         10},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        row.change();
        EXPECT_EQ(toolCount(), row.tools);
    }
    // The write tools' own check reads the same settings.
    defaults.setValue(QStringLiteral("McpServerScopeSelection"), true);
    EXPECT_EQ(writeCall().rfind("The tool 'create_receipt' is disabled", 0), 0u);
    defaults.setValue(QStringLiteral("McpServerReadWrite"), false);
    EXPECT_EQ(writeCall(), "Write access is disabled. Enable it in Kelvara under Settings > MCP Server.");
}

// `levels` arrays, one inside the other.
std::string nestedArrays(int levels)
{
    return std::string(std::size_t(levels), '[') + std::string(std::size_t(levels), ']');
}

TEST_F(EndpointTest, MessagesNestedDeeperThanTheLimitAreRefusedUnbuilt)
{
    startServer();
    const struct {
        const char *name;
        std::string body;
        int code; // 0: answered with a result
    } cases[] = {
        {"a tool's arguments 200,000 levels deep",
         R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"search_receipts","arguments":{"query":)"
             + nestedArrays(200000) + "}}}",
         -32602},
        // The message is level 0 and its params level 1: 62 arrays below reach level 63.
        {"the deepest level allowed", R"({"jsonrpc":"2.0","id":7,"method":"ping","params":{"a":)" + nestedArrays(62) + "}}",
         0},
        {"one level more", R"({"jsonrpc":"2.0","id":7,"method":"ping","params":{"a":)" + nestedArrays(63) + "}}",
         -32602},
        // Brackets in texts are no levels; a text may end in a backslash.
        {"brackets within a text",
         R"({"jsonrpc":"2.0","id":7,"method":"ping","params":{"a":"\"[{)" + std::string(100, '[') + R"("}})", 0},
        {"one level more behind a text ending in a backslash",
         R"({"jsonrpc":"2.0","id":7,"method":"ping","params":{"a":"\\","b":)" + nestedArrays(63) + "}}", -32602},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Json answer = rpc(c.body);
        EXPECT_EQ(answer.value("id", Json()), 7);
        if (c.code)
            EXPECT_EQ(answer.at("error").at("code"), c.code) << answer.dump();
        else
            EXPECT_EQ(answer.at("result"), Json::object()) << answer.dump();
    }
    // An id that is no id once its depth is cut away.
    const httplib::Result deepId =
        post(R"({"jsonrpc":"2.0","method":"ping","id":)" + nestedArrays(100000) + "}", standardHeaders());
    ASSERT_TRUE(deepId);
    EXPECT_EQ(deepId->status, 400);
}

TEST_F(EndpointTest, ASlowToolIsAnsweredWithGatewayTimeoutAndItsLateResultDropped)
{
    options.requestTimeout = 1s;
    LogRecorder logs;
    startServer();
    // An unsaved change keeps the search on the main thread (only the main
    // context sees it), and the main thread serves no hop while the call
    // waits: the tool cannot finish.
    document(QStringLiteral("unsaved"));
    std::atomic<bool> done{false};
    std::optional<httplib::Result> answer;
    std::thread client([&] {
        httplib::Client http("127.0.0.1", port);
        answer.emplace(http.Post("/mcp", standardHeaders(), kSearch, "application/json"));
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done.load(); }));
    client.join();
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ((*answer)->status, 504);
    EXPECT_EQ((*answer)->body, "");
    EXPECT_TRUE(logs.contains(QStringLiteral("#mcp request timed out after 1.0s")));
    processPostedEvents(); // the late search runs and its answer goes nowhere
}

TEST_F(EndpointTest, ClientsThatDribbleTheirHeadersCannotStarveAnother)
{
    options.serverLimits.requestArrival = 300ms;
    startServer();
    std::vector<int> dribblers;
    for (int i = 0; i < 200; ++i) {
        const int fd = connectTo(port);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, "P", 1, MSG_NOSIGNAL), 1);
        dribblers.push_back(fd);
    }
    std::atomic<bool> stop{false};
    std::thread dribble([&] {
        while (!stop) {
            for (const int fd : dribblers)
                ::send(fd, "O", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(20ms);
        }
    });
    const Json answer = rpc(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
    EXPECT_EQ(answer.value("result", Json()), Json::object());
    stop = true;
    dribble.join();
    for (const int fd : dribblers)
        ::close(fd);
}

TEST_F(EndpointTest, ConnectionsKeptAliveHoldNoThreadBetweenTheirRequests)
{
    options.serverLimits.threads = 2;
    options.serverLimits.idleKeepAlive = 60s;
    startServer();
    const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    // As many clients as the pool has threads, each keeping its connection
    // open after a first request.
    std::vector<std::unique_ptr<httplib::Client>> keeping;
    for (std::size_t i = 0; i < options.serverLimits.threads; ++i) {
        keeping.push_back(std::make_unique<httplib::Client>("127.0.0.1", port));
        keeping.back()->set_keep_alive(true);
        const httplib::Result answer = keeping.back()->Post("/mcp", standardHeaders(), ping, "application/json");
        ASSERT_TRUE(answer) << httplib::to_string(answer.error());
        EXPECT_EQ(answer->status, 200);
    }
    // Another client is answered now, not once their connections have idled out.
    httplib::Client other("127.0.0.1", port);
    other.set_read_timeout(3s);
    const httplib::Result answer = other.Post("/mcp", standardHeaders(), ping, "application/json");
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_EQ(answer->status, 200);
    // The kept connections carry further requests.
    for (const auto &client : keeping) {
        const httplib::Result again = client->Post("/mcp", standardHeaders(), ping, "application/json");
        ASSERT_TRUE(again) << httplib::to_string(again.error());
        EXPECT_EQ(again->status, 200);
    }
}

// The descriptors this process holds now.
int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// Another process opens thousands of connections and sends nothing: the
// server holds no more of them than its bound (the longest silent ones make
// room for new ones) and answers a client with a request all along.
TEST_F(EndpointTest, AFloodOfSilentConnectionsStaysWithinItsBoundAndOthersAreAnswered)
{
    startServer();
    const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    const int before = openDescriptors();
    int most = before;
    test::ConnectionFlood flood({port, 3000});
    ASSERT_TRUE(flood.started());
    const auto floodAt = [&](int count) {
        return processEventsUntil([&] {
            most = std::max(most, openDescriptors());
            return flood.opened() >= count || flood.opened() < 0;
        });
    };
    ASSERT_TRUE(floodAt(1000));
    EXPECT_EQ(rpc(ping)["result"], Json::object());
    ASSERT_TRUE(floodAt(3000));
    ASSERT_EQ(flood.opened(), 3000);
    most = std::max(most, openDescriptors());
    EXPECT_EQ(rpc(ping)["result"], Json::object());
    // The bound, and as many displaced ones the watcher has yet to close.
    EXPECT_LE(most - before, int(2 * BoundedHttpServer::Limits().maxConnections)) << "held at most";
}

TEST_F(EndpointTest, StartStopAndTheTokenAcrossRestarts)
{
    server = std::make_unique<MxMcpServer>(options);
    std::vector<MxMcpServer::Status::Kind> seen;
    QObject::connect(server.get(), &MxMcpServer::statusChanged,
                     [&](const MxMcpServer::Status &status) { seen.push_back(status.kind); });
    // A stop during the start wins: the late start closes its server.
    server->start();
    server->start();
    server->stop();
    processPostedEvents();
    processPostedEvents();
    EXPECT_EQ(server->status().kind, MxMcpServer::Status::Kind::stopped);
    EXPECT_EQ(seen, (std::vector{MxMcpServer::Status::Kind::starting, MxMcpServer::Status::Kind::stopped}));
    EXPECT_LT(connectTo(port), 0);

    startServer();
    const std::string first = token;
    EXPECT_EQ(QFileInfo(options.tokenStore.fallbackFile).permissions(),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    server.reset();
    startServer();
    EXPECT_EQ(token, first);

    // A port that is taken, and one that is no TCP port.
    MxMcpServer second(options);
    second.start();
    ASSERT_TRUE(processEventsUntil([&] { return second.status().kind == MxMcpServer::Status::Kind::failed; }));
    EXPECT_TRUE(second.status().failure.contains(QString::number(port)));
    defaults.setValue(QStringLiteral("McpServerPort"), 70000);
    second.start();
    ASSERT_TRUE(processEventsUntil([&] { return second.status().kind == MxMcpServer::Status::Kind::failed; }));
    EXPECT_TRUE(second.status().failure.contains(QStringLiteral("70000")));
}

// A server stopped before its thread began to listen still ends (a library
// closed right after it was opened, a setting switched off and on).
TEST(BoundedHttpServerTest, StopsWhenStoppedBeforeItsThreadListens)
{
    for (int round = 0; round < 50; ++round) {
        BoundedHttpServer server;
        ASSERT_GT(server.bind_to_any_port("127.0.0.1"), 0);
        server.listenInBackground();
        server.stopAndJoin();
        EXPECT_FALSE(server.is_running());
    }
    BoundedHttpServer neverListened;
    neverListened.stopAndJoin();
}

// What follows a request the server could not read is no request of its
// own: the answer to the unreadable one is the connection's last.
TEST(BoundedHttpServerTest, AnUnreadableRequestEndsItsConnection)
{
    BoundedHttpServer server;
    server.Get("/", [](const httplib::Request &, httplib::Response &response) { response.set_content("ok", "text/plain"); });
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    server.listenInBackground();
    for (const std::string &unreadable : {std::string("NOT A REQUEST LINE\r\n\r\n"),
                                         "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n"}) {
        const int fd = connectTo(port);
        ASSERT_GE(fd, 0);
        const timeval limit{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        const std::string requests = unreadable + "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        ASSERT_EQ(::send(fd, requests.data(), requests.size(), MSG_NOSIGNAL), ssize_t(requests.size()));
        std::string answer;
        char buffer[4096];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, std::size_t(n));
        ::close(fd);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 4")) << answer;
        EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << answer;
    }
    server.stopAndJoin();
}

// A server under the limits answering "ok" at "/", listening on loopback
// while it lives. "/held" answers once `held` is open; a POST to "/sink"
// reads its body, of any length, and drops it.
struct OkServer
{
    explicit OkServer(BoundedHttpServer::Limits limits) : server(limits)
    {
        server.Get("/", [](const httplib::Request &, httplib::Response &response) {
            response.set_content("ok", "text/plain");
        });
        server.Get("/held", [this](const httplib::Request &, httplib::Response &response) {
            held.pass();
            response.set_content("ok", "text/plain");
        });
        server.Post("/sink", [](const httplib::Request &, httplib::Response &response, const httplib::ContentReader &reader) {
            reader([](const char *, size_t) { return true; });
            response.set_content("ok", "text/plain");
        });
        server.set_payload_max_length(std::numeric_limits<std::size_t>::max());
        port = server.bind_to_any_port("127.0.0.1");
        server.listenInBackground();
    }
    ~OkServer() { server.stopAndJoin(); }

    // A connection to it that has sent `sent`; its reads wait 10 s at most.
    int connectionThatSent(const std::string &sent) const
    {
        const int fd = connectTo(port);
        EXPECT_GE(fd, 0);
        const timeval limit{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        if (!sent.empty()) {
            EXPECT_EQ(::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL), ssize_t(sent.size()));
        }
        return fd;
    }

    Gate held{true};
    BoundedHttpServer server;
    int port = 0;
};

// What the server sends on the connection until it closes it; the
// connection is closed here too.
std::string answerOf(int fd)
{
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, std::size_t(n));
    ::close(fd);
    return answer;
}

// Whether the connection has nothing to read (the server neither answered
// nor closed it).
bool waitsOn(int fd)
{
    pollfd waiting{fd, POLLIN, 0};
    return ::poll(&waiting, 1, 0) == 0;
}

// The port of the socket's own end (`peer` false) or of its other end.
int portOf(int fd, bool peer)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    const int got = peer ? ::getpeername(fd, reinterpret_cast<sockaddr *>(&address), &length)
                         : ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    return got == 0 && address.sin_family == AF_INET ? ntohs(address.sin_port) : -1;
}

// The server's end of `client`'s connection to `port` (the server lives in
// this process), once the server has accepted it; -1 before.
int serverEndOf(int client, int port)
{
    for (const QString &name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System)) {
        const int fd = name.toInt();
        if (fd != client && portOf(fd, false) == port && portOf(fd, true) == portOf(client, false))
            return fd;
    }
    return -1;
}

// Whether the server has accepted `client`'s connection and read all it
// sent. The server reads a waiting head, finds it whole and takes it off
// its waiting connections in one step: a whole head read so no longer
// waits.
bool serverReadAllOf(int client, int port)
{
    const int served = serverEndOf(client, port);
    int unread = -1;
    return served >= 0 && ::ioctl(served, FIONREAD, &unread) == 0 && unread == 0;
}

// An answer leaves in two writes, its head and its body: the server's end
// of a kept-alive connection sends each at once (with Nagle's algorithm the
// body would wait for the client's delayed acknowledgement of the head,
// 40 ms for every request).
TEST(BoundedHttpServerTest, AcceptedConnectionsSendWithoutDelay)
{
    const OkServer ok(BoundedHttpServer::Limits{});
    ASSERT_GT(ok.port, 0);
    const int client = ok.connectionThatSent("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    char answer[512];
    ASSERT_GT(::recv(client, answer, sizeof answer, 0), 0);
    const int served = serverEndOf(client, ok.port);
    ASSERT_GE(served, 0);
    int noDelay = 0;
    socklen_t length = sizeof noDelay;
    ASSERT_EQ(::getsockopt(served, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
    EXPECT_NE(noDelay, 0);
    ::close(client);
}

// The next answer on a kept-alive connection to an OkServer ("ok"), or
// what came before it closed.
std::string nextAnswer(int fd)
{
    std::string answer;
    char buffer[512];
    while (answer.find("\r\n\r\nok") == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        answer.append(buffer, std::size_t(n));
    }
    return answer;
}

void sendAll(int fd, const std::string &text)
{
    ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
}

// After an answer, the thread that gave it reads its connection a while
// longer: a request right behind the answer is served, one whose head is
// still coming when that while ends waits on with the watcher, under its
// head's bounds counted from its first byte. A thread stays so only while
// at most half the pool has work, and not beyond the server's stop.
TEST(BoundedHttpServerTest, AThreadStaysWithItsConnectionAfterAnAnswerOnlyWithinBounds)
{
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    {
        BoundedHttpServer::Limits limits;
        limits.linger = 100ms;
        limits.firstLine = 400ms;
        OkServer ok(limits);
        ASSERT_GT(ok.port, 0);
        const int fd = ok.connectionThatSent(request);
        EXPECT_TRUE(nextAnswer(fd).starts_with("HTTP/1.1 200 ")) << "the first";
        sendAll(fd, request);
        EXPECT_TRUE(nextAnswer(fd).starts_with("HTTP/1.1 200 ")) << "right behind";
        sendAll(fd, "GET / HTTP/1.1\r\n");
        std::this_thread::sleep_for(200ms);
        sendAll(fd, "Host: 127.0.0.1\r\n\r\n");
        EXPECT_TRUE(nextAnswer(fd).starts_with("HTTP/1.1 200 ")) << "a head begun behind and ended after";
        sendAll(fd, "GET /");
        std::this_thread::sleep_for(600ms);
        (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        EXPECT_EQ(answerOf(fd), "") << "a first line begun behind the answer and late";
    }
    {
        BoundedHttpServer::Limits limits;
        limits.threads = 2;
        limits.linger = 20s;
        const auto began = std::chrono::steady_clock::now();
        std::vector<int> kept;
        {
            OkServer ok(limits);
            ASSERT_GT(ok.port, 0);
            // The first connection's thread stays with it; the second's
            // would leave the pool without a thread to spare.
            for (int i = 0; i < 3; ++i) {
                kept.push_back(ok.connectionThatSent(request));
                EXPECT_TRUE(nextAnswer(kept.back()).starts_with("HTTP/1.1 200 ")) << i;
            }
        }
        EXPECT_LT(std::chrono::steady_clock::now() - began, 10s) << "answered and stopped without waiting it out";
        for (const int fd : kept)
            ::close(fd);
    }
}

// A connection's first line has a time of its own, shorter than the whole
// request's: connections that send nothing, or stop within their first
// line, end when it passes; one whose first line came may take the rest of
// its head at its pace.
TEST(BoundedHttpServerTest, AFirstLineThatIsLateEndsItsConnection)
{
    BoundedHttpServer::Limits limits;
    limits.firstLine = 300ms;
    limits.requestArrival = 60s;
    const OkServer ok(limits);
    ASSERT_GT(ok.port, 0);
    const int lineCame = ok.connectionThatSent("GET / HTTP/1.1\r\n");
    EXPECT_EQ(answerOf(ok.connectionThatSent("GET /")), "");
    EXPECT_EQ(answerOf(ok.connectionThatSent("")), "");
    EXPECT_TRUE(waitsOn(lineCame)) << "closed with the others";

    const std::string rest = "Host: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(::send(lineCame, rest.data(), rest.size(), MSG_NOSIGNAL), ssize_t(rest.size()));
    const std::string answer = answerOf(lineCame);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
}

// A connection beyond the bound takes the place of the waiting one that has
// been slowest to deliver its head, silent or dripping it; while every
// connection has a whole request under way, it is answered 503 and closed
// at once.
TEST(BoundedHttpServerTest, ConnectionsBeyondTheBoundDisplaceTheSlowestOrAreRefused)
{
    BoundedHttpServer::Limits limits;
    limits.threads = 1;
    limits.maxConnections = 2;
    limits.firstLine = 60s;
    limits.requestArrival = 60s;
    OkServer ok(limits);
    ASSERT_GT(ok.port, 0);
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

    for (const std::string &waiting : {std::string(), std::string("GET / HTTP/1.1\r\nHost: 12")}) {
        SCOPED_TRACE(waiting.empty() ? "silent" : "dripping its head");
        const int oldest = ok.connectionThatSent(waiting);
        ASSERT_TRUE(waitUntil([&] { return ok.server.openConnections() == 1; }));
        const int younger = ok.connectionThatSent(waiting);
        ASSERT_TRUE(waitUntil([&] { return ok.server.openConnections() == 2; }));
        // The older one drips on: it is still the slowest.
        ASSERT_EQ(::send(oldest, "7", 1, MSG_NOSIGNAL), 1);
        const int third = ok.connectionThatSent(request);
        EXPECT_EQ(answerOf(oldest), "") << "the slowest made room";
        EXPECT_TRUE(answerOf(third).starts_with("HTTP/1.1 200")) << "the new one was served";
        EXPECT_TRUE(waitsOn(younger)) << "the younger one waits on";
        ::close(younger);
        ASSERT_TRUE(waitUntil([&] { return ok.server.openConnections() == 0; }));
    }

    // Both places taken by whole requests under way (one served, one
    // queued behind it): nothing to displace.
    ok.held.close();
    const std::string held = "GET /held HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    const int served = ok.connectionThatSent(held);
    const int queued = ok.connectionThatSent(held);
    // Both heads read whole, not only both connections open: a head not yet
    // read still waits, and the next connection would take its place.
    ASSERT_TRUE(waitUntil([&] { return serverReadAllOf(served, ok.port) && serverReadAllOf(queued, ok.port); }));
    ASSERT_EQ(ok.server.openConnections(), 2u);
    EXPECT_TRUE(answerOf(ok.connectionThatSent(request)).starts_with("HTTP/1.1 503 Service Unavailable\r\n"));
    ok.held.open();
    for (const int fd : {served, queued})
        EXPECT_TRUE(answerOf(fd).starts_with("HTTP/1.1 200")) << "the requests under way were answered";
}

// Sends `opening`, then `filler` again and again, until the server ends the
// connection or `most` bytes went; what was sent, and what the server
// answered meanwhile.
std::pair<std::size_t, std::string> streamUntilCut(int port, const std::string &opening, const std::string &filler,
                                                   std::size_t most)
{
    const int fd = connectTo(port);
    if (fd < 0)
        return {0, std::string()};
    // A small send buffer: what the server has not read stays near the client.
    const int buffer = 64 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    const timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::size_t sent = 0;
    std::string answer;
    char received[4096];
    for (std::string piece = opening; sent < most; piece = filler) {
        const ssize_t n = ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += std::size_t(n);
        for (ssize_t got; (got = ::recv(fd, received, sizeof received, MSG_DONTWAIT)) > 0;)
            answer.append(received, std::size_t(got));
    }
    for (ssize_t got; (got = ::recv(fd, received, sizeof received, 0)) > 0;)
        answer.append(received, std::size_t(got));
    ::close(fd);
    return {sent, answer};
}

// A request line or head grows no further than its bound while it arrives:
// one beyond it is answered 414 or 431 and its connection closed, however
// much more the client sends (before, a head was read on for as long as its
// client sent, and held twice over). The longest heads allowed pass.
TEST(BoundedHttpServerTest, HeadsBeyondTheirBoundsAreRefusedAsTheyArrive)
{
    const BoundedHttpServer::Limits limits;
    OkServer ok(limits);
    ASSERT_GT(ok.port, 0);
    const std::string host = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const std::string close = "Connection: close\r\n";
    const std::string line = "GET /" + std::string(limits.maxRequestLine, 'a');
    std::string headers = "GET / HTTP/1.1\r\n";
    while (headers.size() <= limits.maxHead)
        headers += "X: y\r\n";

    const struct {
        const char *name;
        std::string sent; // then nothing more
        const char *answer;
    } whole[] = {
        {"a request line too long, unended", line, "HTTP/1.1 414 "},
        {"a request line too long", line + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 414 "},
        {"a header too long", host + "X: " + std::string(limits.maxHead, 'b') + "\r\n\r\n", "HTTP/1.1 431 "},
        {"too many headers", headers + "\r\n", "HTTP/1.1 431 "},
        {"the longest head",
         host + close + "X: " + std::string(limits.maxHead - host.size() - close.size() - 7, 'b') + "\r\n\r\n",
         "HTTP/1.1 200 "},
    };
    for (const auto &c : whole) {
        SCOPED_TRACE(c.name);
        const std::string answer = answerOf(ok.connectionThatSent(c.sent));
        EXPECT_TRUE(answer.starts_with(c.answer)) << answer.substr(0, 100);
    }

    const std::string endless(64 * 1024, 'a');
    const struct {
        const char *name;
        std::string opening;
        std::string filler;
        const char *first; // the first answer's start
    } streams[] = {
        {"an endless request line", "GET /", endless, "HTTP/1.1 414 "},
        {"an endless header", host + "X: ", endless, "HTTP/1.1 431 "},
        {"endless headers", host, "X: " + std::string(1000, 'y') + "\r\n", "HTTP/1.1 431 "},
        {"an endless line after an answered request", host + "\r\n", endless, "HTTP/1.1 200 "},
    };
    constexpr std::size_t kMost = 16u * 1024 * 1024;
    for (const auto &c : streams) {
        SCOPED_TRACE(c.name);
        const auto [sent, answer] = streamUntilCut(ok.port, c.opening, c.filler, kMost);
        // The head, and what the system's buffers hold beside it.
        EXPECT_LT(sent, kMost / 4);
        EXPECT_TRUE(answer.empty() || answer.starts_with(c.first)) << answer.substr(0, 100);
    }
    EXPECT_TRUE(answerOf(ok.connectionThatSent(host + close + "\r\n")).starts_with("HTTP/1.1 200 "));
}

// A body is cut when its time is up, however fast its client goes on
// sending (before, whatever was ready was still read, for as long as it
// came).
TEST(BoundedHttpServerTest, ABodyIsCutWhenItsTimeIsUp)
{
    BoundedHttpServer::Limits limits;
    limits.requestArrival = 300ms;
    OkServer ok(limits);
    ASSERT_GT(ok.port, 0);
    const std::string head = "POST /sink HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000000000000\r\n\r\n";
    const auto began = std::chrono::steady_clock::now();
    const std::string chunk(64 * 1024, 'b');
    const int fd = ok.connectionThatSent(head);
    const timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    bool cut = false;
    while (!cut && std::chrono::steady_clock::now() - began < 20s)
        cut = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0;
    ::close(fd);
    EXPECT_TRUE(cut);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
}

} // namespace
} // namespace kelvara::test
