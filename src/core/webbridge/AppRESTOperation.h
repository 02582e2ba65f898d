#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <optional>

namespace kelvara {

// One request of the page on the "app-rest" scheme, as the transport that
// carried it hands it over.
struct AppRESTRequest
{
    QByteArray method; // empty counts as GET
    QUrl url;
    std::optional<QByteArray> body;
};

// The one answer a request gets: a success with status, headers and body, or
// a failure (the page sees a failed load; `status` travels as the error's
// code, `message` as its description).
struct AppRESTAnswer
{
    bool failed = false;
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QString message;
};

// The request object a route answers through. Made by AppRESTHandler for
// each request; the route answers exactly once with respond() or
// responseError(), from any thread, now or later. Once cancelled (the page
// gave up) or answered, further answers are dropped.
//
// Thread-safe: the answers and cancel() may be called from any thread.
class AppRESTOperation
{
public:
    // Receives the answer, on the thread that answers.
    using Responder = std::function<void(const AppRESTAnswer &)>;

    AppRESTOperation(AppRESTRequest request, Responder responder);

    const QByteArray &method() const { return m_request.method; }
    const QUrl &url() const { return m_request.url; }
    // The query items that have a value; a later one replaces an earlier.
    const QMap<QString, QString> &query() const { return m_query; }
    const std::optional<QByteArray> &body() const { return m_request.body; }

    // Status 200 with the bridge's eight headers.
    void respond(const QByteArray &data, const QString &contentType);
    // The same with another status (201, a readable 404) and the file name
    // the page is told in "x-app-filename".
    void respond(const QByteArray &data, const QString &contentType, int status, const QString &fileName = {});
    // The request fails with the message; `status` is the error's code.
    void responseError(const QString &message, int status);

    void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled; }

private:
    bool takeAnswer();

    AppRESTRequest m_request;
    QMap<QString, QString> m_query;
    Responder m_responder;
    std::atomic_bool m_cancelled = false;
    std::atomic_bool m_answered = false;
};

} // namespace kelvara
