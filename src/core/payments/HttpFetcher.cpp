/*
 * Runs blocking GET requests on top of event-driven sockets. get() queues a job to the worker on
 * the network thread and waits on a future; there a Transfer opens a socket, sends the request,
 * feeds the arriving bytes to the parser and judges its state after each batch. A redirect starts
 * the next request within the same Transfer, while any other outcome settles the promise and
 * schedules the Transfer's deletion. Sockets, timers and parser are touched on the network thread
 * only, so the promise is what links the two sides.
 */
#include "core/payments/HttpFetcher.h"

#include "core/foundation/threading/WorkerThread.h"
#include "core/payments/HttpResponseParser.h"

#include <QMetaObject>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <future>

namespace kelvara {

using FetchPromise = std::promise<Result<HttpFetcher::Response>>;

namespace {

Error fetcherError(HttpFetcherError kind, const QString &message)
{
    return Error::make(QString::fromLatin1(kHttpFetcherErrorDomain), kind, message);
}

Error networkError(QNetworkReply::NetworkError code, const QString &message)
{
    return Error::make(QString::fromLatin1(kNetworkReplyErrorDomain), code, message);
}

// The error of a socket, in the network client's terms.
Error socketError(const QAbstractSocket &socket)
{
    // Socket errors are mapped to QNetworkReply codes so that callers deal with one set of codes;
    // those without a case here become UnknownNetworkError.
    switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return networkError(QNetworkReply::ConnectionRefusedError, socket.errorString());
    case QAbstractSocket::RemoteHostClosedError:
        return networkError(QNetworkReply::RemoteHostClosedError, socket.errorString());
    case QAbstractSocket::HostNotFoundError:
        return networkError(QNetworkReply::HostNotFoundError, socket.errorString());
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return networkError(QNetworkReply::SslHandshakeFailedError, socket.errorString());
    default:
        return networkError(QNetworkReply::UnknownNetworkError, socket.errorString());
    }
}

// Compares exactly, so callers pass the scheme in lower case.
bool isWebScheme(const QString &scheme) { return scheme == QLatin1String("http") || scheme == QLatin1String("https"); }

// A redirect is followed this many times at most, never from https to http.
constexpr int kMaxRedirects = 5;

// One transfer on the network thread: one HTTP/1.1 GET per connection
// ("Connection: close"), read by HttpResponseParser, with the two time-outs
// and the size limit; settles the caller's promise exactly once. The
// response is read here rather than by the network client because its
// reading takes a broken chunked body for the end of the body.
class Transfer : public QObject
{
public:
    Transfer(const QUrl &url, const HttpFetcher::Limits &limits, std::shared_ptr<FetchPromise> promise,
             QObject *parent)
        : QObject(parent), m_limits(limits), m_promise(std::move(promise)), m_parser(limits.maximumBodyBytes)
    {
        m_idle.setSingleShot(true);
        m_total.setSingleShot(true);
        connect(&m_idle, &QTimer::timeout, this, [this] { fail(timedOut()); });
        connect(&m_total, &QTimer::timeout, this, [this] { fail(timedOut()); });
        // Started once, here, and not again in request(), so a chain of redirects shares one total
        // time-out. It has to precede request(), which may settle at once and stop the timers.
        m_total.start(m_limits.totalTimeout);
        request(url);
    }

private:
    static Error timedOut()
    {
        return fetcherError(HttpFetcherError::timedOut, QStringLiteral("The request timed out."));
    }

    Error tooLarge() const
    {
        return fetcherError(HttpFetcherError::tooLarge,
                            QStringLiteral("The reply is larger than %1 bytes.").arg(m_limits.maximumBodyBytes));
    }

    // Starts one hop: the first from the constructor, later ones from judge() after a redirect.
    void request(const QUrl &url)
    {
        if (m_socket) {
            // Disconnecting comes first because abort() can emit disconnected, which would call
            // ended() in the middle of the switch to the next hop. Deletion is deferred because
            // this may be running inside one of the old socket's own signals.
            m_socket->disconnect(this);
            m_socket->abort();
            m_socket->deleteLater();
        }
        // Each hop gets a fresh parser, so nothing of the redirect's own reply is carried into the
        // next one.
        m_parser = HttpResponseParser(m_limits.maximumBodyBytes);
        m_url = url;
        const QString scheme = url.scheme().toLower();
        // Only the first address can end here, since judge() refuses a redirect to another scheme
        // before calling request().
        if (!isWebScheme(scheme)) {
            // Nothing but the web is fetched: no local file, no other scheme.
            settle(HttpFetcher::Response{false, 0, {}});
            return;
        }
        if (url.host().isEmpty()) {
            settle(networkError(QNetworkReply::HostNotFoundError, QStringLiteral("The address names no host.")));
            return;
        }
        const bool secure = scheme == QLatin1String("https");
        QSslSocket *secureSocket = secure ? new QSslSocket(this) : nullptr;
        m_socket = secure ? secureSocket : new QTcpSocket(this);
        connect(m_socket, &QAbstractSocket::readyRead, this, [this] { receive(); });
        connect(m_socket, &QAbstractSocket::disconnected, this, [this] { ended(); });
        connect(m_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            // With "Connection: close" the server closing the connection is the normal end of a
            // reply, so the parser decides whether the reply was whole.
            if (error == QAbstractSocket::RemoteHostClosedError)
                ended();
            else
                fail(socketError(*m_socket));
        });
        if (secureSocket) {
            // The request waits for encrypted rather than connected, so nothing of it is written
            // before the TLS handshake is done.
            connect(secureSocket, &QSslSocket::encrypted, this, [this] { send(); });
            // The errors are not ignored, so a certificate that fails verification ends the
            // transfer.
            connect(secureSocket, &QSslSocket::sslErrors, this, [this, secureSocket] {
                fail(networkError(QNetworkReply::SslHandshakeFailedError, secureSocket->errorString()));
            });
            // The argument of port() is the default for an address that names no port.
            secureSocket->connectToHostEncrypted(url.host(), quint16(url.port(443)));
        } else {
            connect(m_socket, &QAbstractSocket::connected, this, [this] { send(); });
            m_socket->connectToHost(url.host(), quint16(url.port(80)));
        }
        // Runs from the connection attempt on, so a stalled connect or handshake also times out.
        m_idle.start(m_limits.idleTimeout);
    }

    void send()
    {
        m_idle.start(m_limits.idleTimeout);
        QByteArray target = m_url.path(QUrl::FullyEncoded).toLatin1();
        if (target.isEmpty())
            target = "/";
        if (m_url.hasQuery())
            target += '?' + m_url.query(QUrl::FullyEncoded).toLatin1();
        // The authority keeps a port given in the address but leaves out user name and password.
        const QByteArray host = m_url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1();
        // "identity" asks the server for an uncompressed body.
        m_socket->write("GET " + target + " HTTP/1.1\r\nHost: " + host
                        + "\r\nAccept: */*\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n");
    }

    void receive()
    {
        m_idle.start(m_limits.idleTimeout);
        m_parser.feed(m_socket->readAll());
        judge();
    }

    void ended()
    {
        // Reached twice when an error and disconnected both report the close, and also through the
        // abort() in fail(); once the transfer is settled there is nothing left to do.
        if (m_settled || !m_socket)
            return;
        // Bytes still buffered in the socket go to the parser before finish() tells it that no
        // more will come.
        m_parser.feed(m_socket->readAll());
        m_parser.finish();
        judge();
    }

    void judge()
    {
        switch (m_parser.state()) {
        case HttpResponseParser::State::incomplete:
            // Nothing is decided yet; the next bytes, the close or a time-out will bring the
            // transfer further.
            return;
        case HttpResponseParser::State::tooLarge:
            fail(tooLarge());
            return;
        case HttpResponseParser::State::malformed:
            fail(networkError(QNetworkReply::ProtocolFailure, m_parser.problem()));
            return;
        case HttpResponseParser::State::complete:
            break;
        }
        const int status = m_parser.statusCode();
        const std::optional<QByteArray> location = m_parser.header("location");
        // Another 3xx status, or one of these without a Location header, is handed to the caller
        // as an ordinary answer.
        if ((status == 301 || status == 302 || status == 303 || status == 307 || status == 308) && location) {
            const QUrl next = m_url.resolved(QUrl(QString::fromLatin1(*location), QUrl::StrictMode));
            // Counts before comparing, so five redirects are followed and the sixth fails with 6 >
            // 5.
            if (++m_redirects > kMaxRedirects) {
                fail(networkError(QNetworkReply::TooManyRedirectsError, QStringLiteral("Too many redirects.")));
                return;
            }
            const QString scheme = next.scheme().toLower();
            if (!next.isValid() || !isWebScheme(scheme)
                || (m_url.scheme().toLower() == QLatin1String("https") && scheme != QLatin1String("https"))) {
                fail(networkError(QNetworkReply::InsecureRedirectError,
                                  QStringLiteral("The redirect to another scheme was not followed.")));
                return;
            }
            // Replaces the parser and the socket, so nothing of the old reply may be used after
            // this call.
            request(next);
            return;
        }
        settle(HttpFetcher::Response{true, status, m_parser.body()});
        finishSocket();
    }

    void fail(const Error &error)
    {
        // Settling comes before abort(): the disconnected signal from abort() leads to ended(),
        // which could otherwise report a broken reply in place of this error.
        settle(error);
        if (m_socket)
            m_socket->abort();
        finishSocket();
    }

    void finishSocket()
    {
        m_idle.stop();
        m_total.stop();
        // May follow the deleteLater() in settle(); a repeated call has no further effect.
        deleteLater();
    }

    void settle(Result<HttpFetcher::Response> result)
    {
        // The first result wins. A time-out, a socket error and a finished reply can follow one
        // another before the deferred deletion, and a second set_value() would throw.
        if (m_settled)
            return;
        m_settled = true;
        // Wakes the thread waiting in get(), which may return before this object is deleted.
        m_promise->set_value(std::move(result));
        m_idle.stop();
        m_total.stop();
        deleteLater();
    }

    const HttpFetcher::Limits m_limits;
    // Destroying the last reference without a value breaks the promise, which get() reports as
    // cancelled.
    const std::shared_ptr<FetchPromise> m_promise;
    HttpResponseParser m_parser;
    QUrl m_url;
    QAbstractSocket *m_socket = nullptr; // a child
    QTimer m_idle;
    QTimer m_total;
    // Counts over all hops of the transfer; request() does not reset it.
    int m_redirects = 0;
    bool m_settled = false;
};

} // namespace

// The fetcher's object on the network thread; its transfers are its children.
class HttpFetcherWorker : public QObject
{
public:
    void start(const QUrl &url, const HttpFetcher::Limits &limits, std::shared_ptr<FetchPromise> promise)
    {
        // Has to run on the network thread, where the new sockets and timers then live. The
        // transfer deletes itself when settled, or goes with this parent.
        new Transfer(url, limits, std::move(promise), this);
    }
};

HttpFetcher::HttpFetcher(Limits limits) : m_limits(limits) {}

// Deleting the worker deletes the client and its replies on the network
// thread; a transfer deleted unsettled breaks its promise (`cancelled`).
HttpFetcher::~HttpFetcher() = default;

HttpFetcherWorker *HttpFetcher::startedWorker()
{
    // Keeps two simultaneous first calls from starting two threads.
    std::lock_guard locker(m_lock);
    if (!m_thread)
        m_thread = std::make_unique<WorkerThread>(QStringLiteral("HttpFetcher"), std::make_unique<HttpFetcherWorker>());
    return static_cast<HttpFetcherWorker *>(m_thread->worker());
}

Result<HttpFetcher::Response> HttpFetcher::get(const QUrl &url)
{
    auto promise = std::make_shared<FetchPromise>();
    std::future<Result<Response>> answer = promise->get_future();
    HttpFetcherWorker *worker = startedWorker();
    // Queued, so the transfer is created on the worker's thread while the calling thread goes on
    // to wait.
    QMetaObject::invokeMethod(
        worker, [worker, url, limits = m_limits, promise] { worker->start(url, limits, promise); },
        Qt::QueuedConnection);
    // Drops this thread's reference, leaving the promise to the queued job and the transfer. If it
    // were kept, a transfer deleted unsettled would not break the promise and the wait below would
    // not end.
    promise.reset();
    try {
        return answer.get();
    } catch (const std::future_error &) {
        return fetcherError(HttpFetcherError::cancelled, QStringLiteral("The request was cancelled."));
    }
}

} // namespace kelvara
