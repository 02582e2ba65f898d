#pragma once

// A forked test process that acts as another local user.

#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>

namespace kelvara::test {

// Another local account for a forked child to become: the account `name`
// (e.g. "nobody") when the test runs as root and the account exists; none
// otherwise, and the child stays the test's user (found() tells).
//
// Looked up before the fork; become() makes only system calls.
class OtherUser
{
public:
    explicit OtherUser(const char *name)
    {
        const passwd *account = name && ::geteuid() == 0 ? ::getpwnam(name) : nullptr;
        if (account) {
            m_found = true;
            m_uid = account->pw_uid;
            m_gid = account->pw_gid;
        }
    }

    bool found() const { return m_found; }

    // In the child: becomes the account, when there is one; false when that failed.
    bool become() const
    {
        return !m_found || (::setgroups(0, nullptr) == 0 && ::setgid(m_gid) == 0 && ::setuid(m_uid) == 0);
    }

private:
    bool m_found = false;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

// In a forked child: closes every descriptor it inherited from the test (its
// servers' sockets among them) but those in `keep`.
inline void closeInheritedDescriptors(std::initializer_list<int> keep)
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    for (int fd = 3; fd < int(std::min<rlim_t>(limit.rlim_cur, 1 << 20)); ++fd) {
        if (std::find(keep.begin(), keep.end(), fd) == keep.end())
            ::close(fd);
    }
}

} // namespace kelvara::test
