#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kelvara {

// The scanner library for the whole process: initialised once, on its own
// thread, where every call into it (but sane_cancel) runs, one job at a
// time in the order posted. The library reads SANE_CONFIG_DIR when it is
// initialised, that is when the first job runs.
//
// Thread-safe. Made on first use; the thread ends when the program does.
class SaneRuntime
{
public:
    static SaneRuntime &shared();

    void post(std::function<void()> job);

    ~SaneRuntime();

private:
    SaneRuntime();
    void run();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs; // guarded by m_lock
    bool m_stopping = false;                  // guarded by m_lock
    std::thread m_thread;
};

} // namespace kelvara
