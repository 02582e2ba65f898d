#include "core/mcp/BoundedHttpServer.h"

#include <QtGlobal>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace kelvara {

namespace {

using Clock = std::chrono::steady_clock;

// When the connection that this pool thread is about to serve was accepted
// (set by the task queue for the run of one task).
thread_local Clock::time_point t_acceptedAt;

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

void closeConnection(int fd)
{
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

} // namespace

// The worker pool: httplib's own, with the moment a task was queued passed
// on (a connection's acceptance, or the start of its next request). The
// server hears of its end, so that nothing is queued into it afterwards.
class BoundedHttpServer::StampedThreadPool : public httplib::ThreadPool
{
public:
    StampedThreadPool(BoundedHttpServer &server, std::size_t threads)
        : httplib::ThreadPool(threads), m_server(server)
    {
        const std::lock_guard lock(m_server.m_poolMutex);
        m_server.m_pool = this;
    }

    void enqueue(std::function<void()> fn) override
    {
        httplib::ThreadPool::enqueue([acceptedAt = Clock::now(), fn = std::move(fn)] {
            t_acceptedAt = acceptedAt;
            fn();
        });
    }

    void shutdown() override
    {
        {
            const std::lock_guard lock(m_server.m_poolMutex);
            m_server.m_pool = nullptr;
        }
        httplib::ThreadPool::shutdown();
    }

private:
    BoundedHttpServer &m_server;
};

// The kept-alive connections between two requests, watched by one thread:
// one whose next request begins to arrive (or that the client closed) goes
// back to the server; one idle past its time is closed.
class BoundedHttpServer::IdleConnections
{
public:
    IdleConnections(BoundedHttpServer &server, std::chrono::milliseconds idle, std::size_t capacity)
        : m_server(server), m_idle(idle), m_capacity(capacity)
    {
        if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
            m_wake[0] = m_wake[1] = -1;
        m_thread = std::thread([this] { run(); });
    }

    ~IdleConnections()
    {
        stop();
        for (const int fd : m_wake) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    // Closes every connection that waits, and refuses later ones.
    void stop()
    {
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
            m_stopping = true;
        }
        wake();
        m_thread.join();
        for (const Parked &parked : m_parked)
            closeConnection(parked.fd);
        m_parked.clear();
        const std::lock_guard lock(m_mutex);
        for (const Parked &parked : m_arriving)
            closeConnection(parked.fd);
        m_arriving.clear();
    }

    // Takes the connection until its next request; false (the caller closes
    // it) while stopping, when full, or without a way to wake the watcher.
    bool park(int fd, std::size_t served)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopping || m_wake[1] < 0 || m_parked.size() + m_arriving.size() >= m_capacity)
                return false;
            m_arriving.push_back(Parked{fd, served, Clock::now() + m_idle});
        }
        wake();
        return true;
    }

private:
    struct Parked
    {
        int fd;
        std::size_t served;
        Clock::time_point until;
    };

    void wake()
    {
        const char byte = 0;
        if (m_wake[1] >= 0)
            (void)!::write(m_wake[1], &byte, 1);
    }

    void run()
    {
        std::vector<pollfd> entries;
        for (;;) {
            {
                const std::lock_guard lock(m_mutex);
                if (m_stopping)
                    return;
                m_parked.insert(m_parked.end(), m_arriving.begin(), m_arriving.end());
                m_arriving.clear();
            }
            // Only this thread touches m_parked until it stops.
            Clock::time_point next = Clock::now() + std::chrono::seconds(1);
            entries.assign(1, pollfd{m_wake[0], POLLIN, 0});
            for (const Parked &parked : m_parked) {
                entries.push_back(pollfd{parked.fd, POLLIN, 0});
                next = std::min(next, parked.until);
            }
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
            const int ready = ::poll(entries.data(), entries.size(), int(std::clamp<long long>(wait, 0, 1000) + 1));
            if (ready < 0 && errno != EINTR)
                return;
            if (entries.front().revents) {
                char drained[64];
                while (::read(m_wake[0], drained, sizeof drained) > 0) {
                }
            }
            const Clock::time_point now = Clock::now();
            std::vector<Parked> waiting;
            waiting.reserve(m_parked.size());
            for (std::size_t i = 0; i < m_parked.size(); ++i) {
                const Parked &parked = m_parked[i];
                if (entries[i + 1].revents)
                    m_server.resume(parked.fd, parked.served);
                else if (now >= parked.until)
                    closeConnection(parked.fd);
                else
                    waiting.push_back(parked);
            }
            m_parked.swap(waiting);
        }
    }

    BoundedHttpServer &m_server;
    const std::chrono::milliseconds m_idle;
    const std::size_t m_capacity;
    int m_wake[2] = {-1, -1};
    std::mutex m_mutex;
    bool m_stopping = false;        // guarded by m_mutex
    std::vector<Parked> m_arriving; // guarded by m_mutex
    std::vector<Parked> m_parked;   // the watching thread's
    std::thread m_thread;
};

BoundedHttpServer::BoundedHttpServer(Limits limits) : m_limits(limits)
{
    new_task_queue = [this] { return new StampedThreadPool(*this, m_limits.threads); };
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
    m_idle = std::make_unique<IdleConnections>(*this, m_limits.idleKeepAlive, m_limits.maxIdleConnections);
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
    // The idle connections first: none goes back into the pool after it
    // ended. The pool's last tasks may still ask to park theirs.
    m_idle->stop();
    stop();
    m_listener.join();
    m_idle.reset();
}

void BoundedHttpServer::resume(socket_t sock, std::size_t served)
{
    const std::lock_guard lock(m_poolMutex);
    if (!m_pool) {
        closeConnection(sock);
        return;
    }
    m_pool->enqueue([this, sock, served] { serve(sock, served, t_acceptedAt); });
}

bool BoundedHttpServer::process_and_close_socket(socket_t sock)
{
    serve(sock, 0, t_acceptedAt == Clock::time_point() ? Clock::now() : t_acceptedAt);
    return true;
}

void BoundedHttpServer::serve(socket_t sock, std::size_t served, Clock::time_point start)
{
    DeadlineStream stream(sock, m_limits.write);
    for (; served < m_limits.keepAliveRequests && is_running(); ++served) {
        stream.setReadDeadline(start + m_limits.requestArrival);
        bool closed = false;
        bool read = false;
        const bool last = served + 1 == m_limits.keepAliveRequests;
        // httplib answers a request it cannot read (400, 414) and reads on
        // as if the next request began after it; the stream is at no known
        // request's start then, so the connection ends with that answer.
        if (!process_request(stream, last, closed, [&read](httplib::Request &) { read = true; }) || closed || !read
            || last)
            break;
        // A request sent right behind the answered one is read at once; for
        // any other the connection waits without a thread.
        if (!stream.hasBufferedBytes()) {
            if (m_idle && m_idle->park(sock, served + 1))
                return;
            break;
        }
        start = Clock::now();
    }
    closeConnection(sock);
}

} // namespace kelvara
