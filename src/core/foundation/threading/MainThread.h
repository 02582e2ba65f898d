#pragma once

#include "core/foundation/types/Result.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>
#include <QThread>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace kelvara {

// Running code on the main thread (the thread of the QCoreApplication, which
// owns the main context and every widget).
//
// The hops are queued calls on the application object; nothing here ever
// spins a nested event loop. A hop made while the application is shutting
// down and whose call is never run is dropped with its closure; a caller
// blocked in mxMainActor() then gets std::future_error (broken promise)
// instead of waiting forever. It gets the same once the application object
// is being destroyed: its event loop has ended, and the destructor waits for
// the global thread pool, whose workers would otherwise wait for it.

// True on the thread of the QCoreApplication; false when there is none.
bool isMainThread();

// Runs `action` on the main thread as soon as possible: at once, before
// returning, when called on the main thread; otherwise queued to the main
// thread's event loop, and this call returns without waiting.
void mxOnMainAsync(std::function<void()> action);

// Runs `body` in place; it must be called on the main thread (asserted).
// Code that is known to run there uses it to say so.
template<typename F>
decltype(auto) mxMainActorAssumeIsolated(F &&body)
{
    Q_ASSERT_X(isMainThread(), "mxMainActorAssumeIsolated", "called off the main thread");
    return std::forward<F>(body)();
}

// Runs `body` on the main thread and returns its result; an exception thrown
// by `body` reaches the caller unchanged. On the main thread `body` runs at
// once. On any other thread the call is queued to the main thread and the
// calling thread blocks until it has run: the caller must not hold anything
// the main thread may be waiting for (a lock, a queue's wait-all), or both
// threads wait for ever.
template<typename F>
auto mxMainActor(F &&body) -> std::invoke_result_t<F &>
{
    using R = std::invoke_result_t<F &>;
    if (isMainThread())
        return body();

    if (!QCoreApplication::instance() || QCoreApplication::closingDown())
        throw std::future_error(std::future_errc::broken_promise);
    auto promise = std::make_shared<std::promise<R>>();
    std::future<R> result = promise->get_future();
    // `body` stays owned by this frame: the caller is blocked until the
    // promise is settled, so the reference outlives the queued call.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [promise, &body] {
            try {
                if constexpr (std::is_void_v<R>) {
                    body();
                    promise->set_value();
                } else {
                    promise->set_value(body());
                }
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        },
        Qt::QueuedConnection);
    while (result.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        if (QCoreApplication::closingDown())
            throw std::future_error(std::future_errc::broken_promise);
    }
    return result.get();
}

// The same as mxMainActor(): the blocking hop for code that carries no
// main-thread binding of its own.
template<typename F>
auto mxOnMain(F &&body) -> std::invoke_result_t<F &>
{
    return mxMainActor(std::forward<F>(body));
}

// Error alerts made from a plain message show an error of this domain and
// code, with the message as its description.
inline const QString kMessageErrorDomain = QStringLiteral("com.tessory.error");
inline constexpr int kMessageErrorCode = 1;

// The error that an alert made from `message` shows.
Error messageError(const QString &message);

} // namespace kelvara
