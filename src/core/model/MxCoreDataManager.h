#pragma once

#include "core/model/Context.h"
#include "core/foundation/threading/MainThread.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/types/Result.h"

#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

namespace kelvara {

// The error of MxCoreDataManager: one case, managerClosed (the library has
// closed).
class MxCoreDataError : public std::exception
{
public:
    enum class Case { managerClosed };

    static MxCoreDataError managerClosed() { return MxCoreDataError(Case::managerClosed); }

    Case kind() const { return m_case; }
    const char *what() const noexcept override { return "managerClosed"; }

private:
    explicit MxCoreDataError(Case c) : m_case(c) {}
    Case m_case;
};

// A failed context save, thrown by MxCoreDataManager's operations.
class ContextSaveFailure : public std::exception
{
public:
    explicit ContextSaveFailure(Error error) : m_error(std::move(error)), m_utf8(m_error.message.toUtf8()) {}
    const Error &error() const { return m_error; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    Error m_error;
    QByteArray m_utf8;
};

// Runs direct operations on the library context (page edits written back to
// a document, the library-settings screens, the sidebar's settings access)
// and refuses them once the library has closed.
//
// One per open library, made with the library context. `atomicCounter`
// counts the operations running now; the close sequence (see
// closeCoreDataStack) marks the manager closed and then waits until the
// counter is 0.
//
// Threading: thread-safe; the counter and the closed flag are atomics.
class MxCoreDataManager
{
public:
    explicit MxCoreDataManager(std::shared_ptr<Context> moc) : m_moc(std::move(moc)) {}
    Q_DISABLE_COPY_MOVE(MxCoreDataManager)

    const std::shared_ptr<Context> &moc() const { return m_moc; }
    qint64 atomicCounter() const { return m_atomicCounter.load(); }
    bool isClosed() const { return m_closed.load(); }
    void setClosed() { m_closed.store(true); }
    // Blocks until no operation runs, woken when the last one ends. The
    // operations must not wait for the calling thread (a blocking hop to the
    // main thread from an operation while the main thread waits here never
    // returns).
    void waitUntilIdle() const;
    // Calls `idle` once no operation runs: at once, on the calling thread,
    // when none runs now; else on the thread whose operation ended last,
    // with no lock held. Any thread.
    void whenIdle(std::function<void()> idle);

    // Runs `block` with a context and returns its value, or throws:
    // MxCoreDataError::managerClosed at once after close; otherwise the
    // block runs on the library context itself when called on the main
    // thread, else on a new private child of it (whose save only pushes into
    // the library context), inside that context's perform, through
    // performDirectAndWait().
    template<typename F>
    auto perform(F &&block) -> std::invoke_result_t<F &, Context &>
    {
        if (isClosed())
            throw MxCoreDataError::managerClosed();
        const std::shared_ptr<Context> context =
            isMainThread() ? m_moc : Context::makeChild(m_moc, Context::ConcurrencyType::privateQueue);
        return context->performAndWait([&]() -> decltype(auto) { return performDirectAndWait(*context, block); });
    }

    // Runs `block` with the given context, on which the caller already
    // performs, then saves the context (whether or not there are changes).
    // Counts itself in atomicCounter while it runs. After close it throws
    // managerClosed without running the block. A block or save error logs
    // "CoreData operation failed: <error>" and is thrown on.
    template<typename F>
    auto performDirectAndWait(Context &context, F &&block) -> std::invoke_result_t<F &, Context &>
    {
        using Value = std::invoke_result_t<F &, Context &>;
        const CounterGuard counting(*this);
        try {
            if (isClosed())
                throw MxCoreDataError::managerClosed();
            if constexpr (std::is_void_v<Value>) {
                block(context);
                saveOrThrow(context);
            } else {
                Value value = block(context);
                saveOrThrow(context);
                return value;
            }
        } catch (const std::exception &error) {
            logFailure(error);
            throw;
        }
    }

private:
    struct CounterGuard
    {
        explicit CounterGuard(MxCoreDataManager &manager) : m_manager(manager) { ++m_manager.m_atomicCounter; }
        ~CounterGuard()
        {
            if (--m_manager.m_atomicCounter == 0)
                m_manager.becameIdle();
        }
        MxCoreDataManager &m_manager;
    };

    // The counter dropped to 0: wakes the waiters and calls the idle callbacks.
    void becameIdle();
    static void saveOrThrow(Context &context);
    static void logFailure(const std::exception &error);

    const std::shared_ptr<Context> m_moc;
    std::atomic<qint64> m_atomicCounter{0};
    std::atomic<bool> m_closed{false};
    std::mutex m_idleLock;                             // a leaf lock
    std::vector<std::function<void()>> m_idleCallbacks; // guarded by m_idleLock
};

} // namespace kelvara
