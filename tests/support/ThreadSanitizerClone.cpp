// A clone() for the suites built with clang's ThreadSanitizer. Qt starts
// every process with clone() (its child shares the parent's memory until it
// runs the program), and clang 16's runtime, which watches clone() since it
// learned to treat it as a fork, fails its own check in such a child. The
// call goes straight to the C library, as under GCC's runtime, which does
// not watch clone(): the child only closes descriptors and runs the program
// while its parent waits. Threads are not started through this function
// (the C library starts them itself), so ThreadSanitizer still sees them.
#if defined(KELVARA_THREAD_SANITIZER) && defined(__clang__)

#include <cstdarg>
#include <dlfcn.h>
#include <sched.h>

extern "C" int clone(int (*function)(void *), void *stack, int flags, void *argument, ...) noexcept
{
    va_list rest;
    va_start(rest, argument);
    void *parentTid = va_arg(rest, void *);
    void *tls = va_arg(rest, void *);
    void *childTid = va_arg(rest, void *);
    va_end(rest);
    using Clone = int (*)(int (*)(void *), void *, int, void *, ...);
    static const auto next = reinterpret_cast<Clone>(::dlsym(RTLD_NEXT, "clone"));
    return next(function, stack, flags, argument, parentTid, tls, childTid);
}

#endif
