#pragma once

// Local clients of another user that keep a server on 127.0.0.1 reading:
// requests that never end, or that drip, from a process of their own.

#include "support/OtherUser.h"
#include "support/Waiting.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

namespace kelvara::test {

// A child process (forked) that keeps `connections` connections to the
// port: each sends its opening (connection i the opening i modulo their
// count), then the filler again and again, as fast as the server reads it
// or one filler every `pause`. What the server answers is read and dropped;
// a connection the server closes is opened again at once. Given a `user`
// and run as root, it becomes that user first (changedUser() tells). The
// child ends with the object, or by itself after `lifetime`.
//
// Main thread of the test; the child only makes system calls.
class StreamingClients
{
public:
    struct Options
    {
        int port = 0;
        int connections = 8;
        const char *user = nullptr; // e.g. "nobody"
        std::vector<std::string> openings{std::string()};
        std::string filler = std::string(64 * 1024, 'a');
        std::chrono::milliseconds pause{0};
        std::chrono::seconds lifetime{300};
    };
    struct Progress
    {
        long long sent = 0;   // bytes, over all connections
        long long opened = 0; // connections, reopened ones counted
        bool failed = false;  // it could not change its user or reach the port
    };

    explicit StreamingClients(Options options) : m_options(std::move(options))
    {
        const OtherUser user(m_options.user);
        m_changedUser = user.found();
        if (m_options.openings.empty() || m_options.filler.empty() || ::pipe2(m_progress, O_CLOEXEC) != 0
            || ::pipe2(m_control, O_CLOEXEC) != 0)
            return;
        ::fcntl(m_progress[0], F_SETFL, O_NONBLOCK);
        // Made before the fork: the child allocates nothing.
        std::vector<Connection> connections(std::size_t(m_options.connections));
        std::vector<pollfd> entries(connections.size() + 1);
        m_pid = ::fork();
        if (m_pid == 0)
            stream(user, connections, entries);
        ::close(m_progress[1]);
        ::close(m_control[0]);
    }
    ~StreamingClients()
    {
        if (m_pid > 0) {
            ::close(m_control[1]); // the child's sign to end
            int status = 0;
            if (!waitUntil([&] { return ::waitpid(m_pid, &status, WNOHANG) != 0; })) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
            }
        }
        if (m_progress[0] >= 0)
            ::close(m_progress[0]);
    }
    StreamingClients(const StreamingClients &) = delete;
    StreamingClients &operator=(const StreamingClients &) = delete;

    bool started() const { return m_pid > 0; }
    bool changedUser() const { return m_changedUser; }

    // As last reported (about ten times a second).
    Progress progress()
    {
        Progress report;
        while (::read(m_progress[0], &report, sizeof report) == ssize_t(sizeof report))
            m_last = report;
        return m_last;
    }

private:
    struct Connection
    {
        int fd = -1;
        const std::string *piece = nullptr; // what it sends now
        std::size_t offset = 0;
        long long nextSend = 0; // ms
    };

    static long long nowMs()
    {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
    }

    [[noreturn]] void stream(const OtherUser &user, std::vector<Connection> &connections, std::vector<pollfd> &entries)
    {
        Progress progress;
        const auto report = [&] { (void)!::write(m_progress[1], &progress, sizeof progress); };
        closeInheritedDescriptors({m_progress[1], m_control[0]});
        if (!user.become()) {
            progress.failed = true;
            report();
            ::_exit(2);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(std::uint16_t(m_options.port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const long long pause = m_options.pause.count();
        const long long end = nowMs() + std::chrono::milliseconds(m_options.lifetime).count();
        long long nextReport = 0;
        int failures = 0;
        char drained[4096];
        for (;;) {
            const long long now = nowMs();
            if (now >= end)
                ::_exit(0);
            if (now >= nextReport) {
                report();
                nextReport = now + 100;
            }
            long long wake = now + 100;
            entries[0] = pollfd{m_control[0], POLLIN, 0};
            for (std::size_t i = 0; i < connections.size(); ++i) {
                Connection &c = connections[i];
                if (c.fd < 0) {
                    c.fd = ::socket(AF_INET, SOCK_STREAM, 0);
                    if (c.fd < 0 || ::connect(c.fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
                        if (c.fd >= 0)
                            ::close(c.fd);
                        c.fd = -1;
                        if (++failures > 1000) {
                            progress.failed = true;
                            report();
                            ::_exit(3);
                        }
                    } else {
                        failures = 0;
                        ::fcntl(c.fd, F_SETFL, O_NONBLOCK);
                        ++progress.opened;
                        c.piece = &m_options.openings[i % m_options.openings.size()];
                        c.offset = 0;
                        c.nextSend = now;
                    }
                }
                const bool due = c.fd >= 0 && now >= c.nextSend;
                if (c.fd >= 0 && !due)
                    wake = std::min(wake, c.nextSend);
                entries[i + 1] = pollfd{c.fd, short(POLLIN | (due ? POLLOUT : 0)), 0};
            }
            if (::poll(entries.data(), entries.size(), int(std::max<long long>(wake - now, 1))) < 0 && errno != EINTR)
                ::_exit(4);
            if (entries[0].revents)
                ::_exit(0); // the test ended
            for (std::size_t i = 0; i < connections.size(); ++i) {
                Connection &c = connections[i];
                const short events = entries[i + 1].revents;
                if (c.fd < 0 || !events)
                    continue;
                bool closed = (events & (POLLERR | POLLHUP)) != 0;
                if (events & POLLIN) {
                    const ssize_t got = ::recv(c.fd, drained, sizeof drained, 0);
                    closed = closed || got == 0 || (got < 0 && errno != EAGAIN);
                }
                if (!closed && (events & POLLOUT)) {
                    const ssize_t sent = ::send(c.fd, c.piece->data() + c.offset, c.piece->size() - c.offset, MSG_NOSIGNAL);
                    if (sent > 0) {
                        progress.sent += sent;
                        c.offset += std::size_t(sent);
                        if (c.offset == c.piece->size()) {
                            c.piece = &m_options.filler;
                            c.offset = 0;
                            c.nextSend = nowMs() + pause;
                        }
                    } else if (sent < 0 && errno != EAGAIN) {
                        closed = true;
                    }
                }
                if (closed) {
                    ::close(c.fd);
                    c.fd = -1;
                }
            }
        }
    }

    Options m_options;
    bool m_changedUser = false;
    pid_t m_pid = -1;
    int m_progress[2] = {-1, -1};
    int m_control[2] = {-1, -1};
    Progress m_last;
};

} // namespace kelvara::test
