// A disk whose flushes are slow, for a program that a test starts: loaded
// into it with LD_PRELOAD (SlowDisk.h), it makes every fsync() of a file or
// folder below $KELVARA_SLOW_DISK_FOLDER take $KELVARA_SLOW_DISK_MS
// milliseconds longer, as a network share's or a busy laptop disk's flush
// can. Everything else goes to the system's fsync() unchanged.

#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using Fsync = int (*)(int);

bool isBelowSlowFolder(int fd)
{
    const char *folder = std::getenv("KELVARA_SLOW_DISK_FOLDER");
    if (!folder || !*folder)
        return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return false;
    path[length] = '\0';
    return std::strncmp(path, folder, std::strlen(folder)) == 0;
}

} // namespace

extern "C" int fsync(int fd)
{
    static const Fsync system = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    const int result = system ? system(fd) : 0;
    if (isBelowSlowFolder(fd)) {
        const char *ms = std::getenv("KELVARA_SLOW_DISK_MS");
        const long delay = ms ? std::strtol(ms, nullptr, 10) : 0;
        timespec wait{delay / 1000, (delay % 1000) * 1000000L};
        while (::nanosleep(&wait, &wait) != 0) {
        }
    }
    return result;
}
