#pragma once

#include <condition_variable>
#include <mutex>

namespace kelvara::test {

// A gate that threads wait at while it is closed; any thread.
class Gate
{
public:
    explicit Gate(bool open = false) : m_open(open) {}

    void close()
    {
        std::lock_guard locker(m_lock);
        m_open = false;
    }
    void open()
    {
        {
            std::lock_guard locker(m_lock);
            m_open = true;
        }
        m_changed.notify_all();
    }
    // Returns once the gate is open.
    void pass()
    {
        std::unique_lock locker(m_lock);
        m_changed.wait(locker, [this] { return m_open; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open;
};

} // namespace kelvara::test
