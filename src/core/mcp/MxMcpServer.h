#pragma once

#include "core/mcp/BoundedHttpServer.h"
#include "core/mcp/McpHttpBridge.h"
#include "core/mcp/McpTokenStore.h"
#include "core/settings/MxDefaults.h"

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <chrono>
#include <memory>
#include <optional>

namespace kelvara {

class UserDefaults;

// The assistant's endpoint: an HTTP server on 127.0.0.1 (port
// "McpServerPort", 28282 when unset or below 1) with the one route "/mcp",
// guarded by a bearer token that lives in the secret service (McpTokenStore).
// The program has one, shared(); tests make their own.
//
// Status: stopped -> starting -> running(port) or failed(text); stop() from
// any state gives stopped, also during a start (the late start then closes
// its server). start() while starting or running does nothing.
//
// Threads: start(), stop() and the status belong to the main thread. The
// server answers on its own pool of threads, the read tools included; the
// work that may wait for the main thread runs on a pool of workers, the
// write tools' work hopping to the main thread queued (McpHttpBridge,
// McpToolDispatcher).
class MxMcpServer : public QObject
{
    Q_OBJECT

public:
    struct Status
    {
        enum class Kind { stopped, starting, running, failed };
        Kind kind = Kind::stopped;
        int port = 0;    // running
        QString failure; // failed: the error's description

        friend bool operator==(const Status &, const Status &) = default;
    };

    struct Options
    {
        UserDefaults *defaults = nullptr; // nullptr: UserDefaults::standard()
        McpTokenStore::Options tokenStore;
        std::chrono::milliseconds requestTimeout{60000};
        McpToolDispatcher::Hooks dispatcherHooks;
        BoundedHttpServer::Limits serverLimits;
    };

    static constexpr int kDefaultPort = MxDefaults::kDefaultMcpServerPort;

    explicit MxMcpServer(Options options, QObject *parent = nullptr);
    ~MxMcpServer() override;
    Q_DISABLE_COPY_MOVE(MxMcpServer)

    static MxMcpServer &shared();

    const Status &status() const { return m_status; }
    // The token the running server checks; empty before a start found one.
    QString token() const { return m_token; }
    McpTokenStore &tokenStore() { return *m_tokenStore; }

    void start();
    void stop();

Q_SIGNALS:
    void statusChanged(const kelvara::MxMcpServer::Status &status);

private:
    void startInternal(quint64 generation);
    void listen(quint64 generation, const QString &token);
    void fail(const QString &description);
    void setStatus(Status status);
    UserDefaults &defaults() const;

    Options m_options;
    McpTokenStore *m_tokenStore = nullptr;
    Status m_status;
    QString m_token;
    quint64 m_generation = 0;
    QThreadPool m_workers;
    std::shared_ptr<McpHttpBridge> m_bridge;
    std::unique_ptr<BoundedHttpServer> m_server;
};

} // namespace kelvara
