#pragma once

#include "core/model/Context.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kelvara::test {

// A context kept busy: another thread holds its lock (inside performAndWait)
// from construction until release() or destruction, at the latest for
// `limit`, so that code which waits for the context fails a test instead of
// hanging it. isHeld() says whether the lock is still held: code that
// answered while it was did not wait for the context.
class HeldContext
{
public:
    explicit HeldContext(Context &moc, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        m_thread = std::thread([this, &moc, limit] {
            moc.performAndWait([&] {
                std::unique_lock guard(m_lock);
                m_held = true;
                m_wake.notify_all();
                m_wake.wait_for(guard, limit, [&] { return m_release; });
                m_held = false;
            });
        });
        std::unique_lock guard(m_lock);
        m_wake.wait(guard, [&] { return m_held; });
    }
    ~HeldContext() { release(); }
    HeldContext(const HeldContext &) = delete;
    HeldContext &operator=(const HeldContext &) = delete;

    bool isHeld()
    {
        std::lock_guard guard(m_lock);
        return m_held;
    }

    // Lets the context go and waits for the holding thread.
    void release()
    {
        {
            std::lock_guard guard(m_lock);
            m_release = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_held = false;
    bool m_release = false;
    std::thread m_thread;
};

} // namespace kelvara::test
