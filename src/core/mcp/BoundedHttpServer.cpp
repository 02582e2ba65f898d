#include "core/mcp/BoundedHttpServer.h"

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kelvara {

namespace {

using Clock = std::chrono::steady_clock;

// When the connection that this pool thread is about to serve was accepted
// (set by the task queue for the run of one task).
thread_local Clock::time_point t_acceptedAt;

// The worker pool: httplib's own, with the moment of acceptance passed on.
class StampedThreadPool : public httplib::ThreadPool
{
public:
    explicit StampedThreadPool(std::size_t threads) : httplib::ThreadPool(threads) {}

    void enqueue(std::function<void()> fn) override
    {
        httplib::ThreadPool::enqueue([acceptedAt = Clock::now(), fn = std::move(fn)] {
            t_acceptedAt = acceptedAt;
            fn();
        });
    }
};

// Waits until `fd` is ready for `events` or `deadline` passes; false on a
// time-out or an error.
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    // Past the deadline what has already arrived is still taken: a client
    // that sent its whole request while it waited in the queue is served.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, int(std::clamp<long long>(left, 0, 1000)));
        if (ready > 0)
            return (entry.revents & (events | POLLHUP | POLLERR)) != 0;
        if ((ready < 0 && errno != EINTR) || left <= 0)
            return false;
    }
}

void describe(const sockaddr_storage &address, std::string &ip, int &port)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(&address);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&address);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    }
    ip = text;
}

// A connection's socket whose reads end at a deadline; a small read buffer
// keeps the request parser's byte-wise reads off the system calls.
class DeadlineStream : public httplib::Stream
{
public:
    DeadlineStream(socket_t sock, std::chrono::milliseconds writeLimit) : m_sock(sock), m_writeLimit(writeLimit) {}

    void setReadDeadline(Clock::time_point deadline) { m_readDeadline = deadline; }
    bool hasBufferedBytes() const { return m_begin < m_end; }

    bool is_readable() const override
    {
        return hasBufferedBytes() || waitFor(m_sock, POLLIN, m_readDeadline);
    }
    bool is_writable() const override { return waitFor(m_sock, POLLOUT, Clock::now() + m_writeLimit); }

    ssize_t read(char *ptr, size_t size) override
    {
        if (!hasBufferedBytes()) {
            if (!waitFor(m_sock, POLLIN, m_readDeadline))
                return -1;
            ssize_t received;
            do {
                received = ::recv(m_sock, m_buffer, sizeof m_buffer, 0);
            } while (received < 0 && errno == EINTR);
            if (received <= 0)
                return received;
            m_begin = 0;
            m_end = std::size_t(received);
        }
        const std::size_t count = std::min(size, m_end - m_begin);
        std::memcpy(ptr, m_buffer + m_begin, count);
        m_begin += count;
        return ssize_t(count);
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        if (!is_writable())
            return -1;
        ssize_t sent;
        do {
            sent = ::send(m_sock, ptr, size, MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        return sent;
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getpeername(m_sock, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            describe(address, ip, port);
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(m_sock, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            describe(address, ip, port);
    }
    socket_t socket() const override { return m_sock; }

private:
    socket_t m_sock;
    std::chrono::milliseconds m_writeLimit;
    Clock::time_point m_readDeadline = Clock::now();
    char m_buffer[4096];
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};

} // namespace

BoundedHttpServer::BoundedHttpServer(Limits limits) : m_limits(limits)
{
    new_task_queue = [threads = m_limits.threads] { return new StampedThreadPool(threads); };
    // Address reuse after a restart, but never a port shared with another
    // socket (httplib's default would let a second server, or another
    // program of the user's, take part of the connections).
    set_socket_options([](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
}

BoundedHttpServer::~BoundedHttpServer()
{
    stopAndJoin();
}

void BoundedHttpServer::listenInBackground()
{
    Q_ASSERT(!m_listener.joinable());
    // httplib listens with a queue of five connections: a client that opens
    // more at once than the listening thread accepts in that moment waits a
    // second for its handshake to be sent again. Listening again on the
    // bound socket only makes the queue longer.
    if (const socket_t bound = svr_sock_; bound != INVALID_SOCKET)
        ::listen(bound, SOMAXCONN);
    m_listenerEnded = false;
    m_listener = std::thread([this] {
        listen_after_bind();
        m_listenerEnded = true;
    });
}

void BoundedHttpServer::stopAndJoin()
{
    if (!m_listener.joinable())
        return;
    // The listening thread marks itself running as the first thing it does.
    while (!is_running() && !m_listenerEnded)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    stop();
    m_listener.join();
}

bool BoundedHttpServer::process_and_close_socket(socket_t sock)
{
    DeadlineStream stream(sock, m_limits.write);
    Clock::time_point start = t_acceptedAt == Clock::time_point() ? Clock::now() : t_acceptedAt;
    for (std::size_t served = 0; served < m_limits.keepAliveRequests && is_running(); ++served) {
        if (served > 0) {
            // The next request of a kept-alive connection, if it comes soon.
            if (!stream.hasBufferedBytes() && !waitFor(sock, POLLIN, Clock::now() + m_limits.idleKeepAlive))
                break;
            start = Clock::now();
        }
        stream.setReadDeadline(start + m_limits.requestArrival);
        bool closed = false;
        bool read = false;
        const bool last = served + 1 == m_limits.keepAliveRequests;
        // httplib answers a request it cannot read (400, 414) and reads on
        // as if the next request began after it; the stream is at no known
        // request's start then, so the connection ends with that answer.
        if (!process_request(stream, last, closed, [&read](httplib::Request &) { read = true; }) || closed || !read)
            break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
}

} // namespace kelvara
