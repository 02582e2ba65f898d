#pragma once

// A web server for the remote reads of imports: a real HTTP server on
// 127.0.0.1 that answers each path with the reply set for it (404 with an
// empty body otherwise). A path may be held: its requests wait until the
// server ends, to test time-outs. Serves from the moment it is made;
// thread-safe.

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace kelvara::test {

class ImportServer
{
public:
    ImportServer()
    {
        m_server.Get(".*", [this](const httplib::Request &request, httplib::Response &response) {
            serve(request, response);
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::yield();
    }
    ~ImportServer()
    {
        {
            std::lock_guard locker(m_lock);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_server.stop();
        m_thread.join();
    }
    ImportServer(const ImportServer &) = delete;
    ImportServer &operator=(const ImportServer &) = delete;

    int port() const { return m_port; }
    // The number of requests served so far.
    int requestCount()
    {
        std::lock_guard locker(m_lock);
        return m_requests;
    }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }

    void setReply(const QString &path, int status, const QByteArray &body, const char *type = "application/octet-stream")
    {
        std::lock_guard locker(m_lock);
        m_replies.insert(path, {status, body, type});
    }
    void hold(const QString &path)
    {
        std::lock_guard locker(m_lock);
        m_held.insert(path);
    }

private:
    struct Reply
    {
        int status = 404;
        QByteArray body;
        const char *type = "text/plain";
    };

    void serve(const httplib::Request &request, httplib::Response &response)
    {
        const QString path = QString::fromStdString(request.path);
        std::unique_lock locker(m_lock);
        ++m_requests;
        m_wake.wait(locker, [&] { return !m_held.contains(path) || m_stopping; });
        const Reply reply = m_replies.value(path);
        response.status = reply.status;
        response.set_content(reply.body.toStdString(), reply.type);
    }

    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_wake;
    QHash<QString, Reply> m_replies;
    QSet<QString> m_held;
    bool m_stopping = false;
    int m_requests = 0;
};

} // namespace kelvara::test
