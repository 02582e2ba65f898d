#pragma once

#include "support/Waiting.h"

#include <QString>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

namespace kelvara::test {

// The status of an MCP "initialize" request with `token` to the endpoint on
// the loopback `port`, or -1 without an answer (nothing listens). Asked from
// a thread of its own while this one runs the events the endpoint's work
// hops to.
inline int mcpInitializeStatus(int port, const QString &token)
{
    std::atomic<bool> done{false};
    int status = -1;
    std::thread client([&] {
        httplib::Client http("127.0.0.1", port);
        const httplib::Headers headers{{"Authorization", "Bearer " + token.toStdString()},
                                       {"Accept", "application/json, text/event-stream"}};
        const char body[] = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
                            R"("capabilities":{},"clientInfo":{"name":"probe","version":"1"}}})";
        if (const httplib::Result answer = http.Post("/mcp", headers, body, "application/json"))
            status = answer->status;
        done = true;
    });
    EXPECT_TRUE(processEventsUntil([&] { return done.load(); }));
    client.join();
    return status;
}

} // namespace kelvara::test
