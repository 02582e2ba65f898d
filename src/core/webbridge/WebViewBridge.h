#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

namespace kelvara {

// The message channel between one web page and the native code that hosts
// it. The page sends commands ({name, value}) that reach postMessage();
// native code registers one handler per command name with _on() and sends
// events with _emit(), which become calls of the page's function
// window.mxAppInterface(name, value).
//
// Events emitted before the page has sent anything wait in a queue; the
// page's first message (whatever it holds, handled or not) marks the
// bridge ready and flushes the queue, oldest first, after that message's
// handler ran. Every script is evaluated later from the event loop, never
// inside the call that emits it.
//
// The bridge knows no web view: its owner gives it a script runner (the
// page that evaluates the scripts, or nothing once the page is gone) and a
// gate that says whether the page that is showing may use the bridge at
// all; messages of a page the gate refuses are dropped unread.
//
// Main thread only.
class WebViewBridge : public QObject
{
    Q_OBJECT

public:
    // A command's handler: takes the command's value (JSON text, absent when
    // the page sent none or no text) and may throw to report a failure.
    using Handler = std::function<void(const std::optional<QString> &value)>;
    using ScriptRunner = std::function<void(const QString &script)>;
    using Gate = std::function<bool()>;

    explicit WebViewBridge(QObject *parent = nullptr);
    ~WebViewBridge() override;

    void setScriptRunner(ScriptRunner runner) { m_runner = std::move(runner); }
    void setGate(Gate gate) { m_gate = std::move(gate); }

    // Stores the handler under the name, replacing any earlier one.
    void _on(const QString &name, Handler handler);
    // Sends the event (value: JSON text, or null), or queues it while the
    // page has not spoken yet.
    void _emit(const QString &name, const std::optional<QString> &value = std::nullopt);
    // Evaluates a script in the page from the event loop; dropped when the
    // page is gone by then.
    void _js(const QString &script);

    bool bridgeReady() const { return m_bridgeReady; }
    int queuedEvents() const { return int(m_beforeReadyQueue.size()); }

    // One command of the page: a map with a text "name" and an optional
    // text "value". Called by the page through the web channel.
    Q_INVOKABLE void postMessage(const QVariant &body);

private:
    void flushQueue();

    QHash<QString, Handler> m_commandHandlers;
    bool m_bridgeReady = false;
    QStringList m_beforeReadyQueue;
    ScriptRunner m_runner;
    Gate m_gate;
};

} // namespace kelvara
