#pragma once

#include "core/analysis/TesseractEngine.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvara {

// Where recognitions run: a pool of threads, one per core, each recognising
// one page at a time, and the engines they use, kept between pages so that
// only the first page of a setup pays for starting one.
//
// Pages recognise in parallel across the threads (Tesseract's own OpenMP
// threads are off: see TesseractLibrary). An engine serves one recognition
// at a time; an idle engine of the wanted setup is reused, else a new one
// starts. At most one idle engine per thread is kept for each setup.
//
// The threads are plain std::threads, started as work arrives and kept
// until the pool is destroyed; jobs start in the order they came. (Not a
// QThreadPool: its hand-overs are invisible to ThreadSanitizer, and so would
// be every race of the recognitions.)
//
// Thread-safe: every public function may be called from any thread.
class TesseractEnginePool
{
public:
    // The pool of the process. Made after Tesseract is loaded, it is stopped
    // at exit before Tesseract's own objects are destroyed: queued jobs are
    // dropped, running recognitions are asked to stop (stopsAtExit()) and
    // their threads are joined. Never destroyed, so a late caller finds it.
    static TesseractEnginePool &shared();
    // True once the process exits: recognitions stop at their next look.
    static bool stopsAtExit();

    explicit TesseractEnginePool(int threadCount);
    ~TesseractEnginePool();
    Q_DISABLE_COPY_MOVE(TesseractEnginePool)

    // An engine lent to one recognition; it goes back to the pool when the
    // lease ends.
    class Lease
    {
    public:
        Lease(TesseractEnginePool &pool, std::unique_ptr<TesseractEngine> engine)
            : m_pool(&pool), m_engine(std::move(engine))
        {
        }
        Lease(Lease &&other) noexcept = default;
        Lease &operator=(Lease &&) = delete;
        ~Lease();

        TesseractEngine &engine() const { return *m_engine; }

    private:
        TesseractEnginePool *m_pool;
        std::unique_ptr<TesseractEngine> m_engine;
    };

    // An idle engine of the setup, or a new one (errors of
    // TesseractEngine::create()).
    Result<Lease> acquire(const TesseractEngine::Setup &setup);

    // Runs `job` on one of the pool's threads.
    void start(std::function<void()> job);

    int threadCount() const { return m_threadCount; }
    // Engines waiting for a recognition.
    int idleEngineCount() const;

private:
    // Drops the queued jobs and joins the threads (running jobs end first).
    void stop();
    void giveBack(std::unique_ptr<TesseractEngine> engine);
    void work();

    const int m_threadCount;
    mutable std::mutex m_mutex;
    std::condition_variable m_jobAdded;
    std::deque<std::function<void()>> m_jobs;             // guarded by m_mutex
    std::vector<std::thread> m_threads;                   // guarded by m_mutex
    int m_waitingThreads = 0;                             // guarded by m_mutex
    bool m_stopping = false;                              // guarded by m_mutex
    std::vector<std::unique_ptr<TesseractEngine>> m_idle; // guarded by m_mutex
};

} // namespace kelvara
