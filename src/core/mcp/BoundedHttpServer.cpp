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
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <vector>

namespace kelvara {

// The head of a request as it arrives, with what came after it: where its
// request line ends, and where the head ends (at its first empty line; as
// httplib reads heads, a line ends in CRLF). Each byte is looked at once,
// however the head is dripped.
class BoundedHttpServer::RequestHead
{
public:
    enum class State { partial, whole, lineTooLong, headTooLong };

    RequestHead() = default;
    explicit RequestHead(std::string received) : m_bytes(std::move(received)) { scan(); }

    void append(const char *data, std::size_t size)
    {
        m_bytes.append(data, size);
        scan();
    }
    // Takes what `fd` has ready into `scratch` (one byte beyond the longest
    // head, so that a head too long shows), then onto the head; false when
    // its client closed the connection or it failed.
    bool receiveFrom(int fd, std::vector<char> &scratch)
    {
        ssize_t received;
        do {
            received = ::recv(fd, scratch.data(), scratch.size(), MSG_DONTWAIT);
        } while (received < 0 && errno == EINTR);
        if (received < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK;
        if (received == 0)
            return false;
        append(scratch.data(), std::size_t(received));
        return true;
    }

    State state(const BoundedHttpServer::Limits &limits) const
    {
        if (m_lineEnd == kNone)
            return m_bytes.size() > limits.maxRequestLine ? State::lineTooLong : State::partial;
        if (m_lineEnd > limits.maxRequestLine)
            return State::lineTooLong;
        if (m_headEnd == kNone)
            return m_bytes.size() > limits.maxHead ? State::headTooLong : State::partial;
        return m_headEnd > limits.maxHead ? State::headTooLong : State::whole;
    }
    bool isEmpty() const { return m_bytes.empty(); }
    bool lineRead() const { return m_lineEnd != kNone; }
    // Bytes of the head, once it is whole.
    std::size_t length() const { return m_headEnd; }
    // The head and what came after it.
    std::string take() { return std::move(m_bytes); }

private:
    static constexpr std::size_t kNone = std::string::npos;

    void scan()
    {
        for (; m_headEnd == kNone && m_scanned < m_bytes.size(); ++m_scanned) {
            if (m_bytes[m_scanned] != '\n')
                continue;
            if (m_lineEnd == kNone)
                m_lineEnd = m_scanned + 1;
            else if (m_scanned == m_lineStart + 1 && m_bytes[m_lineStart] == '\r')
                m_headEnd = m_scanned + 1;
            m_lineStart = m_scanned + 1;
        }
    }

    std::string m_bytes;
    std::size_t m_scanned = 0;
    std::size_t m_lineStart = 0;
    std::size_t m_lineEnd = kNone;
    std::size_t m_headEnd = kNone;
};

namespace {

using Clock = std::chrono::steady_clock;

// Waits until `fd` is ready for `events` or `deadline` passes; false on a
// time-out or an error. Once the deadline has passed it does not look
// again: what is ready then is not taken.
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, int(std::min<long long>(left, 1000)));
        if (ready > 0)
            return (entry.revents & (events | POLLHUP | POLLERR)) != 0;
        if (ready < 0 && errno != EINTR)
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

// A request whose head is whole, read by httplib from the bytes received
// with the head and then from the socket, whose reads end at the body's
// deadline; a small read buffer keeps httplib's byte-wise reads off the
// system calls. It counts what the request took, so that a body left unread
// is told.
class DeadlineStream : public httplib::Stream
{
public:
    DeadlineStream(socket_t sock, std::chrono::milliseconds writeLimit, BoundedHttpServer::RequestHead head, Clock::time_point deadline)
        : m_sock(sock), m_writeLimit(writeLimit), m_headLength(head.length()), m_buffer(head.take()), m_deadline(deadline)
    {
    }

    // Whether the request took its head and exactly `bodyLength` bytes after it.
    bool tookBody(std::size_t bodyLength) const { return m_taken - m_headLength == bodyLength; }
    // What came after the request.
    std::string takeReceived()
    {
        m_buffer.erase(0, m_begin);
        m_begin = 0;
        return std::move(m_buffer);
    }

    bool is_readable() const override { return hasBufferedBytes() || waitFor(m_sock, POLLIN, m_deadline); }
    bool is_writable() const override { return waitFor(m_sock, POLLOUT, Clock::now() + m_writeLimit); }

    ssize_t read(char *ptr, size_t size) override
    {
        if (!hasBufferedBytes()) {
            if (!waitFor(m_sock, POLLIN, m_deadline))
                return -1;
            m_buffer.resize(kReadStep);
            m_begin = 0;
            ssize_t received;
            do {
                received = ::recv(m_sock, m_buffer.data(), kReadStep, 0);
            } while (received < 0 && errno == EINTR);
            m_buffer.resize(std::size_t(std::max<ssize_t>(received, 0)));
            if (received <= 0)
                return received;
        }
        const std::size_t count = std::min(size, m_buffer.size() - m_begin);
        std::memcpy(ptr, m_buffer.data() + m_begin, count);
        m_begin += count;
        m_taken += count;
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
    static constexpr std::size_t kReadStep = 4096;

    bool hasBufferedBytes() const { return m_begin < m_buffer.size(); }

    socket_t m_sock;
    std::chrono::milliseconds m_writeLimit;
    std::size_t m_headLength;
    std::string m_buffer;
    std::size_t m_begin = 0;
    std::size_t m_taken = 0;
    Clock::time_point m_deadline;
};

// The length of a request's body, as its head gives it; none when its end
// cannot be told without reading it (chunked) or the length is no number.
std::optional<std::size_t> bodyLengthOf(const httplib::Request &request)
{
    if (request.has_header("Transfer-Encoding"))
        return std::nullopt;
    if (!request.has_header("Content-Length"))
        return 0;
    const std::string text = request.get_header_value("Content-Length");
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 18)
        return std::nullopt;
    return std::size_t(std::strtoull(text.c_str(), nullptr, 10));
}

void closeConnection(int fd)
{
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

// Sends a short answer that ends the connection, without waiting.
void answerAndEnd(int fd, const std::string_view answer)
{
    (void)!::send(fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

constexpr std::string_view kBusy =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kLineTooLong = "HTTP/1.1 414 URI Too Long\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kHeadTooLong =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// The answer that refuses a head in `state` (too long).
std::string_view refusalOf(BoundedHttpServer::RequestHead::State state)
{
    return state == BoundedHttpServer::RequestHead::State::lineTooLong ? kLineTooLong : kHeadTooLong;
}

// The connections every server of the process holds.
std::atomic<std::size_t> g_processConnections{0};

} // namespace

// The worker pool: httplib's own, except that httplib's accepting loop
// hands each new connection to the server at once (process_and_close_socket
// runs on the listening thread, so a connection is counted and bounded the
// moment it is accepted, never queued unseen). The pool serves the
// connections whose request heads are whole. The server hears of the pool's
// end, so that nothing is queued into it afterwards.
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

// The connections that wait for a request's head (fresh ones, and
// kept-alive ones between two requests), watched and read by one thread:
// one whose head is whole goes on to the pool; one whose head grew beyond
// its bounds is answered and closed; one whose time ran out, or whose
// client closed it, is closed. When the server is full, the one that has
// waited longest for its head makes room for a new connection.
//
// Thread-safe: park() and displaceSlowest() lock m_mutex; the watching
// thread reads the connections under it.
class BoundedHttpServer::WaitingConnections
{
public:
    explicit WaitingConnections(BoundedHttpServer &server)
        : m_server(server), m_limits(server.m_limits), m_scratch(server.m_limits.maxHead + 1)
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

    // Takes the connection until the head of its next request is whole, its
    // time runs out or it makes room for another. Its wait began at
    // `since`; its head at `headBegan` (none while nothing of it came), and
    // `head` holds what came of it. False (the caller closes it) while
    // stopping, or without a way to wake the watcher.
    bool park(int fd, std::size_t served, Clock::time_point since, std::optional<Clock::time_point> headBegan,
              RequestHead head)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopping || m_wake[1] < 0)
                return false;
            m_waiting.push_back(Waiting{fd, served, since, headBegan, std::move(head), false});
        }
        wake();
        return true;
    }

    // Ends the connection that has waited longest for its head (dripping it
    // or sending nothing); false when none waits. The watcher closes the
    // connections ended so, and the caller waits while it has many of them
    // to close: a flood is taken in at the pace they are closed (the rest
    // wait in the system's queue of the listening socket, holding no
    // descriptor of ours).
    bool displaceSlowest()
    {
        std::unique_lock lock(m_mutex);
        if (!m_closed.wait_for(lock, std::chrono::seconds(1),
                               [this] { return m_stopping || m_displaced < kMostDisplaced; })
            || m_stopping)
            return false;
        Waiting *slowest = nullptr;
        for (Waiting &waiting : m_waiting) {
            if (!waiting.displaced && (!slowest || waiting.since < slowest->since))
                slowest = &waiting;
        }
        if (!slowest)
            return false;
        slowest->displaced = true;
        ++m_displaced;
        // Shut, not closed: the watcher may be polling it, and a closed
        // number could come back with the next connection. The watcher
        // closes it.
        ::shutdown(slowest->fd, SHUT_RDWR);
        wake();
        return true;
    }

private:
    struct Waiting
    {
        int fd;
        std::size_t served;
        Clock::time_point since;
        std::optional<Clock::time_point> headBegan;
        RequestHead head;
        bool displaced;
    };
    struct Refused
    {
        int fd;
        RequestHead::State state;
    };
    struct Ready
    {
        int fd;
        std::size_t served;
        std::string received;
    };

    Clock::time_point deadlineOf(const Waiting &waiting) const
    {
        if (!waiting.headBegan)
            return waiting.since + m_limits.idleKeepAlive;
        if (!waiting.head.lineRead())
            return *waiting.headBegan + std::min(m_limits.firstLine, m_limits.requestArrival);
        return *waiting.headBegan + m_limits.requestArrival;
    }

    void wake()
    {
        const char byte = 0;
        if (m_wake[1] >= 0)
            (void)!::write(m_wake[1], &byte, 1);
    }

    void run()
    {
        std::vector<pollfd> entries;
        std::vector<Ready> ready;
        std::vector<Refused> refused;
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
                    next = std::min(next, deadlineOf(waiting));
                }
                polled = m_waiting.size();
            }
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
            const int count = ::poll(entries.data(), entries.size(), int(std::clamp<long long>(wait, 0, 1000)));
            if (count < 0 && errno != EINTR)
                return;
            if (entries.front().revents) {
                char drained[64];
                while (::read(m_wake[0], drained, sizeof drained) > 0) {
                }
            }
            const Clock::time_point now = Clock::now();
            ready.clear();
            refused.clear();
            ended.clear();
            {
                const std::lock_guard lock(m_mutex);
                if (m_stopping)
                    return;
                std::size_t kept = 0;
                for (std::size_t i = 0; i < m_waiting.size(); ++i) {
                    Waiting &waiting = m_waiting[i];
                    if (waiting.displaced) {
                        ended.push_back(waiting.fd);
                        --m_displaced;
                        continue;
                    }
                    // Late is late, whatever is ready to be read.
                    if (now >= deadlineOf(waiting)) {
                        ended.push_back(waiting.fd);
                        continue;
                    }
                    if (i < polled && entries[i + 1].revents) {
                        if (!waiting.headBegan)
                            waiting.headBegan = now;
                        if (!waiting.head.receiveFrom(waiting.fd, m_scratch)) {
                            ended.push_back(waiting.fd);
                            continue;
                        }
                        switch (const RequestHead::State state = waiting.head.state(m_limits)) {
                        case RequestHead::State::whole:
                            ready.push_back(Ready{waiting.fd, waiting.served, waiting.head.take()});
                            continue;
                        case RequestHead::State::lineTooLong:
                        case RequestHead::State::headTooLong:
                            refused.push_back(Refused{waiting.fd, state});
                            continue;
                        case RequestHead::State::partial:
                            break;
                        }
                    }
                    if (kept != i)
                        m_waiting[kept] = std::move(waiting);
                    ++kept;
                }
                m_waiting.erase(m_waiting.begin() + std::ptrdiff_t(kept), m_waiting.end());
            }
            for (const int fd : ended)
                m_server.release(fd);
            for (const Refused &one : refused) {
                answerAndEnd(one.fd, refusalOf(one.state));
                m_server.release(one.fd);
            }
            m_closed.notify_all();
            for (Ready &one : ready)
                m_server.resume(one.fd, one.served, std::move(one.received));
        }
    }

    // Displaced connections the watcher has yet to close, at most.
    static constexpr std::size_t kMostDisplaced = 64;

    BoundedHttpServer &m_server;
    const Limits &m_limits;
    std::vector<char> m_scratch; // the watcher's
    int m_wake[2] = {-1, -1};
    std::mutex m_mutex;
    std::condition_variable m_closed; // a displaced one was closed, or stopping
    bool m_stopping = false;          // guarded by m_mutex
    std::vector<Waiting> m_waiting;   // guarded by m_mutex, in the order they came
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
    set_payload_max_length(kDefaultMaxBody);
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
    m_stopping = false;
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
    m_stopping = true;
    m_waiting->stop();
    stop();
    m_listener.join();
    m_waiting.reset();
}

bool BoundedHttpServer::admit()
{
    const bool full = m_open >= m_limits.maxConnections || g_processConnections >= connectionBudget();
    if (full && !m_waiting->displaceSlowest())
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
        answerAndEnd(sock, kBusy);
        closeConnection(sock);
        return true;
    }
    // An answer goes out in two writes (head, then body): with Nagle's
    // algorithm the body would wait for the client to acknowledge the head,
    // which a client that delays its acknowledgements does 40 ms later.
    const int noDelay = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    // A first request's time counts from the acceptance.
    if (!m_waiting->park(sock, 0, accepted, accepted, RequestHead()))
        release(sock);
    return true;
}

void BoundedHttpServer::resume(socket_t sock, std::size_t served, std::string received)
{
    const std::lock_guard lock(m_poolMutex);
    if (!m_pool) {
        release(sock);
        return;
    }
    ++m_serving;
    m_pool->serveLater(
        [this, sock, served, received = std::move(received)]() mutable { serve(sock, served, std::move(received)); });
}

BoundedHttpServer::Lingered BoundedHttpServer::lingerForHead(socket_t sock, RequestHead &head,
                                                             std::optional<Clock::time_point> &headBegan)
{
    if (m_limits.linger <= std::chrono::microseconds::zero() || 2 * m_serving > m_limits.threads)
        return Lingered::waiting;
    const Clock::time_point lingerEnds = Clock::now() + m_limits.linger;
    std::vector<char> scratch; // sized once something comes
    for (;;) {
        // Late is late here too: a head has the watcher's bounds.
        Clock::time_point until = lingerEnds;
        if (headBegan)
            until = std::min(until, *headBegan + std::min(m_limits.firstLine, m_limits.requestArrival));
        // In slices, so that a server that stops is not kept waiting.
        const auto left = std::min<long long>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(until - Clock::now()).count(), 50'000'000);
        if (left <= 0 || m_stopping)
            return Lingered::waiting;
        const timespec wait{time_t(left / 1'000'000'000), long(left % 1'000'000'000)};
        pollfd entry{sock, POLLIN, 0};
        const int ready = ::ppoll(&entry, 1, &wait, nullptr);
        if (ready == 0)
            continue;
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return Lingered::ended;
        }
        if (!headBegan)
            headBegan = Clock::now();
        scratch.resize(m_limits.maxHead + 1);
        if (!head.receiveFrom(sock, scratch))
            return Lingered::ended;
        switch (const RequestHead::State state = head.state(m_limits)) {
        case RequestHead::State::whole:
            return Lingered::whole;
        case RequestHead::State::lineTooLong:
        case RequestHead::State::headTooLong:
            answerAndEnd(sock, refusalOf(state));
            return Lingered::ended;
        case RequestHead::State::partial:
            break;
        }
    }
}

void BoundedHttpServer::serve(socket_t sock, std::size_t served, std::string received)
{
    struct Served
    {
        std::atomic<std::size_t> &serving;
        ~Served() { --serving; }
    } const counted{m_serving};
    RequestHead head(std::move(received));
    while (served < m_limits.keepAliveRequests && is_running()) {
        Q_ASSERT(head.state(m_limits) == RequestHead::State::whole);
        DeadlineStream stream(sock, m_limits.write, std::move(head), Clock::now() + m_limits.requestArrival);
        bool closed = false;
        bool read = false;
        std::optional<std::size_t> bodyLength;
        const bool last = served + 1 == m_limits.keepAliveRequests;
        // httplib answers a request it cannot read (400, 414) and reads on
        // as if the next request began after it; the stream is at no known
        // request's start then, so the connection ends with that answer. So
        // does one whose body was not read (refused before it, or not
        // wanted): what follows is the rest of that body.
        const bool answered = process_request(stream, last, closed, [&](httplib::Request &request) {
            read = true;
            bodyLength = bodyLengthOf(request);
        });
        ++served;
        if (!answered || closed || !read || last || !bodyLength || !stream.tookBody(*bodyLength))
            break;
        // A request sent right behind the answered one whose head came
        // whole is served at once; for any other the connection waits
        // without a thread.
        head = RequestHead(stream.takeReceived());
        const RequestHead::State state = head.state(m_limits);
        if (state == RequestHead::State::whole)
            continue;
        if (state != RequestHead::State::partial) {
            answerAndEnd(sock, refusalOf(state));
            break;
        }
        const Clock::time_point now = Clock::now();
        std::optional<Clock::time_point> headBegan = head.isEmpty() ? std::nullopt : std::optional(now);
        const Lingered lingered = lingerForHead(sock, head, headBegan);
        if (lingered == Lingered::whole)
            continue;
        if (lingered == Lingered::ended)
            break;
        if (m_waiting && m_waiting->park(sock, served, now, headBegan, std::move(head)))
            return;
        break;
    }
    release(sock);
}

} // namespace kelvara
