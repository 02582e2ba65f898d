/*
 * Carries commands from the page to registered handlers, and events back to the page as script
 * text. An incoming message passes the gate, marks the bridge ready and is looked up by name; an
 * outgoing event either waits in the queue or goes to _js(), which posts it to the event loop.
 * Both directions share the ready flag, which is never cleared here, so the queue is flushed after
 * the first accepted message only.
 */
#include "core/webbridge/WebViewBridge.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/TextHelpers.h"

#include <QScopeGuard>
#include <QTimer>

#include <exception>

namespace kelvara {

WebViewBridge::WebViewBridge(QObject *parent) : QObject(parent) {}

WebViewBridge::~WebViewBridge()
{
    log.debug(QStringLiteral("#deinit WebViewBridge"));
}

void WebViewBridge::_on(const QString &name, Handler handler)
{
    log.debug(QStringLiteral("Handler on %1 %2").arg(name).arg(m_commandHandlers.size()));
    m_commandHandlers.insert(name, std::move(handler));
}

void WebViewBridge::_emit(const QString &name, const std::optional<QString> &value)
{
    log.debug(QStringLiteral("#bridge #client emit %1 => %2")
                  .arg(name, value ? mxShortDescription(QVariant(*value)) : QStringLiteral("nil")));
    // The value goes in unquoted, so the JSON text {"a":1} reaches the page as an object. The
    // two-argument arg() fills both markers in one pass, which leaves a "%1" inside the value as
    // it is.
    const QString script = QStringLiteral("window.mxAppInterface('%1', %2)").arg(name, value.value_or(QStringLiteral("null")));
    if (m_bridgeReady) {
        _js(script);
        return;
    }
    log.debug(QStringLiteral("#bridge #client before bridge ready: ") + name);
    m_beforeReadyQueue.append(script);
}

void WebViewBridge::_js(const QString &script)
{
    // The runner as it is now: a page replaced or gone by the time the
    // script runs is not given it.
    QTimer::singleShot(0, this, [runner = m_runner, script] {
        if (runner)
            runner(script);
    });
}

void WebViewBridge::postMessage(const QVariant &body)
{
    // Without a gate every message passes. A refused one returns before the ready flag is set, so
    // it does not release the waiting events.
    if (m_gate && !m_gate()) {
        log.warning(QStringLiteral("#bridge #server Message of a page outside the application dropped"));
        return;
    }
    const bool wasReady = m_bridgeReady;
    // Set before the handler runs: events emitted by the first handler are posted at once, ahead
    // of the queued ones.
    m_bridgeReady = true;
    // Whatever becomes of this message, the events that waited for the page
    // to speak go out now: a page whose first message is unknown or
    // malformed would otherwise never receive them.
    const auto flush = qScopeGuard([this, wasReady] {
        if (!wasReady)
            flushQueue();
    });

    // A body that is no map becomes an empty map, whose missing name then fails the type check
    // below.
    const QVariantMap message = body.typeId() == QMetaType::QVariantMap ? body.toMap() : QVariantMap();
    const QVariant name = message.value(QStringLiteral("name"));
    if (name.typeId() != QMetaType::QString) {
        log.warning(QStringLiteral("#bridge #server Did not receive correct data ") + mxShortDescription(body));
        return;
    }
    const QString command = name.toString();
    const auto handler = m_commandHandlers.constFind(command);
    if (handler == m_commandHandlers.constEnd()) {
        log.warning(QStringLiteral("#bridge #server No server-side handler for command '%1'").arg(command));
        return;
    }
    const QVariant value = message.value(QStringLiteral("value"));
    const std::optional<QString> text =
        value.typeId() == QMetaType::QString ? std::optional<QString>(value.toString()) : std::nullopt;
    try {
        // A copy: the handler may replace itself.
        const Handler run = *handler;
        run(text);
    } catch (const std::exception &error) {
        log.warning(QStringLiteral("#bridge #server Some problem inside task '%1': %2")
                        .arg(command, QString::fromUtf8(error.what())));
    }
}

void WebViewBridge::flushQueue()
{
    if (m_beforeReadyQueue.isEmpty())
        return;
    log.debug(QStringLiteral("#bridge #server Dump before bridge queue"));
    const QStringList queued = std::exchange(m_beforeReadyQueue, {});
    for (const QString &script : queued)
        _js(script);
}

} // namespace kelvara
