#include "support/StartedThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <typeinfo>

#if defined(KELVARA_ADDRESS_SANITIZER)
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#endif

namespace kelvara::test {

#if defined(KELVARA_ADDRESS_SANITIZER)

namespace {

std::atomic<int> startedThreads{0};

// Whether a thread started with `routine` and `argument` is the logger's
// flush thread: a std::thread (started by the C++ library with its state as
// the argument) whose callable was made by LogFileSyncer. Anything else, or
// a C++ library that starts its threads some other way, counts.
bool isLogFlushThread(void *(*routine)(void *), void *argument)
{
    Dl_info where{};
    if (!::dladdr(reinterpret_cast<void *>(routine), &where) || !where.dli_fname
        || !std::strstr(where.dli_fname, "libstdc++"))
        return false;
    const auto *state = static_cast<std::thread::_State *>(argument);
    return std::strstr(typeid(*state).name(), "LogFileSyncer") != nullptr;
}

} // namespace

#endif

void recordStartedThreads()
{
#if defined(KELVARA_ADDRESS_SANITIZER)
    const char *file = std::getenv("KELVARA_STARTED_THREADS_FILE");
    if (!file || !*file)
        return;
    const std::string filter = ::testing::GTEST_FLAG(filter);
    const std::string ending = ".*";
    if (filter.size() <= ending.size() || filter.compare(filter.size() - ending.size(), ending.size(), ending) != 0
        || filter.find_first_of(":*?-") < filter.size() - ending.size())
        return;
    const std::string line = filter.substr(0, filter.size() - ending.size()) + '\t'
                             + std::to_string(startedThreads.load()) + '\n';
    // One write with O_APPEND: suites running side by side append whole lines.
    const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return;
    [[maybe_unused]] const auto written = ::write(fd, line.data(), line.size());
    ::close(fd);
#endif
}

} // namespace kelvara::test

#if defined(KELVARA_ADDRESS_SANITIZER)

// Every thread start passes through here (Qt's, GLib's and the C++ library's
// included) on its way to the sanitizer's own pthread_create, which this
// definition takes the place of.
extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*routine)(void *),
                              void *argument)
{
    using Create = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    static const auto next = [] {
        if (void *sanitizer = ::dlsym(RTLD_DEFAULT, "__interceptor_pthread_create"))
            return reinterpret_cast<Create>(sanitizer);
        return reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    }();
    if (!kelvara::test::isLogFlushThread(routine, argument))
        kelvara::test::startedThreads.fetch_add(1);
    return next(thread, attributes, routine, argument);
}

#endif
