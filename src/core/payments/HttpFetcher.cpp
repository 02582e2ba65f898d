#include "core/payments/HttpFetcher.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <future>

namespace kelvara {

using FetchPromise = std::promise<Result<HttpFetcher::Response>>;

namespace {

Error fetcherError(HttpFetcherError kind, const QString &message)
{
    return Error::make(QString::fromLatin1(kHttpFetcherErrorDomain), kind, message);
}

// QNetworkReply reports an HTTP error status as an error of its own; these
// are the codes that only say "the status was not 2xx".
bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    return error == QNetworkReply::NoError || (code >= 201 && code <= 299) || (code >= 401 && code <= 499);
}

// One transfer on the network thread: collects the body, watches the two
// time-outs and the size, and settles the caller's promise exactly once.
class Transfer : public QObject
{
public:
    Transfer(QNetworkReply *reply, const HttpFetcher::Limits &limits, std::shared_ptr<FetchPromise> promise)
        : QObject(reply), m_reply(reply), m_limits(limits), m_promise(std::move(promise))
    {
        m_idle.setSingleShot(true);
        m_total.setSingleShot(true);
        connect(&m_idle, &QTimer::timeout, this, [this] { fail(timedOut()); });
        connect(&m_total, &QTimer::timeout, this, [this] { fail(timedOut()); });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] { m_idle.start(m_limits.idleTimeout); });
        connect(reply, &QNetworkReply::readyRead, this, [this] { collectOrFail(); });
        connect(reply, &QNetworkReply::finished, this, [this] { finish(); });
        m_idle.start(m_limits.idleTimeout);
        m_total.start(m_limits.totalTimeout);
    }

private:
    static Error timedOut()
    {
        return fetcherError(HttpFetcherError::timedOut, QStringLiteral("The request timed out."));
    }

    // Takes the bytes that arrived; false once the body exceeds the limit.
    bool collect()
    {
        m_body += m_reply->read(m_limits.maximumBodyBytes + 1 - m_body.size());
        return m_body.size() <= m_limits.maximumBodyBytes;
    }

    void collectOrFail()
    {
        m_idle.start(m_limits.idleTimeout);
        if (!collect())
            fail(tooLarge());
    }

    Error tooLarge() const
    {
        return fetcherError(HttpFetcherError::tooLarge,
                            QStringLiteral("The reply is larger than %1 bytes.").arg(m_limits.maximumBodyBytes));
    }

    void fail(const Error &error)
    {
        settle(error);
        m_reply->abort(); // emits finished, which finds the promise settled
    }

    void finish()
    {
        m_idle.stop();
        m_total.stop();
        if (!m_settled)
            settle(collect() ? result() : Result<HttpFetcher::Response>(tooLarge()));
        m_reply->deleteLater();
    }

    Result<HttpFetcher::Response> result() const
    {
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QNetworkReply::NetworkError error = m_reply->error();
        if (status.isValid() && isHttpStatusError(error))
            return HttpFetcher::Response{true, status.toInt(), m_body};
        if (error != QNetworkReply::NoError)
            return Error::make(QString::fromLatin1(kNetworkReplyErrorDomain), error, m_reply->errorString());
        return HttpFetcher::Response{false, 0, m_body};
    }

    void settle(Result<HttpFetcher::Response> result)
    {
        if (m_settled)
            return;
        m_settled = true;
        m_promise->set_value(std::move(result));
    }

    QNetworkReply *const m_reply;
    const HttpFetcher::Limits m_limits;
    const std::shared_ptr<FetchPromise> m_promise;
    QByteArray m_body;
    QTimer m_idle;
    QTimer m_total;
    bool m_settled = false;
};

} // namespace

// The fetcher's object on the network thread: owns the network client.
class HttpFetcherWorker : public QObject
{
public:
    void start(const QUrl &url, const HttpFetcher::Limits &limits, std::shared_ptr<FetchPromise> promise)
    {
        if (!m_network)
            m_network = new QNetworkAccessManager(this);
        QNetworkRequest request(url);
        new Transfer(m_network->get(request), limits, std::move(promise));
    }

private:
    QNetworkAccessManager *m_network = nullptr;
};

HttpFetcher::HttpFetcher(Limits limits) : m_limits(limits) {}

HttpFetcher::~HttpFetcher()
{
    if (!m_thread)
        return;
    // Deleting the worker deletes the client and its replies on the network
    // thread; a transfer deleted unsettled breaks its promise (`cancelled`).
    HttpFetcherWorker *worker = m_worker;
    QMetaObject::invokeMethod(worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

HttpFetcherWorker *HttpFetcher::startedWorker()
{
    std::lock_guard locker(m_lock);
    if (!m_thread) {
        m_thread = std::make_unique<QThread>();
        m_thread->setObjectName(QStringLiteral("HttpFetcher"));
        m_worker = new HttpFetcherWorker;
        m_worker->moveToThread(m_thread.get());
        m_thread->start();
    }
    return m_worker;
}

Result<HttpFetcher::Response> HttpFetcher::get(const QUrl &url)
{
    auto promise = std::make_shared<FetchPromise>();
    std::future<Result<Response>> answer = promise->get_future();
    HttpFetcherWorker *worker = startedWorker();
    QMetaObject::invokeMethod(
        worker, [worker, url, limits = m_limits, promise] { worker->start(url, limits, promise); },
        Qt::QueuedConnection);
    promise.reset();
    try {
        return answer.get();
    } catch (const std::future_error &) {
        return fetcherError(HttpFetcherError::cancelled, QStringLiteral("The request was cancelled."));
    }
}

} // namespace kelvara
