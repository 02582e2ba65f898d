#pragma once

// The rates web service for the tests: a real HTTP server on 127.0.0.1.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace kelvara::test {

// Answers GET /exchangerate?t=<token>&date=<yyyy-MM-dd> with the reply set
// for that date, 404 with an empty body for any other date; counts the
// requests per date and keeps the last token. hold() makes every request
// wait until release() (or the server's end), to test time-outs and what
// happens while a download runs. Serves on a port of its own from the
// moment it is made; thread-safe.
class RateServer
{
public:
    RateServer()
    {
        m_server.Get("/exchangerate", [this](const httplib::Request &request, httplib::Response &response) {
            serve(request, response);
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() only stops a server that runs already.
        while (!m_server.is_running())
            std::this_thread::yield();
    }
    ~RateServer()
    {
        {
            std::lock_guard locker(m_lock);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_server.stop();
        m_thread.join();
    }
    RateServer(const RateServer &) = delete;
    RateServer &operator=(const RateServer &) = delete;

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

    void setReply(const QString &date, int status, const QByteArray &body)
    {
        std::lock_guard locker(m_lock);
        m_replies.insert(date, {status, body});
    }
    void setTable(const QString &date, const QString &table) { setReply(date, 200, table.toUtf8()); }

    int requests(const QString &date) const
    {
        std::lock_guard locker(m_lock);
        return m_requests.value(date);
    }
    int requests() const
    {
        std::lock_guard locker(m_lock);
        int total = 0;
        for (const int count : m_requests)
            total += count;
        return total;
    }
    QString lastToken() const
    {
        std::lock_guard locker(m_lock);
        return m_lastToken;
    }

    void hold()
    {
        std::lock_guard locker(m_lock);
        m_holding = true;
    }
    void release()
    {
        {
            std::lock_guard locker(m_lock);
            m_holding = false;
        }
        m_wake.notify_all();
    }

private:
    struct Reply
    {
        int status = 404;
        QByteArray body;
    };

    void serve(const httplib::Request &request, httplib::Response &response)
    {
        std::unique_lock locker(m_lock);
        const QString date = QString::fromStdString(request.get_param_value("date"));
        m_requests[date] += 1;
        m_lastToken = QString::fromStdString(request.get_param_value("t"));
        m_wake.wait(locker, [this] { return !m_holding || m_stopping; });
        const Reply reply = m_replies.value(date);
        response.status = reply.status;
        response.set_content(reply.body.toStdString(), "text/plain; charset=utf-8");
    }

    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    QHash<QString, Reply> m_replies;
    QHash<QString, int> m_requests;
    QString m_lastToken;
    bool m_holding = false;
    bool m_stopping = false;
};

} // namespace kelvara::test
