#pragma once

#include "core/webbridge/AppRESTHandler.h"

#include <QHash>
#include <QObject>

#include <functional>
#include <memory>

namespace kelvara {

// Carries the page's fetch() calls on "app-rest:" addresses over the web
// channel, since the web engine's own scheme jobs bring no request body and
// answer no status or header. The page's fetch shim calls request() with an
// id; the answer goes back as a call of window.__mxRestResolve(id, status,
// headers, base64 body), which the shim turns into a Response, or of
// window.__mxRestReject(id, message, code), which it turns into a failed
// load (a TypeError carrying the code).
//
// Main thread only; answers made on other threads come back to it first.
class AppRESTChannel : public QObject
{
    Q_OBJECT

public:
    using ScriptRunner = std::function<void(const QString &script)>;
    using Gate = std::function<bool()>;

    // `handler` must outlive the channel.
    explicit AppRESTChannel(AppRESTHandler &handler, QObject *parent = nullptr);

    void setScriptRunner(ScriptRunner runner) { m_runner = std::move(runner); }
    // Whether the page that is showing may make requests at all.
    void setGate(Gate gate) { m_gate = std::move(gate); }

    // One fetch of the page: `body` in standard base64, or empty for none.
    Q_INVOKABLE void request(const QString &id, const QString &method, const QString &url, const QString &body);
    Q_INVOKABLE void cancel(const QString &id);

    // The script that hands `answer` to the page's shim.
    static QString answerScript(const QString &id, const AppRESTAnswer &answer);

private:
    void deliver(const QString &id, const AppRESTAnswer &answer);

    AppRESTHandler &m_handler;
    QHash<QString, std::shared_ptr<AppRESTOperation>> m_running;
    ScriptRunner m_runner;
    Gate m_gate;
};

} // namespace kelvara
