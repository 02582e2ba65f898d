// The assistant's endpoint over real sockets: httplib's client against the
// running server, on a library opened as the program opens it.
#include "McpLibrary.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/mcp/BoundedHttpServer.h"
#include "core/mcp/MxMcpServer.h"
#include "support/LogRecorder.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace kelvara::test {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// A port that was free a moment ago.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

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

TEST_F(EndpointTest, ASlowToolIsAnsweredWithGatewayTimeoutAndItsLateResultDropped)
{
    options.requestTimeout = 1s;
    LogRecorder logs;
    startServer();
    std::atomic<bool> done{false};
    std::optional<httplib::Result> answer;
    // The main thread serves no hop while the call waits: the tool cannot finish.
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

} // namespace
} // namespace kelvara::test
