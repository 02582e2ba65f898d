#pragma once

#include "core/foundation/types/Result.h"

#include <QObject>
#include <QString>

#include <functional>

namespace kelvara {

class MxDefaults;
class MxMcpServer;
class UserDefaults;

// Keeps the assistant endpoint in step with its settings, whether or not a
// settings pane was ever shown. While it follows: "McpServerEnabled" turned
// on starts the server and turned off stops it, a new "McpServerPort"
// moves a running server to that port, and a renewed token restarts a
// running server so that the old token is refused. Writes through any
// settings model on the same defaults file count (MxDefaults relays them).
//
// The program makes one at start, follows from the end of its launch and
// ends before it quits; the MCP pane only edits the settings, shows the
// server's state and asks here for the token.
//
// Main thread only. The server and the defaults outlive the controller.
class McpServerController : public QObject
{
    Q_OBJECT

public:
    // Over `server` and the settings in `defaults` (nullptr:
    // UserDefaults::standard()).
    explicit McpServerController(MxMcpServer &server, UserDefaults *defaults = nullptr, QObject *parent = nullptr);
    ~McpServerController() override;
    Q_DISABLE_COPY_MOVE(McpServerController)

    MxMcpServer &server() const { return m_server; }

    // Starts following the settings: the server starts now when it is
    // switched on.
    void follow();
    // Stops following and stops the server.
    void end();

    // The stored token, made and stored first when there is none; `done`
    // runs on the main thread, with the error when a made token could not
    // be stored.
    void loadToken(std::function<void(Result<QString>)> done);
    // Makes and stores a new token, then restarts a running server with it;
    // on an error the old token stays.
    void renewToken(std::function<void(Result<QString>)> done);

private:
    void reactToKey(const QString &key);
    void restartIfRunning();

    MxMcpServer &m_server;
    MxDefaults *m_settings = nullptr; // child
    bool m_following = false;
};

} // namespace kelvara
