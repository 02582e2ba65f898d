#pragma once

#include "core/webbridge/AppRESTHandler.h"

#include <QHash>
#include <QObject>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace kelvara {

// Carries the page's fetch() calls on "app-rest:" addresses over the web
// channel, since the web engine's own scheme jobs bring no request body and
// answer no status or header. The page's fetch shim calls request() with an
// id; the answer goes back as the signal answered(id, status, headers, body,
// base64), which the shim turns into a Response, or failed(id, message,
// code), which it turns into a failed load (a TypeError carrying the code).
// A body of UTF-8 text travels as that text, in the channel's one JSON
// message: answers of many megabytes are neither made into script source nor
// encoded in base64 and decoded byte by byte in the page. Other bodies travel
// in base64.
//
// Main thread only; answers made on other threads come back to it first.
class AppRESTChannel : public QObject
{
    Q_OBJECT

public:
    using Gate = std::function<bool()>;

    // `handler` must outlive the channel.
    explicit AppRESTChannel(AppRESTHandler &handler, QObject *parent = nullptr);

    // Whether the page that is showing may make requests at all.
    void setGate(Gate gate) { m_gate = std::move(gate); }

    // One fetch of the page: `body` in standard base64, or empty for none.
    Q_INVOKABLE void request(const QString &id, const QString &method, const QString &url, const QString &body);
    Q_INVOKABLE void cancel(const QString &id);

Q_SIGNALS:
    // `body` is the answer's text when `base64` is false, else its bytes in
    // standard base64.
    void answered(const QString &id, int status, const QVariantMap &headers, const QString &body, bool base64);
    void failed(const QString &id, const QString &message, int code);

private:
    void deliver(const QString &id, const AppRESTAnswer &answer);

    AppRESTHandler &m_handler;
    QHash<QString, std::shared_ptr<AppRESTOperation>> m_running;
    Gate m_gate;
};

} // namespace kelvara
