#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kelvara {

// A thread of its own that runs jobs one at a time, in the order posted:
// the home of a device library whose calls must not overlap (SANE,
// libgphoto2). `start` runs on the thread before the first job; `run`
// runs each job (a wrapper may do something around it). Made for the rest
// of the run: the destructor ends the thread after the jobs posted before.
//
// Thread-safe.
class SerialJobThread
{
public:
    using Job = std::function<void()>;

    explicit SerialJobThread(std::function<void()> start = {},
                             std::function<void(const Job &)> run = [](const Job &job) { job(); });
    ~SerialJobThread();
    SerialJobThread(const SerialJobThread &) = delete;
    SerialJobThread &operator=(const SerialJobThread &) = delete;

    void post(Job job);

private:
    void loop();

    std::function<void()> m_start;
    std::function<void(const Job &)> m_run;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs; // guarded by m_lock
    bool m_stopping = false; // guarded by m_lock
    std::thread m_thread;
};

} // namespace kelvara
