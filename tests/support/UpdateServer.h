/*
 * Runs a small HTTP server on its own thread, on a port picked by the system, and answers from a
 * table that the test fills through set(). The handler on the server's side and the accessors on
 * the test's side share the table and the request list under one mutex. The constructor returns
 * once the server runs, so url() can be used at once.
 */
#pragma once

// The update host for the tests: a real HTTP server on 127.0.0.1.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <httplib.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelvara::test {

// Serves the bodies set per path (404 for any other), each request noted
// with its target and user agent. Thread-safe.
class UpdateServer
{
public:
    struct Request
    {
        std::string path;
        // As sent, with any query; `path` is the part before the query, by which bodies are looked
        // up.
        std::string target;
        std::string userAgent;
    };

    UpdateServer()
    {
        const auto serve = [this](const httplib::Request &request, httplib::Response &response) {
            std::lock_guard locker(m_lock);
            // Noted before the lookup, so requests answered with 404 count too.
            m_requests.push_back({request.path, request.target, request.get_header_value("User-Agent")});
            const auto body = m_bodies.find(request.path);
            if (body == m_bodies.end()) {
                response.status = 404;
                return;
            }
            response.set_content(body->second, "application/octet-stream");
        };
        m_server.Get(".*", serve);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // The destructor's stop() has to meet a running server, or join() could wait forever.
        while (!m_server.is_running())
            std::this_thread::yield();
    }
    ~UpdateServer()
    {
        m_server.stop();
        m_thread.join();
    }

    QUrl url(const QString &path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)); }
    void set(const std::string &path, const QByteArray &body)
    {
        std::lock_guard locker(m_lock);
        m_bodies[path] = body.toStdString();
    }
    std::vector<Request> requests() const
    {
        std::lock_guard locker(m_lock);
        return m_requests;
    }
    int count(const std::string &path) const
    {
        int n = 0;
        // requests() takes the lock and returns a copy; locking here as well would lock a
        // non-recursive mutex twice.
        for (const Request &request : requests())
            n += request.path == path;
        return n;
    }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_lock;
    std::map<std::string, std::string> m_bodies;
    std::vector<Request> m_requests;
};

} // namespace kelvara::test
