// Linked into every test program that drives SANE's test backend inside its
// own process.
//
// The backend reads each scan on a thread of SANE's (sanei_thread), which
// switches the thread to asynchronous cancellation, and ends it with
// pthread_cancel() at the end of every page and at every cancel. An
// asynchronous cancel takes effect at whatever instruction the thread is
// at: now and then inside the allocator (the thread frees its buffer right
// after its last write) or the dynamic loader, whose lock then stays taken
// for good and hangs the process, under the sanitizers' allocator above all.
//
// Here the request for asynchronous cancellation is turned into deferred
// cancellation: the reader is then cancelled only at a cancellation point
// (its write into the pipe, its sleep between writes), where it holds no
// lock, and a reader that has written everything finishes on its own before
// it is joined. The test backend's reader reaches such a point in every
// state it can be in, so every cancel still ends it.
//
// The executable exports this definition (tests/support/CMakeLists.txt), so
// the backend, which the SANE library loads at run time, binds to it.

#include <dlfcn.h>
#include <pthread.h>

extern "C" int pthread_setcanceltype(int type, int *oldType)
{
    using SetCancelType = int (*)(int, int *);
    static const auto next = reinterpret_cast<SetCancelType>(dlsym(RTLD_NEXT, "pthread_setcanceltype"));
    return next(type == PTHREAD_CANCEL_ASYNCHRONOUS ? PTHREAD_CANCEL_DEFERRED : type, oldType);
}
