/*
 * Starts, stops and restarts the MCP server as its settings and token change. Setting changes
 * arrive as key names in reactToKey(), which acts only between follow() and end(). Port changes
 * and renewed tokens share restartIfRunning(), so neither can start a server that is switched off.
 */
#include "core/mcp/McpServerController.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/mcp/MxMcpServer.h"
#include "core/settings/MxDefaults.h"

#include <QPointer>

namespace kelvara {

McpServerController::McpServerController(MxMcpServer &server, UserDefaults *defaults, QObject *parent)
    : QObject(parent), m_server(server), m_settings(new MxDefaults(defaults, this))
{
    connect(m_settings, &MxDefaults::keyChanged, this, &McpServerController::reactToKey);
}

McpServerController::~McpServerController() = default;

void McpServerController::follow()
{
    m_following = true;
    if (m_settings->mcpServerEnabled())
        m_server.start();
}

void McpServerController::end()
{
    m_following = false;
    m_server.stop();
}

void McpServerController::reactToKey(const QString &key)
{
    if (!m_following)
        return;
    if (key == defaultsKey::mcpServerEnabled) {
        // The signal carries only the key, so the new value is read from the settings here.
        if (m_settings->mcpServerEnabled())
            m_server.start();
        else
            m_server.stop();
    } else if (key == defaultsKey::mcpServerPort) {
        restartIfRunning();
    }
}

void McpServerController::restartIfRunning()
{
    if (m_server.status().kind != MxMcpServer::Status::Kind::running)
        return;
    m_server.stop();
    m_server.start();
}

void McpServerController::loadToken(std::function<void(Result<QString>)> done)
{
    m_server.tokenStore().loadOrCreateMcpToken(std::move(done));
}

void McpServerController::renewToken(std::function<void(Result<QString>)> done)
{
    const QString made = McpTokenStore::generate();
    // The store answers later, perhaps after this controller is gone; the restart is then skipped,
    // but the caller still gets its token.
    QPointer<McpServerController> self(this);
    m_server.tokenStore().storeMcpToken(made, [self, made, done = std::move(done)](Result<void> stored) {
        if (!stored) {
            log.warning(QStringLiteral("#mcp failed to regenerate token"));
            done(stored.error());
            return;
        }
        // The restart comes before `done`, so the caller learns the new token only after the
        // server was told to restart.
        if (self)
            self->restartIfRunning();
        done(made);
    });
}

} // namespace kelvara
