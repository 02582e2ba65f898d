#pragma once

#include "core/foundation/types/Result.h"

#include <QByteArray>
#include <QUrl>

#include <chrono>
#include <memory>
#include <mutex>


namespace kelvara {

class HttpFetcherWorker;
class WorkerThread;

// Errors of the transfer that the fetcher itself reports.
inline constexpr char kHttpFetcherErrorDomain[] = "HttpFetcher";
enum class HttpFetcherError {
    timedOut = 1, // "The request timed out."
    tooLarge,     // "The reply is larger than <n> bytes."
    cancelled,    // "The request was cancelled." (the fetcher was destroyed)
};
// Every other failure of the transfer (no connection, a refused or reset
// connection, a TLS error, a response that does not parse, such as a broken
// chunked body) is told in the network client's terms: Error{
// kNetworkReplyErrorDomain, QNetworkReply::NetworkError, a text}.
inline constexpr char kNetworkReplyErrorDomain[] = "QNetworkReply";

// Plain GET requests for small bodies (a day's rate table), with the two
// time-outs of a web service call: one for a pause in the transfer (no byte
// for that long, from the start of the request on) and one for the whole
// transfer. A body larger than the limit is refused.
//
// A reply with an HTTP status is an answer, whatever its status: the caller
// judges 404 or 500. A transfer that breaks off after the status arrived, or
// whose body is framed wrongly, is a failure, never a short answer
// (HttpResponseParser reads it). Only http and https are fetched, following
// at most 5 redirects and never from https to http; any other scheme is
// answered as no HTTP response, without reading anything.
//
// Ownership and threading: thread-safe. The transfers run on a network thread
// of the fetcher's own, started by the first get(), with the network client
// living on that thread; get() waits for its transfer on a future, so it may
// be called from any thread and no event loop is nested. The destructor
// cancels transfers still running (their callers get `cancelled`) and stops
// the thread; it must not run while a get() waits, which ownership ensures
// (whoever calls get() keeps the fetcher alive).
class HttpFetcher
{
public:
    struct Limits
    {
        std::chrono::milliseconds idleTimeout{30000};
        std::chrono::milliseconds totalTimeout{60000};
        qint64 maximumBodyBytes = 1 << 20;
    };

    struct Response
    {
        bool isHttp = false; // false for a URL whose scheme is not HTTP(S)
        int statusCode = 0;  // 0 when not HTTP
        QByteArray body;
    };

    explicit HttpFetcher(Limits limits);
    ~HttpFetcher();
    Q_DISABLE_COPY_MOVE(HttpFetcher)

    // Fetches the URL; blocks until the transfer ends.
    Result<Response> get(const QUrl &url);

private:
    HttpFetcherWorker *startedWorker();

    const Limits m_limits;
    std::mutex m_lock; // guards the start of the thread
    // The network thread, started by the first get(); its worker, an
    // HttpFetcherWorker, is deleted there with its transfers.
    std::unique_ptr<WorkerThread> m_thread;
};

} // namespace kelvara
