// The assistant endpoint following its settings with no settings pane:
// the real server on the loopback interface, the settings written as any
// settings model writes them.
#include "core/mcp/McpServerController.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/mcp/MxMcpServer.h"
#include "core/settings/MxDefaults.h"
#include "support/FreePort.h"
#include "support/McpProbe.h"
#include "support/Waiting.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara::test {
namespace {

using Kind = MxMcpServer::Status::Kind;

// Gives each test its own settings file, token file and port, so that neither the user's settings
// nor another test's server gets in the way. The controller is built but does not act until a test
// calls follow.
class McpServerControllerTest : public ::testing::Test
{
protected:
    McpServerControllerTest()
    {
        port = freePort();
        defaults.setValue(QStringLiteral("McpServerPort"), port);
        options.defaults = &defaults;
        // Keeps the token out of the system keychain; it goes to the file in the temporary folder.
        options.tokenStore.useKeychain = false;
        options.tokenStore.fallbackFile = folder.filePath(QStringLiteral("token"));
        server = std::make_unique<MxMcpServer>(options);
        controller = std::make_unique<McpServerController>(*server, &defaults);
    }
    ~McpServerControllerTest() override { server->stop(); }

    // Turns the event loop until the server runs on the given port. The port is part of the
    // condition because after a port change the server may still be running on the old one.
    bool runsOn(int expectedPort)
    {
        return processEventsUntil([&] {
            return server->status().kind == Kind::running && server->status().port == expectedPort;
        });
    }

    // Order matters: defaults takes its path from folder, and the controller, which refers to
    // server and defaults, is declared after them and so destroyed first.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("kelvara.conf"))};
    MxMcpServer::Options options;
    std::unique_ptr<MxMcpServer> server;
    std::unique_ptr<McpServerController> controller;
    int port = 0;
};

TEST_F(McpServerControllerTest, TheEndpointFollowsItsSettingFromTheStart)
{
    // The setting is switched on before follow, which shows that follow reads the present value
    // and does not just wait for a change.
    defaults.setValue(QStringLiteral("McpServerEnabled"), true);
    processPostedEvents();
    EXPECT_EQ(server->status().kind, Kind::stopped) << "nothing starts before the program follows";

    controller->follow();
    ASSERT_TRUE(runsOn(port));
    EXPECT_EQ(mcpInitializeStatus(port, server->token()), 200);

    MxDefaults settings(&defaults);
    const int moved = freePort();
    settings.setMcpServerPort(moved);
    ASSERT_TRUE(runsOn(moved));
    EXPECT_EQ(mcpInitializeStatus(moved, server->token()), 200);

    // Checked without turning the event loop, so switching off has to stop the server at once. The
    // probe then gets -1, not an HTTP status, as nobody answers on the port.
    settings.setMcpServerEnabled(false);
    EXPECT_EQ(server->status().kind, Kind::stopped);
    EXPECT_EQ(mcpInitializeStatus(moved, server->token()), -1);
    settings.setMcpServerEnabled(true);
    ASSERT_TRUE(runsOn(moved));

    controller->end();
    EXPECT_EQ(server->status().kind, Kind::stopped);
    // The setting was still on when the controller ended, so it is switched off and on again to
    // produce real changes that a following controller would react to.
    settings.setMcpServerEnabled(false);
    settings.setMcpServerEnabled(true);
    processPostedEvents();
    EXPECT_EQ(server->status().kind, Kind::stopped) << "an ended controller starts nothing";
}

TEST_F(McpServerControllerTest, ARenewedTokenRestartsTheRunningServerAndTheOldOneIsRefused)
{
    // The outer optional tells whether the callback has come, the inner result whether it brought
    // a token.
    std::optional<Result<QString>> loaded;
    controller->loadToken([&](Result<QString> token) { loaded = std::move(token); });
    ASSERT_TRUE(processEventsUntil([&] { return loaded.has_value(); }));
    ASSERT_TRUE(loaded->ok());
    const QString first = loaded->value();
    EXPECT_EQ(first.size(), 26);

    defaults.setValue(QStringLiteral("McpServerEnabled"), true);
    controller->follow();
    ASSERT_TRUE(runsOn(port));
    EXPECT_EQ(server->token(), first) << "the server runs with the token the pane shows";

    std::optional<Result<QString>> renewed;
    controller->renewToken([&](Result<QString> token) { renewed = std::move(token); });
    // Waits for both, since the callback alone does not tell that the server is up again.
    ASSERT_TRUE(processEventsUntil([&] { return renewed.has_value() && server->status().kind == Kind::running; }));
    ASSERT_TRUE(renewed->ok());
    EXPECT_NE(renewed->value(), first);
    // 401 shows that the restarted server answers and rejects the old token; a server that was
    // down would give -1.
    EXPECT_EQ(mcpInitializeStatus(port, first), 401);
    EXPECT_EQ(mcpInitializeStatus(port, renewed->value()), 200);
}

} // namespace
} // namespace kelvara::test
