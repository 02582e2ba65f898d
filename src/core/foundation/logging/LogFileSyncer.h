#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kelvara {

// Forces a log file to disk on a thread of its own, so that a thread that
// logs does not wait for the disk: every line is written at once (and so
// survives a crash of the process), and the disk write that follows it is
// asked for with request(). Requests that come while a sync runs are served
// by one more sync after it, so the last line before a request always
// reaches the disk, however many lines came in between.
//
// A request after a quiet spell wakes the thread, which syncs at once. After
// a sync it stays awake for kGathering: requests made meanwhile wake no
// thread (a wake-up costs the logging thread more than its line) and are
// served together by one sync at the end of that time, so that a burst of
// lines (an assistant's calls, each logged) syncs a few times a second, not
// once per line.
//
// The descriptor stays owned by the caller and open for the life of this
// object. Thread-safe; the destructor syncs what was asked for and ends the
// thread.
class LogFileSyncer
{
public:
    static constexpr std::chrono::milliseconds kGathering{50};

    explicit LogFileSyncer(int fd);
    ~LogFileSyncer();
    LogFileSyncer(const LogFileSyncer &) = delete;
    LogFileSyncer &operator=(const LogFileSyncer &) = delete;

    // Asks for a sync; returns at once. The thread starts with the first.
    void request();

private:
    void run();

    const int m_fd;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_wanted = false;   // guarded by m_lock
    bool m_asleep = false;   // guarded by m_lock: the thread waits for a request
    bool m_stopping = false; // guarded by m_lock
    std::thread m_thread;    // started under m_lock
};

} // namespace kelvara
