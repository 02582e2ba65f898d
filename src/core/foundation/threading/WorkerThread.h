#pragma once

#include <QObject>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>

namespace kelvara {

// A thread of its own with one object living on it, for work that runs one
// piece after another, in the order posted, away from the caller's thread.
//
// Ending: finish() (and the destructor) queue, behind every piece of work
// posted before, a last step, the worker's deletion on its own thread and
// the end of the thread's event loop, and return once the thread has ended.
// So nothing posted before the end is dropped; QThread::quit() alone would
// end the loop without running the events still queued, and deleting the
// worker afterwards would throw them away.
//
// Threading: post() from any thread while the worker thread lives and has
// not finished (the owner makes sure no post() races with finish()); make,
// finish and destroy it on one thread, never on the worker thread itself.
class WorkerThread
{
public:
    // Starts the thread, named `name`, with `worker` living on it (a plain
    // QObject when none is given). Takes the worker.
    explicit WorkerThread(const QString &name, std::unique_ptr<QObject> worker = nullptr);
    ~WorkerThread();
    Q_DISABLE_COPY_MOVE(WorkerThread)

    // The object on the thread; null once finished.
    QObject *worker() const { return m_worker; }

    // Runs `work` on the thread after everything posted before it.
    void post(std::function<void()> work) const;

    // Runs `last` on the thread after everything posted before, deletes the
    // worker there and ends the thread; returns once it has ended. Does
    // nothing when already finished.
    void finish(std::function<void()> last = {});

private:
    QThread m_thread;
    QObject *m_worker = nullptr; // lives on m_thread, deleted there
};

} // namespace kelvara
