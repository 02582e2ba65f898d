#pragma once

// A local user flooding a server on 127.0.0.1 with connections that send
// nothing, from a process of its own.

#include "support/OtherUser.h"
#include "support/Waiting.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace kelvara::test {

// A child process (forked) that opens `connections` connections to the
// port one after another and sends nothing on them. It keeps as many open
// as its descriptor limit allows (raised as far as it may), closing its
// oldest to make room, and reports how many it has opened. Given a `user`
// and run as root, it becomes that user first (without root it floods as
// the test's user; changedUser() tells). The child ends with the object.
//
// Main thread of the test; the child only makes system calls.
class ConnectionFlood
{
public:
    struct Options
    {
        int port = 0;
        int connections = 20000;
        const char *user = nullptr; // e.g. "nobody"
    };

    explicit ConnectionFlood(Options options) : m_options(options)
    {
        const OtherUser user(options.user);
        m_changedUser = user.found();
        if (::pipe2(m_progress, O_CLOEXEC) != 0 || ::pipe2(m_control, O_CLOEXEC) != 0)
            return;
        ::fcntl(m_progress[0], F_SETFL, O_NONBLOCK);
        std::vector<int> kept(std::size_t(options.connections), -1); // made before the fork: the child allocates nothing
        m_pid = ::fork();
        if (m_pid == 0)
            flood(kept, user);
        ::close(m_progress[1]);
        ::close(m_control[0]);
    }
    ~ConnectionFlood()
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
    ConnectionFlood(const ConnectionFlood &) = delete;
    ConnectionFlood &operator=(const ConnectionFlood &) = delete;

    bool started() const { return m_pid > 0; }
    bool changedUser() const { return m_changedUser; }

    // The connections opened so far, as last reported; -1 once the child
    // gave up (it could not change its user or reach the port).
    int opened()
    {
        int report = 0;
        while (::read(m_progress[0], &report, sizeof report) == ssize_t(sizeof report))
            m_opened = report;
        return m_opened;
    }
    bool finished() { return opened() >= m_options.connections || m_opened < 0; }
    // Waits (generously) until every connection has been opened.
    bool waitUntilFinished() { return waitUntil([&] { return finished(); }) && m_opened >= 0; }

private:
    [[noreturn]] void flood(std::vector<int> &kept, const OtherUser &user)
    {
        const int total = m_options.connections;
        const auto report = [&](int count) { (void)!::write(m_progress[1], &count, sizeof count); };
        closeInheritedDescriptors({m_progress[1], m_control[0]});
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        if (::geteuid() == 0)
            limit.rlim_max = std::max<rlim_t>(limit.rlim_max, rlim_t(total) + 64);
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, rlim_t(total) + 64);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
        if (!user.become()) {
            report(-1);
            ::_exit(2);
        }
        const int room = int(std::min<rlim_t>(limit.rlim_cur > 64 ? limit.rlim_cur - 64 : 1, rlim_t(total)));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(std::uint16_t(m_options.port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int failures = 0;
        for (int opened = 0; opened < total;) {
            int &slot = kept[std::size_t(opened % room)];
            if (slot >= 0)
                ::close(slot);
            slot = ::socket(AF_INET, SOCK_STREAM, 0);
            if (slot >= 0 && ::connect(slot, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
                failures = 0;
                if (++opened % 250 == 0 || opened == total)
                    report(opened);
                continue;
            }
            if (slot >= 0)
                ::close(slot);
            slot = -1;
            if (++failures > 100) {
                report(-1);
                ::_exit(3);
            }
        }
        char ignored;
        while (::read(m_control[0], &ignored, 1) != 0) {
        }
        ::_exit(0);
    }

    Options m_options;
    bool m_changedUser = false;
    pid_t m_pid = -1;
    int m_progress[2] = {-1, -1};
    int m_control[2] = {-1, -1};
    int m_opened = 0;
};

} // namespace kelvara::test
