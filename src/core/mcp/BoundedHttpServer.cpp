#include "core/mcp/BoundedHttpServer.h"

#include <QtGlobal>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <vector>

namespace kelvara {

namespace {

using Clock = std::chrono::steady_clock;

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

// A connection's socket whose reads end at deadlines (an earlier one until
// the request's first line has come); a small read buffer keeps the request
// parser's byte-wise reads off the system calls.
class DeadlineStream : public httplib::Stream
{
public:
    DeadlineStream(socket_t sock, std::chrono::milliseconds writeLimit) : m_sock(sock), m_writeLimit(writeLimit) {}

    // For the next request: its first line until `firstLine`, the rest until `whole`.
    void setReadDeadlines(Clock::time_point firstLine, Clock::time_point whole)
    {
        m_firstLineDeadline = std::min(firstLine, whole);
        m_wholeDeadline = whole;
        m_firstLineRead = false;
    }
    bool hasBufferedBytes() const { return m_begin < m_end; }

    bool is_readable() const override { return hasBufferedBytes() || waitFor(m_sock, POLLIN, readDeadline()); }
    bool is_writable() const override { return waitFor(m_sock, POLLOUT, Clock::now() + m_writeLimit); }

    ssize_t read(char *ptr, size_t size) override
    {
        if (!hasBufferedBytes()) {
            if (!waitFor(m_sock, POLLIN, readDeadline()))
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
        if (!m_firstLineRead && std::memchr(ptr, '\n', count))
            m_firstLineRead = true;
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
    Clock::time_point readDeadline() const { return m_firstLineRead ? m_wholeDeadline : m_firstLineDeadline; }

    socket_t m_sock;
    std::chrono::milliseconds m_writeLimit;
    Clock::time_point m_firstLineDeadline = Clock::now();
    Clock::time_point m_wholeDeadline = Clock::now();
    bool m_firstLineRead = false;
    char m_buffer[4096];
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};

bool readableNow(int fd)
{
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0;
}

void closeConnection(int fd)
{
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

// A connection beyond the bounds while every other one is busy.
void refuse(int fd)
{
    static constexpr char kBusy[] =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)!::send(fd, kBusy, sizeof kBusy - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    closeConnection(fd);
}

// The connections every server of the process holds.
std::atomic<std::size_t> g_processConnections{0};

} // namespace

// The worker pool: httplib's own, except that httplib's accepting loop
// hands each new connection to the server at once (process_and_close_socket
// runs on the listening thread, so a connection is counted and bounded the
// moment it is accepted, never queued unseen). The pool serves the
// connections whose requests have begun to arrive. The server hears of the
// pool's end, so that nothing is queued into it afterwards.
class BoundedHttpServer::AdmittingThreadPool : public httplib::ThreadPool
{
public:
    AdmittingThreadPool(BoundedHttpServer &server, std::size_t threads)
        : httplib::ThreadPool(threads), m_server(server)
    {
        const std::lock_guard lock(m_server.m_poolMutex);
        m_server.m_pool = this;
    }

    void enqueue(std::function<void()> fn) override { fn(); }
    void serveLater(std::function<void()> fn) { httplib::ThreadPool::enqueue(std::move(fn)); }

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

// The connections that wait for a request (fresh ones, and kept-alive ones
// between two requests), watched by one thread: one whose request begins to
// arrive (or that the client closed) goes on to the pool; one whose wait
// has ended is closed. When the server is full, the one that has waited
// longest with nothing to read makes room for a new connection.
class BoundedHttpServer::WaitingConnections
{
public:
    explicit WaitingConnections(BoundedHttpServer &server) : m_server(server)
    {
        if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
            m_wake[0] = m_wake[1] = -1;
        m_thread = std::thread([this] { run(); });
    }

    ~WaitingConnections()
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
        m_closed.notify_all();
        wake();
        m_thread.join();
        std::vector<Waiting> left;
        {
            const std::lock_guard lock(m_mutex);
            left.swap(m_waiting);
        }
        for (const Waiting &waiting : left)
            m_server.release(waiting.fd);
    }

    // Takes the connection until its next request begins to arrive or
    // `until` passes; that request is counted from `start`, or from the
    // moment it begins to arrive when `start` is unset. False (the caller
    // closes it) while stopping, or without a way to wake the watcher.
    bool park(int fd, std::size_t served, Clock::time_point until, Clock::time_point start = {})
    {
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopping || m_wake[1] < 0)
                return false;
            m_waiting.push_back(Waiting{fd, served, until, start, false});
        }
        wake();
        return true;
    }

    // Ends the connection that has waited longest with nothing to read;
    // false when there is none. The watcher closes the connections ended so,
    // and the caller waits while it has many of them to close: a flood is
    // taken in at the pace they are closed (the rest wait in the system's
    // queue of the listening socket, holding no descriptor of ours).
    bool displaceOldest()
    {
        // A few looks: under a flood the oldest are the flood's.
        constexpr int kLooks = 32;
        std::unique_lock lock(m_mutex);
        if (!m_closed.wait_for(lock, std::chrono::seconds(1),
                               [this] { return m_stopping || m_displaced < kMostDisplaced; })
            || m_stopping)
            return false;
        int looks = 0;
        for (Waiting &waiting : m_waiting) {
            if (waiting.displaced)
                continue;
            if (++looks > kLooks)
                break;
            if (readableNow(waiting.fd))
                continue; // its request is arriving: the watcher passes it on
            waiting.displaced = true;
            ++m_displaced;
            // Shut, not closed: the watcher may be polling it, and a closed
            // number could come back with the next connection. The watcher
            // closes it.
            ::shutdown(waiting.fd, SHUT_RDWR);
            wake();
            return true;
        }
        return false;
    }

private:
    struct Waiting
    {
        int fd;
        std::size_t served;
        Clock::time_point until;
        Clock::time_point start;
        bool displaced;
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
        std::vector<Waiting> ready;
        std::vector<int> ended;
        for (;;) {
            // Only this thread removes entries: those polled keep their places.
            std::size_t polled = 0;
            Clock::time_point next = Clock::now() + std::chrono::seconds(1);
            {
                const std::lock_guard lock(m_mutex);
                if (m_stopping)
                    return;
                entries.assign(1, pollfd{m_wake[0], POLLIN, 0});
                for (const Waiting &waiting : m_waiting) {
                    entries.push_back(pollfd{waiting.fd, POLLIN, 0});
                    next = std::min(next, waiting.until);
                }
                polled = m_waiting.size();
            }
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
            const int count = ::poll(entries.data(), entries.size(), int(std::clamp<long long>(wait, 0, 1000) + 1));
            if (count < 0 && errno != EINTR)
                return;
            if (entries.front().revents) {
                char drained[64];
                while (::read(m_wake[0], drained, sizeof drained) > 0) {
                }
            }
            const Clock::time_point now = Clock::now();
            ready.clear();
            ended.clear();
            {
                const std::lock_guard lock(m_mutex);
                if (m_stopping)
                    return;
                std::size_t kept = 0;
                for (std::size_t i = 0; i < m_waiting.size(); ++i) {
                    const Waiting &waiting = m_waiting[i];
                    if (waiting.displaced) {
                        ended.push_back(waiting.fd);
                        --m_displaced;
                    }
                    else if (i < polled && entries[i + 1].revents)
                        ready.push_back(waiting);
                    else if (now >= waiting.until)
                        ended.push_back(waiting.fd);
                    else
                        m_waiting[kept++] = waiting;
                }
                m_waiting.resize(kept);
            }
            for (const int fd : ended)
                m_server.release(fd);
            m_closed.notify_all();
            for (const Waiting &waiting : ready)
                m_server.resume(waiting.fd, waiting.served,
                                waiting.start == Clock::time_point() ? now : waiting.start);
        }
    }

    // Displaced connections the watcher has yet to close, at most.
    static constexpr std::size_t kMostDisplaced = 64;

    BoundedHttpServer &m_server;
    int m_wake[2] = {-1, -1};
    std::mutex m_mutex;
    std::condition_variable m_closed; // a displaced one was closed, or stopping
    bool m_stopping = false;          // guarded by m_mutex
    std::vector<Waiting> m_waiting;   // guarded by m_mutex, the oldest first
    std::size_t m_displaced = 0;      // guarded by m_mutex
    std::thread m_thread;
};

std::size_t BoundedHttpServer::connectionBudget()
{
    static const std::size_t budget = [] {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
            return std::size_t(4096);
        return std::max<std::size_t>(std::size_t(limit.rlim_cur) / 2, 16);
    }();
    return budget;
}

BoundedHttpServer::BoundedHttpServer(Limits limits) : m_limits(limits)
{
    new_task_queue = [this] { return new AdmittingThreadPool(*this, m_limits.threads); };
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
    m_waiting = std::make_unique<WaitingConnections>(*this);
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
    // The waiting connections first: none goes into the pool after it
    // ended. The pool's last tasks may still ask to park theirs.
    m_waiting->stop();
    stop();
    m_listener.join();
    m_waiting.reset();
}

bool BoundedHttpServer::admit()
{
    const bool full = m_open >= m_limits.maxConnections || g_processConnections >= connectionBudget();
    if (full && !m_waiting->displaceOldest())
        return false;
    ++m_open;
    ++g_processConnections;
    return true;
}

void BoundedHttpServer::release(socket_t sock)
{
    closeConnection(sock);
    --m_open;
    --g_processConnections;
}

bool BoundedHttpServer::process_and_close_socket(socket_t sock)
{
    const Clock::time_point accepted = Clock::now();
    if (!admit()) {
        refuse(sock);
        return true;
    }
    // An answer goes out in two writes (head, then body): with Nagle's
    // algorithm the body would wait for the client to acknowledge the head,
    // which a client that delays its acknowledgements does 40 ms later.
    const int noDelay = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    // A request that came with the connection goes to the pool at once.
    if (readableNow(sock))
        resume(sock, 0, accepted);
    else if (!m_waiting->park(sock, 0, accepted + std::min(m_limits.firstLine, m_limits.requestArrival), accepted))
        release(sock);
    return true;
}

void BoundedHttpServer::resume(socket_t sock, std::size_t served, Clock::time_point start)
{
    const std::lock_guard lock(m_poolMutex);
    if (!m_pool) {
        release(sock);
        return;
    }
    m_pool->serveLater([this, sock, served, start] { serve(sock, served, start); });
}

void BoundedHttpServer::serve(socket_t sock, std::size_t served, Clock::time_point start)
{
    DeadlineStream stream(sock, m_limits.write);
    for (; served < m_limits.keepAliveRequests && is_running(); ++served) {
        stream.setReadDeadlines(start + m_limits.firstLine, start + m_limits.requestArrival);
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
            if (m_waiting && m_waiting->park(sock, served + 1, Clock::now() + m_limits.idleKeepAlive))
                return;
            break;
        }
        start = Clock::now();
    }
    release(sock);
}

} // namespace kelvara
